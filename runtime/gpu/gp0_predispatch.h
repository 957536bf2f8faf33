// GP0 packet pre-dispatch: statistics and the per-packet widescreen bookkeeping that runs in
// packet order before the primitive decoder.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The packet is complete in gp0_cmd_buf with its source in gp0_cmd_source_addr.
void gp0_execute_command(uint8_t command);
// -1 normally; 0 or 1 while an interface primitive is drawn twice in split screen.
int32_t gp0_ui_pass_index(void);
// Frame of the last shaded polygon, and whether the current frame has drawn one.
uint32_t gp0_3d_seen_frame(void);
int gp0_3d_seen_this_frame(void);
// Overhang statistics: the last frame with more than 3 overhanging polygons and the last one
// that directly followed another.
uint32_t gp0_overhang_last_frame(void);
uint32_t gp0_overhang_last_consecutive_frame(void);

// Census of drawing packets (diagnostics).
typedef struct Gp0CensusRecord {
  uint32_t frame;
  uint32_t source_addr;
  int16_t camera_x, camera_y;
  int16_t x0, y0;
  int16_t min_x, max_x;
  int16_t draw_area_left;
  uint8_t opcode;
  uint8_t tagged;
} Gp0CensusRecord;
#define GP0_CENSUS_RECORDS 2097152u
void gpu_ws_census_set(int on);
int gpu_ws_census_enabled(void);
// The ring (null before first use) and its sequence number; record s is at s & 0x1FFFFF.
const Gp0CensusRecord* gp0_census_ring(uint64_t* sequence);

// GPU reset: the frame markers go 1000 frames into the past.
void gp0_predispatch_reset(void);

#ifdef __cplusplus
}
#endif
