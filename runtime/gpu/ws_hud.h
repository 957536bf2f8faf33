// Widescreen HUD and UI placement: moves the vertices of interface elements of the packet
// being decoded. Every operation leaves its input unchanged when widening does not apply.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A general tag entry (anchor, repeat step and width, stretch span).
typedef struct WsTagEntry {
  int32_t value_a, value_b, value_c;
  int32_t stretch_a, stretch_b, stretch_c, stretch_d;
} WsTagEntry;
// A UI item of the linked-list prepass.
typedef struct WsUiItem {
  uint32_t key, word_count;
  uint64_t hash;
  int32_t anchor_x, anchor_y;
  int32_t shared;
} WsUiItem;

// 1 with the HUD anchor (-1 left, 0 centre, 1 right) tagged for the current packet.
int ws_explicit_hud_anchor(int32_t* anchor);
int ws_projection_hud_anchor(int32_t* x);
// 1 with the anchor X of the current packet's general tag.
int ws_tagged_anchor(int32_t* x);
const WsTagEntry* ws_screen_tag(void);
const WsUiItem* ws_auto_ui_item(void);
// The current packet is a flat quad tagged as a screen mask.
int ws_screen_mask_tagged(void);
// The part and rect forms return 1 when they changed something.
int ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n);
void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys);
int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// New width of a fixed-size sprite; 0 keeps the nominal size.
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t* y, int32_t size, int32_t* h);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
void ws_nw_hud_shift_vertices(int32_t* xs, int n);

#ifdef __cplusplus
}
#endif
