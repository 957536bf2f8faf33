// Root counter advance and the DMA paths that run per frame: the ordering-table clear and a
// GPU linked-list walk stepped by the device scheduler.
#include <benchmark/benchmark.h>
#include <string.h>

#include "runtime/core/cycles.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timers.h"

namespace {

void reset() {
  psx_cycles_reset_for_boot();
  interrupts_init();
  timers_init();
  dma_init();
}

// Three counters on different clocks, advanced in device-service-sized steps.
void BM_TimersAdvance(benchmark::State& state) {
  reset();
  timers_write(0x1F801104u, 0x0158u);  // dot clock, target irq, repeat, reset
  timers_write(0x1F801108u, 0x0100u);
  timers_write(0x1F801114u, 0x0100u);  // scanlines
  timers_write(0x1F801124u, 0x0200u);  // /8
  for (auto _ : state) {
    timers_advance(static_cast<uint32_t>(state.range(0)));
    benchmark::DoNotOptimize(timers_cycles_to_irq(0xFF));
  }
}
BENCHMARK(BM_TimersAdvance)->Arg(64)->Arg(0x4000);

// A full 0x10000-entry ordering-table clear.
void BM_OrderingTableClear(benchmark::State& state) {
  reset();
  dma_write(0x1F8010F0u, dma_get_dpcr() | 0x08000000u);
  for (auto _ : state) {
    dma_write(0x1F8010E0u, 0x80100000u);
    dma_write(0x1F8010E4u, 0);
    dma_write(0x1F8010E8u, 0x11000002u);
  }
  state.SetItemsProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_OrderingTableClear);

// A list of 4096 nodes of 4 words each, walked in scheduler steps of 64 cycles.
void BM_GpuListWalk(benchmark::State& state) {
  reset();
  constexpr uint32_t kNodes = 4096, kBase = 0x100000u;
  for (uint32_t i = 0; i < kNodes; i++) {
    const uint32_t node = kBase + i * 20u;
    const uint32_t next = i + 1 == kNodes ? 0xFFFFFFu : node + 20u;
    uint32_t words[5] = {(4u << 24) | next, 0x28000000u, 0, 0, 0};
    memcpy(g_psx_ram + node, words, sizeof words);
  }
  dma_write(0x1F8010F0u, dma_get_dpcr() | 0x800u);
  psx_in_device_service = 1;  // step it here rather than in the CPU hold
  for (auto _ : state) {
    dma_write(0x1F8010A0u, kBase);
    dma_write(0x1F8010A8u, 0x01000401u);
    while (dma_gpu_linked_list_active()) dma_advance(64);
  }
  psx_in_device_service = 0;
  state.SetItemsProcessed(state.iterations() * kNodes * 5);
}
BENCHMARK(BM_GpuListWalk);

}  // namespace
