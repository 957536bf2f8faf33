// Stands in for the serial port until it is built: nothing attached, nothing pending.
#include "runtime/devices/sio.h"

void sio_advance(uint32_t) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
int sio_card_protocol_active(void) { return 0; }
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t sio_get_seq(void) { return 0; }
int sio_hold_present_for_card(void) { return 0; }
uint32_t sio_read(uint32_t) { return 0; }
void sio_tick(int) {}
void sio_write(uint32_t, uint32_t) {}
