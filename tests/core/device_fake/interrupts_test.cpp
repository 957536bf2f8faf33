/*
 * Tests the interrupt controller and VBlank timing on the same device fake. It covers byte-masked
 * I_STAT and I_MASK writes, line raising, the CAUSE bit 0x400 mirror, VBlanks through direct
 * advances and through the scheduler, the memory-card hold, SPU sample events, the next-event
 * query and the save section. IRQ-context diagnostics are covered as well. InterruptsTest counts
 * calls to a static pump registered as the midframe audio pump. IrqCtxLogTest fills the global
 * ring by hand and clears it in TearDown.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "runtime/core/memory.h"
#include "runtime/gpu/pst_cursor.h"
#include "timebase_fixture.h"

using devfake::state;

namespace {

class InterruptsTest : public TimeBaseTest {
 protected:
  // Static because pump is registered as a bare function pointer with no context. SetUp zeroes it
  // for each test.
  static int pumps;
  static void pump() { ++pumps; }
  void SetUp() override {
    TimeBaseTest::SetUp();
    pumps = 0;
  }
};
int InterruptsTest::pumps = 0;

struct RegWrite {
  uint32_t before;
  uint32_t value;
  uint32_t byte_mask;
  uint32_t after;
};

// A status bit clears only where its byte is enabled and the written bit is 0. In the last case,
// bit 2 is written as 0 in an enabled byte, so 0xA5 becomes 0xA1.
TEST_F(InterruptsTest, StatusWritesAcknowledgeTheZeroBits) {
  const RegWrite cases[] = {
      {0x7FF, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FE},  // clears only VBlank
      {0x7FF, 0x00000000u, 0xFFFFFFFFu, 0x000},  // clears all 11 lines
      {0x7FF, 0x0000FFFFu, 0xFFFFFFFFu, 0x7FF},  // nothing written as 0 among the lines
      {0x7FF, 0x00000000u, 0x0000FF00u, 0x0FF},  // byte 1 only
      {0x7FF, 0x00000000u, 0x000000FFu, 0x700},  // byte 0 only
      {0x7FF, 0x00000000u, 0xFFFF0000u, 0x7FF},  // upper half: no line lives there
      {0x0A5, 0xFFFFFFFBu, 0x0000FFFFu, 0x0A1},
  };
  for (const RegWrite& c : cases) {
    // Reinitialising per case starts each from an empty status before raising the lines of before.
    interrupts_init();
    for (uint32_t line = 0; line < 11; ++line)
      if (c.before & (1u << line)) psx_irq_raise(line, 0);
    ASSERT_EQ(psx_irq_read_stat(), c.before);
    psx_irq_write_stat(c.value, c.byte_mask);
    EXPECT_EQ(psx_irq_read_stat(), c.after) << std::hex << c.value << " mask " << c.byte_mask;
  }
}

// Enabled bytes are replaced outright, and only the low 11 bits are kept: 0x12345678 leaves 0x678.
TEST_F(InterruptsTest, MaskWritesReplaceTheWrittenBytes) {
  const RegWrite cases[] = {
      {0x000, 0x0000FFFFu, 0x0000FFFFu, 0x7FF},
      {0x000, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FF},
      {0x7FF, 0x00000000u, 0x000000FFu, 0x700},
      {0x7FF, 0x00000000u, 0x0000FF00u, 0x0FF},
      {0x000, 0x12345678u, 0xFFFFFFFFu, 0x678},
      {0x00F, 0xFFFF0000u, 0xFFFF0000u, 0x00F},
  };
  for (const RegWrite& c : cases) {
    psx_irq_write_mask(c.before, 0xFFFFFFFFu);
    psx_irq_write_mask(c.value, c.byte_mask);
    EXPECT_EQ(psx_irq_read_mask(), c.after) << std::hex << c.value << " mask " << c.byte_mask;
  }
}

TEST_F(InterruptsTest, RaiseKeepsToTheElevenLines) {
  // The line number is taken modulo 32, and lines from 11 up set nothing.
  psx_irq_raise(11, 0);
  psx_irq_raise(31, 0);
  psx_irq_raise(43, 0);  // 43 & 31 = 11
  EXPECT_EQ(psx_irq_read_stat(), 0u);
  psx_irq_raise(10, 0);
  psx_irq_raise(32 + 3, 0);  // 35 & 31 = 3
  EXPECT_EQ(psx_irq_read_stat(), (1u << 10) | (1u << 3));
}

TEST_F(InterruptsTest, CauseIp2FollowsPendingAndMasked) {
  uint32_t cause = 0x8000007Cu;  // other bits must survive
  psx_irq_set_cause_ptr(&cause);
  // Bit 0x400 of the cause word is set only while some pending line is also unmasked. Every other
  // bit of it is preserved.
  psx_irq_raise(PSX_IRQ_CDROM, 0);
  EXPECT_EQ(cause, 0x8000007Cu);  // masked
  psx_irq_write_mask(1u << PSX_IRQ_CDROM, 0xFFFFFFFFu);
  EXPECT_EQ(cause, 0x8000047Cu);
  psx_irq_write_stat(~(1u << PSX_IRQ_CDROM), 0xFFFFFFFFu);
  EXPECT_EQ(cause, 0x8000007Cu);

  psx_irq_raise(PSX_IRQ_CDROM, 0);
  EXPECT_EQ(cause, 0x8000047Cu);
  psx_irq_write_mask(0, 0xFFFFFFFFu);
  EXPECT_EQ(cause, 0x8000007Cu);

  // Registering refreshes at once.
  psx_irq_write_mask(1u << PSX_IRQ_CDROM, 0xFFFFFFFFu);
  uint32_t other = 0;
  // Registering a pointer writes the current state into it at once.
  psx_irq_set_cause_ptr(&other);
  EXPECT_EQ(other, 0x400u);
  psx_irq_set_cause_ptr(nullptr);
}

TEST_F(InterruptsTest, ClearingAPendingVblankCountsAnAcknowledgement) {
  const uint64_t before = g_vblank_ack_count;
  // The counter moves only when a write clears a VBlank that was pending.
  psx_irq_write_stat(0, 0xFFFFFFFFu);  // nothing pending
  EXPECT_EQ(g_vblank_ack_count, before);
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  psx_irq_write_stat(0xFFFFFFFEu, 0xFFFFFFFFu);
  EXPECT_EQ(g_vblank_ack_count, before + 1);
}

TEST_F(InterruptsTest, TwoFramesInOneAdvanceRaiseTwoVblanks) {
  psx_set_midframe_audio_pump(pump);
  // One 2 * kFrame advance delivers both VBlanks and both pumps, and leaves the phase at 0 with a
  // full frame to the next.
  interrupts_advance_cycles((int)(2 * kFrame));
  EXPECT_EQ(interrupts_vblank_count(), 2u);
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(psx_irq_read_stat(), 1u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), kFrame);
}

TEST_F(InterruptsTest, ServiceThroughTheSchedulerRaisesEachFrame) {
  psx_set_midframe_audio_pump(pump);
  psx_cycle_count = 2 * kFrame;
  psx_devices_service_to_now();
  EXPECT_EQ(interrupts_vblank_count(), 2u);
  EXPECT_EQ(pumps, 2);
  // Through the scheduler, each frame is approached as kFrame - 1 cycles, then a single cycle onto
  // the VBlank.
  EXPECT_EQ(devfake::advances(devfake::kInterrupts),
            (std::vector<uint32_t>{kFrame - 1, 1, kFrame - 1, 1}));
}

TEST_F(InterruptsTest, NoVblankInsideAnExceptionHandler) {
  psx_set_in_exception(1);
  // Inside a handler the VBlank is held: cycles_to_vblank reports 0 (due) and nothing is
  // delivered. It is delivered by the first service after leaving, with 10 cycles of phase past
  // it.
  interrupts_advance_cycles((int)(kFrame + 10));
  EXPECT_EQ(interrupts_vblank_count(), 0u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
  psx_set_in_exception(0);
  interrupts_service_scheduled_events();
  EXPECT_EQ(interrupts_vblank_count(), 1u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 10u);
}

TEST_F(InterruptsTest, MemoryCardTrafficPostponesTheVblankUpToTenFrames) {
  state().card_active = 1;
  state().sio_seq = 7;
  psx_cycle_count = 1000;
  // With a card transfer active, a change of sio_seq starts a hold, noted at cycle 1000.
  interrupts_service_scheduled_events();  // SIO changed at cycle 1000

  psx_cycle_count = 1000 + 3ull * kFrame;
  interrupts_set_cycles_since_vblank(kFrame + 5);
  interrupts_service_scheduled_events();
  EXPECT_EQ(interrupts_vblank_count(), 0u);
  EXPECT_EQ(psx_irq_read_stat() & 1u, 0u);

  // One cycle short of 1000 + 10 frames, the overdue VBlank is still held.
  psx_cycle_count = 1000 + 10ull * kFrame - 1;
  interrupts_service_scheduled_events();
  EXPECT_EQ(interrupts_vblank_count(), 0u);

  psx_cycle_count = 1000 + 10ull * kFrame;
  interrupts_service_scheduled_events();
  EXPECT_EQ(interrupts_vblank_count(), 1u);
  // Once released, the VBlank keeps the 5 cycles of overshoot as its phase.
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);

  // New card traffic starts a new hold.
  state().sio_seq = 8;
  interrupts_set_cycles_since_vblank(kFrame);
  interrupts_service_scheduled_events();
  EXPECT_EQ(interrupts_vblank_count(), 1u);
  state().card_active = 0;
  // With the card inactive, the held VBlank is delivered at once.
  interrupts_service_scheduled_events();
  EXPECT_EQ(interrupts_vblank_count(), 2u);
}

TEST_F(InterruptsTest, SpuSampleDeadlineAndService) {
  psx_cycle_count = 1000;
  state().spu_ctrl = 0x40;
  // A deadline exists only with a pump registered, spu_ctrl holding 0x40 and
  // g_psx_spu_sample_events set.
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // no pump
  psx_set_midframe_audio_pump(pump);
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 536u);
  state().spu_ctrl = 0x3F;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  state().spu_ctrl = 0x40;
  g_psx_spu_sample_events = 0;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  g_psx_spu_sample_events = 1;

  // Boundaries fall on multiples of 768: 1000 is not one, 1536 is, and from 1536 the next is 768
  // away.
  psx_spu_sample_event_service();  // 1000 is not a sample boundary
  EXPECT_EQ(pumps, 0);
  psx_cycle_count = 1536;
  psx_spu_sample_event_service();
  EXPECT_EQ(pumps, 1);
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
}

TEST_F(InterruptsTest, SchedulerPumpsAtEachSampleBoundary) {
  psx_set_midframe_audio_pump(pump);
  state().spu_ctrl = 0x40;
  psx_cycle_count = 1000;
  psx_cycles_resync_after_restore(nullptr, 0);
  psx_cycle_count = 1000 + 536 + 768 + 10;
  // Devices are current at 1000. Each boundary is reached as n - 1 cycles then 1 (535 + 1 to 1536,
  // 767 + 1 to 2304), and 10 cycles finish at 2314.
  psx_devices_service_to_now();
  EXPECT_EQ(pumps, 2);  // at 1536 and 2304
  EXPECT_EQ(devfake::advances(devfake::kInterrupts),
            (std::vector<uint32_t>{535, 1, 767, 1, 10}));
}

TEST_F(InterruptsTest, NextEventHonoursTheMask) {
  interrupts_set_cycles_since_vblank(kFrame - 300);
  // With VBlank masked and no device events, there is no event. Unmasking gives the 300 cycles
  // left in the frame.
  EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);  // VBlank masked
  psx_irq_write_mask(1, 0xFFFFFFFFu);
  EXPECT_EQ(cycles_to_next_event(), 300u);
  state().next[devfake::kTimers] = 120;
  // The nearest distance wins: timers at 120 beat the VBlank, and DMA at 40 beats both.
  EXPECT_EQ(cycles_to_next_event(), 120u);
  EXPECT_EQ(state().last_irq_query_mask, 1u);
  state().deliverable_dma = 40;
  EXPECT_EQ(cycles_to_next_event(), 40u);
}

TEST_F(InterruptsTest, CosimHashIsFnv1aOverTheTimingState) {
  state().sio_seq = 3;
  psx_cycle_count = 3000;
  interrupts_service_scheduled_events();
  interrupts_set_cycles_since_vblank(0x12345);
  psx_set_in_exception(1);
  // The hash is seeded with the value passed in, and covers the timing state set above.
  EXPECT_EQ(interrupts_cosim_hash(0xCBF29CE484222325ull), 0xEAC52F32647A98D8ull);
  uint32_t cycles = 0;
  uint8_t in_exc = 0;
  interrupts_cosim_dump(&cycles, &in_exc);
  EXPECT_EQ(cycles, 0x12345u);
  EXPECT_EQ(in_exc, 1);
}

TEST_F(InterruptsTest, ResyncAfterRestoreLeavesTheRegisters) {
  psx_irq_raise(4, 0);
  psx_irq_write_mask(0x10, 0xFFFFFFFFu);
  interrupts_set_cycles_since_vblank(777);
  psx_set_in_exception(1);
  gpu_vblank_arm_deferred_present();
  // Resync clears the exception flag and the deferred present, but keeps status, mask and VBlank
  // phase.
  interrupts_resync_after_restore();
  EXPECT_EQ(psx_get_in_exception(), 0);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  EXPECT_EQ(psx_irq_read_stat(), 0x10u);
  EXPECT_EQ(psx_irq_read_mask(), 0x10u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 777u);
}

TEST_F(InterruptsTest, SectionRoundTripsAndAcceptsTheShortForm) {
  uint32_t cause = 0;
  psx_irq_set_cause_ptr(&cause);
  psx_irq_raise(2, 0);
  psx_irq_raise(9, 0);
  psx_irq_write_mask(0x204, 0xFFFFFFFFu);
  interrupts_set_cycles_since_vblank(0x00ABCDEF);

  PstWriteCursor count_only = {nullptr, nullptr, 0};
  ASSERT_EQ(interrupts_state_write(&count_only), 1);
  // The section is 12 bytes: status, mask and VBlank phase, each as 32 bits low byte first.
  EXPECT_EQ(count_only.count, 12u);
  uint8_t buf[12];
  PstWriteCursor c = {buf, buf + sizeof buf, 0};
  ASSERT_EQ(interrupts_state_write(&c), 1);
  const uint8_t expected[12] = {0x04, 0x02, 0, 0, 0x04, 0x02, 0, 0, 0xEF, 0xCD, 0xAB, 0x00};
  EXPECT_EQ(memcmp(buf, expected, 12), 0);
  PstWriteCursor small = {buf, buf + 11, 0};
  EXPECT_EQ(interrupts_state_write(&small), 0);

  interrupts_init();
  ASSERT_EQ(interrupts_state_read(buf, 12), 1);
  EXPECT_EQ(psx_irq_read_stat(), 0x204u);
  EXPECT_EQ(psx_irq_read_mask(), 0x204u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0x00ABCDEFu);
  EXPECT_EQ(cause & 0x400u, 0x400u);
  uint8_t again[12];
  PstWriteCursor c2 = {again, again + sizeof again, 0};
  ASSERT_EQ(interrupts_state_write(&c2), 1);
  EXPECT_EQ(memcmp(buf, again, 12), 0);

  // The 8-byte form restores the registers and resets the phase to 0.
  ASSERT_EQ(interrupts_state_read(buf, 8), 1);  // short form: no VBlank phase
  EXPECT_EQ(psx_irq_read_stat(), 0x204u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);

  interrupts_set_cycles_since_vblank(55);
  // Every other length is refused and leaves status and phase as they were.
  for (size_t len : {0, 4, 11, 13, 16}) {
    EXPECT_EQ(interrupts_state_read(buf, len), 0) << len;
    EXPECT_EQ(psx_irq_read_stat(), 0x204u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 55u);
  }
  psx_irq_set_cause_ptr(nullptr);
}

}  // namespace

#include "runtime/core/exceptions.h"

namespace {

class IrqCtxLogTest : public TimeBaseTest {
 protected:
  void TearDown() override {
    // The ring and its sequence are globals, so each test clears them to keep records from
    // reaching the next.
    memset(g_irqctx_ring, 0, sizeof g_irqctx_ring);
    g_irqctx_seq = 0;
    TimeBaseTest::TearDown();
  }
  static PsxIrqCtxRecord& push(uint32_t vblank) {
    // The slot index masks the sequence with ring size - 1, so the ring wraps.
    PsxIrqCtxRecord& r = g_irqctx_ring[g_irqctx_seq & (PSX_IRQCTX_RING_ENTRIES - 1u)];
    memset(&r, 0, sizeof r);
    r.seq = g_irqctx_seq++;
    r.vblank_delivered = vblank;
    return r;
  }
};

TEST_F(IrqCtxLogTest, PrintsTheNewestVblankDelivery) {
  testing::internal::CaptureStderr();
  // With no VBlank record, nothing is printed.
  interrupts_log_last_vblank_irqctx("x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  PsxIrqCtxRecord& vb = push(1);
  vb.cycle = 123456;
  vb.regs_restored = 1;
  vb.restore_decision = 0x21;
  vb.escape_reason = 3;
  vb.exit_pc = 0x80010000u;
  vb.epc = 0x80000048u;
  vb.v0_exit = 1;
  vb.v0_saved = 2;
  vb.v1_exit = 0xDEADBEEFu;
  vb.v1_saved = 4;
  push(0);  // newer, but not a VBlank delivery
  testing::internal::CaptureStderr();
  // The newest record with vblank_delivered set is printed, skipping the newer record without it.
  interrupts_log_last_vblank_irqctx(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxvesk: rb irqctx ? vb seq=0 cyc=123456 restored=1 same_thr=1 reason=3 "
            "exit_pc=80010000 epc=80000048 v0_exit=00000001 v0_saved=00000002 "
            "v1_exit=deadbeef v1_saved=00000004\n");
}

TEST_F(IrqCtxLogTest, FreezeDiagReportsChecksSinceVblank) {
  psx_interrupts_note_check();
  psx_interrupts_note_check();
  psx_set_in_exception(1);
  PsxFreezeDiag d;
  psx_get_freeze_diag(&d);
  // Each psx_interrupts_note_check adds one, and a delivered VBlank resets the count to 0.
  EXPECT_EQ(d.checks_since_vblank, 2u);
  EXPECT_EQ(d.in_exception, 1u);
  EXPECT_EQ(d.holdoff_cycles_left, 0u);
  psx_set_in_exception(0);
  interrupts_advance_cycles((int)kFrame);  // a VBlank restarts the count
  psx_get_freeze_diag(&d);
  EXPECT_EQ(d.checks_since_vblank, 0u);
}

}  // namespace
