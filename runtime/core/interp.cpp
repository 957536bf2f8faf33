// Interpreter dispatch and run loop: decides whether an address is interpretable, drives the
// executor instruction by instruction, hands control back to generated code, overlay modules
// or the dispatcher, and polls interrupts on behalf of interpreted code.
#include "runtime/core/interp.h"

#include <stdlib.h>
#include <string.h>

#include "debug/diag.h"
#include "debug/fatal.h"
#include "debug/fntrace.h"
#include "frontend/frontend_services.h"
#include "mods/mod_runtime.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/exec_probes.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/traps.h"

extern "C" {

// Starts in the generated-code phase. enter_flags, run_compiled and dispatch_nonlocal_call each
// save the old value and put it back, so after any of them returns it again names the outer
// context.
int32_t g_exec_phase = PSX_EXEC_GENERATED;
int32_t g_dirty_interp_active = 0;
int32_t g_mixed_depth = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;

// Incremented once per word run_loop fetches and once per delay slot in exec_delay_slot. Every
// instruction gap and profile figure below is a difference of this counter.
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_async_rfe_fire_count = 0;
uint64_t g_sentinel_reach_dirty = 0;
uint64_t g_sentinel_reach_traps = 0;
uint64_t g_sentinel_reach_async = 0;
uint64_t g_pczero_count = 0;
// Value of g_dirty_ram_insns_run at the last interpreter interrupt check. The guard yield and the
// end of dirty_ram_dispatch pump again only when the current count is at least
// PSX_INTERP_POLL_INSNS past it.
uint64_t dirty_ram_irq_ambient_mark = 0;
// Counts dispatches while entry polling is on. Every 64th one checks interrupts even when none is
// deliverable.
uint32_t dirty_ram_entry_poll_counter = 0;
// Address where a run stopped to yield, hand off or take an interrupt. The next dispatch to
// exactly this address counts as an entry but not as a fresh one, and gets no instruction profile.
// Each dispatch that gets past the early exits clears it.
uint32_t dirty_ram_continue_pc = 0;

DirtyRamPcZero g_pczero_latched = {0, 0, 0, 0, 0, 0};
DirtyRamLastUnsupported g_dirty_ram_last_unsupported = {0, 0, 0, 0, 0, 0, nullptr};

}  // extern "C"

namespace {

// -1 until dirty_ram_recursion_limit_get has read the environment once.
int32_t s_recursion_limit = -1;
// Call/return outcome of the last dispatch_nonlocal_call (11-13, 0x100 when the return check
// reported a transfer).
uint32_t s_nonlocal_outcome = 0;
// -1 until entry_poll_enabled has read the environment once.
int32_t s_entry_poll = -1;
// Counts dispatches that reach g_insn_freeze_addr. It is never reset, so only the
// g_insn_freeze_nth hit freezes the log.
uint32_t s_freeze_hits = 0;

// A dispatch to this exact address finishes an asynchronous return from exception instead of
// interpreting code there.
constexpr uint32_t kSentinel = 0x80000048u;
// Physical entry addresses reported to dirty_ram_reentry_note when reached.
constexpr uint32_t kProbe954 = 0x0001A954u;
constexpr uint32_t kProbe264 = 0x00046264u;

// Drops the top three address bits, so segment aliases compare equal. For example, 0x80010000 and
// 0xA0010000 both give 0x00010000.
inline uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }

// An unset variable or any value not starting with '0' turns entry polling on.
bool entry_poll_enabled() {
  if (s_entry_poll < 0) {
    const char* v = getenv("PSX_DIRTY_ENTRY_POLL");
    s_entry_poll = (v && v[0] == '0') ? 0 : 1;
  }
  return s_entry_poll != 0;
}

// A check is worth making only when a masked IRQ is pending, no exception is being handled, and
// both SR bits of 0x401 are set.
inline bool interrupt_deliverable(const CPUState* ctx) {
  uint32_t sr = ctx->cop0[PSX_COP0_SR];
  return (psx_irq_read_stat() & psx_irq_read_mask()) != 0 && !psx_get_in_exception() &&
         (sr & 0x401u) == 0x401u;
}

// Saved around each entry, so nesting restores the outer values.
struct InterpFlags {
  int32_t active;
  int32_t phase;
};

