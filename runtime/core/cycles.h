// Guest cycle counter, the charge batch and the device deadline scheduler.
// Charges collect in a small batch folded into the counter at block ends, device-register
// accesses and deadlines; folding services the devices in event-sized steps.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/cycle_scale.h"
#include "runtime/core/lockstep.h"  // g_ls_replay_active: time does not advance in replay
#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CYC_BATCH_MAX 64u
#define PSX_DEVICE_SERVICE_MAX_STEP 0x4000u
#define PSX_CYCLES_SECTION_BYTES 8u

extern uint64_t psx_cycle_count;         // charged cycles, batch not included
extern uint32_t g_psx_cyc_batch;         // charged, not yet in the counter
extern uint32_t g_psx_cyc_batch_limit;   // batch size that forces a fold
extern int g_psx_cyc_bb_defer;           // generated-function depth: batch without limit
extern uint32_t* g_psx_cyc_local_acc;    // optional accumulator taking charges
extern uint64_t psx_next_service_cycle;  // 0 or reached: service the devices
extern uint32_t psx_in_device_service;
extern int g_event_step_conservative;
extern int g_psx_guest_time_frozen;
extern int g_psx_render_pass_active;
extern uint64_t g_psx_cycle_fast_limit;
extern int g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;

typedef void (*PsxCycleSampleHook)(uint64_t now, uint32_t periods);
extern uint32_t psx_cycle_sample_period;
extern PsxCycleSampleHook psx_cycle_sample_hook;

typedef void (*PsxFreezeBudgetFn)(void);

// Saved by the freeze and uncharged operations.
typedef struct PsxCycleSave {
  uint64_t counter;
  uint64_t deadline;
  uint64_t fast_limit;
  uint32_t batch;
  uint32_t batch_limit;
  uint32_t* acc;
  uint32_t acc_value;
  uint32_t in_service;
  uint32_t depth;
  uint32_t gcs_frac;
  uint32_t gcs_mod_gate;
  uint32_t gcs_ram_gate;
} PsxCycleSave;

// One instruction: the load-delay scoreboard step, charging 1 when not hidden.
void psx_cyc_step(CPUState* ctx, uint32_t regmask);
// Batched, scaled charge.
void psx_cyc_charge(uint32_t n);
// psx_cyc_charge with its common case inline: inside generated code at scale 1, with no
// replay, conservative stepping, device service or accumulator, a charge only grows the batch.
static inline void psx_cyc_charge_inline(uint32_t n) {
  if (g_psx_cyc_bb_defer > 0 && g_psx_gcs_recip_q16 == 0x10000u && !g_ls_replay_active &&
      !g_event_step_conservative && !psx_in_device_service && g_psx_cyc_local_acc == NULL &&
      g_psx_cyc_batch <= 0xFFFFFFFFu - n) {
    g_psx_cyc_batch += n;
    return;
  }
  psx_cyc_charge(n);
}
// Unbatched, scaled charge.
void psx_cpu_charge(uint32_t n);
// Unscaled: fold the batch in, add n, service when due.
void psx_advance_cycles(uint32_t n);
// Folds the pending batch into a charge of n and advances the sum now (unscaled); the path of
// every charge that must reach the counter at once.
void psx_cyc_fold_and_advance(uint32_t n);
void psx_cyc_batch_flush(void);
void psx_advance_cycles_slow(uint32_t n);
void psx_devices_service_to_now(void);
void psx_devices_recompute_deadline(void);
void psx_devices_mmio_sync(void);
// Counter + batch + the accumulator's value.
uint64_t psx_get_cycle_count(void);
// Cycles up to which the devices have been advanced.
uint64_t psx_devices_serviced_to(void);

uint32_t psx_idle_cycles_to_next_observable_event(void);
uint32_t devices_cycles_to_next_idle_event(void);
void psx_event_step_conservative_env_init(void);

int psx_cycle_replay_begin(uint64_t count);
uint64_t psx_cycle_replay_end(void);
int psx_cycle_replay_active(void);

int psx_cycle_freeze_begin(PsxCycleSave* save, uint64_t budget, PsxFreezeBudgetFn callback);
void psx_cycle_freeze_end(const PsxCycleSave* save);
int psx_cycle_uncharged_begin(PsxCycleSave* save, uint64_t budget);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(const PsxCycleSave* save);

void psx_cycles_resync_after_restore(CPUState* ctx, uint32_t pc);
void psx_cycles_reset_for_boot(void);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

// Section body: the counter as one u64 (written after a batch flush).
int psx_cycles_state_write(PstWriteCursor* c);
int psx_cycles_state_read(const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
