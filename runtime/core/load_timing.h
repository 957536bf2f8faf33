// Load timing: a load pays its bus latency when issued; following instructions that do not
// read its target run in its shadow for free (the scoreboard lives in CPUState).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CPU_TIMING_SECTION_BYTES 48u
#define PSX_REG_NONE 32u

// Environment switches, read once: -1 = not read yet.
extern int g_psx_load_delay;  // PSX_LOAD_DELAY: the scoreboard model is on
extern int g_psx_mmio_wait;   // PSX_MMIO_WAIT: I/O accesses pay their wait states
extern int g_psx_poll_proof;  // PSX_POLL_PROOF: surcharge on RAM loads (atoi, 0 = none)

int psx_load_delay_enabled(void);
// PSX_MMIO_WAIT switch: off makes every I/O wait 0.
int psx_mmio_wait_enabled(void);
// Access wait W for a physical address and access size; -1 for the scratchpad (no cost).
int32_t psx_access_wait(uint32_t phys, uint32_t size);

// The scoreboard step of one instruction. load_rt is the target of the load this step
// belongs to, or PSX_REG_NONE for an ordinary instruction.
void psx_cyc_scoreboard_step(CPUState* ctx, uint32_t regmask, uint32_t load_rt);

uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
uint16_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
uint16_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask);
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t rt,
                                   uint32_t regmask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr);
void psx_cyc_load_timing(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt,
                         uint32_t regmask);
void psx_cyc_readmem(CPUState* ctx, uint32_t phys, uint32_t size, uint32_t extra, uint32_t rt);

// Clears the scoreboard and sets both ready cycles to now.
void psx_cpu_timing_reset(CPUState* ctx);
// Whether section 20 was applied since the last resync; the resync clears the mark.
int psx_cpu_timing_restored(void);
void psx_cpu_timing_clear_restored(void);

// Section body (48 bytes): ready-cycle deltas, the 33 countdowns, overlap register, last
// and pending targets, pending latency.
int psx_cpu_timing_state_write(PstWriteCursor* c, const CPUState* ctx);
int psx_cpu_timing_state_read(CPUState* ctx, const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
