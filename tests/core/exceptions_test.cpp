// Interrupt check point and exception delivery: the entry state the handler sees, refusals
// while it runs, the hold-off after it, the sentinel EPC, and which registers the interrupted
// code gets back under each same-thread restore policy.
#include "runtime/core/exceptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/guest_code_fixture.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"

namespace {

using guest_code::rfe_to;

// kHandler is where the installed vector points. kResume is the compiled resume PC given to the
// check. kElsewhere is a different PC, used as a stale resume PC or as a return target away from
// EPC.
constexpr uint32_t kHandler = 0x80001000u;
constexpr uint32_t kResume = 0x80012330u;
constexpr uint32_t kElsewhere = 0x80012400u;

// What the handler saw and what it does.
struct HandlerScript {
  uint32_t ack_bits;     // I_STAT bits acknowledged
  uint32_t raise_line;   // raised again after the acknowledgement (32 = none)
  bool check_inside;     // runs a check point inside the handler
  uint32_t rfe_target;   // 0: back to EPC
  uint32_t new_tcb;      // made current by the handler (0 = unchanged)
};
// Captured at handler entry. deliveries_inside and state_inside are recorded after the inner
// check.
struct HandlerSeen {
  int calls;
  uint32_t epc, cause, sr, in_exception, sentinel_word;
  uint64_t deliveries_inside;
  uint16_t state_inside;
};
HandlerScript s_script;
HandlerSeen s_seen;
bool s_enable_inside;  // the handler sets IEc before its inner check

// handler overwrites GPRs 1-31 with 0xBAD00000 + i and also overwrites hi and lo. This lets a test
// tell whether the interrupted code got its own registers back. It acknowledges by writing the
// complement of ack_bits under a full mask. It then follows the script, puts the return target in
// k0 and returns with rfe_to.
void handler(CPUState* ctx) {
  ++s_seen.calls;
  s_seen.epc = ctx->cop0[PSX_COP0_EPC];
  s_seen.cause = ctx->cop0[PSX_COP0_CAUSE];
  s_seen.sr = ctx->cop0[PSX_COP0_SR];
  s_seen.in_exception = (uint32_t)psx_get_in_exception();
  s_seen.sentinel_word = ctx->read_word(PSX_EXCEPTION_SENTINEL);
  for (uint32_t i = 1; i < 32; ++i) ctx->gpr[i] = 0xBAD00000u + i;
  ctx->hi = 0xBAD0000Au;
  ctx->lo = 0xBAD0000Bu;
  if (s_script.ack_bits) psx_irq_write_stat(~s_script.ack_bits, 0xFFFFFFFFu);
  if (s_script.raise_line < 32) psx_irq_raise(s_script.raise_line, 0);
  if (s_script.new_tcb) psx_sched_set_current_tcb(ctx, s_script.new_tcb);
  if (s_enable_inside) ctx->cop0[PSX_COP0_SR] |= 1u;
  if (s_script.check_inside) {
    psx_check_interrupts_at(ctx, kHandler + 4u);
    s_seen.deliveries_inside = psx_exception_delivery_count();
    s_seen.state_inside = psx_exception_delivery_state();
  }
  const uint32_t target = s_script.rfe_target ? s_script.rfe_target : ctx->cop0[PSX_COP0_EPC];
  ctx->gpr[26] = target;  // jr k0; rfe
  rfe_to(ctx, target);
}

void bev_handler(CPUState* ctx) {
  ++s_seen.calls;
  psx_irq_write_stat(~1u, 0xFFFFFFFFu);
  rfe_to(ctx, ctx->cop0[PSX_COP0_EPC]);
}

class Exceptions : public GuestCode {
 protected:
  // GPRs become 0x1000 + i with r0 at 0. SR 0x401 sets IEc (bit 0) and IM2 (bit 10). I_STAT starts
  // clear.
  void SetUp() override {
    GuestCode::SetUp();
    s_script = HandlerScript{0, 32, false, 0, 0};
    s_seen = HandlerSeen{};
    s_enable_inside = false;
    guest_code::add(kHandler, handler);
    guest_code::add(0xBFC00180u, bev_handler);
    install_vector(kHandler);
    for (uint32_t i = 0; i < 32; ++i) ctx.gpr[i] = i ? 0x1000u + i : 0u;
    ctx.hi = 0x2000u;
    ctx.lo = 0x3000u;
    ctx.cop0[PSX_COP0_SR] = 0x401u;
    psx_irq_write_stat(0, 0xFFFFFFFFu);
  }
  void TearDown() override {
    unsetenv("PSX_SAME_THREAD_RESTORE");
    GuestCode::TearDown();
  }

