// The span runner: guest code from start to end, everything inside [start, end) interpreted
// and calls that leave the span made through the dispatcher (mod render passes).
#include "runtime/core/code_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interp.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interp_internal.h"

// Physical bounds of the running span; end 0 means no span is active, which is what
// dirty_ram_run_span checks to refuse a nested run.
uint32_t g_interp_span_start = 0;
uint32_t g_interp_span_end = 0;

namespace {

// Details of the last refused or stopped run, read back through dirty_ram_span_last_failure; a
// successful run leaves it unchanged.
DirtyRamSpanFailure s_failure = {0, 0, 0, 0, 0, 0, 0};

inline uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }

// True for primary opcode 3, or opcode 0 with function field 9; used only to check that the word
// before a return address made a call.
inline bool is_call(uint32_t w) {
  uint32_t op = w >> 26;
  return op == 3 || (op == 0 && (w & 0x3Fu) == 9);
}

// Records why and where a run stopped and returns 0, the failure result of dirty_ram_run_span.
int32_t fail(uint32_t reason, uint32_t pc, uint32_t start, uint32_t end, uint32_t ra,
             uint32_t callee_pc, uint64_t insns) {
  s_failure.reason = reason;
  s_failure.pc = pc;
  s_failure.start = start;
  s_failure.end = end;
  s_failure.ra = ra;
  s_failure.callee_pc = callee_pc;
  s_failure.insns = insns;
  return 0;
}

}  // namespace

extern "C" {

void dirty_ram_span_get(uint32_t* start, uint32_t* end) {
  if (start) *start = g_interp_span_start;
  if (end) *end = g_interp_span_end;
}

void dirty_ram_span_set(uint32_t start, uint32_t end) {
  g_interp_span_start = start;
  g_interp_span_end = end;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out) {
  if (out) *out = s_failure;
}

int32_t dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget) {
  // Refused when a span is already running, when start and end differ in their top three bits,
  // when the span is empty or reversed, or when either bound is not word-aligned.
  if (!ctx || g_interp_span_end != 0 || (start >> 29) != (end >> 29) ||
      phys_of(start) >= phys_of(end) || (start & 3u) != 0 || (end & 3u) != 0)
    return fail(PSX_SPAN_REFUSED, start, start, end, 0, 0, 0);

  g_interp_span_start = phys_of(start);
  g_interp_span_end = phys_of(end);
  ctx->pc = start;
  const uint64_t insns0 = g_dirty_ram_insns_run;
  uint32_t reason = 0, callee_pc = 0;

  for (;;) {
    uint32_t a = ctx->pc;
    // Reaching end, in any segment mirror, is the only successful exit.
    if (a != 0 && phys_of(a) == phys_of(end)) break;
    if (a == 0) {
      reason = PSX_SPAN_PC_ZERO;
      break;
    }
    if (g_psx_call_bail) {
      reason = PSX_SPAN_BAIL;
      break;
    }
    if (interp_in_span(a)) {
      // Counts instructions from the shared counter since entry; the run stops only once the count
      // exceeds the budget, not on reaching it.
      if (g_dirty_ram_insns_run - insns0 > budget) {
        reason = PSX_SPAN_BUDGET;
        break;
      }
      if (!dirty_ram_dispatch(ctx, a, end)) {
        // Puts pc back on the instruction that could not be interpreted, so the failure record
        // reports it.
        ctx->pc = a;
        reason = PSX_SPAN_NOT_INTERPRETABLE;
        break;
      }
      continue;
    }
    // Outside the span: only a call out of it, coming back into it.
    uint32_t ra = ctx->gpr[31];
    bool ra_ok = phys_of(ra) == phys_of(end) || interp_in_span(ra);
    // ra - 8 must be the call inside the span that led here, since ra lies past the call and its
    // delay slot; anything else is a jump out of the span.
    if (!ra_ok || !interp_in_span(ra - 8) || !is_call(fetch_word(ra - 8))) {
      reason = PSX_SPAN_LEFT;
      break;
    }
    // Cleared so that a callee leaving pc at 0 counts as a normal return to ra.
    ctx->pc = 0;
    psx_dispatch_call(ctx, a, ra);
    if (g_psx_call_bail) {
      reason = PSX_SPAN_BAIL;
      break;
    }
    // A callee that stopped somewhere else: its pc is kept for the report and pc goes back to the
    // called address.
    if (ctx->pc != 0 && ctx->pc != ra) {
      callee_pc = ctx->pc;
      ctx->pc = a;
      reason = PSX_SPAN_CALLEE_ELSEWHERE;
      break;
    }
    ctx->pc = ra;
  }

  // Cleared on every exit path, so a later run is not refused as nested.
  g_interp_span_start = 0;
  g_interp_span_end = 0;
  dirty_ram_ld_delay_flush(ctx);
  if (reason != 0)
    return fail(reason, ctx->pc, start, end, ctx->gpr[31], callee_pc,
                g_dirty_ram_insns_run - insns0);
  return 1;
}

}  // extern "C"
