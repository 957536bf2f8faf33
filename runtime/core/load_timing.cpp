/*
 * Charges CPU cycles for loads with a scoreboard kept in CPUState: a load pays its bus wait when
 * issued and leaves its latency pending on its target register, and the next scoreboard step moves
 * that into load_countdown so following instructions run in its shadow without charge. Word and
 * half-word loads take a fast RAM path with a fixed latency unless lockstep, shard recording or a
 * non-RAM address sends them through psx_cyc_load_timing and the bus reads. Three environment
 * switches, each read once, control the model, I/O wait states and a polling surcharge. The
 * scoreboard and ready cycles are saved and restored as a 48-byte section.
 */
#include "runtime/core/load_timing.h"

#include <stdlib.h>
#include <string.h>

#include "debug/diag.h"
#include "overlays/data_shards.h"
#include "runtime/core/cycle_scale.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/section_io.h"

int g_psx_load_delay = -1;
int g_psx_mmio_wait = -1;
int g_psx_poll_proof = -1;

namespace {

constexpr uint32_t kRamEnd = 0x800000u;
constexpr uint32_t kFastRamLatency = 5;  // wait 3 + 2

// Set by a successful state read and cleared only through psx_cpu_timing_clear_restored.
int s_timing_restored = 0;

inline bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

inline bool is_scratchpad(uint32_t phys) { return in(phys, 0x1F800000u, 0x1F8003FFu); }

int poll_proof() {
  if (g_psx_poll_proof < 0) {
    const char* v = getenv("PSX_POLL_PROOF");
    // A negative value counts as 0, so only a positive count charges anything.
    g_psx_poll_proof = (v != nullptr && v[0] != '\0') ? atoi(v) : 0;
    if (g_psx_poll_proof < 0) g_psx_poll_proof = 0;
  }
  return g_psx_poll_proof;
}

// The surcharge on RAM loads that makes tight polling loops cost more.
void charge_poll_proof() {
  const int n = poll_proof();
  if (n < 1 || g_ls_replay_active) return;
  const uint32_t cycles = (uint32_t)n;
  // With cycle scaling active the charge goes through psx_cpu_charge; otherwise it is added
  // directly when it neither overflows nor passes the fast limit, else folded and advanced.
  if (g_psx_gcs_recip_q16 != 0x10000u) {
    psx_cpu_charge(cycles);
  } else if (!g_event_step_conservative && g_psx_cycle_fast_limit != 0 &&
             psx_cycle_count + cycles >= psx_cycle_count &&
             psx_cycle_count + cycles <= g_psx_cycle_fast_limit) {
    psx_cycle_count += cycles;
  } else {
    psx_cyc_fold_and_advance(cycles);
  }
}

inline bool direct_read_allowed(uint32_t addr) {
  // Raw RAM reads are allowed only when no lockstep, replay, shard recording, read watch or DMA is
  // active and the address is below 0xC0000000 with none of the 0x1F800000 bits set.
  return g_ls_mode == 0 && !g_ls_replay_active && addr < 0xC0000000u &&
         (addr & 0x1F800000u) == 0 && !g_ds_recording && !g_ram_read_watch_active &&
         g_dma_exec_depth == 0;
}

inline uint32_t ram_word(uint32_t addr) {
  uint32_t v;
  memcpy(&v, g_psx_ram + (addr & 0x1FFFFFFFu & g_psx_ram_mask), 4);
  return v;
}

inline uint16_t ram_half(uint32_t addr) {
  uint16_t v;
  memcpy(&v, g_psx_ram + (addr & 0x1FFFFFFFu & g_psx_ram_mask), 2);
  return v;
}

// The fast RAM access proper (model on): an access ends the previous shadow.
inline void fast_ram_timing(CPUState* ctx, uint32_t rt, uint32_t regmask) {
  // Same steps as psx_cyc_load_timing, with wait 3 plus extra 2, but without the I/O lookup or the
  // poll surcharge.
  psx_cyc_scoreboard_step(ctx, regmask, rt);
  ctx->load_countdown[ctx->load_overlap_reg] = 0;
  ctx->load_overlap_reg = 0;
  ctx->pending_load_latency = (int32_t)kFastRamLatency;
  // Two extra cycles when the previous step recorded no load target, as in psx_cyc_readmem.
  psx_cyc_charge(ctx->last_load_target == PSX_REG_NONE ? kFastRamLatency + 2 : kFastRamLatency);
  ctx->pending_load_target = (uint8_t)rt;
}

inline bool fast_path_refused(uint32_t addr) {
  // Any address with a 0x1F800000 bit set, scratchpad and I/O among them, goes to the slow bus
  // path.
  return g_ls_mode != 0 || (addr & 0x1F800000u) != 0 || g_ds_recording;
}

}  // namespace

