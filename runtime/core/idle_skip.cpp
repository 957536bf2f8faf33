// Stands in for the idle skip: observes nothing, so there is nothing to forget.
#include "runtime/core/idle_skip.h"

extern "C" void psx_idle_skip_resync_after_restore(uint64_t) {}
// Never enabled here, so no loop is ever observed.
extern "C" void psx_idle_note_check(struct CPUState*, uint32_t) {}
extern "C" int psx_idle_skip_is_enabled(void) { return 0; }
