// Pixel pipeline rules: the write rule, the textured write rule, texel fetch at each depth
// through a CLUT, the texture window, the bilinear filter and the UV extent rules.
#include <gtest/gtest.h>

#include "sw_fixture.h"

namespace gpu_test {
namespace {

class SwPixel : public SwFixture {};

// A 1x1 flat rectangle at (x, 0) is one pass of the write rule.
struct BlendCase {
  int mode;
  uint16_t dst, src, want;
};

TEST_F(SwPixel, SemiTransparencyModesPerChannel) {
  const uint16_t b = rgb15(20, 10, 31), f = rgb15(8, 30, 4);
  const BlendCase cases[] = {
      {0, b, f, rgb15(14, 20, 17)},  // (B + F) >> 1
      {1, b, f, rgb15(28, 31, 31)},  // min(B + F, 31)
      {2, b, f, rgb15(12, 0, 27)},   // max(B - F, 0)
      {3, b, f, rgb15(22, 17, 31)},  // min(B + F / 4, 31)
      {3, rgb15(5, 5, 5), rgb15(3, 3, 3), rgb15(5, 5, 5)},  // F / 4 of 3 adds nothing
      // The destination's mask bit takes no part in blending and is not kept.
      {1, static_cast<uint16_t>(0x8000 | rgb15(1, 2, 3)), rgb15(1, 1, 1), rgb15(2, 3, 4)},
  };
  int x = 0;
  for (const auto& c : cases) {
    at(x, 0) = c.dst;
    sw_set_semi_transparency(1, c.mode);
    sw_draw_flat_rect(x, 0, 1, 1, c.src);
    EXPECT_EQ(at(x, 0), c.want) << "mode " << c.mode << " case " << x;
    ++x;
  }
  sw_set_semi_transparency(0, 1);
  at(x, 0) = b;
  sw_draw_flat_rect(x, 0, 1, 1, f);
  EXPECT_EQ(at(x, 0), f) << "opaque";
}

struct MaskCase {
  int set_mask, check_mask;
  uint16_t dst, want;
};

TEST_F(SwPixel, MaskSetAndCheck) {
  const uint16_t f = rgb15(7, 8, 9);
  const MaskCase cases[] = {
      {0, 0, 0x8000, f},                                   // plain write clears bit 15
      {1, 0, 0x0000, static_cast<uint16_t>(0x8000 | f)},   // set-mask forces bit 15
      {0, 1, 0x8123, 0x8123},                              // check-mask protects
      {0, 1, 0x0123, f},                                   // unprotected pixel is written
      {1, 1, 0x7FFF, static_cast<uint16_t>(0x8000 | f)},
  };
  int x = 0;
  for (const auto& c : cases) {
    at(x, 0) = c.dst;
    sw_set_mask_bits(c.set_mask, c.check_mask);
    sw_draw_flat_rect(x, 0, 1, 1, f);
    EXPECT_EQ(at(x, 0), c.want) << "case " << x;
    ++x;
  }
}

// 15-bit page 8: texels at VRAM x 512 + u, row v.
constexpr uint32_t kDirectPage = 0x100 | 8;

struct TexelCase {
  uint16_t texel;
  uint8_t mod;  // modulation, all three channels
  int raw, semi, set_mask;
  uint16_t dst, want;
};

TEST_F(SwPixel, TexturedWriteRule) {
  const uint16_t dst = rgb15(4, 4, 4);
  const TexelCase cases[] = {
      {0x0000, 128, 0, 0, 0, dst, dst},                        // 0 is transparent
      {0x0000, 128, 1, 1, 1, dst, dst},                        // ... in every mode
      {0x8000, 128, 0, 0, 0, dst, 0x8000},                     // 0x8000 is black, kept bit 15
      {0x8000, 128, 0, 1, 0, dst, static_cast<uint16_t>(0x8000 | dst)},  // and blended (mode 1)
      {rgb15(10, 20, 30), 128, 0, 1, 0, dst, rgb15(10, 20, 30)},  // no bit 15: never blended
      {static_cast<uint16_t>(0x8000 | rgb15(10, 20, 30)), 128, 0, 1, 0, dst,
       static_cast<uint16_t>(0x8000 | rgb15(14, 24, 31))},     // bit 15: blended
      {rgb15(10, 20, 1), 255, 0, 0, 0, dst, rgb15(19, 31, 1)},  // (T * 31) >> 4, capped
      {rgb15(10, 20, 1), 64, 0, 0, 0, dst, rgb15(5, 10, 0)},    // (T * 8) >> 4
      {static_cast<uint16_t>(0x8000 | rgb15(10, 20, 1)), 64, 1, 0, 0, dst,
       static_cast<uint16_t>(0x8000 | rgb15(10, 20, 1))},      // raw ignores modulation
      {rgb15(3, 3, 3), 128, 0, 0, 1, dst, static_cast<uint16_t>(0x8000 | rgb15(3, 3, 3))},
  };
  int x = 0;
  for (const auto& c : cases) {
    at(512 + x, 0) = c.texel;
    at(x, 10) = c.dst;
    sw_set_color_modulation(c.mod, c.mod, c.mod, c.raw);
    sw_set_semi_transparency(c.semi, 1);
    sw_set_mask_bits(c.set_mask, 0);
    sw_draw_textured_rect(x, 10, 1, 1, x, 0, 0, 0, kDirectPage);
    EXPECT_EQ(at(x, 10), c.want) << "case " << x;
    ++x;
  }
}

TEST_F(SwPixel, TexelDepthsThroughClut) {
  // Texture page 4 (VRAM x 256), CLUT at x 1020 of row 500 so indices past 3 wrap to column 0.
  const int clut_x = 1020, clut_y = 500;
  for (int i = 0; i < 256; ++i) at((clut_x + i) & 1023, clut_y) = static_cast<uint16_t>(0x100 + i);
  struct Case {
    const char* name;
    uint32_t page;
    uint16_t w0, w1;  // VRAM words at (256, 0) and (257, 0)
    uint16_t want[8];  // pixels for u = 0..7
  } cases[] = {
      {"4-bit", 0x004, 0x3210, 0xFEDC,
       {0x100, 0x101, 0x102, 0x103, 0x10C, 0x10D, 0x10E, 0x10F}},
      {"8-bit", 0x084, 0x2A05, 0x00FF, {0x105, 0x12A, 0x1FF, 0x100, 0x100, 0x100, 0x100, 0x100}},
      {"15-bit", 0x104, 0x1234, 0x4321, {0x1234, 0x4321, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (int x = 0; x < 8; ++x) at(256 + x, 0) = 0;
    at(256, 0) = c.w0;
    at(257, 0) = c.w1;
    for (int x = 0; x < 8; ++x) at(x, 20) = 0;
    sw_draw_textured_rect(0, 20, 8, 1, 0, 0, clut_x, clut_y, c.page);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 20), c.want[x]) << c.name << " u=" << x;
  }
  // CLUT X + index wraps at 1024: index 5 of the CLUT at 1020 is VRAM column 1.
  EXPECT_EQ(at(1, clut_y), 0x105);
}

TEST_F(SwPixel, PageYAndRowWrap) {
  // Page Y bit: texture row v + 256. 15-bit page 8 with bit 4: x 512, row 256 + v.
  at(512 + 3, 256 + 2) = 0x0AAA;
  sw_draw_textured_rect(0, 0, 1, 1, 3, 2, 0, 0, 0x100 | 0x10 | 8);
  EXPECT_EQ(at(0, 0), 0x0AAA);
}

TEST_F(SwPixel, TextureWindowRewritesCoordinates) {
  // 15-bit page 8; texel (u, v) = u + 1 + 64 v.
  for (int v = 0; v < 32; ++v)
    for (int u = 0; u < 32; ++u) at(512 + u, v) = static_cast<uint16_t>(u + 1 + 64 * v);
  // Mask X 3 (bits 3-4 of U), offset X 1; mask Y 2 (bit 4 of V), offset Y 2.
  const uint32_t window = 3 | 2 << 5 | 1 << 10 | 2 << 15;
  sw_set_texture_window(window);
  sw_draw_textured_rect(0, 0, 32, 32, 0, 0, 0, 0, kDirectPage);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int u = (x & ~24) | 8;   // (U AND NOT 24) OR ((3 AND 1) * 8)
      const int v = (y & ~16) | 16;  // (V AND NOT 16) OR ((2 AND 2) * 8)
      ASSERT_EQ(at(x, y), u + 1 + 64 * v) << x << "," << y;
    }
  }
  // Both masks 0: coordinates unchanged whatever the offsets.
  sw_set_texture_window(31 << 10 | 31u << 15);
  sw_draw_textured_rect(100, 0, 4, 1, 4, 1, 0, 0, kDirectPage);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(at(100 + x, 0), 4 + x + 1 + 64);
}

