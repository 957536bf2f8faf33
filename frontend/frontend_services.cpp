// Stands in for the front end's video timing and frame counter until the front end is built.
#include "frontend/frontend_services.h"

uint64_t s_frame_count;

static int s_video_pal;
static uint32_t s_video_generation;

int psx_video_timing_set_pal(int pal) {
  const int want = pal != 0;
  const int changed = want != s_video_pal;
  s_video_pal = want;
  s_video_generation++;
  return changed;
}
int psx_video_timing_is_pal(void) { return s_video_pal; }
uint32_t psx_video_cycles_per_frame(void) { return s_video_pal ? 677376u : 564480u; }
uint32_t psx_video_cycles_per_scanline(void) { return s_video_pal ? 2157u : 2146u; }
uint32_t psx_video_lines_per_frame(void) { return s_video_pal ? 314u : 263u; }
uint32_t psx_video_timing_generation(void) { return s_video_generation; }

// Headless: no host events, input, audio or presentation yet.
void sdl_vblank_present(void) {}
