// Dispatcher and code-write tracking hot paths: the store hooks run on every RAM store, the
// range check before every generated game function, the dispatch loop on every transfer.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/generated_tables.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"

namespace {

uint8_t s_image[0x32000];  // game text [0x10000, 0x42000)

// A zeroed BIOS image, so the kernel copy in zeroed RAM matches it and is blessed.
void reset_machine() {
  const std::string path = "/tmp/psx_dispatch_bench_" + std::to_string(getpid()) + ".bin";
  std::vector<uint8_t> zero(PSX_BIOS_ROM_BYTES);
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(zero.data(), 1, zero.size(), f);
    fclose(f);
  }
  psx_bios_activate(psx_bios_bundled());
  memory_init(path.c_str());
  unlink(path.c_str());
  interrupts_init();
  dirty_ram_register_text_image(0x10000u, s_image, sizeof s_image);
}

void BM_StoreHooksOutsideText(benchmark::State& state) {
  reset_machine();
  uint32_t a = 0x100000u;
  for (auto _ : state) {
    dirty_ram_mark_kernel_write(a);
    text_guard_note_write(a, a, 4);
    benchmark::DoNotOptimize(overlay_watch_note_write(a, 4));
    a = 0x100000u + ((a + 4u) & 0xFFFFu);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreHooksOutsideText);

void BM_StoreHooksInText(benchmark::State& state) {
  reset_machine();
  uint32_t a = 0x20000u;
  for (auto _ : state) {
    dirty_ram_mark_kernel_write(a);
    text_guard_note_write(a, 0, 4);  // the image holds zeros: no change
    benchmark::DoNotOptimize(overlay_watch_note_write(a, 4));
    a = 0x20000u + ((a + 4u) & 0xFFFFu);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreHooksInText);

void BM_GameRangesUnflagged(benchmark::State& state) {
  reset_machine();
  const PsxGameCodeRange ranges[] = {{0x80020000u, 0x200u}, {0x80020400u, 0x80u}};
  for (auto _ : state) benchmark::DoNotOptimize(dirty_ram_text_native_ok_ranges_from(ranges, 2));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameRangesUnflagged);

// One host call whose callee the BIOS hook performs: the loop's own cost per step.
int bench_hook(CPUState*, uint32_t) { return 1; }

void BM_DispatchCallHookedStep(benchmark::State& state) {
  reset_machine();
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.pending_load_target = 32;
  ctx.read_word = psx_read_word;
  ctx.write_word = psx_write_word;
  ctx.gpr[29] = 0x801FFF00u;
  psx_bios_hle_hook = bench_hook;
  for (auto _ : state) {
    ctx.gpr[31] = 0x80001000u;
    psx_dispatch_call(&ctx, 0x80100000u, 0x80001000u);
  }
  psx_bios_hle_hook = nullptr;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchCallHookedStep);

}  // namespace
