// Output colour tables: the colour response of a CRT, one lookup per 15-bit pixel.
#include <math.h>
#include <stdlib.h>

#include "runtime/gpu/gpu_display.h"

namespace {

struct Mat3 {
  double m[3][3];
};

// Row-by-column product. Applying the result to a vector applies b first and then a, which is the
// order the colour matrix in color_lut_create relies on.
Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Cofactor inverse. When the determinant is exactly zero it returns the all-zero matrix, and every
// product built from that matrix then yields zeros.
Mat3 inverse(const Mat3& a) {
  const double (*m)[3] = a.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r{};
  if (det == 0.0) return r;
  const double inv = 1.0 / det;
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  return r;
}

// RGB-to-XYZ of three primaries, normalised so that RGB (1, 1, 1) gives D65 with Y = 1.
Mat3 rgb_to_xyz(const double prim[3][2]) {
  // Each column c holds the XYZ of primary c at Y = 1, built from its xy chromaticity as (x/y, 1,
  // (1-x-y)/y).
  Mat3 p{};
  for (int c = 0; c < 3; ++c) {
    const double x = prim[c][0], y = prim[c][1];
    p.m[0][c] = x / y;
    p.m[1][c] = 1.0;
    p.m[2][c] = (1.0 - x - y) / y;
  }
  const double wx = 0.3127, wy = 0.3290;
  const double white[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
  // Solves p·s = white for one scale per primary. Once column c is multiplied by s[c], the columns
  // sum to the white point, so RGB (1, 1, 1) maps to it.
  const Mat3 pi = inverse(p);
  double s[3];
  for (int i = 0; i < 3; ++i) s[i] = pi.m[i][0] * white[0] + pi.m[i][1] * white[1] + pi.m[i][2] * white[2];
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) p.m[i][c] *= s[c];
  return p;
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// sRGB encoding: a linear segment at or below 0.0031308, otherwise the 1/2.4 power curve, then
// rounding to 0..255. For example, 0.5 encodes to about 0.7354, and 0.7354 × 255 + 0.5 truncates
// to 188.
uint8_t encode_srgb(double v) {
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(static_cast<int>(clamp01(e) * 255.0 + 0.5));
}

}  // namespace

extern "C" {

ColorLut* color_lut_create(const ColorLutParams* params) {
  ColorLut* t = static_cast<ColorLut*>(calloc(1, sizeof(ColorLut)));
  if (!t) return nullptr;
  // A null params pointer is treated as kind 0, which builds the passthrough table.
  const int32_t kind = params ? params->kind : 0;
  if (kind == 0) {
    for (uint32_t i = 0; i < COLOR_LUT_ENTRIES; ++i) {
      for (int c = 0; c < 3; ++c) {
        // Channel c reads bits 5c..5c+4 of the index, so red comes from the low five bits and blue
        // from the high five.
        const uint32_t c5 = (i >> (5 * c)) & 0x1Fu;
        // Copies the top bits into the low bits so that full scale reaches 255. Level 31 becomes
        // 248|7 = 255 and level 16 becomes 128|4 = 132.
        t->rgb[i * 3 + c] = static_cast<uint8_t>(c5 << 3 | c5 >> 2);
      }
    }
    t->passthrough = 1;
    return t;
  }
  static const double kCrt[3][2] = {{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}};
  static const double kTrinitron[3][2] = {{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}};
  static const double kSrgb[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  static const double kP3[3][2] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
  double gamma = 0.0, gain = 0.0, lift = 0.0;
  Mat3 m{};
  // Only kinds 1 to 3 get a colour matrix. Kinds 1 and 2 map strength linearly onto gamma
  // 2.4..2.8. Kind 1 clamps a negative strength to 0, while kind 2 treats it as 0.25, its default.
  if (kind >= 1 && kind <= 3) {
    double s = params->strength;
    if (kind == 1) {
      if (s < 0.0) s = 0.0;
      if (s > 1.0) s = 1.0;
      gamma = 2.4 + 0.4 * s;
      gain = 0.92;
      lift = 0.004;
    } else if (kind == 2) {
      if (s < 0.0) s = 0.25;
      if (s > 1.0) s = 1.0;
      gamma = 2.4 + 0.4 * s;
      gain = 0.90;
      lift = 0.012;
    } else {
      gamma = 2.35;
      gain = 0.95;
      lift = 0.002;
    }
    // m takes linear RGB in the source primaries to XYZ and then back through the inverse of the
    // destination primaries. Gamut 1 selects kP3 and any other value selects kSrgb.
    const Mat3 src = rgb_to_xyz(kind == 3 ? kTrinitron : kCrt);
    const Mat3 dst = rgb_to_xyz(params->gamut == 1 ? kP3 : kSrgb);
    m = mul(inverse(dst), src);
  }
  // One linear-light value per 5-bit level, shared by all three channels: (level/31)^gamma × gain,
  // capped at 1. For example, kind 1 at strength 0 gives level 31 a value of 0.92.
  double lin[32];
  for (int c = 0; c < 32; ++c) {
    const double v = pow(c / 31.0, gamma) * gain;
    lin[c] = v < 1.0 ? v : 1.0;
  }
  for (uint32_t i = 0; i < COLOR_LUT_ENTRIES; ++i) {
    const double in[3] = {lin[i & 0x1Fu], lin[(i >> 5) & 0x1Fu], lin[(i >> 10) & 0x1Fu]};
    for (int c = 0; c < 3; ++c) {
      const double v = m.m[c][0] * in[0] + m.m[c][1] * in[1] + m.m[c][2] * in[2];
      // Matrix results outside 0..1 are clamped first. The lift then raises black to lift and
      // leaves 1 at 1, so with lift 0.012 a zero becomes 0.012 before encoding.
      t->rgb[i * 3 + c] = encode_srgb(lift + clamp01(v) * (1.0 - lift));
    }
  }
  return t;
}

void color_lut_destroy(ColorLut* table) { free(table); }

// A null table reports 0, the same answer as a colour-mapping table.
int color_lut_is_passthrough(const ColorLut* table) { return table ? table->passthrough : 0; }

void color_lut_map555(const ColorLut* table, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b) {
  // Bit 15 is masked off so any 16-bit pixel indexes inside the 32768 entries. Outputs whose
  // pointer is null are skipped, and a null table yields black.
  const uint32_t i = (pixel & 0x7FFFu) * 3u;
  if (r) *r = table ? table->rgb[i] : 0;
  if (g) *g = table ? table->rgb[i + 1] : 0;
  if (b) *b = table ? table->rgb[i + 2] : 0;
}

}  // extern "C"
