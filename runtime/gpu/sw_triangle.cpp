// Software rasteriser triangles: one fixed-point edge walker for the four kinds, drawn into the
// VRAM, hi-res and wide targets. Fill rule: left end and top row drawn, right end and bottom
// row not, so triangles sharing an edge cover each pixel once.
#include "runtime/gpu/sw_internal.h"

namespace {

using namespace sw;

// Selects the template instance of raster and which vertex attributes are interpolated.
enum Kind { kFlat, kGouraud, kTextured, kShadedTextured };

// Attribute slots of a vertex.
enum { kU, kV, kR, kG, kB, kUW, kVW, kW, kAttrs };

// x and y are target pixels. a holds the float attributes indexed by the slot enum. c holds
// Gouraud channels 0..31.
struct Vtx {
  int32_t x, y;
  float a[kAttrs];
  int32_t c[3];  // Gouraud 5-bit channels
};

// Per-triangle constants. bias is rewritten before each target's pass to match that target's
// scale.
struct Shade {
  uint32_t colour;  // flat
  Tex tex;
  float bias;
  int32_t mod_r, mod_g, mod_b, raw;
};

// Target coordinates beyond this cannot reach any buffer; refusing them keeps the 32.32 edge
// arithmetic inside 64 bits.
constexpr int64_t kCoordLimit = int64_t{1} << 24;

// One in 32.32 fixed point, the format of the edge slopes.
constexpr int64_t kOne32 = int64_t{1} << 32;

// Returns dx / dy in 32.32, rounded away from zero by adding dy - 1 with the sign of dx. Flat or
// upward edges give 0. Example: dx = 1, dy = 3 gives (2^32 + 2) / 3 = 1431655766.
inline int64_t edge_slope(int64_t dx, int64_t dy) {
  if (dy <= 0) return 0;
  const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
  return (dx * kOne32 + bias) / dy;
}

// Edge x at rows below xa. Adding 2^32 - 2048 before the shift rounds any fraction above 2^-21 up.
// Example: xa = 0, slope 1431655766, rows = 1 gives 5726621014 >> 32 = 1.
inline int32_t edge_x(int64_t xa, int64_t slope, int64_t rows) {
  return static_cast<int32_t>((xa * kOne32 + 0xFFFFF800LL + slope * rows) >> 32);
}

inline int32_t clamp31(int32_t v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }

// Sorts the vertices by y, then fills rows top.y..bot.y-1 between the long edge (top to bottom)
// and the short edge (top to mid, then mid to bot). Each row covers lx..rx-1.
template <int K, bool Persp, bool Filter, uint32_t Depth>
void raster(const Target& t, const Vtx* in, const Shade& sh) {
  const Vtx* p[3] = {&in[0], &in[1], &in[2]};
  // Order by y; ties keep their order, which the fill rule makes irrelevant.
  if (p[1]->y < p[0]->y) { const Vtx* q = p[0]; p[0] = p[1]; p[1] = q; }
  if (p[2]->y < p[1]->y) { const Vtx* q = p[1]; p[1] = p[2]; p[2] = q; }
  if (p[1]->y < p[0]->y) { const Vtx* q = p[0]; p[0] = p[1]; p[1] = q; }
  const Vtx& top = *p[0];
  const Vtx& mid = *p[1];
  const Vtx& bot = *p[2];
  // A zero-height triangle draws nothing.
  if (top.y == bot.y) return;
  // A vertex beyond the limit cancels the whole triangle. clamp_coord pushes out-of-range values
  // to just past the limit so they land here.
  for (int i = 0; i < 3; ++i) {
    if (p[i]->x > kCoordLimit || p[i]->x < -kCoordLimit || p[i]->y > kCoordLimit ||
        p[i]->y < -kCoordLimit)
      return;
  }

  const int64_t s_long = edge_slope(int64_t{bot.x} - top.x, int64_t{bot.y} - top.y);
  const int64_t s_first = edge_slope(int64_t{mid.x} - top.x, int64_t{mid.y} - top.y);
  const int64_t s_second = edge_slope(int64_t{bot.x} - mid.x, int64_t{bot.y} - mid.y);

  int32_t r0 = top.y;
  if (r0 < t.clip_t) r0 = t.clip_t;
  if (r0 < 0) r0 = 0;
  // The bottom row is excluded by the fill rule.
  int32_t r1 = bot.y - 1;
  if (r1 > t.clip_b) r1 = t.clip_b;
  if (r1 > t.height - 1) r1 = t.height - 1;

  const float long_h = static_cast<float>(bot.y - top.y);
  // Heights are floored at 1 so the divisions stay defined. An empty upper half is never used,
  // because upper is false on every row.
  const float first_h = static_cast<float>(mid.y - top.y > 1 ? mid.y - top.y : 1);
  const float second_h = static_cast<float>(bot.y - mid.y > 1 ? bot.y - mid.y : 1);

  // The last slot interpolated. Perspective runs up to W so that UW and VW are covered. Shaded
  // texturing needs the colour slots up to B.
  constexpr int kLast = K == kTextured ? (Persp ? kW : kV) : (Persp ? kW : kB);

  for (int32_t r = r0; r <= r1; ++r) {
    const int32_t long_x = edge_x(top.x, s_long, int64_t{r} - top.y);
    const bool upper = r < mid.y;
    const int32_t short_x = upper ? edge_x(top.x, s_first, int64_t{r} - top.y)
                                  : edge_x(mid.x, s_second, int64_t{r} - mid.y);
    // Equal edge positions give a zero-width span.
    if (short_x == long_x) continue;
    const bool short_left = short_x < long_x;
    const int32_t lx = short_left ? short_x : long_x;
    const int32_t rx = short_left ? long_x : short_x;
    int32_t xs = lx, xe = rx;
    if (xs < t.clip_l) xs = t.clip_l;
    if (xs < 0) xs = 0;
    // xe is exclusive, hence clip_r + 1.
    if (xe > t.clip_r + 1) xe = t.clip_r + 1;
    if (xe > t.width) xe = t.width;
    if (xs >= xe) continue;

    uint16_t* row = t.buf + static_cast<int64_t>(r) * t.width;
    bool wrote = false;
    if constexpr (K == kFlat) {
      for (int32_t x = xs; x < xe; ++x) wrote |= put_flat(row + x, sh.colour);
    } else {
      // These are fractions along the long edge and along the current short edge, used to get the
      // attributes at each end of the row.
      const float a_long = static_cast<float>(r - top.y) / long_h;
      const float a_short =
          upper ? static_cast<float>(r - top.y) / first_h : static_cast<float>(r - mid.y) / second_h;
      const Vtx& sa = upper ? top : mid;
      const Vtx& sb = upper ? mid : bot;
      // n is positive because rows with equal ends were skipped.
      const float n = static_cast<float>(rx - lx);
      if constexpr (K == kGouraud) {
        int32_t el[3], es[3];
        for (int i = 0; i < 3; ++i) {
          el[i] = top.c[i] + trunc_i(static_cast<float>(bot.c[i] - top.c[i]) * a_long);
          es[i] = sa.c[i] + trunc_i(static_cast<float>(sb.c[i] - sa.c[i]) * a_short);
        }
        const int32_t* L = short_left ? es : el;
        const int32_t* R = short_left ? el : es;
        const float dr = static_cast<float>(R[0] - L[0]);
        const float dg = static_cast<float>(R[1] - L[1]);
        const float db = static_cast<float>(R[2] - L[2]);
        for (int32_t x = xs; x < xe; ++x) {
          // a is measured from the unclipped lx, so clipping does not shift the colours.
          const float a = static_cast<float>(x - lx) / n;
          const uint32_t cr = static_cast<uint32_t>(clamp31(L[0] + trunc_i(dr * a)));
          const uint32_t cg = static_cast<uint32_t>(clamp31(L[1] + trunc_i(dg * a)));
          const uint32_t cb = static_cast<uint32_t>(clamp31(L[2] + trunc_i(db * a)));
          wrote |= put_flat(row + x, cr | cg << 5 | cb << 10);
        }
      } else {
        float el[kAttrs], es[kAttrs];
        for (int i = kU; i <= kLast; ++i) {
          el[i] = top.a[i] + (bot.a[i] - top.a[i]) * a_long;
          es[i] = sa.a[i] + (sb.a[i] - sa.a[i]) * a_short;
        }
        const float* L = short_left ? es : el;
        const float* R = short_left ? el : es;
        for (int32_t x = xs; x < xe; ++x) {
          const float a = static_cast<float>(x - lx) / n;
          float u = L[kU] + (R[kU] - L[kU]) * a;
          float v = L[kV] + (R[kV] - L[kV]) * a;
          if constexpr (Persp) {
            const float w = L[kW] + (R[kW] - L[kW]) * a;
            // A near-zero interpolated w keeps the affine u and v.
            if (w > 1e-12f) {
              u = (L[kUW] + (R[kUW] - L[kUW]) * a) / w;
              v = (L[kVW] + (R[kVW] - L[kVW]) * a) / w;
            }
          }
          uint32_t texel;
          if constexpr (Filter) {
            texel = texel_fetch_bilinear(sh.tex, u + sh.bias, v + sh.bias);
          } else {
            // Truncated coordinates wrap at 256 before the depth-specialised fetch.
            texel = texel_fetch_d<Depth>(sh.tex, static_cast<uint32_t>(trunc_i(u)) & 0xFF,
                                         static_cast<uint32_t>(trunc_i(v)) & 0xFF);
          }
          if constexpr (K == kShadedTextured) {
            const int32_t mr = clamp31(trunc_i(L[kR] + (R[kR] - L[kR]) * a));
            const int32_t mg = clamp31(trunc_i(L[kG] + (R[kG] - L[kG]) * a));
            const int32_t mb = clamp31(trunc_i(L[kB] + (R[kB] - L[kB]) * a));
            wrote |= put_textured(row + x, texel, mr, mg, mb, sh.raw);
          } else {
            wrote |= put_textured(row + x, texel, sh.mod_r, sh.mod_g, sh.mod_b, sh.raw);
          }
        }
      }
    }
    if (wrote) mark_row(t, r);
  }
}

// The filtered path has one instance with Depth 0. Unfiltered draws pick the instance from
// tex.depth: 2, 1, or 0 for any other value.
template <int K, bool Persp>
void raster_depth(const Target& t, const Vtx* v, const Shade& sh, bool filter) {
  if (filter) {
    raster<K, Persp, true, 0>(t, v, sh);
    return;
  }
  switch (sh.tex.depth) {
    case 2: raster<K, Persp, false, 2>(t, v, sh); break;
    case 1: raster<K, Persp, false, 1>(t, v, sh); break;
    default: raster<K, Persp, false, 0>(t, v, sh); break;
  }
}

// Flat and Gouraud triangles ignore perspective and filtering and use one instance each.
template <int K>
void raster_kind(const Target& t, const Vtx* v, const Shade& sh, bool persp, bool filter) {
  if constexpr (K == kFlat || K == kGouraud) {
    (void)persp;
    (void)filter;
    raster<K, false, false, 0>(t, v, sh);
  } else {
    if (persp) raster_depth<K, true>(t, v, sh, filter);
    else raster_depth<K, false>(t, v, sh, filter);
  }
}

// Halves away from zero on the 64-bit product.
inline int64_t nearest_16_16(int64_t scale, int32_t fixed) {
  // Scales a 16.16 coordinate and rounds to the nearest pixel. Example: scale 2, 0x14000 (1.25)
  // gives (163840 + 32768) >> 16 = 3, and the negative of it gives -3.
  const int64_t p = scale * fixed;
  return p >= 0 ? (p + 32768) >> 16 : -((-p + 32768) >> 16);
}

inline int32_t clamp_coord(int64_t v) {
  // Out-of-range values become limit + 1, so raster rejects the triangle instead of drawing it
  // clamped.
  if (v > kCoordLimit) return static_cast<int32_t>(kCoordLimit + 1);
  if (v < -kCoordLimit) return static_cast<int32_t>(-kCoordLimit - 1);
  return static_cast<int32_t>(v);
}

// Runs the VRAM, hi-res and wide passes of one triangle and clears the per-triangle state.
template <int K>
void draw_passes(const Vtx* v, Shade& sh) {
  if (!g.vram) return;
  const bool persp = g.persp_active != 0;
  const bool filter = g.filter != 0;
  // Perspective interpolates U·w, V·w and w.
  Vtx vv[3] = {v[0], v[1], v[2]};
  for (int i = 0; i < 3; ++i) {
    vv[i].a[kW] = g.pw[i];
    vv[i].a[kUW] = vv[i].a[kU] * g.pw[i];
    vv[i].a[kVW] = vv[i].a[kV] * g.pw[i];
  }

  const Target tv = target_vram();
  // Each target gets the bias for its own scale before its pass.
  sh.bias = filter_bias(1);
  raster_kind<K>(tv, vv, sh, persp, filter);

  const int64_t s = g.scale;
  Target th;
  if (target_hires(&th)) {
    Vtx hv[3] = {vv[0], vv[1], vv[2]};
    for (int i = 0; i < 3; ++i) {
      // Precise mode places hi-res vertices from the 16.16 positions given to
      // sw_set_precise_triangle instead of the integer vertices.
      if (g.precise_active) {
        hv[i].x = clamp_coord(nearest_16_16(s, g.px[i]));
        hv[i].y = clamp_coord(nearest_16_16(s, g.py[i]));
      } else {
        hv[i].x = clamp_coord(s * vv[i].x);
        hv[i].y = clamp_coord(s * vv[i].y);
      }
    }
    sh.bias = filter_bias(th.scale);
    raster_kind<K>(th, hv, sh, persp, filter);
  }

  Target tw;
  if (target_wide(&tw)) {
    const int64_t e = wide_offset();
    // The backdrop stretch is never combined with precise positions.
    const bool stretch = !g.precise_active && stretch_applies();
    Vtx wv[3] = {vv[0], vv[1], vv[2]};
    for (int i = 0; i < 3; ++i) {
      if (g.precise_active) {
        wv[i].x = clamp_coord(s * e + nearest_16_16(s, g.px[i]));
        wv[i].y = clamp_coord(nearest_16_16(s, g.py[i]));
      } else {
        const int64_t x = stretch ? stretch_x(vv[i].x) : vv[i].x;
        wv[i].x = clamp_coord(s * (e + x));
        wv[i].y = clamp_coord(s * vv[i].y);
      }
    }
    sh.bias = filter_bias(tw.scale);
    raster_kind<K>(tw, wv, sh, persp, filter);
  }
}

// Clears the per-triangle flags so that the precise and perspective settings apply to one triangle
// only. Every draw function calls it on each exit.
inline void end_triangle() {
  g.precise_active = 0;
  g.persp_active = 0;
}

inline Vtx vtx_xy(int32_t x, int32_t y) {
  Vtx v{};
  v.x = x;
  v.y = y;
  return v;
}

// 128-bit products: differences of 32-bit coordinates need 33 bits each.
inline bool zero_area(const Vtx* v) {
  using i128 = __int128;
  // Twice the signed area is zero exactly when the three vertices are collinear.
  return i128{int64_t{v[1].x} - v[0].x} * (int64_t{v[2].y} - v[0].y) ==
         i128{int64_t{v[2].x} - v[0].x} * (int64_t{v[1].y} - v[0].y);
}

// Runs only while filtering. The box comes from the integer positions and UVs and the current
// perspective flag.
inline void store_limits(const Vtx* v, const int32_t* u, const int32_t* vv) {
  if (!g.filter) return;
  const SwUvBox b = sw_tri_uv_limits(v[0].x, v[0].y, u[0], vv[0], v[1].x, v[1].y, u[1], vv[1],
                                     v[2].x, v[2].y, u[2], vv[2], g.persp_active);
  g.lim_umin = b.u_min;
  g.lim_vmin = b.v_min;
  g.lim_umax = b.u_max;
  g.lim_vmax = b.v_max;
}

}  // namespace

