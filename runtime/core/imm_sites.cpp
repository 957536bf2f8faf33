// Draw-distance clamp and mod immediate site tables: installed once from game.toml, switched
// on by mods during their activation, applied by the interpreter per instruction.
#include "runtime/core/imm_sites.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
int32_t g_psx_draw_distance_clamp_live = 0;
int32_t g_psx_mod_immediate_live = 0;
int32_t g_psx_draw_distance_clamp = 0;
}

namespace {

PsxDrawDistanceClampSite s_clamp[PSX_DRAW_DISTANCE_MAX_SITES];
uint32_t s_clamp_count = 0;

PsxModImmediateSite s_imm[PSX_MOD_IMMEDIATE_MAX_SITES];
uint32_t s_imm_count = 0;
// Zero means no replacement for the group; a value n picks values[n - 1] of each matching site.
uint8_t s_selector[PSX_MOD_IMMEDIATE_GROUPS];
int32_t s_online = 0;
int32_t s_activation_open = 0;
// Set once an online session sees a non-zero selector; only reset or a new session clears it.
int32_t s_invalid = 0;

void clamp_recompute_live() {
  // Live only while the clamp is switched on and at least one site is installed.
  g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_clamp_count > 0;
}

void imm_recompute_live() {
  int32_t any = 0;
  for (uint32_t g = 0; g < PSX_MOD_IMMEDIATE_GROUPS; ++g) any |= s_selector[g] != 0;
  g_psx_mod_immediate_live = s_imm_count > 0 && any;
}

// First index whose address is not below phys.
template <typename T>
uint32_t lower_bound(const T* table, uint32_t count, uint32_t phys) {
  // Sites at 0x100, 0x200, 0x200, 0x300: phys 0x200 gives 1, phys 0x250 gives 3, and a phys above
  // every address gives count.
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (table[mid].address < phys)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

extern "C" {

int site_cmp(const void* a, const void* b) {
  uint32_t x = static_cast<const PsxDrawDistanceClampSite*>(a)->address;
  uint32_t y = static_cast<const PsxDrawDistanceClampSite*>(b)->address;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int imm_site_cmp(const void* a, const void* b) {
  const PsxModImmediateSite* x = static_cast<const PsxModImmediateSite*>(a);
  const PsxModImmediateSite* y = static_cast<const PsxModImmediateSite*>(b);
  // Sorting on the instruction after the address keeps every site at one address next to the
  // others, so the patch loop can walk them as one run.
  if (x->address != y->address) return x->address < y->address ? -1 : 1;
  if (x->instruction != y->instruction) return x->instruction < y->instruction ? -1 : 1;
  return 0;
}

uint32_t psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* records,
                                           int32_t count) {
  // Each call replaces the whole table; a null array or a count of zero or less leaves it empty,
  // and the live flag is worked out again.
  s_clamp_count = 0;
  if (records && count > 0) {
    int32_t take = count;
    if ((uint32_t)count > PSX_DRAW_DISTANCE_MAX_SITES) {
      fprintf(stderr, "psxvesk: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n",
              count, (int)PSX_DRAW_DISTANCE_MAX_SITES);
      take = (int32_t)PSX_DRAW_DISTANCE_MAX_SITES;
    }
    for (int32_t i = 0; i < take; ++i) {
      PsxDrawDistanceClampSite s = records[i];
      // The index comes from game.toml: one above 31 would reach past the registers.
      if (s.reg > 31u) {
        fprintf(stderr,
                "psxvesk: [[draw_distance.clamp]] site 0x%08X names register %u (above 31); "
                "skipped\n",
                s.address, s.reg);
        continue;
      }
      // Masking lets cached and uncached views of the same code match one site, e.g. 0x80012345
      // and 0xA0012345 both become 0x00012345.
      s.address &= 0x1FFFFFFFu;
      s_clamp[s_clamp_count++] = s;
    }
    // The binary search in the find and patch functions depends on this ordering.
    qsort(s_clamp, s_clamp_count, sizeof s_clamp[0], site_cmp);
  }
  clamp_recompute_live();
  return s_clamp_count;
}

const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
  uint32_t phys = pc & 0x1FFFFFFFu;
  uint32_t i = lower_bound(s_clamp, s_clamp_count, phys);
  if (i < s_clamp_count && s_clamp[i].address == phys && s_clamp[i].instruction == word)
    return &s_clamp[i];
  return nullptr;
}

uint32_t psx_draw_distance_clamp_site_count(void) { return s_clamp_count; }

int32_t psx_mod_set_draw_distance_clamp(int32_t on) {
  g_psx_draw_distance_clamp = on != 0;
  clamp_recompute_live();
  // Reports whether sites are installed, not the new switch, so turning the clamp off can still
  // return 1.
  return s_clamp_count > 0;
}

int32_t psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }

void psx_draw_distance_clamp_apply(uint32_t* gpr, uint32_t pc, uint32_t word) {
  const PsxDrawDistanceClampSite* s = psx_draw_distance_clamp_find(pc, word);
  if (!s || s->reg == 0 || s->reg > 31u) return;
  // The compare is signed: with a limit of 0x800, a register holding 0x1000 becomes 0x800, while
  // 0xFFFFFFFF (-1) is left alone.
  if ((int32_t)gpr[s->reg] > s->limit) gpr[s->reg] = (uint32_t)s->limit;
}

uint32_t psx_mod_immediate_set_sites(const PsxModImmediateSite* records, int32_t count) {
  s_imm_count = 0;
  if (records && count > 0) {
    int32_t take = count;
    if ((uint32_t)count > PSX_MOD_IMMEDIATE_MAX_SITES) {
      fprintf(stderr, "psxvesk: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n",
              count, (int)PSX_MOD_IMMEDIATE_MAX_SITES);
      take = (int32_t)PSX_MOD_IMMEDIATE_MAX_SITES;
    }
    for (int32_t i = 0; i < take; ++i) {
      const PsxModImmediateSite& r = records[i];
      // Records with a bad group or value count are dropped without a message.
      if (r.group >= PSX_MOD_IMMEDIATE_GROUPS || r.count < 1 ||
          r.count > PSX_MOD_IMMEDIATE_MAX_VALUES)
        continue;
      s_imm[s_imm_count] = r;
      s_imm[s_imm_count].address &= 0x1FFFFFFFu;
      ++s_imm_count;
    }
    qsort(s_imm, s_imm_count, sizeof s_imm[0], imm_site_cmp);
  }
  imm_recompute_live();
  return s_imm_count;
}

uint32_t psx_mod_immediate_site_count(void) { return s_imm_count; }

void psx_mod_immediate_reset(void) {
  memset(s_selector, 0, sizeof s_selector);
  s_online = 0;
  s_activation_open = 0;
  s_invalid = 0;
  g_psx_mod_immediate_live = 0;
}

void psx_mod_immediate_begin_session(int32_t online) {
  psx_mod_immediate_reset();
  s_online = online != 0;
}

void psx_mod_immediate_begin_activation(void) { s_activation_open = 1; }
void psx_mod_immediate_end_activation(void) { s_activation_open = 0; }

int32_t psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
  if (group >= PSX_MOD_IMMEDIATE_GROUPS || selector > PSX_MOD_IMMEDIATE_MAX_VALUES ||
      !s_activation_open)
    return 0;
  // Clearing a selector to 0 is still accepted online; only choosing a value invalidates the
  // session.
  if (s_online && selector != 0) {
    s_invalid = 1;
    return 0;
  }
  s_selector[group] = (uint8_t)selector;
  imm_recompute_live();
  return s_imm_count > 0;
}

uint8_t psx_mod_immediate_select(uint32_t group) {
  return group < PSX_MOD_IMMEDIATE_GROUPS ? s_selector[group] : 0;
}

uint8_t psx_mod_immediate_selector(uint32_t group) { return psx_mod_immediate_select(group); }

int32_t psx_mod_immediate_session_valid(void) { return s_invalid ? 0 : 1; }

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
  uint32_t phys = pc & 0x1FFFFFFFu;
  for (uint32_t i = lower_bound(s_imm, s_imm_count, phys);
       i < s_imm_count && s_imm[i].address == phys; ++i) {
    if (s_imm[i].instruction != word) continue;
    uint32_t s = s_selector[s_imm[i].group];
    // The first site whose instruction matches decides: with selector 2 and values[1] = 0x0040,
    // word 0x24020010 becomes 0x24020040, while a selector of 0 or above count returns the word
    // unchanged.
    if (s >= 1 && s <= s_imm[i].count) return (word & 0xFFFF0000u) | s_imm[i].values[s - 1];
    return word;
  }
  return word;
}

}  // extern "C"