// Returns the outer values for leave_flags. Each ordinary return of dirty_ram_dispatch below pairs
// with this call.
inline InterpFlags enter_flags() {
  InterpFlags f = {g_dirty_interp_active, g_exec_phase};
  g_dirty_interp_active = 1;
  g_exec_phase = PSX_EXEC_INTERP;
  return f;
}

inline void leave_flags(InterpFlags f) {
  g_dirty_interp_active = f.active;
  g_exec_phase = f.phase;
}

// Runs generated code for a game-text address with the hand-over bookkeeping; the depth is
// taken back only when no probe reset wiped it meanwhile (see exec_probes).
int32_t run_compiled(CPUState* ctx, uint32_t target) {
  uint32_t token = dirty_ram_mixed_enter();
  ls_func_enter(target, ctx);
  // The phase is saved here rather than through enter_flags, so g_dirty_interp_active stays as it
  // was while the generated code runs.
  int32_t saved = g_exec_phase;
  g_exec_phase = PSX_EXEC_GENERATED_FROM_INTERP;
  int32_t ran = psx_dispatch_game_compiled(ctx, target);
  g_exec_phase = saved;
  ls_func_exit(target, ctx, ran);
  dirty_ram_mixed_leave(token);
  return ran;
}

// The interpretable check for addresses outside game text, the span and dirty RAM.
bool interpretable_elsewhere(uint32_t address) {
  uint32_t phys = phys_of(address);
  // Addresses inside RAM storage are folded by the RAM mask, so mirrors pass the size check on the
  // next line.
  if (phys < PSX_RAM_STORAGE_BYTES) phys &= g_psx_ram_mask;
  if (phys >= g_psx_ram_size) return false;
  // Below the overlay floor, only addresses from 0x10000 up to g_text_image_lo are accepted. At or
  // above the floor, any RAM address is.
  if (phys < g_overlay_region_floor && (phys < 0x10000u || phys >= g_text_image_lo)) return false;
  if (!dirty_ram_word_looks_decodable(fetch_word(address))) return false;
  // Only the entry word is marked executable. Words run later are marked by the executor itself.
  dirty_ram_mark_executable_range(phys, 4);
  return true;
}

// The overlay loader is always offered the address, and its answer goes to *handled. Only when
// fingerprinting is on and the address is a loader candidate in a low, overlay or dirty region
// does the function snapshot the registers, run the freeze counter and log the before and after
// state.
void offer_overlay_with_fingerprint(CPUState* ctx, uint32_t address, int32_t* handled) {
  uint32_t phys = phys_of(address);
  bool candidate_region = phys < 0x10000u || phys >= g_overlay_region_floor ||
                          dirty_ram_is_dirty(address);
  if (!overlay_fp_enabled() || !candidate_region || !overlay_loader_is_candidate(address)) {
    *handled = overlay_loader_dispatch(ctx, address);
    return;
  }
  OverlayRegsSnapshot snap;
  overlay_regs_snap(&snap, ctx);
  if (g_insn_freeze_addr != 0 && address == g_insn_freeze_addr) {
    ++s_freeze_hits;
    if (s_freeze_hits == g_insn_freeze_nth) g_insn_log_frozen = 1;
  }
  *handled = overlay_loader_dispatch(ctx, address);
  overlay_fp_log(address, &snap, ctx, *handled);
}

// Overwrites the previous record with the executor's abort details plus the entry pc, ra and sp of
// the aborted run.
void note_abort(CPUState* ctx, uint32_t entry, uint32_t entry_ra, uint32_t entry_sp,
                uint64_t insns_before) {
  g_dirty_ram_last_unsupported.entry_pc = entry;
  g_dirty_ram_last_unsupported.entry_ra = entry_ra;
  g_dirty_ram_last_unsupported.entry_sp = entry_sp;
  g_dirty_ram_last_unsupported.insns_before = insns_before;
  g_dirty_ram_last_unsupported.pc = dirty_ram_abort.pc;
  g_dirty_ram_last_unsupported.word = dirty_ram_abort.word;
  g_dirty_ram_last_unsupported.reason = dirty_ram_abort.reason;
  (void)ctx;
}

