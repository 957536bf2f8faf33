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

#ifdef __cplusplus
}
#endif
