// Root counters: clock sources, targets, interrupt modes, register merges and section 5.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/frontend_services.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timers.h"

namespace {

// Each counter has a 16-byte block starting at 0x1F801100: count at +0, mode at +4, target at +8.
// For example, counter 2's target is at 0x1F801128.
constexpr uint32_t kCount(uint32_t i) { return 0x1F801100u + 16u * i; }
constexpr uint32_t kMode(uint32_t i) { return 0x1F801104u + 16u * i; }
constexpr uint32_t kTarget(uint32_t i) { return 0x1F801108u + 16u * i; }

// Bits 3-9 are the writable mode bits used here. Bits 10-12 are status the counters set
// themselves.
constexpr uint32_t RESET_ON_TARGET = 1u << 3, IRQ_TARGET = 1u << 4, IRQ_WRAP = 1u << 5,
                   REPEAT = 1u << 6, TOGGLE = 1u << 7, CLK8 = 1u << 8, CLK9 = 1u << 9,
                   IRQ_IDLE = 1u << 10, HIT_TARGET = 1u << 11, HIT_WRAP = 1u << 12;

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    // NTSC timing is selected before init, so scanline-clock cases use 2146 cycles per line.
    psx_video_timing_set_pal(0);
    interrupts_init();
    timers_init();
  }
  static bool irq(uint32_t line) { return (psx_irq_read_stat() >> line) & 1u; }
  static void ack_all() { psx_irq_write_stat(0, 0xFFFFFFFFu); }
  // Takes a full snapshot and returns only counter i's leftover cycles toward its next tick.
  static uint32_t remainder(uint32_t i) {
    uint16_t c[3], t[3];
    uint32_t m[3], g[3], r[3];
    timers_get_snapshot(c, m, t, g, r);
    return r[i];
  }
  static uint64_t fires(uint32_t i) {
    uint64_t f = 0;
    timers_get_debug(i, nullptr, nullptr, nullptr, &f);
    return f;
  }
  // Loads a whole state with all three toggles cleared.
  static void set_state(const uint16_t counts[3], const uint32_t modes[3],
                        const uint16_t targets[3], const uint32_t rems[3]) {
    const uint32_t toggles[3] = {0, 0, 0};
    timers_set_snapshot(counts, modes, targets, toggles, rems);
  }
};

TEST_F(Timers, ModeWriteResetsCounterAndSetsIdleLine) {
  timers_write(kTarget(1), 100);
  timers_write(kMode(1), 0);
  timers_advance(40);
  EXPECT_EQ(timers_read(kCount(1)), 40u);
  // This mode write also resets the count, which had reached 40.
  timers_write(kMode(1), 0xFFFFFFFFu);
  EXPECT_EQ(timers_read(kCount(1)), 0u);
  // Only bits 0-9 are writable; bit 10 comes up set and the reached flags clear.
  EXPECT_EQ(timers_read(kMode(1)), 0x3FFu | IRQ_IDLE);
  EXPECT_EQ(timers_read(kTarget(1)), 100u);
}

TEST_F(Timers, ReachedFlagsShowOnceAfterEachRead) {
  timers_write(kMode(0), 0);
  timers_write(kTarget(0), 5);
  timers_advance(5);
  EXPECT_EQ(timers_read(kMode(0)) & (HIT_TARGET | HIT_WRAP), HIT_TARGET);
  EXPECT_EQ(timers_read(kMode(0)) & (HIT_TARGET | HIT_WRAP), 0u);
  // After 5 + (0x10000 - 5) = 0x10000 ticks, the 16-bit count has passed 0xFFFF and is back at 0.
  timers_advance(0x10000u - 5u);  // count wraps back to 0
  EXPECT_EQ(timers_read(kMode(0)) & HIT_WRAP, HIT_WRAP);
  EXPECT_EQ(timers_read(kMode(0)) & HIT_WRAP, 0u);
}

// From 0xFFFF, one tick wraps to 0, which is also the target. Both flags set and two fires are
// counted in the same step.
TEST_F(Timers, TargetZeroWithResetHitsTargetAndWrapInOneStep) {
  timers_write(kMode(0), RESET_ON_TARGET | IRQ_TARGET | IRQ_WRAP | REPEAT);
  timers_write(kTarget(0), 0);
  timers_write(kCount(0), 0xFFFF);
  timers_advance(1);
  EXPECT_EQ(timers_read(kCount(0)), 0u);
  EXPECT_EQ(timers_read(kMode(0)) & (HIT_TARGET | HIT_WRAP), HIT_TARGET | HIT_WRAP);
  EXPECT_EQ(fires(0), 2u);
  EXPECT_TRUE(irq(PSX_IRQ_TIMER0));
}

