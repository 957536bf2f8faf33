// Renderer dispatch table and the gr_ layer that forwards every GPU operation to the active
// renderer, keeping texture replacement informed of uploads, copies, fills and draws.
//
// Conventions of every slot: coordinates are VRAM pixels with the drawing offset already
// applied; a 15-bit colour is R5 | G5 << 5 | B5 << 10; a 24-bit colour is 0xBBGGRR; CLUT X is
// in pixels, CLUT Y a VRAM row; the page attribute is the 9-bit texture page word (bits 0-3
// page X / 64, bit 4 page Y / 256, bits 5-6 semi-transparency, bits 7-8 colour depth).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A name followed by 44 operation slots in this fixed order. A null slot means the backend
// lacks the operation; only the slots marked optional may be null.
typedef struct GpuBackendOps {
  const char* name;
  /*  1 */ void (*init)(uint16_t* vram);
  /*  2 */ void (*set_scale)(int32_t scale);
  /*  3 */ int32_t (*scale)(void);
  /*  4 */ void (*set_texture_filter)(int32_t on);
  /*  5 */ int32_t (*texture_filter)(void);
  /*  6 */ void (*set_semi_transparency)(int32_t enable, int32_t mode);
  /*  7 */ void (*set_mask_bits)(int32_t set_mask, int32_t check_mask);
  /*  8 */ void (*set_texture_window)(uint32_t value);
  /*  9 */ void (*set_color_modulation)(uint8_t r, uint8_t g, uint8_t b, int32_t raw);
  /* 10 optional; 16.16 fixed point */
  void (*set_precise_triangle)(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2);
  /* 11 optional */ void (*set_perspective_triangle)(int32_t enable, float w0, float w1, float w2);
  /* 12 optional */ void (*set_dither)(int32_t enable);
  /* 13 */ void (*fill_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
  /* 14 */ void (*copy_rect)(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
  /* 15 */
  void (*draw_flat_triangle)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, uint16_t colour);
  /* 16 */
  void (*draw_gouraud_triangle)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
  /* 17 */
  void (*draw_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                                 int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                                 int32_t u2, int32_t v2, int32_t clut_x, int32_t clut_y,
                                 uint32_t page);
  /* 18 */
  void (*draw_shaded_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0,
                                        uint32_t c0, int32_t x1, int32_t y1, int32_t u1,
                                        int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                        int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x,
                                        int32_t clut_y, uint32_t page, int32_t raw);
  /* 19 */ void (*draw_flat_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
  /* 20 */
  void (*draw_textured_rect)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                             int32_t clut_x, int32_t clut_y, uint32_t page);
  /* 21: (u0, v0) at the corner drawn at (x, y), (u1, v1) at the opposite corner */
  void (*draw_textured_rect_scaled)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                    int32_t v0, int32_t u1, int32_t v1, int32_t clut_x,
                                    int32_t clut_y, uint32_t page);
  /* 22 */
  void (*draw_line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
  /* 23 */
  void (*draw_shaded_line)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                           uint16_t c1);
  /* 24: 0xAARRGGBB pixels; returns pixels written */
  int32_t (*render_display)(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                            int32_t h);
  /* 25 */
  int32_t (*render_display_hires)(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y,
                                  int32_t w, int32_t h);
  /* 26 */ void (*vram_write)(int32_t x, int32_t y, uint16_t pixel);
  /* 27 */ uint16_t (*vram_read)(int32_t x, int32_t y);
  /* 28: w pixels per row, row-major */
  void (*vram_transfer_in)(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src);
  /* 29 */ void (*vram_transfer_out)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
  /* 30: inclusive */
  void (*set_draw_area)(int32_t left, int32_t top, int32_t right, int32_t bottom);
  /* 31 */
  void (*get_draw_area)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
  /* 32 */ void (*set_draw_offset)(int32_t x, int32_t y);
  /* 33 optional */ void (*wide_configure)(int32_t wide_width, int32_t margin);
  /* 34 optional */
  void (*wide_set_view)(int32_t active, int32_t shift, int32_t left_inset, int32_t right_inset);
  /* 35 optional */ void (*wide_set_target)(int32_t key);
  /* 36 optional */ void (*wide_disable_target)(void);
  /* 37 optional */ void (*wide_clear)(int32_t key, int32_t y, int32_t h, uint16_t colour);
  /* 38 optional; sides bit 0 left, bit 1 right */
  void (*wide_clear_margins)(int32_t key, int32_t y, int32_t h, uint16_t colour, int32_t sides);
  /* 39 optional */
  int32_t (*render_wide_display)(uint32_t* out, int32_t stride_bytes, int32_t key, int32_t y,
                                 int32_t h);
  /* 40 optional */
  int32_t (*wide_dump_full)(uint32_t* out, int32_t capacity, int32_t* out_w, int32_t* out_h,
                            int32_t key);
  /* 41 optional */ void (*set_depth_triangle)(int32_t enable, float z0, float z1, float z2);
  /* 42 optional; operation codes GR_HD_NOTE_* */
  void (*hd_texture_note)(int32_t op, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                          int32_t f);
  /* 43 optional */ void (*vram_upload_open)(int32_t open);
  /* 44 optional; blend_mode < 0: no blending */
  void (*wide_feedback_rect)(int32_t key, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                             int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, int32_t raw,
                             int32_t blend_mode);
} GpuBackendOps;