  // I_MASK is written before the lines are raised, and each set bit of lines raises that IRQ line.
  void pend(uint32_t mask, uint32_t lines) {
    psx_irq_write_mask(mask, 0xFFFFFFFFu);
    for (uint32_t l = 0; l < PSX_IRQ_LINE_COUNT; ++l)
      if (lines & (1u << l)) psx_irq_raise(l, 0);
  }
  // k0 (r26) is skipped because the handler always sets it to its return target.
  bool interrupted_registers_back() const {
    for (uint32_t i = 1; i < 32; ++i)
      if (i != 26 && ctx.gpr[i] != 0x1000u + i) return false;
    return ctx.hi == 0x2000u && ctx.lo == 0x3000u;
  }
};

// Entering the handler pushes IEc into IEp, so SR 0x401 becomes 0x404. RFE pops it back to 0x401.
// The PC returns to the compiled resume PC.
TEST_F(Exceptions, VBlankDeliversAtTheCompiledResumePcAndRfeRestoresEveryRegister) {
  s_script.ack_bits = 1;
  pend(1, 1);
  psx_check_interrupts_at(&ctx, kResume);

  ASSERT_EQ(s_seen.calls, 1);
  EXPECT_EQ(s_seen.epc, kResume);
  EXPECT_EQ(s_seen.cause & 0x7Cu, 0u) << "exception code 0: interrupt";
  EXPECT_EQ(s_seen.cause & 0x400u, 0x400u) << "IP2 set while VBlank is pending";
  EXPECT_EQ(s_seen.sr, 0x404u) << "IEc pushed into IEp";
  EXPECT_EQ(s_seen.in_exception, 1u);

  EXPECT_EQ(psx_get_in_exception(), 0);
  EXPECT_EQ(psx_exception_depth(), 0);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x401u);
  EXPECT_EQ(ctx.pc, kResume);
  EXPECT_TRUE(interrupted_registers_back());
  EXPECT_EQ(ctx.gpr[26], kResume) << "k0 keeps the handler's value after a plain RFE";
  EXPECT_EQ(ctx.gpr[0], 0u);
}

// BEV (SR bit 22) sends delivery to the ROM vector 0xBFC00180, which bypasses the RAM handler.
TEST_F(Exceptions, TheVectorComesFromTheLuiAddiuPairOrFromRomWhileBevIsSet) {
  s_script.ack_bits = 1;
  pend(1, 1);
  ctx.cop0[PSX_COP0_SR] = 0x401u | (1u << 22);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(s_seen.calls, 1) << "BEV: the ROM vector 0xBFC00180 runs";
  EXPECT_EQ(s_seen.epc, 0u) << "the RAM handler never ran";

  psx_irq_write_stat(0, 0xFFFFFFFFu);
  install_vector(0x80008000u);  // lo half >= 0x8000: LUI takes hi + 1
  guest_code::add(0x80008000u, handler);
  pend(1, 1);
  ctx.cop0[PSX_COP0_SR] = 0x401u;
  psx_advance_cycles(200);  // past the hold-off of the first delivery
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(s_seen.calls, 2);
  EXPECT_EQ(s_seen.epc, kResume);
}

// The handler raises VBlank again and runs an inner check while IEc is clear. That check stops
// before any decision, so the delivery count stays 1 and the new VBlank remains pending.
TEST_F(Exceptions, NothingIsDeliveredAgainBeforeTheHandlerReturns) {
  s_script.ack_bits = 1;
  s_script.raise_line = 0;  // a second VBlank while the handler runs
  s_script.check_inside = true;
  pend(1, 1);
  psx_check_interrupts_at(&ctx, kResume);

  ASSERT_EQ(s_seen.calls, 1);
  EXPECT_EQ(s_seen.deliveries_inside, 1u);
  EXPECT_EQ(s_seen.state_inside, PSX_EXC_STATE_DELIVERED) << "IEc clear: no decision at all";
  EXPECT_EQ(psx_irq_read_stat() & 1u, 1u) << "the second VBlank is still pending";

  // It comes once the handler has returned and the hold-off has passed.
  s_script = HandlerScript{1, 32, false, 0, 0};
  // Because VBlank was still pending when the handler returned, the hold-off is 8192 cycles.
  psx_advance_cycles(8192);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(s_seen.calls, 2);
}

