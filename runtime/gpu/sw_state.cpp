// Software rasteriser state: setters, internal scale, faithful mode and the render targets.
#include <stdlib.h>

#include "runtime/gpu/sw_internal.h"
#include "runtime/gpu/ws_tagging.h"

namespace sw {

// Built at compile time, so the defaults hold before any setter runs. Defaults: drawing area
// covers all of VRAM, modulation 16 per channel, scale 1, hi-res size equal to VRAM, texel limits
// 0..255, stretch on.
constinit State g = []() constexpr {
  State s{};
  s.area_right = kVramW - 1;
  s.area_bottom = kVramH - 1;
  s.mod_r = s.mod_g = s.mod_b = 16;
  s.scale = 1;
  s.hires_w = kVramW;
  s.hires_h = kVramH;
  s.lim_umax = s.lim_vmax = 255;
  s.wide_key = 0;
  // Key -1 marks an empty wide slot. wide_free_all restores the same value.
  for (auto& w : s.wide) w = WideSlot{-1, nullptr};
  s.stretch_on = 1;
  return s;
}();

// The VRAM target has scale 1 and the drawing area as its clip edges.
Target target_vram() {
  return Target{g.vram, kVramW, kVramH, 1, g.area_left, g.area_top, g.area_right, g.area_bottom,
                true};
}

// The clip edges are the drawing area times the scale. Right and bottom add s - 1 so the whole
// block of the last VRAM pixel is inside. Example: s = 2, area_right = 319 gives 639.
bool target_hires(Target* t) {
  if (!g.hires) return false;
  const int32_t s = g.scale;
  *t = Target{g.hires,
              g.hires_w,
              g.hires_h,
              s,
              s * g.area_left,
              s * g.area_top,
              s * g.area_right + s - 1,
              s * g.area_bottom + s - 1,
              false};
  return true;
}

// The wide target is s * wide_w wide and s * 512 tall. Its horizontal clip comes from the view
// insets and its vertical clip from the drawing area.
bool target_wide(Target* t) {
  if (!g.wide_cur) return false;
  const int32_t s = g.scale;
  *t = Target{g.wide_cur,
              s * g.wide_w,
              kVramH * s,
              s,
              s * g.view_left,
              s * g.area_top,
              s * (g.wide_w - g.view_right) - 1,
              s * g.area_bottom + s - 1,
              false};
  return true;
}

// Frees every slot and clears wide_cur, so target_wide then reports no wide target.
void wide_free_all() {
  for (auto& w : g.wide) {
    free(w.buf);
    w = WideSlot{-1, nullptr};
  }
  g.wide_cur = nullptr;
}

// Applies only when the stretch is enabled, the wide and inner widths are positive, and
// psx_ws_prim_in_backdrop returns 1.
bool stretch_applies() {
  if (!g.stretch_on || g.wide_w <= 0) return false;
  if (g.wide_w - 2 * g.wide_margin <= 0) return false;
  return psx_ws_prim_in_backdrop() == 1;
}

// Scales x about the centre c = inner / 2 + wide_key by stretch_pct / 100, or by wide_w / inner
// when the percentage is 0, then rounds half away from zero. Example: inner 320, key 0, wide_w 424
// gives c = 160, f = 1.325, and x = 0 maps to -52.0 before rounding.
int32_t stretch_x(int32_t x) {
  const int32_t inner = g.wide_w - 2 * g.wide_margin;
  const float c = static_cast<float>(inner) * 0.5f + static_cast<float>(g.wide_key);
  const float f = g.stretch_pct > 0 ? static_cast<float>(g.stretch_pct) / 100.0f
                                    : static_cast<float>(g.wide_w) / static_cast<float>(inner);
  const float v = c + f * (static_cast<float>(x) - c);
  return trunc_i(v + (v < 0 ? -0.5f : 0.5f));
}

}  // namespace sw

using sw::g;

