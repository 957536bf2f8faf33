// Renderer dispatch: SW_BACKEND and the gr_ layer that forwards to the active table and keeps
// texture replacement told of what changed in VRAM and what draws sampled.
#include "runtime/gpu/gpu_backend.h"

#include <stdio.h>

#include "render/gl/gl_services.h"
#include "render/vulkan/vk_services.h"
#include "runtime/gpu/sw_renderer.h"
#include "textures/hd_textures.h"

// The table is a name and 44 pointers with nothing between them: other renderers and
// generated code index it by slot.
static_assert(sizeof(GpuBackendOps) == (1 + GPU_BACKEND_SLOT_COUNT) * sizeof(void*));
// Each assert pins one named slot to its index times the pointer size. Reordering or inserting a
// field in GpuBackendOps fails the build instead of shifting the slots.
static_assert(offsetof(GpuBackendOps, init) == 1 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, set_dither) == 12 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, fill_rect) == 13 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, draw_textured_rect_scaled) == 21 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, render_display) == 24 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, set_draw_offset) == 32 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, wide_configure) == 33 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, set_depth_triangle) == 41 * sizeof(void*));
static_assert(offsetof(GpuBackendOps, wide_feedback_rect) == 44 * sizeof(void*));

// constinit forces constant initialisation, so the software table and s_ops's default are valid
// before any dynamic initialiser runs.
extern "C" constinit const GpuBackendOps SW_BACKEND = sw_backend_ops("software");

namespace {

// Never null: every path that sets it either uses a non-null table or falls back to SW_BACKEND.
const GpuBackendOps* s_ops = &SW_BACKEND;
// Recorded kind of the table in s_ops. It is used to skip texture observation under OpenGL and to
// sync the Vulkan CPU copy.
int32_t s_kind = GR_BACKEND_SOFTWARE;
// s_texture_window, s_semi_enable and s_perspective mirror the last values sent to the backend, so
// texture observation can report them. gr_init zeroes all three.
uint32_t s_texture_window = 0;
int32_t s_semi_enable = 0;
int32_t s_perspective = 0;

inline int32_t min3(int32_t a, int32_t b, int32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
inline int32_t max3(int32_t a, int32_t b, int32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// Sums of guest-sized values, kept in range for hostile ones.
inline int32_t sat32(int64_t v) {
  // Example: x = INT32_MAX and w = 10 give 2147483657 as int64, which clamps to INT32_MAX instead
  // of wrapping negative.
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// Unclipped rectangle. The backend's own note slot is preferred; without it the host texture
// tracker is told directly.
void hd_invalidate_plain(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!gpu_hd_textures_active()) return;
  if (s_ops->hd_texture_note) s_ops->hd_texture_note(GR_HD_NOTE_INVALIDATE, x, y, w, h, 0, 0);
  else gpu_hd_textures_invalidate(x, y, w, h);
}

// Inclusive corners, clipped to the drawing area.
void hd_invalidate_draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Example: draw area 0..319 by 0..239 and corners (-5, 3)-(10, 300) clip to (0, 3)-(10, 239),
  // giving w 11 and h 237.
  if (!gpu_hd_textures_active()) return;
  int32_t l = 0, t = 0, r = 0, b = 0;
  s_ops->get_draw_area(&l, &t, &r, &b);
  const int32_t left = x0 > l ? x0 : l, right = x1 < r ? x1 : r;
  const int32_t top = y0 > t ? y0 : t, bottom = y1 < b ? y1 : b;
  // A box wholly outside the drawing area sends no note at all.
  if (right < left || bottom < top) return;
  const int32_t w = sat32(int64_t{right} - left + 1), h = sat32(int64_t{bottom} - top + 1);
  if (s_ops->hd_texture_note) s_ops->hd_texture_note(GR_HD_NOTE_INVALIDATE, left, top, w, h, 0, 0);
  else gpu_hd_textures_invalidate(left, top, w, h);
}

// Converts a size to inclusive corners, e.g. x 8, w 4 gives 8..11. Zero or negative sizes
// invalidate nothing.
void hd_invalidate_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (w >= 1 && h >= 1) hd_invalidate_draw(x, y, sat32(int64_t{x} + w - 1), sat32(int64_t{y} + h - 1));
}

// The triangle's bounding box, so pixels of the box outside the triangle are invalidated too.
void hd_invalidate_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  hd_invalidate_draw(min3(x0, x1, x2), min3(y0, y1, y2), max3(x0, x1, x2), max3(y0, y1, y2));
}

