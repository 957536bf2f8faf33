// VRAM fills, copies, CPU-to-VRAM and VRAM-to-CPU transfers, and the environment commands.
#include <string.h>

#include "debug/diag.h"
#include "frontend/frontend_services.h"
#include "runtime/core/cpu_state.h"
#include "mods/mod_runtime.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_config.h"

namespace {

// The completed upload rectangle, densely packed, as handed to the renderer.
alignas(64) uint16_t s_vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// A zero size field stands for the full extent, so a width field of 0 becomes 1024 and a height
// field of 0 becomes 512.
inline uint32_t size_or_max(uint32_t v, uint32_t max) { return v ? v : max; }

// Upload records fill s_a0 in order and stop at GPU_A0_HISTORY, while readback records in s_c0
// form a ring indexed by s_c0_total modulo GPU_C0_HISTORY; each open flag says whether data words
// of the current transfer still go to the newest record.
GpuTransferRecord s_a0[GPU_A0_HISTORY];
uint32_t s_a0_count = 0;
bool s_a0_open = false;
GpuTransferRecord s_c0[GPU_C0_HISTORY];
uint64_t s_c0_total = 0;
bool s_c0_open = false;

// Clears the record, stores the rectangle cut to 16 bits and the frame counter, and, when a debug
// CPU is present, copies pc, sp (r29), ra (r31), s1, s2, a0 and a1 so the issuing code can be
// found.
void open_record(GpuTransferRecord* rec, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  *rec = GpuTransferRecord{};
  rec->x = static_cast<uint16_t>(x);
  rec->y = static_cast<uint16_t>(y);
  rec->w = static_cast<uint16_t>(w);
  rec->h = static_cast<uint16_t>(h);
  rec->frame = static_cast<uint32_t>(s_frame_count);
  if (const CPUState* c = debug_cpu_ptr) {
    rec->pc = c->pc;
    rec->sp = c->gpr[29];
    rec->ra = c->gpr[31];
    rec->s1 = c->gpr[17];
    rec->s2 = c->gpr[18];
    rec->a0 = c->gpr[4];
    rec->a1 = c->gpr[5];
  }
}

void note_word(GpuTransferRecord* rec, uint32_t word) {
  // Only the first four words are stored, but word_count counts every word, so it can exceed the
  // number stored.
  if (rec->word_count < 4) rec->words[rec->word_count] = word;
  ++rec->word_count;
}

// After a fill in native-wide mode: the same fill over the wide target of the display buffer.
void wide_clear_after_fill(int32_t x, int32_t y, int32_t h, uint16_t colour) {
  if (!ws_native_wide_active()) return;
  const GpuExtra& e = g_gpu_extra;
  // A fill whose X equals one of the recent display start X values is repeated on the wide target
  // at once.
  for (uint32_t i = 0; i < e.display_x_history_count; ++i) {
    if (static_cast<int32_t>(e.display_x_history[i]) == x) {
      gr_wide_clear(x, y, h, colour);
      return;
    }
  }
  // Otherwise the fill must start exactly at the local viewport's left edge, with a known display
  // height and a draw area that is not inverted and overlaps the viewport's columns.
  int32_t left = 0, width = 0;
  if (!ws_local_viewport_layout(&left, nullptr, &width, nullptr) || width <= 0) return;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const GpuRegs& r = g_gpu;
  if (info.height > 0 && r.draw_area_right >= left && r.draw_area_left < left + width &&
      r.draw_area_bottom >= r.draw_area_top && x == left)
    gr_wide_clear(x, y, h, colour);
}

}  // namespace

