/*
 * Exercises the cycle scheduler against the recording device fake. Charges build up in a batch, or
 * in a registered accumulator, and fold into psx_cycle_count. Folding or an explicit service then
 * advances the devices in event-sized steps up to the new count. Tests script device distances
 * through devfake::state().next and rearm, drive globals such as g_psx_cyc_bb_defer,
 * g_ls_replay_active and g_psx_cyc_local_acc, and read the advances back through advances() or
 * state().calls. Later tests cover freeze and uncharged windows, resync after restore, and the
 * counter's save section.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "runtime/core/load_timing.h"
#include "runtime/gpu/pst_cursor.h"
#include "timebase_fixture.h"

using devfake::advances;
using devfake::kNone;
using devfake::state;

namespace {

class CyclesTest : public TimeBaseTest {};

TEST_F(CyclesTest, ChargesInsideGeneratedCodeOnlyGrowTheBatch) {
  // With no device event the deadline becomes count + 0x4000, so 1000 cycles never reach it and no
  // device runs.
  psx_devices_recompute_deadline();
  // While deferred, the batch grows past the 64-cycle limit that BatchLimitIsAtMost64 shows, and
  // psx_get_cycle_count reports counter plus batch.
  g_psx_cyc_bb_defer = 1;
  for (int i = 0; i < 1000; ++i) psx_cyc_charge(1);
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 1000u);
  EXPECT_EQ(psx_get_cycle_count(), 1000u);
  EXPECT_TRUE(state().calls.empty());

  g_psx_cyc_bb_defer = 0;
  // The batch folds only once defer is cleared: 0 + 1000 moves into the counter and the batch
  // empties.
  psx_cyc_batch_flush();
  EXPECT_EQ(psx_cycle_count, 1000u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_get_cycle_count(), 1000u);
}

TEST_F(CyclesTest, InstructionStepsInsideGeneratedCodeTakeTheSameRules) {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  psx_cpu_timing_reset(&ctx);
  psx_devices_recompute_deadline();
  g_psx_cyc_bb_defer = 1;
  // Each step with an argument of 0 charges one cycle, so 1000 steps leave 1000 in the batch.
  for (int i = 0; i < 1000; ++i) psx_cyc_step(&ctx, 0);
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 1000u);

  // A registered accumulator takes them instead of the batch.
  uint32_t acc = 0;
  // The flush below folds both the batch (1000) and the accumulator (10), giving 1010.
  g_psx_cyc_local_acc = &acc;
  for (int i = 0; i < 10; ++i) psx_cyc_step(&ctx, 0);
  EXPECT_EQ(acc, 10u);
  EXPECT_EQ(g_psx_cyc_batch, 1000u);
  psx_cyc_batch_flush();
  g_psx_cyc_local_acc = nullptr;
  EXPECT_EQ(psx_cycle_count, 1010u);

  // Scaled, unbatched: each step is charged at once with its fraction.
  psx_guest_cycle_scale_set(2);
  // Five steps at scale 2 move the counter from 1010 to 1012 and leave the batch empty.
  for (int i = 0; i < 5; ++i) psx_cyc_step(&ctx, 0);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 1012u);

  // Lockstep replay: no time passes.
  psx_guest_cycle_scale_set(1);
  g_ls_replay_active = 1;
  for (int i = 0; i < 5; ++i) psx_cyc_step(&ctx, 0);
  EXPECT_EQ(psx_get_cycle_count(), 1012u);
  g_ls_replay_active = 0;
  g_psx_cyc_bb_defer = 0;
}

TEST_F(CyclesTest, BatchFoldsWhenItReachesTheDeadline) {
  // Setting the deadline directly makes the batch limit deadline minus count, here 10 - 0 = 10.
  psx_next_service_cycle = 10;
  for (int i = 0; i < 9; ++i) psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
  EXPECT_EQ(psx_cycle_count, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 9u);
  // The tenth cycle reaches the limit, so the batch folds, and the fold services the devices by
  // 10.
  psx_cyc_charge(1);
  EXPECT_EQ(psx_cycle_count, 10u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  // Folding serviced the devices up to the new count.
  EXPECT_EQ(advances(devfake::kInterrupts), std::vector<uint32_t>{10});
  EXPECT_EQ(psx_devices_serviced_to(), 10u);
}

TEST_F(CyclesTest, BatchLimitIsAtMost64) {
  // The deadline is 1000 cycles away, but the limit is clamped to 64. After 63 batched cycles, the
  // 64th folds.
  psx_next_service_cycle = 1000;
  psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
  for (int i = 0; i < 62; ++i) psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch, 63u);
  psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 64u);
}

TEST_F(CyclesTest, ReachedDeadlineFoldsEveryCharge) {
  // A device always one cycle away keeps the deadline reached after each service.
  state().next[devfake::kTimers] = 1;
  state().rearm[devfake::kTimers] = 1;
  for (int i = 1; i <= 4; ++i) {
    psx_cyc_charge(3);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 3u * i);
  }
}

TEST_F(CyclesTest, BatchSumOverflowFoldsInsteadOfWrapping) {
  psx_devices_recompute_deadline();
  g_psx_cyc_bb_defer = 1;
  // Summed in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10. The charge folds instead, and the
  // 64-bit counter holds 0x100000010.
  psx_cyc_charge(0xFFFFFFF0u);
  EXPECT_EQ(g_psx_cyc_batch, 0xFFFFFFF0u);
  psx_cyc_charge(0x20);
  EXPECT_EQ(psx_cycle_count, 0xFFFFFFF0ull + 0x20ull);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(CyclesTest, AdvanceFoldsTheBatchIntoTheCharge) {
  psx_devices_recompute_deadline();
  g_psx_cyc_bb_defer = 1;
  psx_cyc_charge(7);
  // psx_advance_cycles takes the pending batch with it: 7 + 100 = 107.
  psx_advance_cycles(100);
  EXPECT_EQ(psx_cycle_count, 107u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  // 107 is below the deadline: no service yet.
  EXPECT_TRUE(state().calls.empty());
  g_psx_cyc_bb_defer = 0;
}

TEST_F(CyclesTest, AccumulatorTakesChargesAndFoldsNearItsLimit) {
  uint32_t acc = 0;
  psx_devices_recompute_deadline();
  g_psx_cyc_local_acc = &acc;
  // The accumulator takes the charges instead of the batch, and psx_get_cycle_count still includes
  // it (5 + 6 = 11).
  psx_cyc_charge(5);
  psx_cyc_charge(6);
  EXPECT_EQ(acc, 11u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_get_cycle_count(), 11u);

  acc = 0x0FFFFFFEu;
  psx_cyc_charge(5);  // would pass 0x0FFFFFFF: the old value goes to the counter
  EXPECT_EQ(psx_cycle_count, 0x0FFFFFFEull);
  EXPECT_EQ(acc, 5u);

  // Flushing folds the accumulator into the counter too and zeroes it.
  psx_cyc_batch_flush();
  EXPECT_EQ(acc, 0u);
  EXPECT_EQ(psx_cycle_count, 0x0FFFFFFEull + 5);
  g_psx_cyc_local_acc = nullptr;
}

TEST_F(CyclesTest, ServiceLandsExactlyOnTheVblank) {
  psx_cycle_count = 100;
  // A null ctx still records the devices as serviced to 100, so the service below starts from
  // there.
  psx_cycles_resync_after_restore(nullptr, 0);  // devices are current at 100
  interrupts_set_cycles_since_vblank(kFrame - 900);  // VBlank due at cycle 1000
  static uint64_t vblank_at;
  vblank_at = 0;
  gpu_set_vblank_callback([] { vblank_at = psx_cycle_count; });

  psx_cycle_count = 5000;
  // The interrupts advance in steps of 899 (to 999), then 1 (landing on 1000), then 4000. The
  // callback therefore sees the counter at exactly 1000, and the VBlank phase ends at 4000.
  psx_devices_service_to_now();

  EXPECT_EQ(advances(devfake::kInterrupts), (std::vector<uint32_t>{899, 1, 4000}));
  EXPECT_EQ(vblank_at, 1000u);
  EXPECT_EQ(interrupts_vblank_count(), 1u);
  EXPECT_EQ(psx_irq_read_stat() & 1u, 1u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 4000u);
  EXPECT_EQ(psx_cycle_count, 5000u);
  EXPECT_EQ(psx_devices_serviced_to(), 5000u);
  // After servicing, the deadline is re-armed within the 16384-cycle cap.
  EXPECT_GT(psx_next_service_cycle, 5000u);
  EXPECT_LE(psx_next_service_cycle, 5000u + 16384u);
}

TEST_F(CyclesTest, DevicesAdvanceInFixedOrderInEventSizedSteps) {
  state().next[devfake::kTimers] = 50;
  psx_cycle_count = 200;
  // The timers event at 50 is reached in two steps, 49 then 1, followed by the remaining 150. Each
  // step advances all five devices in the order listed below.
  psx_devices_service_to_now();

  const devfake::Device order[] = {devfake::kSio, devfake::kCdrom, devfake::kDma,
                                   devfake::kTimers, devfake::kInterrupts};
  const uint32_t steps[] = {49, 1, 150};
  const uint64_t counter_after[] = {49, 50, 200};
  const auto& calls = state().calls;
  ASSERT_EQ(calls.size(), 15u);
  for (size_t s = 0; s < 3; ++s) {
    for (size_t d = 0; d < 5; ++d) {
      const devfake::Call& c = calls[s * 5 + d];
      EXPECT_EQ(c.device, order[d]) << "step " << s << " slot " << d;
      EXPECT_EQ(c.cycles, steps[s]);
      // The counter already holds the step's end when the devices see it.
      EXPECT_EQ(c.counter, counter_after[s]);
    }
  }
}

TEST_F(CyclesTest, EventOneCycleAwayIsASingleStep) {
  // A distance of 1 needs no one-short step: a single cycle reaches it, then 9 finish the span to
  // 10.
  state().next[devfake::kDma] = 1;
  psx_cycle_count = 10;
  psx_devices_service_to_now();
  EXPECT_EQ(advances(devfake::kDma), (std::vector<uint32_t>{1, 9}));
}

TEST_F(CyclesTest, DueEventAdvancesOneCycleAtATime) {
  // A device reporting 0 (due now) still moves time by one cycle per step.
  state().next[devfake::kCdrom] = 0;
  // With next and rearm both 0, the device is due after every step, so 3 cycles take three 1-cycle
  // steps.
  state().rearm[devfake::kCdrom] = 0;
  psx_cycle_count = 3;
  psx_devices_service_to_now();
  EXPECT_EQ(advances(devfake::kCdrom), (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(CyclesTest, DeadlineIsTheNearestEventCappedAt16384) {
  psx_cycle_count = 1000;
  psx_devices_recompute_deadline();
  // With no events the deadline is the cap: 1000 + 0x4000.
  EXPECT_EQ(psx_next_service_cycle, 1000u + 0x4000u);

  state().next[devfake::kDma] = 300;
  psx_devices_recompute_deadline();
  EXPECT_EQ(psx_next_service_cycle, 1300u);

  // A device already due still pushes the deadline only one cycle out, to 1001 rather than 1000.
  state().next[devfake::kSio] = 0;  // due: at least one cycle ahead
  psx_devices_recompute_deadline();
  EXPECT_EQ(psx_next_service_cycle, 1001u);
}

TEST_F(CyclesTest, DeadlineHonoursTheSamplingHook) {
  static std::vector<std::pair<uint64_t, uint32_t>> samples;
  samples.clear();
  psx_cycle_sample_period = 1000;
  psx_cycle_sample_hook = [](uint64_t now, uint32_t periods) { samples.push_back({now, periods}); };

  psx_cycle_count = 500;
  // The first service at 500 fires nothing and arms the hook at 500 + 1000 = 1500, which becomes
  // the deadline.
  psx_devices_service_to_now();  // first service only arms the next fire (1500)
  EXPECT_TRUE(samples.empty());
  EXPECT_EQ(psx_next_service_cycle, 1500u);

  psx_cycle_count = 3700;
  // At 3700 the hook runs once for the three periods passed. The next fire, 4500, becomes the
  // deadline.
  psx_devices_service_to_now();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].first, 3700u);
  EXPECT_EQ(samples[0].second, 3u);  // 1500, 2500, 3500 passed
  EXPECT_EQ(psx_next_service_cycle, 4500u);
}

TEST_F(CyclesTest, MmioSyncFlushesAndCatchesTheDevicesUp) {
  psx_devices_recompute_deadline();
  g_psx_cyc_bb_defer = 1;
  psx_cyc_charge(25);
  // The sync flushes the 25 deferred cycles, then services the devices by those 25.
  psx_devices_mmio_sync();
  EXPECT_EQ(psx_cycle_count, 25u);
  EXPECT_EQ(psx_devices_serviced_to(), 25u);
  EXPECT_EQ(advances(devfake::kInterrupts), std::vector<uint32_t>{25});

  state().next[devfake::kDma] = 40;
  psx_devices_mmio_sync();  // devices current: only the deadline moves
  EXPECT_EQ(advances(devfake::kInterrupts).size(), 1u);
  // The new DMA distance gives 25 + 40 = 65.
  EXPECT_EQ(psx_next_service_cycle, 65u);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(CyclesTest, ConservativeSteppingAdvancesOneCycleAtATime) {
  // In conservative mode each charged cycle is serviced as its own 1-cycle step, and the deadline
  // stays 0.
  g_event_step_conservative = 1;
  psx_cyc_charge(5);
  EXPECT_EQ(psx_cycle_count, 5u);
  EXPECT_EQ(advances(devfake::kSio), (std::vector<uint32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(psx_devices_serviced_to(), 5u);
  EXPECT_EQ(psx_next_service_cycle, 0u);
}

TEST_F(CyclesTest, LockstepReplayStopsTimeUnlessACycleReplayRuns) {
  // Outside lockstep replay, a cycle replay is refused.
  EXPECT_EQ(psx_cycle_replay_begin(5), 0);  // only during lockstep replay

  psx_advance_cycles(40);
  const uint64_t before = psx_cycle_count;
  g_ls_replay_active = 1;
  psx_cyc_charge(5);
  psx_advance_cycles(7);
  psx_cpu_charge(3);
  EXPECT_EQ(psx_cycle_count, before);

  // The replay runs its own counter from 1000: 1000 + 5 + 7 = 1012. psx_cycle_replay_end returns
  // that value and restores the counter held before the replay.
  ASSERT_EQ(psx_cycle_replay_begin(1000), 1);
  EXPECT_EQ(psx_cycle_replay_begin(2000), 0);  // one at a time
  psx_cyc_charge(5);
  psx_advance_cycles(7);
  EXPECT_EQ(psx_cycle_count, 1012u);
  EXPECT_EQ(psx_cycle_replay_end(), 1012u);
  EXPECT_EQ(psx_cycle_count, before);
  EXPECT_EQ(psx_cycle_replay_end(), before);  // no replay: just the counter
  g_ls_replay_active = 0;
}

TEST_F(CyclesTest, RenderPassFreezeChargesNothing) {
  psx_advance_cycles(100);
  // Defer mode 2 and the 3-cycle batch are both expected back unchanged after the freeze.
  g_psx_cyc_bb_defer = 2;
  psx_cyc_charge(3);
  const size_t calls_before = state().calls.size();

  PsxCycleSave save;
  // A freeze needs a save slot: with a null slot it is refused and nothing changes.
  EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
  ASSERT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 1);
  EXPECT_EQ(g_psx_render_pass_active, 1);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 0);  // already frozen

  // While frozen, advances, flushes and MMIO syncs run no device.
  psx_advance_cycles(50000);
  psx_cyc_batch_flush();
  psx_devices_mmio_sync();
  EXPECT_EQ(state().calls.size(), calls_before);  // the devices never ran

  // Ending the freeze restores counter 100, batch 3 and defer 2 from the save slot and clears both
  // freeze flags.
  psx_cycle_freeze_end(&save);
  EXPECT_EQ(g_psx_render_pass_active, 0);
  EXPECT_EQ(g_psx_guest_time_frozen, 0);
  EXPECT_EQ(psx_cycle_count, 100u);
  EXPECT_EQ(g_psx_cyc_batch, 3u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 2);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(CyclesTest, FreezeBudgetCallbackRunsOnce) {
  static int fired;
  fired = 0;
  PsxCycleSave save;
  // The callback fires the first time frozen time passes the 1000-cycle budget (900 does not,
  // 20900 does) and never again in that freeze.
  ASSERT_EQ(psx_cycle_freeze_begin(&save, 1000, [] { ++fired; }), 1);
  psx_advance_cycles(900);
  psx_devices_mmio_sync();
  EXPECT_EQ(fired, 0);
  psx_advance_cycles(20000);
  EXPECT_EQ(fired, 1);
  psx_advance_cycles(20000);
  EXPECT_EQ(fired, 1);
  psx_cycle_freeze_end(&save);
  EXPECT_EQ(psx_cycle_count, 0u);
}

TEST_F(CyclesTest, UnchargedWindowWithinBudgetLeavesTheCounter) {
  psx_advance_cycles(300);
  PsxCycleSave save;
  // Inside an uncharged window, advances are counted rather than charged.
  ASSERT_EQ(psx_cycle_uncharged_begin(&save, 10000), 1);
  for (int i = 0; i < 20; ++i) psx_advance_cycles(100);
  EXPECT_EQ(psx_cycle_uncharged_counted(), 2000u);
  // 2000 counted cycles stay within the 10000 budget, so end returns 1 and the counter stays at
  // 300.
  EXPECT_EQ(psx_cycle_uncharged_end(&save), 1);
  EXPECT_EQ(psx_cycle_count, 300u);
  EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);
}

TEST_F(CyclesTest, UnchargedWindowOverBudgetKeepsOnlyTheCyclesPastIt) {
  psx_advance_cycles(300);
  const size_t calls_before = advances(devfake::kInterrupts).size();
  PsxCycleSave save;
  ASSERT_EQ(psx_cycle_uncharged_begin(&save, 10000), 1);
  for (int i = 0; i < 20; ++i) psx_advance_cycles(1000);
  EXPECT_EQ(psx_cycle_uncharged_counted(), 20000u);
  // Over budget, end returns 0 and keeps only the excess: 20000 - 10000 = 10000 cycles are
  // charged.
  EXPECT_EQ(psx_cycle_uncharged_end(&save), 0);
  EXPECT_EQ(psx_cycle_count, 300u + 10000u);
  // The devices ran normally over the kept cycles.
  psx_devices_service_to_now();
  uint64_t advanced = 0;
  std::vector<uint32_t> irq = advances(devfake::kInterrupts);
  for (size_t i = calls_before; i < irq.size(); ++i) advanced += irq[i];
  // Summed over the new interrupt advances, the devices ran exactly the 10000 kept cycles.
  EXPECT_EQ(advanced, 10000u);
}

TEST_F(CyclesTest, ResyncAfterRestoreClearsTransientState) {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.load_countdown[5] = 4;
  ctx.load_overlap_reg = 5;
  ctx.pending_load_target = 7;
  ctx.pending_load_latency = 5;
  psx_cycle_count = 12345;
  g_psx_cyc_batch = 9;
  g_psx_cyc_bb_defer = 3;
  psx_next_service_cycle = 99999;

  // Resync clears batch, defer and deadline, and marks the devices current at the counter. It also
  // clears the load-delay state, sets both load targets to 32 and sets the multiply/divide and GTE
  // ready cycles to the counter.
  psx_cycles_resync_after_restore(&ctx, 0x80010000u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(psx_next_service_cycle, 0u);
  EXPECT_EQ(psx_devices_serviced_to(), 12345u);
  EXPECT_EQ(ctx.load_countdown[5], 0);
  EXPECT_EQ(ctx.load_overlap_reg, 0);
  EXPECT_EQ(ctx.last_load_target, 32);
  EXPECT_EQ(ctx.pending_load_target, 32);
  EXPECT_EQ(ctx.pending_load_latency, 0);
  EXPECT_EQ(ctx.muldiv_ready_cycle, 12345u);
  EXPECT_EQ(ctx.gte_ready_cycle, 12345u);
}

TEST_F(CyclesTest, ResyncKeepsAnAppliedTimingSection) {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  uint8_t body[48] = {};
  body[0] = 10;       // multiply/divide ready 10 cycles ahead
  body[8 + 5] = 3;    // countdown of r5
  body[41] = 5;       // overlap register
  body[42] = 5;       // last target
  body[43] = 32;      // pending target
  psx_cycle_count = 500;
  // Reading the timing section leaves a mark, so the next resync keeps its values: the ready cycle
  // becomes 500 + 10.
  ASSERT_EQ(psx_cpu_timing_state_read(&ctx, body, sizeof body), 1);
  psx_cycles_resync_after_restore(&ctx, 0);
  EXPECT_EQ(ctx.load_countdown[5], 3);
  EXPECT_EQ(ctx.muldiv_ready_cycle, 510u);
  // The mark is consumed: a second resync resets.
  psx_cycles_resync_after_restore(&ctx, 0);
  EXPECT_EQ(ctx.load_countdown[5], 0);
}

TEST_F(CyclesTest, CounterSectionRoundTripsAndRefusesOtherLengths) {
  psx_cycle_count = 0x0123456789ABCDEFull;
  uint8_t buf[8];
  PstWriteCursor count_only = {nullptr, nullptr, 0};
  // A cursor with no buffer only counts the bytes: 8.
  ASSERT_EQ(psx_cycles_state_write(&count_only), 1);
  EXPECT_EQ(count_only.count, 8u);
  PstWriteCursor c = {buf, buf + sizeof buf, 0};
  ASSERT_EQ(psx_cycles_state_write(&c), 1);
  // The 64-bit counter is written low byte first.
  const uint8_t expected[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  EXPECT_EQ(memcmp(buf, expected, 8), 0);

  PstWriteCursor small = {buf, buf + 7, 0};
  // A 7-byte buffer is refused, and nothing is counted.
  EXPECT_EQ(psx_cycles_state_write(&small), 0);
  EXPECT_EQ(small.count, 0u);

  psx_cycle_count = 5;
  // Only an 8-byte section is read. Other lengths return 0 and leave the counter at 5.
  EXPECT_EQ(psx_cycles_state_read(buf, 7), 0);
  EXPECT_EQ(psx_cycles_state_read(buf, 9), 0);
  EXPECT_EQ(psx_cycle_count, 5u);
  ASSERT_EQ(psx_cycles_state_read(buf, 8), 1);
  EXPECT_EQ(psx_cycle_count, 0x0123456789ABCDEFull);
}

TEST_F(CyclesTest, IdleHorizonUsesTheMaskedDevicesAndSpuEvents) {
  psx_cycle_count = 1000;
  psx_irq_write_mask(0, 0xFFFFFFFFu);
  // With I_MASK 0 and no device events, the horizon is one frame.
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), kFrame);
  state().next[devfake::kTimers] = 7000;
  state().deliverable_dma = 5000;
  // The deliverable DMA distance, 5000, wins over the timers' 7000.
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 5000u);
  EXPECT_EQ(devices_cycles_to_next_idle_event(), 5000u);

  // SPU sample events count only with I_MASK bit 9.
  state().spu_ctrl = 0x40;
  psx_set_midframe_audio_pump([] {});
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 5000u);
  psx_irq_write_mask(1u << 9, 0xFFFFFFFFu);
  // With bit 9 enabled and a pump registered, the next sample boundary is 1536, which is 536
  // cycles from 1000. The timers are queried with the current mask.
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 536u);
  EXPECT_EQ(state().last_irq_query_mask, 1u << 9);

  state().next[devfake::kSio] = 0;
  // A due device still counts as one cycle away.
  EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u);
}

}  // namespace
