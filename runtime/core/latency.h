// Multiply/divide and GTE latency: both units run in the background and stall a later read.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_DIV_LATENCY 37u

uint32_t psx_mult_latency_s(uint32_t x);
uint32_t psx_mult_latency_u(uint32_t x);
// Start of a multiply or divide with the given latency.
void psx_muldiv_set(CPUState* ctx, uint32_t latency);
// Before MFHI/MFLO.
void psx_muldiv_stall(CPUState* ctx);

uint32_t psx_gte_cmd_latency(uint32_t cmd);
// Start of a GTE command.
void psx_gte_set(CPUState* ctx, uint32_t latency);
// Waits until the GTE is free.
void psx_gte_stall(CPUState* ctx);
// A GTE register read into general register rt: behaves like a load whose shadow is the
// GTE's remaining time.
void psx_gte_read(CPUState* ctx, uint32_t rt);

#ifdef __cplusplus
}
#endif
