// Display area, 24-bit display and the output colour tables.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"

namespace {

// Each test starts from gpu_init. TearDown clears the screen kind and the PSX_SCREEN override
// before it initialises again, so a colour table chosen in one test cannot reach the next one.
class GpuDisplay : public ::testing::Test {
 protected:
  void SetUp() override { gpu_init(); }
  void TearDown() override {
    // Both are cleared before gpu_init, so the next test starts from the raw conversion that
    // PixelConversionAndTheScreenOverride checks first.
    gpu_set_screen_kind(0);
    unsetenv("PSX_SCREEN");
    gpu_init();
  }
};

// One row of DisplayInfoTable: the three GP1 words to send and the GpuDisplayInfo fields expected
// after them. The what text labels any failure.
struct DisplayCase {
  const char* what;
  uint32_t gp1_08, h_range, v_range;
  uint32_t width, height, output, pad, crop;
  int32_t offset;
};

// Builds a GP1(06h) word with x1 in bits 0-11 and x2 from bit 12. vr builds GP1(07h) with y1 in
// bits 0-9 and y2 from bit 10; for example, vr(40, 256) is 0x07040028.
constexpr uint32_t hr(uint32_t x1, uint32_t x2) { return 0x06000000u | x1 | x2 << 12; }
constexpr uint32_t vr(uint32_t y1, uint32_t y2) { return 0x07000000u | y1 | y2 << 10; }

TEST_F(GpuDisplay, DisplayInfoTable) {
  // In the 24-bit rows, y1 is held at 16 or more and y2 at 256 or less. So vr(10, 200) crops 6
  // lines, leaving height 184, and vr(40, 300) pads 24 and stops at 256, leaving height 216. Every
  // NTSC row's y_offset fits (y1 + y2 - 272) / 2 with C truncation: 40 + 256 gives 12, 16 + 200
  // gives -28, and 16 + 255 gives -1 / 2 = 0. The vres row doubles height, pad and offset.
  const DisplayCase cases[] = {
      {"NTSC 320", 0x01, hr(0x260, 0xC60), vr(0x10, 0x100), 320, 240, 240, 0, 0, 0},
      {"PAL 256 lines", 0x08, hr(0x200, 0xC00), vr(35, 291), 256, 256, 256, 0, 0, 0},
      {"hres2, empty range", 0x40, hr(0x300, 0x300), vr(0x10, 0x100), 368, 240, 240, 0, 0, 0},
      {"640", 0x03, hr(0x200, 0xC00), vr(0x10, 0x100), 640, 240, 240, 0, 0, 0},
      {"tiny range", 0x00, hr(0x200, 0x208), vr(0x10, 0x100), 4, 240, 240, 0, 0, 0},
      {"y2 <= y1 in PAL", 0x08, hr(0x200, 0xC00), vr(0x100, 0x50), 256, 240, 240, 0, 0, 0},
      {"vres", 0x04, hr(0x200, 0xC00), vr(0x10, 0x100), 256, 480, 480, 0, 0, 0},
      {"offset -1 halves to 0", 0x00, hr(0x200, 0xC00), vr(16, 255), 256, 239, 239, 0, 0, 0},
      {"offset 12", 0x00, hr(0x200, 0xC00), vr(40, 256), 256, 216, 216, 0, 0, 12},
      {"24-bit crop", 0x10, hr(0x200, 0xC00), vr(10, 200), 256, 184, 240, 0, 6, -28},
      {"24-bit pad", 0x10, hr(0x200, 0xC00), vr(40, 300), 256, 216, 240, 24, 0, 12},
      {"24-bit pad, vres", 0x14, hr(0x200, 0xC00), vr(40, 300), 256, 432, 480, 48, 0, 24},
  };
  for (const DisplayCase& c : cases) {
    gpu_write_gp1(0x08000000u | c.gp1_08);
    gpu_write_gp1(c.h_range);
    gpu_write_gp1(c.v_range);
    // GP1(05h) display start has x 64 in bits 0-9 and y 100 from bit 10. It must read back
    // unchanged as d.x and d.y whatever the mode.
    gpu_write_gp1(0x05000000u | 64u | 100u << 10);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.width, c.width) << c.what;
    EXPECT_EQ(d.height, c.height) << c.what;
    EXPECT_EQ(d.output_height, c.output) << c.what;
    EXPECT_EQ(d.pad_top, c.pad) << c.what;
    EXPECT_EQ(d.crop_top, c.crop) << c.what;
    EXPECT_EQ(d.y_offset, c.offset) << c.what;
    // depth24 must follow bit 4 of the GP1(08h) value alone. Only the mode values 0x10 and 0x14
    // set it.
    EXPECT_EQ(d.depth24, (c.gp1_08 >> 4) & 1u) << c.what;
    EXPECT_EQ(d.x, 64u);
    EXPECT_EQ(d.y, 100u);
    // No GP1(03h) is sent after gpu_init, so the display must stay off in every row.
    EXPECT_EQ(d.disabled, 1u);
  }
}

