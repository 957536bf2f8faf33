// Stands in for the GPU ports: words are dropped, GPUSTAT reads the power-on value (ready).
#include "runtime/gpu/gpu.h"

extern "C" {

void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
uint32_t gpu_read_gpustat(void) { return 0x14802000u; }
uint32_t gpu_read_gpuread(void) { return 0; }
void gpu_set_gp0_source(uint32_t) {}

}  // extern "C"
