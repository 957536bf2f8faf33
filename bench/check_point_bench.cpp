// The interrupt check point generated code calls at every block end: with nothing pending
// (the common case), and with an interrupt pending but masked by SR (the fast path).
#include <benchmark/benchmark.h>
#include <string.h>

#include "runtime/core/cycles.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interrupts.h"

namespace {

void reset(CPUState* ctx) {
  memset(ctx, 0, sizeof *ctx);
  psx_cycles_reset_for_boot();
  interrupts_init();
  psx_exceptions_reset();
  psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
}

void BM_CheckNothingPending(benchmark::State& state) {
  CPUState ctx;
  reset(&ctx);
  ctx.cop0[PSX_COP0_SR] = 0x401u;
  uint32_t pc = 0x80012330u;
  for (auto _ : state) {
    psx_cyc_charge(4);
    psx_check_interrupts_at(&ctx, pc);
    pc ^= 0x40u;
  }
  psx_irq_set_cause_ptr(nullptr);
}
BENCHMARK(BM_CheckNothingPending);

void BM_CheckPendingMaskedBySr(benchmark::State& state) {
  CPUState ctx;
  reset(&ctx);
  ctx.cop0[PSX_COP0_SR] = 0x400u;  // IEc clear: inside a critical section
  psx_irq_write_mask(1, 0xFFFFFFFFu);
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  for (auto _ : state) {
    psx_cyc_charge(4);
    psx_check_interrupts_at(&ctx, 0x80012330u);
  }
  psx_irq_set_cause_ptr(nullptr);
}
BENCHMARK(BM_CheckPendingMaskedBySr);

}  // namespace