TEST_F(GpuDisplay, Depth24Pixels) {
  uint16_t* vram = gpu_get_vram();
  // Row 7 holds the bytes 11 22 33 44 55 66 in little-endian order. Pixel 0 is bytes 0-2 read as R
  // 0x11, G 0x22, B 0x33, and pixel 1 is bytes 3-5.
  vram[7 * 1024 + 0] = 0x2211;
  vram[7 * 1024 + 1] = 0x4433;
  vram[7 * 1024 + 2] = 0x6655;
  gpu_write_gp1(0x08000010u);
  gpu_write_gp1(0x05000000u | 0u | 7u << 10);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  uint32_t row[3] = {};
  gpu_depth24_present_row(&d, 0, row, 3);
  EXPECT_EQ(row[0], 0xFF112233u);
  EXPECT_EQ(row[1], 0xFF445566u);
  // The single-pixel path must agree with the row presenter for the same pixel.
  EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF445566u);
  // From x = 1023 not even one pixel fits in the row.
  gpu_write_gp1(0x05000000u | 1023u | 7u << 10);
  gpu_get_display_info(&d);
  // The slots start at 1, so the check proves that the presenter writes opaque black into every
  // slot it cannot fill, rather than leaving the slot as it was.
  uint32_t edge[4] = {1, 1, 1, 1};
  gpu_depth24_present_row(&d, 0, edge, 4);
  for (uint32_t p : edge) EXPECT_EQ(p, 0xFF000000u);
  // From x = 1020: bytes 2040..2045 hold two whole pixels; bytes 2046-2047 are not shown.
  gpu_write_gp1(0x05000000u | 1020u | 7u << 10);
  gpu_get_display_info(&d);
  // Pixel 1 here is bytes 2043-2045: the high byte of word 1021 (0x12), then the low byte 0xCD and
  // the high byte 0xAB of word 1022. Word 1023 only feeds the two bytes that are dropped.
  vram[7 * 1024 + 1021] = 0x1200;
  vram[7 * 1024 + 1022] = 0xABCD;
  vram[7 * 1024 + 1023] = 0x7777;
  gpu_depth24_present_row(&d, 0, edge, 4);
  EXPECT_EQ(edge[1], 0xFF12CDABu);
  EXPECT_EQ(edge[2], 0xFF000000u);
}

TEST_F(GpuDisplay, Depth24UploadSpanLimit) {
  // In 15-bit mode the requested count comes back unchanged. In 24-bit mode the limit counts whole
  // 3-byte pixels from the given VRAM column up to the end of the upload span, capped at the
  // request.
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 100) << "15-bit display";
  gpu_write_gp1(0x08000010u);
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 0) << "no span known";
  // A 300 x 1 upload at x 100 in 24-bit mode: the span ends at 400.
  gpu_write_gp0(0xA0000000u);
  // The position word gives x 0x64 = 100 and y 0. The size word 0x0001012C gives width 0x12C = 300
  // and height 1, so 150 data words follow.
  gpu_write_gp0(0x00000064u);
  gpu_write_gp0(0x0001012Cu);
  // The span ends at column 400. From column 0 that is 800 bytes away. From 398 and 399 only 4 and
  // 2 bytes remain, which gives one pixel and none.
  for (int i = 0; i < 150; ++i) gpu_write_gp0(0);
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 266);  // 800 bytes / 3
  EXPECT_EQ(gpu_depth24_rgb_limit(398, 1000), 1);  // 4 bytes
  EXPECT_EQ(gpu_depth24_rgb_limit(399, 1000), 0);  // 2 bytes
  // A request smaller than the span allows comes back as it is.
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 10), 10);
  // A 24-bit height change resets the span and holds the present for 3 VBlanks.
  gpu_write_gp1(vr(16, 256));
  gpu_write_gp1(vr(16, 240));
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 10), 0);
  // While the hold lasts, each tick counts one VBlank and returns 1. The fourth tick finds the
  // hold over.
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
}

