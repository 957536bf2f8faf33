// Stands in for the GPU snapshot module: both corrections are off.
#include "runtime/gpu/gpu_snapshot.h"

extern "C" {
int gpu_texture_correction_enabled(void) { return 0; }
int gpu_ws_native_wide_projection_correction(uint64_t* hits) {
  if (hits) *hits = 0;
  return 0;
}
}
