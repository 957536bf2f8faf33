// Diagnostic rings and traces; nothing in the machine reads them back.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void event_ring_record(uint32_t kind, uint32_t value);
// Device event ring entry; root counters use kind 9 (mode write) and 10 (fire), tag 24 + n.
void event_ring_record_aux(uint32_t kind, uint8_t tag, uint32_t value);
// GPU timeline: 1 VBlank, 2 display start, 3 draw-area top-left, 4/5 linked-list start/end,
// 9 fill.
void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b);

// Interrupt raises, with the raising device's tag.
void device_trace_note(uint32_t kind, uint32_t value, uint32_t tag);
// Starvation watchdog hooks (empty).
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
// CPU context registered for diagnostics (null when none).
struct CPUState;
extern struct CPUState* debug_cpu_ptr;
// Set only by the debug server: RAM reads are then watched.
extern int g_ram_read_watch_active;

// Armed by the debug server only: the first RAM write of a watched byte value; 1 when recorded.
int card_data_writes_check(uint32_t phys, uint32_t value, int size);

// Debug-server hooks; empty while no debug server runs.
void debug_server_log_probe(const char* what, uint32_t value);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc);
void debug_server_log_thread_event(uint32_t kind, uint32_t a, uint32_t b);
void debug_server_trace_dispatch(uint32_t address);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, int size);
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, int size);
// A watched RAM read (only while g_ram_read_watch_active).
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);
uint32_t debug_server_wait_if_paused(uint32_t x);
// Feeds the starvation watchdog; returns at once (null) when the server never started.
void* debug_server_poll(int n);

// Parity trace: dispatches and writes around watched words.
typedef uint32_t (*ParityReadFn)(void* context, uint32_t address);
int parity_trace_is_armed(void);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadFn read, void* context);
void parity_trace_note_write(uint32_t phys, uint32_t size, uint32_t pc);

// Crash trace: the dispatch ring (records nothing here) and the JSON report.
uint64_t crash_trace_dispatch_seq_get(void);
const void* crash_trace_dispatch_ring_get(void);
// Entries of the dispatch ring (a power of two; 0 = no ring). The ring holds the dispatched
// guest addresses as u32, the one of sequence s at index s & (entries - 1).
uint32_t crash_trace_dispatch_ring_entries(void);
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
void psx_crash_trace_dump(const char* reason);

// Segment mismatches: an address whose KSEG0, KUSEG or KSEG1 alias is a function entry.
typedef int (*PsxEntryPredicate)(uint32_t address);
uint32_t psx_segment_miss_note(uint32_t address, PsxEntryPredicate is_entry, uint32_t ra,
                               uint32_t sp, uint32_t frame);
void psx_segment_miss_record_kind(uint32_t address, uint32_t canonical, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind);

#ifdef __cplusplus
}
#endif
