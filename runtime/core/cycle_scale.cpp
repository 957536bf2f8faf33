/*
 * Decides the effective guest cycle scale and publishes its 16.16 reciprocal for psx_gcs_scale.
 * The configured scale applies only when the gate flag is off or a mod has opened the gate, and
 * when either no RAM gates exist or all of them matched at the last VBlank check; in every other
 * case the scale is 1. Every setter goes through recompute, which rewrites the reciprocal and
 * clears the carried fraction only when the effective scale changes. The snapshot, the restore and
 * the savestate section carry the fraction and the two gate states, but not the configured scale
 * or the gated flag.
 */
#include "runtime/core/cycle_scale.h"

#include <string.h>

#include "mods/mod_runtime.h"
#include "runtime/core/section_io.h"

// 0x10000 means exact scale 1, and the charge and restore paths test for that value.
uint32_t g_psx_gcs_recip_q16 = 0x10000u;
uint32_t g_psx_gcs_frac = 0;
int g_psx_gcs_batch = 0;

namespace {

// One RAM condition: the value read at addr with the given width, ANDed with mask, must equal
// expected.
struct RamGate {
  uint32_t addr;
  uint32_t width;
  uint32_t mask;
  uint32_t expected;
};

uint32_t s_config_scale = 1;
uint32_t s_effective_scale = 1;
int s_gated = 0;
int s_mod_gate_open = 0;
// 1 when every RAM gate matched at the last VBlank evaluation; it is reset to 0 whenever the gate
// list changes.
int s_ram_gate_state = 0;
RamGate s_gates[PSX_GCS_MAX_RAM_GATES];
uint32_t s_gate_count = 0;
PsxGcsRamReader s_reader = nullptr;

void recompute() {
  uint32_t e;
  // Example: with a configured scale of 4, gated and the mod gate closed gives 1; ungated with two
  // gates not yet evaluated also gives 1; after a VBlank at which both gates match it gives 4.
  if (s_gated && !s_mod_gate_open) {
    e = 1;
  } else {
    e = (s_ram_gate_state || s_gate_count == 0) ? s_config_scale : 1;
  }
  if (e == s_effective_scale) return;
  s_effective_scale = e;
  // Rounded reciprocal: 0x8000 for 2, 0x5555 for 3, 0x400 for 64.
  g_psx_gcs_recip_q16 = e == 1 ? 0x10000u : (((e >> 1) | 0x10000u) / e);
  g_psx_gcs_frac = 0;
}

}  // namespace

extern "C" {

void psx_guest_cycle_scale_set(uint32_t n) {
  if (n < 1) n = 1;
  if (n > PSX_GCS_MAX_SCALE) n = PSX_GCS_MAX_SCALE;
  s_config_scale = n;
  recompute();
}

void psx_guest_cycle_scale_set_gated(int on) {
  s_gated = on != 0;
  recompute();
}

void psx_guest_cycle_scale_gate_open(int open) {
  s_mod_gate_open = open != 0;
  recompute();
}

int psx_mod_set_guest_cycle_scale_gate(int open) {
  int refusal = psx_mod_host_output_scope();
  if (refusal != 0) return refusal;
  psx_guest_cycle_scale_gate_open(open);
  return 0;
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader) { s_reader = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t width, uint32_t mask,
                                       uint32_t value) {
  if (s_gate_count >= PSX_GCS_MAX_RAM_GATES) return 0;
  if (width != 1 && width != 2 && width != 4) return 0;
  // Bits 23 to 28 must be clear, so only the first 8 MiB is accepted, through any segment mirror;
  // the stored address drops the segment bits. For example, 0x80010000 with width 4 is stored as
  // 0x00010000.
  if ((addr & 0x1F800000u) != 0 || (addr & (width - 1)) != 0) return 0;
  if (width == 1) mask &= 0xFFu;
  if (width == 2) mask &= 0xFFFFu;
  // expected is masked, so bits of value that lie outside mask never matter.
  s_gates[s_gate_count++] = RamGate{addr & 0x1FFFFFFFu, width, mask, value & mask};
  // A new gate counts as failed until the next VBlank evaluation, so the effective scale is 1
  // until then.
  s_ram_gate_state = 0;
  recompute();
  return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
  s_gate_count = 0;
  memset(s_gates, 0, sizeof(s_gates));
  s_ram_gate_state = 0;
  recompute();
}

void psx_guest_cycle_scale_vblank(void) {
  // With no gates or no reader, the stored RAM-gate state is left unchanged.
  if (s_gate_count == 0 || s_reader == nullptr) return;
  int result = 1;
  for (uint32_t i = 0; i < s_gate_count; ++i) {
    const RamGate& g = s_gates[i];
    // The first gate that does not match decides the result, and the gates after it are not read.
    if ((s_reader(g.addr, g.width) & g.mask) != g.expected) {
      result = 0;
      break;
    }
  }
  if (result != s_ram_gate_state) {
    s_ram_gate_state = result;
    recompute();
  }
}

void psx_guest_cycle_scale_snapshot(uint32_t out[3]) {
  out[0] = g_psx_gcs_frac;
  out[1] = (uint32_t)s_mod_gate_open;
  out[2] = (uint32_t)s_ram_gate_state;
}

void psx_guest_cycle_scale_restore(const uint32_t in[3]) {
  s_mod_gate_open = in[1] != 0;
  s_ram_gate_state = in[2] != 0;
  recompute();
  // recompute clears the fraction only when the scale changes, so the saved fraction is put back
  // after the call; at scale 1 it is forced to 0.
  g_psx_gcs_frac = g_psx_gcs_recip_q16 == 0x10000u ? 0 : in[0];
}

uint32_t psx_guest_cycle_scale(void) { return s_effective_scale; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_effective_scale; }
uint32_t psx_guest_cycle_scale_config(void) { return s_config_scale; }

int psx_guest_cycle_scale_state_write(PstWriteCursor* c) {
  uint32_t v[3];
  psx_guest_cycle_scale_snapshot(v);
  if (!psx_section_fits(c, PSX_GCS_SECTION_BYTES)) return 0;
  return pst_w_i32(c, v[0]) && pst_w_i32(c, v[1]) && pst_w_i32(c, v[2]);
}

int psx_guest_cycle_scale_state_read(const uint8_t* body, size_t len) {
  // Only a body of exactly 12 bytes is accepted.
  if (body == nullptr || len != PSX_GCS_SECTION_BYTES) return 0;
  uint32_t v[3];
  for (int i = 0; i < 3; ++i) v[i] = psx_section_u32(body + 4 * i);
  psx_guest_cycle_scale_restore(v);
  return 1;
}

}  // extern "C"
