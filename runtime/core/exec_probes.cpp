// Execution probes: the crossing probe over watched addresses with its detail and summary
// rings and per-frame trip, and the re-entry counters of three addresses of this game.
#include "runtime/core/exec_probes.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/fatal.h"
#include "frontend/frontend_services.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interp.h"
#include "runtime/core/interrupts.h"

extern "C" {
// Per-frame crossing limit; a value of 0 or less disables the trip. It is set by
// dirty_ram_xprobe_arm, or on the first note from PSX_XPROBE_FRAME_TRIP when the probe was never
// armed.
int32_t g_xprobe_frame_trip = 0;
int32_t g_xprobe_stk_kb = 0;
// No trip before this frame number: with warmup 300, a note in frame 299 passes however many
// crossings it has.
int32_t g_xprobe_warmup = 0;
}

namespace {

constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
// Crossings into this target are compared with the top three bits masked and counted separately in
// each summary as a954.
constexpr uint32_t kProbe954 = 0x8001A954u;
// Index of "RES" in kOpNames. Every record written here carries it, so the watched list keeps it
// even after the watch list changes.
constexpr uint8_t kOpRes = 6;

uint32_t s_watch[PSX_XPROBE_MAX_WATCH];
int32_t s_watch_count = 0;
// Guards the one-time read of PSX_XPROBE_WATCH; set either by that read or by
// dirty_ram_xprobe_watch_set.
bool s_watch_loaded = false;
bool s_thresholds_read = false;

// One record per watched crossing. ds is a0 for site 0 and v0 otherwise, depth is g_mixed_depth
// clamped to 0..65535, and site is stored plus 20.
struct XDetail {
  uint32_t frame;
  uint64_t cycle;
  uint32_t src, tgt, ds, sp, ra, stk, istat, imask;
  uint16_t depth;
  uint8_t op;
  uint8_t site;
};
struct XSummary {
  uint32_t frame, crossings, a954;
  int32_t dmax;
  uint32_t stk;
  uint64_t cycles;
};

// The rings are indexed by a running count modulo their size and are never reset, so the oldest
// record kept is at count minus size.
XDetail s_xdet[PSX_XDET_ENTRIES];
uint64_t s_xdet_count = 0;
XSummary s_xsum[PSX_XSUM_ENTRIES];
uint64_t s_xsum_count = 0;

uint32_t s_frame = kNoFrame;
uint32_t s_frame_crossings = 0;
uint32_t s_frame_a954 = 0;
int32_t s_frame_dmax = 0;
uint64_t s_frame_start_cycle = 0;
uint32_t s_first_depth_frame = kNoFrame;
uint64_t s_first_depth_cycle = 0;
// Latched when the halt fires; only dirty_ram_xprobe_arm clears it.
int32_t s_tripped = 0;
// Ring position of the current frame's summary once a JSON read pushed it early (-1 none):
// the frame's end then completes that record instead of adding a second one.
int64_t s_summary_slot = -1;

// Bumped on every new frame. A token from dirty_ram_mixed_enter older than this no longer
// decrements the depth.
uint32_t s_mixed_epoch = 0;

// Indexed by the PSX_REENTRY_* constants; the names become the JSON keys.
PsxReentryProbe s_reentry[3] = {
    {"reentry_interp_8001A954", kNoFrame, 0, 0, 0, {}},
    {"dispatch_8001A954", kNoFrame, 0, 0, 0, {}},
    {"dispatch_80046264", kNoFrame, 0, 0, 0, {}},
};

const char* const kOpNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

// Tokens are separated by spaces, tabs, commas or semicolons and parsed with strtoul base 0.
// Parsing stops at the first non-number or after 32 entries. For example, "0x8001A954, 0x80046264"
// stores 0x0001A954 and 0x00046264.
void parse_watch(const char* text) {
  // Cleared before the null check, so a null text empties the list.
  s_watch_count = 0;
  if (!text) return;
  const char* p = text;
  while (s_watch_count < (int32_t)PSX_XPROBE_MAX_WATCH) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    unsigned long v = strtoul(p, &end, 0);
    if (end == p) break;
    // Masking makes the KUSEG, KSEG0 and KSEG1 aliases of an address compare equal.
    s_watch[s_watch_count++] = (uint32_t)v & 0x1FFFFFFFu;
    p = end;
  }
}

int32_t env_int(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  // A missing or empty variable keeps the fallback; non-numeric text yields 0 through strtol.
  if (!v || !*v) return fallback;
  return (int32_t)strtol(v, nullptr, 10);
}

