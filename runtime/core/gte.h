// GTE (coprocessor 2): the C entry layer used by the interpreter, overlay modules, the HLE
// BIOS path and the savestate loader. The architectural registers live in CPUState's
// gte_data/gte_ctrl banks in the form a MIPS read returns ("canonical form").
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Filled and cleared by the render-pass projection capture. Called for RTPS/RTPT before any
// register is read; a non-zero return makes the command put control words 0-7 (RT, TR) back.
typedef int (*PsxProjectionCommandFn)(CPUState* ctx, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;

// Runs one command (the 25-bit COP2 immediate), then marks the GTE busy for its latency.
// An unknown command number is a fatal guest fault.
void gte_execute(CPUState* ctx, uint32_t command);
// The same without touching the latency model (high-level BIOS path).
void psx_hle_gte_execute(CPUState* ctx, uint32_t command);

// MFC2/SWC2, CFC2, MTC2/LWC2, CTC2 on the CPU-side banks. Indices >= 32 read 0 and are
// ignored by writes.
uint32_t gte_read_data(CPUState* ctx, uint32_t index);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t index);
void gte_write_data(CPUState* ctx, uint32_t index, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t index, uint32_t value);

// Rewrites both banks into canonical form (FLAG untouched).
void gte_cpu_canonicalize_backing(CPUState* ctx);
// After a savestate load: canonicalise, then drop all precision state.
void gte_canonicalize_cpu_state(CPUState* ctx);

// Replay suppression: while on, commands compute the same registers but make no
// enhancement side effects. begin returns 1 when it turned the switch on, 0 when already on.
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
int gte_replay_side_effects_suppressed(void);

// No command count is kept: always 0.
uint64_t gte_get_exec_count(void);

#ifdef __cplusplus
}  // extern "C"
#endif
