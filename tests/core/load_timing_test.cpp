/*
 * Exercises the load-delay timing model. It covers what a load charges when issued (instruction
 * step, region wait state, surcharges), how the next step commits its pending shadow and later
 * instructions hide it, and how the timing state is serialised. The tests drive psx_cyc_load_* and
 * psx_cyc_step against a private RAM buffer installed in g_psx_ram and measure charges with
 * cost(). The globals g_psx_load_delay, g_psx_mmio_wait and g_psx_poll_proof change what is
 * charged; the first and last are cached from environment variables.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "runtime/core/memory.h"
#include "timing_fixture.h"

namespace {

// Register-read masks: bit n set means the instruction reads register n.
constexpr uint32_t kR4 = 1u << 4;
constexpr uint32_t kR5 = 1u << 5;

// Fast loads read RAM through g_psx_ram; give them storage of the documented shape.
class LoadTimingTest : public TimingTest {
 protected:
  // The vector is value-initialised, so the slack past RAM reads as zero; unaligned loads at the
  // top of RAM depend on this.
  std::vector<uint8_t> ram = std::vector<uint8_t>(PSX_RAM_STORAGE_BYTES + PSX_MEM_SLACK_BYTES);
  uint8_t* saved_ram = nullptr;
  uint32_t saved_mask = 0;

  // Swaps in this buffer with the 2 MiB mask. TearDown puts the previous pointer and mask back so
  // later suites see the real RAM again.
  void SetUp() override {
    TimingTest::SetUp();
    saved_ram = g_psx_ram;
    saved_mask = g_psx_ram_mask;
    g_psx_ram = ram.data();
    g_psx_ram_mask = PSX_RAM_SIZE_2MB - 1;
  }
  void TearDown() override {
    g_psx_ram = saved_ram;
    g_psx_ram_mask = saved_mask;
    TimingTest::TearDown();
  }
};

TEST_F(LoadTimingTest, WorkedLoadDelaySequence) {
  // lw r5; three instructions not reading r5; the reader of r5; one more.
  const uint64_t costs[] = {
      cost([&] { psx_cyc_load_word(&ctx, 0x80001000u, 5, kR4); }),
      cost([&] { psx_cyc_step(&ctx, 0); }),
      cost([&] { psx_cyc_step(&ctx, kR4); }),
      cost([&] { psx_cyc_step(&ctx, 0); }),
      cost([&] { psx_cyc_step(&ctx, kR5); }),
      cost([&] { psx_cyc_step(&ctx, 0); }),
  };
  EXPECT_EQ(costs[0], 8u);  // its step + 7 after a non-load
  EXPECT_EQ(costs[1], 1u);  // commits a 5-cycle shadow on r5
  EXPECT_EQ(costs[2], 0u);
  EXPECT_EQ(costs[3], 0u);
  EXPECT_EQ(costs[4], 0u);  // the reader is hidden too, then ends the shadow
  EXPECT_EQ(costs[5], 1u);
  // The load and the commit step are all that is paid. The 5-cycle shadow covers the three
  // independent instructions and the reader, and after that steps cost 1 again.
  EXPECT_EQ(costs[0] + costs[1] + costs[2] + costs[3] + costs[4], 9u);
  EXPECT_EQ(ctx.load_countdown[5], 0);
}

TEST_F(LoadTimingTest, BackToBackRamLoadPaysFive) {
  EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80001000u, 5, kR4); }), 8u);
  // The cost of 6 is step 1 + RAM wait 3 + 2, one 2-cycle surcharge fewer than after a non-load.
  // Issuing this load commits and clears the first load's shadow.
  EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80001004u, 6, kR4); }), 6u);
  // The first load's shadow was committed and cleared at once by the second access.
  EXPECT_EQ(ctx.load_countdown[5], 0);
  EXPECT_EQ(ctx.last_load_target, 5);
  EXPECT_EQ(ctx.load_overlap_reg, 0);
  EXPECT_EQ(ctx.pending_load_target, 6);
  EXPECT_EQ(ctx.pending_load_latency, 5);
}

TEST_F(LoadTimingTest, SecondLoadToTheSameRegisterDropsTheFirstShadow) {
  psx_cyc_load_word(&ctx, 0x80001000u, 5, kR4);
  psx_cyc_load_half(&ctx, 0x80001004u, 5, kR4);
  // The first shadow goes to slot 0 instead of r5, so the second load to r5 replaces it.
  EXPECT_EQ(ctx.last_load_target, 0);  // committed to slot 0
  EXPECT_EQ(ctx.load_countdown[5], 0);
  EXPECT_EQ(ctx.load_countdown[0], 0);
  // The second load's own shadow still comes.
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);
  EXPECT_EQ(ctx.load_countdown[5], 5);
}

TEST_F(LoadTimingTest, ScratchpadLoadCostsOnlyItsStep) {
  // Scratchpad has no wait state, no surcharge and no pending latency, so only the step is paid.
  EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&ctx, 0x1F800010u, 5, kR4); }), 1u);
  EXPECT_EQ(ctx.pending_load_latency, 0);
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);  // no shadow
}

struct AccessCase {
  uint32_t addr;
  uint32_t size;
  uint64_t cost;          // step + wait + 2 + 2 (after a non-load)
  uint64_t cost_no_wait;  // with PSX_MMIO_WAIT off
};

// Wait states come out of the costs: SPU word 41 = 1 + 36 + 2 + 2. CD-ROM waits 6 per byte, so a
// word waits 24 and costs 29. The GPU through timers rows wait 1 and cost 6. With the switch off,
// every I/O row costs 5, while RAM keeps its wait and scratchpad stays at 1.
TEST_F(LoadTimingTest, AccessCostsFollowTheWaitStateTable) {
  const AccessCase cases[] = {
      {0x80001000u, 4, 8, 8},    // RAM: wait 3 either way
      {0x00001000u, 1, 8, 8},
      {0x1F800000u, 4, 1, 1},    // scratchpad
      {0x1F801C00u, 4, 41, 5},   // SPU word
      {0xBF801DAAu, 2, 21, 5},   // SPU half
      {0x1F801800u, 1, 11, 5},   // CD-ROM: 6 per byte
      {0x1F801800u, 4, 29, 5},
      {0x1F801810u, 4, 6, 5},    // GPU
      {0x1F801824u, 4, 6, 5},    // MDEC
      {0x1F801044u, 2, 6, 5},    // SIO
      {0x1F801070u, 4, 6, 5},    // interrupt registers
      {0x1F8010F0u, 4, 6, 5},    // DMA
      {0x1F801020u, 4, 6, 5},    // memory control
      {0x1F801124u, 4, 6, 5},    // timers
      {0x1F801060u, 4, 5, 5},    // other I/O
      {0x1F802020u, 1, 5, 5},
      {0xBFC00000u, 4, 5, 5},    // BIOS ROM
      {0x1F000000u, 1, 5, 5},    // expansion
  };
  for (int wait = 1; wait >= 0; --wait) {
    g_psx_mmio_wait = wait;
    for (const AccessCase& c : cases) {
      psx_cpu_timing_reset(&ctx);
      const uint64_t got = cost([&] { psx_cyc_load_timing(&ctx, c.addr, c.size, 5, kR4); });
      EXPECT_EQ(got, wait ? c.cost : c.cost_no_wait) << std::hex << c.addr << " size " << c.size;
    }
  }
}

TEST_F(LoadTimingTest, LoadAfterALoadSkipsTheTwoCycleSurcharge) {
  psx_cyc_load_timing(&ctx, 0x1F801C00u, 4, 5, kR4);
  // After a load, the same SPU word costs 1 + 36 + 2 = 39 instead of 41.
  EXPECT_EQ(cost([&] { psx_cyc_load_timing(&ctx, 0x1F801C00u, 4, 6, kR4); }), 1u + 38u);
}

// With the model off, loads still return their data in little-endian order but charge nothing. A
// step that reads r5 pays only its own cycle.
TEST_F(LoadTimingTest, DisabledModelMakesLoadsFree) {
  g_psx_load_delay = 0;
  ram[0x1000] = 0x78;
  ram[0x1001] = 0x56;
  ram[0x1002] = 0x34;
  ram[0x1003] = 0x12;
  uint32_t v = 0;
  EXPECT_EQ(cost([&] { v = psx_cyc_load_word(&ctx, 0x80001000u, 5, kR4); }), 0u);
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(cost([&] { psx_cyc_load_timing(&ctx, 0x1F801C00u, 4, 5, kR4); }), 0u);
  EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&ctx, 0x80000000u, 5, kR4); }), 0u);
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);
  EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, kR5); }), 1u);
}

// In these cases only values starting with 0 switch the delay off; unset, empty, "1" and "no"
// leave it on.
TEST_F(LoadTimingTest, SwitchesReadTheirVariablesOnce) {
  struct Case {
    const char* value;  // null = unset
    int load_delay;
  } cases[] = {{nullptr, 1}, {"", 1}, {"0", 0}, {"0x", 0}, {"1", 1}, {"no", 1}};
  for (const Case& c : cases) {
    if (c.value) setenv("PSX_LOAD_DELAY", c.value, 1); else unsetenv("PSX_LOAD_DELAY");
    // Setting -1 drops the cached value, so the next call reads the environment again.
    g_psx_load_delay = -1;
    EXPECT_EQ(psx_load_delay_enabled(), c.load_delay) << (c.value ? c.value : "(unset)");
    setenv("PSX_LOAD_DELAY", c.load_delay ? "0" : "1", 1);  // cached: no second read
    EXPECT_EQ(psx_load_delay_enabled(), c.load_delay);
  }
  unsetenv("PSX_LOAD_DELAY");
  setenv("PSX_POLL_PROOF", "3", 1);
  g_psx_poll_proof = -1;
  psx_cpu_timing_reset(&ctx);
  EXPECT_EQ(cost([&] { psx_cyc_load_timing(&ctx, 0x80000100u, 4, 5, kR4); }), 8u + 3u);
  unsetenv("PSX_POLL_PROOF");
}

// The surcharge applies only to RAM accesses through psx_cyc_load_timing. The GPU access stays at
// 6 and the fast psx_cyc_load_word stays at 8.
TEST_F(LoadTimingTest, PollProofSurchargesOnlyRamLoads) {
  g_psx_poll_proof = 4;
  EXPECT_EQ(cost([&] { psx_cyc_load_timing(&ctx, 0x80000100u, 4, 5, kR4); }), 8u + 4u);
  psx_cpu_timing_reset(&ctx);
  EXPECT_EQ(cost([&] { psx_cyc_load_timing(&ctx, 0x1F801810u, 4, 5, kR4); }), 6u);
  // The fast form ignores it.
  psx_cpu_timing_reset(&ctx);
  EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80000100u, 5, kR4); }), 8u);
}

// 0x80200010 and 0xA0000010 both fold with the 2 MiB mask to offset 0x10. With the 8 MiB mask the
// same buffer also holds offset 0x7FFFFF.
TEST_F(LoadTimingTest, FastLoadsFoldByTheRamMaskAndStayInsideTheBuffer) {
  ram[0x10] = 0xAA;
  ram[0x11] = 0xBB;
  EXPECT_EQ(psx_cyc_load_half(&ctx, 0x80200010u, 5, 0), 0xBBAAu);  // 2 MiB mirror
  EXPECT_EQ(psx_cyc_load_half(&ctx, 0xA0000010u, 5, 0), 0xBBAAu);
  ram[0x1FFFFF] = 0xCC;
  // Unaligned at the top of RAM: the last bytes come from the zeroed slack.
  EXPECT_EQ(psx_cyc_load_word(&ctx, 0x801FFFFFu, 5, 0), 0x000000CCu);
  g_psx_ram_mask = PSX_RAM_SIZE_8MB - 1;
  ram[0x7FFFFF] = 0xDD;
  EXPECT_EQ(psx_cyc_load_word(&ctx, 0x807FFFFFu, 5, 0), 0x000000DDu);
  EXPECT_EQ(psx_cyc_load_half(&ctx, 0x807FFFFFu, 5, 0), 0x00DDu);
}

TEST_F(LoadTimingTest, ByteLoadReadsRamDirectly) {
  ram[0x1234] = 0x9C;
  uint8_t v = 0;
  EXPECT_EQ(cost([&] { v = psx_cyc_load_byte(&ctx, 0x80001234u, 5, kR4); }), 8u);
  EXPECT_EQ(v, 0x9C);
}

TEST_F(LoadTimingTest, Lwc2ReadHasNoStepAndIgnoresTheSwitch) {
  ram[0x200] = 0x11;
  ram[0x203] = 0x44;
  uint32_t v = 0;
  // RAM wait 3 + extra 1 + 2 after a non-load; no instruction step.
  EXPECT_EQ(cost([&] { v = psx_cyc_lwc2_read(&ctx, 0x80000200u); }), 6u);
  EXPECT_EQ(v, 0x44000011u);
  // Slot 32 is the one past the 32 general registers in the 33-entry scoreboard.
  EXPECT_EQ(ctx.pending_load_target, 32);
  g_psx_load_delay = 0;
  psx_cpu_timing_reset(&ctx);
  EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&ctx, 0x80000200u); }), 6u);
}

TEST_F(LoadTimingTest, ScaledAccessCarriesTheFraction) {
  psx_guest_cycle_scale_set(2);
  // Step 1 -> 0 (fraction 0x8000), access 7 -> 3 with fraction 0x8000 + 0x38000 = 4.0 -> 4.
  EXPECT_EQ(cost([&] { psx_cyc_load_timing(&ctx, 0x80000000u, 4, 5, kR4); }), 4u);
}

// The 48-byte layout read back below: bytes 0-3 hold the mult/div ready cycle minus now (37) and
// bytes 4-7 the GTE one, clamped at 0. Bytes 8-40 hold the 33 countdowns (buf[18] = countdown[10]
// = 30). Bytes 41, 42 and 43 hold the overlap register, last target and pending target, and bytes
// 44-47 the pending latency, where -2 appears as 0xFE through 0xFF.
TEST_F(LoadTimingTest, TimingSectionRoundTrips) {
  psx_cycle_count = 1000;
  ctx.muldiv_ready_cycle = 1037;
  ctx.gte_ready_cycle = 900;  // already reached: delta 0
  for (int i = 0; i < 33; ++i) ctx.load_countdown[i] = (uint8_t)(i * 3);
  ctx.load_overlap_reg = 7;
  ctx.last_load_target = 32;
  ctx.pending_load_target = 9;
  ctx.pending_load_latency = -2;

  PstWriteCursor count_only = {nullptr, nullptr, 0};
  ASSERT_EQ(psx_cpu_timing_state_write(&count_only, &ctx), 1);
  EXPECT_EQ(count_only.count, 48u);
  uint8_t buf[48];
  PstWriteCursor c = {buf, buf + sizeof buf, 0};
  ASSERT_EQ(psx_cpu_timing_state_write(&c, &ctx), 1);
  EXPECT_EQ(buf[0], 37);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(buf[8 + 10], 30);
  EXPECT_EQ(buf[40], 96);  // countdown[32]
  EXPECT_EQ(buf[41], 7);
  EXPECT_EQ(buf[42], 32);
  EXPECT_EQ(buf[43], 9);
  EXPECT_EQ(buf[44], 0xFE);
  EXPECT_EQ(buf[47], 0xFF);
  // One byte short, so the write fails and counts nothing.
  PstWriteCursor small = {buf, buf + 47, 0};
  EXPECT_EQ(psx_cpu_timing_state_write(&small, &ctx), 0);
  EXPECT_EQ(small.count, 0u);

  CPUState back;
  memset(&back, 0, sizeof back);
  psx_cycle_count = 5000;
  // Reading rebases the deltas on the current cycle, 5000, and sets the restored flag. The flag is
  // cleared afterwards so it does not leak into other tests.
  ASSERT_EQ(psx_cpu_timing_state_read(&back, buf, 48), 1);
  EXPECT_EQ(back.muldiv_ready_cycle, 5037u);
  EXPECT_EQ(back.gte_ready_cycle, 5000u);
  EXPECT_EQ(memcmp(back.load_countdown, ctx.load_countdown, 33), 0);
  EXPECT_EQ(back.load_overlap_reg, 7);
  EXPECT_EQ(back.last_load_target, 32);
  EXPECT_EQ(back.pending_load_target, 9);
  EXPECT_EQ(back.pending_load_latency, -2);
  EXPECT_EQ(psx_cpu_timing_restored(), 1);
  psx_cpu_timing_clear_restored();
}

TEST_F(LoadTimingTest, TimingSectionRefusesBadBodies) {
  uint8_t buf[49] = {};
  CPUState before;
  memcpy(&before, &ctx, sizeof ctx);
  for (size_t len : {0, 47, 49}) {
    EXPECT_EQ(psx_cpu_timing_state_read(&ctx, buf, len), 0) << len;
  }
  // Scoreboard slots run from 0 to 32, so 33 is refused; a pending target of 200 is refused as
  // well.
  buf[41] = 33;  // overlap register past the scoreboard
  EXPECT_EQ(psx_cpu_timing_state_read(&ctx, buf, 48), 0);
  buf[41] = 0;
  buf[43] = 200;
  EXPECT_EQ(psx_cpu_timing_state_read(&ctx, buf, 48), 0);
  // Refused bodies leave the state untouched and do not set the restored flag.
  EXPECT_EQ(memcmp(&before, &ctx, sizeof ctx), 0);
  EXPECT_EQ(psx_cpu_timing_restored(), 0);
}

}  // namespace
