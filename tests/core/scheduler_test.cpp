// Scheduler run loop and guest threads: ChangeThread under the high-level scheduler and with
// host fibers, the fiber stack size, the fatal resume, and an escape taken on a thread fiber.
#include "runtime/core/scheduler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/guest_code_fixture.h"

namespace {

using guest_code::tcb;

constexpr uint32_t kFnA = 0x80020000u;
constexpr uint32_t kFnA2 = 0x80020100u;  // A's return address at its ChangeThread
constexpr uint32_t kFnB = 0x80021000u;
constexpr uint32_t kFnB2 = 0x80021100u;
constexpr uint32_t kFnC = 0x80022000u;
constexpr uint32_t kFnC2 = 0x80022100u;
constexpr uint32_t kSyscallPc = 0x80020010u;

char s_trace[64];
int s_trace_len = 0;
void trace(char c) {
  if (s_trace_len < 63) s_trace[s_trace_len++] = c;
  s_trace[s_trace_len] = '\0';
}

// Results of the last ChangeThread that returned.
int s_result = -1;
uint32_t s_pc_after = 1;
uint32_t s_reason_after = 99;
int s_a_finished_at_c = -1;
size_t s_stack_at_c = 1;

// ChangeThread from guest code: the SYSCALL's return address is ra.
int change_thread(CPUState* ctx, uint32_t target, uint32_t ra) {
  ctx->gpr[31] = ra;
  ctx->gpr[4] = 3;
  ctx->gpr[5] = target;
  ctx->pc = kSyscallPc;
  const int r = psx_syscall(ctx);
  s_result = r;
  s_pc_after = ctx->pc;
  s_reason_after = g_pc0_reason;
  return r;
}

// A: switches to B; runs on only when switched back to on the same fiber.
void fn_a(CPUState* ctx) {
  trace('A');
  change_thread(ctx, tcb(1), kFnA2);
  trace('R');
  ctx->pc = 0;
}
void fn_a2(CPUState* ctx) {
  trace('a');
  ctx->pc = 0;
}
void fn_b(CPUState* ctx) {
  trace('B');
  ctx->pc = 0;
}
// B, switching on to C.
void fn_b_to_c(CPUState* ctx) {
  trace('B');
  change_thread(ctx, tcb(2), kFnB2);
  trace('b');
  ctx->pc = 0;
}
void fn_c(CPUState* ctx) {
  trace('C');
  ctx->pc = 0;
}
// B, resuming the machine elsewhere as a state load does.
void fn_b_resume(CPUState*) {
  trace('B');
  psx_scheduler_resume_at(kFnC);
}
// C, on the main stack after the escape, switches back to A.
void fn_c_switch_back(CPUState* ctx) {
  trace('C');
  s_a_finished_at_c = psx_guest_thread_finished(tcb(0));
  s_stack_at_c = psx_fiber_stack_size(psx_fiber_current());
  change_thread(ctx, tcb(0), kFnC2);
  trace('c');
  ctx->pc = 0;
}
void fn_lobby(CPUState* ctx) {
  trace('L');
  psx_request_return_to_lobby();
  trace('X');
  ctx->pc = 0;
}

// A: takes a VBlank at 0x80020040 whose handler makes B current, then checks again at
// 0x80020080.
constexpr uint32_t kHandler = 0x80001000u;
void fn_a_interrupted(CPUState* ctx) {
  trace('A');
  ctx->cop0[PSX_COP0_SR] = 0x401u;
  psx_irq_write_mask(1, 0xFFFFFFFFu);
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  psx_check_interrupts_at(ctx, 0x80020040u);
  trace('a');
  psx_check_interrupts_at(ctx, 0x80020080u);
  trace('X');
  ctx->pc = 0;
}
void handler_switching_to_b(CPUState* ctx) {
  trace('H');
  psx_irq_write_stat(~1u, 0xFFFFFFFFu);
  psx_sched_set_current_tcb(ctx, tcb(1));
  guest_code::rfe_to(ctx, ctx->cop0[PSX_COP0_EPC]);
}

class Scheduler : public GuestCode {
 protected:
  void SetUp() override {
    GuestCode::SetUp();
    s_trace_len = 0;
    s_trace[0] = '\0';
    s_result = -1;
    s_pc_after = 1;
    s_reason_after = 99;
    unsetenv("PSX_HLE_SCHEDULER");
    unsetenv("PSX_FIBER_STACK_KB");
    psx_guest_threads_reload_env();
    psx_clear_return_to_lobby();
    guest_code::add(kFnA, fn_a);
    guest_code::add(kFnA2, fn_a2);
    guest_code::add(kFnC, fn_c);
  }
  void TearDown() override {
    unsetenv("PSX_DEFER_SWITCH");
    psx_exceptions_reload_env();
    unsetenv("PSX_FIBER_STACK_KB");
    psx_guest_threads_reload_env();
    psx_hle_scheduler_set_default(0);
    psx_hle_scheduler_reload_env();
    GuestCode::TearDown();
  }
  // Three threads A, B, C (TCBs 0-2), A current; each resumes at its function.
  void three_threads(uint32_t b_fn) {
    install_threads(3, 0);
    write(tcb(0) + PSX_TCB_RESUME_PC, kFnA);
    write(tcb(1) + PSX_TCB_RESUME_PC, b_fn);
    write(tcb(2) + PSX_TCB_RESUME_PC, kFnC);
  }
  void hle(int on) {
    psx_hle_scheduler_set_default(on);
    psx_hle_scheduler_reload_env();
  }
};

TEST_F(Scheduler, WithoutKernelThreadsTheFirstPassRunsTheContextPc) {
  ctx.pc = kFnA2;
  psx_scheduler_run(&ctx);
  EXPECT_STREQ(s_trace, "a");
  EXPECT_EQ(psx_scheduler_running(), 0);
  EXPECT_EQ(g_sched_escape, (uint32_t)PSX_SCHED_ESCAPE_END);
}

TEST_F(Scheduler, ChangeThreadToTheRunningThreadContinuesWithPcZero) {
  install_threads(2, 0);
  for (int on = 0; on <= 1; ++on) {
    hle(on);
    ctx.gpr[4] = 3;
    ctx.gpr[5] = tcb(0);
    ctx.pc = kSyscallPc;
    EXPECT_EQ(psx_syscall(&ctx), 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 1u);
    EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
  }
}

TEST_F(Scheduler, ChangeThreadToAThreadNotInUseReloadsTheCurrentOne) {
  install_threads(2, 0);
  write(tcb(1), PSX_TCB_FREE);
  for (uint32_t i = 1; i < 32; ++i) write(tcb(0) + 8u + 4u * i, 0x5000u + i);
  write(tcb(0) + PSX_TCB_RESUME_PC, 0x80020200u);
  write(tcb(0) + PSX_TCB_SR, 0x40Cu);  // pushed: pops to 0x403
  hle(1);
  ctx.gpr[4] = 3;
  ctx.gpr[5] = tcb(1);
  ctx.pc = kSyscallPc;
  EXPECT_EQ(psx_syscall(&ctx), 1);
  EXPECT_EQ(ctx.pc, 0x80020200u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x403u);
  EXPECT_EQ(ctx.gpr[5], 0x5005u);
  EXPECT_EQ(ctx.gpr[26], 0x501Au) << "the reload takes k0 too";
  EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
}

TEST_F(Scheduler, HleModeSwitchesBackWhenTheTargetsDispatchEnds) {
  hle(1);
  three_threads(kFnB);
  guest_code::add(kFnB, fn_b);
  psx_scheduler_run(&ctx);
  // A switched to B by escaping; B's chain ended; A resumed at its return address.
  EXPECT_STREQ(s_trace, "ABa");
  EXPECT_EQ(read(tcb(0) + PSX_TCB_RESUME_PC), kFnA2);
  EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
  EXPECT_EQ(psx_sched_switch_back_tcb(), 0u);
}

TEST_F(Scheduler, FiberModeReturnsToTheFiberThatSwitchedLast) {
  hle(0);
  three_threads(kFnB);
  write(tcb(1) + PSX_TCB_RESUME_PC, kFnB);
  guest_code::add(kFnB, fn_b_to_c);
  psx_scheduler_run(&ctx);
  // C ends: back to B (which switched to it), B ends: back to A, each after its SYSCALL.
  EXPECT_STREQ(s_trace, "ABCbR");
  EXPECT_EQ(s_result, 0);
  EXPECT_EQ(s_pc_after, 0u);
  EXPECT_EQ(s_reason_after, 2u);
  EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(0));
  EXPECT_EQ(psx_guest_thread_finished(tcb(1)), 1);
  EXPECT_EQ(psx_guest_thread_finished(tcb(2)), 1);
  EXPECT_EQ(psx_fiber_stack_size(psx_guest_thread_fiber(tcb(1))), 1024u * 1024u);

