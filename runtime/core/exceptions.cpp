// Stands in for the interrupt check point until exception delivery is built: nothing is
// delivered.
#include "runtime/core/exceptions.h"

extern "C" int psx_check_interrupts(CPUState*) { return 0; }
extern "C" int psx_check_interrupts_at(CPUState*, uint32_t) { return 0; }
extern "C" void psx_check_interrupts_dispatch_entry(CPUState*, uint32_t) {}