// The Vulkan backend's read brings its CPU copy of VRAM up to date; the value is not used.
void sync_vulkan_copy() {
  // Only the Vulkan table needs this. Other backends skip the call entirely.
  if (s_kind == GR_BACKEND_VULKAN) (void)s_ops->vram_read(0, 0);
}

bool hd_observing() {
  return s_kind != GR_BACKEND_OPENGL && gpu_hd_textures_dump_enabled();
}

void hd_observe(SwUvBox b, int32_t clut_x, int32_t clut_y, uint32_t page) {
  const GpuHdTexelBox box{b.u_min, b.v_min, b.u_max, b.v_max};
  gpu_hd_textures_observe_draw(page, clut_x, clut_y, box, s_texture_window, s_semi_enable);
}

// Runs before the draw, so the tracker sees the texels as the draw sampled them. s_perspective
// here is the state set just before this triangle.
void hd_observe_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                         int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                         int32_t clut_x, int32_t clut_y, uint32_t page) {
  if (!hd_observing()) return;
  sync_vulkan_copy();
  hd_observe(sw_tri_uv_limits(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, s_perspective),
             clut_x, clut_y, page);
}

void hd_observe_rect(int32_t ua, int32_t va, int32_t ub, int32_t vb, int32_t clut_x,
                     int32_t clut_y, uint32_t page) {
  if (!hd_observing()) return;
  sync_vulkan_copy();
  hd_observe(sw_rect_uv_limits(ua, va, ub, vb), clut_x, clut_y, page);
}

// On a null table the software renderer and kind are recorded, not the requested kind, so
// gr_backend reports what is really active.
void select_table(const GpuBackendOps* ops, int32_t kind, const char* what) {
  if (ops) {
    s_ops = ops;
    s_kind = kind;
    printf("psxvesk: renderer = %s (%s)\n", what, ops->name);
  } else {
    s_ops = &SW_BACKEND;
    s_kind = GR_BACKEND_SOFTWARE;
    printf("psxvesk: renderer = %s requested but unavailable — falling back to software\n", what);
  }
  fflush(stdout);
}

}  // namespace

extern "C" {

// Any kind other than Vulkan or OpenGL selects software silently, with no message.
void gr_set_backend(int32_t kind) {
  if (kind == GR_BACKEND_VULKAN) {
    select_table(vk_backend_get(), kind, "vulkan");
  } else if (kind == GR_BACKEND_OPENGL) {
    select_table(gl_backend_get(), kind, "opengl");
  } else {
    s_ops = &SW_BACKEND;
    s_kind = GR_BACKEND_SOFTWARE;
  }
}

int32_t gr_backend(void) { return s_kind; }

// Only for OpenGL: re-fetches its table and keeps the current one if none is returned.
void gr_refresh_backend(void) {
  if (s_kind != GR_BACKEND_OPENGL) return;
  if (const GpuBackendOps* ops = gl_backend_get()) s_ops = ops;
}

const GpuBackendOps* gr_active_backend(void) { return s_ops; }

// VRAM is bound for texture replacement before the backend's init, then the mirrored state is
// cleared.
void gr_init(uint16_t* vram) {
  gpu_hd_textures_set_vram(vram);
  s_ops->init(vram);
  s_texture_window = 0;
  s_semi_enable = 0;
  s_perspective = 0;
}

void gr_set_scale(int32_t scale) { s_ops->set_scale(scale); }
int32_t gr_scale(void) { return s_ops->scale(); }
void gr_set_texture_filter(int32_t on) { s_ops->set_texture_filter(on); }
int32_t gr_texture_filter(void) { return s_ops->texture_filter(); }

// The mode is not mirrored, only the enable flag passed to observation.
void gr_set_semi_transparency(int32_t enable, int32_t mode) {
  s_ops->set_semi_transparency(enable, mode);
  s_semi_enable = enable;
}

void gr_set_mask_bits(int32_t set_mask, int32_t check_mask) {
  s_ops->set_mask_bits(set_mask, check_mask);
}

void gr_set_texture_window(uint32_t value) {
  s_ops->set_texture_window(value);
  s_texture_window = value;
}

void gr_set_color_modulation(uint8_t r, uint8_t g, uint8_t b, int32_t raw) {
  s_ops->set_color_modulation(r, g, b, raw);
}

void gr_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2) {
  if (s_ops->set_precise_triangle) s_ops->set_precise_triangle(enable, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int32_t enable, float w0, float w1, float w2) {
  // The mirror is true only when enabled and all three w are positive. The backend still receives
  // the raw enable and weights.
  s_perspective = enable && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
  if (s_ops->set_perspective_triangle) s_ops->set_perspective_triangle(enable, w0, w1, w2);
}

int32_t gr_perspective_active(void) { return s_perspective; }

void gr_set_dither(int32_t enable) {
  if (s_ops->set_dither) s_ops->set_dither(enable);
}

void gr_set_depth_triangle(int32_t enable, float z0, float z1, float z2) {
  if (s_ops->set_depth_triangle) s_ops->set_depth_triangle(enable, z0, z1, z2);
}

void gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
  s_ops->fill_rect(x, y, w, h, colour);
  hd_invalidate_plain(x, y, w, h);
}

