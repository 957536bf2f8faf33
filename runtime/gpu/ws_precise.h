// Precise vertices and projective drawing: what the decoder tells the renderer about the
// sub-pixel positions and depths behind a triangle's integer vertices.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// i0-i2: word indices of the triangle's vertex words; xs, ys: the final coordinates drawn.
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys);
void prepare_texture_triangle(int i0, int i1, int i2);
// 1 when the current textured polygon was drawn through the projective path.
int native_wide_projective_draw(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Native-wide recovery of a triangle of vertices a, 1, b that failed the size test: 1 when
// the precision shadow holds every vertex unsaturated.
int native_wide_triangle_recovered(int a, int b);
// Textured sprite quads with a correction on: 1 when all four vertices are precise, so the
// quad is drawn as two triangles instead of a rectangle.
int precise_sprite_quad_bypass(void);

#ifdef __cplusplus
}
#endif
