// Stands in for the OpenGL renderer's services: no render passes, so every read is allowed;
// its table draws with the software rasteriser, filling every slot the OpenGL table fills.
#include "render/gl/gl_services.h"

#include "runtime/gpu/sw_renderer.h"

namespace {
void gl_standin_set_dither(int32_t) {}
void gl_standin_set_depth_triangle(int32_t, float, float, float) {}

constexpr GpuBackendOps gl_standin_ops() {
  GpuBackendOps ops = sw_backend_ops("opengl");
  ops.set_dither = gl_standin_set_dither;
  ops.set_depth_triangle = gl_standin_set_depth_triangle;
  return ops;
}
}  // namespace

extern "C" {

constinit const GpuBackendOps GL_BACKEND = gl_standin_ops();

const GpuBackendOps* gl_backend_get(void) { return &GL_BACKEND; }

int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 1; }

}  // extern "C"

extern "C" {
int gl_renderer_select_texture_bank(uint32_t) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
}
