// Interpreted guest instructions per host second on a CPU-bound loop, next to the same loop
// written in the shape of generated code (a host function charging each instruction).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/core/cycles.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interp.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"

namespace {

constexpr uint32_t kLoop = 0x80100000u;  // overlay region: always interpreted
constexpr uint32_t kIterations = 10000;
constexpr uint32_t kInsnsPerIteration = 7;  // body of six plus the branch's delay slot

// loop: addu t0, t0, a0; xor t1, t1, t0; sll t2, t1, 3; subu a0, a0, t2... then
//       addiu a1, a1, -1; bne a1, zero, loop; addu v0, v0, t1
const uint32_t kProgram[] = {
    0x01044021u,  // addu  t0, t0, a0
    0x01284826u,  // xor   t1, t1, t0
    0x000950C0u,  // sll   t2, t1, 3
    0x008A2023u,  // subu  a0, a0, t2
    0x24A5FFFFu,  // addiu a1, a1, -1
    0x14A0FFFAu,  // bne   a1, zero, loop
    0x00491021u,  // addu  v0, v0, t1 (delay slot)
    0x03E00008u,  // jr    ra
    0x00000000u,  // nop
};

struct Machine {
  CPUState ctx;
  Machine() {
    std::string bios = "/tmp/psx_interp_bench_bios_" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> rom(524288, 0);
    FILE* f = fopen(bios.c_str(), "wb");
    if (f) {
      fwrite(rom.data(), 1, rom.size(), f);
      fclose(f);
    }
    memory_init(bios.c_str());
    unlink(bios.c_str());
    psx_cycles_reset_for_boot();
    interrupts_init();
    memset(&ctx, 0, sizeof ctx);
    ctx.pending_load_target = 32;
    ctx.read_word = psx_read_word;
    ctx.write_word = psx_write_word;
    ctx.read_half = psx_read_half;
    ctx.write_half = psx_write_half;
    ctx.read_byte = psx_read_byte;
    ctx.write_byte = psx_write_byte;
    memcpy(g_psx_ram + (kLoop & 0x1FFFFFFFu), kProgram, sizeof kProgram);
  }
  void arm() {
    ctx.gpr[4] = 0x12345678u;
    ctx.gpr[5] = kIterations;
    ctx.gpr[31] = 0x80060000u;  // plain RAM: the run ends there
  }
};

Machine& machine() {
  static Machine m;
  return m;
}

void BM_InterpretedLoop(benchmark::State& state) {
  Machine& m = machine();
  for (auto _ : state) {
    m.arm();
    dirty_ram_dispatch(&m.ctx, kLoop, 0);
    benchmark::DoNotOptimize(m.ctx.gpr[2]);
  }
  state.counters["guest_insns/s"] = benchmark::Counter(
      (double)state.iterations() * kIterations * kInsnsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretedLoop);

// The same loop as the code generator emits it: registers in the context, one charge per
// instruction, a block-end flush and interrupt check per iteration.
void generated_loop(CPUState* ctx) {
  uint32_t* g = ctx->gpr;
  ++g_psx_cyc_bb_defer;
  do {
    psx_cyc_step(ctx, 0x110);
    g[8] += g[4];
    psx_cyc_step(ctx, 0x300);
    g[9] ^= g[8];
    psx_cyc_step(ctx, 0x200);
    g[10] = g[9] << 3;
    psx_cyc_step(ctx, 0x410);
    g[4] -= g[10];
    psx_cyc_step(ctx, 0x20);
    g[5] -= 1;
    psx_cyc_step(ctx, 0x21);
    psx_cyc_step(ctx, 0x204);
    g[2] += g[9];
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, kLoop);
  } while (g[5] != 0);
  if (--g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
  ctx->pc = g[31];
}

void BM_GeneratedShapeLoop(benchmark::State& state) {
  Machine& m = machine();
  for (auto _ : state) {
    m.arm();
    generated_loop(&m.ctx);
    benchmark::DoNotOptimize(m.ctx.gpr[2]);
  }
  state.counters["guest_insns/s"] = benchmark::Counter(
      (double)state.iterations() * kIterations * kInsnsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeneratedShapeLoop);

}  // namespace
