// Software rasteriser pixel pipeline pieces that are not inline: the bilinear fetch and the
// UV extent rules that bound what a primitive samples.
#include <math.h>

#include "runtime/gpu/sw_internal.h"

namespace sw {

namespace {

// Compares as signed, so clamping is against the signed limits; callers pass values already
// wrapped to 0..255.
inline uint32_t clamp_u(uint32_t v, int32_t lo, int32_t hi) {
  const int32_t s = static_cast<int32_t>(v);
  if (s < lo) return static_cast<uint32_t>(lo);
  if (s > hi) return static_cast<uint32_t>(hi);
  return v;
}

}  // namespace

uint32_t texel_fetch_bilinear(const Tex& t, float uf, float vf) {
  const float fu_floor = floorf(uf), fv_floor = floorf(vf);
  const int32_t iu = trunc_i(fu_floor), iv = trunc_i(fv_floor);
  // Splits each coordinate into a texel index and an 8-bit fraction; the neighbour is on the side
  // the fraction lies past the texel centre, weighted by that distance. For uf = 10.25: iu = 10,
  // fu = 64, du = -1, wu = 64, so texel 10 gets 192/256 and texel 9 gets 64/256.
  const int32_t fu = trunc_i((uf - fu_floor) * 256.0f), fv = trunc_i((vf - fv_floor) * 256.0f);
  const int32_t du = fu < 128 ? -1 : 1, dv = fv < 128 ? -1 : 1;
  const int32_t wu = fu < 128 ? 128 - fu : fu - 128;
  const int32_t wv = fv < 128 ? 128 - fv : fv - 128;
  uint32_t a = static_cast<uint32_t>(iu) & 0xFF, b = static_cast<uint32_t>(iv) & 0xFF;
  uint32_t a2 = static_cast<uint32_t>(iu + du) & 0xFF, b2 = static_cast<uint32_t>(iv + dv) & 0xFF;
  // With no texture window, all four taps are clamped to the primitive's UV limits so filtering
  // does not reach texels the primitive never samples.
  if (g.tw_mask_x == 0 && g.tw_mask_y == 0) {
    a = clamp_u(a, g.lim_umin, g.lim_umax);
    a2 = clamp_u(a2, g.lim_umin, g.lim_umax);
    b = clamp_u(b, g.lim_vmin, g.lim_vmax);
    b2 = clamp_u(b2, g.lim_vmin, g.lim_vmax);
  }
  const uint32_t t00 = texel_fetch(t, a, b);
  // A transparent centre texel makes the whole filtered result transparent.
  if (t00 == 0) return 0;
  const uint32_t tx[4] = {t00, texel_fetch(t, a2, b), texel_fetch(t, a, b2),
                          texel_fetch(t, a2, b2)};
  int64_t w[4] = {static_cast<int64_t>(256 - wu) * (256 - wv), static_cast<int64_t>(wu) * (256 - wv),
                  static_cast<int64_t>(256 - wu) * wv, static_cast<int64_t>(wu) * wv};
  int64_t sum = 0, sum_mask = 0, r = 0, gg = 0, bl = 0;
  for (int i = 0; i < 4; ++i) {
    // Transparent neighbours lose their weight, and dividing by the remaining sum renormalises the
    // others.
    if (tx[i] == 0) w[i] = 0;
    sum += w[i];
    if (tx[i] & 0x8000) sum_mask += w[i];
    r += w[i] * (tx[i] & 31);
    gg += w[i] * ((tx[i] >> 5) & 31);
    bl += w[i] * ((tx[i] >> 10) & 31);
  }
  // sum > 0: T00 is non-zero and its weight is at least 128 * 128.
  const uint32_t c = static_cast<uint32_t>(r / sum) | static_cast<uint32_t>(gg / sum) << 5 |
                     static_cast<uint32_t>(bl / sum) << 10;
  // Bit 15 is set when texels carrying it hold at least half of the weight.
  return c | (sum <= 2 * sum_mask ? 0x8000u : 0u);
}

}  // namespace sw

