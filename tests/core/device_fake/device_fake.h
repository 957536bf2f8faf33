// Recording fake of the devices the cycle scheduler advances. Each device has a scripted
// distance to its next event, counted down by its advances; every advance is recorded.
#pragma once
#include <stdint.h>

#include <vector>

namespace devfake {

enum Device { kSio, kCdrom, kDma, kTimers, kInterrupts, kDeviceCount };

struct Call {
  Device device;
  uint32_t cycles;
  uint64_t counter;  // psx_cycle_count when the call was made
};

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct State {
  std::vector<Call> calls;
  // Cycles to each device's next event (kNone = none); an event that is reached rearms
  // with `rearm` (kNone = none after it).
  uint32_t next[kDeviceCount] = {kNone, kNone, kNone, kNone, kNone};
  uint32_t rearm[kDeviceCount] = {kNone, kNone, kNone, kNone, kNone};
  uint32_t deliverable_dma = kNone;
  int card_active = 0;
  uint32_t sio_seq = 0;
  uint16_t spu_ctrl = 0;
  uint32_t last_irq_query_mask = 0;
};

State& state();
void reset();
// The cycles of every recorded advance of one device, in order.
std::vector<uint32_t> advances(Device d);

}  // namespace devfake
