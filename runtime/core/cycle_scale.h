// Guest cycle scale: CPU work charges 1/N of its cycles while device timing stays real.
// The scale may be limited to an open mod gate and to RAM conditions tested at VBlank.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GCS_MAX_SCALE 64u
#define PSX_GCS_MAX_RAM_GATES 8u
#define PSX_GCS_SECTION_BYTES 12u

// 16.16 multiplier applied to CPU charges (0x10000 at scale 1) and its carried fraction.
extern uint32_t g_psx_gcs_recip_q16;
extern uint32_t g_psx_gcs_frac;
// Scaled charges may use the cycle batch.
extern int g_psx_gcs_batch;

// Scales a charge of n cycles, carrying the fraction; 0 means nothing to charge.
static inline uint32_t psx_gcs_scale(uint32_t n) {
  uint64_t v = (uint64_t)g_psx_gcs_recip_q16 * n + g_psx_gcs_frac;
  g_psx_gcs_frac = (uint32_t)(v & 0xFFFFu);
  return (uint32_t)(v >> 16);
}

void psx_guest_cycle_scale_set(uint32_t n);
void psx_guest_cycle_scale_set_gated(int on);
void psx_guest_cycle_scale_gate_open(int open);
// Returns the mod runtime's refusal code (non-zero, nothing changed) or 0.
int psx_mod_set_guest_cycle_scale_gate(int open);

typedef uint32_t (*PsxGcsRamReader)(uint32_t addr, uint32_t width);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
// 1 on success; 0 when full, width not 1/2/4, unaligned, or outside RAM.
int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t width, uint32_t mask,
                                       uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
// Evaluates the RAM gates (the VBlank event calls it).
void psx_guest_cycle_scale_vblank(void);

// out/in: fraction, mod-gate flag, RAM-gate state.
void psx_guest_cycle_scale_snapshot(uint32_t out[3]);
void psx_guest_cycle_scale_restore(const uint32_t in[3]);

uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);

// Section body: the three snapshot words.
int psx_guest_cycle_scale_state_write(PstWriteCursor* c);
int psx_guest_cycle_scale_state_read(const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
