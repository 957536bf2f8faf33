// Guest address dispatch: every transfer that leaves a generated function comes here, and host
// code runs guest functions through psx_dispatch_call.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// EPC used when an interrupted PC cannot be resumed; never dispatchable.
#define PSX_EXCEPTION_SENTINEL 0x80000048u

// Dispatcher activations on the host stack; an activation entered at depth 0 is the top level.
extern int g_psx_dispatch_depth;
// A non-local return is propagating outward through nested activations.
extern int g_psx_call_bail;
extern uint64_t g_psx_bail_first;      // bails started
extern uint64_t g_psx_bail_flattened;  // bails absorbed at the top level
extern uint64_t g_psx_bail_resolved;   // bails that reached the activation waiting for them
extern uint64_t g_dispatch_static_hits;  // compiled BIOS functions run
// Canonical address of the last compiled BIOS function entered.
extern uint32_t g_debug_current_func_addr;

// Run through the active BIOS backend; nothing happens without one.
void psx_dispatch(CPUState* ctx, uint32_t address);
// Returns when the guest comes back to return_address with the stack pointer of the call.
void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t return_address);
// 1 unless pc is 0 or the exception sentinel.
int psx_is_dispatchable(uint32_t pc);
// The dispatch loop (return_address 0: run until the chain ends). The result carries no
// meaning.
int psx_dispatch_impl(CPUState* ctx, uint32_t address, uint32_t return_address);

// Debugger interpreter entry points: present and inert.
void interp_init(void);
int interp_step(CPUState* ctx);
int interp_run(CPUState* ctx, uint32_t max_steps);
int interp_hit_breakpoint(uint32_t pc);
int interp_break_add(uint32_t pc);  // -1: breakpoints are not supported
int interp_break_remove(uint32_t pc);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
int interp_trace_count(void);
int interp_trace_get(int index, uint32_t* pc_out);

#ifdef __cplusplus
}
#endif
