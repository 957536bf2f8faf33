// Interpreted instruction execution.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Address of the last guest store instruction (written by generated code and the interpreter).
extern uint32_t g_debug_last_store_pc;

struct CPUState;
// Drops an interpreted load still waiting for its delay slot (after a state load).
void dirty_ram_ld_delay_discard(struct CPUState* ctx, uint32_t pc);

#ifdef __cplusplus
}
#endif
