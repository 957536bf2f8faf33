// Lockstep shadow: records the bus traffic of a native run and replays it in the interpreter.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ls_mode;             // 0 off, 1 record, 2 replay; read on every bus access
extern int32_t g_ls_replay_active;
extern int32_t g_ls_suppress_record;  // while above 0 the bus records nothing

// Bus hooks. Recording appends (address, size, value); replay serves reads from the trace
// and compares writes with it instead of performing them.
uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value);
void ls_suppress_begin(void);
void ls_suppress_end(void);
// The recorded run made a store a replay cannot reproduce (isolated cache).
void ls_shadow_record_unreplayable(void);

struct CPUState;
// Function lockstep around a generated function entered from the interpreter: the entry
// arms a check inside the debug server's frame window, the exit (ran = the native run
// happened) replays and compares it.
void ls_func_enter(uint32_t entry, struct CPUState* ctx);
void ls_func_exit(uint32_t entry, struct CPUState* ctx, int32_t ran);
// Exception delivery: a run that took an exception is not compared.
void ls_note_exception_entry(void);

#ifdef __cplusplus
}
#endif
