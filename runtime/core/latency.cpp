/*
 * Models the multiply/divide unit and the GTE as ready cycles in CPUState: starting an operation
 * sets its ready cycle to now plus the scaled latency, and a later read or command charges
 * whatever remains, unscaled. Every entry point first flushes batched cycles so psx_cycle_count is
 * current. A GTE register read also turns the remaining wait into a load shadow on its target
 * register.
 */
#include "runtime/core/latency.h"

#include "runtime/core/cycle_scale.h"
#include "runtime/core/cycles.h"

namespace {

// Latency of a multiply by the count of leading zeros of (x | 0x400).
uint32_t mult_latency_for(uint32_t x) {
  // The OR caps lz at 21, so small operands take the 7-cycle case; e.g. x = 0x00012345 has lz 15
  // and costs 10.
  int lz = __builtin_clz(x | 0x400u);
  if (lz <= 11) return 14;
  if (lz <= 20) return 10;
  return 7;
}

constexpr uint8_t kGteLatency[64] = {
    14, 14, 0,  0,  0,  0,  7,  0,  0,  0,  0,  0,  5,  0,  0,  0,   // 0x00
    7,  7,  7,  18, 12, 0,  43, 0,  0,  0,  7,  16, 10, 0,  13, 0,   // 0x10
    29, 0,  0,  0,  0,  0,  0,  0,  4,  7,  16, 0,  0,  4,  4,  0,   // 0x20
    22, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  38,  // 0x30
};

// Stalls wait for an absolute cycle, so they are not scaled.
void charge_unscaled(uint32_t c) { psx_cyc_fold_and_advance(c); }

uint64_t sat_u32_distance(uint64_t ready, uint64_t now) {
  // Called only with ready above now; the clamp keeps the later uint32_t casts from wrapping.
  uint64_t d = ready - now;
  return d > 0xFFFFFFFFull ? 0xFFFFFFFFull : d;
}

}  // namespace

extern "C" {

uint32_t psx_mult_latency_s(uint32_t x) {
  // Maps a negative operand to its one's complement, so -1 costs the same as 0.
  uint32_t sign = (uint32_t)((int32_t)x >> 31);
  return mult_latency_for(x ^ sign);
}

uint32_t psx_mult_latency_u(uint32_t x) { return mult_latency_for(x); }

void psx_muldiv_set(CPUState* ctx, uint32_t latency) {
  psx_cyc_batch_flush();
  ctx->muldiv_ready_cycle = psx_cycle_count + psx_gcs_scale(latency);
}

void psx_muldiv_stall(CPUState* ctx) {
  psx_cyc_batch_flush();
  uint64_t now = psx_cycle_count;
  uint64_t ready = ctx->muldiv_ready_cycle;
  if (now >= ready) return;
  if (ready == now + 1) {
    // The reading instruction's own cycle covers the last one.
    ctx->muldiv_ready_cycle = now;
    return;
  }
  uint32_t c = (uint32_t)sat_u32_distance(ready, now);
  // The wait also runs down the current load shadow, down to 0 when the wait covers it.
  uint8_t& shadow = ctx->load_countdown[ctx->load_overlap_reg];
  shadow = c >= shadow ? 0 : (uint8_t)(shadow - c);
  charge_unscaled(c);
}

uint32_t psx_gte_cmd_latency(uint32_t cmd) { return kGteLatency[cmd & 0x3Fu]; }

void psx_gte_set(CPUState* ctx, uint32_t latency) {
  psx_cyc_batch_flush();
  // A new command first waits out the previous one.
  if (psx_cycle_count < ctx->gte_ready_cycle)
    charge_unscaled((uint32_t)sat_u32_distance(ctx->gte_ready_cycle, psx_cycle_count));
  ctx->gte_ready_cycle = psx_cycle_count + psx_gcs_scale(latency);
}

void psx_gte_stall(CPUState* ctx) {
  psx_cyc_batch_flush();
  if (psx_cycle_count < ctx->gte_ready_cycle)
    charge_unscaled((uint32_t)sat_u32_distance(ctx->gte_ready_cycle, psx_cycle_count));
}

void psx_gte_read(CPUState* ctx, uint32_t rt) {
  psx_cyc_batch_flush();
  if (psx_cycle_count < ctx->gte_ready_cycle) {
    uint32_t c = (uint32_t)sat_u32_distance(ctx->gte_ready_cycle, psx_cycle_count);
    // Clamped so the signed field stays non-negative.
    ctx->pending_load_latency = (int32_t)(c > 0x7FFFFFFFu ? 0x7FFFFFFFu : c);
    charge_unscaled(c);
  } else {
    ctx->pending_load_latency = 0;
  }
  // Targets above 32 collapse to 32, the scoreboard's no-register slot.
  ctx->pending_load_target = (uint8_t)(rt > 32u ? 32u : rt);
}

}  // extern "C"
