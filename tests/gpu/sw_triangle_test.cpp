// Triangle coverage (fill rule, shared edges, degenerate triangles) and attribute
// interpolation, in VRAM and in the hi-res copy.
#include <gtest/gtest.h>

#include "sw_fixture.h"

namespace gpu_test {
namespace {

class SwTriangle : public SwFixture {};

constexpr uint16_t kWhite = 0x7FFF;
constexpr uint32_t kDirectPage = 0x100 | 8;  // texels at VRAM x 512 + u, row v

TEST_F(SwTriangle, RowsFollowTheFillRule) {
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, kWhite);
  const int want[5] = {4, 3, 2, 1, 0};
  for (int y = 0; y < 5; ++y) {
    int first = -1;
    EXPECT_EQ(row_count(y, &first), want[y]) << "row " << y;
    if (want[y]) {
      EXPECT_EQ(first, 0) << "row " << y;
    }
  }
  EXPECT_EQ(at(4, 0), 0) << "right end is not drawn";
}

TEST_F(SwTriangle, QuadSplitOnItsDiagonalCoversEachPixelOnce) {
  // Additive blending onto black: a pixel drawn twice would read 2.
  sw_set_semi_transparency(1, 1);
  const uint16_t one = rgb15(1, 1, 1);
  sw_draw_flat_triangle(2, 1, 13, 3, 1, 12, one);
  sw_draw_flat_triangle(13, 3, 1, 12, 11, 14, one);
  int covered = 0;
  for (int y = 0; y < 16; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < 16; ++x) {
      ASSERT_TRUE(at(x, y) == 0 || at(x, y) == one) << x << "," << y << " = " << at(x, y);
      if (at(x, y)) {
        if (first < 0) first = x;
        last = x;
        ++covered;
      }
    }
    // No gap along the shared diagonal: each row of the convex quad is one run.
    for (int x = first; first >= 0 && x <= last; ++x) EXPECT_EQ(at(x, y), one) << x << "," << y;
  }
  EXPECT_GT(covered, 100);
}

TEST_F(SwTriangle, DegenerateTrianglesDrawNothing) {
  sw_draw_flat_triangle(0, 5, 10, 5, 20, 5, kWhite);  // all on one row
  sw_draw_gouraud_triangle(0, 7, kWhite, 9, 7, kWhite, 3, 7, kWhite);
  at(512, 0) = kWhite;
  sw_draw_textured_triangle(0, 0, 0, 0, 4, 4, 0, 0, 8, 8, 0, 0, 0, 0, kDirectPage);  // collinear
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 32; ++x) EXPECT_EQ(at(x, y), 0) << x << "," << y;
}

TEST_F(SwTriangle, GouraudInterpolatesBetweenIntegerEdges) {
  // Row 0 runs from R 0 (x 0) to R 16 (x 8): R = trunc(16 x / 8); row 4 from R 0 to R 8.
  sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 8, 0, rgb15(16, 0, 0), 0, 8, rgb15(0, 0, 0));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), rgb15(2 * x, 0, 0)) << x;
  for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, 4), rgb15(2 * x, 0, 0)) << x;
  EXPECT_EQ(row_count(4), 3) << "x 0 holds R 0, which reads as empty";

  const uint16_t c = rgb15(5, 17, 29);
  sw_draw_gouraud_triangle(100, 100, c, 140, 110, c, 90, 130, c);
  for (int y = 100; y < 130; ++y)
    for (int x = 80; x < 150; ++x) ASSERT_TRUE(at(x, y) == 0 || at(x, y) == c) << x << "," << y;
}

TEST_F(SwTriangle, TexturedMapsTexelsAlongRowsAndSpans) {
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) at(512 + u, v) = static_cast<uint16_t>(u + 1 + 64 * v);
  sw_draw_textured_triangle(0, 100, 0, 0, 16, 100, 16, 0, 0, 116, 0, 16, 0, 0, kDirectPage);
  // Rows whose span length is a power of two interpolate exactly: pixel (x, r) = texel (x, r).
  for (int r : {0, 8, 12}) {
    EXPECT_EQ(row_count(100 + r), 16 - r) << r;
    for (int x = 0; x < 16 - r; ++x) EXPECT_EQ(at(x, 100 + r), x + 1 + 64 * r) << x << "," << r;
  }
}

