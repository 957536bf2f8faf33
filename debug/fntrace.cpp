// Stands in for the function trace until the debug subsystem is built: only the game-started
// mark is kept; no start address is configured, so only an explicit mark or a restore sets it.
#include "debug/fntrace.h"

namespace {
int s_game_started;
}

extern "C" void fntrace_record(CPUState*, uint32_t) {}
extern "C" int fntrace_is_game_started(void) { return s_game_started; }
extern "C" void fntrace_mark_game_started(CPUState*) { s_game_started = 1; }
extern "C" void fntrace_maybe_mark_game_started(CPUState*, uint32_t) {}
extern "C" void fntrace_restore_game_started(int flag) { s_game_started = flag != 0; }
