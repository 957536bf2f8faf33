// Stands in for the overlay loader: no overlay modules, no hooks installed.
#include "overlays/overlay_loader.h"

extern "C" {

PsxOverlayFlushFn g_overlay_flush_pending_cycles = nullptr;
uint32_t g_shadow_mmio_watch = 0;

int psx_overlay_shadow_diff_active(void) { return 0; }

void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

void overlay_loader_note_code_write(void) {}
int overlay_loader_active_write_check(uint32_t, uint32_t) { return 0; }
void overlay_loader_resync_validation_after_restore(void) {}

}  // extern "C"

// No overlay module is ever loaded here, and the fingerprint log stays off.
extern "C" {
int32_t overlay_loader_dispatch(struct CPUState*, uint32_t) { return 0; }
int32_t overlay_loader_call_native(struct CPUState*, uint32_t) { return 0; }
int32_t overlay_loader_is_candidate(uint32_t) { return 0; }
int32_t overlay_fp_enabled(void) { return 0; }
void overlay_regs_snap(OverlayRegsSnapshot*, const struct CPUState*) {}
void overlay_fp_log(uint32_t, const OverlayRegsSnapshot*, const struct CPUState*, int32_t) {}
}

// No overlay code is ever on the stack here: nothing to fix up, and switches are never refused.
extern "C" {
void overlay_loader_shadow_escape_fixup(uint64_t) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
}
