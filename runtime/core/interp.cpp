// Stands in for the interpreter's run loop: no interrupt-poll bookkeeping to re-base.
#include "runtime/core/interp.h"

extern "C" void dirty_ram_irq_ambient_resync_after_restore(void) {}
