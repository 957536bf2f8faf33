// SPU interface used by the bus, the interrupt controller and DMA channel 4.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint16_t spu_ctrl_read(void);  // bit 6 switches the SPU sample events on
uint32_t spu_dma_read(void);
void spu_dma_write(uint32_t word);
uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
