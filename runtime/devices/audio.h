// Audio diagnostics used by DMA channel 4.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// kind 8 SPU DMA from RAM, 11 to RAM; no effect on emulation.
void audio_trace_event(uint32_t kind, uint32_t count, uint32_t address);

#ifdef __cplusplus
}
#endif