// With IEc set inside the handler, the inner check reaches a decision but refuses it as nested.
// The freeze diagnostics count 1 delivery and 1 nested refusal.
TEST_F(Exceptions, AHandlerResumingThroughTheSentinelRefusesNestedDeliveriesAndCountsThem) {
  s_script.ack_bits = 1;
  s_script.raise_line = 0;
  s_script.check_inside = true;
  s_enable_inside = true;  // IEc set: the inner check reaches the decision
  pend(1, 1);
  psx_check_interrupts(&ctx);  // no resume PC: EPC is the sentinel, escape reason 3

  ASSERT_EQ(s_seen.calls, 1);
  EXPECT_EQ(s_seen.deliveries_inside, 1u);
  EXPECT_EQ(s_seen.state_inside, PSX_EXC_STATE_NESTED);
  PsxFreezeDiag d;
  psx_get_freeze_diag(&d);
  EXPECT_EQ(d.deliveries, 1u);
  EXPECT_EQ(d.nested_refusals, 1u);
}

// The first and fourth checks find nothing pending and count as idle, giving 2. The IEc-clear
// check takes the fast path. The enabled check is counted as masked, total and decision, and
// delivers once.
TEST_F(Exceptions, DiagnosticCountersFollowTheCheckPaths) {
  psx_check_interrupts_at(&ctx, kResume);  // nothing pending: idle
  pend(1, 1);
  ctx.cop0[PSX_COP0_SR] = 0x400u;  // IEc clear: fast path
  psx_check_interrupts_at(&ctx, kResume);
  ctx.cop0[PSX_COP0_SR] = 0x401u;
  s_script.ack_bits = 1;
  psx_check_interrupts_at(&ctx, kResume);  // pending: latched check, decision, delivery
  psx_check_interrupts_at(&ctx, kResume);  // acknowledged: idle again
  ASSERT_EQ(s_seen.calls, 1);

  PsxInterruptCheckPathDiag path;
  psx_interrupt_check_path_diag(&path);
  EXPECT_EQ(path.idle_checks, 2u);
  EXPECT_EQ(path.fast_maintenance, 1u);
  EXPECT_EQ(path.masked_checks, 1u);
  EXPECT_EQ(path.total_checks, 1u);
  EXPECT_EQ(path.decisions, 1u);
  PsxInterruptDeliveryDiag del;
  psx_interrupt_delivery_diag(&del);
  EXPECT_EQ(del.deliveries, 1u);
  EXPECT_EQ(del.nested_refusals, 0u);
  EXPECT_EQ(del.cdrom_deliveries, 0u);
  EXPECT_EQ(del.by_state[1], 1u) << "one decision delivered";
  EXPECT_EQ(del.by_state[0] + del.by_state[2] + del.by_state[3] + del.by_state[4] +
                del.by_state[5],
            0u);
}

