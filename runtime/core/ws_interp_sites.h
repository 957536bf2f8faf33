// Widescreen site hooks of the interpreter: before or after specific instructions the
// executor asks whether the pc is a widescreen site and lets it widen the value. Every hook
// is called only while g_ws_interp_hooks_live is non-zero.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while any widescreen site treatment can apply to interpreted code.
extern int32_t g_ws_interp_hooks_live;
extern int32_t g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo;
extern uint32_t g_ws_backdrop_hi;

// Detectors over the machine code around pc (cached per pc, code generation and word).
int32_t ws_cull_site(uint32_t pc);
int32_t ws_cull_bltz_site(uint32_t pc);
uint32_t ws_clip_edge_load(uint32_t pc, uint32_t value);
int32_t psx_ws_bd_constant(int32_t index, int32_t floor, uint32_t reg, int32_t depth,
                           uint32_t* out);
int32_t psx_ws_bd_camera(int32_t index, int32_t floor, uint32_t reg, int32_t depth);

// ---- Executor hook points ----
// Backdrop detector for ADDI, ADDIU, ADDU and OR: 1 when it wrote the result (the normal
// semantics and precision note are then skipped).
int32_t ws_interp_backdrop(CPUState* ctx, uint32_t pc, uint32_t word);
// SUB/SUBU with rs = r0 at a negated-subtract cull site: 1 with *rd_value.
int32_t ws_interp_negsub(uint32_t pc, uint32_t word, uint32_t rt_value, uint32_t* rd_value);
// SLT, SLTU, SLTI, SLTIU: the compare result, possibly widened.
uint32_t ws_interp_compare(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t rs_value,
                           uint32_t operand, uint32_t result);
// ADDI, ADDIU, ORI, LUI: the rt value, possibly widened or biased.
uint32_t ws_interp_alu_imm(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t rs_value,
                           uint32_t result);
// Branches (opcodes 1, 4-7): whether the branch is taken.
int32_t ws_interp_branch(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t rs_value,
                         int32_t taken);
// LH, LHU, LW: the loaded value, possibly widened.
uint32_t ws_interp_load(uint32_t pc, uint32_t word, uint32_t value);
// SH: the stored value, possibly moved by a backdrop site.
uint32_t ws_interp_store_half(uint32_t pc, uint32_t value);

#ifdef __cplusplus
}
#endif
