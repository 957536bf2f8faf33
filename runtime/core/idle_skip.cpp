// Stands in for the idle skip: observes nothing, so there is nothing to forget.
#include "runtime/core/idle_skip.h"

extern "C" void psx_idle_skip_resync_after_restore(uint64_t) {}