// Both the machine reset and the state load drop the stale g_dirty_safe_resume_pc, so delivery
// uses kResume. Only the state load also clears g_ls_suppress_record.
TEST_F(Exceptions, ResetsDropTheInterpretersResumePcAndTheRecordSuppression) {
  struct {
    const char* name;
    void (*reset)(void);
    bool clears_suppression;
  } cases[] = {
      {"machine reset", interrupts_init, false},
      {"state load", interrupts_resync_after_restore, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    g_dirty_safe_resume_pc = kElsewhere;  // published by the interpreter before the reset
    g_ls_suppress_record = 2;
    k.reset();
    // interrupts_init is not checked against the suppression count here, so it is reset by hand
    // before delivering.
    if (k.clears_suppression) {
      EXPECT_EQ(g_ls_suppress_record, 0);
    }
    g_ls_suppress_record = 0;

    s_seen = HandlerSeen{};
    s_script = HandlerScript{1, 32, false, 0, 0};
    ctx.cop0[PSX_COP0_SR] = 0x401u;
    psx_irq_write_stat(0, 0xFFFFFFFFu);
    pend(1, 1);
    psx_check_interrupts_at(&ctx, kResume);
    ASSERT_EQ(s_seen.calls, 1);
    EXPECT_EQ(s_seen.epc, kResume) << "a resume PC from before the reset is not resumed";
    psx_exceptions_reset();
  }
  g_dirty_safe_resume_pc = 0;
}

TEST_F(Exceptions, HoldOffDependsOnWhatTheHandlerDidToIStat) {
  struct {
    const char* name;
    uint32_t mask, lines, ack;
    uint64_t hold;
  } cases[] = {
      {"still pending, unchanged", 0x1u, 0x1u, 0x0u, 8192},
      {"acknowledged", 0x1u, 0x1u, 0x1u, 128},
      {"controller line acknowledged", 0x80u, 0x80u, 0x80u, 0},
      {"controller line still pending", 0x81u, 0x81u, 0x1u, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    psx_exceptions_reset();
    psx_irq_write_stat(0, 0xFFFFFFFFu);
    s_seen = HandlerSeen{};
    s_script = HandlerScript{k.ack, 32, false, 0, 0};
    pend(k.mask, k.lines);
    psx_check_interrupts_at(&ctx, kResume);
    ASSERT_EQ(s_seen.calls, 1);
    const uint64_t until = psx_exception_holdoff_cycle();
    EXPECT_EQ(until == 0 ? 0 : until - psx_get_cycle_count(), k.hold);
  }
}

// VBlank is left unacknowledged, so the 8192-cycle hold-off applies. At 8191 cycles the state is
// HELD_OFF and no delivery is needed. Cycle 8192 allows the second delivery.
TEST_F(Exceptions, AHeldOffInterruptWaits8192Cycles) {
  pend(1, 1);  // the handler leaves VBlank pending
  psx_check_interrupts_at(&ctx, kResume);
  ASSERT_EQ(s_seen.calls, 1);

  psx_advance_cycles(8191);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(s_seen.calls, 1);
  EXPECT_EQ(psx_exception_delivery_state(), PSX_EXC_STATE_HELD_OFF);
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 0);

  psx_advance_cycles(1);
  EXPECT_EQ(psx_interrupt_delivery_needed(&ctx), 1);
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(s_seen.calls, 2);
}

// An interrupt is not delivered when IEc is clear or when IM2 is clear. Each case counts as fast
// maintenance, 2 in all.
TEST_F(Exceptions, SrMasksHoldInterruptsBackAndSoftwareInterruptsDeliver) {
  pend(1, 1);
  ctx.cop0[PSX_COP0_SR] = 0x400u;  // IEc clear: the fast path
  psx_check_interrupts_at(&ctx, kResume);
  ctx.cop0[PSX_COP0_SR] = 0x001u;  // IM2 clear
  psx_check_interrupts_at(&ctx, kResume);
  EXPECT_EQ(s_seen.calls, 0);
  EXPECT_EQ(psx_interrupt_fast_maintenance(), 2u);

  // Nothing in I_STAT & I_MASK, but SW0 pending in CAUSE and enabled by SR's IM0.
  psx_irq_write_mask(0, 0xFFFFFFFFu);
  // SR 0x101 sets IEc and IM0 (bit 8), and CAUSE 0x100 sets IP0. The software interrupt is
  // delivered with IP2 clear, since I_STAT & I_MASK is empty.
  ctx.cop0[PSX_COP0_SR] = 0x101u;
  ctx.cop0[PSX_COP0_CAUSE] = 0x100u;
  psx_check_interrupts_at(&ctx, kResume);
  ASSERT_EQ(s_seen.calls, 1);
  EXPECT_EQ(s_seen.epc, kResume);
  EXPECT_EQ(s_seen.cause, 0x100u) << "code 0, IP2 clear, SW0 kept";
}

// Without a resume PC, EPC is PSX_EXCEPTION_SENTINEL. The handler reads the sentinel word as 0
// even though 0x12345678 was written there. g_exception_real_epc also holds the sentinel.
TEST_F(Exceptions, AnUnresumablePcDeliversWithTheSentinelWhichReadsZero) {
  write(PSX_EXCEPTION_SENTINEL, 0x12345678u);
  s_script.ack_bits = 1;
  pend(1, 1);
  psx_check_interrupts(&ctx);  // no compiled resume PC, no top-level resume

  ASSERT_EQ(s_seen.calls, 1);
  EXPECT_EQ(s_seen.epc, PSX_EXCEPTION_SENTINEL);
  EXPECT_EQ(s_seen.sentinel_word, 0u);
  EXPECT_EQ(g_exception_real_epc, PSX_EXCEPTION_SENTINEL);
  // The handler returned through the sentinel: the interrupted registers come back.
  EXPECT_TRUE(interrupted_registers_back());
  EXPECT_EQ(psx_get_in_exception(), 0);
}

// Each case sets the policy through the environment, resets the exception state, reloads the
// policy and optionally installs two threads. The handler either returns to EPC or to kElsewhere,
// and may make thread 1 current. restored states whether the interrupted registers come back.
TEST_F(Exceptions, SameThreadRestorePolicies) {
  struct {
    const char* policy;
    bool threads;
    uint32_t rfe_target;  // 0 = EPC
    bool switch_thread;
    bool restored;
  } cases[] = {
      {"0", true, 0, false, false},
      {"1", false, 0, false, true},
      {"1", false, kElsewhere, false, false},
      {"2", false, 0, false, false},
      {"2", true, 0, false, true},
      {"2", true, 0, true, false},
      {"3", true, kElsewhere, false, true},
      {"3", false, 0, false, false},
      {"3", true, 0, true, false},
      {"7", false, 0, false, true},  // any other value: automatic, policy 1 offline
      {"7", false, kElsewhere, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("policy ") + k.policy + (k.threads ? " with TCB" : " no TCB") +
                 (k.rfe_target ? " rfe elsewhere" : " rfe to EPC") +
                 (k.switch_thread ? " thread changed" : ""));
    setenv("PSX_SAME_THREAD_RESTORE", k.policy, 1);
    psx_exceptions_reset();
    psx_exceptions_reload_env();
    write(0x80000108u, 0);
    if (k.threads) install_threads(2, 0);
    for (uint32_t i = 1; i < 32; ++i) ctx.gpr[i] = 0x1000u + i;
    ctx.hi = 0x2000u;
    ctx.lo = 0x3000u;
    ctx.cop0[PSX_COP0_SR] = 0x401u;
    psx_irq_write_stat(0, 0xFFFFFFFFu);
    s_seen = HandlerSeen{};
    s_script = HandlerScript{1, 32, false, k.rfe_target, k.switch_thread ? guest_code::tcb(1) : 0};
    pend(1, 1);
    psx_check_interrupts_at(&ctx, kResume);
    ASSERT_EQ(s_seen.calls, 1);
    EXPECT_EQ(interrupted_registers_back(), k.restored);
    // r16 holds the handler's 0xBAD00010 exactly when the registers were not restored.
    EXPECT_EQ(ctx.gpr[16] == 0xBAD00010u, !k.restored);
  }
}

// An idle check latches nothing, so the last-check cycle stays at ~0 and an entry check at kResume
// would still run.
TEST_F(Exceptions, TheDispatchEntryCheckIsSkippedWhenThisCycleAndPcWereChecked) {
  psx_check_interrupts_at(&ctx, kResume);
  // Nothing pending: the idle path latches nothing, so an entry check would run.
  EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 0);

  pend(1, 1);
  ctx.cop0[PSX_COP0_SR] = 0x401u;
  s_script.ack_bits = 0;
  psx_check_interrupts_at(&ctx, kResume);  // delivers, then holds off
  ASSERT_EQ(s_seen.calls, 1);
  // The KSEG1 alias of kResume in the same cycle counts as the same PC, because only the low 29
  // bits are compared. The entry check at kResume then adds nothing to the total. At kResume + 4
  // it runs and adds 1.
  psx_check_interrupts_at(&ctx, kResume | 0xA0000000u);  // latched: KSEG1 alias, same cycle
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 1) << "low 29 bits compared";
  const uint64_t before = psx_interrupt_total_checks();
  psx_check_interrupts_dispatch_entry(&ctx, kResume);
  EXPECT_EQ(psx_interrupt_total_checks(), before);
  psx_check_interrupts_dispatch_entry(&ctx, kResume + 4u);
  EXPECT_EQ(psx_interrupt_total_checks(), before + 1);
}