// Writes the current frame's record. If a JSON read already pushed this frame and the slot has not
// been overwritten, the record is rewritten in place. Example: with count 9, the first push writes
// slot 9 and count becomes 10; a later push writes slot 9 again and count stays 10.
void push_summary() {
  // No watched crossing has been seen yet.
  if (s_frame == kNoFrame) return;
  uint64_t index = s_xsum_count;
  if (s_summary_slot >= 0 && s_xsum_count - (uint64_t)s_summary_slot <= PSX_XSUM_ENTRIES)
    index = (uint64_t)s_summary_slot;
  XSummary& s = s_xsum[index % PSX_XSUM_ENTRIES];
  s.frame = s_frame;
  s.crossings = s_frame_crossings;
  s.a954 = s_frame_a954;
  s.dmax = s_frame_dmax;
  s.stk = 0;
  // Cycles from the frame's first crossing to now.
  s.cycles = psx_get_cycle_count() - s_frame_start_cycle;
  if (index == s_xsum_count) ++s_xsum_count;
  s_summary_slot = (int64_t)index;
}

// Appends to buf at *len while room allows; returns false once the text no longer fits.
bool appendf(char* buf, size_t size, size_t* len, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
bool appendf(char* buf, size_t size, size_t* len, const char* fmt, ...) {
  // A buffer that is already full stays untouched.
  if (*len >= size) return false;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf + *len, size - *len, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it would have written, so n at least equal to the remaining space
  // means truncation.
  if (n < 0 || (size_t)n >= size - *len) {
    // Drops the partial text, so the buffer still ends after the last complete piece.
    buf[*len] = '\0';
    return false;
  }
  *len += (size_t)n;
  return true;
}

inline size_t room(size_t size, size_t len) { return len < size ? size - len : 0; }

}  // namespace

extern "C" {

uint32_t dirty_ram_mixed_enter(void) {
  ++g_mixed_depth;
  return s_mixed_epoch;
}

void dirty_ram_mixed_leave(uint32_t token) {
  // Example: enter in a frame returns token 7; a new frame's first note sets the depth to 0 and
  // the epoch to 8; leave(7) then does nothing.
  if (token == s_mixed_epoch && g_mixed_depth > 0) --g_mixed_depth;
}

int32_t g_xprobe_watch(uint32_t address) {
  // Loaded lazily on the first query.
  if (!s_watch_loaded) {
    s_watch_loaded = true;
    parse_watch(getenv("PSX_XPROBE_WATCH"));
  }
  uint32_t a = address & 0x1FFFFFFFu;
  for (int32_t i = 0; i < s_watch_count; ++i)
    if (s_watch[i] == a) return 1;
  return 0;
}

void dirty_ram_xprobe_watch_set(const char* text) {
  // Marked loaded first, so the environment is never read afterwards.
  s_watch_loaded = true;
  parse_watch(text);
}

int32_t dirty_ram_xprobe_watch_get(int32_t index, uint32_t* out) {
  // Forces the lazy load so index and count reflect the environment.
  if (!s_watch_loaded) g_xprobe_watch(0);
  if (index < 0 || index >= s_watch_count) return 0;
  if (out) *out = s_watch[index];
  return 1;
}

int32_t dirty_ram_xprobe_watch_count(void) {
  if (!s_watch_loaded) g_xprobe_watch(0);
  return s_watch_count;
}

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup) {
  g_xprobe_frame_trip = frame_trip;
  g_xprobe_stk_kb = stk_kb;
  g_xprobe_warmup = warmup;
  // Marking the thresholds read stops the first note from replacing the armed values with
  // environment values.
  s_thresholds_read = true;
  s_tripped = 0;
}

