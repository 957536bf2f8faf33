// GTE enhancement state: projection settings the commands read (display aspect, field of view,
// render view and pose, widescreen squeeze and far-geometry expansion, dome probe), the
// precision timeline, the NCLIP sign records and the diagnostic entry points. Everything starts
// at values under which the commands give the console's results.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Alternative-camera pose of a render pass (76 bytes, all s32).
typedef struct GteRenderPose {
  int32_t size;        // record size in bytes; 0 = no pose
  int32_t matrix[9];   // row-major, 4.12
  int32_t view_x, view_y, view_z;
  int32_t override_mode;  // non-zero: projection override
  int32_t override_href;  // reference distance; 0 = none
  int32_t override_sx, override_sy;
  int32_t override_ox, override_oy;  // 16.16
} GteRenderPose;

// Display and projection.
void gte_set_display_aspect(int w, int h);
void gte_set_fov_scale(int den, int num);
void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* pose);
void gte_render_view_set(const int32_t view[3]);
void gte_render_view_get(int32_t view[3]);

// Widescreen squeeze and far-geometry expansion.
void gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int sz);
int gte_ws_get_far_threshold(void);
// Reads the depth statistics (min is 0 when nothing was counted), then resets them.
void gte_ws_get_sz_stats(int32_t* min_sz, int32_t* max_sz, uint32_t* count, uint32_t* far_count);
void gte_ws_set_dome_expand(int on, int w, int h);
void gte_ws_configure_dome_sites(const uint32_t* sites, int count);
void gte_dome_probe(int on, int min_sz);
int gte_dome_probe_dump(int32_t sites[], uint32_t counts[], int32_t max_sz[], int n);

// Precision timeline and speculation.
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
// SWC2 of a GTE data register to guest memory: carries the SXY shadows along.
void gte_precision_store_word(uint32_t address, uint32_t reg);

// Geometry correction (the cache itself is not kept yet: always off).
int gte_geometry_correction_enabled(void);

// Exact NCLIP sign switch.
void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);
void gte_nclip_precise_stats(uint64_t* exact, uint64_t* fallbacks, uint64_t* disagreements);

// Diagnostic rings that are not kept: each returns 0; the dump functions store an empty
// string into a non-null buffer of non-zero size.
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buffer, size_t size);
int gte_latch_dump_json(char* buffer, size_t size);
int gte_intpl_ring_dump_json(char* buffer, size_t size);
int gte_fstat_dump_json(char* buffer, size_t size);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(GteRenderPose) == 76, "the pose record is 19 s32");

namespace PSXVesk::GTE {

// What the perspective transform reads; filled by the setters above.
struct GteProjectionSettings {
  int32_t view[3];
  bool pose_active;
  GteRenderPose pose;
  int32_t aspect_w, aspect_h;  // display ratio R_w : R_h
  int32_t fov_num, fov_den;
  bool ws_suppress;
  int32_t far_threshold;
  bool dome_expand;
  int32_t dome_num, dome_den;
  int32_t dome_site_count;
  uint32_t dome_sites[32];
  bool dome_probe;
  int32_t dome_probe_min;
};
const GteProjectionSettings& gte_projection_settings();

// H after the field-of-view scale (H unchanged under netplay, with a one-time notice).
uint16_t gte_effective_h(uint16_t h);
// Depth statistics of the squeeze and dome steps.
void gte_ws_note_depth(uint32_t sz, bool far);
// One projection seen by the dome probe (site key, SZ3).
void gte_dome_probe_note(uint32_t site, uint32_t sz);

int32_t gte_speculation_depth();
uint32_t gte_geometry_generation();
// Sub-pixel position of a projected vertex by its screen word (no cache yet: nothing).
void gte_geometry_correction_record(uint32_t word, int32_t x, int32_t y);

// NCLIP sign records.
void gte_nclip_shift_records(int32_t mac0, bool keep_previous);
void gte_nclip_set_exact(int32_t sign, bool native_wide);
void gte_nclip_count_exact(bool disagreement);
void gte_nclip_count_fallback();
void gte_nclip_func_note(uint32_t key, bool disagreement, bool at_limit);

}  // namespace PSXVesk::GTE
#endif
