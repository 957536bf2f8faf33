// Camera-anchored reveal and background column streaming: the current view record and the
// background host arena whose packets carry 16-bit vertex X.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsView {
  int32_t left_reveal, right_reveal, shift, left_pad, right_pad;
} WsView;

// The two accepted values of a host packet's marker word (bit 31 masked off); whatever
// writes packets into the arena puts one of them 24 bytes after the packet's first word.
#define WS_BG2D_HOST_MARKER 0x48504B30u
#define WS_BG2D_HOST_MARKER_2 0x48504B31u

void ws_view_current(WsView* view);
// Base address and size of the background host arena; size 0 switches it off.
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
// 1 with the arena's physical base and size when one is configured.
int ws_bg2d_arena(uint32_t* base, uint32_t* size);
// Background layer-0 sample count (the margin-clear marker while an arena is configured).
int32_t ws_bg_layer0_sample_count(void);

#ifdef __cplusplus
}
#endif
