// Stands in for the overlay loader: no overlay modules, no hooks installed.
#include "overlays/overlay_loader.h"

extern "C" {

PsxOverlayFlushFn g_overlay_flush_pending_cycles = nullptr;
uint32_t g_shadow_mmio_watch = 0;

int psx_overlay_shadow_diff_active(void) { return 0; }

void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

}  // extern "C"
