// Software rasteriser rectangles (flat, textured, scaled textured) and Bresenham lines.
#include "runtime/gpu/sw_internal.h"

namespace sw {

namespace {

// Inclusive column and row ranges of a rectangle inside a target; false when empty.
struct Span {
  int32_t x0, x1, y0, y1;
};

// Builds inclusive bounds x..x+w-1 and y..y+h-1 in 64 bits, so large sizes cannot overflow, then
// narrows each edge first by the target's clip edge and then by the buffer edge. Example: x = -3,
// w = 10, clip_l = 0 gives columns 0..6.
bool clip_rect(const Target& t, int64_t x, int64_t y, int64_t w, int64_t h, Span* out) {
  // Zero or negative sizes draw nothing, so each caller can pass raw sizes without checking them
  // first.
  if (w <= 0 || h <= 0) return false;
  int64_t x0 = x, x1 = x + w - 1, y0 = y, y1 = y + h - 1;
  if (x0 < t.clip_l) x0 = t.clip_l;
  if (x0 < 0) x0 = 0;
  if (x1 > t.clip_r) x1 = t.clip_r;
  if (x1 > t.width - 1) x1 = t.width - 1;
  if (y0 < t.clip_t) y0 = t.clip_t;
  if (y0 < 0) y0 = 0;
  if (y1 > t.clip_b) y1 = t.clip_b;
  if (y1 > t.height - 1) y1 = t.height - 1;
  // Bounds that cross after narrowing mean no overlap with the target; out is left unwritten in
  // that case.
  if (x0 > x1 || y0 > y1) return false;
  *out = Span{static_cast<int32_t>(x0), static_cast<int32_t>(x1), static_cast<int32_t>(y0),
              static_cast<int32_t>(y1)};
  return true;
}

// Writes one colour through put_flat to every clipped pixel, row by row, and marks a row only when
// put_flat reports a write to at least one pixel in it.
void raster_flat_rect(const Target& t, int64_t x, int64_t y, int64_t w, int64_t h,
                      uint32_t colour) {
  Span s;
  if (!clip_rect(t, x, y, w, h, &s)) return;
  for (int32_t r = s.y0; r <= s.y1; ++r) {
    // The row offset is computed in 64 bits because r * width can exceed int32 on a scale-4 hi-res
    // buffer.
    uint16_t* row = t.buf + static_cast<int64_t>(r) * t.width;
    bool wrote = false;
    for (int32_t c = s.x0; c <= s.x1; ++c) wrote |= put_flat(row + c, colour);
    if (wrote) mark_row(t, r);
  }
}

// Limits a scaled coordinate or size to plus or minus 2^24 so the int32 result stays in range.
// Example: 4 * 2^23 = 2^25 becomes 2^24.
inline int32_t clamp_dim(int64_t v) {
  constexpr int64_t kLimit = int64_t{1} << 24;
  return static_cast<int32_t>(v > kLimit ? kLimit : (v < -kLimit ? -kLimit : v));
}

}  // namespace

// Maps each target pixel back to a texel by its offset from the unclipped origin, divided by the
// target scale, so on a scale-2 target each texel fills a 2 x 2 block. Texel coordinates wrap at
// 256. Example: u = 250, j = 14, sc = 2 gives (250 + 7) & 0xFF = 1.
void raster_textured_rect(const Target& t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                          int32_t v, const Tex& tex) {
  Span s;
  if (!clip_rect(t, x, y, w, h, &s)) return;
  // A scale of zero or less is treated as 1, which keeps the divisions by sc defined.
  const int32_t sc = t.scale > 0 ? t.scale : 1;
  // Only the low byte of u and v feeds the unfiltered fetch. The filtered fetch takes the full
  // values plus the bias.
  const uint32_t ub = static_cast<uint32_t>(u) & 0xFF, vb = static_cast<uint32_t>(v) & 0xFF;
  const bool filter = g.filter != 0;
  const float bias = filter_bias(t.scale);
  const float fs = static_cast<float>(sc);
  for (int32_t r = s.y0; r <= s.y1; ++r) {
    // Row offsets are measured from y, not from the clipped first row, so clipping does not shift
    // the texture.
    const int64_t i = int64_t{r} - y;
    uint16_t* row = t.buf + static_cast<int64_t>(r) * t.width;
    bool wrote = false;
    // The V texel depends only on the row, so it is computed once per row.
    const uint32_t tv = (vb + static_cast<uint32_t>(i / sc)) & 0xFF;
    const float fv = static_cast<float>(i) / fs + static_cast<float>(v) + bias;
    for (int32_t c = s.x0; c <= s.x1; ++c) {
      const int64_t j = int64_t{c} - x;
      uint32_t texel;
      if (filter) {
        texel = texel_fetch_bilinear(tex, static_cast<float>(j) / fs + static_cast<float>(u) + bias,
                                     fv);
      } else {
        texel = texel_fetch(tex, (ub + static_cast<uint32_t>(j / sc)) & 0xFF, tv);
      }
      wrote |= put_textured(row + c, texel, g.mod_r, g.mod_g, g.mod_b, g.raw);
    }
    if (wrote) mark_row(t, r);
  }
}

// Spreads the texel span u0..u1 by v0..v1 linearly over the w by h rectangle, using du * m / w
// across and dv * i / h down. Example: u0 = 0, u1 = 64, w = 128, m = 10 gives texel column 5.
void raster_textured_rect_scaled(const Target& t, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t u0, int32_t v0, int32_t u1, int32_t v1, const Tex& tex) {
  Span s;
  if (!clip_rect(t, x, y, w, h, &s)) return;
  const bool filter = g.filter != 0;
  const float bias = filter_bias(t.scale);
  // The spans are 64-bit so that du * m and dv * i cannot overflow.
  const int64_t du = int64_t{u1} - u0, dv = int64_t{v1} - v0;
  for (int32_t r = s.y0; r <= s.y1; ++r) {
    const int64_t i = int64_t{r} - y;
    // The division by h is defined because clip_rect has already rejected h <= 0.
    const uint32_t tv = static_cast<uint32_t>((v0 & 0xFF) + dv * i / h) & 0xFF;
    const float fv = static_cast<float>(dv) * static_cast<float>(i) / static_cast<float>(h) +
                     static_cast<float>(v0);
    uint16_t* row = t.buf + static_cast<int64_t>(r) * t.width;
    bool wrote = false;
    for (int32_t c = s.x0; c <= s.x1; ++c) {
      const int64_t m = int64_t{c} - x;
      uint32_t texel;
      if (filter) {
        const float fu = static_cast<float>(du) * static_cast<float>(m) / static_cast<float>(w) +
                         static_cast<float>(u0);
        // The filtered path adds the bias to both coordinates. The unfiltered path uses no bias.
        texel = texel_fetch_bilinear(tex, fu + bias, fv + bias);
      } else {
        texel = texel_fetch(tex, static_cast<uint32_t>((u0 & 0xFF) + du * m / w) & 0xFF, tv);
      }
      wrote |= put_textured(row + c, texel, g.mod_r, g.mod_g, g.mod_b, g.raw);
    }
    if (wrote) mark_row(t, r);
  }
}

}  // namespace sw

