// CRC-32 and SHA-256 throughput over a BIOS-sized buffer, and the game row lookup that guards
// every fall-through of generated code.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/core/game_dispatch.h"
#include "runtime/core/hash.h"

namespace {

// Fills 512 KiB with (i * 13 + 5) truncated to a byte: v[0] = 5, v[1] = 18, v[20] = 265 & 0xFF =
// 9; 13 is odd, so each run of 256 bytes holds every value once.
std::vector<uint8_t> bios_sized() {
  std::vector<uint8_t> v(512 * 1024);
  for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint8_t>(i * 13 + 5);
  return v;
}

void BM_Crc32(benchmark::State& state) {
  const auto d = bios_sized();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(d.data(), d.size()));
  // Reported as bytes per second over the whole buffer.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.size());
}
BENCHMARK(BM_Crc32);

void BM_Sha256(benchmark::State& state) {
  const auto d = bios_sized();
  uint8_t out[32];
  for (auto _ : state) {
    psx_sha256_compute(d.data(), d.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.size());
}
BENCHMARK(BM_Sha256);

// Cycles over the twelve words 0x80012324 to 0x80012350 inclusive, so the lookup is timed on a few
// nearby addresses rather than one.
void BM_GameTextNativeOk(benchmark::State& state) {
  uint32_t a = 0x80012324u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(psx_game_text_native_ok(a));
    a = a == 0x80012350u ? 0x80012324u : a + 4;
  }
}
BENCHMARK(BM_GameTextNativeOk);

}  // namespace