#define GPU_BACKEND_SLOT_COUNT 44

// hd_texture_note operation codes and their six integers.
enum {
  GR_HD_NOTE_INVALIDATE = 0,    // x, y, w, h, 0, 0
  GR_HD_NOTE_UPLOAD_DONE = 1,   // x, y, w, h, 0, 0
  GR_HD_NOTE_UPLOAD_BEGIN = 2,  // x, y, w, h, 0, 0
  GR_HD_NOTE_COPY_BEGIN = 3,    // destination x, destination y, w, h, source x, source y
  GR_HD_NOTE_COPY_END = 4       // all 0
};

// Backend kinds.
enum { GR_BACKEND_SOFTWARE = 0, GR_BACKEND_OPENGL = 1, GR_BACKEND_VULKAN = 2 };

extern const GpuBackendOps SW_BACKEND;

// Selection. gr_set_backend asks the OpenGL or Vulkan renderer for its table and falls back to
// the software table (with a message) when none is returned.
void gr_set_backend(int32_t kind);
int32_t gr_backend(void);
void gr_refresh_backend(void);
const GpuBackendOps* gr_active_backend(void);
// GPU reset: binds VRAM for texture replacement, then the active table's init.
void gr_init(uint16_t* vram);

void gr_set_scale(int32_t scale);
int32_t gr_scale(void);
void gr_set_texture_filter(int32_t on);
int32_t gr_texture_filter(void);
void gr_set_semi_transparency(int32_t enable, int32_t mode);
void gr_set_mask_bits(int32_t set_mask, int32_t check_mask);
void gr_set_texture_window(uint32_t value);
void gr_set_color_modulation(uint8_t r, uint8_t g, uint8_t b, int32_t raw);
void gr_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2);
void gr_set_perspective_triangle(int32_t enable, float w0, float w1, float w2);
int32_t gr_perspective_active(void);
void gr_set_dither(int32_t enable);
void gr_set_depth_triangle(int32_t enable, float z0, float z1, float z2);

void gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void gr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t colour);
void gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
void gr_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                               int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                               int32_t u2, int32_t v2, int32_t clut_x, int32_t clut_y,
                               uint32_t page);
void gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                      int32_t clut_x, int32_t clut_y, uint32_t page, int32_t raw);
void gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                           int32_t clut_x, int32_t clut_y, uint32_t page);
void gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                  int32_t v0, int32_t u1, int32_t v1, int32_t clut_x,
                                  int32_t clut_y, uint32_t page);
void gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                         uint16_t c1);

int32_t gr_render_display(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                          int32_t h);
int32_t gr_render_display_hires(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y,
                                int32_t w, int32_t h);
void gr_vram_write(int32_t x, int32_t y, uint16_t pixel);
uint16_t gr_vram_read(int32_t x, int32_t y);
void gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst);
// CPU-to-VRAM transfer: begin when it starts, commit with the merged pixels when it ends.
void gr_vram_upload_begin(int32_t x, int32_t y, int32_t w, int32_t h);
void gr_vram_upload_commit(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void gr_vram_upload_set_open(int32_t open);
// The commit without the open flag (savestate loading).
void gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);

void gr_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom);
void gr_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
void gr_set_draw_offset(int32_t x, int32_t y);

int32_t gr_wide_supported(void);
void gr_wide_configure(int32_t wide_width, int32_t margin);
void gr_wide_set_view(int32_t active, int32_t shift, int32_t left_inset, int32_t right_inset);
void gr_wide_set_target(int32_t key);
void gr_wide_disable_target(void);
void gr_wide_clear(int32_t key, int32_t y, int32_t h, uint16_t colour);
void gr_wide_clear_margins(int32_t key, int32_t y, int32_t h, uint16_t colour, int32_t sides);
int32_t gr_render_wide_display(uint32_t* out, int32_t stride_bytes, int32_t key, int32_t y,
                               int32_t h);
int32_t gr_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* out_w, int32_t* out_h,
                          int32_t key);
void gr_wide_feedback_rect(int32_t key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                           int32_t h, uint8_t r, uint8_t g, uint8_t b, int32_t raw,
                           int32_t blend_mode);

#ifdef __cplusplus
}
#endif