TEST_F(Timers, ClockSourcesKeepTheirRemainders) {
  struct Case {
    uint32_t counter, mode, cycles, count, rem;
  };
  // Count is cycles divided by the source's divisor, and the remainder is kept. For example, the
  // dot clock gives 12 / 5 = 2 ticks with 2 left. The NTSC line clock gives 2146 × 3 + 7 cycles =
  // 3 lines with 7 left.
  const std::vector<Case> cases = {
      {0, 0, 12, 12, 0},        // CPU clock
      {0, CLK8, 12, 2, 2},      // dot clock: /5
      {0, CLK8, 4, 0, 4},       // fewer cycles than one tick
      {1, 0, 3000, 3000, 0},    // CPU clock
      {1, CLK8, 2146 * 3 + 7, 3, 7},  // NTSC scanlines
      {2, CLK9, 7, 0, 7},       // /8
      {2, CLK9, 8, 1, 0},
      {2, CLK9, 8 * 1000 + 5, 1000, 5},
      {2, CLK8, 9, 9, 0},       // bit 8 has no effect on counter 2
  };
  for (const Case& c : cases) {
    // Re-initialising per case keeps counts and remainders from carrying between rows.
    timers_init();
    timers_write(kMode(c.counter), c.mode);
    timers_advance(c.cycles);
    EXPECT_EQ(timers_read(kCount(c.counter)), c.count) << c.counter << " mode " << c.mode;
    EXPECT_EQ(remainder(c.counter), c.rem) << c.counter << " mode " << c.mode;
  }
}

TEST_F(Timers, RemainderCarriesAcrossAdvances) {
  timers_write(kMode(2), CLK9);
  timers_advance(7);
  EXPECT_EQ(timers_read(kCount(2)), 0u);
  EXPECT_EQ(remainder(2), 7u);
  // Seven cycles at /8 left a remainder of 7, so this eighth cycle completes one tick and clears
  // it.
  timers_advance(1);
  EXPECT_EQ(timers_read(kCount(2)), 1u);
  EXPECT_EQ(remainder(2), 0u);
}

TEST_F(Timers, PalScanlineClock) {
  psx_video_timing_set_pal(1);
  timers_write(kMode(1), CLK8);
  // PAL lines are 2157 cycles. 2 × 2157 + 2156 is two lines with 2156 left over, one cycle short
  // of a third.
  timers_advance(2157 * 2 + 2156);
  EXPECT_EQ(timers_read(kCount(1)), 2u);
  EXPECT_EQ(remainder(1), 2156u);
  // Restores NTSC so the PAL setting does not leak into other code before the next SetUp.
  psx_video_timing_set_pal(0);
}

TEST_F(Timers, OneShotInterruptsOnceThenOnlyFlags) {
  // Without REPEAT the interrupt is one-shot. After the first fire, later target hits only set the
  // reached flag, and the fire count stays at 1.
  timers_write(kMode(1), IRQ_TARGET);
  timers_write(kTarget(1), 3);
  timers_advance(3);
  EXPECT_TRUE(irq(PSX_IRQ_TIMER1));
  EXPECT_EQ(fires(1), 1u);
  const uint32_t mode = timers_read(kMode(1));
  EXPECT_EQ(mode & (IRQ_TARGET | IRQ_WRAP | REPEAT), 0u);
  EXPECT_EQ(mode & (HIT_TARGET | IRQ_IDLE), HIT_TARGET | IRQ_IDLE);
  ack_all();
  // 0x10000 ticks take the 16-bit count once around and back to the target, 3.
  timers_advance(0x10000u);  // the count comes round to the target again
  EXPECT_FALSE(irq(PSX_IRQ_TIMER1));
  EXPECT_EQ(fires(1), 1u);
  EXPECT_EQ(timers_read(kMode(1)) & HIT_TARGET, HIT_TARGET);
}

TEST_F(Timers, OneShotWithResetStillResets) {
  timers_write(kMode(0), IRQ_TARGET | RESET_ON_TARGET);
  timers_write(kTarget(0), 10);
  timers_advance(10);
  EXPECT_EQ(timers_read(kCount(0)), 0u);
  // Reset on target still applies after the one-shot is spent. The count is 0 after the first hit,
  // wraps at 10 again, and ends at 2 after 12 more cycles.
  timers_advance(12);
  EXPECT_EQ(timers_read(kCount(0)), 2u);
  EXPECT_EQ(fires(0), 1u);
}

