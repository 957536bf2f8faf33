// GTE command execution: the bank round trip around one command and its side effects.
#include "runtime/core/gte.h"

#include <stdio.h>
#include <string.h>

#include "runtime/core/gte_enhance.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/latency.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/pgxp_gte.h"
#include "runtime/core/traps.h"
#include "runtime/gpu/ws_config.h"

using namespace PSXVesk::GTE;

PsxProjectionCommandFn g_psx_projection_command = nullptr;

namespace {

// Replay suppression switch shared by gte_run and every command that checks
// gte_replay_side_effects_suppressed(). It is only turned on by gte_replay_side_effects_begin,
// which returns 0 if it was already on, so a nested caller that got 0 must not call end.
bool s_replay_suppressed = false;

[[noreturn]] void gte_unknown_command(const CPUState* ctx, uint32_t command) {
  char reason[128];
  snprintf(reason, sizeof reason, "GTE unknown command 0x%02X (word 0x%07X) @ PC=0x%08X",
           command & 0x3Fu, command & 0x1FFFFFFu, ctx->pc);
  trap_crash(reason);
}

// The capture hook runs before gte_state_load so it sees the guest's own registers and may rewrite
// RT/TR first. The command then computes with the hook's values. Control words 0-7 are put back
// after the store, so later guest reads see the original RT/TR.
void gte_run(CPUState* ctx, uint32_t command) {
  const uint32_t number = command & 0x3Fu;
  const bool projects = number == GTE_CMD_RTPS || number == GTE_CMD_RTPT;

  uint32_t saved_rt_tr[8];
  bool restore_rt_tr = false;
  if (projects && g_psx_projection_command) {
    memcpy(saved_rt_tr, ctx->gte_ctrl, sizeof saved_rt_tr);
    restore_rt_tr = g_psx_projection_command(ctx, command) != 0;
  }

  GTEState s;
  gte_state_load(&s, ctx);

  // RTPS projects one vertex and RTPT three; replays are left out so the same projection is not
  // noted twice.
  if (projects && !s_replay_suppressed) psx_ws_note_gte_project(number == GTE_CMD_RTPS ? 1 : 3);

  // gte_dispatch returns false only for a command number it has no case for; gte_unknown_command
  // never returns.
  if (!gte_dispatch(&s, command)) gte_unknown_command(ctx, command);

  pgxp_gte_op_end(number);
  gte_state_store(&s, ctx);

  // This must come after gte_state_store, which would otherwise overwrite the restored words with
  // the hook's values.
  if (restore_rt_tr) memcpy(ctx->gte_ctrl, saved_rt_tr, sizeof saved_rt_tr);
}

}  // namespace

extern "C" {

// The busy latency is set after the registers are written; psx_hle_gte_execute is the same path
// without this step.
void gte_execute(CPUState* ctx, uint32_t command) {
  gte_run(ctx, command);
  psx_gte_set(ctx, psx_gte_cmd_latency(command));
}

void psx_hle_gte_execute(CPUState* ctx, uint32_t command) { gte_run(ctx, command); }

void gte_canonicalize_cpu_state(CPUState* ctx) {
  gte_cpu_canonicalize_backing(ctx);
  pgxp_invalidate_all();
  gte_precision_timeline_invalidate();
}

int gte_replay_side_effects_begin(void) {
  if (s_replay_suppressed) return 0;
  s_replay_suppressed = true;
  pgxp_suppress_begin();
  return 1;
}

void gte_replay_side_effects_end(void) {
  if (!s_replay_suppressed) return;
  pgxp_suppress_end();
  s_replay_suppressed = false;
}

int gte_replay_side_effects_suppressed(void) { return s_replay_suppressed ? 1 : 0; }

uint64_t gte_get_exec_count(void) { return 0; }

}  // extern "C"
