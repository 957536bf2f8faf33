// Interrupt controller: I_STAT/I_MASK, the CAUSE IP2 link, and the events the controller
// schedules itself (VBlank, SPU sample boundaries, the mid-frame audio pump).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Interrupt lines (bit numbers of I_STAT and I_MASK).
enum {
  PSX_IRQ_VBLANK = 0,
  PSX_IRQ_GPU = 1,
  PSX_IRQ_CDROM = 2,
  PSX_IRQ_DMA = 3,
  PSX_IRQ_TIMER0 = 4,
  PSX_IRQ_TIMER1 = 5,
  PSX_IRQ_TIMER2 = 6,
  PSX_IRQ_PAD_CARD = 7,
  PSX_IRQ_SIO = 8,
  PSX_IRQ_SPU = 9,
  PSX_IRQ_PIO = 10,
  PSX_IRQ_LINE_COUNT = 11,
};
#define PSX_IRQ_BITS 0x7FFu
#define PSX_SPU_SAMPLE_CYCLES 768u
#define PSX_INTERRUPTS_SECTION_BYTES 12u

// Sets the line's I_STAT bit (lines above 10 are ignored) and refreshes CAUSE IP2.
void psx_irq_raise(uint32_t line, uint32_t tag);
// CAUSE bit 10 = (I_STAT & I_MASK) != 0; other CAUSE bits are kept. No-op without a pointer.
void psx_irq_refresh_cause_ip2(void);
// Registers cop0[13] of the one CPUState and refreshes it.
void psx_irq_set_cause_ptr(uint32_t* cause);

uint32_t psx_irq_read_stat(void);
uint32_t psx_irq_read_mask(void);
// Register writes from the bus. byte_mask covers the bytes written (0xFFFFFFFF for a word,
// 0xFFFF << 8 * (addr & 2) for a half-word, 0xFF << 8 * (addr & 3) for a byte); value is in
// register position. An I_STAT write acknowledges: bits written as 0 clear.
void psx_irq_write_stat(uint32_t value, uint32_t byte_mask);
void psx_irq_write_mask(uint32_t value, uint32_t byte_mask);
// Clearing a pending VBlank counts one acknowledgement in the bus's g_vblank_ack_count.

typedef void (*PsxAudioPumpFn)(void);
void psx_set_midframe_audio_pump(PsxAudioPumpFn pump);

void interrupts_service_scheduled_events(void);
// Adds to the cycles since VBlank, then services the scheduled events.
void interrupts_advance_cycles(int cycles);
// Frame length minus cycles since VBlank; 0 when already past.
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);
uint64_t interrupts_vblank_count(void);

// PSX_SPU_SAMPLE_EVENTS, read once (-1 = not read yet): only "0" switches the events off.
extern int g_psx_spu_sample_events;
// SPU sample boundary event; 0xFFFFFFFF = no deadline.
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

// Minimum over VBlank (when unmasked) and the devices' cycles-to-interrupt under I_MASK.
uint32_t cycles_to_next_event(void);

void interrupts_init(void);
void interrupts_resync_after_restore(void);

// In-exception flag: set by exception delivery while a guest handler runs.
int psx_get_in_exception(void);
void psx_set_in_exception(int in_exception);
// Counts one serviced interrupt check since the last VBlank, for the freeze diagnostics.
void psx_interrupts_note_check(void);

typedef struct PsxFreezeDiag {
  uint64_t total_checks;
  uint32_t checks_since_vblank;
  uint32_t in_exception;
  uint64_t holdoff_cycles_left;  // 0 when no hold-off is pending
  uint64_t deliveries;
  uint64_t nested_refusals;
} PsxFreezeDiag;
void psx_get_freeze_diag(PsxFreezeDiag* out);

// 64-bit FNV-1a continuing from seed over cycles since VBlank (4 bytes LE), the
// last-SIO-change cycle (8 bytes LE) and the in-exception byte.
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t* out_cycles, uint8_t* out_in_exception);
// Prints the newest delivery record that included VBlank as one line on standard error
// ("?" for a null label); nothing when the ring holds none.
void interrupts_log_last_vblank_irqctx(const char* label);

// Section body: u32 I_STAT, u32 I_MASK, u32 cycles since VBlank.
int interrupts_state_write(PstWriteCursor* c);
// Accepts 12 bytes, or 8 (cycles since VBlank become 0). Returns 0, changing nothing, otherwise.
int interrupts_state_read(const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
