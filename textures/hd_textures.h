// Texture replacement as the GPU sees it: VRAM change notes and draw observations.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Texel box a draw sampled, inclusive.
typedef struct GpuHdTexelBox {
  int32_t u_min, v_min, u_max, v_max;
} GpuHdTexelBox;

int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_invalidate(int32_t x, int32_t y, int32_t w, int32_t h);
void gpu_hd_textures_begin_upload(int32_t x, int32_t y, int32_t w, int32_t h);
// Reads the rectangle back from the CPU-visible VRAM, so the upload must already be stored.
void gpu_hd_textures_track_upload(int32_t x, int32_t y, int32_t w, int32_t h,
                                  const uint16_t* pixels);
void gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                int32_t h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_observe_draw(uint32_t page, int32_t clut_x, int32_t clut_y,
                                  GpuHdTexelBox box, uint32_t texture_window,
                                  int32_t semi_transparency);

#ifdef __cplusplus
}
#endif
