// Stands in for the diagnostic rings until the debug subsystem is built: records nothing.
#include "debug/diag.h"

// The hooks here record nothing and the queries answer 0 or null: no ring, no armed trace, no
// watch. debug_server_wait_if_paused hands its argument back unchanged.
void event_ring_record(uint32_t, uint32_t) {}
void event_ring_record_aux(uint32_t, uint8_t, uint32_t) {}
void gpu_timeline_note(uint32_t, uint32_t, uint32_t) {}
void device_trace_note(uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
// Nothing in this file sets these, so read watching stays off and no CPU context is registered.
int g_ram_read_watch_active = 0;
struct CPUState* debug_cpu_ptr = nullptr;

int card_data_writes_check(uint32_t, uint32_t, int) { return 0; }
void debug_server_log_probe(const char*, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, int) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, int) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
uint32_t debug_server_wait_if_paused(uint32_t x) { return x; }
void* debug_server_poll(int) { return nullptr; }
int parity_trace_is_armed(void) { return 0; }
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ParityReadFn, void*) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
const void* crash_trace_dispatch_ring_get(void) { return nullptr; }
// Zero entries means there is no dispatch ring to read.
uint32_t crash_trace_dispatch_ring_entries(void) { return 0; }
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_crash_trace_dump(const char*) {}

// The first alias (KSEG0, KUSEG, KSEG1) of the address that is a function entry, or 0.
uint32_t psx_segment_miss_note(uint32_t address, PsxEntryPredicate is_entry, uint32_t, uint32_t,
                               uint32_t) {
  // Returns 0 at once when there is no predicate or the address itself is already an entry; only a
  // miss looks for an alias.
  if (!is_entry || is_entry(address)) return 0;
  // Clearing the top three bits and ORing each segment base gives the aliases in KSEG0, KUSEG,
  // KSEG1 order: a miss at 0x00012330 tries 0x80012330 first, then 0xA0012330.
  const uint32_t phys = address & 0x1FFFFFFFu;
  static const uint32_t kSegments[3] = {0x80000000u, 0x00000000u, 0xA0000000u};
  for (uint32_t seg : kSegments) {
    const uint32_t alias = phys | seg;
    // The address's own segment is skipped, since it already failed the predicate.
    if (alias != address && is_entry(alias)) return alias;
  }
  return 0;
}
void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
