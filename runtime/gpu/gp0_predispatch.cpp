// GP0 packet pre-dispatch: opcode statistics, the 3-D-seen note, the per-packet wide view and
// margin clears, the census, overhang statistics, backdrop sampling and the split-screen UI
// repeat pass, in packet order.
#include "runtime/gpu/gp0_predispatch.h"

#include <stdlib.h>

#include "frontend/frontend_services.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gp0_decode.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_config.h"
#include "runtime/gpu/ws_hud.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/gpu/ws_reveal.h"
#include "runtime/gpu/ws_tagging.h"

namespace {

// Frame stamps start 1000 frames back through unsigned wrap, so at frame 0 they match neither
// frame nor frame - 1u.
constexpr uint32_t kPastFrames = 1000;

uint32_t s_3d_frame = 0u - kPastFrames;
int s_3d_this_frame = 0;
uint32_t s_3d_note_frame = 0u - kPastFrames;

// Indexed by draw-area top row (0-511). Frames are stored as frame+1 so a zeroed entry never
// matches frame 0.
int32_t s_clear_frame_marker[512];
int32_t s_clear_sample_marker[512];

uint32_t s_overhang_frame = 0u - kPastFrames;
int32_t s_overhang_count = 0;
int32_t s_overhang_prev_count = 0;
uint32_t s_overhang_last_frame = 0u - kPastFrames;
uint32_t s_overhang_last_consecutive = 0u - kPastFrames;

uint32_t s_backdrop_frame = 0u - kPastFrames;
bool s_backdrop_started = false;

int s_census_on = 0;
Gp0CensusRecord* s_census = nullptr;
uint64_t s_census_seq = 0;

// -1 outside a repeat; 0 and 1 during the two dispatches of a repeated UI packet.
int32_t s_ui_pass = -1;

inline uint32_t current_frame() { return static_cast<uint32_t>(s_frame_count); }

inline bool is_drawing(uint8_t c) { return c >= 0x20 && c < 0x80; }

// The local viewport's width in a split layout, else the display width (0 when unknown).
int32_t local_display_width() {
  int32_t half = 0;
  if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
  const int32_t w = ws_disp_w();
  return w;
}

bool left_is_display_x(int32_t left) {
  const GpuExtra& e = g_gpu_extra;
  for (uint32_t i = 0; i < e.display_x_history_count; ++i)
    if (static_cast<int32_t>(e.display_x_history[i]) == left) return true;
  return false;
}

void wide_view(uint8_t cmd, uint32_t frame) {
  const bool arena = ws_bg2d_arena(nullptr, nullptr) != 0;
  if (!ws_view_anchor_first_set() && !arena) return;
  const bool anchor = ws_view_anchor_configured() != 0;
  const bool nw = gpu_ws_mode() == 2 && !gpu_ws_present_native_43();
  const int32_t lw = local_display_width();
  const GpuRegs& r = g_gpu;
  WsView view;
  ws_view_current(&view);
  // Margins are cleared at most once per top row per frame, or per layer-0 sample count when an
  // arena exists.
  if (is_drawing(cmd) && nw && lw <= 384 && (anchor || arena)) {
    const int32_t top = r.draw_area_top;
    if ((arena || view.shift != 0 || view.left_pad != 0) && top >= 0 && top < 512) {
      const int32_t marker = arena ? ws_bg_layer0_sample_count() : static_cast<int32_t>(frame + 1u);
      const int32_t have = arena ? s_clear_sample_marker[top] : s_clear_frame_marker[top];
      if (have != marker && left_is_display_x(r.draw_area_left)) {
        s_clear_frame_marker[top] = static_cast<int32_t>(frame + 1u);
        s_clear_sample_marker[top] = ws_bg_layer0_sample_count();
        // The height is inclusive: bottom - top + 1.
        gr_wide_clear_margins(r.draw_area_left, top, r.draw_area_bottom - top + 1, 0, 3);
      }
    }
  }
  // The per-packet view replaces the current one. Packets in the left HUD range, or with an
  // explicit HUD anchor, get zero shift and padding.
  ws_view_packet(&view);
  if (nw) {
    uint32_t lo = 0, hi = 0;
    const uint32_t src = r.gp0_cmd_source_addr & 0x1FFFFFFFu;
    int32_t hud_anchor = 0;
    if (ws_left_hud_packet_range(&lo, &hi) && hi > lo && src >= lo && src < hi) {
      view.shift = view.left_pad = view.right_pad = 0;
    } else if ((!arena || !ws_tagged_world_primitive()) && ws_explicit_hud_anchor(&hud_anchor)) {
      view.shift = view.left_pad = view.right_pad = 0;
    }
  }
  const int32_t narrow_w = lw == 0 ? 320 : lw;
  // Narrow only with an anchor configured, in mode 2 without native 4:3, and at a local width of
  // 384 or less (0 counts as 320).
  const int32_t narrow = anchor && nw && narrow_w < 385 ? 1 : 0;
  gr_wide_set_view(narrow, view.shift, view.left_pad, view.right_pad);
}

int16_t scratch_half(uint32_t addr) {
  uint32_t word = 0;
  psx_peek_word(addr & ~3u, &word);
  // Bit 1 of addr picks the high half of the aligned word. Example: 0x1F800176 reads the upper 16
  // bits of the word at 0x1F800174.
  return static_cast<int16_t>((addr & 2u) ? word >> 16 : word & 0xFFFFu);
}

void census_record(uint8_t cmd, uint32_t frame, int32_t min_x, int32_t max_x) {
  if (!s_census) {
    s_census = static_cast<Gp0CensusRecord*>(calloc(GP0_CENSUS_RECORDS, sizeof(Gp0CensusRecord)));
    // The ring is allocated on first use; an allocation failure turns the census off.
    if (!s_census) {
      s_census_on = 0;
      return;
    }
  }
  const GpuRegs& r = g_gpu;
  int32_t x0, y0;
  parse_vertex(r.gp0_cmd_buf[1], &x0, &y0);
  // Masking by GP0_CENSUS_RECORDS - 1 makes the ring wrap, so the newest records overwrite the
  // oldest while s_census_seq keeps counting.
  Gp0CensusRecord& rec = s_census[s_census_seq & (GP0_CENSUS_RECORDS - 1u)];
  rec.frame = frame;
  rec.source_addr = r.gp0_cmd_source_addr;
  rec.camera_x = scratch_half(0x1F800176u);
  rec.camera_y = scratch_half(0x1F800186u);
  rec.x0 = static_cast<int16_t>(x0);
  rec.y0 = static_cast<int16_t>(y0);
  rec.min_x = static_cast<int16_t>(min_x);
  rec.max_x = static_cast<int16_t>(max_x);
  rec.draw_area_left = static_cast<int16_t>(r.draw_area_left);
  rec.opcode = cmd;
  rec.tagged = static_cast<uint8_t>(psx_ws_prim_is_tagged() ? 1 : 0);
  ++s_census_seq;
}

void note_overhang(uint32_t frame) {
  if (s_overhang_frame != frame) {
    // The previous count carries over only from the immediately preceding frame.
    s_overhang_prev_count = s_overhang_frame == frame - 1u ? s_overhang_count : 0;
    s_overhang_frame = frame;
    s_overhang_count = 1;
  } else {
    ++s_overhang_count;
  }
  // More than 3 overhangs in a frame stamps it. Example: 4 overhangs in frame 10 and again in 11
  // set the last and consecutive stamps to 11.
  if (s_overhang_count > 3 && s_overhang_last_frame != frame) {
    if (s_overhang_last_frame == frame - 1u) s_overhang_last_consecutive = frame;
    s_overhang_last_frame = frame;
  }
}

void backdrop_sample(uint8_t cmd, uint32_t frame) {
  if (gpu_ws_mode() != 2 || ws_nw_configured_offset() <= 0) return;
  // ws_bdx_begin_frame runs once per frame, on the first packet sampled in it.
  if (!s_backdrop_started || s_backdrop_frame != frame) {
    s_backdrop_started = true;
    s_backdrop_frame = frame;
    ws_bdx_begin_frame(frame);
  }
  const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
  // Untagged, non-backdrop, non-host textured rectangles feed their box in packet coordinates.
  // Polygons and lines evaluate any pending sample.
  if (cmd >= 0x60 && (w0 & (1u << 26))) {
    if (psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() || ws_bg2d_host_packet()) return;
    int32_t x0, y0;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x0, &y0);
    int32_t w, h;
    switch ((cmd >> 3) & 3u) {
      case 1: w = h = 1; break;
      case 2: w = h = 8; break;
      case 3: w = h = 16; break;
      default:
        w = static_cast<int32_t>(g_gpu.gp0_cmd_buf[3] & 0x3FFu);
        h = static_cast<int32_t>((g_gpu.gp0_cmd_buf[3] >> 16) & 0x1FFu);
        break;
    }
    ws_bdx_rect(x0, y0, x0 + w, y0 + h);
  } else if (cmd < 0x60 && ws_bdx_pending()) {
    ws_bdx_evaluate();
  }
}

