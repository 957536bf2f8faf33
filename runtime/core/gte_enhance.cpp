// GTE enhancement state. The geometry-correction cache and frame-generation source table are
// not kept yet; everything the commands read is here with its defaults.
#include "runtime/core/gte_enhance.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

#include "netplay/netplay_services.h"
#include "runtime/core/gte.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/pgxp_gte.h"

using namespace PSXVesk::GTE;

namespace {

// Capacity of s_proj.dome_sites. gte_ws_configure_dome_sites clamps its count to this value, which
// matches the 32-element array in GteProjectionSettings.
constexpr int kDomeSiteMax = 32;
// Number of distinct sites the dome probe can track. Once all 48 entries belong to other sites,
// projections from a new site are not counted.
constexpr int kDomeProbeEntries = 48;

// Values follow the field order of GteProjectionSettings: zero view, no pose and inactive, 1 : 1
// aspect and field of view, ws_suppress off, far threshold 900, dome expansion off at 1 : 1, no
// dome sites, and the probe off with a minimum SZ of 4000.
GteProjectionSettings s_proj = {
    {0, 0, 0}, false, {}, 1, 1, 1, 1, false, 900, false, 1, 1, 0, {}, false, 4000,
};

struct DepthStats {
  // Starts at the largest int32, so the first smaller sample replaces it. While count is 0,
  // gte_ws_get_sz_stats reports 0 instead of this value.
  int32_t min_sz = 0x7FFFFFFF;
  int32_t max_sz = 0;
  uint32_t count = 0;
  uint32_t far_count = 0;
};
DepthStats s_depth;

// Read entry by entry by the debug server's thread; a torn entry is acceptable.
struct DomeProbeEntry {
  std::atomic<uint32_t> site;
  std::atomic<uint32_t> count;
  std::atomic<uint32_t> max_sz;
};
// Entries fill in order of first sighting, and an entry whose count is 0 is free. gte_dome_probe
// clears every entry when the probe is switched on.
DomeProbeEntry s_dome_probe[kDomeProbeEntries];

// Nesting depth of speculative begin/end pairs. While it is above 0, invalidations are held back
// through s_pending_invalidation.
int32_t s_speculation_depth = 0;
bool s_pending_invalidation = false;
// gte_nclip_set_exact stamps this into NCLIP records, and each applied invalidation advances it. A
// record whose generation differs from the current one therefore predates the last applied
// invalidation.
uint32_t s_geometry_generation = 1;

// One NCLIP result: the command's mac0, the exact sign when valid, whether the wide form was also
// valid, and the geometry generation current when the sign was set.
struct NclipRecord {
  bool valid;
  int32_t sign;
  bool native_wide_valid;
  int32_t mac0;
  uint32_t generation;
};
// s_nclip_last holds the newest command's record. gte_nclip_shift_records moves it into
// s_nclip_previous before each new command.
NclipRecord s_nclip_last = {};
NclipRecord s_nclip_previous = {};
bool s_nclip_exact_on = true;
uint64_t s_nclip_exact_count = 0;
uint64_t s_nclip_fallbacks = 0;
uint64_t s_nclip_disagreements = 0;

// Set on the first refused fov_scale under netplay, so the notice prints once per process.
bool s_fov_netplay_noted = false;

// Euclid's algorithm, giving the greatest common divisor for positive arguments. Example:
// gcd32(48, 36) computes 48 % 36 = 12, then 36 % 12 = 0, so the result is 12.
int32_t gcd32(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// A pose is active when its size is non-zero and its rotation differs from the 4.12 identity (4096
// at indices 0, 4 and 8, 0 elsewhere). The view offsets play no part in this test.
bool pose_is_active(const GteRenderPose& p) {
  if (p.size == 0) return false;
  for (int i = 0; i < 9; ++i)
    if (p.matrix[i] != ((i % 4 == 0) ? 4096 : 0)) return true;
  return false;
}

// Called when an invalidation takes effect, after the NCLIP records have been cleared.
void bump_geometry_generation() {
  // The cache that would need zeroing on wrap is not kept; 0 is never a generation.
  if (++s_geometry_generation == 0) s_geometry_generation = 1;
}

// Invalidates both NCLIP records so no sign from before an invalidation is reused. Their mac0,
// sign and generation fields keep their old values.
void clear_nclip_valid() {
  s_nclip_last.valid = false;
  s_nclip_last.native_wide_valid = false;
  s_nclip_previous.valid = false;
  s_nclip_previous.native_wide_valid = false;
}

// Shared body of the ring dumps. It reports 0 bytes and leaves an empty string whenever the buffer
// can hold one.
int empty_dump(char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  return 0;
}

}  // namespace

namespace PSXVesk::GTE {

const GteProjectionSettings& gte_projection_settings() { return s_proj; }

// Scales H by fov_den / fov_num, truncating. Example: H = 200 with den 3 and num 4 gives 600 / 4 =
// 150. A result above 0xFFFF is clamped to 0xFFFF.
uint16_t gte_effective_h(uint16_t h) {
  // H = 0 and a 1 : 1 scale return before the netplay check, so no notice prints in those cases.
  if (h == 0 || s_proj.fov_num == s_proj.fov_den) return h;
  if (psx_netplay_active()) {
    if (!s_fov_netplay_noted) {
      s_fov_netplay_noted = true;
      fputs("psxvesk: fov_scale ignored while netplay is active\n", stderr);
    }
    return h;
  }
  // The product is 64-bit because h can be up to 0xFFFF and den can be any positive int32, which
  // together can exceed int32.
  const int64_t product = static_cast<int64_t>(h) * s_proj.fov_den;
  // A product below num would truncate to 0, so 1 is returned instead. Example: H = 1 with den 1
  // and num 3 gives product 1 < 3, so the result is 1.
  if (product < s_proj.fov_num) return 1;
  const int64_t scaled = product / s_proj.fov_num;
  return static_cast<uint16_t>(scaled > 0xFFFF ? 0xFFFF : scaled);
}

// sz is compared as a signed value. count and far_count keep growing until gte_ws_get_sz_stats
// reads and clears them.
void gte_ws_note_depth(uint32_t sz, bool far) {
  const int32_t v = static_cast<int32_t>(sz);
  if (v < s_depth.min_sz) s_depth.min_sz = v;
  if (v > s_depth.max_sz) s_depth.max_sz = v;
  ++s_depth.count;
  if (far) ++s_depth.far_count;
}

// Samples below dome_probe_min are dropped, as is every sample while the probe is off.
void gte_dome_probe_note(uint32_t site, uint32_t sz) {
  if (!s_proj.dome_probe || sz < static_cast<uint32_t>(s_proj.dome_probe_min)) return;
  // Linear search that skips entries held by other sites. It stops at this site's entry or at the
  // first free entry, which it claims. If all entries belong to other sites, the sample is
  // dropped.
  for (DomeProbeEntry& e : s_dome_probe) {
    const uint32_t count = e.count.load(std::memory_order_relaxed);
    if (count != 0 && e.site.load(std::memory_order_relaxed) != site) continue;
    if (count == 0) e.site.store(site, std::memory_order_relaxed);
    if (sz > e.max_sz.load(std::memory_order_relaxed)) e.max_sz.store(sz, std::memory_order_relaxed);
    // Orders the site and max_sz stores before the count store. This pairs with the fences around
    // the count load in gte_dome_probe_dump.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    e.count.store(count + 1, std::memory_order_relaxed);
    return;
  }
}

int32_t gte_speculation_depth() { return s_speculation_depth; }
uint32_t gte_geometry_generation() { return s_geometry_generation; }

void gte_geometry_correction_record(uint32_t, int32_t, int32_t) {}

// Starts the record for a new NCLIP. The old newest record becomes previous, valid only when
// keep_previous is set. The newest record takes mac0 but stays invalid until gte_nclip_set_exact.
void gte_nclip_shift_records(int32_t mac0, bool keep_previous) {
  s_nclip_previous = s_nclip_last;
  s_nclip_previous.valid = s_nclip_last.valid && keep_previous;
  s_nclip_last.mac0 = mac0;
  s_nclip_last.valid = false;
  s_nclip_last.native_wide_valid = false;
}

// Marks the newest record valid and stamps it with the current geometry generation.
void gte_nclip_set_exact(int32_t sign, bool native_wide) {
  s_nclip_last.sign = sign;
  s_nclip_last.valid = true;
  s_nclip_last.native_wide_valid = native_wide;
  s_nclip_last.generation = s_geometry_generation;
}

void gte_nclip_count_exact(bool disagreement) {
  ++s_nclip_exact_count;
  if (disagreement) ++s_nclip_disagreements;
}

void gte_nclip_count_fallback() { ++s_nclip_fallbacks; }

// The per-function table is not kept yet.
void gte_nclip_func_note(uint32_t, bool, bool) {}

}  // namespace PSXVesk::GTE

extern "C" {

// Stores the ratio 3w : 4h in lowest terms. Example: 16 x 9 gives 48 : 36, gcd 12, so 4 : 3. A 4 x
// 3 display gives 12 : 12, which reduces to 1 : 1.
void gte_set_display_aspect(int w, int h) {
  // These bounds keep 3 * w and 4 * h within int32. Any other input, including zero or negative
  // sizes, resets the ratio to 1 : 1.
  if (w > 0 && h > 0 && w <= 0x20000000 && h <= 0x1FFFFFFF) {
    const int32_t a = 3 * w, b = 4 * h;
    const int32_t g = gcd32(a, b);
    s_proj.aspect_w = a / g;
    s_proj.aspect_h = b / g;
  } else {
    s_proj.aspect_w = s_proj.aspect_h = 1;
  }
}

// num is the divisor in gte_effective_h. A non-positive value in either argument restores 1 : 1.
void gte_set_fov_scale(int den, int num) {
  if (den > 0 && num > 0) {
    s_proj.fov_num = num;
    s_proj.fov_den = den;
  } else {
    s_proj.fov_num = s_proj.fov_den = 1;
  }
}

// A null pose is ignored. The pose's view offsets are copied into s_proj.view too, so view and
// pose stay equal, as gte_render_view_set also ensures.
void gte_render_pose_set(const GteRenderPose* pose) {
  if (!pose) return;
  s_proj.pose = *pose;
  s_proj.view[0] = pose->view_x;
  s_proj.view[1] = pose->view_y;
  s_proj.view[2] = pose->view_z;
  s_proj.pose_active = pose_is_active(*pose);
}

void gte_render_pose_get(GteRenderPose* pose) {
  if (pose) *pose = s_proj.pose;
}

// Updates both the view array and the pose's view fields, leaving pose_active unchanged.
void gte_render_view_set(const int32_t view[3]) {
  if (!view) return;
  memcpy(s_proj.view, view, sizeof s_proj.view);
  s_proj.pose.view_x = view[0];
  s_proj.pose.view_y = view[1];
  s_proj.pose.view_z = view[2];
}

void gte_render_view_get(int32_t view[3]) {
  if (view) memcpy(view, s_proj.view, sizeof s_proj.view);
}

void gte_ws_set_suppress(int on) { s_proj.ws_suppress = on != 0; }
void gte_ws_set_far_threshold(int sz) { s_proj.far_threshold = sz; }
int gte_ws_get_far_threshold(void) { return s_proj.far_threshold; }

// Any pointer may be null, and the statistics are reset regardless.
void gte_ws_get_sz_stats(int32_t* min_sz, int32_t* max_sz, uint32_t* count, uint32_t* far_count) {
  if (min_sz) *min_sz = s_depth.count == 0 ? 0 : s_depth.min_sz;
  if (max_sz) *max_sz = s_depth.max_sz;
  if (count) *count = s_depth.count;
  if (far_count) *far_count = s_depth.far_count;
  s_depth = DepthStats{};
}

// Keeps 3w : 4h unreduced, and only when it is wider than 1 : 1. Example: 16 x 9 gives 48 : 36,
// while 4 x 3 gives 12 : 12 and falls back to 1 : 1. The on flag is stored in either case.
void gte_ws_set_dome_expand(int on, int w, int h) {
  s_proj.dome_expand = on != 0;
  const int64_t num = 3 * static_cast<int64_t>(w), den = 4 * static_cast<int64_t>(h);
  if (w > 0 && h > 0 && den < num && num <= 0x7FFFFFFF) {
    s_proj.dome_num = static_cast<int32_t>(num);
    s_proj.dome_den = static_cast<int32_t>(den);
  } else {
    s_proj.dome_num = s_proj.dome_den = 1;
  }
}

// A negative count or a null sites pointer empties the list. A count above 32 keeps only the first
// 32 sites, and each site keeps only its low 29 bits.
void gte_ws_configure_dome_sites(const uint32_t* sites, int count) {
  int n = count < 0 ? 0 : (count > kDomeSiteMax ? kDomeSiteMax : count);
  if (!sites) n = 0;
  for (int i = 0; i < n; ++i) s_proj.dome_sites[i] = sites[i] & 0x1FFFFFFFu;
  s_proj.dome_site_count = n;
}

// The table is cleared only when the probe goes from off to on, so counts survive turning it off
// and reading them. A min_sz of 0 or less keeps the previous minimum.
void gte_dome_probe(int on, int min_sz) {
  const bool was_on = s_proj.dome_probe;
  s_proj.dome_probe = on != 0;
  if (min_sz > 0) s_proj.dome_probe_min = min_sz;
  if (on && !was_on) {
    for (DomeProbeEntry& e : s_dome_probe) {
      e.count.store(0, std::memory_order_relaxed);
      e.site.store(0, std::memory_order_relaxed);
      e.max_sz.store(0, std::memory_order_relaxed);
    }
  }
}

// Copies up to n used entries, skipping free ones, into whichever arrays are non-null, and returns
// how many were written. This can run while gte_dome_probe_note updates the table on another
// thread.
int gte_dome_probe_dump(int32_t sites[], uint32_t counts[], int32_t max_sz[], int n) {
  int out = 0;
  for (int i = 0; i < kDomeProbeEntries && out < n; ++i) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const uint32_t count = s_dome_probe[i].count.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (count == 0) continue;
    if (sites) sites[out] = static_cast<int32_t>(s_dome_probe[i].site.load(std::memory_order_relaxed));
    if (counts) counts[out] = count;
    if (max_sz) max_sz[out] = static_cast<int32_t>(s_dome_probe[i].max_sz.load(std::memory_order_relaxed));
    ++out;
  }
  return out;
}

// PGXP data is dropped at once. The NCLIP records and the generation reset now only when no
// speculation is open; otherwise they reset when the outermost speculation ends.
void gte_precision_timeline_invalidate(void) {
  pgxp_invalidate_all();
  if (s_speculation_depth > 0) {
    s_pending_invalidation = true;
  } else {
    clear_nclip_valid();
    bump_geometry_generation();
  }
}

// The outermost begin discards any earlier pending invalidation. Each begin is paired with one
// pgxp_suppress_begin.
void gte_precision_speculative_begin(void) {
  if (s_speculation_depth == 0) s_pending_invalidation = false;
  ++s_speculation_depth;
  pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
  // An unmatched end returns early without calling pgxp_suppress_end, so suppress_end calls never
  // outnumber the begins.
  if (s_speculation_depth <= 0) return;
  pgxp_suppress_end();
  // Only closing the outermost level applies a deferred invalidation.
  if (--s_speculation_depth == 0 && s_pending_invalidation) {
    clear_nclip_valid();
    bump_geometry_generation();
    s_pending_invalidation = false;
  }
}

// Only registers 12 to 15 (SXY0 to SXYP) are passed on to PGXP, and not while replay side effects
// are suppressed.
void gte_precision_store_word(uint32_t address, uint32_t reg) {
  if (reg >= 12 && reg <= 15 && !gte_replay_side_effects_suppressed())
    pgxp_store_gte_reg(address, reg);
}

int gte_geometry_correction_enabled(void) { return 0; }

void gte_nclip_exact_set_enabled(int on) { s_nclip_exact_on = on != 0; }
int gte_nclip_exact_enabled(void) { return s_nclip_exact_on ? 1 : 0; }

void gte_nclip_precise_stats(uint64_t* exact, uint64_t* fallbacks, uint64_t* disagreements) {
  if (exact) *exact = s_nclip_exact_count;
  if (fallbacks) *fallbacks = s_nclip_fallbacks;
  if (disagreements) *disagreements = s_nclip_disagreements;
}

uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }
int gte_rtp_ring_dump_json(char* buffer, size_t size) { return empty_dump(buffer, size); }
int gte_latch_dump_json(char* buffer, size_t size) { return empty_dump(buffer, size); }
int gte_intpl_ring_dump_json(char* buffer, size_t size) { return empty_dump(buffer, size); }
int gte_fstat_dump_json(char* buffer, size_t size) { return empty_dump(buffer, size); }

}  // extern "C"