extern "C" {

int psx_load_delay_enabled(void) {
  if (g_psx_load_delay < 0) {
    const char* v = getenv("PSX_LOAD_DELAY");
    // Any value starting with '0' turns it off, unlike PSX_SPU_SAMPLE_EVENTS, which needs exactly
    // "0".
    g_psx_load_delay = (v != nullptr && v[0] == '0') ? 0 : 1;
  }
  return g_psx_load_delay;
}

int psx_mmio_wait_enabled(void) {
  if (g_psx_mmio_wait < 0) {
    const char* v = getenv("PSX_MMIO_WAIT");
    g_psx_mmio_wait = (v != nullptr && v[0] == '0') ? 0 : 1;
  }
  return g_psx_mmio_wait;
}

int32_t psx_access_wait(uint32_t phys, uint32_t size) {
  // RAM waits 3; e.g. an SPU word access waits 36 and a 2-byte CD-ROM access 12, while unlisted
  // I/O and anything outside 0x1F801000-0x1F802FFF waits 0.
  if (phys < kRamEnd) return 3;
  if (is_scratchpad(phys)) return -1;
  if (!in(phys, 0x1F801000u, 0x1F802FFFu) || !psx_mmio_wait_enabled()) return 0;
  if (in(phys, 0x1F801C00u, 0x1F801FFFu)) return size == 4 ? 36 : 16;      // SPU
  if (in(phys, 0x1F801800u, 0x1F80180Fu)) return (int32_t)(6 * size);      // CD-ROM
  if (in(phys, 0x1F801810u, 0x1F801817u) ||   // GPU
      in(phys, 0x1F801820u, 0x1F801827u) ||   // MDEC
      in(phys, 0x1F801040u, 0x1F80105Fu) ||   // SIO
      in(phys, 0x1F801070u, 0x1F801077u) ||   // interrupt registers
      in(phys, 0x1F801080u, 0x1F8010FFu) ||   // DMA
      in(phys, 0x1F801000u, 0x1F801023u) ||   // memory control
      in(phys, 0x1F801100u, 0x1F80113Fu))     // timers
    return 1;
  return 0;
}

void psx_cyc_scoreboard_step(CPUState* ctx, uint32_t regmask, uint32_t load_rt) {
  uint8_t& shadow = ctx->load_countdown[ctx->load_overlap_reg];
  // An instruction inside a live shadow uses up one shadow cycle instead of being charged one.
  if (shadow > 0)
    --shadow;  // runs in a load's shadow
  else
    psx_cyc_charge_inline(1);
  // Every register this instruction reads, bit 0 excepted, loses its shadow.
  for (uint32_t m = regmask & ~1u; m != 0; m &= m - 1) ctx->load_countdown[__builtin_ctz(m)] = 0;
  uint32_t t = ctx->pending_load_target;
  // A newer load to the same register discards the older one's shadow.
  if (load_rt != PSX_REG_NONE && t == load_rt) t = 0;
  if (t > PSX_REG_NONE) t = PSX_REG_NONE;
  // Moves the previous load's pending latency into its register's countdown; slot 32 takes it when
  // there was none, slot 0 when it was discarded.
  ctx->load_countdown[t] = (uint8_t)ctx->pending_load_latency;
  ctx->last_load_target = (uint8_t)t;
  // ORs the target's low five bits into load_overlap_reg; a target of 32 adds nothing, and overlap
  // 0 with target 5 gives 5.
  ctx->load_overlap_reg = (uint8_t)(ctx->load_overlap_reg | (t & 0x1Fu));
  ctx->pending_load_target = PSX_REG_NONE;
}

void psx_cyc_readmem(CPUState* ctx, uint32_t phys, uint32_t size, uint32_t extra, uint32_t rt) {
  // The new access ends whatever shadow was running.
  ctx->load_countdown[ctx->load_overlap_reg] = 0;
  ctx->load_overlap_reg = 0;
  const int32_t wait = psx_access_wait(phys, size);
  if (wait < 0) {  // scratchpad: no latency, no cost
    ctx->pending_load_latency = 0;
    ctx->pending_load_target = (uint8_t)rt;
    return;
  }
  const uint32_t latency = (uint32_t)wait + extra;
  ctx->pending_load_latency = (int32_t)latency;
  // Example: a RAM word load, wait 3 plus extra 2, costs 5, or 7 when the previous step recorded
  // no load target.
  const uint32_t cost = ctx->last_load_target == PSX_REG_NONE ? latency + 2 : latency;
  const uint32_t scaled = psx_gcs_scale(cost);
  if (scaled != 0) psx_cyc_fold_and_advance(scaled);
  ctx->pending_load_target = (uint8_t)rt;
  // The poll surcharge applies only to RAM, on top of the normal charge.
  if (phys < kRamEnd) charge_poll_proof();
}

void psx_cyc_load_timing(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt,
                         uint32_t regmask) {
  // With the model off, no scoreboard step or charge happens; the callers still do their reads.
  if (!psx_load_delay_enabled()) return;
  psx_cyc_scoreboard_step(ctx, regmask, rt);
  psx_cyc_readmem(ctx, addr & 0x1FFFFFFFu, size, 2, rt);
}

uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  if (fast_path_refused(addr)) return psx_cyc_load_word_slow(ctx, addr, rt, regmask);
  if (psx_load_delay_enabled()) fast_ram_timing(ctx, rt, regmask);
  return ram_word(addr);
}