TEST_F(GpuDisplay, Depth24StagedFrame) {
  uint16_t* vram = gpu_get_vram();
  vram[10 * 1024 + 0] = 0x2211;
  vram[10 * 1024 + 1] = 0x4433;
  gpu_write_gp1(0x08000010u);
  gpu_write_gp1(vr(40, 300));  // 216 lines starting 24 lines down the 240-line frame
  gpu_write_gp1(0x05000000u | 0u | 10u << 10);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  ASSERT_EQ(d.pad_top, 24u);
  std::vector<uint32_t> out(8 * 240, 0x12345678u);
  EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 8, 2), 216);
  EXPECT_EQ(out[23 * 8 + 0], 0xFF000000u) << "padding";
  EXPECT_EQ(out[24 * 8 + 0], 0xFF112233u);
  EXPECT_EQ(out[24 * 8 + 5], 0xFF000000u) << "VRAM beyond the picture is zero";
  EXPECT_EQ(out[239 * 8 + 7], 0xFF000000u);

  // With an upload span ending at 256 and the display at x 250, only 4 pixels lie inside
  // the span, and the blank starts there rather than at width - right_blank.
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(0x00000000u);  // 256 x 1 at (0, 0)
  gpu_write_gp0(0x00010100u);
  for (int i = 0; i < 128; ++i) gpu_write_gp0(0);
  // At display x 250 the span, which ends at column 256, leaves 12 bytes, so four pixels. Pixel 0
  // is bytes 01 02 03 from words 250-251. Pixel 3 is the high byte of word 254 (0x07) plus both
  // bytes of word 255 (0x08, 0x09). Word 256 is non-zero but lies outside the span, so pixel 4
  // must still be black.
  vram[10 * 1024 + 250] = 0x0201;
  vram[10 * 1024 + 251] = 0x0403;
  vram[10 * 1024 + 254] = 0x0700;
  vram[10 * 1024 + 255] = 0x0908;
  vram[10 * 1024 + 256] = 0x0B0A;
  gpu_write_gp1(0x05000000u | 250u | 10u << 10);
  gpu_get_display_info(&d);
  EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 8, 2), 216);
  EXPECT_EQ(out[24 * 8 + 0], 0xFF010203u);
  EXPECT_EQ(out[24 * 8 + 3], 0xFF070809u);
  EXPECT_EQ(out[24 * 8 + 4], 0xFF000000u) << "past the span";
  EXPECT_EQ(gpu_depth24_stage_scanout(nullptr, out.data(), 8, 2), 0);
}