// Interrupt check on behalf of interpreted code, with pc as the resume point; a pc the check
// cleared is put back.
void pump(CPUState* ctx, uint32_t pc, uint32_t site) {
  // The resume pc and site are published only for the duration of psx_check_interrupts. Both read
  // 0 again afterwards.
  ctx->pc = pc;
  g_dirty_safe_resume_pc = pc;
  g_cosim_dirty_pump_site = site;
  psx_check_interrupts(ctx);
  g_dirty_safe_resume_pc = 0;
  g_cosim_dirty_pump_site = 0;
}

// The instruction loop of one run. Returns 0 only when the very first instruction aborted.
int32_t run_loop(CPUState* ctx, uint32_t address, uint32_t return_pc, bool in_span,
                 DirtyRamPcEntry* profile) {
  const uint32_t entry_ra = ctx->gpr[31], entry_sp = ctx->gpr[29];
  const uint64_t insns_at_start = g_dirty_ram_insns_run;
  const bool entry_low = phys_of(address) < 0x10000u;
  // Runs entered below 0x10000, or inside the span, end at every transfer instead of following it.
  const bool every_transfer_ends = entry_low || in_span;
  // Game text interpreted outside the span hands over to generated code at the first pc that has
  // valid code.
  const bool text_outside_span = !in_span && psx_game_address_in_text(address);
  uint32_t pc = address;
  uint32_t steps = 0;
  // page caches the 4 KiB page number whose dirty state page_dirty holds. 0xFFFFFFFF matches no
  // page, so the first sequential step looks it up.
  uint32_t page = 0xFFFFFFFFu;
  bool page_dirty = false;

  for (;;) {
    uint32_t w = interp_fetch(pc);
    uint32_t next = pc + 4;
    int32_t r = exec_one_fetched(ctx, pc, w, &next);
    ++g_dirty_ram_insns_run;

    // An abort on the very first instruction reports the address as not interpretable, and no
    // block is counted. A later abort records the entry and ends the chain with pc 0. The -1
    // leaves out the aborted instruction, which is already counted.
    if (dirty_ram_abort.flag) {
      dirty_ram_abort.flag = 0;
      if (steps == 0) return 0;
      note_abort(ctx, address, entry_ra, entry_sp, g_dirty_ram_insns_run - insns_at_start - 1);
      ctx->pc = 0;
      break;
    }
    ++steps;

    if (r == 0 && (w & 0xFFE0F000u) == 0x40806000u) {
      // MTC0 to SR leaving an enabled software interrupt pending: take it at the next pc.
      uint32_t sr = ctx->cop0[PSX_COP0_SR];
      if ((sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) != 0 && (sr & 1u)) {
        dirty_ram_ld_delay_flush(ctx);
        pump(ctx, next, 0);
        // A check that cleared pc resumes at next. Any other pc means an exception was entered, so
        // the instruction is treated as a transfer to ctx->pc.
        if (ctx->pc == 0) ctx->pc = next;
        if (ctx->pc != next) r = 1;
      }
    }

    // A nonzero r means ctx->pc holds the next pc: a taken transfer, an exception vector or the
    // result of a hand-over. The tests below run in this order: bail, pc 0, interrupt, end
    // conditions, overlay, generated code, mod hook. Only if none of them stops the run does
    // interpretation continue at t.
    if (r != 0) {
      if (g_psx_call_bail) break;
      if (g_rfe_escape_pending) psx_rfe_escape_check(ctx);
      uint32_t t = ctx->pc;
      if (t == 0) break;
      // An interrupt taken at the target ends the run. The target is remembered so that re-entry
      // there counts as a continuation.
      if (dirty_ram_pump_boundary(ctx, t, PSX_PUMP_TRANSFER)) {
        dirty_ram_continue_pc = t;
        break;
      }
      // The run also ends at the expected return, or when the target is not dirty RAM above
      // 0xFFFF.
      if (t == return_pc || every_transfer_ends || !is_local_dirty_target(t)) {
        ctx->pc = t;
        break;
      }
      if (overlay_loader_is_candidate(t) && overlay_loader_dispatch(ctx, t)) break;
      if (text_outside_span && interp_enter_compiled(ctx, t)) {
        dirty_ram_continue_pc = t;
        break;
      }
      if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, t)) break;
      // PSX_INTERP_POLL_INSNS is a power of two, so the mask polls the debug server every 4096
      // steps. This happens only when that step was a transfer.
      if ((steps & (PSX_INTERP_POLL_INSNS - 1)) == 0) {
        debug_server_poll(0);
        debug_server_wait_if_paused(0);
      }
      pc = t;
    } else {
      if (text_outside_span && psx_game_text_native_ok_full(next) &&
          interp_enter_compiled(ctx, next)) {
        dirty_ram_continue_pc = next;
        break;
      }
      // Falling through onto the expected return ends the run. The pump result is not needed,
      // because it leaves ctx->pc at next or at the interrupt target.
      if (return_pc != 0 && next == return_pc) {
        dirty_ram_pump_boundary(ctx, next, PSX_PUMP_EXPECTED_RETURN);
        break;
      }
      // Below 0x10000, the run hands back to the dispatcher where a kernel patch range ends, if
      // that code is blessed as dispatchable. This happens only with no delayed load pending.
      if (!dirty_ram_ld_delay.pending && phys_of(next) < 0x10000u &&
          psx_kernel_patch_range_ends_at(phys_of(next)) && psx_kernel_bless_dispatchable(next)) {
        ctx->pc = next;
        break;
      }
      uint32_t np = phys_of(next) >> 12;
      if (np != page) {
        page = np;
        page_dirty = dirty_ram_is_dirty(next) != 0;
      }
      // The run leaves at the first clean page outside game text, or in game text with valid
      // generated code. The continue pc is set only when an interrupt diverted execution.
      if (!page_dirty && (!psx_game_address_in_text(next) || psx_game_text_native_ok(next))) {
        if (dirty_ram_pump_boundary(ctx, next, PSX_PUMP_SEQUENTIAL_EXIT))
          dirty_ram_continue_pc = next;
        break;
      }
      pc = next;
    }

    // After PSX_INTERP_GUARD_STEPS steps the run yields at pc. It pumps first if at least 4096
    // instructions have passed since the last check. The next dispatch to ctx->pc then counts as a
    // continuation.
    if (steps >= PSX_INTERP_GUARD_STEPS) {
      g_dirty_ram_last_unsupported.reason = "instruction guard";
      ++g_dirty_ram_guard_yields;
      ctx->pc = pc;
      if (g_dirty_ram_insns_run - dirty_ram_irq_ambient_mark >= PSX_INTERP_POLL_INSNS) {
        dirty_ram_irq_ambient_mark = g_dirty_ram_insns_run;
        pump(ctx, pc, PSX_PUMP_GUARD);
        if (ctx->pc == 0) ctx->pc = pc;
      }
      dirty_ram_continue_pc = ctx->pc;
      break;
    }
  }

  // Every run that executed at least one instruction counts one block, adds its instructions to a
  // fresh entry's profile and commits any delayed load.
  ++g_dirty_ram_blocks_run;
  if (profile) profile->insns += g_dirty_ram_insns_run - insns_at_start;
  dirty_ram_ld_delay_flush(ctx);
  return 1;
}

}  // namespace

