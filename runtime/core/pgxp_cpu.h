// PGXP CPU instruction hooks: move precision shadows along with interpreted loads, stores,
// ALU results, multiply/divide results and coprocessor-2 transfers.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while PGXP is active; the interpreter calls the hooks only then.
extern int32_t g_pgxp_cpu_hooks_on;

void psx_pgxp_load(CPUState* ctx, uint32_t instr, uint32_t addr, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t instr, uint32_t addr, uint32_t value);
// For immediates b is 0; for shifts a is rt and b the shift amount.
void psx_pgxp_alu(CPUState* ctx, uint32_t instr, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t instr, uint32_t hi, uint32_t lo, uint32_t rs,
                     uint32_t rt);
// addr is 0 for register moves.
void psx_pgxp_cop2(CPUState* ctx, uint32_t instr, uint32_t value, uint32_t addr);

#ifdef __cplusplus
}
#endif