namespace {

int32_t clamp_i(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

extern "C" {

// Resets the drawing area, texture window, modulation, blending, mask bits and filter. Scale,
// hi-res copy, wide surfaces, faithful mode and stretch settings are left as they were.
void sw_renderer_init(uint16_t* vram) {
  g.vram = vram;
  g.area_left = 0;
  g.area_top = 0;
  g.area_right = sw::kVramW - 1;
  g.area_bottom = sw::kVramH - 1;
  g.tw_mask_x = g.tw_mask_y = g.tw_off_x = g.tw_off_y = 0;
  g.mod_r = g.mod_g = g.mod_b = 16;
  g.raw = 0;
  g.semi_enable = 0;
  g.semi_mode = 0;
  g.set_mask = 0;
  g.check_mask = 0;
  g.filter_requested = 0;
  g.filter = 0;
}

void sw_renderer_rebind_vram(uint16_t* vram) { g.vram = vram; }
uint16_t* sw_renderer_vram(void) { return g.vram; }

// Frees the hi-res copy and every wide surface before reallocating, so earlier hi-res and wide
// contents are lost at any scale. Example: scale 3 allocates 1024 * 512 * 9 zeroed pixels.
void sw_renderer_set_scale(int32_t scale) {
  free(g.hires);
  g.hires = nullptr;
  sw::wide_free_all();
  g.scale = clamp_i(scale, 1, 4);
  g.hires_w = sw::kVramW;
  g.hires_h = sw::kVramH;
  if (g.scale >= 2) {
    const size_t n = static_cast<size_t>(sw::kVramW) * sw::kVramH * g.scale * g.scale;
    g.hires = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
    if (g.hires) {
      g.hires_w = sw::kVramW * g.scale;
      g.hires_h = sw::kVramH * g.scale;
    } else {
      // If allocation fails, hires stays null and the dimensions stay at VRAM size, so every pass
      // drops back to VRAM only.
      g.scale = 1;
    }
  }
}

int32_t sw_renderer_scale(void) { return g.scale; }

// Turning faithful mode on clears the filter and both next-triangle flags. Turning it off restores
// the filter that was last requested.
void sw_set_faithful_authority(int32_t on) {
  g.faithful = on != 0;
  if (g.faithful) {
    g.filter = 0;
    g.precise_active = 0;
    g.persp_active = 0;
  } else {
    g.filter = g.filter_requested;
  }
}

int32_t sw_faithful_authority(void) { return g.faithful; }

void sw_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2) {
  g.px[0] = x0; g.py[0] = y0;
  g.px[1] = x1; g.py[1] = y1;
  g.px[2] = x2; g.py[2] = y2;
  // The coordinates are stored even when the flag ends up off.
  g.precise_active = enable && !g.faithful;
}

void sw_set_perspective_triangle(int32_t enable, float w0, float w1, float w2) {
  g.pw[0] = w0;
  g.pw[1] = w1;
  g.pw[2] = w2;
  // Perspective needs all three weights positive. The count includes usable requests made in
  // faithful mode, where the flag stays off.
  const bool usable = enable && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
  if (usable) ++g.persp_count;
  g.persp_active = usable && !g.faithful;
}

uint32_t sw_perspective_triangle_count(void) { return g.persp_count; }

void sw_set_texture_filter(int32_t on) {
  g.filter_requested = on != 0;
  // The request is remembered separately so that leaving faithful mode can restore it.
  g.filter = g.filter_requested && !g.faithful;
}

int32_t sw_texture_filter(void) { return g.filter; }

void sw_set_semi_transparency(int32_t enable, int32_t mode) {
  g.semi_enable = enable;
  // The mode is kept to 0..3.
  g.semi_mode = mode & 3;
}

void sw_set_mask_bits(int32_t set_mask, int32_t check_mask) {
  g.set_mask = set_mask;
  g.check_mask = check_mask;
}

// Unpacks four 5-bit fields: mask X, mask Y, offset X and offset Y.
void sw_set_texture_window(uint32_t value) {
  g.tw_mask_x = value & 31;
  g.tw_mask_y = (value >> 5) & 31;
  g.tw_off_x = (value >> 10) & 31;
  g.tw_off_y = (value >> 15) & 31;
}

// Reduces each 8-bit channel to 5 bits. Example: 128 becomes 16, the neutral value.
void sw_set_color_modulation(uint8_t r, uint8_t g5, uint8_t b, int32_t raw) {
  g.mod_r = r >> 3;
  g.mod_g = g5 >> 3;
  g.mod_b = b >> 3;
  g.raw = raw;
}

// Each edge is clamped on its own. If left ends up past right, clip_rect then rejects every
// rectangle.
void sw_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  g.area_left = clamp_i(left, 0, sw::kVramW - 1);
  g.area_top = clamp_i(top, 0, sw::kVramH - 1);
  g.area_right = clamp_i(right, 0, sw::kVramW - 1);
  g.area_bottom = clamp_i(bottom, 0, sw::kVramH - 1);
}

void sw_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  if (left) *left = g.area_left;
  if (top) *top = g.area_top;
  if (right) *right = g.area_right;
  if (bottom) *bottom = g.area_bottom;
}

void sw_set_draw_offset(int32_t, int32_t) {}

void sw_set_backdrop_stretch(int32_t on, int32_t percent) {
  g.stretch_on = on != 0;
  g.stretch_pct = percent;
}

}  // extern "C"
