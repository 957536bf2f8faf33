// Software rasteriser widescreen target surfaces: a cache of four wide buffers keyed by frame
// buffer position, their configuration, clears, feedback copies and scan-out.
#include <stdlib.h>

#include "runtime/gpu/sw_internal.h"

namespace {

using namespace sw;

// Wide surfaces are scale times the wide width across and scale times all 512 VRAM rows down;
// scale 2 and width 1400 give 2800 x 1024 pixels.
inline int64_t wide_px_w() { return int64_t{g.scale} * g.wide_w; }
inline int64_t wide_px_h() { return int64_t{g.scale} * kVramH; }

// Slots without a buffer never match, so a key is found only while its buffer is held.
uint16_t* wide_find(int32_t key) {
  for (auto& w : g.wide)
    if (w.buf && w.key == key) return w.buf;
  return nullptr;
}

// Never evicts: with four buffers held for other keys there is none.
uint16_t* wide_find_or_create(int32_t key) {
  if (uint16_t* b = wide_find(key)) return b;
  // Without a configured width there is no size to allocate, so nothing is created.
  if (g.wide_w <= 0) return nullptr;
  for (auto& w : g.wide) {
    if (w.buf) continue;
    // New buffers start zeroed. The first free slot takes the key; a failed calloc leaves the slot
    // free and returns null.
    w.buf = static_cast<uint16_t*>(
        calloc(static_cast<size_t>(wide_px_w() * wide_px_h()), sizeof(uint16_t)));
    if (w.buf) w.key = key;
    return w.buf;
  }
  return nullptr;
}

// Rows [s·y, s·(y + h)) clipped to the surface.
bool wide_rows(int32_t y, int32_t h, int64_t* r0, int64_t* r1) {
  // Example: scale 2, y 10 and h 20 give rows 20..59. A negative start clips to 0, and an end past
  // s·512 clips to the surface height.
  const int64_t s = g.scale;
  *r0 = s * y < 0 ? 0 : s * y;
  const int64_t end = s * (int64_t{y} + h);
  *r1 = end < wide_px_h() ? end : wide_px_h();
  return *r0 < *r1;
}

}  // namespace

extern "C" {

void sw_wide_configure(int32_t wide_width, int32_t margin) {
  // A non-positive width turns wide output off: wide_free_all runs and width and margin return to
  // 0, so the wide calls below return early.
  if (wide_width <= 0) {
    wide_free_all();
    g.wide_w = 0;
    g.wide_margin = 0;
    return;
  }
  // Buffer size depends only on width and scale, so an unchanged width keeps the buffers; a new
  // width releases them, and later lookups allocate at the new size.
  if (wide_width == g.wide_w) {
    g.wide_margin = margin;
    return;
  }
  wide_free_all();
  g.wide_w = wide_width;
  g.wide_margin = margin;
}

void sw_wide_set_view(int32_t active, int32_t shift, int32_t left_inset, int32_t right_inset) {
  // An inactive view always records zero shift and insets.
  if (!active) shift = left_inset = right_inset = 0;
  g.view_active = active;
  g.view_shift = shift;
  g.view_left = left_inset;
  g.view_right = right_inset;
}

void sw_wide_set_target(int32_t key) {
  // The current target may be null (no width, or no free slot) while the key is still recorded.
  g.wide_cur = g.wide_w >= 1 ? wide_find_or_create(key) : nullptr;
  g.wide_key = key;
}

// Only the current pointer is dropped; the buffer stays cached under its key.
void sw_wide_disable_target(void) { g.wide_cur = nullptr; }

// Clears whole surface rows for the VRAM band y..y+h, creating the buffer if it does not exist
// yet.
void sw_wide_clear(int32_t key, int32_t y, int32_t h, uint16_t value) {
  if (g.wide_w <= 0) return;
  uint16_t* buf = wide_find_or_create(key);
  int64_t r0, r1;
  if (!buf || !wide_rows(y, h, &r0, &r1)) return;
  const int64_t w = wide_px_w();
  for (int64_t r = r0; r < r1; ++r)
    for (int64_t c = 0; c < w; ++c) buf[r * w + c] = value;
}

void sw_wide_clear_margins(int32_t key, int32_t y, int32_t h, uint16_t value, int32_t sides) {
  if (g.wide_w <= 0) return;
  uint16_t* buf = wide_find_or_create(key);
  if (!buf) return;
  const int64_t m = int64_t{g.scale} * g.wide_margin, w = wide_px_w();
  int64_t r0, r1;
  // Margins are m = scale·margin pixels per side; nothing is drawn when m is zero or the two
  // margins would meet. Bit 0 of sides fills the left margin, bit 1 the right.
  if (m <= 0 || 2 * m >= w || !wide_rows(y, h, &r0, &r1)) return;
  for (int64_t r = r0; r < r1; ++r) {
    uint16_t* row = buf + r * w;
    if (sides & 1)
      for (int64_t c = 0; c < m; ++c) row[c] = value;
    if (sides & 2)
      for (int64_t c = w - m; c < w; ++c) row[c] = value;
  }
}

void sw_wide_feedback_rect(int32_t key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                           int32_t h, uint8_t r, uint8_t gr, uint8_t b, int32_t raw,
                           int32_t blend_mode) {
  // Draws from another key's surface into the current wide target; copying the target onto itself
  // is refused.
  if (g.wide_w <= 0 || w < 1 || h < 1 || !g.wide_cur) return;
  const uint16_t* src = wide_find(key);
  if (!src || src == g.wide_cur) return;
  Target t;
  if (!target_wide(&t)) return;
  // Blend state is saved and restored around the draw so the caller's settings survive; a
  // blend_mode below 0 draws opaque.
  const int32_t saved_enable = g.semi_enable, saved_mode = g.semi_mode;
  g.semi_enable = blend_mode >= 0;
  if (blend_mode >= 0) g.semi_mode = blend_mode;
  const int64_t s = g.scale, sw_px = wide_px_w(), sh_px = wide_px_h();
  // Source column is sx plus margin and view shift, minus key, scaled: with scale 1, sx 10, margin
  // 100, shift 0 and key 0 that is column 110.
  const int64_t src_x = s * (int64_t{sx} + g.wide_margin + g.view_shift - key);
  const int64_t dst_x = s * (int64_t{dx} + wide_offset());
  for (int64_t i = 0; i < s * h; ++i) {
    const int64_t srow = s * sy + i;
    const int64_t drow = s * dy + i;
    if (srow < 0 || srow >= sh_px) continue;
    if (drow < 0 || drow >= t.height || drow < t.clip_t || drow > t.clip_b) continue;
    for (int64_t j = 0; j < s * w; ++j) {
      const int64_t scol = src_x + j, dcol = dst_x + j;
      if (scol < 0 || scol >= sw_px) continue;
      if (dcol < 0 || dcol >= t.width || dcol < t.clip_l || dcol > t.clip_r) continue;
      const uint16_t p = src[srow * sw_px + scol];
      // Zero source pixels are skipped. Others are drawn with bit 15 set and the tint cut from 8
      // to 5 bits per channel (r >> 3).
      if (p == 0) continue;
      put_textured(t.buf + drow * t.width + dcol, p | 0x8000u, r >> 3, gr >> 3, b >> 3, raw);
    }
  }
  g.semi_enable = saved_enable;
  g.semi_mode = saved_mode;
}

int32_t sw_render_wide_display(uint32_t* out, int32_t stride_bytes, int32_t key, int32_t y,
                               int32_t h) {
  const uint16_t* buf = wide_find(key);
  const int64_t s = g.scale, rows = s * h, w = wide_px_w();
  // Returns 0 unless the band's pixel count fits in int32. Source rows are clamped to the surface,
  // so y -3 at scale 1 repeats row 0 for the first three output rows.
  if (!buf || !out || g.wide_w <= 0 || rows <= 0 || w * rows > INT32_MAX) return 0;
  for (int64_t i = 0; i < rows; ++i) {
    int64_t sr = s * y + i;
    sr = sr < 0 ? 0 : (sr > wide_px_h() - 1 ? wide_px_h() - 1 : sr);
    const uint16_t* row = buf + sr * w;
    uint32_t* o = out_row(out, stride_bytes, i);
    for (int64_t c = 0; c < w; ++c) o[c] = to_argb(row[c]);
  }
  return static_cast<int32_t>(w * rows);
}

int32_t sw_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* out_w, int32_t* out_h,
                          int32_t key) {
  const uint16_t* buf = wide_find(key);
  const int64_t w = wide_px_w(), h = wide_px_h();
  // capacity counts pixels; a buffer too small for the whole surface returns 0 and writes nothing.
  if (!buf || !out || g.wide_w <= 0 || capacity < w * h) return 0;
  for (int64_t i = 0; i < w * h; ++i) out[i] = to_argb(buf[i]);
  if (out_w) *out_w = static_cast<int32_t>(w);
  if (out_h) *out_h = static_cast<int32_t>(h);
  return static_cast<int32_t>(w * h);
}