TEST_F(SwPixel, BilinearWeightsTexelsAndClampsToLimits) {
  // Two texels: R 0 and R 31, G 1. At pixel 1 the fetch sits at U' = 1.484375: fU = 124, the
  // neighbour is U 0 with weight 4 of 256 in each direction.
  at(512, 0) = rgb15(0, 1, 0);
  at(513, 0) = rgb15(31, 1, 0);
  sw_set_texture_filter(1);
  ASSERT_EQ(sw_texture_filter(), 1);
  sw_draw_textured_rect(0, 5, 2, 1, 0, 0, 0, 0, kDirectPage);
  // Pixel 0: neighbour U -1 clamps to the U minimum 0, V neighbours clamp to 0:
  // R = (1008 * 31 + 16 * 31) / 65536 = 0.
  EXPECT_EQ(at(0, 5), rgb15(0, 1, 0));
  // Pixel 1: R = (63504 + 1008) * 31 / 65536 = 30.
  EXPECT_EQ(at(1, 5), rgb15(30, 1, 0));
  const SwUvBox lim = sw_texel_limits();
  EXPECT_EQ(lim.u_min, 0);
  EXPECT_EQ(lim.u_max, 1);
  EXPECT_EQ(lim.v_max, 0);
}

TEST_F(SwPixel, FaithfulModeHoldsTheFilterOff) {
  sw_set_faithful_authority(1);
  sw_set_texture_filter(1);
  EXPECT_EQ(sw_texture_filter(), 0);
  sw_set_faithful_authority(0);
  EXPECT_EQ(sw_texture_filter(), 1);
  sw_set_texture_filter(0);
}

