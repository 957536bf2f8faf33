// Overlay loader services the machine core uses.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxOverlayFlushFn)(void);
// Optional hook called first by every guest write.
extern PsxOverlayFlushFn g_overlay_flush_pending_cycles;
// Weight added to the bus's g_shadow_mmio_hits on every I/O-window access.
extern uint32_t g_shadow_mmio_watch;

// Non-zero while a shadow comparison of native against interpreted code runs.
int psx_overlay_shadow_diff_active(void);

// Told before a CD-ROM DMA overwrites RAM, and after one completed into RAM.
void overlay_capture_before_dma(uint32_t address, uint32_t bytes);
void overlay_capture_on_dma(uint32_t address, uint32_t bytes, const uint8_t* host);

#ifdef __cplusplus
}
#endif
