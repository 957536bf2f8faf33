// Serial I/O (pads and memory cards) interface used by the bus and the interrupt controller.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sio_advance(uint32_t cycles);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
int sio_card_protocol_active(void);
// 0xFFFFFFFF = none; none when I_MASK bit 7 is clear.
uint32_t sio_cycles_to_irq(uint32_t i_mask);
uint32_t sio_get_seq(void);
int sio_hold_present_for_card(void);
uint32_t sio_read(uint32_t addr);
// steps <= 0 only counts down a pending interrupt delay.
void sio_tick(int steps);
void sio_write(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
