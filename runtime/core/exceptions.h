// Interrupt check point and exception delivery.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The check point; its result carries no meaning.
int psx_check_interrupts(CPUState* ctx);
// Check with `pc` as the compiled resume PC.
int psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
// As psx_check_interrupts_at, skipped when the last check was at this cycle and PC.
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);

#ifdef __cplusplus
}
#endif