int32_t sw_wide_width(void) { return g.wide_w; }

void sw_wide_emit_tile(int32_t y_base, int32_t x, int32_t y, int32_t u, int32_t v, int32_t clut_x,
                       int32_t clut_y, uint32_t page, uint32_t colour_blend, uint32_t mode_raw) {
  Target t;
  if (!g.vram || !target_wide(&t)) return;
  // Each tint channel keeps the top 5 bits of its byte (bits 3..7, 11..15 and 19..23); bit 25
  // enables semi-transparency, mode_raw bits 0..1 pick the blend mode and bit 8 the raw flag.
  g.mod_r = static_cast<int32_t>((colour_blend >> 3) & 31);
  g.mod_g = static_cast<int32_t>((colour_blend >> 11) & 31);
  g.mod_b = static_cast<int32_t>((colour_blend >> 19) & 31);
  g.raw = (mode_raw >> 8) & 1;
  g.semi_enable = (colour_blend >> 25) & 1;
  g.semi_mode = static_cast<int32_t>(mode_raw & 3);
  const int32_t s = t.scale;
  // Clipping spans the full wide width and a 240-line band from y_base, clamped to the target
  // height.
  t.clip_l = 0;
  t.clip_r = s * g.wide_w - 1;
  const int64_t top = int64_t{s} * y_base, bottom = int64_t{s} * (int64_t{y_base} + 240) - 1;
  t.clip_t = static_cast<int32_t>(top < 0 ? 0 : (top > t.height ? t.height : top));
  t.clip_b = static_cast<int32_t>(bottom < -1 ? -1 : (bottom > t.height - 1 ? t.height - 1 : bottom));
  const int64_t wx = int64_t{s} * (int64_t{x} + wide_offset()), wy = int64_t{s} * y;
  // Positions beyond ±2^24 are dropped so that the int32 casts cannot overflow.
  constexpr int64_t kLimit = int64_t{1} << 24;
  if (wx < -kLimit || wx > kLimit || wy < -kLimit || wy > kLimit) return;
  raster_textured_rect(t, static_cast<int32_t>(wx), static_cast<int32_t>(wy), 16 * s, 16 * s, u, v,
                       make_tex(page, clut_x, clut_y));
}

}  // extern "C"
