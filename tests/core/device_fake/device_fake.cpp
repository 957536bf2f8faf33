/*
 * Replaces the devices with linker wrappers (the __wrap_ symbols), so the scheduler's advances and
 * next-event queries reach the scripted State instead. Each advance is recorded with the counter
 * at call time and counts the device's distance down. Only the interrupts advance also calls the
 * real implementation through __real_, so VBlank and IRQ logic still run. State is a
 * function-local static that reset() overwrites with defaults.
 */
#include "device_fake.h"

#include <stdint.h>

#include "runtime/core/cycles.h"

namespace devfake {

State& state() {
  static State s;
  return s;
}

void reset() { state() = State{}; }

std::vector<uint32_t> advances(Device d) {
  std::vector<uint32_t> out;
  for (const Call& c : state().calls)
    if (c.device == d) out.push_back(c.cycles);
  return out;
}

namespace {

// kNone never counts down. An advance of at least the remaining distance rearms and drops the
// overshoot: next 50 after 49 becomes 1, and after 1 more becomes rearm.
void advance(Device d, uint32_t k) {
  State& s = state();
  s.calls.push_back(Call{d, k, psx_cycle_count});
  if (s.next[d] == kNone) return;
  if (s.next[d] > k) {
    s.next[d] -= k;
  } else {
    s.next[d] = s.rearm[d];
  }
}

}  // namespace
}  // namespace devfake

using devfake::state;

extern "C" {

void __real_interrupts_advance_cycles(int cycles);

void __wrap_sio_advance(uint32_t k) { devfake::advance(devfake::kSio, k); }
void __wrap_cdrom_advance(uint32_t k) { devfake::advance(devfake::kCdrom, k); }
void __wrap_dma_advance(uint32_t k) { devfake::advance(devfake::kDma, k); }
void __wrap_timers_advance(uint32_t k) { devfake::advance(devfake::kTimers, k); }
void __wrap_interrupts_advance_cycles(int k) {
  devfake::advance(devfake::kInterrupts, (uint32_t)k);
  __real_interrupts_advance_cycles(k);
}

// Records the mask so tests can check which lines the caller asked about.
uint32_t __wrap_timers_cycles_to_irq(uint32_t mask) {
  state().last_irq_query_mask = mask;
  return state().next[devfake::kTimers];
}
uint32_t __wrap_cdrom_cycles_to_irq(uint32_t) { return state().next[devfake::kCdrom]; }
uint32_t __wrap_sio_cycles_to_irq(uint32_t) { return state().next[devfake::kSio]; }
uint32_t __wrap_dma_cycles_to_internal_event(void) { return state().next[devfake::kDma]; }
uint32_t __wrap_dma_cycles_to_deliverable_irq(uint32_t) { return state().deliverable_dma; }
uint32_t __wrap_dma_cycles_to_irq(uint32_t) { return state().deliverable_dma; }
int __wrap_sio_card_protocol_active(void) { return state().card_active; }
uint32_t __wrap_sio_get_seq(void) { return state().sio_seq; }
uint16_t __wrap_spu_ctrl_read(void) { return state().spu_ctrl; }

}  // extern "C"
