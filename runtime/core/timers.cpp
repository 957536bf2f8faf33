// Root counters. Each counter advances in steps that stop at its target and at the wrap,
// so an interrupt lands on the exact tick however large the advance.
#include "runtime/core/timers.h"

#include "debug/diag.h"
#include "frontend/frontend_services.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/section_io.h"

// Per-counter interrupt counts. timers_init clears them, but the snapshot and savestate sections
// do not include them.
uint64_t g_timer_irq_fired[3];

namespace {

// The window is 0x1F801100 to 0x1F80112F. Counter i owns the 16 bytes at offset 16i, with count at
// +0, mode at +4 and target at +8.
constexpr uint32_t kBase = 0x1F801100u;
constexpr uint32_t kWindowBytes = 0x30u;

constexpr uint32_t kModeResetOnTarget = 1u << 3;
constexpr uint32_t kModeIrqOnTarget = 1u << 4;
constexpr uint32_t kModeIrqOnWrap = 1u << 5;
constexpr uint32_t kModeRepeat = 1u << 6;
constexpr uint32_t kModeToggle = 1u << 7;
constexpr uint32_t kModeClock8 = 1u << 8;
constexpr uint32_t kModeClock9 = 1u << 9;
constexpr uint32_t kModeIrqIdle = 1u << 10;  // active low request line
// Sticky flags that a read of the mode register clears.
constexpr uint32_t kModeReachedTarget = 1u << 11;
constexpr uint32_t kModeReachedWrap = 1u << 12;

constexpr uint32_t timer_irq[3] = {PSX_IRQ_TIMER0, PSX_IRQ_TIMER1, PSX_IRQ_TIMER2};

RootCounterState s_counters[3];
// CPU cycles that have not yet added up to a whole tick of a divided clock.
uint32_t s_prescale_remainder[3];

// CPU cycles per tick of the counter's current clock source.
uint32_t timer_divisor(uint32_t i, uint32_t mode) {
  switch (i) {
    case 0:
      return (mode & kModeClock8) ? 5u : 1u;
    case 1: {
      if (!(mode & kModeClock8)) return 1u;
      const uint32_t line = psx_video_cycles_per_scanline();
      return line < 2u ? 1u : line;
    }
    default:
      return (mode & kModeClock9) ? 8u : 1u;
  }
}

// Ticks to the target: 65536 when the target equals the count (a full lap).
uint32_t target_distance(const RootCounterState& c) {
  // The 16-bit subtraction wraps. Example: count 65530 and target 5 give 11.
  const uint32_t d = static_cast<uint16_t>(c.target - c.count);
  return d == 0 ? 65536u : d;
}

// In toggle mode the request line flips, and an interrupt is raised only when the line goes low.
// Otherwise the line is pulsed low and then idled again. Without repeat, both IRQ enables are
// cleared, so the counter fires once.
void timer_fire_irq(uint32_t i) {
  RootCounterState& c = s_counters[i];
  g_timer_irq_fired[i]++;
  if (c.mode & kModeToggle) {
    const uint32_t old = c.toggle & 1u;
    c.toggle ^= 1u;
    if (old) {
      c.mode |= kModeIrqIdle;
    } else {
      c.mode &= ~kModeIrqIdle;
      psx_irq_raise(timer_irq[i], i);
    }
  } else {
    c.mode &= ~(kModeIrqIdle | kModeToggle);
    psx_irq_raise(timer_irq[i], i);
    c.mode |= kModeIrqIdle;
  }
  if (!(c.mode & kModeRepeat)) c.mode &= ~(kModeIrqOnTarget | kModeIrqOnWrap | kModeRepeat);
  event_ring_record_aux(10, static_cast<uint8_t>(24 + i), c.count);
}

void advance_counter_ticks(uint32_t i, uint64_t n) {
  RootCounterState& c = s_counters[i];
  // Each step ends at the target or at the wrap, and is at least 1, so the loop always ends.
  // Example: count 0xFFF0, target 0x0010, n 0x40: first 0x10 ticks to the wrap, then 0x10 to the
  // target. If the counter does not reset on the target, the last 0x20 ticks run freely.
  while (n > 0) {
    const uint32_t distance = target_distance(c);
    uint64_t step = n;
    if (step > distance) step = distance;
    if (step > 65536u - c.count) step = 65536u - c.count;
    const uint32_t wide = c.count + static_cast<uint32_t>(step);
    c.count = static_cast<uint16_t>(wide);
    // When the target step also crosses the wrap, both events fire, the target first.
    if (step == distance) {
      c.mode |= kModeReachedTarget;
      if (c.mode & kModeIrqOnTarget) timer_fire_irq(i);
      if (c.mode & kModeResetOnTarget) c.count = 0;
    }
    if (wide > 0xFFFFu) {
      c.mode |= kModeReachedWrap;
      if (c.mode & kModeIrqOnWrap) timer_fire_irq(i);
    }
    n -= step;
  }
}

}  // namespace

