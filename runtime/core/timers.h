// Root counters 0-2 (0x1F801100-0x1F80112F): counting, targets and counter interrupts.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RootCounterState {
  uint16_t count;
  uint32_t mode;    // as the guest reads it
  uint16_t target;
  uint32_t toggle;  // toggle-mode phase, 0 or 1
} RootCounterState;

// Events per counter that had their interrupt bit enabled, raised or not.
extern uint64_t g_timer_irq_fired[3];

void timers_init(void);

// Register window access; reading a mode register clears its reached flags (bits 11, 12).
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

// Advance all counters by CPU cycles (0 does nothing).
void timers_advance(uint32_t cycles);

// CPU cycles until the next counter event that can interrupt among the counters whose
// I_STAT bit is in mask (0x10, 0x20, 0x40); 0xFFFFFFFF when none.
uint32_t timers_cycles_to_irq(uint32_t mask);

// Stepping variant kept for the exported interface; the run loop uses timers_advance.
void timers_tick(uint32_t cycles, uint32_t tag);

void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t toggles[3], uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t toggles[3],
                         const uint32_t remainders[3]);

// Any out-pointer may be null; an index above 2 leaves the outputs untouched.
void timers_get_debug(uint32_t index, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* fires);

// Savestate section 5 body, 48 bytes: counts, modes, targets, toggles, remainders.
#define TIMERS_SECTION_BYTES 48u
// Writes the whole body or nothing; returns 0 when the cursor cannot take it.
int timers_state_write(PstWriteCursor* c);
// Accepts exactly 48 bytes; returns 0, changing nothing, otherwise.
int timers_state_read(const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
