// Front-end services the machine core reads: video timing and the presented-frame counter.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// PAL (non-zero): 677,376 cycles per frame, 2,157 per scanline, 314 lines; NTSC: 564,480,
// 2,146, 263 (the values before any call). Returns 1 when the standard changed.
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
uint32_t psx_video_cycles_per_frame(void);
uint32_t psx_video_cycles_per_scanline(void);
uint32_t psx_video_lines_per_frame(void);
// Bumped by every psx_video_timing_set_pal call.
uint32_t psx_video_timing_generation(void);

// Presented-frame counter (read as its low 32 bits); may run backwards after a load.
extern uint64_t s_frame_count;

// The VBlank callback registered with the GPU: the per-frame host work.
void sdl_vblank_present(void);

#ifdef __cplusplus
}
#endif
