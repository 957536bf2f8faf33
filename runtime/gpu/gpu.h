// GPU ports: GP0 (0x1F801810 writes), GP1 (0x1F801814 writes), GPUREAD and GPUSTAT.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
// Guest address of the next GP0 word (0x1F801810 for CPU port writes).
void gpu_set_gp0_source(uint32_t addr);

#ifdef __cplusplus
}
#endif
