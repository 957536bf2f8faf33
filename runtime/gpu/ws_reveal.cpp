// Stands in for the camera-anchored reveal: an empty view, and the host arena kept as set.
#include "runtime/gpu/ws_reveal.h"

namespace {
uint32_t s_arena_base = 0;
uint32_t s_arena_size = 0;
}  // namespace

extern "C" {
void ws_view_current(WsView* view) {
  if (view) *view = WsView{0, 0, 0, 0, 0};
}
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
  s_arena_base = base & 0x1FFFFFFFu;
  s_arena_size = size;
}
int ws_bg2d_arena(uint32_t* base, uint32_t* size) {
  if (s_arena_base == 0 || s_arena_size == 0) return 0;
  if (base) *base = s_arena_base;
  if (size) *size = s_arena_size;
  return 1;
}
int32_t ws_bg_layer0_sample_count(void) { return 0; }
}
