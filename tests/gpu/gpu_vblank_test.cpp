// The VBlank tick and the deferred present of netplay.
#include <gtest/gtest.h>

#include "gpu_session_doubles.h"
#include "runtime/core/interrupts.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vblank.h"

namespace gpu_test {
namespace {

// Counts callback runs. While g_rearm is positive, each run re-arms the deferred present from
// inside the callback; the rearm test uses this to show that one flush keeps running until nothing
// is armed.
int g_presents = 0;
int g_rearm = 0;
void count_present() {
  ++g_presents;
  if (g_rearm > 0) {
    --g_rearm;
    gpu_vblank_arm_deferred_present();
  }
}

class GpuVblank : public ::testing::Test {
 protected:
  void SetUp() override {
    g_session = SessionDouble{};
    // Every double answers 0 instead of passing through, so no real netplay, card or PC query
    // runs. With netplay off, a tick presents at once.
    g_session.netplay_active = 0;
    g_session.card_hold = 0;
    g_session.compiled_resume_pc = 0;
    g_session.last_check_pc = 0;
    g_session.sticky_pc = 0;
    g_presents = g_rearm = 0;
    gpu_init();
    gpu_vblank_clear_deferred_present();
    gpu_set_vblank_callback(count_present);
    psx_set_in_exception(0);
    psx_irq_write_stat(0, 0xFFFFFFFFu);
  }
  void TearDown() override {
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    psx_set_in_exception(0);
    psx_irq_write_stat(0, 0xFFFFFFFFu);
    g_session = SessionDouble{};
  }
  void netplay_tick() {
    g_session.netplay_active = 1;
    gpu_vblank_tick();
  }
};

TEST_F(GpuVblank, TickPresentsRaisesIrq0AndFlipsTheField) {
  // GPUSTAT bit 31 holds the current field, which each tick should toggle.
  const uint32_t lcf = gpu_read_gpustat() >> 31;
  gpu_vblank_tick();
  EXPECT_EQ(g_presents, 1);
  EXPECT_EQ(psx_irq_read_stat() & 1u, 1u);
  EXPECT_EQ(gpu_read_gpustat() >> 31, lcf ^ 1u);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(GpuVblank, InterlaceFieldFollowsTheFieldOnlyWhenInterlaced) {
  gpu_vblank_tick();
  EXPECT_EQ((gpu_read_gpustat() >> 13) & 1u, 0u);
  // GP1 command 0x08 with bit 5 set turns interlace on. Before this, bit 13 stays 0 whatever the
  // field.
  gpu_write_gp1(0x08000020u);
  for (int i = 0; i < 2; ++i) {
    gpu_vblank_tick();
    const uint32_t s = gpu_read_gpustat();
    // While interlaced, bit 13 is the inverse of bit 31 on every tick, so two ticks cover both
    // fields.
    EXPECT_EQ((s >> 13) & 1u, ((s >> 31) & 1u) ^ 1u);
  }
}

TEST_F(GpuVblank, NetplayRunsTheCallbackOnlyFromTheFlush) {
  // Under netplay the tick still raises IRQ 0 but only arms the present. The callback runs on the
  // first flush, and a second flush finds nothing armed.
  netplay_tick();
  EXPECT_EQ(g_presents, 0);
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
  EXPECT_EQ(psx_irq_read_stat() & 1u, 1u);
  gpu_vblank_flush_present();
  EXPECT_EQ(g_presents, 1);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  gpu_vblank_flush_present();
  EXPECT_EQ(g_presents, 1) << "nothing armed";
}

TEST_F(GpuVblank, FlushDuringAnExceptionKeepsThePresentArmed) {
  netplay_tick();
  psx_set_in_exception(1);
  gpu_vblank_flush_present();
  EXPECT_EQ(g_presents, 0);
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
  psx_set_in_exception(0);
  gpu_vblank_flush_present();
  EXPECT_EQ(g_presents, 1);
}

TEST_F(GpuVblank, FrameWaitLoopsAndCardAccessHoldThePresent) {
  const struct {
    int64_t compiled, last, sticky;
    int card;
    bool held;
  } cases[] = {
      {0x8006CD54, 0, 0, 0, true},
      {0x800768C8, 0x80010000, 0, 0, true},
      {0, 0x8006CD54, 0, 0, true},
      {0, 0, 0x800768C8, 0, true},
      {0x80010000, 0x8006CD54, 0, 0, false},  // the compiled resume PC comes first
      {0, 0x80010000, 0x8006CD54, 0, false},  // the sticky PC only when both are 0
      {0, 0, 0, 1, true},
      {0, 0, 0, 0, false},
  };
  // The PC tested is the compiled resume PC when non-zero, else the last check PC when non-zero,
  // else the sticky PC. A held present stays armed, and card hold also holds it.
  for (const auto& c : cases) {
    gpu_vblank_clear_deferred_present();
    g_presents = 0;
    // The doubles change only after the tick, so they affect the flush alone.
    netplay_tick();
    g_session.compiled_resume_pc = c.compiled;
    g_session.last_check_pc = c.last;
    g_session.sticky_pc = c.sticky;
    g_session.card_hold = c.card;
    gpu_vblank_flush_present();
    EXPECT_EQ(g_presents, c.held ? 0 : 1) << std::hex << c.compiled << " " << c.last;
    EXPECT_EQ(gpu_vblank_present_pending(), c.held ? 1 : 0);
  }
}

TEST_F(GpuVblank, ARearmingCallbackRunsAgainInTheSameFlush) {
  netplay_tick();
  g_rearm = 2;
  gpu_vblank_flush_present();
  // Three runs: the armed present plus the two re-arms the callback made, all inside this one
  // flush.
  EXPECT_EQ(g_presents, 3);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(GpuVblank, FlushWithoutCallbackClearsArmed) {
  gpu_set_vblank_callback(nullptr);
  netplay_tick();
  // Without a callback, the netplay tick arms nothing. A manual arm is then cleared by the flush
  // without any present.
  EXPECT_EQ(gpu_vblank_present_pending(), 0) << "nothing to defer";
  gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  EXPECT_EQ(g_presents, 0);
}

}  // namespace
}  // namespace gpu_test