// Three paths. Without texture replacement it is a plain copy. A backend with a note slot brackets
// the copy with begin and end notes. Otherwise the Vulkan copy is synced before begin, so the
// tracker reads the source, and after the copy, so end sees the result.
void gr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (!gpu_hd_textures_active()) {
    s_ops->copy_rect(sx, sy, dx, dy, w, h);
    return;
  }
  if (s_ops->hd_texture_note) {
    s_ops->hd_texture_note(GR_HD_NOTE_COPY_BEGIN, dx, dy, w, h, sx, sy);
    s_ops->copy_rect(sx, sy, dx, dy, w, h);
    s_ops->hd_texture_note(GR_HD_NOTE_COPY_END, 0, 0, 0, 0, 0, 0);
    return;
  }
  sync_vulkan_copy();
  gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
  s_ops->copy_rect(sx, sy, dx, dy, w, h);
  sync_vulkan_copy();
  gpu_hd_textures_end_copy();
}

void gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t colour) {
  s_ops->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
  hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
  // Cleared after every triangle, so a perspective setting applies to the next triangle only.
  s_perspective = 0;
}

void gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
  s_ops->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
  s_perspective = 0;
}

void gr_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                               int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                               int32_t u2, int32_t v2, int32_t clut_x, int32_t clut_y,
                               uint32_t page) {
  hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
  s_ops->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                page);
  hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
  s_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                      int32_t clut_x, int32_t clut_y, uint32_t page, int32_t raw) {
  hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
  s_ops->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                       clut_x, clut_y, page, raw);
  hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
  s_perspective = 0;
}

void gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
  s_ops->draw_flat_rect(x, y, w, h, colour);
  hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                           int32_t clut_x, int32_t clut_y, uint32_t page) {
  // The UV box spans u to u+w and v to v+h; e.g. u 10, w 16 gives 10..26, saturated like the rest.
  hd_observe_rect(u, v, sat32(int64_t{u} + w), sat32(int64_t{v} + h), clut_x, clut_y, page);
  s_ops->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
  hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, int32_t clut_x,
                                  int32_t clut_y, uint32_t page) {
  hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, page);
  s_ops->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
  hd_invalidate_rect(x, y, w, h);
}

void gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
  s_ops->draw_line(x0, y0, x1, y1, colour);
  // Invalidates the line's bounding box, with the corners ordered for hd_invalidate_draw.
  hd_invalidate_draw(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1);
}

void gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                         uint16_t c1) {
  s_ops->draw_shaded_line(x0, y0, c0, x1, y1, c1);
  hd_invalidate_draw(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1);
}

int32_t gr_render_display(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                          int32_t h) {
  return s_ops->render_display(out, stride_bytes, x, y, w, h);
}

int32_t gr_render_display_hires(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y,
                                int32_t w, int32_t h) {
  return s_ops->render_display_hires(out, stride_bytes, x, y, w, h);
}