  // Switching to the finished thread again gives it a fresh fiber from its TCB.
  s_trace_len = 0;
  write(tcb(1) + PSX_TCB_RESUME_PC, kFnC);
  write(tcb(0) + PSX_TCB_RESUME_PC, kFnA);
  psx_scheduler_run(&ctx);
  EXPECT_STREQ(s_trace, "ACR");
  EXPECT_EQ(psx_guest_thread_finished(tcb(1)), 1);
}

TEST_F(Scheduler, FiberStackSizeFromTheEnvironment) {
  struct {
    const char* value;  // null = unset
    uint32_t kb;
  } cases[] = {{nullptr, 1024}, {"100", 256}, {"2048", 2048}, {"", 1024}, {"lots", 1024}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value ? k.value : "(unset)");
    if (k.value) setenv("PSX_FIBER_STACK_KB", k.value, 1);
    else unsetenv("PSX_FIBER_STACK_KB");
    psx_guest_threads_reload_env();
    EXPECT_EQ(psx_thread_fiber_stack_kb(), k.kb);
  }

  setenv("PSX_FIBER_STACK_KB", "100", 1);
  psx_guest_threads_reload_env();
  three_threads(kFnB);
  guest_code::add(kFnB, fn_b);
  psx_scheduler_run(&ctx);
  EXPECT_STREQ(s_trace, "ABR");
  EXPECT_EQ(psx_fiber_stack_size(psx_guest_thread_fiber(tcb(1))), 256u * 1024u);
}

