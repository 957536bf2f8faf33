// GTE command throughput: RTPT (three perspective transforms) and NCDT (three lit, depth-cued
// vertices), each through gte_execute with the bank round trip.
#include <benchmark/benchmark.h>
#include <string.h>

#include "runtime/core/gte.h"

namespace {

// Builds a context with all 32 control registers and the first data registers set, so both
// commands run on nonzero matrices, vectors and vertices; it is returned by value and built once
// per benchmark.
CPUState scene() {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  // Listed in register order, since the loop below writes entry i to control register i; the
  // trailing comments name the groups.
  const uint32_t ctrl[32] = {
      0x0FA00123, 0x00400F80, 0x0F000050, 0xFF800030, 0x0F90,  // RT
      100, 0xFFFFFFCE, 3000,                                  // TR
      0x08000400, 0x02000300, 0x01000C00, 0xFE00F800, 0x0A00,  // LLM
      0x200, 0x180, 0x100,                                     // BK
      0x0C000800, 0x04000400, 0x0800FC00, 0x02000200, 0x0900,  // LCM
      0x800, 0x900, 0xA00,                                     // FC
      160 << 16, 120 << 16, 300, 0xFFFF9000, 0x01400000, 0x155, 0x100, 0};
  for (uint32_t i = 0; i < 32; ++i) gte_write_ctrl(&ctx, i, ctrl[i]);
  // Data registers 0 to 5 hold the three input vertices, two words each, which RTPT and NCDT both
  // read.
  const uint32_t data[6] = {0x0040FF80, 0x0100, 0xFFC000A0, 0xFF80, 0x00200030, 0x0200};
  for (uint32_t i = 0; i < 6; ++i) gte_write_data(&ctx, i, data[i]);
  gte_write_data(&ctx, 6, 0x30808080);
  gte_write_data(&ctx, 8, 0x0800);
  return ctx;
}

void run(benchmark::State& state, uint32_t command) {
  CPUState ctx = scene();
  for (auto _ : state) {
    gte_execute(&ctx, command);
    // Data register 14 is the newest screen XY entry; keeping it and clobbering memory stops the
    // compiler from dropping gte_execute, whose results are otherwise never read.
    benchmark::DoNotOptimize(ctx.gte_data[14]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Low six bits pick the command and bit 19 sets the sf shift; NCDT also sets bit 10 (lm), which
// clamps its results at zero.
void BM_GteRtpt(benchmark::State& state) { run(state, 0x30 | (1u << 19)); }
void BM_GteNcdt(benchmark::State& state) { run(state, 0x16 | (1u << 19) | (1u << 10)); }

BENCHMARK(BM_GteRtpt);
BENCHMARK(BM_GteNcdt);

}  // namespace