extern "C" {

void gpu_cmd_fill(void) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  // The masks round X down to a multiple of 16 and round the width up to one: a width field of 17
  // gives (17 + 15) & 0x7F0 = 32, and 0x3FF gives 1024. Height is used as given, so a zero height
  // stays zero, unlike copies and transfers.
  const int32_t x = static_cast<int32_t>(w[1] & 0x3F0u);
  const int32_t y = static_cast<int32_t>((w[1] >> 16) & 0x1FFu);
  const int32_t width = static_cast<int32_t>(((w[2] & 0x3FFu) + 15u) & 0x7F0u);
  const int32_t h = static_cast<int32_t>((w[2] >> 16) & 0x1FFu);
  const uint16_t colour = gpu_color15(w[0]);
  gr_fill_rect(x, y, width, h, colour);
  gpu_timeline_note(9, w[1] & 0x01FF03F0u, (w[2] & 0x01FF0000u) | static_cast<uint32_t>(width));
  // The wide clear receives no width; it works from X, Y and height alone.
  wide_clear_after_fill(x, y, h, colour);
}

void gpu_cmd_copy(void) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  // Source corner comes from word 1, destination from word 2 and size from word 3, where a zero
  // size field means the full width or height.
  gr_copy_rect(static_cast<int32_t>(w[1] & 0x3FFu), static_cast<int32_t>((w[1] >> 16) & 0x1FFu),
               static_cast<int32_t>(w[2] & 0x3FFu), static_cast<int32_t>((w[2] >> 16) & 0x1FFu),
               static_cast<int32_t>(size_or_max(w[3] & 0x3FFu, 1024)),
               static_cast<int32_t>(size_or_max((w[3] >> 16) & 0x1FFu, 512)));
}

void gpu_cmd_cpu_to_vram_start(void) {
  GpuRegs& r = g_gpu;
  const uint32_t* w = r.gp0_cmd_buf;
  r.vram_write_x = static_cast<uint16_t>(w[1] & 0x3FFu);
  r.vram_write_y = static_cast<uint16_t>((w[1] >> 16) & 0x1FFu);
  r.vram_write_w = static_cast<uint16_t>(size_or_max(w[2] & 0x3FFu, 1024));
  r.vram_write_h = static_cast<uint16_t>(size_or_max((w[2] >> 16) & 0x1FFu, 512));
  // The renderer is told of the upload rectangle before any data word arrives.
  gr_vram_upload_begin(r.vram_write_x, r.vram_write_y, r.vram_write_w, r.vram_write_h);
  // Once the history is full s_a0_open stays false, so later uploads go unrecorded and their words
  // are dropped by gpu_transfer_note_upload_word.
  s_a0_open = s_a0_count < GPU_A0_HISTORY;
  if (s_a0_open)
    open_record(&s_a0[s_a0_count++], r.vram_write_x, r.vram_write_y, r.vram_write_w,
                r.vram_write_h);
  r.vram_write_col = r.vram_write_row = 0;
  const uint32_t pixels = static_cast<uint32_t>(r.vram_write_w) * r.vram_write_h;
  // Each data word carries two 16-bit pixels, rounded up: a 3x3 upload of 9 pixels takes 5 words.
  r.vram_write_remaining = (pixels + 1u) / 2u;
  if (pixels != 0) r.gp0_state = GP0_STATE_CPU_TO_VRAM;
}