// Reference of the colour response: the rules of the output tables, computed here.
struct Ref {
  double m[3][3];
};
Ref primaries_to_xyz(const double p[3][2]) {
  // Columns X/Y/Z of each primary at Y = 1, scaled to D65 by Cramer's rule.
  double c[3][3];
  for (int k = 0; k < 3; ++k) {
    // For a primary (x, y) the column is X = x / y, Y = 1, Z = (1 - x - y) / y. For example,
    // (0.64, 0.33) gives X about 1.939 and Z about 0.091.
    c[0][k] = p[k][0] / p[k][1];
    c[1][k] = 1.0;
    c[2][k] = (1 - p[k][0] - p[k][1]) / p[k][1];
  }
  const double w[3] = {0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290};
  // Cofactor expansion down column 0.
  auto det = [](double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[2][1] * a[1][2]) -
           a[1][0] * (a[0][1] * a[2][2] - a[2][1] * a[0][2]) +
           a[2][0] * (a[0][1] * a[1][2] - a[1][1] * a[0][2]);
  };
  const double d = det(c);
  Ref r{};
  // Cramer's rule for c * s = w: s_k is det(c with column k replaced by w) divided by det(c).
  // Column k of the result is column k of c times s_k, so the matrix maps linear (1, 1, 1) to the
  // white point w.
  for (int k = 0; k < 3; ++k) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = j == k ? w[i] : c[i][j];
    const double s = det(t) / d;
    for (int i = 0; i < 3; ++i) r.m[i][k] = c[i][k] * s;
  }
  return r;
}
// Solves a.m * x = b. It takes XYZ back into the output primaries without inverting the matrix.
void solve3(const Ref& a, const double b[3], double x[3]) {
  // Gaussian elimination with partial pivoting.
  double m[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = a.m[i][j];
    m[i][3] = b[i];
  }
  for (int col = 0; col < 3; ++col) {
    int piv = col;
    // The row with the largest magnitude in this column becomes the pivot, which keeps each
    // elimination factor f at magnitude 1 or less.
    for (int i = col + 1; i < 3; ++i)
      if (fabs(m[i][col]) > fabs(m[piv][col])) piv = i;
    for (int j = 0; j < 4; ++j) std::swap(m[col][j], m[piv][j]);
    // Every other row is cleared in this column, above as well as below the pivot. After three
    // passes the left 3 x 3 block is diagonal, so each unknown is one division.
    for (int i = 0; i < 3; ++i) {
      if (i == col) continue;
      const double f = m[i][col] / m[col][col];
      for (int j = 0; j < 4; ++j) m[i][j] -= f * m[col][j];
    }
  }
  for (int i = 0; i < 3; ++i) x[i] = m[i][3] / m[i][i];
}
// Computes the expected 8-bit R, G, B for a 15-bit pixel under screen kind 1-3. Gamut 0 selects
// the srgb output primaries and gamut 1 the p3 set.
void reference_entry(int kind, int gamut, uint16_t pixel, uint8_t out[3]) {
  static const double crt[3][2] = {{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}};
  static const double tri[3][2] = {{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}};
  static const double srgb[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  static const double p3[3][2] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
  // Kind 2's gamma is 2.4 + 0.1 = 2.5. Any kind other than 1 or 2 takes 2.35, 0.95 and 0.002.
  const double gamma = kind == 1 ? 2.4 : kind == 2 ? 2.4 + 0.4 * 0.25 : 2.35;
  const double gain = kind == 1 ? 0.92 : kind == 2 ? 0.90 : 0.95;
  const double lift = kind == 1 ? 0.004 : kind == 2 ? 0.012 : 0.002;
  // Only kind 3 uses the tri primaries as its source; the others use crt.
  const Ref src = primaries_to_xyz(kind == 3 ? tri : crt);
  const Ref dst = primaries_to_xyz(gamut ? p3 : srgb);
  double lin[3];
  for (int c = 0; c < 3; ++c) {
    // Red is bits 0-4, green bits 5-9 and blue bits 10-14. Bit 15 never enters.
    const int c5 = (pixel >> (5 * c)) & 31;
    // Decodes to linear light. Full red 31 under kind 1 gives 1.0^2.4 * 0.92 = 0.92.
    lin[c] = fmin(pow(c5 / 31.0, gamma) * gain, 1.0);
  }
  double xyz[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) xyz[i] += src.m[i][j] * lin[j];
  double rgb[3];
  // Colours outside the output gamut come back below 0 or above 1 and are clamped in the next
  // loop.
  solve3(dst, xyz, rgb);
  for (int c = 0; c < 3; ++c) {
    // Lifts black to the lift value: under kind 2, 0 becomes 0.012 while 1 stays 1.
    double v = lift + fmin(fmax(rgb[c], 0.0), 1.0) * (1 - lift);
    // The sRGB transfer curve: linear below 0.0031308 and a 1/2.4 power above it.
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1 / 2.4) - 0.055;
    // Adding 0.5 before truncating rounds to the nearest value. The clamp keeps the result within
    // 0..255.
    out[c] = static_cast<uint8_t>(static_cast<int>(fmin(fmax(v, 0.0), 1.0) * 255 + 0.5));
  }
}

