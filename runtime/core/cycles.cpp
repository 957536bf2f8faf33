/*
 * Keeps the master cycle counter and drives every device from it. CPU charges first collect in an
 * external accumulator or in a batch kept below the distance to the next device deadline. They
 * fold into psx_cycle_count when the batch fills, on a flush or on an MMIO sync, and
 * psx_get_cycle_count adds the unfolded cycles back in. When the counter reaches
 * psx_next_service_cycle, the service rewinds to the last serviced cycle, steps the devices
 * forward one event at a time and then sets a new deadline. A slow path handles load-store replay,
 * frozen time and conservative single-cycle stepping. Freeze and uncharged windows save the whole
 * state so they can undo or cap the time spent inside them.
 */
#include "runtime/core/cycles.h"

#include <atomic>
#include <stdlib.h>

#include "debug/diag.h"
#include "netplay/netplay_services.h"
#include "runtime/core/cycle_scale.h"
#include "runtime/core/dma.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interp.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/section_io.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"

// Counter of cycles folded in so far; the devices have only been advanced to s_serviced_to, which
// can lag behind it until the next service.
uint64_t psx_cycle_count = 0;
// Charged cycles not yet folded into psx_cycle_count; 0 means no batch is open, and the limit is
// recomputed when the next one opens.
uint32_t g_psx_cyc_batch = 0;
// The batch folds as soon as its sum reaches this value.
uint32_t g_psx_cyc_batch_limit = 0;
// While this is positive, charges join the batch without the limit check, so no service happens
// until the batch is folded.
int g_psx_cyc_bb_defer = 0;
// When set, charges add into this external counter instead of the batch; its value is folded by
// psx_cyc_batch_flush, or earlier if it would pass kAccLimit.
uint32_t* g_psx_cyc_local_acc = nullptr;
// The cycle at which devices must next be serviced; 0 makes the next check service them at once.
uint64_t psx_next_service_cycle = 0;
// Reentrancy guard. While it is set, charges are added straight to the counter, with no batching
// and no service.
uint32_t psx_in_device_service = 0;
int g_event_step_conservative = 0;
int g_psx_guest_time_frozen = 0;
int g_psx_render_pass_active = 0;
uint64_t g_psx_cycle_fast_limit = 0;
int g_plp_cycle_diag = 0;
uint64_t g_plp_svc_calls = 0;
uint32_t psx_cycle_sample_period = 0;
PsxCycleSampleHook psx_cycle_sample_hook = nullptr;