TEST_F(Scheduler, AnEscapeOnAThreadFiberThenASwitchBackToTheMainThreadIsClean) {
  three_threads(kFnB);
  guest_code::add(kFnB, fn_b_resume);
  guest_code::add(kFnC, fn_c_switch_back);
  psx_scheduler_run(&ctx);
  // B's resume lands on the main stack, where C runs as thread B; A's wait inside its
  // ChangeThread went with the escape, so switching to A restarts it from its TCB at its
  // return address on a fresh fiber, and its end returns to C.
  EXPECT_STREQ(s_trace, "ABCac");
  EXPECT_EQ(s_a_finished_at_c, 1);
  EXPECT_EQ(s_stack_at_c, 0u) << "C ran on the main fiber";
  EXPECT_EQ(s_result, 0);
  EXPECT_EQ(s_reason_after, 2u);
  EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(1));
  EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
}

TEST_F(Scheduler, AHandlerThatChangesTheThreadSwitchesAtTheNextSafePointOrAtOnce) {
  struct {
    const char* defer;
    const char* trace;
    uint32_t a_resume;  // A's TCB resume PC afterwards
  } cases[] = {
      // Deferred: the interrupted code goes on to its next check point, which saves A there.
      {"1", "AHaB", 0x80020080u},
      {"0", "AHB", kFnA},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("PSX_DEFER_SWITCH=") + k.defer);
    setenv("PSX_DEFER_SWITCH", k.defer, 1);
    psx_exceptions_reset();
    psx_exceptions_reload_env();
    psx_irq_write_stat(0, 0xFFFFFFFFu);
    s_trace_len = 0;
    s_trace[0] = '\0';
    hle(1);
    three_threads(kFnB);
    install_vector(kHandler);
    guest_code::add(kHandler, handler_switching_to_b);
    guest_code::add(kFnA, fn_a_interrupted);
    guest_code::add(kFnB, fn_b);
    psx_scheduler_run(&ctx);
    EXPECT_STREQ(s_trace, k.trace);
    EXPECT_EQ(read(tcb(0) + PSX_TCB_RESUME_PC), k.a_resume);
    EXPECT_EQ(psx_sched_current_tcb(&ctx), tcb(1));
    EXPECT_EQ(psx_exception_deferred_switch(nullptr, nullptr), 0);
  }
}