// A span end of 0 means there is no span. The bounds are physical, with start inclusive and end
// exclusive.
bool interp_in_span(uint32_t address) {
  uint32_t p = phys_of(address);
  return g_interp_span_end != 0 && p >= g_interp_span_start && p < g_interp_span_end;
}

extern "C" {

// The variable is parsed once. Unset, empty or non-numeric keeps 256. Values of 32 or less become
// 32, and values above INT32_MAX are clamped. For example, "10" gives 32, "500" gives 500, and
// "12abc" parses as 12 and gives 32.
int32_t dirty_ram_recursion_limit_get(void) {
  if (s_recursion_limit < 0) {
    int32_t limit = 256;
    const char* v = getenv("PSX_RECURSION_LIMIT");
    if (v && *v) {
      char* end = nullptr;
      long n = strtol(v, &end, 10);
      if (end != v) limit = n <= 32 ? 32 : (n > 0x7FFFFFFFL ? 0x7FFFFFFF : (int32_t)n);
    }
    s_recursion_limit = limit;
  }
  return s_recursion_limit;
}

int32_t dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int32_t psx_exec_phase(void) { return g_exec_phase; }

void dirty_ram_irq_ambient_resync_after_restore(void) {
  dirty_ram_irq_ambient_mark = g_dirty_ram_insns_run;
  dirty_ram_entry_poll_counter = 0;
}

// Two all-ones patterns are rejected outright. The rest is judged by primary opcode: opcode 0 by a
// bitmask over function codes, and REGIMM only for the four rt values the executor runs.
int32_t dirty_ram_word_looks_decodable(uint32_t w) {
  if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu) return 0;
  uint32_t op = w >> 26;
  switch (op) {
    case 0: {
      uint32_t fn = w & 0x3Fu;
      // Bit n set accepts function code n. Because fn is six bits, every code has a bit.
      static const uint64_t kFn = (1ull << 0) | (1ull << 2) | (1ull << 3) | (1ull << 4) |
                                  (1ull << 6) | (1ull << 7) | (1ull << 8) | (1ull << 9) |
                                  (1ull << 12) | (1ull << 13) | (0xFull << 16) | (0xFull << 24) |
                                  (0xFFull << 32) | (1ull << 42) | (1ull << 43);
      return (int32_t)((kFn >> fn) & 1u);
    }
    case 1: {
      uint32_t rt = (w >> 16) & 31u;
      return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    case 18: case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: case 0x30: case 0x32: case 0x38:
    case 0x3A:
      return 1;
    default:
      // Opcodes 2 through 16 pass without any check of their other fields.
      return op >= 2 && op <= 16;
  }
}

int32_t is_local_dirty_target(uint32_t target) {
  return phys_of(target) > 0xFFFFu && dirty_ram_is_dirty(target) ? 1 : 0;
}

// Marks the poll point, then checks interrupts unless they were already checked at pc this cycle.
// A check that cleared pc is counted as an asynchronous return firing, and pc is restored. Returns
// 1 for a pending bail, or when execution now continues at another physical address. Otherwise
// ctx->pc ends at pc.
int32_t dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site) {
  dirty_ram_irq_ambient_mark = g_dirty_ram_insns_run;
  ctx->pc = pc;
  if (!psx_interrupts_checked_at_current_cycle(pc)) {
    pump(ctx, pc, site);
    if (g_psx_call_bail) return 1;
    if (ctx->pc == 0) {
      ctx->pc = pc;
      ++g_async_rfe_fire_count;
    }
  } else if (g_psx_call_bail) {
    return 1;
  }
  if (phys_of(ctx->pc) != phys_of(pc)) return 1;
  ctx->pc = pc;
  return 0;
}

