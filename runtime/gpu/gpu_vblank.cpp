// VBlank tick: per-frame GPU state, the mod frame hook, IRQ 0 and the host's VBlank callback,
// which during netplay waits for a safe interrupt check point.
#include "runtime/gpu/gpu_vblank.h"

#include "debug/diag.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_services.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/ws_backdrop.h"
#include "state/savestate_services.h"

namespace {

GpuVblankCallback s_callback = nullptr;
uint8_t s_armed = 0;
uint8_t s_flush_guard = 0;
uint16_t s_split_width = 0;
uint16_t s_split_height = 0;

// This game's two frame-wait loops: presenting there would stall the frame it waits for.
constexpr uint32_t kFrameWaitLoopA = 0x8006CD54u;
constexpr uint32_t kFrameWaitLoopB = 0x800768C8u;
inline bool is_frame_wait_loop(uint32_t pc) {
  return pc == kFrameWaitLoopA || pc == kFrameWaitLoopB;
}

void age_split_halves() {
  uint16_t w = 0, h = 0;
  int seen[2] = {0, 0};
  split_trace_frame(&w, &h, &seen[0], &seen[1]);
  uint8_t* age = g_gpu_extra.split_half_age;
  if (w != 0 && (w != s_split_width || h != s_split_height)) {
    age[0] = age[1] = 255;
    s_split_width = w;
    s_split_height = h;
  }
  for (int i = 0; i < 2; ++i) {
    if (seen[i]) age[i] = 0;
    else if (age[i] < 255) ++age[i];
  }
  split_trace_clear_frame();
}

}  // namespace

extern "C" {

int gpu_vblank_tick(void) {
  GpuRegs& r = g_gpu;
  r.lcf ^= 1u;
  gpu_timeline_note(1, r.lcf, 0);
  if (r.vertical_interlace) r.interlace_field = r.lcf ? 0u : 1u;
  gpu_depth24_present_hold_tick();
  gpu_roll_draw_offset_stats();
  age_split_halves();
  g_gpu_extra.gpustat_reads = 0;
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
  const bool netplay = psx_netplay_active() != 0;
  if (netplay && sio_hold_present_for_card()) return;
  if (netplay) {
    const uint32_t resume = psx_compiled_irq_resume_pc();
    const uint32_t last = psx_last_irq_check_pc();
    const uint32_t pc = resume != 0 ? resume : last;
    if (is_frame_wait_loop(pc)) return;
    if (resume == 0 && last == 0 && is_frame_wait_loop(psx_netplay_rb_sticky_bb_pc())) return;
  }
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