TEST_F(SwTriangle, ShadedTexturedModulatesByTheInterpolatedColour) {
  at(512, 0) = rgb15(20, 20, 20);
  // All three vertices 0x404040 (5-bit 8): half intensity.
  sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x404040, 8, 0, 0, 0, 0x404040, 0, 8, 0, 0,
                                   0x404040, 0, 0, kDirectPage, 0);
  EXPECT_EQ(at(0, 0), rgb15(10, 10, 10));
  EXPECT_EQ(at(3, 3), rgb15(10, 10, 10));
  // Raw ignores the colour.
  sw_draw_shaded_textured_triangle(20, 0, 0, 0, 0x404040, 28, 0, 0, 0, 0x404040, 20, 8, 0, 0,
                                   0x404040, 0, 0, kDirectPage, 1);
  EXPECT_EQ(at(20, 0), rgb15(20, 20, 20));
}

TEST_F(SwTriangle, DrawingAreaClipsVramAndHires) {
  sw_renderer_set_scale(2);
  sw_set_draw_area(2, 0, 3, 511);
  sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, kWhite);
  int first = -1;
  EXPECT_EQ(row_count(0, &first), 2);
  EXPECT_EQ(first, 2);
  const auto hr = hires_scan(0, 0, 8, 1);
  for (int x = 0; x < 16; ++x) {
    const bool inside = x >= 4 && x <= 7;
    EXPECT_EQ(hr[x], inside ? 0xFFFFFFFFu : 0xFF000000u) << "hi-res x " << x;
  }
}

TEST_F(SwTriangle, PreciseVerticesPlaceTheHiresPass) {
  sw_renderer_set_scale(2);
  // x 10.5 in 16.16 lands at hi-res x 21; the VRAM pass uses the integer vertices.
  sw_set_precise_triangle(1, 688128, 0, 20 << 16, 0, 688128, 10 << 16);
  sw_draw_flat_triangle(10, 0, 20, 0, 10, 10, kWhite);
  auto hr = hires_scan(0, 0, 32, 1);
  EXPECT_EQ(hr[20], 0xFF000000u);
  EXPECT_EQ(hr[21], 0xFFFFFFFFu);
  EXPECT_EQ(at(10, 0), kWhite);
  // The precise vertices applied to that triangle only.
  sw_draw_flat_triangle(10, 20, 20, 20, 10, 30, kWhite);
  hr = hires_scan(0, 20, 32, 1);
  EXPECT_EQ(hr[20], 0xFFFFFFFFu);
}

TEST_F(SwTriangle, RejectedTexturedTriangleStillClearsPerTriangleState) {
  sw_renderer_set_scale(2);
  sw_set_precise_triangle(1, 688128, 0, 20 << 16, 0, 688128, 10 << 16);
  sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
  sw_draw_textured_triangle(0, 0, 0, 0, 4, 4, 0, 0, 8, 8, 0, 0, 0, 0, kDirectPage);
  // Precise vertices gone: the hi-res vertex is 2 x 10 = 20.
  sw_draw_flat_triangle(10, 0, 20, 0, 10, 10, kWhite);
  EXPECT_EQ(hires_scan(0, 0, 32, 1)[20], 0xFFFFFFFFu);
  // Perspective gone: the filtered sprite's limits get the last-texel adjustment.
  sw_set_texture_filter(1);
  at(512, 0) = kWhite;
  sw_draw_textured_triangle(0, 40, 0, 0, 16, 40, 16, 0, 0, 56, 0, 16, 0, 0, kDirectPage);
  EXPECT_EQ(sw_texel_limits().u_max, 15);
}

}  // namespace
}  // namespace gpu_test

