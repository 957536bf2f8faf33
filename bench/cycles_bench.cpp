// Per-instruction charging of generated code: one step per instruction, one flush per block.
#include <benchmark/benchmark.h>
#include <string.h>

#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/load_timing.h"

namespace {

void reset(CPUState* ctx) {
  memset(ctx, 0, sizeof *ctx);
  psx_cycles_reset_for_boot();
  interrupts_init();
  psx_cpu_timing_reset(ctx);
}

// A block of 8 ALU instructions inside a generated function, then the block-end flush.
void BM_Block8StepsAndFlush(benchmark::State& state) {
  CPUState ctx;
  reset(&ctx);
  g_psx_cyc_bb_defer = 1;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) psx_cyc_step(&ctx, (1u << 4) | (1u << 5));
    psx_cyc_batch_flush();
    benchmark::DoNotOptimize(psx_cycle_count);
  }
  g_psx_cyc_bb_defer = 0;
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_Block8StepsAndFlush);

// The same outside generated code: charges fold at the deadline (at most every 64 cycles).
void BM_Block8StepsOutsideGeneratedCode(benchmark::State& state) {
  CPUState ctx;
  reset(&ctx);
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) psx_cyc_step(&ctx, 1u << 4);
    psx_cyc_batch_flush();
    benchmark::DoNotOptimize(psx_cycle_count);
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_Block8StepsOutsideGeneratedCode);

}  // namespace
