// Rectangles (flat, textured, scaled) and lines: extents, end points, hi-res blocks.
#include <gtest/gtest.h>

#include "sw_fixture.h"

namespace gpu_test {
namespace {

class SwRectLine : public SwFixture {};

constexpr uint16_t kWhite = 0x7FFF;
// Page bit 0x100 selects 15-bit texels, and page 8 starts at VRAM x 512.
constexpr uint32_t kDirectPage = 0x100 | 8;  // texels at VRAM x 512 + u, row v

// Counts non-zero pixels in the inclusive box from (x0, y0) to (x1, y1), read straight from the
// fixture's VRAM.
int count_all(SwFixture& f, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += f.vram[static_cast<size_t>(y) * 1024 + x] != 0;
  return n;
}

TEST_F(SwRectLine, FlatRectangleExtents) {
  // Zero width or zero height draws nothing, checked before the 1x1 case draws exactly one pixel.
  sw_draw_flat_rect(10, 10, 0, 5, kWhite);
  sw_draw_flat_rect(10, 10, 5, 0, kWhite);
  EXPECT_EQ(count_all(*this, 0, 0, 40, 40), 0);
  sw_draw_flat_rect(10, 10, 1, 1, kWhite);
  EXPECT_EQ(count_all(*this, 0, 0, 40, 40), 1);
  EXPECT_EQ(at(10, 10), kWhite);
  // Negative origin and the drawing area clip; nothing wraps.
  sw_set_draw_area(0, 0, 3, 511);
  // The rectangle spans x -2..7 and the area allows 0..3, so each row gets 4 pixels. Column 1023
  // stays empty, which shows a negative x is clipped, not wrapped.
  sw_draw_flat_rect(-2, 20, 10, 2, kWhite);
  EXPECT_EQ(row_count(20), 4);
  EXPECT_EQ(row_count(21), 4);
  EXPECT_EQ(at(1023, 20), 0);
}

TEST_F(SwRectLine, TexturedRectangleAtScaleTwoUsesTwoByTwoBlocks) {
  sw_renderer_set_scale(2);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) at(512 + u, v) = rgb15(u + 1, v + 1, 0);
  sw_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, kDirectPage);
  int written = 0;
  const auto hr = hires_scan(0, 0, 4, 4, &written);
  // A 4x4 region at scale 2 is 8x8 hi-res pixels, 64 in all.
  EXPECT_EQ(written, 4 * 4 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(hr[y * 8 + x], argb(x / 2 + 1, y / 2 + 1, 0)) << x << "," << y;
  // VRAM still receives the native-resolution texels alongside the hi-res copy.
  EXPECT_EQ(at(3, 3), rgb15(4, 4, 0));
}

TEST_F(SwRectLine, ScaledRectangleStretchesAndMirrors) {
  for (int u = 0; u < 32; ++u) at(512 + u, 0) = static_cast<uint16_t>(u + 1);
  // U0 = u + 15 to U1 = u - 1 over 16 pixels: first column u + 15, last u (u = 8).
  sw_draw_textured_rect_scaled(0, 0, 16, 1, 23, 0, 7, 0, 0, 0, kDirectPage);
  for (int m = 0; m < 16; ++m) EXPECT_EQ(at(m, 0), 23 - m + 1) << m;
  // 8 texels over 16 pixels: each twice.
  sw_draw_textured_rect_scaled(0, 2, 16, 1, 0, 0, 8, 0, 0, 0, kDirectPage);
  // The 0..8 span over 16 pixels advances half a texel per pixel, so texel m / 2 appears twice.
  for (int m = 0; m < 16; ++m) EXPECT_EQ(at(m, 2), m / 2 + 1) << m;
  // Zero size draws nothing.
  sw_draw_textured_rect_scaled(0, 4, 0, 4, 0, 0, 8, 8, 0, 0, kDirectPage);
  EXPECT_EQ(row_count(4), 0);
}

TEST_F(SwRectLine, LinesDrawBothEndPoints) {
  sw_draw_line(5, 5, 5, 5, kWhite);
  EXPECT_EQ(count_all(*this, 0, 0, 20, 20), 1);
  EXPECT_EQ(at(5, 5), kWhite);

  vram.assign(vram.size(), 0);
  // Shallow line (0,0)-(3,1): one pixel per column, both ends included, 4 pixels.
  sw_draw_line(0, 0, 3, 1, kWhite);
  EXPECT_EQ(count_all(*this, 0, 0, 20, 20), 4);
  EXPECT_EQ(at(0, 0), kWhite);
  EXPECT_EQ(at(1, 0), kWhite);
  EXPECT_EQ(at(2, 1), kWhite);
  EXPECT_EQ(at(3, 1), kWhite);

  // Drawn backwards, steep: (2, 4) to (0, 0) steps y every pixel.
  vram.assign(vram.size(), 0);
  // Steep lines step on y, so 5 rows each get exactly one pixel even though drawn end to start.
  sw_draw_line(2, 4, 0, 0, kWhite);
  EXPECT_EQ(count_all(*this, 0, 0, 20, 20), 5);
  for (int y = 0; y <= 4; ++y) EXPECT_EQ(row_count(y), 1) << y;
}

TEST_F(SwRectLine, ShadedLineSteps) {
  const uint16_t c0 = rgb15(3, 0, 0), c1 = rgb15(9, 0, 31);
  sw_draw_shaded_line(0, 0, c0, 1, 0, c1);
  EXPECT_EQ(at(0, 0), c0);
  EXPECT_EQ(at(1, 0), c1);
  // n = 4: R = 0 + 8k/4, B = 31 - 31k/4 truncated.
  sw_draw_shaded_line(0, 2, rgb15(0, 0, 31), 4, 2, rgb15(8, 0, 0));
  // R steps by 2 each pixel; B drops by 31k/4, with the quotient truncated.
  const int b[5] = {31, 24, 16, 8, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(at(k, 2), rgb15(2 * k, 0, b[k])) << k;
}

TEST_F(SwRectLine, LinePixelsOutsideVramOrAreaAreSkipped) {
  sw_set_draw_area(0, 0, 9, 511);
  // Points run from x -3 to 12, but only 0..9 fall in the area, giving 10 pixels starting at
  // column 0.
  sw_draw_line(-3, 7, 12, 7, kWhite);
  int first = -1;
  EXPECT_EQ(row_count(7, &first), 10);
  EXPECT_EQ(first, 0);
}

TEST_F(SwRectLine, LineAtScaleTwoWritesBlocks) {
  sw_renderer_set_scale(2);
  // At scale 2, VRAM pixels 1 and 2 become hi-res columns 2..5 on both rows. Every other column
  // scans out as opaque black, 0xFF000000.
  sw_draw_line(1, 0, 2, 0, kWhite);
  const auto hr = hires_scan(0, 0, 4, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(hr[y * 8 + x], (x >= 2 && x <= 5) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

}  // namespace
}  // namespace gpu_test
