// Stands in for the interpreter's widescreen site hooks: no widescreen site applies to
// interpreted code yet, so every hook hands its input back unchanged.
#include "runtime/core/ws_interp_sites.h"

extern "C" {

int32_t g_ws_interp_hooks_live = 0;
int32_t g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

int32_t ws_cull_site(uint32_t) { return 0; }
int32_t ws_cull_bltz_site(uint32_t) { return 0; }
uint32_t ws_clip_edge_load(uint32_t, uint32_t value) { return value; }
int32_t psx_ws_bd_constant(int32_t, int32_t, uint32_t, int32_t, uint32_t*) { return 0; }
int32_t psx_ws_bd_camera(int32_t, int32_t, uint32_t, int32_t) { return 0; }

int32_t ws_interp_backdrop(CPUState*, uint32_t, uint32_t) { return 0; }
int32_t ws_interp_negsub(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
uint32_t ws_interp_compare(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t result) {
  return result;
}
uint32_t ws_interp_alu_imm(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t result) {
  return result;
}
int32_t ws_interp_branch(CPUState*, uint32_t, uint32_t, uint32_t, int32_t taken) { return taken; }
uint32_t ws_interp_load(uint32_t, uint32_t, uint32_t value) { return value; }
uint32_t ws_interp_store_half(uint32_t, uint32_t value) { return value; }

}  // extern "C"