void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t source_pc,
                                uint32_t site) {
  // Crossings into unwatched targets leave no trace.
  if (!g_xprobe_watch(target)) return;
  uint32_t frame = (uint32_t)s_frame_count;
  // The first watched crossing of a new frame closes the previous frame's summary before the
  // counters restart.
  if (frame != s_frame) {
    push_summary();
    // The new frame gets a fresh summary slot.
    s_summary_slot = -1;
    s_frame = frame;
    s_frame_crossings = 1;
    s_frame_a954 = 0;
    s_frame_dmax = 0;
    s_frame_start_cycle = psx_get_cycle_count();
    // The depth restarts each frame; hand-overs still open keep their increments.
    g_mixed_depth = 0;
    // Invalidates tokens handed out before this reset.
    ++s_mixed_epoch;
  } else {
    ++s_frame_crossings;
  }
  if ((target & 0x1FFFFFFFu) == (kProbe954 & 0x1FFFFFFFu)) ++s_frame_a954;
  if (g_mixed_depth > s_frame_dmax) s_frame_dmax = g_mixed_depth;
  // Recorded once, at the first note that sees a depth of 1 or more; never reset here.
  if (g_mixed_depth >= 1 && s_first_depth_frame == kNoFrame) {
    s_first_depth_frame = frame;
    s_first_depth_cycle = psx_get_cycle_count();
  }
  XDetail& d = s_xdet[s_xdet_count++ % PSX_XDET_ENTRIES];
  d.frame = frame;
  d.cycle = psx_get_cycle_count();
  d.src = source_pc;
  d.tgt = target;
  d.ds = ctx ? (site == 0 ? ctx->gpr[4] : ctx->gpr[2]) : 0;
  d.sp = ctx ? ctx->gpr[29] : 0;
  d.ra = ctx ? ctx->gpr[31] : 0;
  d.stk = 0;
  d.istat = psx_irq_read_stat();
  d.imask = psx_irq_read_mask();
  // The clamp keeps negative or large depths inside the 16-bit field.
  d.depth = (uint16_t)(g_mixed_depth > 0xFFFF ? 0xFFFF : (g_mixed_depth < 0 ? 0 : g_mixed_depth));
  d.op = kOpRes;
  d.site = (uint8_t)(site + 20);
  // The environment is read once, only if the probe was not armed; the current globals serve as
  // fallbacks.
  if (!s_thresholds_read) {
    s_thresholds_read = true;
    g_xprobe_frame_trip = env_int("PSX_XPROBE_FRAME_TRIP", g_xprobe_frame_trip);
    g_xprobe_stk_kb = env_int("PSX_XPROBE_STK_KB", g_xprobe_stk_kb);
    g_xprobe_warmup = env_int("PSX_XPROBE_WARMUP", g_xprobe_warmup);
  }
  // Example: with trip 100 and warmup 300, the 101st crossing within frame 300 halts, while frame
  // 299 never trips.
  if (!s_tripped && (int64_t)frame >= (int64_t)g_xprobe_warmup && g_xprobe_frame_trip >= 1 &&
      s_frame_crossings > (uint32_t)g_xprobe_frame_trip) {
    // Latched before the halt call, so later notes skip the check until the probe is rearmed.
    s_tripped = 1;
    psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/"
                   "host-stack over armed threshold \xE2\x80\x94 see xprobe rings)");
  }
}

void dirty_ram_reentry_note(int32_t which) {
  // Indexes outside 0..2 are ignored.
  if (which < 0 || which > 2) return;
  PsxReentryProbe& p = s_reentry[which];
  uint32_t frame = (uint32_t)s_frame_count;
  if (p.cur_frame == frame) {
    ++p.cur_count;
    return;
  }
  // On a frame change, the finished frame's count is archived with the cycle at which the change
  // was noticed.
  if (p.cur_frame != kNoFrame) {
    PsxReentryHistory& h = p.history[p.history_count % PSX_REENTRY_HISTORY];
    h.frame = p.cur_frame;
    h.count = p.cur_count;
    h.cycle = psx_get_cycle_count();
    ++p.history_count;
    // The maximum is updated only when a frame is archived, so the running frame's count is not
    // included yet.
    if (p.cur_count > p.max_per_frame) p.max_per_frame = p.cur_count;
  }
  p.cur_frame = frame;
  p.cur_count = 1;
}

const PsxReentryProbe* dirty_ram_reentry_probe(int32_t which) {
  return which >= 0 && which <= 2 ? &s_reentry[which] : nullptr;
}

// Writes one JSON member: the counters, then the last up to 32 history entries from oldest to
// newest. History stops once fewer than 96 bytes remain, so the closing text fits.
size_t site_json(char* buf, size_t size, const char* name, const PsxReentryProbe* r) {
  if (!buf || size == 0 || !r) return 0;
  size_t len = 0;
  buf[0] = '\0';
  appendf(buf, size, &len, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,"
          "\"history\":[", name, r->max_per_frame, r->cur_frame, r->cur_count);
  uint32_t n = r->history_count < PSX_REENTRY_HISTORY ? r->history_count : PSX_REENTRY_HISTORY;
  const char* sep = "";
  for (uint32_t i = 0; i < n && room(size, len) >= 96; ++i) {
    // Example: with history_count 40, n is 32 and i = 0 reads slot (40 - 32) % 32 = 8, the oldest
    // entry kept.
    const PsxReentryHistory& h = r->history[(r->history_count - n + i) % PSX_REENTRY_HISTORY];
    appendf(buf, size, &len, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", sep, h.frame, h.count,
            (unsigned long long)h.cycle);
    sep = ",";
  }
  // Each member ends with a comma, so the caller adds any text that follows.
  appendf(buf, size, &len, "]},\n");
  return len;
}