void gp0_commit_cpu_to_vram(void) {
  GpuRegs& r = g_gpu;
  const uint32_t x = r.vram_write_x, y = r.vram_write_y;
  const uint32_t w = r.vram_write_w, h = r.vram_write_h;
  if (w != 0 && h != 0) {
    uint16_t* dst = s_vram_write_pixels;
    // Packs the rectangle as it stands in g_gpu_vram into s_vram_write_pixels, w pixels per row,
    // with the row index wrapping at 512.
    for (uint32_t row = 0; row < h; ++row, dst += w) {
      const uint16_t* src = g_gpu_vram + ((y + row) & 0x1FFu) * GPU_VRAM_WIDTH;
      // A row inside the 1024-pixel width is copied whole; a row crossing the right edge wraps
      // column by column, so x = 1000, w = 48 reads columns 1000..1023 and then 0..23.
      if (x + w <= GPU_VRAM_WIDTH) {
        memcpy(dst, src + x, w * sizeof(uint16_t));
      } else {
        for (uint32_t col = 0; col < w; ++col) dst[col] = src[(x + col) & 0x3FFu];
      }
    }
  }
  gr_vram_upload_commit(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                        static_cast<int32_t>(h), s_vram_write_pixels);
  GpuExtra& e = g_gpu_extra;
  // In 24-bit display mode, an upload at least 256 wide made while no present hold runs widens
  // upload_span_limit to its right edge, clamped to 1024: x = 640, w = 512 gives 1024.
  if (r.display_depth && w >= 256 && e.present_hold <= 0) {
    const int32_t right = static_cast<int32_t>(x + w < 1024 ? x + w : 1024);
    if (right > e.upload_span_limit) e.upload_span_limit = right;
  }
  // Returns the port to command decoding and closes the upload record, so words after this point
  // are not noted.
  r.gp0_state = GP0_STATE_COMMAND;
  r.vram_write_remaining = 0;
  s_a0_open = false;
  text_xlate_vram_upload(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                         static_cast<int>(h));
}

void gpu_cmd_vram_to_cpu_start(void) {
  GpuRegs& r = g_gpu;
  const uint32_t* w = r.gp0_cmd_buf;
  r.vram_read_x = static_cast<uint16_t>(w[1] & 0x3FFu);
  r.vram_read_y = static_cast<uint16_t>((w[1] >> 16) & 0x1FFu);
  r.vram_read_w = static_cast<uint16_t>(size_or_max(w[2] & 0x3FFu, 1024));
  r.vram_read_h = static_cast<uint16_t>(size_or_max((w[2] >> 16) & 0x1FFu, 512));
  r.vram_read_col = r.vram_read_row = 0;
  r.vram_read_active = 1;
  // Once the ring is full the oldest slot is overwritten; s_c0_total keeps counting every
  // readback.
  open_record(&s_c0[s_c0_total % GPU_C0_HISTORY], r.vram_read_x, r.vram_read_y, r.vram_read_w,
              r.vram_read_h);
  ++s_c0_total;
  s_c0_open = true;
}

void gpu_transfer_note_upload_word(uint32_t word) {
  // s_a0_open is only set right after a record is opened, so s_a0_count is at least 1 here.
  if (s_a0_open) note_word(&s_a0[s_a0_count - 1], word);
}

uint32_t gpu_get_a0_count(void) { return s_a0_count; }
const GpuTransferRecord* gpu_get_a0_history(void) { return s_a0; }
uint64_t gpu_get_c0_total(void) { return s_c0_total; }
// Number of valid ring slots: the total until the ring first fills, then its size.
uint32_t gpu_get_c0_count(void) {
  return static_cast<uint32_t>(s_c0_total < GPU_C0_HISTORY ? s_c0_total : GPU_C0_HISTORY);
}
const GpuTransferRecord* gpu_get_c0_history(void) { return s_c0; }

uint32_t gpu_read_gpuread(void) {
  GpuRegs& r = g_gpu;
  // With no readback active, GPUREAD returns the last latched word again.
  if (!r.vram_read_active) return r.gpuread_latch;
  // Reads one pixel and advances; true when the rectangle is done.
  auto read_pixel = [&r](uint32_t* out) {
    *out = gr_vram_read(static_cast<int32_t>((r.vram_read_x + r.vram_read_col) & 0x3FFu),
                        static_cast<int32_t>((r.vram_read_y + r.vram_read_row) & 0x1FFu));
    if (++r.vram_read_col >= r.vram_read_w) {
      r.vram_read_col = 0;
      if (++r.vram_read_row >= r.vram_read_h) return true;
    }
    return false;
  };
  // Each read packs two pixels, the first in the low half; if the rectangle ends after the first,
  // the high half is 0. A 3x1 readback gives pixels 0 and 1, then pixel 2 with zero, and ends.
  uint32_t lo = 0, hi = 0;
  bool done = read_pixel(&lo);
  if (!done) done = read_pixel(&hi);
  r.gpuread_latch = lo | hi << 16;
  // The latched word goes to the newest ring slot, the one opened by gpu_cmd_vram_to_cpu_start.
  if (s_c0_open) note_word(&s_c0[(s_c0_total - 1) % GPU_C0_HISTORY], r.gpuread_latch);
  if (done) {
    r.vram_read_active = 0;
    s_c0_open = false;
  }
  return r.gpuread_latch;
}