namespace gpu_test {
namespace {

// Extreme coordinates from a hostile caller: nothing beyond VRAM is touched and the fixed-point
// and product arithmetic stays defined (the sanitizer build checks the latter).
TEST_F(SwTriangle, ExtremeCoordinatesStayDefined) {
  sw_renderer_set_scale(4);
  sw_wide_configure(400, 40);
  sw_wide_set_target(INT32_MAX);
  sw_set_texture_filter(1);
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  sw_draw_flat_triangle(lo, 0, hi, 0, 0, hi, kWhite);
  sw_draw_gouraud_triangle(lo, lo, kWhite, hi, lo, 0, lo, hi, kWhite);
  sw_draw_textured_triangle(lo, 0, hi, lo, hi, 0, lo, hi, 0, hi, lo, lo, 0, 0, kDirectPage);
  sw_draw_shaded_textured_triangle(lo, lo, hi, hi, 0xFFFFFF, hi, lo, lo, lo, 0, lo, hi, hi, lo,
                                   0xFFFFFF, hi, hi, 0x1FF, 0);
  sw_draw_flat_rect(lo, lo, hi, hi, kWhite);
  sw_draw_textured_rect(hi, hi, hi, hi, hi, hi, hi, hi, 0);
  sw_draw_textured_rect_scaled(lo, lo, hi, 3, lo, hi, hi, lo, lo, lo, 0x100);
  sw_copy_rect(hi, hi, hi, hi, 4, 2);
  sw_wide_feedback_rect(0, hi, lo, hi, lo, 2, 2, 255, 255, 255, 0, 1);
  sw_wide_emit_tile(hi, hi, lo, 0, 0, 0, 0, 0x100, 0, 0);
  const SwUvBox b = sw_tri_uv_limits(lo, lo, lo, hi, hi, lo, hi, lo, lo, hi, lo, hi, 0);
  for (int32_t c : {b.u_min, b.v_min, b.u_max, b.v_max}) {
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 255);
  }
  // Every primitive above lies outside VRAM or was refused.
  for (size_t i = 0; i < vram.size(); ++i) ASSERT_EQ(vram[i], 0) << i;
  // A fill starting at (INT32_MAX, INT32_MIN) wraps to (1023, 0); its width covers every column.
  sw_fill_rect(hi, lo, hi, 2, 1);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(row_count(y), y < 2 ? 1024 : 0) << y;
}

}  // namespace
}  // namespace gpu_test

namespace gpu_test {
namespace {

TEST_F(SwTriangle, PerspectiveDividesInterpolatedWeights) {
  for (int u = 0; u < 32; ++u) at(512 + u, 0) = static_cast<uint16_t>(u + 1);
  const uint32_t before = sw_perspective_triangle_count();
  // Row 0 spans x 0..7 from (U 0, w 1) to (U 16, w 3): U = 48a / (1 + 2a), a = x / 8.
  sw_set_perspective_triangle(1, 1.0f, 3.0f, 1.0f);
  sw_draw_textured_triangle(0, 0, 0, 0, 8, 0, 16, 0, 0, 8, 0, 0, 0, 0, kDirectPage);
  EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
  EXPECT_EQ(at(0, 0), 0 + 1);
  EXPECT_EQ(at(1, 0), 4 + 1);   // 6 / 1.25 = 4.8
  EXPECT_EQ(at(2, 0), 8 + 1);   // 12 / 1.5
  EXPECT_EQ(at(4, 0), 12 + 1);  // 24 / 2 (affine would give 8)
  EXPECT_EQ(at(6, 0), 14 + 1);  // 36 / 2.5 = 14.4
  // The weights applied to that triangle only: the same triangle again is affine.
  sw_draw_textured_triangle(0, 10, 0, 0, 8, 10, 16, 0, 0, 18, 0, 0, 0, 0, kDirectPage);
  EXPECT_EQ(at(4, 10), 8 + 1);
  // A zero weight disables it but is still not counted.
  sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(SwTriangle, TexturedUsesTheCurrentModulation) {
  at(512, 0) = rgb15(20, 10, 2);
  sw_set_color_modulation(64, 128, 255, 0);  // 5-bit 8, 16, 31
  sw_draw_textured_triangle(0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, kDirectPage);
  EXPECT_EQ(at(0, 0), rgb15(10, 10, 3));  // 20*8>>4, 10*16>>4, 2*31>>4
}

}  // namespace
}  // namespace gpu_test