TEST_F(Scheduler, ReturnToTheLobbyLeavesTheRunLoop) {
  guest_code::add(0x80023000u, fn_lobby);
  ctx.pc = 0x80023000u;
  psx_scheduler_run(&ctx);
  EXPECT_STREQ(s_trace, "L");
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  EXPECT_EQ(g_sched_escape, (uint32_t)PSX_SCHED_ESCAPE_LOBBY);
  psx_clear_return_to_lobby();
  psx_request_return_to_lobby();  // outside the run loop: only the flag
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
}

TEST_F(Scheduler, SavedContextPushesSrAndRestorePopsIt) {
  install_threads(1, 0);
  for (uint32_t i = 1; i < 32; ++i) ctx.gpr[i] = 0x7000u + i;
  ctx.hi = 0x11u;
  ctx.lo = 0x22u;
  ctx.cop0[PSX_COP0_SR] = 0x40000401u;
  ctx.cop0[PSX_COP0_CAUSE] = 0x20u;
  psx_save_context_to_tcb(&ctx, tcb(0), 0x80020300u);
  EXPECT_EQ(read(tcb(0) + 8u + 4u * 26u), 0u) << "k0 is not saved";
  EXPECT_EQ(read(tcb(0) + 8u + 4u * 31u), 0x701Fu);
  EXPECT_EQ(read(tcb(0) + PSX_TCB_SR), 0x40000404u);

  memset(ctx.gpr, 0, sizeof ctx.gpr);
  ctx.cop0[PSX_COP0_SR] = 0;
  EXPECT_EQ(psx_restore_context_from_tcb(&ctx, tcb(0)), 0x80020300u);
  EXPECT_EQ(ctx.gpr[26], 0x80020300u) << "k0 carries the resume PC";
  EXPECT_EQ(ctx.gpr[29], 0x701Du);
  EXPECT_EQ(ctx.hi, 0x11u);
  EXPECT_EQ(ctx.lo, 0x22u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x40000401u);
  EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x20u);
}

using SchedulerDeathTest = Scheduler;

TEST_F(SchedulerDeathTest, ResumeAtTheSentinelIsFatal) {
  EXPECT_EXIT(psx_scheduler_resume_at(PSX_EXCEPTION_SENTINEL), ::testing::ExitedWithCode(1),
              "savestate restore: non-dispatchable resume PC 0x80000048");
}

TEST_F(SchedulerDeathTest, ASentinelResumePcInATcbIsFatal) {
  install_threads(1, 0);
  EXPECT_EXIT(psx_save_context_to_tcb(&ctx, tcb(0), PSX_EXCEPTION_SENTINEL),
              ::testing::ExitedWithCode(1),
              "fatal: exception sentinel 0x80000048 persisted in TCB 0x80006100 resume PC "
              "\\(save_context_to_tcb\\)");
}

}  // namespace
