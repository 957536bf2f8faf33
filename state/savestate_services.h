// Savestate, rewind and rollback polls made at the interrupt check point.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each runs a pending save, load, rewind or self-check step at this safe point; a load may
// leave by psx_scheduler_resume_at.
void savestate_poll(CPUState* ctx, uint32_t pc);
int psx_rewind_poll(CPUState* ctx, uint32_t pc);
int psx_selfcheck_poll(CPUState* ctx, uint32_t pc);
// 1 while the determinism self-check runs.
int psx_selfcheck_enabled(void);
// The rollback engine's netplay snapshot point.
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
// Non-zero with a non-zero *pc_out: resume there after a top-level dispatch without target.
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* pc_out);
// The rollback engine's sticky safe block PC (0 when none).
uint32_t psx_netplay_rb_sticky_bb_pc(void);

#ifdef __cplusplus
}
#endif
