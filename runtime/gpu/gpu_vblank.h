// GPU VBlank tick and the deferred presentation used during netplay.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GpuVblankCallback)(void);

// The VBlank event (the interrupt controller's scheduled service calls it once per frame);
// its result carries no meaning.
int gpu_vblank_tick(void);
void gpu_set_vblank_callback(GpuVblankCallback fn);
void gpu_vblank_arm_deferred_present(void);
void gpu_vblank_clear_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_release_present_flush_guard(void);
// Runs an armed present when it is safe to (called from the interrupt check point).
void gpu_vblank_flush_present(void);

#ifdef __cplusplus
}
#endif