namespace {

using namespace sw;

// Stores the texel box in the shared state, replacing the box left by the last filtered primitive.
void set_limits(SwUvBox b) {
  g.lim_umin = b.u_min;
  g.lim_vmin = b.v_min;
  g.lim_umax = b.u_max;
  g.lim_vmax = b.v_max;
}

// Where a rectangle lands on the wide surface: position and size in wide pixels.
struct WideRect {
  // Position and size in wide-target pixels, already multiplied by the scale and clamped by
  // clamp_dim.
  int32_t x, y, w, h;
  // Set only when backdrop stretch moved the edges. It tells the textured callers to resample the
  // texel span across the new width.
  bool stretched;
};

// Chooses between three placements. A flat rectangle that starts at or left of wide_key and
// reaches at least inner columns past it spans the whole wide surface. Otherwise both edges go
// through stretch_x when the stretch applies. Otherwise the rectangle is only shifted by the wide
// offset. Example: wide_key 0, inner 320, x = 0, w = 320 takes the full-width case.
WideRect wide_rect(const Target& tw, int32_t x, int32_t y, int32_t w, int32_t h, bool flat) {
  const int64_t s = tw.scale;
  // inner is the wide width without the margin on either side. At zero or less, the full-width
  // case is never taken.
  const int64_t inner = int64_t{g.wide_w} - 2 * int64_t{g.wide_margin};
  const int64_t e = wide_offset();
  if (flat && inner >= 1 && x <= g.wide_key && int64_t{x} + w - g.wide_key >= inner)
    return WideRect{0, clamp_dim(s * y), clamp_dim(s * g.wide_w), clamp_dim(s * h), false};
  if (stretch_applies()) {
    const int64_t l = stretch_x(x);
    // The right edge is stretched from x + w on its own. The width is then the distance between
    // the two stretched edges.
    const int64_t r = stretch_x(clamp_dim(int64_t{x} + w));
    return WideRect{clamp_dim(s * (e + l)), clamp_dim(s * y), clamp_dim(s * (r - l)),
                    clamp_dim(s * h), true};
  }
  return WideRect{clamp_dim(s * (e + x)), clamp_dim(s * y), clamp_dim(s * w), clamp_dim(s * h),
                  false};
}

// s x s block through the write rule, clipped to the target.
void put_block(const Target& t, int64_t x, int64_t y, uint32_t colour) {
  // Turns one line point into a scale x scale block at its scaled position. raster_flat_rect clips
  // the block and applies the write rule.
  raster_flat_rect(t, x, y, t.scale, t.scale, colour);
}

// Steps from (x0, y0) to (x1, y1) with Bresenham's error term. Each point is written as one VRAM
// pixel and as a scale-sized block into the hi-res and wide targets.
void draw_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
               bool shaded) {
  if (!g.vram) return;
  const Target tv = target_vram();
  Target th, tw;
  const bool hires = target_hires(&th);
  const bool wide = target_wide(&tw);
  const int64_t s = g.scale;
  const int64_t e = wide_offset();
  const int64_t dx = x1 > x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
  const int64_t dy = y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
  const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // n is the major-axis step count used for shading. It is raised to 1 so the divisions by n stay
  // defined for zero-length lines. Example: red 0 to 31 over dx = 4 gives 31 * 2 / 4 = 15 at k =
  // 2.
  int64_t n = dx > dy ? dx : dy;
  if (n < 2) n = 1;
  const int32_t cr0 = c0 & 31, cg0 = (c0 >> 5) & 31, cb0 = (c0 >> 10) & 31;
  const int32_t cr1 = c1 & 31, cg1 = (c1 >> 5) & 31, cb1 = (c1 >> 10) & 31;
  // err = dx - dy drives the Bresenham stepping in every octant.
  int64_t err = dx - dy;
  int64_t x = x0, y = y0;
  for (int64_t k = 0;; ++k) {
    uint32_t colour = c0;
    if (shaded) {
      colour = static_cast<uint32_t>(cr0 + (cr1 - cr0) * k / n) |
               static_cast<uint32_t>(cg0 + (cg1 - cg0) * k / n) << 5 |
               static_cast<uint32_t>(cb0 + (cb1 - cb0) * k / n) << 10;
    }
    // The VRAM point is written only inside the 1024 x 512 buffer and the drawing area.
    // Coordinates do not wrap here.
    if (x >= 0 && x <= 1023 && y >= 0 && y <= 511 && x >= tv.clip_l && x <= tv.clip_r &&
        y >= tv.clip_t && y <= tv.clip_b) {
      if (put_flat(tv.buf + y * kVramW + x, colour)) mark_row(tv, static_cast<int32_t>(y));
    }
    if (hires) put_block(th, s * x, s * y, colour);
    if (wide) put_block(tw, s * (x + e), s * y, colour);
    // The end test comes after the point is drawn, so both endpoints are always drawn.
    if (x == x1 && y == y1) break;
    const int64_t e2 = 2 * err;
    // Both tests can pass in the same step, which makes a diagonal move.
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

extern "C" {

// Draws the same rectangle into VRAM, then at s times its size into the hi-res copy, then into the
// wide surface.
void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
  if (!g.vram) return;
  raster_flat_rect(target_vram(), x, y, w, h, colour);
  const int64_t s = g.scale;
  Target t;
  // The products stay 64-bit because raster_flat_rect takes int64 bounds.
  if (target_hires(&t)) raster_flat_rect(t, s * x, s * y, s * w, s * h, colour);
  if (target_wide(&t)) {
    // flat is true here so that a full-width fill can cover the whole wide surface.
    const WideRect r = wide_rect(t, x, y, w, h, true);
    raster_flat_rect(t, r.x, r.y, r.w, r.h, colour);
  }
}

void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                           int32_t clut_x, int32_t clut_y, uint32_t page) {
  if (!g.vram) return;
  // Texel limits are stored before any pass, and only while filtering. They run from (u, v) to (u
  // + w, v + h).
  if (g.filter) set_limits(sw_rect_uv_limits(u, v, clamp_dim(int64_t{u} + w), clamp_dim(int64_t{v} + h)));
  // One texture description is built and shared by all three passes.
  const Tex tex = make_tex(page, clut_x, clut_y);
  raster_textured_rect(target_vram(), x, y, w, h, u, v, tex);
  const int64_t s = g.scale;
  Target t;
  if (target_hires(&t))
    raster_textured_rect(t, clamp_dim(s * x), clamp_dim(s * y), clamp_dim(s * w),
                         clamp_dim(s * h), u, v, tex);
  if (target_wide(&t)) {
    const WideRect r = wide_rect(t, x, y, w, h, false);
    // A stretched rectangle must still show u..u+w across its new width, so it goes through the
    // scaled path.
    if (r.stretched)
      raster_textured_rect_scaled(t, r.x, r.y, r.w, r.h, u, v, clamp_dim(int64_t{u} + w),
                                  clamp_dim(int64_t{v} + h), tex);
    else
      raster_textured_rect(t, r.x, r.y, r.w, r.h, u, v, tex);
  }
}

void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, int32_t clut_x,
                                  int32_t clut_y, uint32_t page) {
  // Non-positive sizes draw nothing in any target.
  if (!g.vram || w <= 0 || h <= 0) return;
  if (g.filter) set_limits(sw_rect_uv_limits(u0, v0, u1, v1));
  const Tex tex = make_tex(page, clut_x, clut_y);
  raster_textured_rect_scaled(target_vram(), x, y, w, h, u0, v0, u1, v1, tex);
  const int64_t s = g.scale;
  Target t;
  if (target_hires(&t))
    raster_textured_rect_scaled(t, clamp_dim(s * x), clamp_dim(s * y), clamp_dim(s * w),
                                clamp_dim(s * h), u0, v0, u1, v1, tex);
  if (target_wide(&t)) {
    const WideRect r = wide_rect(t, x, y, w, h, false);
    // The wide pass always uses the scaled path, since that path already resamples to whatever
    // width wide_rect returns.
    raster_textured_rect_scaled(t, r.x, r.y, r.w, r.h, u0, v0, u1, v1, tex);
  }
}

void sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
  // A plain line is a shaded line with the same colour at both ends and shading off.
  draw_line(x0, y0, colour, x1, y1, colour, false);
}

void sw_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                         uint16_t c1) {
  draw_line(x0, y0, c0, x1, y1, c1, true);
}

}  // extern "C"
