// GPU snapshot, pass checkpoints, diagnostics and the texture and projection correction
// switches.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gpu_texture_correction_enabled(void);
// Native-wide projection correction flag, with its hit count.
int gpu_ws_native_wide_projection_correction(uint64_t* hits);

#ifdef __cplusplus
}
#endif