size_t dirty_ram_re954_json(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  size_t len = 0;
  buf[0] = '\0';
  for (int i = 0; i < 3; ++i)
    len += site_json(buf + len, size - len, s_reentry[i].name, &s_reentry[i]);
  return len;
}

size_t dirty_ram_xprobe_json(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  // Pushes or refreshes the current frame's summary first, so that frame appears in the list.
  push_summary();
  size_t len = 0;
  buf[0] = '\0';
  appendf(buf, size, &len,
          "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n"
          "    \"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n"
          "    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
          s_tripped, s_frame, g_mixed_depth, s_first_depth_frame,
          (unsigned long long)s_first_depth_cycle, g_xprobe_frame_trip, g_xprobe_stk_kb,
          g_xprobe_warmup);
  uint64_t count = s_xdet_count < PSX_XDET_ENTRIES ? s_xdet_count : PSX_XDET_ENTRIES;
  // Running index of the oldest detail record still in the ring.
  uint64_t first = s_xdet_count - count;
  appendf(buf, size, &len, "    \"watched\": [");
  const char* sep = "";
  for (uint64_t i = first; i < s_xdet_count && room(size, len) >= 240; ++i) {
    const XDetail& d = s_xdet[i % PSX_XDET_ENTRIES];
    // Records tagged RES are always listed; others only if their target is still watched.
    if (d.op != kOpRes && !g_xprobe_watch(d.tgt)) continue;
    appendf(buf, size, &len,
            "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\","
            "\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"d\":%u,\"stk\":%u}",
            sep, d.frame, (unsigned long long)d.cycle, d.op <= 6 ? kOpNames[d.op] : "?",
            (unsigned)d.site, d.src, d.tgt, d.ds, d.sp, d.ra, (unsigned)d.depth, d.stk);
    sep = ",";
  }
  appendf(buf, size, &len, "],\n    \"summary\": [");
  uint64_t scount = s_xsum_count < PSX_XSUM_ENTRIES ? s_xsum_count : PSX_XSUM_ENTRIES;
  sep = "";
  // Lists the retained summaries from oldest to newest while 160 bytes remain.
  for (uint64_t i = s_xsum_count - scount; i < s_xsum_count && room(size, len) >= 160; ++i) {
    const XSummary& s = s_xsum[i % PSX_XSUM_ENTRIES];
    appendf(buf, size, &len,
            "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", sep,
            s.frame, s.crossings, s.a954, s.dmax, s.stk, (unsigned long long)s.cycles);
    sep = ",";
  }
  // Detail: from 24 records before the first one of the current frame.
  uint64_t start = s_xdet_count >= 24 ? s_xdet_count - 24 : 0;
  // Example: with first 0 and count 100, if the current frame begins at record 90 the detail list
  // starts at 66; if it begins at record 10 it starts at 0.
  for (uint64_t i = first; i < s_xdet_count; ++i) {
    if (s_xdet[i % PSX_XDET_ENTRIES].frame == s_frame) {
      start = i >= first + 24 ? i - 24 : first;
      break;
    }
  }
  // Keeps the start on a record the ring still holds.
  if (start < first) start = first;
  appendf(buf, size, &len, "],\n    \"detail\": [");
  sep = "";
  for (uint64_t i = start; i < s_xdet_count && room(size, len) >= 240; ++i) {
    const XDetail& d = s_xdet[i % PSX_XDET_ENTRIES];
    appendf(buf, size, &len,
            "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\","
            "\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"d\":%u,\"stk\":%u,\"ist\":\"0x%X\",\"imk\":\"0x%X\"}",
            sep, d.frame, (unsigned long long)d.cycle, d.op <= 5 ? kOpNames[d.op] : "?",
            (unsigned)d.site, d.src, d.tgt, d.ds, d.sp, d.ra, (unsigned)d.depth, d.stk,
            d.istat, d.imask);
    sep = ",";
  }
  appendf(buf, size, &len, "]\n  }");
  return len;
}

}  // extern "C"