uint16_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  if (fast_path_refused(addr)) return psx_cyc_load_half_slow(ctx, addr, rt, regmask);
  if (psx_load_delay_enabled()) fast_ram_timing(ctx, rt, regmask);
  return ram_half(addr);
}

uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  psx_cyc_load_timing(ctx, addr, 4, rt, regmask);
  return psx_read_word(addr);
}

uint16_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  psx_cyc_load_timing(ctx, addr, 2, rt, regmask);
  return (uint16_t)psx_read_half(addr);
}

uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t regmask) {
  psx_cyc_load_timing(ctx, addr, 1, rt, regmask);
  if (direct_read_allowed(addr)) return g_psx_ram[addr & 0x1FFFFFFFu & g_psx_ram_mask];
  // The bus's byte read: lockstep replay and recording, then the raw decode.
  return (uint8_t)psx_read_byte(addr);
}

void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t rt,
                                   uint32_t regmask) {
  psx_cyc_load_timing(ctx, addr, 4, rt, regmask);
}

uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr) {
  // Extra 1 instead of 2, and PSX_REG_NONE as target, so no general register gets a shadow.
  psx_cyc_readmem(ctx, addr & 0x1FFFFFFFu, 4, 1, PSX_REG_NONE);
  // The bound keeps the four-byte copy inside the masked RAM buffer; otherwise the bus read is
  // used.
  if (direct_read_allowed(addr) && (addr & 0x1FFFFFFFu & g_psx_ram_mask) <= g_psx_ram_mask - 3)
    return ram_word(addr);
  return psx_read_word(addr);
}

void psx_cpu_timing_reset(CPUState* ctx) {
  memset(ctx->load_countdown, 0, sizeof(ctx->load_countdown));
  ctx->load_overlap_reg = 0;
  ctx->last_load_target = PSX_REG_NONE;
  ctx->pending_load_target = PSX_REG_NONE;
  ctx->pending_load_latency = 0;
  ctx->muldiv_ready_cycle = psx_cycle_count;
  ctx->gte_ready_cycle = psx_cycle_count;
}

int psx_cpu_timing_restored(void) { return s_timing_restored; }
void psx_cpu_timing_clear_restored(void) { s_timing_restored = 0; }

int psx_cpu_timing_state_write(PstWriteCursor* c, const CPUState* ctx) {
  if (ctx == nullptr || !psx_section_fits(c, PSX_CPU_TIMING_SECTION_BYTES)) return 0;
  const uint64_t now = psx_cycle_count;
  // Stored as cycles left from now, saturated to 32 bits and 0 when already ready, so a read can
  // rebase them on its own cycle count.
  auto delta = [now](uint64_t ready) -> uint32_t {
    if (ready <= now) return 0;
    uint64_t d = ready - now;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)d;
  };
  if (!pst_w_i32(c, delta(ctx->muldiv_ready_cycle)) || !pst_w_i32(c, delta(ctx->gte_ready_cycle)))
    return 0;
  // Countdowns 0-31 packed four to a word, lowest register in the low byte; slot 32 goes into the
  // tail.
  for (int i = 0; i < 32; i += 4) {
    const uint8_t* b = ctx->load_countdown + i;
    if (!pst_w_i32(c, (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 |
                          (uint32_t)b[3] << 24))
      return 0;
  }
  // Tail word: countdown 32, overlap register, last target and pending target, from low byte to
  // high.
  const uint32_t tail = (uint32_t)ctx->load_countdown[32] | (uint32_t)ctx->load_overlap_reg << 8 |
                        (uint32_t)ctx->last_load_target << 16 |
                        (uint32_t)ctx->pending_load_target << 24;
  return pst_w_i32(c, tail) && pst_w_i32(c, (uint32_t)ctx->pending_load_latency);
}

int psx_cpu_timing_state_read(CPUState* ctx, const uint8_t* body, size_t len) {
  if (ctx == nullptr || body == nullptr || len != PSX_CPU_TIMING_SECTION_BYTES) return 0;
  // Register indexes above 32 would index past the scoreboard.
  if (body[41] > PSX_REG_NONE || body[42] > PSX_REG_NONE || body[43] > PSX_REG_NONE) return 0;
  const uint64_t now = psx_cycle_count;
  // Rebases the saved deltas onto the current cycle count.
  ctx->muldiv_ready_cycle = now + psx_section_u32(body);
  ctx->gte_ready_cycle = now + psx_section_u32(body + 4);
  // Bytes 8-40 hold the 33 countdowns, in the order the write packed them.
  memcpy(ctx->load_countdown, body + 8, 33);
  ctx->load_overlap_reg = body[41];
  ctx->last_load_target = body[42];
  ctx->pending_load_target = body[43];
  ctx->pending_load_latency = (int32_t)psx_section_u32(body + 44);
  s_timing_restored = 1;
  return 1;
}

}  // extern "C"
