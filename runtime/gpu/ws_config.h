// Widescreen configuration and scene state.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the current frame is shown at native 4:3.
int gpu_ws_present_native_43(void);
// Whether widescreen cull hooks want exact NCLIP signs.
int gpu_ws_precise_nclip_enabled(void);
// The GTE is about to project this many vertices.
void psx_ws_note_gte_project(int count);

// 0 off, 1 projection widening, 2 native-wide.
int gpu_ws_mode(void);
// Squash ratio P:Q (1:1 outside projection widening).
void ws_squash_ratio(int32_t* p, int32_t* q);
// Mode 2 and the frame is not native 4:3.
int ws_native_wide_active(void);
// Native-wide extra pixels on each side.
int32_t ws_nw_configured_offset(void);
// Netplay split layout: 1 when active, with its base X, half width, presented width and side
// offset (any output may be null).
int ws_local_viewport_layout(int32_t* base_x, int32_t* half_width, int32_t* present_width,
                             int32_t* side_offset);
// Display width (local half in a split layout), 320 when 0; the layout's base X, else 0.
int32_t ws_disp_w(void);
int32_t ws_disp_x(void);
// Pushes the native-wide target to the renderer.
void ws_nw_sync_target(void);
// The first view-anchor address is set; all four are set.
int ws_view_anchor_first_set(void);
int ws_view_anchor_configured(void);
int ws_netplay_local_viewport(void);
// The local-viewport state gate accepts the guest word at its address (or is unset).
int ws_local_viewport_gate_passes(void);
int ws_hud_sprt_squash(void);
int ws_clear_reveal(void);
// Left-HUD packet range [lo, hi); 0 when unset.
int ws_left_hud_packet_range(uint32_t* lo, uint32_t* hi);
// GPU reset: frame-relative scene markers go 1000 frames into the past.
void ws_scene_reset_markers(void);

#ifdef __cplusplus
}
#endif
