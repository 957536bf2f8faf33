// Stands in for precise vertices with every correction off: triangles are drawn from their
// integer vertices, without perspective weights.
#include "runtime/gpu/ws_precise.h"

#include "runtime/gpu/gpu_backend.h"

extern "C" {
void prepare_precise_triangle(int, int, int, const int32_t*, const int32_t*) {
  gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}
void prepare_texture_triangle(int, int, int) { gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f); }
int native_wide_projective_draw(void) { return 0; }
}

extern "C" {
int native_wide_triangle_recovered(int, int) { return 0; }
int precise_sprite_quad_bypass(void) { return 0; }
}
