// Widescreen backgrounds, masks and margins: what lies outside the 4:3 picture when the frame
// is shown wide, the per-packet view record, the backdrop coverage grid and the split-screen
// trace.
#pragma once
#include <stdint.h>

#include "runtime/gpu/ws_hud.h"
#include "runtime/gpu/ws_reveal.h"

#ifdef __cplusplus
extern "C" {
#endif

void ws_view_packet(WsView* view);
// o when the drawing area is a full view that is widened, else 0.
int32_t draw_area_wide_x_margin(void);
const struct WsTagEntry* ws_screen_transform_quad(int32_t* xs);
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys);
// 1 when the packet is a tagged radial mask (its other quad transforms are then skipped).
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys);
// Continues a tagged screen-mask band into the wide margins (margin m > 0).
void ws_screen_mask_margin_fill(const int32_t* xs, const int32_t* ys, int32_t m,
                                uint16_t colour, int32_t semi);
// Variable textured rectangles: reveal-clear rows; screen-tag tiling (1 when it drew the
// rectangle); the repeat and feedback passes after the draw. x, y exclude the drawing offset.
void ws_reveal_clear_rect(int32_t y, int32_t h);
int ws_screen_tag_tiling(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                         int32_t clut_x, int32_t clut_y, uint32_t page);
void ws_repeat_rect_pass(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                         int32_t clut_x, int32_t clut_y, uint32_t page);
void ws_feedback_rect_pass(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v);

// Backdrop coverage grid.
void ws_bdx_begin_frame(uint32_t frame);
void ws_bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void ws_bdx_evaluate(void);
int ws_bdx_pending(void);
void ws_bdx_reset(void);

// Split-screen trace: called after every drawing-area change; the VBlank reads and clears the
// frame's traced display size and seen flags.
void split_trace_note_draw_area(void);
void split_trace_frame(uint16_t* width, uint16_t* height, int* left_seen, int* right_seen);
void split_trace_clear_frame(void);

#ifdef __cplusplus
}
#endif
