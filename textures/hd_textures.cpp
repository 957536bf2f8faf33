// Stands in for the texture-replacement session until texture packs exist: no pack is ever
// open, so every note is dropped.
#include "textures/hd_textures.h"

extern "C" {

int gpu_hd_textures_active(void) { return 0; }
int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_set_vram(uint16_t*) {}
void gpu_hd_textures_invalidate(int32_t, int32_t, int32_t, int32_t) {}
void gpu_hd_textures_begin_upload(int32_t, int32_t, int32_t, int32_t) {}
void gpu_hd_textures_track_upload(int32_t, int32_t, int32_t, int32_t, const uint16_t*) {}
void gpu_hd_textures_begin_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(uint32_t, int32_t, int32_t, GpuHdTexelBox, uint32_t, int32_t) {}

}  // extern "C"