void timers_init(void) {
  for (uint32_t i = 0; i < 3; i++) {
    s_counters[i] = RootCounterState{};
    s_prescale_remainder[i] = 0;
    g_timer_irq_fired[i] = 0;
  }
}

// Addresses outside the window, register +0xC and unaligned offsets read 0. Reading the mode also
// clears the reached flags.
uint32_t timers_read(uint32_t address) {
  if (address < kBase || address - kBase >= kWindowBytes) return 0;
  RootCounterState& c = s_counters[(address - kBase) >> 4];
  switch (address & 0xFu) {
    case 0x0:
      return c.count;
    case 0x4: {
      const uint32_t mode = c.mode;
      c.mode &= ~(kModeReachedTarget | kModeReachedWrap);
      return mode;
    }
    case 0x8:
      return c.target;
    default:
      return 0;
  }
}

// Addresses below the base wrap to a large offset and are ignored. A mode write keeps bits 0-9,
// idles the IRQ line and resets count, toggle and remainder, while the target is kept.
void timers_write(uint32_t address, uint32_t value) {
  const uint32_t offset = address - kBase;
  if (offset >= kWindowBytes) return;
  const uint32_t i = offset >> 4;
  RootCounterState& c = s_counters[i];
  switch (offset & 0xFu) {
    case 0x0:
      c.count = static_cast<uint16_t>(value);
      break;
    case 0x4:
      c.mode = (value & 0x3FFu) | kModeIrqIdle;
      c.count = 0;
      c.toggle = 0;
      s_prescale_remainder[i] = 0;
      event_ring_record_aux(9, static_cast<uint8_t>(24 + i), c.target);
      break;
    case 0x8:
      c.target = static_cast<uint16_t>(value);
      break;
    default:
      break;
  }
}

// Example: divisor 8, remainder 5 and 20 cycles give a total of 25, which is 3 ticks with
// remainder 1.
void timers_advance(uint32_t cycles) {
  if (cycles == 0) return;
  for (uint32_t i = 0; i < 3; i++) {
    const uint32_t div = timer_divisor(i, s_counters[i].mode);
    if (div == 1) {
      advance_counter_ticks(i, cycles);
      continue;
    }
    const uint64_t total = static_cast<uint64_t>(s_prescale_remainder[i]) + cycles;
    s_prescale_remainder[i] = static_cast<uint32_t>(total % div);
    advance_counter_ticks(i, total / div);
  }
}

// Mask bits 0x10, 0x20 and 0x40 select counters 0 to 2. The result is the nearest armed event in
// CPU cycles, or 0xFFFFFFFF when none is armed. Example: 10 ticks at divisor 8 with remainder 3
// gives 77.
uint32_t timers_cycles_to_irq(uint32_t mask) {
  static constexpr uint32_t kStatBit[3] = {0x10u, 0x20u, 0x40u};
  uint64_t best = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < 3; i++) {
    const RootCounterState& c = s_counters[i];
    if (!(mask & kStatBit[i]) || !(c.mode & (kModeIrqOnTarget | kModeIrqOnWrap))) continue;
    const uint32_t to_wrap = 65536u - c.count;
    uint32_t ticks = to_wrap;
    if (c.mode & kModeIrqOnTarget) {
      ticks = target_distance(c);
      if ((c.mode & kModeIrqOnWrap) && to_wrap < ticks) ticks = to_wrap;
    }
    uint64_t cycles = static_cast<uint64_t>(ticks) * timer_divisor(i, c.mode);
    const uint32_t rem = s_prescale_remainder[i];
    cycles = cycles > rem ? cycles - rem : 0;
    if (cycles > 0xFFFFFFFFu) cycles = 0xFFFFFFFFu;
    if (cycles < best) best = cycles;
  }
  return static_cast<uint32_t>(best);
}

