// Stands in for the widescreen backgrounds and margins: the current view, no margin, no
// grid, no split screen seen.
#include "runtime/gpu/ws_backdrop.h"

extern "C" {
// Fills the record with the current view and changes nothing for the packet.
void ws_view_packet(WsView* view) { ws_view_current(view); }
// Reports no wide margin for any drawing area.
int32_t draw_area_wide_x_margin(void) { return 0; }
// Returns null, so no quad is matched to a tag entry.
const WsTagEntry* ws_screen_transform_quad(int32_t*) { return nullptr; }
void ws_expand_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
// Returns 0, so no quad is treated as a radial mask and its other transforms still run.
int ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
void ws_screen_mask_margin_fill(const int32_t*, const int32_t*, int32_t, uint16_t, int32_t) {}
void ws_reveal_clear_rect(int32_t, int32_t) {}
// Returns 0, so the caller always draws the rectangle itself.
int ws_screen_tag_tiling(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         uint32_t) {
  return 0;
}
void ws_repeat_rect_pass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         uint32_t) {}
void ws_feedback_rect_pass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void ws_bdx_begin_frame(uint32_t) {}
void ws_bdx_rect(int32_t, int32_t, int32_t, int32_t) {}
void ws_bdx_evaluate(void) {}
// Nothing is ever reported as pending.
int ws_bdx_pending(void) { return 0; }
void ws_bdx_reset(void) {}
void split_trace_note_draw_area(void) {}
// Reports a zero display size and neither side seen, writing only through non-null pointers.
void split_trace_frame(uint16_t* width, uint16_t* height, int* left_seen, int* right_seen) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (left_seen) *left_seen = 0;
  if (right_seen) *right_seen = 0;
}
void split_trace_clear_frame(void) {}
}
