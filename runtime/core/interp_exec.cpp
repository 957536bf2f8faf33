// Stands in for the interpreter's executor: the last-store PC and an always-empty load delay.
#include "runtime/core/interp_exec.h"

extern "C" {
uint32_t g_debug_last_store_pc = 0;

// No interpreted load is ever pending here.
void dirty_ram_ld_delay_discard(struct CPUState*, uint32_t) {}
}
