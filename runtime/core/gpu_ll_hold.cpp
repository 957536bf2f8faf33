// Channel 2's end of the linked-list walk, and the CPU hold that keeps the guest CPU waiting
// while the GPU list DMA runs (the bus is the DMA's while it walks).
#include <chrono>

#include "debug/diag.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma_internal.h"
#include "runtime/core/gpu_ll_walker.h"
#include "runtime/core/interrupts.h"
#include "runtime/gpu/ws_tagging.h"

using namespace psx_dma;

namespace {

bool hold_continues() {
  return s.walker.active && (s.ch[DMA_CH_GPU].chcr & kChcrBusy) && channel_enabled(DMA_CH_GPU);
}

// Takes the pending charge batch into the hold's step, so no cycle is counted twice.
uint32_t take_batch(uint32_t c) {
  if (g_psx_cyc_batch == 0) return c;
  if (c > 0xFFFFFFFFu - g_psx_cyc_batch) {
    psx_cycle_count += g_psx_cyc_batch;
  } else {
    c += g_psx_cyc_batch;
  }
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  return c;
}

void advance_guest_time(uint32_t c) {
  if (g_ls_replay_active || g_event_step_conservative) {
    psx_advance_cycles_slow(c);
  } else {
    psx_cycle_count += c;
  }
  psx_devices_service_to_now();
}

}  // namespace

void gpu_ll_complete(void*, int error) {
  const uint64_t cycles = psx_get_cycle_count() - s.gpu_ll_start_cycle;
  gpu_stats_finish(s.walker, cycles);
  gpu_timeline_note(5, s.walker.nodes_visited, s.walker.steps);
  s.ch[DMA_CH_GPU].madr = error ? s.walker.current_address : 0xFFFFFFu;
  gpu_ws_end_linked_list();
  complete_transfer(DMA_CH_GPU);
}

void dma_gpu_ll_hold_cpu(void) {
  if (psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen) return;
  if (!hold_continues()) return;
  const auto wall_start = std::chrono::steady_clock::now();
  const uint64_t start_cycle = psx_get_cycle_count();
  const uint32_t start_steps = s.walker.steps;
  uint64_t held = 0;
  uint32_t iterations = 0;
  while (hold_continues()) {
    const uint32_t steps_before = s.walker.steps;
    const uint32_t c = take_batch(dma_gpu_ll_cycles_to_event(&s.walker));
    advance_guest_time(c);
    held += c;
    iterations++;
    if (s.walker.active && s.walker.steps == steps_before) break;
  }
  const auto wall = std::chrono::steady_clock::now() - wall_start;
  const uint64_t us = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(wall).count());
  gpu_hold_record(start_cycle, held > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(held),
                  s.walker.steps - start_steps, iterations, us, psx_get_in_exception() != 0,
                  s.walker.active != 0);
}