TEST_F(Timers, ToggleModeRaisesEverySecondEvent) {
  // With a target of 2 and reset on target, every 2 cycles is an event. Toggle mode flips the line
  // each time, so only events 0, 2 and 4 raise the interrupt. All five events still count as
  // fires.
  timers_write(kMode(2), IRQ_TARGET | REPEAT | TOGGLE | RESET_ON_TARGET);
  timers_write(kTarget(2), 2);
  const bool raised[] = {true, false, true, false, true};
  const uint32_t idle[] = {0, IRQ_IDLE, 0, IRQ_IDLE, 0};
  for (int e = 0; e < 5; e++) {
    ack_all();
    timers_advance(2);
    EXPECT_EQ(irq(PSX_IRQ_TIMER2), raised[e]) << "event " << e;
    EXPECT_EQ(timers_read(kMode(2)) & IRQ_IDLE, idle[e]) << "event " << e;
  }
  EXPECT_EQ(fires(2), 5u);
}

TEST_F(Timers, PulseModeRaisesEveryEventAndLeavesLineIdle) {
  // Pulse mode with REPEAT raises on every wrap and leaves the line back at idle.
  timers_write(kMode(0), IRQ_WRAP | REPEAT);
  for (int e = 0; e < 3; e++) {
    ack_all();
    timers_advance(0x10000u);
    EXPECT_TRUE(irq(PSX_IRQ_TIMER0));
    EXPECT_EQ(timers_read(kMode(0)) & IRQ_IDLE, IRQ_IDLE);
  }
  EXPECT_EQ(fires(0), 3u);
}

TEST_F(Timers, WrapComesBeforeATargetBehindTheCount) {
  timers_write(kMode(0), IRQ_TARGET | REPEAT);
  timers_write(kTarget(0), 4);
  timers_write(kCount(0), 0xFFFE);
  // The target of 4 is behind 0xFFFE, so the wrap comes first. Four more cycles then reach the
  // target.
  timers_advance(2);  // 0xFFFE -> wrap to 0, target not yet reached
  EXPECT_EQ(fires(0), 0u);
  EXPECT_EQ(timers_read(kMode(0)) & (HIT_TARGET | HIT_WRAP), HIT_WRAP);
  timers_advance(4);
  EXPECT_EQ(fires(0), 1u);
}

TEST_F(Timers, SyncBitsReadBackAndDoNotStopCounting) {
  // Mode 7 sets the sync bits. Here they read back but do not pause any counter; all three still
  // count 10.
  timers_write(kMode(0), 7);
  timers_write(kMode(1), 7);
  timers_write(kMode(2), 7);
  timers_advance(10);
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(timers_read(kMode(i)) & 7u, 7u);
    EXPECT_EQ(timers_read(kCount(i)), 10u);
  }
}

