// --display-png shows what the guest drew: a bare-metal program drawing through the GP0 port
// and a DMA 2 linked list (shapes of run_draw.h), and the sample's rotating cube.
#include <gtest/gtest.h>

#include <set>

#include "run_child.h"
#include "run_draw.h"

using run_test::Image;
using run_test::RunResult;
using run_test::TempDir;
using run_test::decode_png;
using run_test::from_gpu_colour;

namespace {

std::string show(Image::Pixel p) {
  char s[16];
  snprintf(s, sizeof s, "%02X%02X%02X", p.r, p.g, p.b);
  return s;
}

TEST(RunDisplay, DrawProgramShowsItsShapes) {
  TempDir dir;
  const RunResult r = run_psx(dir, {"--frames", "8", "--tty", "--exe", PSX_RUN_DRAW_EXE,
                                    "--display-png", "display.png", "--vram-png", "vram.png"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> want_tty = {"PSXVesk stand-in BIOS", "draw: dma done",
                                             "draw: done"};
  ASSERT_EQ(r.tty(), want_tty) << r.out;

  Image img;
  ASSERT_EQ(decode_png(r.path("display.png"), &img), "");
  ASSERT_EQ(img.width, 320u);
  ASSERT_EQ(img.height, 240u);

  const Image::Pixel bg = from_gpu_colour(DRAW_BG_COLOUR);
  EXPECT_EQ(show(bg), "204060");  // 0x00BBGGRR: red is the low byte
  struct Point {
    uint32_t x, y;
    uint32_t colour;  // GPU colour word of the shape there, or the background
    const char* what;
  };
  const Point points[] = {
      // GP0 flat rectangle: corners in, one past each edge out.
      {16, 16, DRAW_RECT_COLOUR, "rect top-left"},
      {63, 47, DRAW_RECT_COLOUR, "rect bottom-right"},
      {64, 47, DRAW_BG_COLOUR, "right of rect"},
      {63, 48, DRAW_BG_COLOUR, "below rect"},
      {15, 16, DRAW_BG_COLOUR, "left of rect"},
      // GP0 fill.
      {80, 16, DRAW_FILL_COLOUR, "fill top-left"},
      {111, 47, DRAW_FILL_COLOUR, "fill bottom-right"},
      {112, 30, DRAW_BG_COLOUR, "right of fill"},
      // GP0 flat triangle (hypotenuse x + y = 208).
      {129, 17, DRAW_TRI_COLOUR, "triangle right-angle corner"},
      {150, 40, DRAW_TRI_COLOUR, "triangle inside"},
      {180, 40, DRAW_BG_COLOUR, "beyond the triangle's hypotenuse"},
      // DMA flat rectangle.
      {16, 128, DRAW_DMA_RECT_COLOUR, "dma rect top-left"},
      {63, 159, DRAW_DMA_RECT_COLOUR, "dma rect bottom-right"},
      {64, 140, DRAW_BG_COLOUR, "right of dma rect"},
      {40, 160, DRAW_BG_COLOUR, "below dma rect"},
      // DMA flat quad: the right and bottom edges are not drawn.
      {96, 128, DRAW_DMA_QUAD_COLOUR, "dma quad top-left"},
      {159, 191, DRAW_DMA_QUAD_COLOUR, "dma quad bottom-right"},
      {160, 150, DRAW_BG_COLOUR, "dma quad right edge"},
      {120, 192, DRAW_BG_COLOUR, "dma quad bottom edge"},
      {95, 150, DRAW_BG_COLOUR, "left of dma quad"},
      // DMA flat triangle (hypotenuse x + y = 384).
      {193, 129, DRAW_DMA_TRI_COLOUR, "dma triangle corner"},
      {210, 150, DRAW_DMA_TRI_COLOUR, "dma triangle inside"},
      {240, 170, DRAW_BG_COLOUR, "beyond the dma triangle's hypotenuse"},
      // Background elsewhere.
      {0, 0, DRAW_BG_COLOUR, "top-left corner"},
      {319, 239, DRAW_BG_COLOUR, "bottom-right corner"},
      {300, 200, DRAW_BG_COLOUR, "below the shapes"},
      {290, 100, DRAW_BG_COLOUR, "beyond the shaded triangle"},
  };
  for (const Point& p : points)
    EXPECT_EQ(show(img.at(p.x, p.y)), show(from_gpu_colour(p.colour)))
        << p.what << " at " << p.x << "," << p.y;

  // The shaded triangle: each vertex's own channel leads near it; its centroid mixes all three
  // about equally (a third of 0xF8 each, give or take the interpolation's rounding).
  struct Shade {
    uint32_t x, y;
    int lead;  // 0 red, 1 green, 2 blue; -1 the centroid
  };
  const Shade shades[] = {{209, 17, 0}, {300, 18, 1}, {209, 108, 2}, {240, 48, -1}};
  for (const Shade& s : shades) {
    const Image::Pixel p = img.at(s.x, s.y);
    const int c[3] = {p.r, p.g, p.b};
    for (int k = 0; k < 3; k++) {
      if (s.lead < 0) {
        EXPECT_GE(c[k], 0x40) << "centroid channel " << k << ": " << show(p);
        EXPECT_LE(c[k], 0x68) << "centroid channel " << k << ": " << show(p);
      } else if (k == s.lead) {
        EXPECT_GE(c[k], 0xE0) << "near vertex " << s.lead << ": " << show(p);
      } else {
        EXPECT_LE(c[k], 0x18) << "near vertex " << s.lead << ": " << show(p);
      }
    }
  }

  // The display area is VRAM (0,0)..(319,239): the VRAM dump agrees with it there.
  Image vram;
  ASSERT_EQ(decode_png(r.path("vram.png"), &vram), "");
  ASSERT_EQ(vram.width, 1024u);
  ASSERT_EQ(vram.height, 512u);
  for (const Point& p : points) EXPECT_EQ(show(vram.at(p.x, p.y)), show(img.at(p.x, p.y)));
}

// The sample clears to 0x302010 and draws its cube around the screen centre, in double
// buffers at y 0 and 240; the display shows the finished one.
TEST(RunDisplay, SampleCubeIsVisibleAfter120Frames) {
  TempDir dir;
  const RunResult r = run_psx(dir, {"--frames", "120", "--display-png", "cube.png"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Image img;
  ASSERT_EQ(decode_png(r.path("cube.png"), &img), "");
  ASSERT_EQ(img.width, 320u);
  ASSERT_EQ(img.height, 240u);
  const Image::Pixel clear = from_gpu_colour(0x302010u);
  uint32_t drawn = 0, outside = 0;
  std::set<uint32_t> colours;
  for (uint32_t y = 0; y < img.height; y++) {
    for (uint32_t x = 0; x < img.width; x++) {
      const Image::Pixel p = img.at(x, y);
      if (p == clear) continue;
      ++drawn;
      colours.insert((uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b);
      if (x < 60 || x >= 260 || y < 20 || y >= 220) ++outside;
    }
  }
  // The cube spans about 130 x 120 pixels; the clear colour covers the rest.
  EXPECT_GE(drawn, 3000u);
  EXPECT_LE(drawn, 30000u);
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(show(img.at(5, 5)), show(clear));
  EXPECT_EQ(show(img.at(314, 234)), show(clear));
  // Flat, shaded and textured faces: many colours, not one.
  EXPECT_GE(colours.size(), 8u);
}

}  // namespace
