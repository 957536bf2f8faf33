// GPU register file, VRAM, life cycle and the read-only accessors.
#include "runtime/gpu/gpu.h"

#include <string.h>

#include "frontend/frontend_services.h"
#include "runtime/gpu/gp0_predispatch.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/vram_dirty.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_config.h"
#include "runtime/gpu/ws_tagging.h"

// Starts zeroed; gpu_reset_state replaces the whole struct with GpuRegs{} and then sets the few
// non-zero defaults.
GpuRegs g_gpu;
// offset_y_min starts at the largest int and offset_y_max at its negative, an empty range that any
// real value lies inside. gpu_reset_state does not restore these two fields, so the range carries
// across a GPU reset.
GpuExtra g_gpu_extra = [] {
  GpuExtra e{};
  e.offset_y_min = 0x7FFFFFFF;
  e.offset_y_max = -0x7FFFFFFF;
  e.split_half_age[0] = e.split_half_age[1] = 255;
  return e;
}();
// Aligned to 64 bytes. This buffer is handed to gr_init, so texture replacement and the backend's
// init both receive this one array.
alignas(64) uint16_t g_gpu_vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

extern "C" {

// Order matters: the widescreen and pre-dispatch markers are cleared first, then VRAM is zeroed
// when asked, and only then gr_init runs, so the renderer is initialised on the cleared VRAM. With
// clear_vram 0, VRAM keeps its pixels but the renderer is still re-initialised on it.
void gpu_reset_state(int clear_vram) {
  ws_scene_reset_markers();
  gp0_predispatch_reset();
  ws_bdx_reset();
  ws_tags_reset();
  if (clear_vram) {
    memset(g_gpu_vram, 0, sizeof g_gpu_vram);
    gpu_vram_dirty_mark_all();
  }
  gr_init(g_gpu_vram);

  // Value-initialises every register. The display range that follows is 0x200 to 0xC00
  // horizontally and 0x10 to 0x100 vertically.
  g_gpu = GpuRegs{};
  g_gpu.display_disabled = 1;
  g_gpu.h_display_x1 = 0x200;
  g_gpu.h_display_x2 = 0xC00;
  g_gpu.v_display_y1 = 0x10;
  g_gpu.v_display_y2 = 0x100;
  g_gpu.gp0_next_source_addr = GPU_NO_SOURCE;
  g_gpu.gp0_cmd_source_addr = GPU_NO_SOURCE;
  // Timing is set to flag 0 here. gpu_init then reapplies the stored power-on mode, while a bare
  // reset leaves flag 0.
  psx_video_timing_set_pal(0);

  // Only these fields are reset. The packet counters, opcode_count, poll_hack_count and
  // power_on_video_mode keep their values.
  GpuExtra& e = g_gpu_extra;
  e.gpustat_reads = 0;
  e.upload_span_limit = 0;
  e.present_hold = 0;
  e.present_hold_active = 0;
  e.last_display_height = 0;
  e.split_half_age[0] = e.split_half_age[1] = 255;
  gr_set_dither(0);
}

void gpu_init(void) {
  gpu_reset_state(1);
  g_gpu.video_mode = g_gpu_extra.power_on_video_mode;
  psx_video_timing_set_pal(static_cast<int>(g_gpu.video_mode));
}

// Any non-zero argument is stored as 1. The register and the timing change at once, not only at
// the next gpu_init.
void gpu_set_power_on_video_mode(int pal) {
  g_gpu_extra.power_on_video_mode = pal != 0 ? 1u : 0u;
  g_gpu.video_mode = g_gpu_extra.power_on_video_mode;
  psx_video_timing_set_pal(static_cast<int>(g_gpu.video_mode));
}

void gpu_set_gp0_source(uint32_t addr) { g_gpu.gp0_next_source_addr = addr; }

int gpu_gp0_command_word_count(uint8_t command) { return gp0_command_word_count(command); }

uint16_t* gpu_get_vram(void) { return g_gpu_vram; }
uint16_t* gpu_get_vram_ptr(void) { return g_gpu_vram; }
uint32_t gpu_get_vram_bytes(void) { return sizeof g_gpu_vram; }

void gpu_get_draw_area(GpuDrawArea* out) {
  if (!out) return;
  out->left = g_gpu.draw_area_left;
  out->top = g_gpu.draw_area_top;
  out->right = g_gpu.draw_area_right;
  out->bottom = g_gpu.draw_area_bottom;
  out->offset_x = g_gpu.draw_offset_x;
  out->offset_y = g_gpu.draw_offset_y;
}

// Out-of-range coordinates give 0 without calling the renderer. In-range reads go through the
// active backend, not g_gpu_vram directly.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
  if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT) return 0;
  return gr_vram_read(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

uint64_t gpu_get_gp0_count(void) { return g_gpu_extra.gp0_words; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy) {
  if (nop) *nop = g_gpu_extra.gp0_nop;
  if (fill) *fill = g_gpu_extra.gp0_fill;
  if (draw) *draw = g_gpu_extra.gp0_draw;
  if (env) *env = g_gpu_extra.gp0_env;
  if (copy) *copy = g_gpu_extra.gp0_copy;
}

uint32_t gpu_get_opcode_count(uint8_t command) { return g_gpu_extra.opcode_count[command]; }

void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2) {
  if (x1) *x1 = g_gpu.h_display_x1;
  if (x2) *x2 = g_gpu.h_display_x2;
  if (y1) *y1 = g_gpu.v_display_y1;
  if (y2) *y2 = g_gpu.v_display_y2;
  if (hres1) *hres1 = g_gpu.hres1;
  if (hres2) *hres2 = g_gpu.hres2;
}

uint64_t gpu_get_poll_hack_count(void) { return g_gpu_extra.poll_hack_count; }

// Worked cases: 0x2C gives kPoly[(0x2C-0x20)>>2] = kPoly[3] = 9 words; 0x64 gives kRect[1] = 4;
// 0x48 has bit 3 set and gives -1 (open-ended); 0xE3 gives 1; 0xF5 gives 0; 0xFF gives 1.
int gp0_command_word_count(uint8_t c) {
  if (c == 0x02) return 3;
  if (c < 0x20) return 1;
  if (c < 0x40) {
    static const int8_t kPoly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
    return kPoly[(c - 0x20) >> 2];
  }
  if (c < 0x60) {
    if (c & 0x08) return -1;
    return c < 0x50 ? 3 : 4;
  }
  if (c < 0x80) {
    static const int8_t kRect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
    return kRect[(c - 0x60) >> 2];
  }
  if (c < 0xA0) return 4;
  if (c < 0xE0) return 3;
  if (c < 0xF0) return 1;
  return c == 0xFF ? 1 : 0;
}

}  // extern "C"