TEST_F(Timers, CyclesToIrq) {
  struct Case {
    const char* name;
    uint32_t counter, mode;
    uint16_t count, target;
    uint32_t rem, mask, expect;
  };
  // Each row sets one counter and asks for the cycles until an interrupt on the masked lines;
  // 0xFFFFFFFF means none is due. From the rows, 0x20 selects counter 1 and 0x40 counter 2.
  // Example: two lines from 10 to 12 are 2 × 2146 cycles, minus the 100 already accrued. "Target
  // equals count" needs a full 65,536-cycle lap. A remainder of 9 already covers the /8 tick, so 0
  // is due.
  const std::vector<Case> cases = {
      {"scanline target", 1, CLK8 | IRQ_TARGET, 10, 12, 100, 0x20, 2 * 2146 - 100},
      {"scanline target, other mask", 1, CLK8 | IRQ_TARGET, 10, 12, 100, 0x50, 0xFFFFFFFFu},
      {"dot clock", 0, CLK8 | IRQ_TARGET, 7, 10, 2, 0xFF, 3 * 5 - 2},
      {"cpu clock wrap first", 0, IRQ_TARGET | IRQ_WRAP, 0xFFF0, 5, 0, 0xFF, 16},
      {"target before wrap", 0, IRQ_TARGET | IRQ_WRAP, 0x10, 0x20, 0, 0xFF, 16},
      {"target equals count", 0, IRQ_TARGET, 9, 9, 0, 0xFF, 65536},
      {"wrap only, /8", 2, CLK9 | IRQ_WRAP, 0xFFF0, 0, 3, 0x40, 16 * 8 - 3},
      {"remainder past due", 2, CLK9 | IRQ_TARGET, 4, 5, 9, 0x40, 0},
      {"no interrupt bits", 0, RESET_ON_TARGET, 0, 5, 0, 0xFF, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    uint16_t counts[3] = {0, 0, 0}, targets[3] = {0, 0, 0};
    uint32_t modes[3] = {0, 0, 0}, rems[3] = {0, 0, 0};
    counts[c.counter] = c.count;
    targets[c.counter] = c.target;
    modes[c.counter] = c.mode;
    rems[c.counter] = c.rem;
    set_state(counts, modes, targets, rems);
    EXPECT_EQ(timers_cycles_to_irq(c.mask), c.expect) << c.name;
  }
}

TEST_F(Timers, CyclesToIrqIsTheMinimumOverCounters) {
  const uint16_t counts[3] = {0, 0, 100};
  const uint32_t modes[3] = {IRQ_TARGET, IRQ_TARGET, CLK9 | IRQ_TARGET};
  const uint16_t targets[3] = {500, 300, 120};
  const uint32_t rems[3] = {0, 0, 0};
  set_state(counts, modes, targets, rems);
  // Counter 2 needs 120 - 100 = 20 ticks of 8, which is 160 cycles. Mask 0x30 leaves counters 0
  // and 1, whose minimum is 300. Mask 0x10 is counter 0 alone.
  EXPECT_EQ(timers_cycles_to_irq(0xFF), 160u);   // counter 2: 20 ticks of 8
  EXPECT_EQ(timers_cycles_to_irq(0x30), 300u);   // counters 0 and 1 only
  EXPECT_EQ(timers_cycles_to_irq(0x10), 500u);
  EXPECT_EQ(timers_cycles_to_irq(0x00), 0xFFFFFFFFu);
}

TEST_F(Timers, AdvanceStopsExactlyWhereTheQueryPointed) {
  timers_write(kMode(1), CLK8 | IRQ_TARGET | REPEAT | RESET_ON_TARGET);
  timers_write(kTarget(1), 3);
  timers_advance(1000);
  const uint32_t due = timers_cycles_to_irq(0x20);
  // Three lines are 6438 cycles, less the 1000 already run, so 5438 are due. The next two steps
  // show that count is exact to the cycle.
  EXPECT_EQ(due, 3u * 2146u - 1000u);
  timers_advance(due - 1);
  EXPECT_FALSE(irq(PSX_IRQ_TIMER1));
  timers_advance(1);
  EXPECT_TRUE(irq(PSX_IRQ_TIMER1));
}

TEST_F(Timers, RegisterWindowAndWidths) {
  timers_write(kCount(2), 0x12345);
  // Count and target keep only their low 16 bits: 0x12345 reads back as 0x2345.
  EXPECT_EQ(timers_read(kCount(2)), 0x2345u);
  timers_write(kTarget(2), 0xABCDE);
  EXPECT_EQ(timers_read(kTarget(2)), 0xBCDEu);
  // Offset C, addresses past the three blocks, and addresses before them read 0, and writes there
  // leave counter 2 unchanged.
  timers_write(0x1F80112Cu, 0xFFFF);  // offset C: ignored
  EXPECT_EQ(timers_read(0x1F80112Cu), 0u);
  timers_write(0x1F801130u, 0xFFFF);  // past the window
  EXPECT_EQ(timers_read(0x1F801130u), 0u);
  EXPECT_EQ(timers_read(0x1F8010FCu), 0u);
  EXPECT_EQ(timers_read(kCount(2)), 0x2345u);
}

TEST_F(Timers, BusNarrowWritesMergeWithTheRegister) {
  mmio_write32(kTarget(0), 0x1234);
  // A byte write at +1 replaces bits 8-15 of the stored target, so 0x1234 becomes 0xAB34.
  mmio_write8(kTarget(0) + 1, 0xAB);  // high byte of the target
  EXPECT_EQ(timers_read(kTarget(0)), 0xAB34u);
  mmio_write16(kTarget(0), 0x5678);
  EXPECT_EQ(timers_read(kTarget(0)), 0x5678u);
  mmio_write8(kMode(0), IRQ_TARGET | REPEAT);
  EXPECT_EQ(timers_read(kMode(0)) & 0x3FFu, IRQ_TARGET | REPEAT);
  mmio_write8(kMode(0) + 1, CLK8 >> 8);  // clock source byte keeps the low byte
  EXPECT_EQ(timers_read(kMode(0)) & 0x3FFu, CLK8 | IRQ_TARGET | REPEAT);
}

TEST_F(Timers, TickAddsAFrameOfScanlines) {
  timers_write(kMode(1), CLK8);
  timers_write(kMode(2), CLK9);
  // Counter 0 counts 100 cycles and counter 2 counts 100 / 8 = 12. Counter 1 advances 263, the
  // NTSC lines in one frame.
  timers_tick(100, 0);
  EXPECT_EQ(timers_read(kCount(0)), 100u);
  EXPECT_EQ(timers_read(kCount(1)), 263u);
  EXPECT_EQ(timers_read(kCount(2)), 12u);  // 100 / 8, remainder dropped
  EXPECT_EQ(remainder(2), 0u);
}

TEST_F(Timers, SectionRoundTripAndLayout) {
  const uint16_t counts[3] = {0x0102, 0x0304, 0x0506};
  const uint32_t modes[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  const uint16_t targets[3] = {0x0708, 0x090A, 0x0B0C};
  const uint32_t toggles[3] = {1, 0, 1};
  const uint32_t rems[3] = {4, 2000, 7};
  timers_set_snapshot(counts, modes, targets, toggles, rems);

  // The layout is 48 little-endian bytes. Counts (3 × 2) start at 0, modes (3 × 4) at 6, targets
  // (3 × 2) at 18, toggles (3 × 4) at 24 and remainders (3 × 4) at 36. So remainder 1 begins at
  // byte 40.
  uint8_t body[TIMERS_SECTION_BYTES + 4] = {};
  // A cursor with a null buffer only counts bytes, giving the section size without writing
  // anything.
  PstWriteCursor sizing{nullptr, nullptr, 0};
  ASSERT_EQ(timers_state_write(&sizing), 1);
  EXPECT_EQ(sizing.count, 48u);
  PstWriteCursor c{body, body + sizeof body, 0};
  ASSERT_EQ(timers_state_write(&c), 1);
  ASSERT_EQ(c.count, 48u);
  EXPECT_EQ(body[0], 0x02);   // count 0 low byte
  EXPECT_EQ(body[5], 0x05);   // count 2 high byte
  EXPECT_EQ(body[6], 0x44);   // mode 0
  EXPECT_EQ(body[17], 0x99);  // mode 2 top byte
  EXPECT_EQ(body[18], 0x08);  // target 0
  EXPECT_EQ(body[24], 0x01);  // toggle 0
  EXPECT_EQ(body[40], 0xD0);  // remainder 1 = 0x7D0
  EXPECT_EQ(body[41], 0x07);
  EXPECT_EQ(body[44], 0x07);  // remainder 2

  // Re-initialising first shows the values come from the section, not from the earlier state.
  timers_init();
  ASSERT_EQ(timers_state_read(body, 48), 1);
  uint16_t c2[3], t2[3];
  uint32_t m2[3], g2[3], r2[3];
  timers_get_snapshot(c2, m2, t2, g2, r2);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(c2[i], counts[i]);
    EXPECT_EQ(m2[i], modes[i]);
    EXPECT_EQ(t2[i], targets[i]);
    EXPECT_EQ(g2[i], toggles[i]);
    EXPECT_EQ(r2[i], rems[i]);
  }
}

TEST_F(Timers, SectionRefusesOtherSizesAndShortCursors) {
  timers_write(kCount(0), 77);
  uint8_t body[64] = {};
  // Any length but 48, and a null body below, is refused, and the state is left alone: count 0
  // still reads 77.
  for (size_t len : {size_t{0}, size_t{47}, size_t{49}, size_t{64}}) {
    EXPECT_EQ(timers_state_read(body, len), 0) << len;
  }
  EXPECT_EQ(timers_state_read(nullptr, 48), 0);
  EXPECT_EQ(timers_read(kCount(0)), 77u);

  uint8_t small[47];
  PstWriteCursor c{small, small + sizeof small, 0};
  // A 47-byte buffer is one short, so nothing is written and the cursor's count stays at 0.
  EXPECT_EQ(timers_state_write(&c), 0);
  EXPECT_EQ(c.count, 0u);
}

}  // namespace
