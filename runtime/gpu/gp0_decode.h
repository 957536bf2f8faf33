// GP0 primitive decoding: one complete packet of gp0_cmd_buf into renderer calls. Every
// coordinate handed to a gr_ call includes the drawing offset.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes the packet for `command`; the result of the last renderer call (callers ignore it).
int gp0_dispatch_command(uint8_t command);
// One vertex word: X by the vertex X width rule, Y 11-bit.
void parse_vertex(uint32_t word, int32_t* x, int32_t* y);
// 1 when the triangle of vertices a, 1 and b (raw packet coordinates) is dropped for size.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b);
// 1 when the box of n vertices (offset applied) misses the widened drawing area.
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys, int n);
// 1 when the four vertices are the four distinct corners of an axis-aligned rectangle.
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys);
// The arena slot start when the current packet is a host packet of the background arena,
// else 0.
uint32_t ws_bg2d_host_packet(void);
// Smallest and largest vertex X of the current packet (polygons), else word 1's X for both.
void prim_sx_extent(uint8_t command, int32_t* min_x, int32_t* max_x);

#ifdef __cplusplus
}
#endif