// On the continue path ctx->pc is put back to its value before the check, and the caller moves on
// through *next.
int32_t dirty_ram_finish_call_return(CPUState* ctx, uint32_t ret, uint32_t* next) {
  uint32_t saved = ctx->pc;
  if (dirty_ram_pump_boundary(ctx, ret, PSX_PUMP_CALL_RETURN)) return 1;
  ctx->pc = saved;
  *next = ret;
  return 0;
}

// Hand-overs are counted only when the target's generated code is valid.
int32_t interp_enter_compiled(CPUState* ctx, uint32_t target) {
  if (!psx_game_text_native_ok(target)) return 0;
  if (phys_of(target) == kProbe954) dirty_ram_reentry_note(PSX_REENTRY_INTERP_954);
  ++g_dirty_ram_native_handoffs;
  return run_compiled(ctx, target);
}

// With a bail already pending, the bail ends only once execution is back at ret with the call's
// sp. Then the bail is cleared, pc is 0 and the caller continues. Without one, the contract holds
// when sp and ra match. Otherwise a bail starts at ra and the mismatch is recorded.
int32_t psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp_at_call) {
  if (g_psx_call_bail) {
    if (ctx->pc == ret && ctx->gpr[29] == sp_at_call) {
      g_psx_call_bail = 0;
      ++g_psx_bail_resolved;
      ctx->pc = 0;
      return 0;
    }
    return 1;
  }
  if (ctx->gpr[29] == sp_at_call && ctx->gpr[31] == ret) return 0;
  g_psx_call_bail = 1;
  ++g_psx_bail_first;
  psx_bail_record(ret, sp_at_call, ctx->gpr[31], ctx->gpr[29]);
  ctx->pc = ctx->gpr[31];
  return 1;
}