namespace {

void finish_extent(int32_t mn, int32_t mx, int32_t* out_min, int32_t* out_max) {
  // When min and max differ only in the low 8 bits, the extent fits one 256-texel span and is
  // taken modulo 256: 260..270 gives 4..14; otherwise the full 0..255 applies.
  if ((mx ^ mn) < 256) {
    *out_min = mn & 0xFF;
    *out_max = mx & 0xFF;
  } else {
    *out_min = 0;
    *out_max = 255;
  }
}

// One coordinate of the triangle rule.
// 128-bit arithmetic: products of 33-bit differences and 32-bit coordinates.
using i128 = __int128;

void tri_extent(const i128 x[3], const i128 y[3], const i128 t[3], bool perspective,
                int32_t* out_min, int32_t* out_max) {
  i128 mn = t[0], mx = t[0];
  for (int i = 1; i < 3; ++i) {
    mn = t[i] < mn ? t[i] : mn;
    mx = t[i] > mx ? t[i] : mx;
  }
  // For affine triangles, d is twice the signed area and gx, gy the gradient of t; when t changes
  // along exactly one screen axis, the end it rises toward is pulled in by one. Zero-area and
  // perspective triangles keep the plain vertex extent.
  if (!perspective) {
    const i128 d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (d != 0) {
      const i128 gx = t[0] * (y[1] - y[2]) + t[1] * (y[2] - y[0]) + t[2] * (y[0] - y[1]);
      const i128 gy = t[0] * (x[2] - x[1]) + t[1] * (x[0] - x[2]) + t[2] * (x[1] - x[0]);
      i128 gsel = gx == 0 ? gy : (gy == 0 ? gx : 0);
      if (d < 0) gsel = -gsel;
      if (mn < mx) {
        if (gsel > 0) --mx;
        else if (gsel < 0) ++mn;
      }
    }
  }
  // Inputs are 32-bit texture coordinates; only the adjustment can step past that range.
  if (mn < INT32_MIN || mx > INT32_MAX) {
    *out_min = 0;
    *out_max = 255;
    return;
  }
  finish_extent(static_cast<int32_t>(mn), static_cast<int32_t>(mx), out_min, out_max);
}

// The far end of the rectangle is excluded: ua = 0, ub = 16 gives 0..15, while ua = 16, ub = 0
// gives 1..16.
void rect_extent(int32_t ta, int32_t tb, int32_t* out_min, int32_t* out_max) {
  int32_t mn = ta < tb ? ta : tb, mx = ta < tb ? tb : ta;
  const int64_t d = static_cast<int64_t>(tb) - ta;
  if (mn < mx && d > 0) --mx;
  if (mn < mx && d < 0) ++mn;
  finish_extent(mn, mx, out_min, out_max);
}

}  // namespace

extern "C" {

SwUvBox sw_tri_uv_limits(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                         int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                         int32_t perspective) {
  const i128 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const i128 u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  SwUvBox box;
  tri_extent(x, y, u, perspective != 0, &box.u_min, &box.u_max);
  tri_extent(x, y, v, perspective != 0, &box.v_min, &box.v_max);
  return box;
}

SwUvBox sw_rect_uv_limits(int32_t ua, int32_t va, int32_t ub, int32_t vb) {
  SwUvBox box;
  rect_extent(ua, ub, &box.u_min, &box.u_max);
  rect_extent(va, vb, &box.v_min, &box.v_max);
  return box;
}

// Returns the limits held in the shared state, the same ones the bilinear fetch clamps against.
SwUvBox sw_texel_limits(void) {
  return SwUvBox{sw::g.lim_umin, sw::g.lim_vmin, sw::g.lim_umax, sw::g.lim_vmax};
}

}  // extern "C"
