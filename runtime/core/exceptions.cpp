// Interrupt check point and exception delivery.
//
// A delivered exception runs the guest handler in a nested dispatch while the interrupted
// generated function is still on the host stack. Between the level's setjmp and the long
// jumps that end it (RFE, restore-state, thread reload) no frame may hold an object with a
// non-trivial destructor: everything here is plain data.
#include "runtime/core/exceptions.h"

#include <stdlib.h>
#include <string.h>

#include "debug/diag.h"
#include "frontend/frontend_services.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_services.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dma.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/gpu/gpu_vblank.h"
#include "state/savestate_services.h"

extern "C" {
// Jump buffer of the innermost exception level; deliver saves the enclosing one and puts it back
// when the level ends.
jmp_buf exception_jmpbuf;
// Bumped at each delivery; it is passed to the overlay loader's escape fixup before every long
// jump out of a level.
uint64_t g_exc_setjmp_epoch = 0;
// The fiber that entered the current level; only it may long jump to exception_jmpbuf, and other
// fibers hand the jump code over through g_pending_exception_longjmp.
PsxFiber* g_exception_owner_fiber = nullptr;
int g_pending_exception_longjmp = 0;
int g_rfe_escape_pending = 0;
uint32_t g_exc_escape_reason = 0;
uint32_t g_exception_real_epc = 0;
// Written at each delivery; the slot is g_irqctx_seq masked to the ring size, so after 4096
// deliveries the oldest record is overwritten.
PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_ENTRIES];
uint64_t g_irqctx_seq = 0;
}