int32_t dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next) {
  // pc is cleared first, so a nonzero pc afterwards shows the callee left execution elsewhere
  // (outcome 12) rather than returning.
  ctx->pc = 0;
  int32_t saved = g_exec_phase;
  g_exec_phase = PSX_EXEC_GENERATED_FROM_INTERP;
  psx_dispatch_call(ctx, target, ret);
  g_exec_phase = saved;
  if (g_psx_call_bail) {
    s_nonlocal_outcome = 11;
    return 1;
  }
  if (ctx->pc != 0) {
    s_nonlocal_outcome = 12;
    return 1;
  }
  int32_t r = dirty_ram_finish_call_return(ctx, ret, next);
  s_nonlocal_outcome = 13u | (r ? 0x100u : 0u);
  return r;
}

int32_t dirty_ram_call_handover(CPUState* ctx, uint32_t call_pc, uint32_t target, uint32_t ret,
                                int32_t is_jalr, uint32_t* next) {
  // In precise mode, during lockstep replay or within the span, nothing is handed over and the
  // interpreter follows the call into target. JALR calls still open and close a call/return
  // record, with outcome 1.
  if (g_precise_mode || g_ls_replay_active || interp_in_span(call_pc)) {
    ctx->pc = target;
    if (is_jalr) callret_end(callret_begin(ctx, call_pc, target), ctx, 1);
    return 1;
  }
  int32_t slot = is_jalr ? callret_begin(ctx, call_pc, target) : -1;
  const uint32_t sp = ctx->gpr[29];
  // A load in the call's delay slot has landed by the time the callee uses it; code that runs
  // natively never sees the interpreter's pending slot.
  dirty_ram_ld_delay_flush(ctx);
  ctx->pc = 0;
  uint32_t base = 2;  // outcome codes 2-5 after generated code, 7-10 after an overlay module
  int32_t ran = interp_enter_compiled(ctx, target);
  if (!ran) {
    base = 7;
    ran = overlay_loader_call_native(ctx, target);
  }
  // The outcome is base for a pending bail, base+1 when the callee left pc set, and base+2 when
  // the contract broke. For example, a generated callee that returns with a different sp gives 4.
  if (ran) {
    uint32_t outcome;
    if (g_psx_call_bail) {
      outcome = base;
    } else if (ctx->pc != 0) {
      outcome = base + 1;
    } else if (psx_call_contract(ctx, ret, sp) != 0) {
      outcome = base + 2;
    } else {
      int32_t r = dirty_ram_finish_call_return(ctx, ret, next);
      callret_end(slot, ctx, (base + 3) | (r ? 0x100u : 0u));
      return r;
    }
    callret_end(slot, ctx, outcome);
    return 1;
  }
  // A target that cannot run natively is followed by the interpreter (outcome 14) in two cases: a
  // JALR into dirty RAM, or a JAL whose dirty target word decodes.
  if (is_local_dirty_target(target) &&
      (is_jalr || dirty_ram_word_looks_decodable(fetch_word(target)))) {
    ctx->pc = target;
    callret_end(slot, ctx, 14);
    return 1;
  }
  int32_t r = dispatch_nonlocal_call(ctx, target, ret, next);
  callret_end(slot, ctx, s_nonlocal_outcome);
  return r;
}

