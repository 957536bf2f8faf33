// The bus's RAM path: every generated load and store that is not inlined goes through it.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "runtime/core/memory.h"

namespace {

// The static flag makes only the first call write a zero BIOS file, map it with memory_init and
// remove it; later benchmarks reuse the bus. A failed write aborts, because memory_init reads that
// file.
void ensure_bus() {
  static bool ready = false;
  if (ready) return;
  std::string path = "/tmp/psx_memory_bench_bios.bin";
  std::vector<unsigned char> rom(PSX_BIOS_ROM_BYTES, 0);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(rom.data(), 1, rom.size(), f) != rom.size()) abort();
  fclose(f);
  memory_init(path.c_str());
  remove(path.c_str());
  ready = true;
}

void BM_RamReadWord(benchmark::State& state) {
  ensure_bus();
  uint32_t addr = 0x80010000u, sum = 0;
  for (auto _ : state) {
    sum += psx_read_word(addr);
    // Keeps the walk inside 64 KiB of RAM, word-aligned: from 0x8001FFFC, (addr + 4) & 0xFFFC is
    // 0, so it wraps to 0x80010000.
    addr = 0x80010000u + ((addr + 4) & 0xFFFCu);
  }
  // Using the sum keeps the loads from being dropped as dead.
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RamReadWord);

void BM_RamWriteWord(benchmark::State& state) {
  ensure_bus();
  uint32_t addr = 0x80010000u, v = 0;
  for (auto _ : state) {
    psx_write_word(addr, v++);
    addr = 0x80010000u + ((addr + 4) & 0xFFFCu);
  }
}
BENCHMARK(BM_RamWriteWord);

void BM_ScratchpadReadHalf(benchmark::State& state) {
  ensure_bus();
  uint32_t addr = 0x1F800000u, sum = 0;
  for (auto _ : state) {
    sum += psx_read_half(addr);
    // The 0x3FE mask keeps halfword-aligned addresses inside the 1 KiB scratchpad, wrapping from
    // 0x1F8003FE back to 0x1F800000.
    addr = 0x1F800000u + ((addr + 2) & 0x3FEu);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ScratchpadReadHalf);

}  // namespace