extern "C" {

void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t colour) {
  const Vtx v[3] = {vtx_xy(x0, y0), vtx_xy(x1, y1), vtx_xy(x2, y2)};
  Shade sh{};
  sh.colour = colour;
  draw_passes<kFlat>(v, sh);
  end_triangle();
}

void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
  Vtx v[3] = {vtx_xy(x0, y0), vtx_xy(x1, y1), vtx_xy(x2, y2)};
  const uint16_t c[3] = {c0, c1, c2};
  for (int i = 0; i < 3; ++i) {
    // Unpacks 5-bit red, green and blue from a 15-bit colour.
    v[i].c[0] = c[i] & 31;
    v[i].c[1] = (c[i] >> 5) & 31;
    v[i].c[2] = (c[i] >> 10) & 31;
  }
  Shade sh{};
  draw_passes<kGouraud>(v, sh);
  end_triangle();
}

void sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                               int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                               int32_t u2, int32_t v2, int32_t clut_x, int32_t clut_y,
                               uint32_t page) {
  Vtx v[3] = {vtx_xy(x0, y0), vtx_xy(x1, y1), vtx_xy(x2, y2)};
  const int32_t u[3] = {u0, u1, u2}, vv[3] = {v0, v1, v2};
  // Degenerate triangles leave the stored texel limits untouched and still clear the next-triangle
  // flags.
  if (!g.vram || zero_area(v)) {
    end_triangle();
    return;
  }
  store_limits(v, u, vv);
  for (int i = 0; i < 3; ++i) {
    v[i].a[kU] = static_cast<float>(u[i]);
    v[i].a[kV] = static_cast<float>(vv[i]);
  }
  Shade sh{};
  sh.tex = make_tex(page, clut_x, clut_y);
  sh.mod_r = g.mod_r;
  sh.mod_g = g.mod_g;
  sh.mod_b = g.mod_b;
  // A neutral modulation (16) leaves every channel as it is: the raw path gives the same pixel.
  sh.raw = g.raw || (g.mod_r == 16 && g.mod_g == 16 && g.mod_b == 16);
  draw_passes<kTextured>(v, sh);
  end_triangle();
}

