// Stands in for the widescreen configuration: widening is never configured.
#include "runtime/gpu/ws_config.h"

#include "runtime/gpu/gpu_display.h"

extern "C" {
int gpu_ws_present_native_43(void) { return 0; }
int gpu_ws_precise_nclip_enabled(void) { return 0; }
void psx_ws_note_gte_project(int) {}

int gpu_ws_mode(void) { return 0; }
// Reports a 1:1 ratio, writing only the outputs that are not null.
void ws_squash_ratio(int32_t* p, int32_t* q) {
  if (p) *p = 1;
  if (q) *q = 1;
}
int ws_native_wide_active(void) { return 0; }
int32_t ws_nw_configured_offset(void) { return 0; }
// Returns 0 for no split layout and writes none of the four outputs, so callers must not read them
// afterwards.
int ws_local_viewport_layout(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t ws_disp_w(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  // A width of 0 from the display info falls back to 320; any other width, such as 368, is
  // returned as is.
  return info.width ? static_cast<int32_t>(info.width) : 320;
}
int32_t ws_disp_x(void) { return 0; }
void ws_nw_sync_target(void) {}
int ws_view_anchor_first_set(void) { return 0; }
int ws_view_anchor_configured(void) { return 0; }
int ws_netplay_local_viewport(void) { return 0; }
// Returns 1, so the gate behaves as unset and never blocks.
int ws_local_viewport_gate_passes(void) { return 1; }
int ws_hud_sprt_squash(void) { return 0; }
int ws_clear_reveal(void) { return 0; }
int ws_left_hud_packet_range(uint32_t*, uint32_t*) { return 0; }
void ws_scene_reset_markers(void) {}
}
