// Execution probes on the boundary between interpreted and generated code: the crossing
// probe over watched guest addresses (with a per-frame trip) and the re-entry counters of
// three fixed addresses of this game. The debug server reads both as JSON.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_XPROBE_MAX_WATCH 32u
#define PSX_XDET_ENTRIES 16384u
#define PSX_XSUM_ENTRIES 512u
#define PSX_REENTRY_HISTORY 32u

extern int32_t g_xprobe_frame_trip;
extern int32_t g_xprobe_stk_kb;
extern int32_t g_xprobe_warmup;

// One crossing from an overlay module (site 0) or another caller into a watched target.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t source_pc,
                                uint32_t site);
// Whether the address (top three bits ignored) is watched; reads PSX_XPROBE_WATCH once.
int32_t g_xprobe_watch(uint32_t address);
// Replaces the watch list (same syntax as PSX_XPROBE_WATCH); the environment is then ignored.
void dirty_ram_xprobe_watch_set(const char* text);
int32_t dirty_ram_xprobe_watch_get(int32_t index, uint32_t* out);
int32_t dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);

// Hand-over depth bookkeeping (g_mixed_depth). A crossing note of a new frame resets the
// depth to 0, which also heals increments a long jump skipped; a hand-over that began before
// that reset does not take its increment back, so the depth never goes negative.
uint32_t dirty_ram_mixed_enter(void);
void dirty_ram_mixed_leave(uint32_t token);

// Re-entry counters: hand-overs to 0x8001A954, interpreter entries at 0x8001A954 and
// 0x80046264.
enum { PSX_REENTRY_INTERP_954 = 0, PSX_REENTRY_DISPATCH_954 = 1, PSX_REENTRY_DISPATCH_264 = 2 };
typedef struct PsxReentryHistory {
  uint32_t frame;
  uint32_t count;
  uint64_t cycle;
} PsxReentryHistory;
typedef struct PsxReentryProbe {
  const char* name;
  uint32_t cur_frame;  // 0xFFFFFFFF before use
  uint32_t cur_count;
  uint32_t max_per_frame;
  uint32_t history_count;  // total pushed; the ring keeps the last 32
  PsxReentryHistory history[PSX_REENTRY_HISTORY];
} PsxReentryProbe;
void dirty_ram_reentry_note(int32_t which);
const PsxReentryProbe* dirty_ram_reentry_probe(int32_t which);

// JSON texts for the debug server; each returns the length written (always NUL-terminated
// within size).
size_t dirty_ram_xprobe_json(char* buf, size_t size);
size_t dirty_ram_re954_json(char* buf, size_t size);
size_t site_json(char* buf, size_t size, const char* name, const PsxReentryProbe* record);

#ifdef __cplusplus
}
#endif
