// Precise slice: blocks near an interrupt or device event run instruction by instruction in
// the interpreter, so the event lands at the exact instruction boundary.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The switch (PSX_PRECISE_SLICE = "1"); generated code tests it before calling.
extern int32_t g_psx_precise_slice;
// 1 while a slice runs (calls made there stay in the interpreter).
extern int32_t g_precise_mode;

void psx_precise_slice_init_from_env(void);
// 0: run the block natively; 1: the slice executed it and the block must exit at once.
int32_t psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t instruction_count,
                             int32_t force);

#ifdef __cplusplus
}
#endif