int32_t dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t return_pc) {
  // The check runs before any state changes. Depth above the limit halts.
  if (g_psx_dispatch_depth > dirty_ram_recursion_limit_get())
    psx_fatal_halt("dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see "
                   "dispatch_depth + dirty_block cycle for the recursing PC)");
  const uint32_t phys = phys_of(address);
  fntrace_maybe_mark_game_started(ctx, address);
  if (phys == kProbe954) dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_954);
  if (phys == kProbe264) dirty_ram_reentry_note(PSX_REENTRY_DISPATCH_264);

  InterpFlags flags = enter_flags();

  // Inside an exception handler this unwinds through psx_exception_longjmp. Otherwise execution
  // resumes at the saved asynchronous return pc.
  if (address == kSentinel) {
    ++g_sentinel_reach_dirty;
    const bool in_exc = psx_get_in_exception() != 0;
    if (!in_exc) ++g_sentinel_reach_traps;
    uint32_t resume = g_psx_async_rfe_resume_pc;
    ctx->pc = 0;
    if (in_exc) psx_exception_longjmp();
    ++g_async_rfe_fire_count;
    ++g_sentinel_reach_async;
    ctx->pc = resume;
    leave_flags(flags);
    return 1;
  }

  const bool in_span = interp_in_span(address);
  const bool game_text = psx_game_address_in_text(address) != 0;
  // Outside the span, game text with valid generated code runs natively. Misses on game text are
  // noted, and the overlay loader is then offered the address.
  if (!in_span) {
    if (game_text && psx_game_text_native_ok(address) && run_compiled(ctx, address)) {
      leave_flags(flags);
      return 1;
    }
    if (game_text)
      psx_segment_miss_note(address, psx_game_is_function_entry, ctx->gpr[31], ctx->gpr[29],
                            (uint32_t)s_frame_count);
    int32_t handled = 0;
    offer_overlay_with_fingerprint(ctx, address, &handled);
    if (handled) {
      leave_flags(flags);
      return 1;
    }
  }

  // Anything that is not game text, span, dirty RAM or interpretable elsewhere returns 0 without
  // running.
  if (!game_text && !in_span && !dirty_ram_is_dirty(address) &&
      !interpretable_elsewhere(address)) {
    leave_flags(flags);
    return 0;
  }

  DirtyRamPcEntry* profile = nullptr;
  if (!in_span) {
    ++g_dirty_window_dispatches;
    if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, address)) {
      leave_flags(flags);
      return 1;
    }
    DirtyRamPcEntry* e = interp_pc_table_slot(address);
    if (e) {
      ++e->entries;
      // An entry that continues a stopped run is counted but not profiled, so the insns field
      // covers only fresh entries.
      if (address != dirty_ram_continue_pc) {
        ++e->fresh_entries;
        e->last_fresh_ra = ctx->gpr[31];
        profile = e;
      }
    }
    interp_note_entry_bitmaps(address);
  }
  dirty_ram_continue_pc = 0;

  // Interrupts are checked on entry when one is deliverable, and otherwise on every 64th entry. If
  // the check moves execution to another physical address, nothing is interpreted, and the address
  // is marked so that re-entry continues.
  if (entry_poll_enabled()) {
    ++dirty_ram_entry_poll_counter;
    if (interrupt_deliverable(ctx) || (dirty_ram_entry_poll_counter & 63u) == 0) {
      ctx->pc = address;
      dirty_ram_irq_ambient_mark = g_dirty_ram_insns_run;
      psx_check_interrupts_at(ctx, address);
      if (ctx->pc == 0) ctx->pc = address;
      if (phys_of(ctx->pc) != phys) {
        dirty_ram_ld_delay_flush(ctx);
        dirty_ram_continue_pc = address;
        leave_flags(flags);
        return 1;
      }
    }
  }

  // Zero here means the first instruction aborted. The caller sees the address as not
  // interpretable.
  if (!run_loop(ctx, address, return_pc, in_span, profile)) {
    leave_flags(flags);
    return 0;
  }

  // Only the first pc-0 exit is latched with its context. Later ones just count.
  if (ctx->pc == 0) {
    if (!g_pczero_latched.latched) {
      g_pczero_latched.latched = 1;
      g_pczero_latched.entry = address;
      g_pczero_latched.ra = ctx->gpr[31];
      g_pczero_latched.in_exception = (uint32_t)psx_get_in_exception();
      g_pczero_latched.async_rfe_pc = g_psx_async_rfe_resume_pc;
      g_pczero_latched.safe_resume_pc = g_dirty_safe_resume_pc;
    }
    ++g_pczero_count;
  }
  // A run that went long without a boundary check gets one here. For example, a gap of 5000
  // instructions is at least 4096, so it pumps and raises the recorded maximum gap to 5000 if that
  // was lower.
  uint64_t gap = g_dirty_ram_insns_run - dirty_ram_irq_ambient_mark;
  if (gap >= PSX_INTERP_POLL_INSNS) {
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    dirty_ram_irq_ambient_mark = g_dirty_ram_insns_run;
    ++g_dirty_pump_count;
    uint32_t pc = ctx->pc;
    pump(ctx, pc, PSX_PUMP_AMBIENT);
    if (ctx->pc == 0) ctx->pc = pc;
  }
  leave_flags(flags);
  return 1;
}

}  // extern "C"