void gr_vram_write(int32_t x, int32_t y, uint16_t pixel) {
  s_ops->vram_write(x, y, pixel);
  // Each single-pixel write invalidates one 1x1 rectangle.
  hd_invalidate_plain(x, y, 1, 1);
}

uint16_t gr_vram_read(int32_t x, int32_t y) { return s_ops->vram_read(x, y); }

void gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {
  s_ops->vram_transfer_out(x, y, w, h, dst);
}

// The upload is marked open even when texture replacement is off. The note or tracker call happens
// only when it is on.
void gr_vram_upload_begin(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (s_ops->vram_upload_open) s_ops->vram_upload_open(1);
  if (!gpu_hd_textures_active()) return;
  if (s_ops->hd_texture_note) s_ops->hd_texture_note(GR_HD_NOTE_UPLOAD_BEGIN, x, y, w, h, 0, 0);
  else gpu_hd_textures_begin_upload(x, y, w, h);
}

// The note comes after the pixels are written, so the tracker records the new contents.
void gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels) {
  s_ops->vram_transfer_in(x, y, w, h, pixels);
  if (!gpu_hd_textures_active()) return;
  if (s_ops->hd_texture_note) s_ops->hd_texture_note(GR_HD_NOTE_UPLOAD_DONE, x, y, w, h, 0, 0);
  else gpu_hd_textures_track_upload(x, y, w, h, pixels);
}

// The open flag is cleared only after the pixels are in and texture replacement has been told.
void gr_vram_upload_commit(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels) {
  gr_vram_transfer_in(x, y, w, h, pixels);
  if (s_ops->vram_upload_open) s_ops->vram_upload_open(0);
}

void gr_vram_upload_set_open(int32_t open) {
  if (s_ops->vram_upload_open) s_ops->vram_upload_open(open ? 1 : 0);
}

void gr_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  s_ops->set_draw_area(left, top, right, bottom);
}

void gr_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  s_ops->get_draw_area(left, top, right, bottom);
}

void gr_set_draw_offset(int32_t x, int32_t y) { s_ops->set_draw_offset(x, y); }

// Support is judged only by the render_wide_display slot; other wide slots may still be null.
int32_t gr_wide_supported(void) { return s_ops->render_wide_display ? 1 : 0; }

void gr_wide_configure(int32_t wide_width, int32_t margin) {
  if (s_ops->wide_configure) s_ops->wide_configure(wide_width, margin);
}

void gr_wide_set_view(int32_t active, int32_t shift, int32_t left_inset, int32_t right_inset) {
  if (s_ops->wide_set_view) s_ops->wide_set_view(active, shift, left_inset, right_inset);
}

void gr_wide_set_target(int32_t key) {
  if (s_ops->wide_set_target) s_ops->wide_set_target(key);
}

void gr_wide_disable_target(void) {
  if (s_ops->wide_disable_target) s_ops->wide_disable_target();
}

void gr_wide_clear(int32_t key, int32_t y, int32_t h, uint16_t colour) {
  if (s_ops->wide_clear) s_ops->wide_clear(key, y, h, colour);
}

void gr_wide_clear_margins(int32_t key, int32_t y, int32_t h, uint16_t colour, int32_t sides) {
  if (s_ops->wide_clear_margins) s_ops->wide_clear_margins(key, y, h, colour, sides);
}

int32_t gr_render_wide_display(uint32_t* out, int32_t stride_bytes, int32_t key, int32_t y,
                               int32_t h) {
  // Returns 0, meaning no pixels, when the backend lacks the slot.
  return s_ops->render_wide_display ? s_ops->render_wide_display(out, stride_bytes, key, y, h) : 0;
}

int32_t gr_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* out_w, int32_t* out_h,
                          int32_t key) {
  // Returns 0 when the backend lacks the slot.
  return s_ops->wide_dump_full ? s_ops->wide_dump_full(out, capacity, out_w, out_h, key) : 0;
}

void gr_wide_feedback_rect(int32_t key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                           int32_t h, uint8_t r, uint8_t g, uint8_t b, int32_t raw,
                           int32_t blend_mode) {
  if (s_ops->wide_feedback_rect)
    s_ops->wide_feedback_rect(key, sx, sy, dx, dy, w, h, r, g, b, raw, blend_mode);
}

}  // extern "C"
