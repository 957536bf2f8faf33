// The primitive decoder against a recording renderer table.
#include <gtest/gtest.h>

#include "gpu_recorder.h"
#include "runtime/gpu/gp0_decode.h"
#include "runtime/gpu/gpu.h"

namespace gpu_test {
namespace {

using Calls = std::vector<std::string>;

// A vertex word from signed X and Y (11-bit fields).
constexpr uint32_t xy(int32_t x, int32_t y) {
  // Each coordinate is masked to 11 bits, so negatives keep their two's-complement low bits; for
  // example, xy(-1, 511) is 0x01FF07FF.
  return (static_cast<uint32_t>(x) & 0x7FFu) | (static_cast<uint32_t>(y) & 0x7FFu) << 16;
}

class GpuDecode : public RecordingGpu {};

// A triangle is dropped once its X extent reaches 1024 or its Y extent 512. The offset of 512 is
// added to the drawn vertices, so −512, 511 and 0 print as 0, 1023 and 512. The colour 0xF8 in the
// red byte becomes 15-bit 0x001F.
TEST_F(GpuDecode, TriangleExtentLimits) {
  full_area(512, 0);
  const struct {
    int32_t x0, y0, x1, y1, x2, y2;
    bool drawn;
  } cases[] = {
      {-512, 0, 511, 0, 0, 100, true},    // X extent 1023
      {-512, 0, 512, 0, 0, 100, false},   // X extent 1024
      {0, 0, 10, 511, 0, 0, true},        // Y extent 511
      {0, -1, 10, 511, 0, 0, false},      // Y extent 512
  };
  for (const auto& c : cases) {
    g_calls.clear();
    gp0({0x200000F8u, xy(c.x0, c.y0), xy(c.x1, c.y1), xy(c.x2, c.y2)});
    EXPECT_EQ(draws().size(), c.drawn ? 1u : 0u) << c.x0 << "," << c.y0 << " " << c.x1;
  }
  g_calls.clear();
  gp0({0x200000F8u, xy(-512, 0), xy(511, 0), xy(0, 100)});
  EXPECT_EQ(draws(), Calls({"flat_tri 0 0 1023 0 512 100 001F"})) << "offset added";
}

// A quad is drawn as the triangles (v0, v1, v2) and (v2, v1, v3), each tested on its own. An
// oversized v0 leaves only the second, an oversized v3 only the first, and with both oversized
// nothing is drawn.
TEST_F(GpuDecode, QuadWithOneOversizedHalfDrawsTheOther) {
  full_area();
  gp0({0x280000F8u, xy(-800, 0), xy(300, 0), xy(0, 100), xy(300, 100)});
  EXPECT_EQ(draws(), Calls({"flat_tri 0 100 300 0 300 100 001F"}));
  g_calls.clear();
  gp0({0x280000F8u, xy(0, 0), xy(300, 0), xy(0, 100), xy(-800, 100)});
  EXPECT_EQ(draws(), Calls({"flat_tri 0 0 300 0 0 100 001F"}));
  g_calls.clear();
  gp0({0x280000F8u, xy(-800, 0), xy(300, 0), xy(0, 100), xy(-800, 100)});
  EXPECT_EQ(draws(), Calls());
}

// An axis-aligned semi-transparent quad becomes one 40 × 20 rect after the semi call. The opaque
// quad with the same corners still splits into two triangles.
TEST_F(GpuDecode, SemiTransparentRectangularQuadIsOneRectangle) {
  full_area();
  gp0({0x2A0000F8u, xy(10, 10), xy(50, 10), xy(10, 30), xy(50, 30)});
  EXPECT_EQ(calls_matching({"semi", "flat_rect", "flat_tri"}),
            Calls({"semi 1 0", "flat_rect 10 10 40 20 001F"}));
  g_calls.clear();
  gp0({0x280000F8u, xy(10, 10), xy(50, 10), xy(10, 30), xy(50, 30)});
  EXPECT_EQ(draws(), Calls({"flat_tri 10 10 50 10 10 30 001F", "flat_tri 10 30 50 10 50 30 001F"}));
  g_calls.clear();
  // Semi-transparent but not axis-aligned: two triangles.
  gp0({0x2A0000F8u, xy(10, 10), xy(50, 12), xy(10, 30), xy(50, 30)});
  EXPECT_EQ(draws().size(), 2u);
}

// With offset (0, 8), the quad covering the display becomes one rect at y 8. Starting at y 1, it
// misses the top and splits.
TEST_F(GpuDecode, FullScreenFlatQuadIsOneRectangle) {
  full_area(0, 8);
  // The display is 256 x 240 after reset; the quad covers it.
  gp0({0x28000000u, xy(0, 0), xy(320, 0), xy(0, 240), xy(320, 240)});
  EXPECT_EQ(draws(), Calls({"flat_rect 0 8 320 240 0000"}));
  g_calls.clear();
  gp0({0x28000000u, xy(0, 1), xy(320, 1), xy(0, 240), xy(320, 240)});  // misses the top
  EXPECT_EQ(draws().size(), 2u);
}

// Words are sent one at a time, with the source set to the GP0 port before each. A flat rect's
// size word holds the width in its low half and the height in its high half, and larger sizes are
// cut to 1023 × 511. Commands 0x68, 0x70 and 0x78 carry fixed sizes of 1, 8 and 16.
TEST_F(GpuDecode, RectangleSizeRules) {
  full_area();
  const struct {
    std::vector<uint32_t> words;
    const char* draw;
  } cases[] = {
      {{0x600000F8u, xy(0, 0), 0x025807D0u}, "flat_rect 0 0 1023 511 001F"},  // 2000 x 600
      {{0x600000F8u, xy(0, 0), 0xFFFF0005u}, "flat_rect 0 0 5 511 001F"},
      {{0x64808080u, xy(0, 0), 0x00000000u, 0x00100406u}, "tex_rect 0 0 6 16 0 0 0 0 000"},
      {{0x680000F8u, xy(3, 4)}, "flat_rect 3 4 1 1 001F"},
      {{0x700000F8u, xy(3, 4)}, "flat_rect 3 4 8 8 001F"},
      {{0x780000F8u, xy(3, 4)}, "flat_rect 3 4 16 16 001F"},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    for (uint32_t w : c.words) {
      gpu_set_gp0_source(0x1F801810u);
      gpu_write_gp0(w);
    }
    EXPECT_EQ(draws(), Calls({c.draw}));
  }
  g_calls.clear();
  // A zero width draws nothing, even with a height of 5.
  gp0({0x600000F8u, xy(0, 0), 0x00050000u});  // width 0
  EXPECT_EQ(draws(), Calls());
}

TEST_F(GpuDecode, RectanglesOutsideTheDrawingAreaAreDropped) {
  // E3 and E4 set the inclusive drawing area (100,100)-(199,199), with x in bits 0–9 and y from
  // bit 10; E5 sets a zero offset. A variable rect wholly outside the area is dropped, while one
  // reaching x 100 is passed on unclipped.
  gp0({0xE3000000u | 100u | 100u << 10, 0xE4000000u | 199u | 199u << 10, 0xE5000000u});
  g_calls.clear();
  gp0({0x600000F8u, xy(90, 100), 0x0001000Au});  // ends at x 99
  gp0({0x600000F8u, xy(91, 100), 0x0001000Au});  // covers x 100
  gp0({0x780000F8u, xy(0, 0)});                  // 16 x 16 flat: drawn without the test
  EXPECT_EQ(draws(), Calls({"flat_rect 91 100 10 1 001F", "flat_rect 0 0 16 16 001F"}));
}

// When a textured quad's texture coordinates span 16 texels for 16 pixels, it becomes one
// tex_rect. With 15 texels for 16 pixels it becomes tex_rect_scaled, and a sheared quad splits
// into triangles. The colour 0x808080 arrives as modulation 128 for each channel.
TEST_F(GpuDecode, TexturedSpriteQuadIsATexturedRectangle) {
  full_area(5, 6);
  const uint32_t clut = (5u << 6 | 2u) << 16;  // CLUT (32, 5)
  const uint32_t page = 0x0088u << 16;         // page X 8, depth 1
  gp0({0x2C808080u, xy(0, 0), clut | 0x0000u, xy(16, 0), page | 0x0010u, xy(0, 16), 0x1000u,
       xy(16, 16), 0x1010u});
  EXPECT_EQ(calls_matching({"mod", "tex_rect", "tex_rect_scaled", "tex_tri"}),
            Calls({"mod 128 128 128 0", "tex_rect 5 6 16 16 0 0 32 5 088"}));
  EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x088u) << "the page attribute sets the draw mode";
  g_calls.clear();
  // Texture 15 texels wide for 16 pixels: scaled.
  gp0({0x2C808080u, xy(0, 0), clut, xy(16, 0), page | 0x000Fu, xy(0, 16), 0x0F00u, xy(16, 16),
       0x0F0Fu});
  EXPECT_EQ(calls_matching({"tex_rect", "tex_rect_scaled", "tex_tri"}),
            Calls({"tex_rect_scaled 5 6 16 16 0 0 15 15 32 5 088"}));
  g_calls.clear();
  // Not a sprite: two textured triangles.
  gp0({0x2C808080u, xy(0, 0), clut, xy(16, 2), page | 0x0010u, xy(0, 16), 0x1000u, xy(16, 16),
       0x1010u});
  EXPECT_EQ(calls_matching({"tex_tri"}).size(), 2u);
}

// Gouraud colours convert per vertex: red 0xF8 gives 0x001F, green 0xF800 gives 0x03E0, and blue
// 0xF80000 gives 0x7C00. Lines keep the 1024-wide limit, and a negative end such as −1 is passed
// as is.
TEST_F(GpuDecode, ShadedPrimitivesPassTheirColours) {
  full_area();
  gp0({0x300000F8u, xy(0, 0), 0x0000F800u, xy(10, 0), 0x00F80000u, xy(0, 10)});
  EXPECT_EQ(draws(), Calls({"gouraud_tri 0 0 001F 10 0 03E0 0 10 7C00"}));
  g_calls.clear();
  gp0({0x500000F8u, xy(0, 0), 0x0000F800u, xy(1023, 0)});
  gp0({0x400000F8u, xy(0, 0), xy(-1, 511)});
  gp0({0x400000F8u, xy(-512, 0), xy(512, 0)});  // 1024 wide: dropped
  EXPECT_EQ(draws(), Calls({"shaded_line 0 0 001F 1023 0 03E0", "line 0 0 -1 511 001F"}));
}

// The fill converts 0x123456 to 0x08CA (0x56→10, 0x34→6, 0x12→2). It rounds x 783 down to 768 and
// width 17 up to 32, keeping y 261 and height 8. A copy size of 0 × 0 becomes 1024 × 512.
TEST_F(GpuDecode, FillAndCopyFields) {
  gp0({0x02123456u, 0x0105030Fu, 0x00080011u});
  gp0({0x80000000u, 0x00020001u, 0x00040003u, 0x00000000u});
  EXPECT_EQ(calls_matching({"fill", "copy"}),
            Calls({"fill 768 261 32 8 08CA", "copy 1 2 3 4 1024 512"}));
}

// The check accepts four distinct corners of a rectangle with nonzero width and height, in any
// order. A repeated corner or a zero height rejects the quad.
TEST(GpuDecodeShapes, AxisAlignedQuad) {
  const int32_t rx[4] = {0, 5, 0, 5}, ry[4] = {0, 0, 7, 7};
  EXPECT_EQ(ws_axis_aligned_quad(rx, ry), 1);
  const int32_t zx[4] = {5, 0, 0, 5}, zy[4] = {0, 7, 0, 7};  // any vertex order
  EXPECT_EQ(ws_axis_aligned_quad(zx, zy), 1);
  const int32_t dup_x[4] = {0, 5, 0, 0}, dup_y[4] = {0, 0, 7, 7};  // a corner twice
  EXPECT_EQ(ws_axis_aligned_quad(dup_x, dup_y), 0);
  const int32_t flat_x[4] = {0, 5, 0, 5}, flat_y[4] = {3, 3, 3, 3};
  EXPECT_EQ(ws_axis_aligned_quad(flat_x, flat_y), 0);
}

}  // namespace
}  // namespace gpu_test
