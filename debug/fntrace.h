// Per-dispatch function trace and the game-started mark.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// First step of every dispatch.
void fntrace_record(CPUState* ctx, uint32_t address);
// Whether the game has taken over from the BIOS (kept in savestates).
int fntrace_is_game_started(void);
// Set the game-started mark once.
void fntrace_mark_game_started(CPUState* ctx);
// Sets the mark when the address is game text with valid generated code.
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address);
// From a savestate.
void fntrace_restore_game_started(int flag);

#ifdef __cplusplus
}
#endif