void gpu_cmd_env(uint8_t command, uint32_t word) {
  GpuRegs& r = g_gpu;
  // Each case stores the fields of its word and pushes them to the renderer; any other command is
  // ignored.
  switch (command) {
    case 0xE1:
      r.texpage_x = word & 0xFu;
      r.texpage_y = (word >> 4) & 1u;
      r.semi_transparency = (word >> 5) & 3u;
      r.texpage_colors = (word >> 7) & 3u;
      r.dither_enabled = (word >> 9) & 1u;
      gr_set_dither(static_cast<int32_t>(r.dither_enabled));
      r.draw_to_display = (word >> 10) & 1u;
      r.texture_disable = (word >> 11) & 1u;
      break;
    case 0xE2:
      r.texture_window_value = word & 0xFFFFFu;
      gr_set_texture_window(r.texture_window_value);
      break;
    case 0xE3:
    case 0xE4:
      if (command == 0xE3) {
        r.draw_area_left = static_cast<int32_t>(word & 0x3FFu);
        r.draw_area_top = static_cast<int32_t>((word >> 10) & 0x3FFu);
      } else {
        r.draw_area_right = static_cast<int32_t>(word & 0x3FFu);
        r.draw_area_bottom = static_cast<int32_t>((word >> 10) & 0x3FFu);
      }
      // Both corners are pushed together after either changes, so the renderer may see a new
      // corner paired with the previous value of the other.
      split_trace_note_draw_area();
      gr_set_draw_area(r.draw_area_left, r.draw_area_top, r.draw_area_right, r.draw_area_bottom);
      ws_nw_sync_target();
      if (command == 0xE3)
        gpu_timeline_note(3, static_cast<uint32_t>(r.draw_area_left),
                          static_cast<uint32_t>(r.draw_area_top));
      break;
    case 0xE5: {
      // Offsets are 11-bit signed: a field of 0x7FF gives -1 and 0x400 gives -1024.
      r.draw_offset_x = gpu_sext11(word);
      r.draw_offset_y = gpu_sext11(word >> 11);
      GpuExtra& e = g_gpu_extra;
      // Tracks this frame's lowest and highest Y offset and how many were set, for
      // gpu_roll_draw_offset_stats.
      if (r.draw_offset_y < e.offset_y_min) e.offset_y_min = r.draw_offset_y;
      if (r.draw_offset_y > e.offset_y_max) e.offset_y_max = r.draw_offset_y;
      ++e.offset_y_count;
      gr_set_draw_offset(r.draw_offset_x, r.draw_offset_y);
      break;
    }
    case 0xE6:
      r.set_mask_bit = word & 1u;
      r.check_mask_bit = (word >> 1) & 1u;
      gr_set_mask_bits(static_cast<int32_t>(r.set_mask_bit), static_cast<int32_t>(r.check_mask_bit));
      break;
    default: break;
  }
}

void gpu_roll_draw_offset_stats(void) {
  GpuExtra& e = g_gpu_extra;
  // A frame with no offset commands keeps the previous frame's figures instead of overwriting them
  // with the sentinels.
  if (e.offset_y_count > 0) {
    e.last_offset_y_min = e.offset_y_min;
    e.last_offset_y_max = e.offset_y_max;
    e.last_offset_y_count = e.offset_y_count;
  }
  // The sentinels make the first offset of the next frame replace both the minimum and the
  // maximum.
  e.offset_y_min = 0x7FFFFFFF;
  e.offset_y_max = -0x7FFFFFFF;
  e.offset_y_count = 0;
}

}  // extern "C"
