// Stands in for the GPU's VBlank tick: frame hook, IRQ 0 and the host callback, without the
// GPU's per-frame display state.
#include "runtime/gpu/gpu_vblank.h"

#include "mods/mod_runtime.h"
#include "netplay/netplay_services.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/sio.h"

namespace {
GpuVblankCallback s_callback = nullptr;
uint8_t s_armed = 0;
uint8_t s_flush_guard = 0;
}  // namespace

extern "C" {

int gpu_vblank_tick(void) {
  mod_runtime_on_vblank();
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  if (s_callback != nullptr) {
    // Presentation touches netplay, audio and menus: during netplay it waits for a safe
    // check point.
    if (psx_netplay_active())
      gpu_vblank_arm_deferred_present();
    else
      s_callback();
  }
  return 0;
}

void gpu_set_vblank_callback(GpuVblankCallback fn) { s_callback = fn; }

void gpu_vblank_arm_deferred_present(void) { s_armed = 1; }

void gpu_vblank_clear_deferred_present(void) {
  s_armed = 0;
  s_flush_guard = 0;
}

int gpu_vblank_present_pending(void) { return s_armed; }

void gpu_vblank_release_present_flush_guard(void) { s_flush_guard = 0; }

void gpu_vblank_flush_present(void) {
  if (s_flush_guard || !s_armed || psx_get_in_exception()) return;
  if (psx_netplay_active() && sio_hold_present_for_card()) return;
  s_flush_guard = 1;
  if (s_callback == nullptr) {
    s_armed = 0;
  } else {
    do {
      s_armed = 0;
      s_callback();
    } while (s_armed);
  }
  s_flush_guard = 0;
}

}  // extern "C"
