// Internal to the software rasteriser (sw_*.cpp): its one state record, the render targets and
// the per-pixel pipeline, inline so the span loops carry no calls.
#pragma once
#include <stdint.h>

#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/vram_dirty.h"

namespace sw {

constexpr int32_t kVramW = 1024;
constexpr int32_t kVramH = 512;
constexpr int kWideSlots = 4;

struct WideSlot {
  int32_t key;
  uint16_t* buf;
};

struct State {
  uint16_t* vram;
  // Set by sw_renderer_init.
  int32_t area_left, area_top, area_right, area_bottom;
  uint32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
  int32_t mod_r, mod_g, mod_b;  // 5-bit scale: 16 is neutral
  int32_t raw;
  int32_t semi_enable, semi_mode;
  int32_t set_mask, check_mask;
  int32_t filter_requested, filter;
  // Kept across init.
  int32_t scale;
  uint16_t* hires;
  int32_t hires_w, hires_h;
  int32_t faithful;
  int32_t precise_active;
  int32_t px[3], py[3];  // 16.16
  int32_t persp_active;
  float pw[3];
  uint32_t persp_count;
  int32_t lim_umin, lim_vmin, lim_umax, lim_vmax;
  int32_t wide_w, wide_margin, wide_key;
  int32_t view_active, view_shift, view_left, view_right;
  uint16_t* wide_cur;
  WideSlot wide[kWideSlots];
  int32_t stretch_on, stretch_pct;
};

extern State g;

// A buffer being drawn, with its inclusive clip rectangle.
struct Target {
  uint16_t* buf;
  int32_t width, height, scale;
  int32_t clip_l, clip_t, clip_r, clip_b;
  bool vram;  // writes are dirty-tracked
};

Target target_vram();
// False when the hi-res buffer or a current wide buffer does not exist.
bool target_hires(Target* t);
bool target_wide(Target* t);

// Frees every wide buffer; keys become -1 and none is current.
void wide_free_all();
// X' of a wide surface before the scale: x + margin + shift - key.
inline int32_t wide_offset() { return g.wide_margin + g.view_shift - g.wide_key; }
// Whether the backdrop stretch applies to the primitive being drawn, and the stretch itself.
bool stretch_applies();
int32_t stretch_x(int32_t x);

inline void mark_row(const Target& t, int32_t y) {
  if (t.vram && g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
}

// ---- write rule ----
inline uint32_t blend(uint32_t b, uint32_t f, int32_t mode) {
  int32_t br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
  int32_t fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
  int32_t r, gg, bl;
  switch (mode) {
    case 0: r = (br + fr) >> 1; gg = (bg + fg) >> 1; bl = (bb + fb) >> 1; break;
    case 1:
      r = br + fr; gg = bg + fg; bl = bb + fb;
      r = r > 31 ? 31 : r; gg = gg > 31 ? 31 : gg; bl = bl > 31 ? 31 : bl;
      break;
    case 2:
      r = br - fr; gg = bg - fg; bl = bb - fb;
      r = r < 0 ? 0 : r; gg = gg < 0 ? 0 : gg; bl = bl < 0 ? 0 : bl;
      break;
    case 3:
      r = br + (fr >> 2); gg = bg + (fg >> 2); bl = bb + (fb >> 2);
      r = r > 31 ? 31 : r; gg = gg > 31 ? 31 : gg; bl = bl > 31 ? 31 : bl;
      break;
    default: return f & 0x7FFF;
  }
  return static_cast<uint32_t>(r | gg << 5 | bl << 10);
}

// Untextured source colour f; returns whether the pixel was written.
inline bool put_flat(uint16_t* d, uint32_t f) {
  uint32_t dst = *d;
  if (g.check_mask && (dst & 0x8000)) return false;
  uint32_t c = g.semi_enable ? blend(dst, f, g.semi_mode) : (f & 0x7FFF);
  *d = static_cast<uint16_t>(c | (g.set_mask ? 0x8000u : 0u));
  return true;
}

// Texel t modulated by (mr, mg, mb) in 5-bit scale, or raw.
inline bool put_textured(uint16_t* d, uint32_t t, int32_t mr, int32_t mg, int32_t mb,
                         int32_t raw) {
  if (t == 0) return false;
  uint32_t dst = *d;
  if (g.check_mask && (dst & 0x8000)) return false;
  uint32_t c;
  if (raw) {
    c = t & 0x7FFF;
  } else {
    int32_t r = (static_cast<int32_t>(t & 31) * mr) >> 4;
    int32_t gg = (static_cast<int32_t>((t >> 5) & 31) * mg) >> 4;
    int32_t b = (static_cast<int32_t>((t >> 10) & 31) * mb) >> 4;
    r = r > 31 ? 31 : r; gg = gg > 31 ? 31 : gg; b = b > 31 ? 31 : b;
    c = static_cast<uint32_t>(r | gg << 5 | b << 10);
  }
  if ((t & 0x8000) && g.semi_enable) c = blend(dst, c, g.semi_mode);
  *d = static_cast<uint16_t>(c | (g.set_mask ? 0x8000u : (t & 0x8000u)));
  return true;
}

// ---- texel fetch ----
// The texture page, CLUT and window of one primitive, resolved once.
struct Tex {
  const uint16_t* vram;
  uint32_t u_and, u_or, v_and, v_or;
  uint32_t page_y, base_x, depth;  // depth 0 four-bit, 1 eight-bit, 2 direct
  const uint16_t* clut_row;
  uint32_t clut_x;
};

inline Tex make_tex(uint32_t page, int32_t clut_x, int32_t clut_y) {
  Tex t;
  t.vram = g.vram;
  t.u_and = ~(g.tw_mask_x * 8) & 0xFF;
  t.u_or = (g.tw_mask_x & g.tw_off_x) * 8;
  t.v_and = ~(g.tw_mask_y * 8) & 0xFF;
  t.v_or = (g.tw_mask_y & g.tw_off_y) * 8;
  t.page_y = (page & 0x10) ? 256 : 0;
  t.base_x = (page & 15) * 64;
  t.depth = (page & 0x100) ? 2 : ((page >> 7) & 1);
  t.clut_row = g.vram + (static_cast<uint32_t>(clut_y) & 511) * kVramW;
  t.clut_x = static_cast<uint32_t>(clut_x);
  return t;
}

// Depth known at compile time, for the span loops.
template <uint32_t Depth>
inline uint32_t texel_fetch_d(const Tex& t, uint32_t u, uint32_t v) {
  u = (u & t.u_and) | t.u_or;
  v = (v & t.v_and) | t.v_or;
  const uint16_t* row = t.vram + ((v + t.page_y) & 511) * kVramW;
  if constexpr (Depth == 2) {
    return row[(t.base_x + u) & 1023];
  } else if constexpr (Depth == 1) {
    const uint32_t idx = (row[(t.base_x + u / 2) & 1023] >> (8 * (u & 1))) & 0xFF;
    return t.clut_row[(t.clut_x + idx) & 1023];
  } else {
    const uint32_t idx = (row[(t.base_x + u / 4) & 1023] >> (4 * (u & 3))) & 0xF;
    return t.clut_row[(t.clut_x + idx) & 1023];
  }
}

inline uint32_t texel_fetch(const Tex& t, uint32_t u, uint32_t v) {
  switch (t.depth) {
    case 2: return texel_fetch_d<2>(t, u, v);
    case 1: return texel_fetch_d<1>(t, u, v);
    default: return texel_fetch_d<0>(t, u, v);
  }
}

// Bilinear fetch at (uf, vf), the caller having added the half-texel bias.
uint32_t texel_fetch_bilinear(const Tex& t, float uf, float vf);

inline float filter_bias(int32_t scale) {
  return scale > 0 ? 0.5f / static_cast<float>(scale) - 1.0f / 64.0f : 0.484375f;
}

// Truncate toward zero, saturating outside the int range (no UB on hostile floats).
inline int32_t trunc_i(float f) {
  if (f != f) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Scan-out: 5-bit channels widened as (c << 3) | (c >> 2); bit 15 is dropped.
inline uint32_t to_argb(uint32_t p) {
  const uint32_t r = p & 31, gg = (p >> 5) & 31, b = (p >> 10) & 31;
  return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((gg << 3) | (gg >> 2)) << 8 |
         ((b << 3) | (b >> 2));
}

inline uint32_t* out_row(uint32_t* out, int32_t stride_bytes, int64_t j) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + j * stride_bytes);
}

// Rectangle rasters shared by the rectangle entry points and the wide tile.
void raster_textured_rect(const Target& t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                          int32_t v, const Tex& tex);
void raster_textured_rect_scaled(const Target& t, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t u0, int32_t v0, int32_t u1, int32_t v1, const Tex& tex);

}  // namespace sw
