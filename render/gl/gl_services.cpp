// Stands in for the OpenGL renderer's services: no render passes, so every read is allowed;
// its table draws with the software rasteriser, filling every slot the OpenGL table fills.
#include "render/gl/gl_services.h"

#include "runtime/gpu/sw_renderer.h"

namespace {
void gl_standin_set_dither(int32_t) {}
void gl_standin_set_depth_triangle(int32_t, float, float, float) {}
}  // namespace

extern "C" {

const GpuBackendOps GL_BACKEND = {
    "opengl",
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
    gl_standin_set_dither,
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
    gl_standin_set_depth_triangle,
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    sw_wide_feedback_rect,
};

const GpuBackendOps* gl_backend_get(void) { return &GL_BACKEND; }

int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 1; }

}  // extern "C"

extern "C" {
int gl_renderer_select_texture_bank(uint32_t) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
}
