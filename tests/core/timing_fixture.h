// A just-booted time base and a zeroed CPU context for the per-instruction timing tests.
// Costs are read as the growth of psx_get_cycle_count (counter plus batch).
#pragma once
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "runtime/core/cycle_scale.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/load_timing.h"

class TimingTest : public ::testing::Test {
 protected:
  CPUState ctx;

  void SetUp() override {
    memset(&ctx, 0, sizeof ctx);
    reset_time_base();
    psx_cpu_timing_reset(&ctx);  // previous instruction was not a load
  }
  void TearDown() override { reset_time_base(); }

  static void reset_time_base() {
    g_psx_load_delay = 1;
    g_psx_mmio_wait = 1;
    g_psx_poll_proof = 0;
    g_psx_icache_active = 1;
    g_psx_gcs_batch = 0;
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_gate_open(0);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(nullptr);
    psx_guest_cycle_scale_set(1);
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_icache_reset();
  }

  // Cycles charged by one call.
  static uint64_t cost(const std::function<void()>& f) {
    const uint64_t before = psx_get_cycle_count();
    f();
    return psx_get_cycle_count() - before;
  }
};
