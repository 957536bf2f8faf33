// Software rasteriser: the renderer that is always present and keeps the CPU-visible VRAM.
// It fills SW_BACKEND; the other renderers call these functions directly to keep VRAM current.
// Every primitive is drawn into VRAM, then into the hi-res copy (scale 2..4), then into the
// current widescreen surface. No dithering. Not thread-safe: one owner at a time.
#pragma once
#include <stdint.h>

#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- state and setters ----
void sw_renderer_init(uint16_t* vram);
// Binds another VRAM copy of the same 1024 x 512 layout; nothing else changes.
void sw_renderer_rebind_vram(uint16_t* vram);
uint16_t* sw_renderer_vram(void);
// Clamped to 1..4; 2 or more allocates a black hi-res copy (scale stays 1 when that fails).
void sw_renderer_set_scale(int32_t scale);
int32_t sw_renderer_scale(void);
// Faithful mode draws without enhancements: no filter, no precise or perspective triangles.
void sw_set_faithful_authority(int32_t on);
int32_t sw_faithful_authority(void);
// Both apply to the next triangle only.
void sw_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2);
void sw_set_perspective_triangle(int32_t enable, float w0, float w1, float w2);
uint32_t sw_perspective_triangle_count(void);
void sw_set_texture_filter(int32_t on);
int32_t sw_texture_filter(void);
void sw_set_semi_transparency(int32_t enable, int32_t mode);
void sw_set_mask_bits(int32_t set_mask, int32_t check_mask);
void sw_set_texture_window(uint32_t value);
void sw_set_color_modulation(uint8_t r, uint8_t g, uint8_t b, int32_t raw);
void sw_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom);
void sw_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// Coordinates arrive with the offset applied, so this does nothing.
void sw_set_draw_offset(int32_t x, int32_t y);
// Backdrop stretch of wide X coordinates (diagnostics only): switch and percentage (0 = W / I).
void sw_set_backdrop_stretch(int32_t on, int32_t percent);

// Texel box sampled by a primitive, inclusive, each 0..255.
typedef struct SwUvBox {
  int32_t u_min, v_min, u_max, v_max;
} SwUvBox;
// UV extent rule for triangles; perspective non-zero skips the last-texel adjustment.
SwUvBox sw_tri_uv_limits(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                         int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                         int32_t perspective);
// UV extent rule for rectangles with texture corners (ua, va) and (ub, vb).
SwUvBox sw_rect_uv_limits(int32_t ua, int32_t va, int32_t ub, int32_t vb);
// Texel limits the bilinear filter clamps to, as last stored by a filtered primitive.
SwUvBox sw_texel_limits(void);

// ---- triangles ----
void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t colour);
void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
void sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                               int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                               int32_t u2, int32_t v2, int32_t clut_x, int32_t clut_y,
                               uint32_t page);
void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                      int32_t clut_x, int32_t clut_y, uint32_t page, int32_t raw);

// ---- rectangles and lines ----
void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                           int32_t clut_x, int32_t clut_y, uint32_t page);
void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, int32_t clut_x,
                                  int32_t clut_y, uint32_t page);
void sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void sw_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                         uint16_t c1);

// ---- VRAM operations and scan-out (all coordinates wrap at 1024 x 512) ----
// Fill ignores the drawing area, the mask bits and semi-transparency.
void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t value);
void sw_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void sw_vram_write(int32_t x, int32_t y, uint16_t pixel);
uint16_t sw_vram_read(int32_t x, int32_t y);
// Stores unchanged: the caller has already merged the pixels by the mask rule.
void sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
// 0xFFRRGGBB pixels, rows stride_bytes apart; return the pixels written.
int32_t sw_render_display(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                          int32_t h);
int32_t sw_render_display_hires(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y,
                                int32_t w, int32_t h);

// ---- widescreen target surfaces ----
void sw_wide_configure(int32_t wide_width, int32_t margin);
void sw_wide_set_view(int32_t active, int32_t shift, int32_t left_inset, int32_t right_inset);
void sw_wide_set_target(int32_t key);
void sw_wide_disable_target(void);
void sw_wide_clear(int32_t key, int32_t y, int32_t h, uint16_t value);
void sw_wide_clear_margins(int32_t key, int32_t y, int32_t h, uint16_t value, int32_t sides);
void sw_wide_feedback_rect(int32_t key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                           int32_t h, uint8_t r, uint8_t g, uint8_t b, int32_t raw,
                           int32_t blend_mode);
int32_t sw_render_wide_display(uint32_t* out, int32_t stride_bytes, int32_t key, int32_t y,
                               int32_t h);
int32_t sw_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* out_w, int32_t* out_h,
                          int32_t key);
int32_t sw_wide_width(void);
// One 16 x 16 textured tile into the current wide surface, for native code.
// colour_blend: 24-bit colour, bit 25 blend enable. mode_raw: bits 0-1 blend mode, bit 8 raw.
void sw_wide_emit_tile(int32_t y_base, int32_t x, int32_t y, int32_t u, int32_t v, int32_t clut_x,
                       int32_t clut_y, uint32_t page, uint32_t colour_blend, uint32_t mode_raw);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// SW_BACKEND's slots under the given name: the software table, and the base of the renderers
// that draw with this rasteriser and differ from it in a few slots.
constexpr GpuBackendOps sw_backend_ops(const char* name) {
  return GpuBackendOps{
      name,
      sw_renderer_init,
      sw_renderer_set_scale,
      sw_renderer_scale,
      sw_set_texture_filter,
      sw_texture_filter,
      sw_set_semi_transparency,
      sw_set_mask_bits,
      sw_set_texture_window,
      sw_set_color_modulation,
      sw_set_precise_triangle,
      sw_set_perspective_triangle,
      nullptr,  // set_dither: the software rasteriser never dithers
      sw_fill_rect,
      sw_copy_rect,
      sw_draw_flat_triangle,
      sw_draw_gouraud_triangle,
      sw_draw_textured_triangle,
      sw_draw_shaded_textured_triangle,
      sw_draw_flat_rect,
      sw_draw_textured_rect,
      sw_draw_textured_rect_scaled,
      sw_draw_line,
      sw_draw_shaded_line,
      sw_render_display,
      sw_render_display_hires,
      sw_vram_write,
      sw_vram_read,
      sw_vram_transfer_in,
      sw_vram_transfer_out,
      sw_set_draw_area,
      sw_get_draw_area,
      sw_set_draw_offset,
      sw_wide_configure,
      sw_wide_set_view,
      sw_wide_set_target,
      sw_wide_disable_target,
      sw_wide_clear,
      sw_wide_clear_margins,
      sw_render_wide_display,
      sw_wide_dump_full,
      nullptr,  // set_depth_triangle
      nullptr,  // hd_texture_note
      nullptr,  // vram_upload_open
      sw_wide_feedback_rect,
  };
}
#endif