void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                      int32_t clut_x, int32_t clut_y, uint32_t page, int32_t raw) {
  Vtx v[3] = {vtx_xy(x0, y0), vtx_xy(x1, y1), vtx_xy(x2, y2)};
  const int32_t u[3] = {u0, u1, u2}, vv[3] = {v0, v1, v2};
  const uint32_t c[3] = {c0, c1, c2};
  if (!g.vram || zero_area(v)) {
    end_triangle();
    return;
  }
  store_limits(v, u, vv);
  for (int i = 0; i < 3; ++i) {
    v[i].a[kU] = static_cast<float>(u[i]);
    v[i].a[kV] = static_cast<float>(vv[i]);
    // Each colour holds 8-bit channels in bytes 0 to 2. Shifting by 3, 11 and 19 keeps the top 5
    // bits of each channel.
    v[i].a[kR] = static_cast<float>((c[i] >> 3) & 31);
    v[i].a[kG] = static_cast<float>((c[i] >> 11) & 31);
    v[i].a[kB] = static_cast<float>((c[i] >> 19) & 31);
  }
  Shade sh{};
  sh.tex = make_tex(page, clut_x, clut_y);
  sh.raw = raw;
  draw_passes<kShadedTextured>(v, sh);
  end_triangle();
}

}  // extern "C"
