// Stands in for the lockstep shadow: never records or replays.
#include "runtime/core/lockstep.h"

extern "C" {

// Starts at 0 (off), and no function here changes it.
int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;

// Hands back the value it was given, so a recording read returns exactly what the bus read.
uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_suppress_begin(void) { ++g_ls_suppress_record; }
// Stops at zero, so an unmatched end cannot leave the counter negative.
void ls_suppress_end(void) {
  if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}
void ls_shadow_record_unreplayable(void) {}
void ls_func_enter(uint32_t, struct CPUState*) {}
void ls_func_exit(uint32_t, struct CPUState*, int32_t) {}
void ls_note_exception_entry(void) {}

}  // extern "C"