// A snapshot is unsafe while a host call into guest code is open. With no pump site (site 0) it is
// safe. Otherwise the PC must match g_dirty_safe_resume_pc in its low 29 bits at dispatch depth 1.
// Site 5, a PC mismatch, depth 2 or an unaligned PC each make it unsafe.
TEST_F(Exceptions, ResumeContextSnapshotSafety) {
  struct {
    uint32_t host_calls, site, safe_pc, pc;
    int dispatch_depth;
    int safe;
  } cases[] = {
      {0, 0, 0, 0, 0, 1},                     // no pump site: always safe
      {1, 0, 0, kResume, 0, 0},               // a host call into guest code runs
      {0, 1, kResume, kResume, 1, 1},
      {0, 6, kResume, kResume | 0x20000000u, 1, 1},  // low 29 bits compared
      {0, 5, kResume, kResume, 1, 0},         // the call-return site never
      {0, 2, kResume, kResume + 4u, 1, 0},
      {0, 3, kResume, kResume, 2, 0},         // nested dispatch
      {0, 4, kResume, kResume + 2u, 1, 0},    // unaligned
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "site " << k.site << " pc 0x" << std::hex << k.pc);
    psx_snapshot_host_call_restore(k.host_calls);
    g_cosim_dirty_pump_site = k.site;
    g_dirty_safe_resume_pc = k.safe_pc;
    g_psx_dispatch_depth = k.dispatch_depth;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(k.pc), k.safe);
  }
  g_cosim_dirty_pump_site = 0;
  g_dirty_safe_resume_pc = 0;
  g_psx_dispatch_depth = 0;
  psx_snapshot_host_call_reset();
  psx_snapshot_host_call_end();  // never below 0
  EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
}

}  // namespace
