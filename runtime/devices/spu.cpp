// Stands in for the SPU until it is built: silent, its RAM reads as zero.
#include "runtime/devices/spu.h"

uint16_t spu_ctrl_read(void) { return 0; }
uint32_t spu_dma_read(void) { return 0; }
void spu_dma_write(uint32_t) {}
uint32_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint32_t) {}