// Counter 1 on its scanline clock gets one single-tick step per line of the frame. Counter 0 on
// bit 8 gets nothing here. Counter 2 on bit 9 drops cycles % 8 without touching the prescale
// remainder.
void timers_tick(uint32_t cycles, uint32_t /*tag*/) {
  if (s_counters[1].mode & kModeClock8) {
    const uint32_t lines = psx_video_lines_per_frame();
    for (uint32_t l = 0; l < lines; l++) advance_counter_ticks(1, 1);
  }
  if (!(s_counters[0].mode & kModeClock8)) advance_counter_ticks(0, cycles);
  if (!(s_counters[1].mode & kModeClock8)) advance_counter_ticks(1, cycles);
  advance_counter_ticks(2, (s_counters[2].mode & kModeClock9) ? cycles / 8u : cycles);
}

// This captures everything the counters need to continue, except the interrupt counts.
void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t toggles[3], uint32_t remainders[3]) {
  for (uint32_t i = 0; i < 3; i++) {
    counts[i] = s_counters[i].count;
    modes[i] = s_counters[i].mode;
    targets[i] = s_counters[i].target;
    toggles[i] = s_counters[i].toggle;
    remainders[i] = s_prescale_remainder[i];
  }
}

void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t toggles[3],
                         const uint32_t remainders[3]) {
  for (uint32_t i = 0; i < 3; i++) {
    s_counters[i].count = counts[i];
    s_counters[i].mode = modes[i];
    s_counters[i].target = targets[i];
    s_counters[i].toggle = toggles[i];
    s_prescale_remainder[i] = remainders[i];
  }
}

void timers_get_debug(uint32_t index, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* fires) {
  if (index > 2) return;
  if (count) *count = s_counters[index].count;
  if (target) *target = s_counters[index].target;
  if (mode) *mode = s_counters[index].mode;
  if (fires) *fires = g_timer_irq_fired[index];
}

// The body layout matches the offsets timers_state_read uses: counts at 0, modes at 6, targets at
// 18, toggles at 24, remainders at 36. Using &= means every field is still attempted after a
// failed write.
int timers_state_write(PstWriteCursor* c) {
  if (!psx_section_fits(c, TIMERS_SECTION_BYTES)) return 0;
  int ok = 1;
  for (const RootCounterState& r : s_counters) ok &= pst_w_u16(c, r.count);
  for (const RootCounterState& r : s_counters) ok &= pst_w_i32(c, r.mode);
  for (const RootCounterState& r : s_counters) ok &= pst_w_u16(c, r.target);
  for (const RootCounterState& r : s_counters) ok &= pst_w_i32(c, r.toggle);
  for (uint32_t rem : s_prescale_remainder) ok &= pst_w_i32(c, rem);
  return ok;
}

int timers_state_read(const uint8_t* body, size_t len) {
  // The length must match exactly and the fields are read little-endian without range checks. The
  // interrupt counts are left as they were.
  if (body == nullptr || len != TIMERS_SECTION_BYTES) return 0;
  for (uint32_t i = 0; i < 3; i++) {
    s_counters[i].count = static_cast<uint16_t>(body[2 * i] | body[2 * i + 1] << 8);
    s_counters[i].mode = psx_section_u32(body + 6 + 4 * i);
    s_counters[i].target = static_cast<uint16_t>(body[18 + 2 * i] | body[19 + 2 * i] << 8);
    s_counters[i].toggle = psx_section_u32(body + 24 + 4 * i);
    s_prescale_remainder[i] = psx_section_u32(body + 36 + 4 * i);
  }
  return 1;
}
