// Puts the time base (cycle counter, interrupt controller, cycle scale) and the device fake
// back to a just-booted state around each test.
#pragma once
#include <gtest/gtest.h>

#include "device_fake.h"
#include "runtime/core/cycle_scale.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/gpu/gpu_vblank.h"

class TimeBaseTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kFrame = 564480;  // NTSC cycles per frame

  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }

  static void reset_all() {
    devfake::reset();
    g_ls_replay_active = 0;
    g_event_step_conservative = 0;
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
    g_plp_cycle_diag = 0;
    psx_cycles_reset_for_boot();
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set(1);
    g_psx_gcs_batch = 0;
    psx_set_midframe_audio_pump(nullptr);
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    g_psx_spu_sample_events = 1;
    psx_irq_set_cause_ptr(nullptr);
    psx_set_in_exception(0);
    interrupts_init();
  }
};