TEST(ColorLut, EntriesFollowTheColourResponse) {
  const uint16_t pixels[] = {0x0421 /* dark grey */, 0x3DEF /* mid grey */,
                             0x001F /* saturated red */, 0x7C00 /* saturated blue */};
  for (int kind = 1; kind <= 3; ++kind) {
    for (int gamut = 0; gamut <= 1; ++gamut) {
      const ColorLutParams params{kind, -1.0, gamut};
      ColorLut* t = color_lut_create(&params);
      ASSERT_NE(t, nullptr);
      // Screen kinds 1-3 must each build a real table, not the passthrough one.
      EXPECT_EQ(color_lut_is_passthrough(t), 0);
      for (uint16_t p : pixels) {
        uint8_t want[3], r, g, b;
        reference_entry(kind, gamut, p, want);
        // Bit 15 is set here but not in the reference, so the table must ignore it.
        color_lut_map555(t, p | 0x8000u, &r, &g, &b);
        EXPECT_EQ(r, want[0]) << kind << " " << gamut << " " << std::hex << p;
        EXPECT_EQ(g, want[1]) << kind << " " << gamut << " " << std::hex << p;
        EXPECT_EQ(b, want[2]) << kind << " " << gamut << " " << std::hex << p;
      }
      color_lut_destroy(t);
    }
  }
}

TEST(ColorLut, RawTableIsThePassthroughExpansion) {
  const ColorLutParams params{0, -1.0, 0};
  ColorLut* t = color_lut_create(&params);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(color_lut_is_passthrough(t), 1);
  uint8_t r, g, b;
  // The passthrough table matches (c << 3) | (c >> 2): 1 gives 0x08, and 31 gives 0xF8 | 0x07 =
  // 0xFF. The raw display path in PixelConversionAndTheScreenOverride gives 0xF8 for 31 instead.
  color_lut_map555(t, 0x7C01, &r, &g, &b);  // R 1, G 0, B 31
  EXPECT_EQ(r, 0x08);
  EXPECT_EQ(g, 0x00);
  EXPECT_EQ(b, 0xFF);
  color_lut_destroy(t);
  // A null table reports 0, not passthrough.
  EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST(ColorLut, ScreenKindNames) {
  int32_t k = -1;
  EXPECT_TRUE(screen_kind_from_name("composite", &k));
  EXPECT_EQ(k, 2);
  EXPECT_TRUE(screen_kind_from_name("trinitron", &k));
  EXPECT_EQ(k, 3);
  // Names match case-sensitively. A failed lookup, including a null name, leaves k at the last
  // value set, which is 3.
  EXPECT_FALSE(screen_kind_from_name("Trinitron", &k));
  EXPECT_FALSE(screen_kind_from_name(nullptr, &k));
  EXPECT_EQ(k, 3);
}

TEST_F(GpuDisplay, PixelConversionAndTheScreenOverride) {
  gpu_get_vram()[0] = 0x7FFF;
  GpuDisplayInfo d;
  gpu_write_gp1(0x05000000u);
  gpu_get_display_info(&d);
  // With kind 0 and no PSX_SCREEN, each channel's 31 is shifted left by 3 to 0xF8.
  EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF8F8F8u) << "raw: no bit replication";

  const ColorLutParams tri{3, -1.0, 0};
  ColorLut* t = color_lut_create(&tri);
  uint8_t r, g, b;
  color_lut_map555(t, 0x7FFF, &r, &g, &b);
  color_lut_destroy(t);
  const uint32_t want = 0xFF000000u | r << 16 | g << 8 | b;
  // The override check below only proves something if the trinitron table changes white.
  ASSERT_NE(want, 0xFFF8F8F8u);

  setenv("PSX_SCREEN", "trinitron", 1);
  gpu_set_screen_kind(1);  // a kind change makes the next pixel rebuild the table
  gpu_set_screen_kind(0);
  // With kind 0 set, the PSX_SCREEN name picks the table, so the result matches the kind-3 table
  // built above.
  EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), want);
  setenv("PSX_SCREEN", "Trinitron", 1);
  gpu_set_screen_kind(1);
  gpu_set_screen_kind(0);
  // An unknown name falls back to the raw conversion.
  EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF8F8F8u);
}

}  // namespace
