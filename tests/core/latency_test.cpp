/*
 * Checks the latency model: the multiply latency for each operand size, the GTE latency table for
 * each command, and how the mult/div and GTE ready cycles stall later instructions. Each scenario
 * sets an absolute ready cycle with psx_muldiv_set or psx_gte_set and moves the shared
 * psx_cycle_count forward. It then uses cost() to measure what a stall, a read or a new command
 * charges.
 */
#include <gtest/gtest.h>

#include "runtime/core/latency.h"
#include "timing_fixture.h"

namespace {

class LatencyTest : public TimingTest {
 protected:
  // Every test starts at cycle 100 with the batch flushed, so a 14-cycle multiply becomes ready at
  // 114.
  void SetUp() override {
    TimingTest::SetUp();
    psx_advance_cycles(100);
    psx_cyc_batch_flush();
  }
};

// Latency grows with magnitude: 7 below 0x800, 10 below 0x100000, 14 above. The signed form
// measures negatives by their complement, so -2048 stays at 7 and -2049 moves to 10. The unsigned
// form treats both as large values and gives 14.
TEST(MultLatency, DependsOnTheOperandMagnitude) {
  struct Case {
    uint32_t x;
    uint32_t signed_latency;
    uint32_t unsigned_latency;
  } cases[] = {
      {0, 7, 7},
      {0xFFFFFFFFu, 7, 14},  // -1: one significant bit when signed
      {0x7FF, 7, 7},
      {0x800, 10, 10},
      {0xFFFFF, 10, 10},
      {0x100000, 14, 14},
      {0xFFFFF800u, 7, 14},   // -2048
      {0xFFFFF7FFu, 10, 14},  // -2049
      {0x80000000u, 14, 14},
      {0x7FFFFFFFu, 14, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psx_mult_latency_s(c.x), c.signed_latency) << std::hex << c.x;
    EXPECT_EQ(psx_mult_latency_u(c.x), c.unsigned_latency) << std::hex << c.x;
  }
}

TEST(GteLatency, TableByCommandNumber) {
  const std::pair<uint32_t, uint32_t> listed[] = {
      {0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},
      {0x12, 7},  {0x13, 18}, {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16},
      {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},  {0x29, 7},  {0x2A, 16},
      {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
  };
  // Commands missing from the list are expected to report 0.
  uint32_t expected[64] = {};
  for (const auto& [cmd, latency] : listed) expected[cmd] = latency;
  for (uint32_t cmd = 0; cmd < 64; ++cmd) {
    EXPECT_EQ(psx_gte_cmd_latency(cmd), expected[cmd]) << std::hex << cmd;
    // Only the function field counts.
    EXPECT_EQ(psx_gte_cmd_latency(0x4A180000u | cmd), expected[cmd]) << std::hex << cmd;
  }
}

TEST_F(LatencyTest, MfhiStallsForTheRemainingCycles) {
  psx_muldiv_set(&ctx, 14);
  EXPECT_EQ(ctx.muldiv_ready_cycle, 114u);
  psx_advance_cycles(10);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 4u);
  EXPECT_EQ(psx_cycle_count, 114u);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 0u);  // ready
}

// The multiply is ready at 137 and now is 136. The stall charges nothing, yet it pulls the ready
// cycle back to now.
TEST_F(LatencyTest, MfhiOneCycleAwayChargesNothing) {
  psx_muldiv_set(&ctx, 37);
  psx_advance_cycles(36);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 0u);
  EXPECT_EQ(ctx.muldiv_ready_cycle, psx_cycle_count);
}

// The pending shadow of the overlap register does not shorten the stall. Instead, each stalled
// cycle counts that shadow down, stopping at zero: 7 minus 10 gives 0, and in the second half 7
// minus 4 leaves 3.
TEST_F(LatencyTest, StallUsesUpTheLoadShadow) {
  psx_muldiv_set(&ctx, 10);
  ctx.load_overlap_reg = 5;
  ctx.load_countdown[5] = 7;
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 10u);
  EXPECT_EQ(ctx.load_countdown[5], 0);

  psx_muldiv_set(&ctx, 10);
  psx_advance_cycles(6);
  ctx.load_countdown[5] = 7;
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 4u);
  EXPECT_EQ(ctx.load_countdown[5], 3);
}

// With deferral on, the 5 cycles wait in the batch. A ready cycle of 119 = 100 + 5 + 14 shows that
// psx_muldiv_set flushes the batch before reading the clock. The flag is global, so it is switched
// off again.
TEST_F(LatencyTest, BatchIsFlushedBeforeNowIsTaken) {
  psx_devices_recompute_deadline();
  g_psx_cyc_bb_defer = 1;
  psx_cyc_charge(5);
  psx_muldiv_set(&ctx, 14);
  EXPECT_EQ(ctx.muldiv_ready_cycle, 119u);
  g_psx_cyc_bb_defer = 0;
}

// Scale 2 halves latencies (14 becomes 7, ready at 107). The stall still charges the full 7
// remaining cycles and does not halve them again.
TEST_F(LatencyTest, LatenciesAreScaledStallsAreNot) {
  psx_guest_cycle_scale_set(2);
  psx_muldiv_set(&ctx, 14);
  EXPECT_EQ(ctx.muldiv_ready_cycle, 107u);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&ctx); }), 7u);
  psx_gte_set(&ctx, 43);  // 21.5: 21 with half a cycle carried
  EXPECT_EQ(ctx.gte_ready_cycle, psx_cycle_count + 21);
  EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
}

// The command issued at 102 waits 20 cycles, until 122, for the previous one. It then becomes
// ready at 122 + 14 = 136.
TEST_F(LatencyTest, GteCommandWaitsForThePreviousOne) {
  psx_gte_set(&ctx, psx_gte_cmd_latency(0x30));  // RTPT, 22
  EXPECT_EQ(ctx.gte_ready_cycle, 122u);
  psx_advance_cycles(2);
  EXPECT_EQ(cost([&] { psx_gte_set(&ctx, 14); }), 20u);
  EXPECT_EQ(ctx.gte_ready_cycle, 136u);
  psx_advance_cycles(30);
  EXPECT_EQ(cost([&] { psx_gte_stall(&ctx); }), 0u);
}

TEST_F(LatencyTest, GteStallChargesTheDifference) {
  psx_gte_set(&ctx, 16);
  psx_advance_cycles(5);
  EXPECT_EQ(cost([&] { psx_gte_stall(&ctx); }), 11u);
  EXPECT_EQ(cost([&] { psx_gte_stall(&ctx); }), 0u);
}

// The read waits for the GTE (112 - 104 = 8) and records that wait as a pending load on its
// target. A second read, issued once the GTE is ready, records latency 0.
TEST_F(LatencyTest, GteReadBehavesLikeALoad) {
  psx_gte_set(&ctx, 12);
  psx_advance_cycles(4);
  EXPECT_EQ(cost([&] { psx_gte_read(&ctx, 9); }), 8u);
  EXPECT_EQ(ctx.pending_load_latency, 8);
  EXPECT_EQ(ctx.pending_load_target, 9);
  EXPECT_EQ(cost([&] { psx_gte_read(&ctx, 10); }), 0u);
  EXPECT_EQ(ctx.pending_load_latency, 0);
  EXPECT_EQ(ctx.pending_load_target, 10);
  // The next step commits it as a load of latency 0: no shadow.
  psx_cyc_step(&ctx, 0);
  EXPECT_EQ(ctx.load_countdown[10], 0);
  EXPECT_EQ(ctx.last_load_target, 10);
}

}  // namespace