TEST(SwUvExtent, TriangleRule) {
  struct Case {
    const char* name;
    int x[3], y[3], u[3], v[3];
    int persp;
    SwUvBox want;
  } cases[] = {
      // Sprite's upper-left half: U grows right, V grows down; the last texel is never drawn.
      {"sprite", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, 0, {0, 0, 15, 15}},
      // Same vertices listed clockwise the other way: D < 0 flips G, same answer.
      {"reversed", {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, 0, {0, 0, 15, 15}},
      // U falling to the right raises the minimum instead.
      {"mirrored", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {0, 0, 16}, 0, {1, 0, 16, 15}},
      // Perspective: extent only.
      {"perspective", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, 1, {0, 0, 16, 16}},
      // U varying along both axes: no adjustment.
      {"diagonal", {0, 16, 0}, {0, 0, 16}, {0, 16, 16}, {0, 0, 0}, 0, {0, 0, 16, 0}},
      // Crossing a 256 boundary (250 XOR 260 >= 256): the whole page.
      {"wide", {0, 10, 0}, {0, 0, 10}, {250, 260, 250}, {3, 3, 4}, 0, {0, 3, 255, 3}},
  };
  for (const auto& c : cases) {
    const SwUvBox b = sw_tri_uv_limits(c.x[0], c.y[0], c.u[0], c.v[0], c.x[1], c.y[1], c.u[1],
                                       c.v[1], c.x[2], c.y[2], c.u[2], c.v[2], c.persp);
    EXPECT_EQ(b.u_min, c.want.u_min) << c.name;
    EXPECT_EQ(b.v_min, c.want.v_min) << c.name;
    EXPECT_EQ(b.u_max, c.want.u_max) << c.name;
    EXPECT_EQ(b.v_max, c.want.v_max) << c.name;
  }
}

TEST(SwUvExtent, RectangleRule) {
  struct Case {
    int ua, va, ub, vb;
    SwUvBox want;
  } cases[] = {
      {0, 0, 16, 8, {0, 0, 15, 7}},       // forward: maximum lowered
      {15, 7, -1, -1, {0, 0, 15, 7}},     // mirrored: minimum raised
      {5, 5, 5, 5, {5, 5, 5, 5}},         // empty extent stays
      {200, 0, 300, 1, {0, 0, 255, 0}},   // crosses 256: whole page
  };
  for (const auto& c : cases) {
    const SwUvBox b = sw_rect_uv_limits(c.ua, c.va, c.ub, c.vb);
    EXPECT_EQ(b.u_min, c.want.u_min) << c.ua;
    EXPECT_EQ(b.v_min, c.want.v_min) << c.ua;
    EXPECT_EQ(b.u_max, c.want.u_max) << c.ua;
    EXPECT_EQ(b.v_max, c.want.v_max) << c.ua;
  }
}

TEST_F(SwPixel, ScaleAndDrawAreaSetters) {
  sw_renderer_set_scale(0);
  EXPECT_EQ(sw_renderer_scale(), 1);
  sw_renderer_set_scale(-3);
  EXPECT_EQ(sw_renderer_scale(), 1);
  sw_renderer_set_scale(9);
  EXPECT_EQ(sw_renderer_scale(), 4);
  sw_renderer_set_scale(1);
  sw_set_draw_area(-5, -1, 2000, 600);
  int32_t l, t, r, b;
  sw_get_draw_area(&l, &t, &r, &b);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, 1023);
  EXPECT_EQ(b, 511);
  // right < left draws nothing.
  sw_set_draw_area(10, 0, 5, 511);
  sw_draw_flat_rect(0, 0, 20, 4, 0x7FFF);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(row_count(y), 0);
}

}  // namespace
}  // namespace gpu_test
