// Stands in for the widescreen configuration: widening is never configured.
#include "runtime/gpu/ws_config.h"

extern "C" {
int gpu_ws_present_native_43(void) { return 0; }
int gpu_ws_precise_nclip_enabled(void) { return 0; }
void psx_ws_note_gte_project(int) {}
}