namespace {

constexpr uint64_t kWatchdogPeriod = 0x10000;
constexpr uint64_t kPcSamplePeriod = 0x100000;
constexpr uint32_t kAccLimit = 0x0FFFFFFFu;

// The cycle the devices have actually been advanced to.
uint64_t s_serviced_to = 0;
// The next cycle at which the sample hook fires; 0 means it has not been armed yet.
uint64_t s_sample_next = 0;
uint64_t s_watchdog_next = 0;
uint64_t s_pc_sample_next = 0;

// Frozen time (render passes and uncharged windows).
uint64_t s_frozen_budget = 0;  // 0 = unlimited
uint64_t s_freeze_start = 0;
PsxFreezeBudgetFn s_budget_callback = nullptr;
int s_uncharged_mode = 0;
int s_budget_exhausted = 0;
uint64_t s_uncharged_dropped = 0;  // in-budget cycles taken back when the budget ran out

uint64_t s_replay_saved = 0;
std::atomic<uint8_t> s_replay_active{0};
std::atomic<uint32_t> s_netplay_pump_acc{0};

// Either condition sends every advance through psx_advance_cycles_slow.
inline bool slow_path_active() { return g_ls_replay_active != 0 || g_event_step_conservative != 0; }

inline void service_if_due() {
  if (!psx_in_device_service &&
      (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
    psx_devices_service_to_now();
}

// The common tail of every path that adds n cycles now.
inline void advance_now(uint64_t n) {
  if (slow_path_active()) {
    // Callers never pass more than 32 bits here; the slow path's netplay pump counts u32.
    psx_advance_cycles_slow((uint32_t)n);
    return;
  }
  psx_cycle_count += n;
  service_if_due();
}

inline void compute_batch_limit() {
  // Example: count 1000 and deadline 1300 give a limit of 300, if the cap is larger. Charges
  // collect while the sum stays below 300, and the charge that reaches 300 folds the batch onto
  // the deadline exactly. A deadline already passed gives 1, so the first charge folds at once.
  if (psx_cycle_count >= psx_next_service_cycle) {
    g_psx_cyc_batch_limit = 1;
  } else {
    uint64_t d = psx_next_service_cycle - psx_cycle_count;
    g_psx_cyc_batch_limit = d < PSX_CYC_BATCH_MAX ? (uint32_t)d : PSX_CYC_BATCH_MAX;
  }
}

// Cycles until the nearest pending event of any device; at least 1, so every step makes progress.
uint32_t devices_min_event() {
  uint32_t e = interrupts_cycles_to_vblank();
  uint32_t v = timers_cycles_to_irq(255);
  if (v < e) e = v;
  v = cdrom_cycles_to_irq(255);
  if (v < e) e = v;
  v = dma_cycles_to_internal_event();
  if (v < e) e = v;
  v = sio_cycles_to_irq(255);
  if (v < e) e = v;
  v = psx_spu_sample_event_cycles_to_next();
  if (v < e) e = v;
  return e == 0 ? 1 : e;
}

// Advances every device by k cycles, in the fixed order.
void advance_devices(uint32_t k) {
  // The counter moves first, so each device advanced below sees the new cycle.
  psx_cycle_count += k;
  sio_advance(k);
  cdrom_advance(k);
  dma_advance(k);
  timers_advance(k);
  interrupts_advance_cycles((int)k);
  psx_spu_sample_event_service();
}

void frozen_budget_check() {
  // A budget of 0 is unlimited; otherwise the check acts only once the cycles since the freeze
  // began exceed the budget.
  if (s_frozen_budget == 0 || psx_cycle_count - s_freeze_start <= s_frozen_budget) return;
  if (s_uncharged_mode) {
    // Only the cycles past the budget stay charged: take the budget back and let the
    // devices run normally from here.
    psx_cycle_count -= s_frozen_budget;
    // Example: freeze start 1000, budget 500, count 1600. The count drops to 1100, 500 is recorded
    // as dropped, and the zero deadline makes the next check service the devices.
    s_uncharged_dropped = s_frozen_budget;
    g_psx_guest_time_frozen = 0;
    s_frozen_budget = 0;
    s_budget_exhausted = 1;
    psx_next_service_cycle = 0;
  } else if (s_budget_callback != nullptr) {
    PsxFreezeBudgetFn cb = s_budget_callback;
    // The callback is cleared before the call, so it runs at most once per freeze.
    s_budget_callback = nullptr;
    cb();
  }
}

void frozen_service() {
  // Frozen time never advances the devices. The deadline is only pushed one maximum step ahead, so
  // the budget is checked again each time the counter reaches it.
  psx_next_service_cycle = psx_cycle_count + PSX_DEVICE_SERVICE_MAX_STEP;
  g_psx_cycle_fast_limit = 0;
  frozen_budget_check();
}

void netplay_pump_count(uint32_t n) {
  uint32_t acc = s_netplay_pump_acc.load(std::memory_order_relaxed) + n;
  // acc < n catches wrap-around. The pump runs about once per 64 Ki slow-path cycles, and whatever
  // lies past the threshold is dropped by the reset.
  if (acc > 0xFFFFu || acc < n) {
    s_netplay_pump_acc.store(0, std::memory_order_relaxed);
    if (psx_netplay_active()) psx_netplay_pump();
  } else {
    s_netplay_pump_acc.store(acc, std::memory_order_relaxed);
  }
}

void fill_save(PsxCycleSave* save) {
  save->counter = psx_cycle_count;
  save->deadline = psx_next_service_cycle;
  save->fast_limit = g_psx_cycle_fast_limit;
  save->batch = g_psx_cyc_batch;
  save->batch_limit = g_psx_cyc_batch_limit;
  save->acc = g_psx_cyc_local_acc;
  save->acc_value = g_psx_cyc_local_acc != nullptr ? *g_psx_cyc_local_acc : 0;
  save->in_service = psx_in_device_service;
  save->depth = (uint32_t)g_psx_cyc_bb_defer;
  uint32_t gcs[3];
  psx_guest_cycle_scale_snapshot(gcs);
  save->gcs_frac = gcs[0];
  save->gcs_mod_gate = gcs[1];
  save->gcs_ram_gate = gcs[2];
}

void begin_frozen(PsxCycleSave* save, uint64_t budget) {
  fill_save(save);
  // The batch and the accumulator are detached and the service flag is cleared. Charges inside the
  // window therefore fold straight into the counter and reach frozen_service through the normal
  // deadline check. fill_save has kept the original values.
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_local_acc = nullptr;
  psx_in_device_service = 0;
  s_freeze_start = psx_cycle_count;
  s_frozen_budget = budget;
  g_psx_guest_time_frozen = 1;
  psx_next_service_cycle = psx_cycle_count + PSX_DEVICE_SERVICE_MAX_STEP;
  g_psx_cycle_fast_limit = 0;
}

void restore_batch_state(const PsxCycleSave* save) {
  g_psx_cyc_batch = save->batch;
  g_psx_cyc_batch_limit = save->batch_limit;
  g_psx_cyc_local_acc = save->acc;
  // The accumulator gets back the value it held when the state was saved.
  if (save->acc != nullptr) *save->acc = save->acc_value;
  psx_in_device_service = save->in_service;
  g_psx_cyc_bb_defer = (int)save->depth;
}

}  // namespace

extern "C" {

void psx_cyc_fold_and_advance(uint32_t n) {
  uint64_t total = n;
  if (g_psx_cyc_batch != 0) {
    uint32_t batch = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    total += batch;
    // Example: batch 0xFFFFFFF0 plus n 0x20 does not fit in 32 bits, so 0xFFFFFFF0 is advanced
    // first and then 0x20.
    if (total > 0xFFFFFFFFull) {
      advance_now(batch);
      total = n;
    }
  }
  if (total != 0) advance_now(total);
}

void psx_cyc_step(CPUState* ctx, uint32_t regmask) {
  psx_cyc_scoreboard_step(ctx, regmask, PSX_REG_NONE);
}

void psx_cyc_charge(uint32_t n) {
  // For any scale other than 1 without g_psx_gcs_batch, the charge is scaled and folded at once by
  // psx_cpu_charge.
  if (g_psx_gcs_recip_q16 != 0x10000u) {
    if (!g_psx_gcs_batch) {
      psx_cpu_charge(n);
      return;
    }
    uint32_t scaled = psx_gcs_scale(n);
    // A charge worth less than one scaled cycle only grows the carried fraction.
    if (scaled == 0) return;
    // On the fast path, scaled charges batch against the deadline but skip the accumulator and the
    // defer depth. On the slow path or during a service, they fall through below as an already
    // scaled n.
    if (!slow_path_active() && !psx_in_device_service) {
      if (g_psx_cyc_batch == 0) compute_batch_limit();
      uint64_t sum = (uint64_t)g_psx_cyc_batch + scaled;
      if (sum < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = (uint32_t)sum;
        return;
      }
      psx_advance_cycles(scaled);
      return;
    }
    n = scaled;
  }
  if (slow_path_active()) {
    psx_advance_cycles(n);
    return;
  }
  if (psx_in_device_service) {
    psx_cycle_count += n;
    return;
  }
  if (g_psx_cyc_local_acc != nullptr) {
    uint64_t sum = (uint64_t)*g_psx_cyc_local_acc + n;
    // Example: accumulator 0x0FFFFFF0 plus 0x20 passes kAccLimit. The old 0x0FFFFFF0 is folded and
    // advanced, and the accumulator restarts at 0x20 if it is still attached after folding.
    if (sum > kAccLimit) {
      uint32_t old = *g_psx_cyc_local_acc;
      *g_psx_cyc_local_acc = 0;
      psx_cyc_fold_and_advance(old);
      if (g_psx_cyc_local_acc != nullptr) *g_psx_cyc_local_acc = n;
    } else {
      *g_psx_cyc_local_acc = (uint32_t)sum;
    }
    return;
  }
  uint64_t sum = (uint64_t)g_psx_cyc_batch + n;
  // Batch plus n would not fit in 32 bits, so both are folded now and split the way
  // psx_cyc_fold_and_advance splits them.
  if (sum > 0xFFFFFFFFull) {
    psx_cyc_fold_and_advance(n);
    return;
  }
  if (g_psx_cyc_bb_defer > 0) {
    g_psx_cyc_batch = (uint32_t)sum;
    return;
  }
  if (g_psx_cyc_batch == 0) compute_batch_limit();
  if (sum < g_psx_cyc_batch_limit) {
    g_psx_cyc_batch = (uint32_t)sum;
    return;
  }
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  advance_now(sum);
}

void psx_cpu_charge(uint32_t n) {
  // At scale 1 the reciprocal is 0x10000 and the fraction stays below 0x10000, so n comes through
  // unchanged.
  uint32_t scaled = psx_gcs_scale(n);
  if (scaled != 0) psx_cyc_fold_and_advance(scaled);
}

void psx_advance_cycles(uint32_t n) { psx_cyc_fold_and_advance(n); }

void psx_cyc_batch_flush(void) {
  // The accumulator is folded first, which takes in any open batch as well; the second step
  // handles a batch when the accumulator held nothing.
  if (g_psx_cyc_local_acc != nullptr && *g_psx_cyc_local_acc != 0) {
    uint32_t v = *g_psx_cyc_local_acc;
    *g_psx_cyc_local_acc = 0;
    psx_cyc_fold_and_advance(v);
  }
  if (g_psx_cyc_batch != 0) {
    uint32_t b = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    advance_now(b);
  }
}

void psx_advance_cycles_slow(uint32_t n) {
  // During load-store replay, cycles count only inside a window opened by psx_cycle_replay_begin,
  // and this path services no device.
  if (g_ls_replay_active) {
    if (s_replay_active.load(std::memory_order_relaxed)) psx_cycle_count += n;
    return;
  }
  if (n == 0) return;
  if (g_psx_guest_time_frozen) {
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle) frozen_service();
    return;
  }
  if (g_event_step_conservative) {
    // The pending scheduled events are serviced before the first step.
    interrupts_service_scheduled_events();
    uint32_t left = n;
    // Each step is one cycle, with events serviced after it. If servicing clears the flag partway
    // through, the rest is taken in strides that reach no further than the next VBlank.
    while (left != 0) {
      uint32_t step = 1;
      if (!g_event_step_conservative) {
        uint32_t to_vblank = interrupts_cycles_to_vblank();
        step = to_vblank == 0 ? 1 : (to_vblank < left ? to_vblank : left);
      }
      advance_devices(step);
      interrupts_service_scheduled_events();
      left -= step;
    }
    // The devices are current now, and the zero deadline makes the next check service them again.
    s_serviced_to = psx_cycle_count;
    psx_next_service_cycle = 0;
  } else {
    psx_cycle_count += n;
    service_if_due();
  }
  // Replay, zero-length and frozen charges returned earlier, so they never count toward the
  // netplay pump.
  netplay_pump_count(n);
}

void psx_devices_service_to_now(void) {
  if (g_psx_guest_time_frozen) {
    frozen_service();
    return;
  }
  if (psx_in_device_service) return;
  if (g_plp_cycle_diag) ++g_plp_svc_calls;
  g_psx_cycle_fast_limit = 0;
  psx_in_device_service = 1;

  const uint64_t target = psx_cycle_count;
  if (s_serviced_to < target) {
    // The counter is rewound to the last serviced cycle and replayed to the target in steps that
    // end at each nearest event. Example: serviced 1000, target 1500, next event 200 ahead. The
    // devices advance 199 and then 1, reaching 1200, and events are serviced. If the next event is
    // more than 300 ahead, they advance 300 to reach 1500.
    psx_cycle_count = s_serviced_to;
    for (;;) {
      interrupts_service_scheduled_events();
      if (psx_cycle_count >= target) break;
      uint64_t e = devices_min_event();
      uint64_t remaining = target - psx_cycle_count;
      uint64_t step = e < remaining ? e : remaining;
      if (step > 1 && e == step) {
        // Land exactly on the event so it is seen at its own cycle.
        advance_devices((uint32_t)(e - 1));
        advance_devices(1);
      } else {
        advance_devices(step == 0 ? 1 : (uint32_t)step);
      }
    }
    s_serviced_to = target;
  }

  if (psx_cycle_sample_period != 0 && psx_cycle_sample_hook != nullptr) {
    const uint64_t period = psx_cycle_sample_period;
    // On first use, or when the schedule is more than one period past the target (the counter went
    // backwards), the hook is re-armed without firing. Otherwise it fires once with the number of
    // periods that have passed: period 1000, next 5000 and target 7200 give k = 3 and a new next
    // of 8000.
    if (s_sample_next == 0 || s_sample_next > target + period) {
      s_sample_next = target + period;
    } else if (target >= s_sample_next) {
      uint64_t k = (target - s_sample_next) / period + 1;
      s_sample_next += k * period;
      psx_cycle_sample_hook(target, k > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)k);
    }
  }

  psx_devices_recompute_deadline();
  psx_in_device_service = 0;

  // The guard is already clear when these run; they fire every kWatchdogPeriod and kPcSamplePeriod
  // cycles, measured at the target.
  if (target >= s_watchdog_next) {
    s_watchdog_next = target + kWatchdogPeriod;
    psx_cycles_watchdog_fire();
    if (psx_netplay_active()) psx_netplay_pump();
  }
  if (target >= s_pc_sample_next) {
    s_pc_sample_next = target + kPcSamplePeriod;
    psx_cycles_pc_sample_fire();
  }
}

void psx_devices_recompute_deadline(void) {
  uint64_t d = devices_min_event();
  // The deadline is at most PSX_DEVICE_SERVICE_MAX_STEP ahead and never past the next sample-hook
  // cycle; devices_min_event keeps it at least one cycle ahead.
  if (d > PSX_DEVICE_SERVICE_MAX_STEP) d = PSX_DEVICE_SERVICE_MAX_STEP;
  if (psx_cycle_sample_period != 0 && s_sample_next > psx_cycle_count &&
      s_sample_next - psx_cycle_count < d)
    d = s_sample_next - psx_cycle_count;
  psx_next_service_cycle = psx_cycle_count + d;
}

void psx_devices_mmio_sync(void) {
  // Folding first makes psx_cycle_count exact before the devices catch up to it; when they already
  // have, only the deadline is refreshed.
  psx_cyc_batch_flush();
  if (g_psx_guest_time_frozen) {
    frozen_budget_check();
    return;
  }
  if (s_serviced_to < psx_cycle_count)
    psx_devices_service_to_now();
  else
    psx_devices_recompute_deadline();
}

uint64_t psx_get_cycle_count(void) {
  uint64_t acc = g_psx_cyc_local_acc != nullptr ? *g_psx_cyc_local_acc : 0;
  // Adds the cycles still held in the batch and the accumulator, which psx_cycle_count does not
  // yet include.
  return psx_cycle_count + g_psx_cyc_batch + acc;
}

uint64_t psx_devices_serviced_to(void) { return s_serviced_to; }

// Unlike devices_min_event, counts only events that can raise an interrupt the mask lets through,
// and counts the SPU only when its interrupt is enabled.
uint32_t devices_cycles_to_next_idle_event(void) {
  uint32_t mask = psx_irq_read_mask();
  uint32_t e = interrupts_cycles_to_vblank();
  uint32_t v = timers_cycles_to_irq(mask);
  if (v < e) e = v;
  v = cdrom_cycles_to_irq(mask);
  if (v < e) e = v;
  v = dma_cycles_to_deliverable_irq(mask);
  if (v < e) e = v;
  v = sio_cycles_to_irq(mask);
  if (v < e) e = v;
  if (mask & (1u << PSX_IRQ_SPU)) {
    v = psx_spu_sample_event_cycles_to_next();
    if (v < e) e = v;
  }
  return e == 0 ? 1 : e;
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
  return devices_cycles_to_next_idle_event();
}

void psx_event_step_conservative_env_init(void) {
  const char* v = getenv("PSX_EVENT_STEP_CONSERVATIVE");
  // Only a value starting with '1' sets the flag; nothing here clears it.
  if (v != nullptr && v[0] == '1') g_event_step_conservative = 1;
}

int psx_cycle_replay_begin(uint64_t count) {
  // Opens only while load-store replay is active and no window is already open.
  if (!g_ls_replay_active || s_replay_active.load(std::memory_order_relaxed)) return 0;
  s_replay_saved = psx_cycle_count;
  psx_cycle_count = count;
  s_replay_active.store(1, std::memory_order_relaxed);
  return 1;
}

uint64_t psx_cycle_replay_end(void) {
  // Returns the count reached inside the window; when no window is open, the counter is left as it
  // is.
  uint64_t now = psx_cycle_count;
  if (s_replay_active.load(std::memory_order_relaxed)) {
    psx_cycle_count = s_replay_saved;
    s_replay_active.store(0, std::memory_order_relaxed);
  }
  return now;
}

int psx_cycle_replay_active(void) { return s_replay_active.load(std::memory_order_relaxed); }

int psx_cycle_freeze_begin(PsxCycleSave* save, uint64_t budget, PsxFreezeBudgetFn callback) {
  // Refused while a freeze or an uncharged window is open, since both set g_psx_guest_time_frozen.
  if (save == nullptr || g_psx_guest_time_frozen) return 0;
  begin_frozen(save, budget);
  s_budget_callback = callback;
  g_psx_render_pass_active = 1;
  return 1;
}

void psx_cycle_freeze_end(const PsxCycleSave* save) {
  g_psx_render_pass_active = 0;
  g_psx_guest_time_frozen = 0;
  s_frozen_budget = 0;
  s_budget_callback = nullptr;
  // Without a save, the counter keeps the frozen cycles. With one, the counter, deadline, batch
  // state and scale state go back to their saved values.
  if (save == nullptr) return;
  psx_cycle_count = save->counter;
  psx_next_service_cycle = save->deadline;
  g_psx_cycle_fast_limit = save->fast_limit;
  restore_batch_state(save);
  const uint32_t gcs[3] = {save->gcs_frac, save->gcs_mod_gate, save->gcs_ram_gate};
  psx_guest_cycle_scale_restore(gcs);
}

int psx_cycle_uncharged_begin(PsxCycleSave* save, uint64_t budget) {
  if (save == nullptr || g_psx_guest_time_frozen) return 0;
  begin_frozen(save, budget);
  s_budget_callback = nullptr;
  s_uncharged_mode = 1;
  s_budget_exhausted = 0;
  s_uncharged_dropped = 0;
  return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
  if (!s_uncharged_mode) return 0;
  // Example: start 1000, budget 500 and exhaustion at 1600 leave count 1100 with 500 dropped, so
  // 1100 + 500 - 1000 = 600 cycles are counted.
  return psx_cycle_count + g_psx_cyc_batch + s_uncharged_dropped - s_freeze_start;
}

int psx_cycle_uncharged_end(const PsxCycleSave* save) {
  const int exhausted = s_budget_exhausted;
  g_psx_guest_time_frozen = 0;
  s_uncharged_mode = 0;
  s_budget_exhausted = 0;
  s_frozen_budget = 0;
  s_uncharged_dropped = 0;
  if (save == nullptr) return 0;
  // Within budget, the counter rewinds, so the window costs nothing, and 1 is returned. After
  // exhaustion, the counter keeps the cycles past the budget, the deadline stays 0, and 0 is
  // returned. A null save also returns 0.
  if (!exhausted) {
    psx_cycle_count = save->counter;
    psx_next_service_cycle = save->deadline;
    g_psx_cycle_fast_limit = save->fast_limit;
  } else {
    // Cycles still batched inside the window were past the budget: keep them charged.
    psx_cycle_count += g_psx_cyc_batch;
  }
  restore_batch_state(save);
  return exhausted ? 0 : 1;
}

void psx_cycles_resync_after_restore(CPUState* ctx, uint32_t pc) {
  // Cycles not yet folded before the restore are dropped, the devices count as current at the
  // restored cycle, and the zero deadline makes the next check service them.
  if (g_psx_cyc_local_acc != nullptr) *g_psx_cyc_local_acc = 0;
  g_psx_cyc_local_acc = nullptr;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  s_serviced_to = psx_cycle_count;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  psx_idle_skip_resync_after_restore(psx_cycle_count);
  // CPU timing is reset only if the savestate did not restore it, and the restored flag is cleared
  // either way, after this check.
  if (ctx != nullptr && !psx_cpu_timing_restored()) psx_cpu_timing_reset(ctx);
  psx_cpu_timing_clear_restored();
  dirty_ram_ld_delay_discard(ctx, pc);
  dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_reset_for_boot(void) {
  g_psx_cyc_local_acc = nullptr;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  psx_cycle_count = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  g_psx_cycle_fast_limit = 0;
  s_watchdog_next = 0;
  s_pc_sample_next = 0;
  s_serviced_to = 0;
  s_sample_next = 0;
}

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }

void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }

int psx_cycles_state_write(PstWriteCursor* c) {
  if (!psx_section_fits(c, PSX_CYCLES_SECTION_BYTES)) return 0;
  // A counting pass, with no write pointer, leaves the batch alone; a real write folds it so the
  // stored counter includes every charged cycle.
  if (c->p != nullptr) psx_cyc_batch_flush();
  return psx_section_w64(c, psx_cycle_count);
}

int psx_cycles_state_read(const uint8_t* body, size_t len) {
  if (body == nullptr || len != PSX_CYCLES_SECTION_BYTES) return 0;
  // Only the counter is loaded; psx_cycles_resync_after_restore brings s_serviced_to and the
  // deadline in line with it.
  psx_cycle_count = psx_section_u64(body);
  return 1;
}

}  // extern "C"
