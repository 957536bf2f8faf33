// Packet pre-dispatch: the 3-D-seen note, overhang statistics and the census.
#include <gtest/gtest.h>

#include "frontend/frontend_services.h"
#include "gpu_recorder.h"
#include "runtime/gpu/gp0_predispatch.h"
#include "runtime/gpu/gpu.h"

namespace gpu_test {
namespace {

// Packs an 11-bit X into bits 0-10 and an 11-bit Y from bit 16; xy(-5, 7) is 0x000707FB.
constexpr uint32_t xy(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x) & 0x7FFu) | (static_cast<uint32_t>(y) & 0x7FFu) << 16;
}

class GpuPredispatch : public RecordingGpu {
 protected:
  // The frame counter is set to 7000 before the base SetUp, so every note in these tests is
  // stamped with a known frame. TearDown puts the saved value back.
  void SetUp() override {
    saved_frame_ = s_frame_count;
    s_frame_count = 7000;
    RecordingGpu::SetUp();
    full_area();
  }
  void TearDown() override {
    // The census is switched off before the base TearDown initialises the GPU again.
    gpu_ws_census_set(0);
    s_frame_count = saved_frame_;
    RecordingGpu::TearDown();
  }
  // A flat triangle from x0 to x1 on row 0..10.
  void triangle(int32_t x0, int32_t x1) { gp0({0x20000000u, xy(x0, 0), xy(x1, 0), xy(x0, 10)}); }
  uint64_t saved_frame_ = 0;
};

TEST_F(GpuPredispatch, ShadedPolygonsMarkTheFrameAs3d) {
  EXPECT_EQ(gp0_3d_seen_this_frame(), 0);
  triangle(0, 10);
  EXPECT_EQ(gp0_3d_seen_this_frame(), 0) << "flat polygons do not count";
  // 0x30 is a shaded triangle: colour and vertex alternate, and the zero words are black colours.
  gp0({0x30000000u, xy(0, 0), 0, xy(10, 0), 0, xy(0, 10)});
  EXPECT_EQ(gp0_3d_seen_this_frame(), 1);
  EXPECT_EQ(gp0_3d_seen_frame(), 7000u);
  s_frame_count = 7001;
  // The per-frame query compares the stored frame with the counter, so advancing the counter
  // clears it while gp0_3d_seen_frame keeps 7000.
  EXPECT_EQ(gp0_3d_seen_this_frame(), 0);
  EXPECT_EQ(gp0_3d_seen_frame(), 7000u);
}

TEST_F(GpuPredispatch, OverhangFramesNeedMoreThanThreePolygonsPastTheMargin) {
  // The display is 256 wide after reset: X up to 256 + 24 is inside the margin.
  const uint32_t before = gp0_overhang_last_frame();
  // The margin is 24 pixels on each side of the 256 width: x 280 and -24 are inside, and 281 and
  // -25 are past it.
  for (int i = 0; i < 5; ++i) triangle(0, 280);
  for (int i = 0; i < 5; ++i) triangle(-24, 100);
  EXPECT_EQ(gp0_overhang_last_frame(), before);
  for (int i = 0; i < 3; ++i) triangle(0, 281);
  EXPECT_EQ(gp0_overhang_last_frame(), before) << "three are not enough";
  // This is the fourth polygon past the margin in frame 7000, so the frame is marked. It has no
  // marked frame before it, so the consecutive record stays unset.
  triangle(-25, 100);
  EXPECT_EQ(gp0_overhang_last_frame(), 7000u);
  EXPECT_NE(gp0_overhang_last_consecutive_frame(), 7000u);
  s_frame_count = 7001;
  // 7001 follows the marked 7000, so it counts as consecutive.
  for (int i = 0; i < 4; ++i) triangle(0, 300);
  EXPECT_EQ(gp0_overhang_last_frame(), 7001u);
  EXPECT_EQ(gp0_overhang_last_consecutive_frame(), 7001u);
  s_frame_count = 7003;
  for (int i = 0; i < 4; ++i) triangle(0, 300);
  EXPECT_EQ(gp0_overhang_last_consecutive_frame(), 7001u) << "7002 had none";
}

TEST_F(GpuPredispatch, CensusRecordsDrawingPackets) {
  gpu_ws_census_set(1);
  uint64_t seq0 = 0;
  gp0_census_ring(&seq0);
  // Only drawing packets enter the ring, so the sequence below advances by exactly one.
  gp0({0xE1000000u});  // not a drawing command
  dma(0x00012340u, {0x28000000u, xy(-5, 7), xy(40, 7), xy(-5, 20), xy(40, 20)});
  uint64_t seq1 = 0;
  const Gp0CensusRecord* ring = gp0_census_ring(&seq1);
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(seq1, seq0 + 1);
  // The ring index masks the sequence with GP0_CENSUS_RECORDS - 1.
  const Gp0CensusRecord& r = ring[seq0 & (GP0_CENSUS_RECORDS - 1u)];
  EXPECT_EQ(r.frame, 7000u);
  // The source is the address of the packet's first word as dma sent it.
  EXPECT_EQ(r.source_addr, 0x00012340u);
  EXPECT_EQ(r.x0, -5);
  EXPECT_EQ(r.y0, 7);
  EXPECT_EQ(r.min_x, -5);
  EXPECT_EQ(r.max_x, 40);
  EXPECT_EQ(r.opcode, 0x28);
  EXPECT_EQ(r.tagged, 0);
}

}  // namespace
}  // namespace gpu_test
