/*
 * Models the instruction cache as 1024 per-word tag entries, each holding the word's address when
 * valid. A fetch hits when its entry equals pc; on a miss the whole four-word line is refilled and
 * cycles are charged. Stores made with the cache isolated rewrite or invalidate a line instead.
 * During lockstep replay the shadow copies let replay start from the tags recorded at record_begin
 * and then give back the live tags, and the table is saved and loaded as one state section.
 */
#include "runtime/core/icache.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/core/cycle_scale.h"
#include "runtime/core/cycles.h"
#include "runtime/core/section_io.h"

uint32_t g_psx_icache_tv[PSX_ICACHE_ENTRIES];
int g_psx_icache_active = -1;

namespace {

enum ShadowState : int { kShadowIdle = 0, kShadowRecorded = 1, kShadowReplaying = 2 };

int s_icache_shadow_state = kShadowIdle;
uint32_t s_icache_shadow_entry[PSX_ICACHE_ENTRIES];
uint32_t s_icache_shadow_live[PSX_ICACHE_ENTRIES];

// During lockstep replay the cache is touched only while its shadow is replaying.
inline bool replay_blocks() {
  return g_ls_replay_active && s_icache_shadow_state != kShadowReplaying;
}

inline bool model_on() {
  // The environment is read once, on the first miss or isolated store, and the answer is cached
  // here.
  if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
  return g_psx_icache_active != 0;
}

inline void charge_scaled(uint32_t c) {
  // The scaled charge can round to zero, and then the cycle counter is not touched.
  uint32_t scaled = psx_gcs_scale(c);
  if (scaled != 0) psx_cyc_fold_and_advance(scaled);
}

}  // namespace

extern "C" {

int psx_icache_enabled(void) {
  const char* v = getenv("PSX_ICACHE");
  // Only a value whose first character is '0' turns the model off, so an unset variable, "1" or
  // "yes" leave it on.
  return !(v != nullptr && v[0] == '0');
}

void psx_icache_reset(void) {
  // 1 matches no aligned fetch address.
  for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; ++i) g_psx_icache_tv[i] = 1;
  s_icache_shadow_state = kShadowIdle;
}

// A hit has no effect in any mode, so the compare can come first.
void psx_icache_fetch(CPUState* ctx, uint32_t pc) {
  // For pc 0x80001008 the index is 0x20000402 & 0x3FF = 2, so the entry must hold exactly
  // 0x80001008.
  if (g_psx_icache_tv[(pc >> 2) & 0x3FFu] == pc) return;
  psx_icache_fetch_miss(ctx, pc);
}

void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }

void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc) {
  if (replay_blocks()) return;
  if (!model_on()) return;
  uint32_t idx = (pc >> 2) & 0x3FFu;
  if (g_psx_icache_tv[idx] == pc) return;
  // A fetch ends the load shadow.
  ctx->load_countdown[ctx->load_overlap_reg] = 0;
  ctx->load_overlap_reg = 0;
  // These addresses are not cached, so the miss costs a flat 4 and leaves every tag as it was.
  if (pc >= 0xA0000000u) {
    charge_scaled(4);  // uncached
    return;
  }
  uint32_t line = pc & ~0xFu;
  uint32_t base = idx & ~3u;
  uint32_t w = (pc >> 2) & 3u;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t entry = line | (i << 2);
    g_psx_icache_tv[base + i] = i >= w ? entry : (entry | 2u);
  }
  charge_scaled(7 - w);
}

void psx_icache_isc_store(uint32_t cache_control, uint32_t addr, uint32_t value) {
  if (replay_blocks()) return;
  if (!model_on()) return;
  // The store reaches the cache only when both the low control bits and bit 0x800 are set.
  if ((cache_control & 7u) == 0 || (cache_control & 0x800u) == 0) return;
  // A tag-test store writes the line's tag and valid bits; any other store invalidates it.
  uint32_t t = (cache_control & 4u) ? (value << (8u * (addr & 3u))) : 0;
  uint32_t line = addr & ~0xFu;
  uint32_t base = (addr >> 2) & 0x3FCu;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t entry = line | (i << 2);
    // Bit i of t marks entry i valid; with addr & 3 = 0 and value 0b0101, entries 0 and 2 become
    // valid and 1 and 3 are invalidated.
    g_psx_icache_tv[base + i] = (t >> i) & 1u ? entry : (entry | 2u);
  }
}

int psx_icache_shadow_record_begin(void) {
  if (s_icache_shadow_state != kShadowIdle) return 0;
  memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof(g_psx_icache_tv));
  s_icache_shadow_state = kShadowRecorded;
  return 1;
}

int psx_icache_shadow_replay_begin(void) {
  if (s_icache_shadow_state != kShadowRecorded) return 0;
  // The live tags are set aside before the recorded ones are copied over them, so replay_end or
  // abort can put them back.
  memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof(g_psx_icache_tv));
  memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof(g_psx_icache_tv));
  s_icache_shadow_state = kShadowReplaying;
  return 1;
}

int psx_icache_shadow_replay_end(void) {
  if (s_icache_shadow_state != kShadowReplaying) return 0;
  memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof(g_psx_icache_tv));
  s_icache_shadow_state = kShadowIdle;
  return 1;
}

int psx_icache_shadow_abort(void) {
  // Outside replay the live table was never replaced, so only the state is reset.
  if (s_icache_shadow_state == kShadowReplaying)
    memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof(g_psx_icache_tv));
  s_icache_shadow_state = kShadowIdle;
  return 1;
}

int psx_icache_state_write(PstWriteCursor* c) {
  if (!psx_section_fits(c, PSX_ICACHE_SECTION_BYTES)) return 0;
  for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; ++i)
    if (!pst_w_i32(c, g_psx_icache_tv[i])) return 0;
  return 1;
}

int psx_icache_state_read(const uint8_t* body, size_t len) {
  // The body must be exactly 4096 bytes: 1024 entries of four bytes each.
  if (body == nullptr || len != PSX_ICACHE_SECTION_BYTES) return 0;
  for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; ++i)
    g_psx_icache_tv[i] = psx_section_u32(body + 4 * i);
  return 1;
}

}  // extern "C"
