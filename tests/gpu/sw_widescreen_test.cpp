// Widescreen target surfaces: the buffer cache, view, clears, the wide pass of primitives,
// feedback copies and wide scan-out.
#include <gtest/gtest.h>

#include <vector>

#include "service_doubles.h"
#include "sw_fixture.h"

namespace gpu_test {
namespace {

constexpr uint16_t kRed = 0x001F;
constexpr uint32_t kRedArgb = 0xFFFF0000u;
constexpr uint32_t kBlack = 0xFF000000u;

class SwWide : public SwFixture {
 protected:
  void TearDown() override {
    reset_doubles();
    SwFixture::TearDown();
  }
  // One wide row of key's surface at scale 1 (empty when there is no surface).
  std::vector<uint32_t> wide_row(int key, int y) {
    std::vector<uint32_t> out(static_cast<size_t>(sw_wide_width()) * sw_renderer_scale() *
                              sw_renderer_scale());
    const int n = sw_render_wide_display(out.data(), sw_wide_width() * sw_renderer_scale() * 4,
                                         key, y, 1);
    if (n == 0) out.clear();
    return out;
  }
};

TEST_F(SwWide, PrimitivesLandBetweenTheMargins) {
  sw_wide_configure(400, 40);  // inner width 320
  sw_wide_set_target(0);
  sw_draw_flat_rect(10, 3, 5, 1, kRed);
  auto row = wide_row(0, 3);
  ASSERT_EQ(row.size(), 400u);
  for (int c = 0; c < 400; ++c) EXPECT_EQ(row[c], (c >= 50 && c < 55) ? kRedArgb : kBlack) << c;
  // Spanning the displayed width from its left edge: the whole surface, margins included.
  sw_draw_flat_rect(0, 4, 320, 1, kRed);
  row = wide_row(0, 4);
  for (int c = 0; c < 400; ++c) ASSERT_EQ(row[c], kRedArgb) << c;
  // Triangles and lines move by the margin too.
  sw_draw_flat_triangle(0, 6, 4, 6, 0, 10, kRed);
  sw_draw_line(2, 12, 3, 12, kRed);
  row = wide_row(0, 6);
  for (int c = 0; c < 60; ++c) EXPECT_EQ(row[c], (c >= 40 && c < 44) ? kRedArgb : kBlack) << c;
  row = wide_row(0, 12);
  for (int c = 0; c < 60; ++c) EXPECT_EQ(row[c], (c == 42 || c == 43) ? kRedArgb : kBlack) << c;
}

TEST_F(SwWide, ViewShiftAndInsetsClip) {
  sw_wide_configure(400, 40);
  sw_wide_set_view(1, 8, 45, 0);
  sw_wide_set_target(0);
  sw_draw_flat_rect(-10, 0, 20, 1, kRed);  // lands at 38..57, inset clips below 45
  const auto row = wide_row(0, 0);
  for (int c = 0; c < 70; ++c) EXPECT_EQ(row[c], (c >= 45 && c < 58) ? kRedArgb : kBlack) << c;
  sw_wide_set_view(0, 5, 6, 7);  // inactive: stores zeros, so the rect lands at 30..49
  sw_draw_flat_rect(-10, 1, 20, 1, kRed);
  EXPECT_EQ(wide_row(0, 1)[30], kRedArgb);
}

TEST_F(SwWide, CacheHoldsFourKeysAndNeverEvicts) {
  sw_wide_configure(64, 8);
  for (int key : {0, 320, 640, 960}) {
    sw_wide_set_target(key);
    sw_draw_flat_rect(key, 0, 1, 1, kRed);
  }
  sw_wide_set_target(100);
  EXPECT_TRUE(wide_row(100, 0).empty()) << "fifth key gets no buffer";
  sw_wide_set_target(320);
  EXPECT_EQ(wide_row(320, 0)[8], kRedArgb);
  // Same W keeps contents, another W drops them.
  sw_wide_configure(64, 4);
  EXPECT_EQ(wide_row(320, 0)[8], kRedArgb);
  sw_wide_configure(96, 4);
  EXPECT_TRUE(wide_row(320, 0).empty());
  EXPECT_TRUE(wide_row(12345, 0).empty()) << "never targeted";
  // A scale change frees them too.
  sw_wide_set_target(0);
  EXPECT_FALSE(wide_row(0, 0).empty());
  sw_renderer_set_scale(2);
  EXPECT_TRUE(wide_row(0, 0).empty());
  EXPECT_EQ(sw_wide_width(), 96);
}

TEST_F(SwWide, ClearsAndMargins) {
  sw_wide_configure(40, 5);
  sw_wide_clear(0, 2, 2, kRed);
  auto row = wide_row(0, 3);
  for (int c = 0; c < 40; ++c) ASSERT_EQ(row[c], kRedArgb);
  EXPECT_EQ(wide_row(0, 4)[0], kBlack);
  sw_wide_clear_margins(0, 4, 1, 0x03E0, 2);  // right side only
  row = wide_row(0, 4);
  for (int c = 0; c < 40; ++c) EXPECT_EQ(row[c], c >= 35 ? 0xFF00FF00u : kBlack) << c;
  // M = 0, or 2M >= W: nothing.
  sw_wide_configure(40, 0);
  sw_wide_clear_margins(0, 5, 1, kRed, 3);
  sw_wide_configure(40, 20);
  sw_wide_clear_margins(0, 5, 1, kRed, 3);
  row = wide_row(0, 5);
  for (int c = 0; c < 40; ++c) ASSERT_EQ(row[c], kBlack) << c;
}

TEST_F(SwWide, FeedbackCopiesBetweenSurfaces) {
  sw_wide_configure(32, 4);
  sw_wide_clear(320, 0, 1, rgb15(8, 0, 0));
  sw_wide_set_target(0);
  // From key 320's VRAM x 320..321 to key 0's x 0..1, modulation 128, no blending.
  sw_wide_feedback_rect(320, 320, 0, 0, 0, 2, 1, 128, 128, 128, 0, -1);
  auto row = wide_row(0, 0);
  EXPECT_EQ(row[3], kBlack);
  EXPECT_EQ(row[4], argb(8, 0, 0));
  EXPECT_EQ(row[5], argb(8, 0, 0));
  EXPECT_EQ(row[6], kBlack);
  // Additive blend mode 1 applies because the copy sets bit 15.
  sw_wide_feedback_rect(320, 320, 0, 0, 0, 1, 1, 128, 128, 128, 0, 1);
  EXPECT_EQ(wide_row(0, 0)[4], argb(16, 0, 0));
  // The current surface as its own source: nothing.
  sw_wide_feedback_rect(0, 0, 0, 10, 0, 1, 1, 128, 128, 128, 0, -1);
  EXPECT_EQ(wide_row(0, 0)[14], kBlack);
}

TEST_F(SwWide, BackdropRectanglesStretchAboutTheDisplayCentre) {
  g_backdrop_answer = 1;
  sw_wide_configure(400, 40);  // I = 320, C = 160, F = W / I = 1.25
  sw_wide_set_target(0);
  // L = 160 + 1.25 (0 - 160) = -40, R = 160: drawn at E + L = 0, 200 wide.
  sw_draw_flat_rect(0, 0, 160, 1, kRed);
  auto row = wide_row(0, 0);
  for (int c = 0; c < 400; ++c) ASSERT_EQ(row[c], c < 200 ? kRedArgb : kBlack) << c;
  // F from the percentage: 50 % gives L = 80, R = 160.
  sw_set_backdrop_stretch(1, 50);
  sw_draw_flat_rect(0, 1, 160, 1, kRed);
  row = wide_row(0, 1);
  for (int c = 0; c < 400; ++c) ASSERT_EQ(row[c], (c >= 120 && c < 200) ? kRedArgb : kBlack) << c;
  // Halves round away from zero: with 150 %, x 1 gives -78.5 -> -79 and x 2 gives -77.
  sw_wide_configure(520, 100);  // I = 320 again
  sw_wide_set_target(0);
  sw_set_backdrop_stretch(1, 150);
  sw_draw_flat_rect(1, 2, 1, 1, kRed);
  row = wide_row(0, 2);
  for (int c = 0; c < 40; ++c) EXPECT_EQ(row[c], (c == 21 || c == 22) ? kRedArgb : kBlack) << c;
  // Switched off, or not a backdrop primitive: no stretch.
  sw_set_backdrop_stretch(0, 0);
  sw_draw_flat_rect(1, 3, 1, 1, kRed);
  EXPECT_EQ(wide_row(0, 3)[101], kRedArgb);
  sw_set_backdrop_stretch(1, 0);
  g_backdrop_answer = 0;
  sw_draw_flat_rect(1, 4, 1, 1, kRed);
  EXPECT_EQ(wide_row(0, 4)[101], kRedArgb);
}

TEST_F(SwWide, FullDumpNeedsTheWholeCapacity) {
  sw_wide_configure(8, 1);
  sw_wide_clear(0, 0, 512, kRed);
  std::vector<uint32_t> out(8 * 512, 0);
  int32_t w = 0, h = 0;
  EXPECT_EQ(sw_wide_dump_full(out.data(), 8 * 512 - 1, &w, &h, 0), 0);
  EXPECT_EQ(out[0], 0u) << "nothing written";
  EXPECT_EQ(sw_wide_dump_full(out.data(), 8 * 512, &w, &h, 0), 8 * 512);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(out[8 * 512 - 1], kRedArgb);
}

}  // namespace
}  // namespace gpu_test