namespace {

constexpr uint32_t kSrIec = 1u;
constexpr uint32_t kSrIm2 = 0x400u;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kCauseIp2 = 0x400u;
constexpr uint32_t kCauseExcCode = 0x7Cu;
constexpr uint32_t kSoftPending = 0x300u;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kBiosRomPhys = 0x1FC00000u;
constexpr uint32_t kBevVector = 0xBFC00180u;
constexpr uint32_t kRamVector = 0x80000080u;
// Each path polls on every 16384th pass.
constexpr uint32_t kPollPeriod = 16384;
// Delivery hold-offs in cycles, chosen when a handler exits: the long one when the same interrupts
// are still pending unchanged, the short one after an acknowledge.
constexpr uint64_t kHoldStillPending = 8192;
constexpr uint64_t kHoldAfterAck = 128;
constexpr uint32_t kControllerLine = 1u << PSX_IRQ_PAD_CARD;
// Marks s_last_check_cycle as never checked, so no cycle count matches it.
constexpr uint64_t kNoCycle = ~0ull;
// This game's two frame-wait loops: with only VBlank pending, netplay checks there are idle.
constexpr uint32_t kFrameWaitLoopA = 0x800768C8u;
constexpr uint32_t kFrameWaitLoopB = 0x8006CD54u;
constexpr uint32_t kGameWatchWord = 0x80079D44u;

// Event ring kinds of this module.
constexpr uint32_t kEventDeliveryState = 16;
constexpr uint32_t kEventIStat = 17;
constexpr uint32_t kEventDelivery = 18;

// The values of g_exc_escape_reason.
enum : uint32_t { kReasonNone = 0, kReasonRfe = 1, kReasonRestore = 2, kReasonSentinel = 3 };

// Resume latches.
uint32_t s_last_check_pc = 0;
// Resume PC given by compiled code through psx_check_interrupts_at or
// psx_irq_arm_compiled_resume_pc; 0 means none.
uint32_t s_compiled_resume_pc = 0;
uint64_t s_last_check_cycle = kNoCycle;

// Cycle before which no delivery happens; 0 means none.
uint64_t s_holdoff_until = 0;
// A thread switch made by a handler and left for a later check point: from s_defer_interrupted to
// s_defer_target.
uint8_t s_defer_pending = 0;
uint32_t s_defer_target = 0;
uint32_t s_defer_interrupted = 0;

// Nesting depth of delivered exceptions; deliver raises it on entry and lowers it on exit.
int s_depth = 0;
uint16_t s_state = PSX_EXC_STATE_IDLE;
uint32_t s_host_call_depth = 0;
// Last I_STAT value recorded in the event ring by a service pass.
uint32_t s_prev_istat = 0;

// Counters (diagnostic).
uint64_t s_total_checks = 0;
uint32_t s_fast_passes = 0;
uint64_t s_masked_checks = 0;
uint64_t s_idle_checks = 0;
uint64_t s_decisions = 0;
uint64_t s_deliveries = 0;
uint64_t s_nested_refusals = 0;
uint64_t s_cdrom_deliveries = 0;
uint64_t s_bail_anomalies = 0;
uint64_t s_state_counts[6];
uint64_t s_exception_cycles[PSX_IRQ_LINE_COUNT];

// Switches, read once (-2 / -1 = not read).
int s_clear_resume_latch = -1;
int s_same_thread_policy = -2;  // -1 automatic, else 0..3
int s_defer_switch = -1;

inline uint32_t phys(uint32_t a) { return a & kPhysMask; }
inline bool same_low29(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }
// Unsigned subtraction wraps below the ROM base, so one compare bounds both ends: phys 0x1FC00010
// gives 0x10, inside, while phys 0x00001000 wraps to a huge value, outside.
inline bool in_rom(uint32_t a) { return phys(a) - kBiosRomPhys < PSX_BIOS_ROM_BYTES; }
inline bool in_ram(uint32_t a) { return phys(a) < g_psx_ram_size; }
inline uint32_t pending_irqs() { return psx_irq_read_stat() & psx_irq_read_mask(); }
inline bool in_exception() { return psx_get_in_exception() != 0; }
inline bool holding_off() { return s_holdoff_until != 0 && psx_get_cycle_count() < s_holdoff_until; }

// Unset or empty means on; otherwise the decimal value, so a non-numeric string reads as 0, off.
bool clear_resume_latch() {
  if (s_clear_resume_latch < 0) {
    const char* v = getenv("PSX_EXC_CLEAR_RESUME_LATCH");
    s_clear_resume_latch = (v == nullptr || v[0] == '\0') ? 1 : (int)strtol(v, nullptr, 10);
  }
  return s_clear_resume_latch != 0;
}

// 0..3 as given; anything else (or unset) is automatic.
int same_thread_policy() {
  // Only a single digit 0..3 is taken; -1 is stored for automatic, so the netplay and self-check
  // test is redone on every call.
  if (s_same_thread_policy == -2) {
    const char* v = getenv("PSX_SAME_THREAD_RESTORE");
    s_same_thread_policy = -1;
    if (v != nullptr && v[0] >= '0' && v[0] <= '3' && v[1] == '\0') s_same_thread_policy = v[0] - '0';
  }
  if (s_same_thread_policy >= 0) return s_same_thread_policy;
  return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

bool defer_switch_on() {
  if (s_defer_switch < 0) {
    const char* v = getenv("PSX_DEFER_SWITCH");
    // Only a value starting with '0' turns deferral off.
    s_defer_switch = (v != nullptr && v[0] == '0') ? 0 : 1;
  }
  return s_defer_switch != 0;
}

void set_state(uint16_t state) {
  // Counter slots: idle 0, delivered 1, and 513..516 give 2..5 by subtracting 511; any other state
  // maps outside 0..5 (small values wrap) and is not counted.
  const uint32_t slot = state == PSX_EXC_STATE_IDLE        ? 0
                        : state == PSX_EXC_STATE_DELIVERED ? 1
                                                           : (uint32_t)(state - 511u);
  if (slot < 6) ++s_state_counts[slot];
  // The event ring gets only changes of state, while the counter above counts every decision.
  if (state == s_state) return;
  s_state = state;
  event_ring_record(kEventDeliveryState, state);
}

// The PC of this check: the interpreter's safe resume PC, else the compiled one.
inline uint32_t check_pc() {
  return g_dirty_safe_resume_pc != 0 ? g_dirty_safe_resume_pc : s_compiled_resume_pc;
}

// A zero PC leaves the previous check PC in place, but the check cycle is always updated.
void latch_check() {
  const uint32_t pc = check_pc();
  if (pc != 0) s_last_check_pc = pc;
  s_last_check_cycle = psx_get_cycle_count();
}

// Every poll is given the latched check PC, not ctx->pc.
void run_polls(CPUState* ctx) {
  const uint32_t pc = s_last_check_pc;
  savestate_poll(ctx, pc);
  psx_netplay_poll_snap(ctx, pc);
  psx_selfcheck_poll(ctx, pc);
  psx_rewind_poll(ctx, pc);
}

// The delivery condition without side effects.
bool delivery_condition(CPUState* ctx) {
  // Unlike check_body's decision, software-pending CAUSE bits are not considered, and a deferred
  // switch alone is enough once guest time is not frozen.
  if (g_psx_guest_time_frozen) return false;
  if (s_defer_pending) return true;
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if (pending_irqs() == 0 || !(sr & kSrIec) || !(sr & kSrIm2) || holding_off()) return false;
  if (in_exception() && (s_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason != 0))
    return false;
  return true;
}

// Runs a deferred switch when its moment has come. False: leave the check point now.
bool run_deferred_switch(CPUState* ctx) {
  // True means carry on with the check; the switch stays pending while the latched PC is unusable
  // or a pump site is active, and is tried again at a later check.
  if (!s_defer_pending || !psx_hle_scheduler_enabled()) return true;
  if (psx_sched_current_tcb(ctx) != s_defer_interrupted) {
    s_defer_pending = 0;  // the interrupted thread no longer runs: nothing to switch from
    return true;
  }
  const uint32_t pc = s_last_check_pc;
  if (g_cosim_dirty_pump_site != 0 || pc == 0 || (pc & 3u) || !psx_is_dispatchable(pc))
    return true;
  if (overlay_loader_shadow_native_thread_switch_bail()) return false;
  // The interrupted thread's context is saved at the latched PC, then the target becomes current
  // and the scheduler escape carries out the switch.
  s_defer_pending = 0;
  psx_save_context_to_tcb(ctx, s_defer_interrupted, pc);
  psx_sched_set_current_tcb(ctx, s_defer_target);
  psx_sched_escape_ring_note(s_defer_interrupted, s_defer_target, pc, ctx->gpr[31], ctx->gpr[29]);
  s_compiled_resume_pc = 0;
  g_dirty_interp_active = 0;
  psx_scheduler_escape(PSX_SCHED_ESCAPE_SWITCH);
}

// What the interrupted code had, taken at delivery.
struct Snapshot {
  uint32_t gpr[32];
  uint32_t hi, lo;
  uint32_t tcb;
  uint32_t sr;
};

// State of the enclosing level, put back when this one ends.
struct LevelSave {
  PsxFiber* owner;
  int pending_jump;
  int32_t interp_active;
  uint32_t safe_resume_pc;
  int32_t exec_phase;
  int dispatch_depth;
  uint32_t host_call_depth;
  ModFunctionEntryContext mod_context;
  // exception_jmpbuf is reused by every level, so the enclosing level's buffer is copied here and
  // copied back when this level ends.
  jmp_buf previous;
};

void restore_after_jump(const LevelSave* save) {
  mod_runtime_function_entry_context_restore(&save->mod_context);
  s_host_call_depth = save->host_call_depth;
  // The long jump unwound every nested dispatch of this level, so the count starts again from
  // zero; deliver later restores the saved depth.
  g_psx_dispatch_depth = 0;
}

// The handler's dispatch under this level's jump buffer. Restore-state escapes (2) dispatch
// pc again at the same level; every other jump ends it.
void run_level(CPUState* ctx, uint32_t vector, const LevelSave* save, uint64_t ring_slot) {
  // volatile because it changes between setjmp and a later long jump back into it; a non-volatile
  // local could hold a stale value after the jump.
  volatile uint32_t target = vector;
  for (;;) {
    // setjmp gives 0 when first set, otherwise the code passed to longjmp: 1 from an RFE escape or
    // psx_exception_longjmp, 2 from restore-state; a plain return from psx_dispatch also ends the
    // level.
    switch (setjmp(exception_jmpbuf)) {
      case 0:
        psx_dispatch(ctx, target);
        return;
      case 2:
        restore_after_jump(save);
        ++g_irqctx_ring[ring_slot].restore_state_escapes;
        target = ctx->pc;
        continue;
      default:
        restore_after_jump(save);
        return;
    }
  }
}

uint32_t choose_vector(CPUState* ctx) {
  // With BEV set in SR the ROM vector is used without reading RAM.
  if (ctx->cop0[PSX_COP0_SR] & kSrBev) return kBevVector;
  const uint32_t w0 = ctx->read_word(kRamVector);
  const uint32_t w1 = ctx->read_word(kRamVector + 4u);
  // LUI r, hi / ADDIU r, r, lo: the handler starts at the jump's destination.
  if ((w0 >> 26) != 0x0Fu || (w1 >> 26) != 0x09u) return kRamVector;
  // w0 << 16 keeps just the LUI immediate in the high half, and the ADDIU immediate is
  // sign-extended: 0x8005 and 0xF000 give 0x80050000 + 0xFFFFF000 = 0x8004F000.
  const uint32_t target = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);
  const uint32_t rt = (w1 >> 16) & 31u;
  // The ADDIU's destination register gets the address as if the two instructions had run; r0 stays
  // zero.
  if (rt != 0) ctx->gpr[rt] = target;
  return target;
}

void deliver(CPUState* ctx) {
  const uint32_t stat = psx_irq_read_stat();
  const uint32_t mask = psx_irq_read_mask();
  const uint32_t pending = stat & mask;
  set_state(PSX_EXC_STATE_DELIVERED);
  event_ring_record(kEventDelivery, pending);

  // PSX_IRQCTX_RING_ENTRIES is a power of two, so the mask acts as a modulo.
  const uint64_t slot = g_irqctx_seq & (PSX_IRQCTX_RING_ENTRIES - 1u);
  PsxIrqCtxRecord* rec = &g_irqctx_ring[slot];
  memset(rec, 0, sizeof *rec);
  rec->seq = g_irqctx_seq++;
  rec->cycle = psx_get_cycle_count();
  rec->frame = (uint32_t)s_frame_count;
  rec->i_stat = stat;
  rec->i_mask = mask;
  rec->sr = ctx->cop0[PSX_COP0_SR];
  psx_peek_word(kGameWatchWord, &rec->game_word);
  rec->cdrom_dma_active = (uint32_t)dma_cdrom_transfer_active();
  rec->vblank_delivered = pending & 1u;
  rec->dma_depth = g_dma_exec_depth;
  if (pending & (1u << PSX_IRQ_CDROM)) ++s_cdrom_deliveries;

  ls_note_exception_entry();
  const int in_exc_at_entry = psx_get_in_exception();
  psx_set_in_exception(1);
  // depth is this level's number; 1 means no handler was running at entry.
  const int depth = ++s_depth;
  ++s_deliveries;

  Snapshot snap;
  snap.sr = ctx->cop0[PSX_COP0_SR];
  uint32_t& cause = ctx->cop0[PSX_COP0_CAUSE];
  // The exception-code field is cleared to 0, interrupt, and IP2 is set only when a masked-in
  // hardware interrupt is pending.
  cause = (cause & ~(kCauseExcCode | kCauseIp2)) | (pending != 0 ? kCauseIp2 : 0u);
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  // Pushes the low six SR bits, the current and previous KU/IE pairs, two places left and clears
  // the current pair, so the handler starts in kernel mode with interrupts disabled; low bits
  // 000001 become 000100.
  sr = ((sr << 2) & 0x3Fu) | (sr & ~0x3Fu);
  g_rfe_escape_pending = 0;

  // Resume PC: the interpreter's safe PC, else the compiled one, else, under top-level resume, the
  // CPU's own PC when it is aligned and in ROM or RAM.
  uint32_t resume = check_pc();
  if (resume == 0 && psx_scheduler_top_level_resume_active()) {
    const uint32_t pc = ctx->pc;
    if (pc != 0 && !(pc & 3u) && (in_rom(pc) || in_ram(pc))) resume = pc;
  }
  const bool resumable = resume != 0 && !(resume & 3u) && psx_is_dispatchable(resume) &&
                         (in_rom(resume) || in_ram(resume));
  uint32_t epc = resume;
  uint32_t reason = kReasonNone;
  // With no resumable PC, EPC points at the sentinel word (zeroed first) and the reason is
  // sentinel, which the exit path uses to restore registers and to take the sentinel override.
  if (!resumable) {
    psx_host_write_word(PSX_EXCEPTION_SENTINEL, 0);
    epc = PSX_EXCEPTION_SENTINEL;
    reason = kReasonSentinel;
  }
  ctx->cop0[PSX_COP0_EPC] = epc;
  g_exception_real_epc = epc;
  g_exc_escape_reason = reason;
  rec->resume_pc = resume;
  rec->epc = epc;
  rec->sp = ctx->gpr[29];
  rec->pump_site = g_cosim_dirty_pump_site;

  // Taken before choose_vector, which may write the ADDIU target register, so a restore gives back
  // the interrupted value.
  memcpy(snap.gpr, ctx->gpr, sizeof snap.gpr);
  snap.hi = ctx->hi;
  snap.lo = ctx->lo;
  snap.tcb = psx_sched_current_tcb(ctx);

  const uint32_t vector = choose_vector(ctx);

  // Each global that the nested dispatch changes is saved here and reset for the handler; the same
  // set is put back after run_level, before the exit decision reads any of it.
  LevelSave save;
  save.owner = g_exception_owner_fiber;
  save.pending_jump = g_pending_exception_longjmp;
  g_exception_owner_fiber = psx_fiber_current();
  g_pending_exception_longjmp = 0;
  // A bail still pending at delivery is dropped so it does not unwind the handler, and is counted
  // as an anomaly.
  if (g_psx_call_bail) {
    g_psx_call_bail = 0;
    ++s_bail_anomalies;
  }
  save.interp_active = g_dirty_interp_active;
  g_dirty_interp_active = 0;
  const bool clear_latch = clear_resume_latch();
  save.safe_resume_pc = g_dirty_safe_resume_pc;
  // With the switch on, the handler starts without the interrupted code's safe resume PC, which is
  // put back afterwards.
  if (clear_latch) g_dirty_safe_resume_pc = 0;
  save.exec_phase = g_exec_phase;
  g_exec_phase = PSX_EXEC_GENERATED_FROM_INTERP;
  save.dispatch_depth = g_psx_dispatch_depth;
  g_psx_dispatch_depth = 0;
  memcpy(save.previous, exception_jmpbuf, sizeof(jmp_buf));
  mod_runtime_function_entry_context_save(&save.mod_context);
  save.host_call_depth = s_host_call_depth;
  ++g_exc_setjmp_epoch;

  // Returns when the handler's dispatch returns or a long jump with a code other than 2 ends the
  // level.
  run_level(ctx, vector, &save, slot);

  g_exception_owner_fiber = save.owner;
  g_pending_exception_longjmp = save.pending_jump;
  g_dirty_interp_active = save.interp_active;
  memcpy(exception_jmpbuf, save.previous, sizeof(jmp_buf));
  if (clear_latch) g_dirty_safe_resume_pc = save.safe_resume_pc;
  g_exec_phase = save.exec_phase;
  g_psx_dispatch_depth = save.dispatch_depth;

  // ---- Exit: may the interrupted native code go on with its own registers? ----
  const int policy = same_thread_policy();
  const uint32_t tcb_now = psx_sched_current_tcb(ctx);
  const bool same_thread = tcb_now == snap.tcb;
  const uint32_t reason_now = g_exc_escape_reason;
  const uint32_t real = g_exception_real_epc;
  // Only the low 29 bits are compared, so the KUSEG, KSEG0 and KSEG1 views of one address match.
  const bool at_real_epc = real != 0 && same_low29(real, ctx->pc);
  const bool by_escape = reason_now == kReasonRfe || reason_now == kReasonRestore;
  bool restore = false;
  // Policy 1 restores when the handler came back to the real EPC; 2 also needs the same non-zero
  // thread; 3 needs an RFE or restore-state escape on the same non-zero thread; 0 never restores
  // here.
  switch (policy) {
    case 1:
      restore = reason_now != kReasonSentinel && at_real_epc;
      break;
    case 2:
      restore = reason_now != kReasonSentinel && at_real_epc && snap.tcb != 0 && same_thread;
      break;
    case 3:
      restore = by_escape && snap.tcb != 0 && same_thread;
      break;
    default:
      break;
  }
  // Whatever the policy, an escape on the same thread from a sentinel delivery restores registers;
  // the PC then becomes the compiled or latched check PC under top-level resume, and 0 otherwise.
  if (same_thread && real == PSX_EXCEPTION_SENTINEL && snap.tcb != 0 && by_escape) {
    restore = true;
    if (psx_scheduler_top_level_resume_active()) {
      const uint32_t pc = s_compiled_resume_pc != 0 ? s_compiled_resume_pc : s_last_check_pc;
      if (pc != 0) ctx->pc = pc;
    } else {
      ctx->pc = 0;
    }
  }

  rec->exit_pc = ctx->pc;
  rec->escape_reason = reason_now;
  // Bit 0 holds the decision and bits 4..5 the policy.
  rec->restore_decision = (uint32_t)restore | ((uint32_t)(policy & 3) << 4);
  rec->v0_exit = ctx->gpr[2];
  rec->v0_saved = snap.gpr[2];
  rec->v1_exit = ctx->gpr[3];
  rec->v1_saved = snap.gpr[3];
  rec->ra_exit = ctx->gpr[31];
  rec->ra_saved = snap.gpr[31];
  rec->exit_cycle = psx_get_cycle_count();
  // This handler's cycles are charged to each line pending at entry, so one delivery with two
  // lines adds to both totals.
  const uint64_t spent = rec->exit_cycle - rec->cycle;
  for (uint32_t line = 0; line < PSX_IRQ_LINE_COUNT; ++line)
    if (pending & (1u << line)) s_exception_cycles[line] += spent;

  // A sentinel exit always gets the interrupted registers back, even when restore is false.
  if (restore || reason_now == kReasonSentinel) {
    // Under policy 1 a plain RFE back to the interrupted PC leaves k0 as the handler set it.
    const bool keep_k0 = policy == 1 && depth == 1 && reason_now == kReasonRfe && same_thread &&
                         real != PSX_EXCEPTION_SENTINEL &&
                         same_low29(ctx->cop0[PSX_COP0_EPC], ctx->pc) && at_real_epc;
    const uint32_t k0 = ctx->gpr[26];
    memcpy(ctx->gpr, snap.gpr, sizeof snap.gpr);
    if (keep_k0) ctx->gpr[26] = k0;
    ctx->hi = snap.hi;
    ctx->lo = snap.lo;
    rec->regs_restored = 1;
  }

  g_rfe_escape_pending = 0;
  g_exc_escape_reason = kReasonNone;
  // Pops the SR stack only when IEc is still clear at exit; low bits 000100 become 000001.
  if (!(sr & kSrIec)) sr = ((sr >> 2) & 0xFu) | (sr & ~0x3Fu);

  // The in-exception flag goes back to its value at entry, so a nested level leaves it set.
  psx_set_in_exception(in_exc_at_entry);
  --s_depth;

  const uint32_t stat_now = psx_irq_read_stat();
  const uint64_t now = psx_get_cycle_count();
  // Same interrupts still pending with I_STAT unchanged: hold off 8192 cycles; controller line
  // pending now, or pending at entry and cleared since: no hold-off; otherwise 128 cycles.
  if ((stat_now & psx_irq_read_mask()) != 0 && stat_now == stat)
    s_holdoff_until = now + kHoldStillPending;
  else if ((stat_now & kControllerLine) || ((stat & kControllerLine) && !(stat_now & kControllerLine)))
    s_holdoff_until = 0;
  else
    s_holdoff_until = now + kHoldAfterAck;

  // The handler made another thread current: switch to it now, or at the next safe point.
  if (depth != 1 || !psx_hle_scheduler_enabled() || snap.tcb == 0 || tcb_now == 0 ||
      tcb_now == snap.tcb || psx_tcb_state(ctx, tcb_now) != PSX_TCB_IN_USE)
    return;
  if (overlay_loader_shadow_native_thread_switch_bail()) return;
  // Deferral needs the switch on, a real EPC with physical address above 0xFFFF that is aligned
  // and dispatchable, and a running dispatch or call unit; the interrupted thread then becomes
  // current again with its registers and SR, and the switch waits in s_defer_* for
  // run_deferred_switch.
  if (defer_switch_on() && phys(real) > 0xFFFFu &&
      (g_psx_dispatch_depth > 0 || g_psx_call_unit_depth > 0) && psx_is_dispatchable(real) &&
      !(real & 3u)) {
    memcpy(ctx->gpr, snap.gpr, sizeof snap.gpr);
    ctx->hi = snap.hi;
    ctx->lo = snap.lo;
    sr = snap.sr;
    ctx->pc = real;
    psx_sched_set_current_tcb(ctx, snap.tcb);
    s_defer_target = tcb_now;
    s_defer_interrupted = snap.tcb;
    s_defer_pending = 1;
    s_compiled_resume_pc = 0;
    return;
  }
  // Otherwise the switch happens now, through the scheduler escape.
  s_compiled_resume_pc = 0;
  g_dirty_interp_active = 0;
  psx_sched_escape_ring_note(snap.tcb, tcb_now, ctx->pc, ctx->gpr[31], ctx->gpr[29]);
  psx_scheduler_escape(PSX_SCHED_ESCAPE_SWITCH);
}

void count_check(CPUState* ctx, bool polls) {
  // Counts every latched check; each 16384th one polls: the full polls on passes with hardware
  // pending, the debug server on service passes.
  if (++s_total_checks % kPollPeriod != 0) return;
  if (polls) run_polls(ctx);
  else debug_server_poll(0);
}

// Steps after the netplay prologue.
void check_body(CPUState* ctx) {
  const bool in_exc = in_exception();
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  uint32_t pending = pending_irqs();

  // Fast path: pending, but masked by SR.
  if (!in_exc && !s_defer_pending && pending != 0 && !((sr & kSrIec) && (sr & kSrIm2))) {
    ++s_masked_checks;
    if (++s_fast_passes % kPollPeriod == 0) {
      run_polls(ctx);
      debug_server_poll(0);
    }
    return;
  }

  uint32_t soft = sr & ctx->cop0[PSX_COP0_CAUSE] & kSoftPending;
  bool service_pass = true;
  if (in_exc) {
    // Inside a handler with IEc clear, nothing is serviced or delivered.
    if (!(sr & kSrIec)) return;
  } else {
    // Idle skip may advance time here, so pending and soft are read again before the check gives
    // up.
    if (pending == 0 && soft == 0 && !s_defer_pending) {
      if (psx_idle_skip_is_enabled()) {
        latch_check();
        psx_idle_note_check(ctx, s_last_check_pc);
        pending = pending_irqs();
        soft = ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & kSoftPending;
      }
      if (pending == 0 && soft == 0) {
        if (++s_idle_checks % kPollPeriod == 0) run_polls(ctx);
        return;
      }
    }
    // A service pass runs when no hardware interrupt is pending or a deferred switch waits; a
    // pending hardware interrupt goes straight to the decision without servicing.
    service_pass = !(pending != 0 && !s_defer_pending);
  }

  latch_check();
  if (!service_pass) {
    count_check(ctx, true);
  } else {
    count_check(ctx, false);
    interrupts_service_scheduled_events();
    if (pending_irqs() == 0) psx_idle_note_check(ctx, s_last_check_pc);
    if (!in_exc) {
      run_polls(ctx);
      // A false result from run_deferred_switch ends the check without a delivery decision.
      if (!run_deferred_switch(ctx)) return;
      psx_interrupts_note_check();
    }
    // Only service passes note I_STAT changes: a pending hardware interrupt skips them.
    const uint32_t stat = psx_irq_read_stat();
    if (stat != s_prev_istat) {
      event_ring_record(kEventIStat, stat);
      s_prev_istat = stat;
    }
  }

  // Delivery decision.
  ++s_decisions;
  const uint32_t sr_now = ctx->cop0[PSX_COP0_SR];
  pending = pending_irqs();
  soft = sr_now & ctx->cop0[PSX_COP0_CAUSE] & kSoftPending;
  if (pending == 0 && soft == 0) {
    set_state(PSX_EXC_STATE_IDLE);
    return;
  }
  if (in_exception() &&
      (s_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason != 0 || !(sr_now & kSrIec))) {
    ++s_nested_refusals;
    set_state(PSX_EXC_STATE_NESTED);
    return;
  }
  if (holding_off()) {
    set_state(PSX_EXC_STATE_HELD_OFF);
    return;
  }
  if (!(sr_now & kSrIec)) {
    set_state(PSX_EXC_STATE_IEC_CLEAR);
    return;
  }
  // A hardware interrupt needs IM2, while a software-pending bit is enough on its own.
  if (!((pending != 0 && (sr_now & kSrIm2)) || soft != 0)) {
    set_state(PSX_EXC_STATE_NOT_ENABLED);
    return;
  }
  deliver(ctx);
}

// Leaves the current level with code, from its owner fiber.
void leave_level(int code) {
  // Only the owner fiber has run_level's setjmp frame on its stack; any other fiber stores the
  // code and switches to the owner, which takes it in psx_exception_take_pending_longjmp.
  if (g_exception_owner_fiber != psx_fiber_current()) {
    g_pending_exception_longjmp = code;
    psx_fiber_switch(g_exception_owner_fiber);
    return;
  }
  // The overlay loader gets the epoch of the level being left before the jump unwinds it.
  overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
  longjmp(exception_jmpbuf, code);
}

}  // namespace

