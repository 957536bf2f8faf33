// Stands in for the widescreen HUD placement: no tags, no items, nothing moves.
#include "runtime/gpu/ws_hud.h"

extern "C" {
int ws_explicit_hud_anchor(int32_t*) { return 0; }
int ws_projection_hud_anchor(int32_t*) { return 0; }
int ws_tagged_anchor(int32_t*) { return 0; }
// Returns null, so callers must check before reading a tag entry or UI item.
const WsTagEntry* ws_screen_tag(void) { return nullptr; }
const WsUiItem* ws_auto_ui_item(void) { return nullptr; }
int ws_screen_mask_tagged(void) { return 0; }
// Returns 0 for unchanged and leaves the vertex arrays as given.
int ws_auto_ui_transform_part(int32_t*, int32_t*, int) { return 0; }
void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
int ws_auto_ui_transform_rect(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
// Returns 0, so every fixed-size sprite keeps its nominal size.
int32_t ws_sprt_fixed_transform(int32_t*, int32_t*, int32_t, int32_t*) { return 0; }
int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
void ws_nw_hud_shift_vertices(int32_t*, int) {}
}