bool ui_repeat_wanted(uint8_t cmd) {
  const bool rect = cmd >= 0x60 && cmd < 0x80;
  const bool quad = (cmd >= 0x28 && cmd < 0x30) || (cmd >= 0x38 && cmd < 0x40);
  if (!rect && !quad) return false;
  if (!ws_netplay_local_viewport() || gpu_ws_mode() == 2) return false;
  // The repeat needs both split halves seen within the last 8 ages and a prepass flag on this
  // packet's key.
  if (g_gpu_extra.split_half_age[0] > 8 || g_gpu_extra.split_half_age[1] > 8) return false;
  if (!ws_local_viewport_gate_passes() || psx_ws_prim_is_tagged()) return false;
  if (!ws_auto_ui_item()) return false;
  return ws_prepass_repeat_flagged(psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr)) != 0;
}

}  // namespace

extern "C" {

void gp0_execute_command(uint8_t cmd) {
  const uint32_t frame = current_frame();
  GpuExtra& e = g_gpu_extra;
  ++e.opcode_count[cmd];
  if (s_3d_note_frame != frame) {
    s_3d_note_frame = frame;
    s_3d_this_frame = 0;
  }
  // Opcodes 0x30-0x3F, the gouraud polygons, mark the frame as 3-D.
  if ((cmd >> 4) == 3) {
    s_3d_this_frame = 1;
    s_3d_frame = frame;
  }

  // The wide view is set before dispatch so this packet draws with it.
  wide_view(cmd, frame);

  if (!is_drawing(cmd)) {
    if (cmd <= 0x01) ++e.gp0_nop;
    else if (cmd == 0x02) ++e.gp0_fill;
    else if (cmd >= 0x80 && cmd < 0xE0) ++e.gp0_copy;
    else if (cmd >= 0xE1 && cmd <= 0xE6) ++e.gp0_env;
  } else {
    int32_t min_x = 0, max_x = 0;
    prim_sx_extent(cmd, &min_x, &max_x);
    if (s_census_on) census_record(cmd, frame, min_x, max_x);
    if (cmd < 0x40 && !psx_ws_prim_is_tagged()) {
      int32_t w = local_display_width();
      if (w == 0) w = 320;
      // Untagged polygons reaching more than 24 pixels past either side of the local width count
      // as overhangs.
      if (min_x < -24 || max_x > w + 24) note_overhang(frame);
    }
    backdrop_sample(cmd, frame);
    ++e.gp0_draw;
  }

  // A repeated UI packet is dispatched twice, with pass index 0 and then 1, and the index is
  // restored to -1.
  if (ui_repeat_wanted(cmd)) {
    s_ui_pass = 0;
    gp0_dispatch_command(cmd);
    s_ui_pass = 1;
    gp0_dispatch_command(cmd);
    s_ui_pass = -1;
    return;
  }
  gp0_dispatch_command(cmd);
}

int32_t gp0_ui_pass_index(void) { return s_ui_pass; }
uint32_t gp0_3d_seen_frame(void) { return s_3d_frame; }
int gp0_3d_seen_this_frame(void) {
  // 0 until a 3-D packet has been noted in the current frame.
  return s_3d_note_frame == current_frame() ? s_3d_this_frame : 0;
}
uint32_t gp0_overhang_last_frame(void) { return s_overhang_last_frame; }
uint32_t gp0_overhang_last_consecutive_frame(void) { return s_overhang_last_consecutive; }

void gpu_ws_census_set(int on) { s_census_on = on ? 1 : 0; }
int gpu_ws_census_enabled(void) { return s_census_on; }
const Gp0CensusRecord* gp0_census_ring(uint64_t* sequence) {
  if (sequence) *sequence = s_census_seq;
  return s_census;
}

void gp0_predispatch_reset(void) {
  // Stamps are set 1000 frames before now so they match neither this frame nor the last. The
  // census ring and the clear markers are kept.
  const uint32_t past = current_frame() - kPastFrames;
  s_3d_frame = past;
  s_overhang_frame = past;
  s_overhang_last_frame = past;
  s_overhang_last_consecutive = past;
  s_overhang_count = s_overhang_prev_count = 0;
  s_backdrop_started = false;
  s_ui_pass = -1;
}

}  // extern "C"