extern "C" {

int psx_check_interrupts(CPUState* ctx) {
  if (g_psx_guest_time_frozen) return 0;
  psx_cyc_batch_flush();
  bool flush_again = false;
  // Under netplay a pending present is flushed before the check, and again after it when a
  // delivery or deferred switch is expected.
  if (psx_netplay_active()) {
    const uint32_t pc = check_pc();
    if (pc != 0) s_last_check_pc = pc;
    const bool in_exc = in_exception();
    if (!in_exc && !s_defer_pending) {
      gpu_vblank_flush_present();
      flush_again = delivery_condition(ctx);
    }
    // pending_irqs() == 1 means bit 0 alone; the early return skips check_body entirely, with its
    // servicing, polls and decision.
    if (!in_exc && (s_last_check_pc == kFrameWaitLoopA || s_last_check_pc == kFrameWaitLoopB) &&
        pending_irqs() == 1u) {
      if (flush_again) gpu_vblank_flush_present();
      return 0;
    }
  }
  check_body(ctx);
  if (flush_again) gpu_vblank_flush_present();
  return 0;
}

int psx_check_interrupts_at(CPUState* ctx, uint32_t pc) {
  // Saved and put back so a nested call keeps the outer compiled resume PC.
  const uint32_t saved = s_compiled_resume_pc;
  s_compiled_resume_pc = pc;
  psx_check_interrupts(ctx);
  s_compiled_resume_pc = saved;
  return 0;
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
  // Avoids a second check at the same cycle and PC.
  if (psx_interrupts_checked_at_current_cycle(pc)) return;
  psx_check_interrupts_at(ctx, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
  return s_last_check_cycle == psx_get_cycle_count() && same_low29(s_last_check_pc, pc);
}

int psx_interrupt_delivery_needed(CPUState* ctx) { return delivery_condition(ctx) ? 1 : 0; }

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
  if (pc == 0 || (pc & 3u)) return;
  s_last_check_pc = pc;
  s_compiled_resume_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
  s_last_check_pc = 0;
  s_compiled_resume_pc = 0;
  s_last_check_cycle = kNoCycle;
}

uint32_t psx_last_irq_check_pc(void) { return s_last_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_check_cycle; }

void psx_rfe_mark_escape(void) {
  if (!in_exception()) return;
  g_rfe_escape_pending = 1;
  // A sentinel delivery keeps its reason here; psx_rfe_escape_check turns it into RFE when the
  // jump is taken.
  if (g_exc_escape_reason != kReasonSentinel) g_exc_escape_reason = kReasonRfe;
}

void psx_rfe_escape_check(CPUState* ctx) {
  // No jump while the PC is the sentinel or from a fiber that does not own the level; the pending
  // flag then stays set for a later call.
  if (!g_rfe_escape_pending || !in_exception() || ctx->pc == PSX_EXCEPTION_SENTINEL ||
      g_exception_owner_fiber != psx_fiber_current())
    return;
  g_rfe_escape_pending = 0;
  if (g_exc_escape_reason == kReasonSentinel) g_exc_escape_reason = kReasonRfe;
  overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
  longjmp(exception_jmpbuf, 1);
}

void psx_restore_state_escape(void) {
  // Without a level to leave, the call does nothing.
  if (!in_exception() || s_depth == 0) return;
  g_exc_escape_reason = kReasonRestore;
  leave_level(2);
}

void psx_exception_longjmp(void) {
  if (s_depth == 0) return;
  leave_level(1);
}

void psx_exception_take_pending_longjmp(void) {
  // The handed-over code is cleared before the jump, so it is taken only once.
  if (g_pending_exception_longjmp == 0 || s_depth == 0 ||
      g_exception_owner_fiber != psx_fiber_current())
    return;
  const int code = g_pending_exception_longjmp;
  g_pending_exception_longjmp = 0;
  overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
  longjmp(exception_jmpbuf, code);
}

uint16_t psx_exception_delivery_state(void) { return s_state; }
int psx_exception_depth(void) { return s_depth; }
uint64_t psx_exception_holdoff_cycle(void) { return s_holdoff_until; }

int psx_exception_deferred_switch(uint32_t* target, uint32_t* interrupted) {
  // Both out pointers are optional; with no switch pending they get 0.
  if (target) *target = s_defer_pending ? s_defer_target : 0;
  if (interrupted) *interrupted = s_defer_pending ? s_defer_interrupted : 0;
  return s_defer_pending;
}

uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
uint64_t psx_interrupt_total_checks(void) { return s_total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return s_fast_passes; }
uint64_t psx_exception_delivery_count(void) { return s_deliveries; }
uint64_t psx_exception_nested_refusals(void) { return s_nested_refusals; }

void psx_interrupt_check_path_diag(PsxInterruptCheckPathDiag* out) {
  if (out == nullptr) return;
  out->total_checks = s_total_checks;
  out->fast_maintenance = s_fast_passes;
  out->masked_checks = s_masked_checks;
  out->idle_checks = s_idle_checks;
  out->decisions = s_decisions;
}

// exception_cycles is copied with memcpy, so the header's per-line array must match
// PSX_IRQ_LINE_COUNT.
static_assert(sizeof(PsxInterruptDeliveryDiag::exception_cycles) == sizeof s_exception_cycles,
              "one total per interrupt line");

void psx_interrupt_delivery_diag(PsxInterruptDeliveryDiag* out) {
  if (out == nullptr) return;
  out->deliveries = s_deliveries;
  out->nested_refusals = s_nested_refusals;
  out->cdrom_deliveries = s_cdrom_deliveries;
  out->bail_anomalies = s_bail_anomalies;
  memcpy(out->by_state, s_state_counts, sizeof out->by_state);
  memcpy(out->exception_cycles, s_exception_cycles, sizeof out->exception_cycles);
}

void psx_snapshot_host_call_begin(void) { ++s_host_call_depth; }
void psx_snapshot_host_call_end(void) {
  // An unmatched end never takes the depth below zero.
  if (s_host_call_depth > 0) --s_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s_host_call_depth = 0; }
uint32_t psx_snapshot_host_call_depth(void) { return s_host_call_depth; }
void psx_snapshot_host_call_restore(uint32_t depth) { s_host_call_depth = depth; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
  // Never safe inside a host call or mod function entry; otherwise always safe when no pump site
  // is active.
  if (s_host_call_depth != 0 || psx_mod_function_entry_active()) return 0;
  const uint32_t site = g_cosim_dirty_pump_site;
  if (site == 0) return 1;
  if (in_exception() || g_psx_call_unit_depth != 0 || g_psx_dispatch_depth > 1 || pc == 0 ||
      (pc & 3u))
    return 0;
  // Only these pump sites allow a snapshot, and only with the safe resume PC equal to pc in its
  // low 29 bits.
  const bool site_ok = site == 1 || site == 2 || site == 3 || site == 4 || site == 6;
  return site_ok && g_dirty_safe_resume_pc != 0 && same_low29(g_dirty_safe_resume_pc, pc);
}

int psx_irq_resume_context_snapshot_safe(void) {
  return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

void psx_exceptions_reset(void) {
  psx_irq_clear_resume_latches();
  g_dirty_safe_resume_pc = 0;
  s_holdoff_until = 0;
  s_defer_pending = 0;
  s_defer_target = 0;
  s_defer_interrupted = 0;
  s_depth = 0;
  s_state = PSX_EXC_STATE_IDLE;
  s_host_call_depth = 0;
  // Taken from the live I_STAT, so the first service pass records only a real change.
  s_prev_istat = psx_irq_read_stat();
  psx_set_in_exception(0);
  g_exc_setjmp_epoch = 0;
  g_exception_owner_fiber = nullptr;
  g_pending_exception_longjmp = 0;
  g_rfe_escape_pending = 0;
  g_exc_escape_reason = kReasonNone;
  g_exception_real_epc = 0;
  s_total_checks = 0;
  s_fast_passes = 0;
  s_masked_checks = 0;
  s_idle_checks = 0;
  s_decisions = 0;
  s_deliveries = 0;
  s_nested_refusals = 0;
  s_cdrom_deliveries = 0;
  s_bail_anomalies = 0;
  memset(s_state_counts, 0, sizeof s_state_counts);
  memset(s_exception_cycles, 0, sizeof s_exception_cycles);
}

void psx_exceptions_reload_env(void) {
  // The unread markers make the next use of each switch read its environment variable again.
  s_clear_resume_latch = -1;
  s_same_thread_policy = -2;
  s_defer_switch = -1;
}

}  // extern "C"
