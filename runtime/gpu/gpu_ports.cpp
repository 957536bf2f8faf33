// GP0 word gathering, polylines, the GP1 control port, GPUSTAT and GPUREAD.
#include <stdio.h>
#include <stdlib.h>

#include "debug/diag.h"
#include "debug/fatal.h"
#include "frontend/frontend_services.h"
#include "runtime/core/interp.h"
#include "runtime/core/interrupts.h"
#include "runtime/gpu/gp0_predispatch.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/vram_dirty.h"
#include "runtime/gpu/ws_config.h"

namespace {

inline int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

inline bool is_polyline_terminator(uint32_t word) {
  // A word is a terminator when the top nibble of both halfwords is 5.
  return (word & 0xF000F000u) == 0x50005000u;
}

inline void polyline_vertex(uint32_t word, int32_t* x, int32_t* y) {
  *x = gpu_vertex_x(word) + g_gpu.draw_offset_x;
  *y = gpu_vertex_y(word) + g_gpu.draw_offset_y;
}

inline bool polyline_segment_fits(int32_t x, int32_t y) {
  // A segment is drawn only if it spans at most 1023 horizontally and 511 vertically. The callers
  // still advance the previous point either way.
  return abs32(g_gpu.polyline_prev_x - x) <= 1023 && abs32(g_gpu.polyline_prev_y - y) <= 511;
}

void start_command(uint32_t word) {
  GpuRegs& r = g_gpu;
  const uint8_t cmd = static_cast<uint8_t>(word >> 24);
  // Word count per opcode: 0 marks an unknown opcode and halts, a negative value marks a polyline
  // of open length, 1 runs immediately, and a larger count switches to gathering.
  const int n = gp0_command_word_count(cmd);
  if (n == 0) {
    char msg[96];
    snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", cmd, word);
    psx_fatal_halt(msg);
  }
  if (n < 0) {
    // The vertex X width rule reads the packet's source address: a polyline must not inherit
    // the address of the packet before it.
    r.gp0_cmd_source_addr = r.gp0_next_source_addr;
    r.gp0_cmd_buf[0] = word;
    // Bit 25 of the command word gives the polyline's semi-transparency, and its colour becomes
    // the first vertex colour. No vertex comes from this word; the first one arrives in the next
    // write.
    r.polyline_semi_trans = (word >> 25) & 1u;
    r.polyline_color = r.polyline_prev_c = gpu_color15(word);
    r.polyline_has_prev = 0;
    gr_set_semi_transparency(static_cast<int32_t>(r.polyline_semi_trans),
                             static_cast<int32_t>(r.semi_transparency));
    // Bit 28 selects the shaded form, which interleaves colour words with vertices.
    r.gp0_state = (word & (1u << 28)) ? GP0_STATE_SHADED_POLYLINE : GP0_STATE_POLYLINE;
    ++g_gpu_extra.gp0_draw;
    ++g_gpu_extra.opcode_count[cmd];
    return;
  }
  r.gp0_cmd_buf[0] = word;
  r.gp0_cmd_source_addr = r.gp0_next_source_addr;
  if (n == 1) {
    r.gp0_words_collected = r.gp0_words_needed = 1;
    gp0_execute_command(cmd);
    return;
  }
  r.gp0_state = GP0_STATE_GATHER;
  r.gp0_words_collected = 1;
  r.gp0_words_needed = n;
}

void gather(uint32_t word) {
  GpuRegs& r = g_gpu;
  // The buffer holds 16 words. Words past index 15 are still counted toward completion but are not
  // stored.
  if (r.gp0_words_collected < 16) r.gp0_cmd_buf[r.gp0_words_collected] = word;
  ++r.gp0_words_collected;
  if (r.gp0_words_collected >= r.gp0_words_needed) {
    // The state returns to command before execution, so any state the command sets for itself,
    // such as a VRAM stream, is not overwritten afterwards.
    r.gp0_state = GP0_STATE_COMMAND;
    gp0_execute_command(static_cast<uint8_t>(r.gp0_cmd_buf[0] >> 24));
  }
}

void flat_polyline(uint32_t word) {
  GpuRegs& r = g_gpu;
  // A terminator is recognised only once two vertices have been seen. The first two words are
  // always taken as vertices, even if they match the terminator pattern.
  if (r.polyline_has_prev >= 2 && is_polyline_terminator(word)) {
    r.gp0_state = GP0_STATE_COMMAND;
    return;
  }
  int32_t x, y;
  polyline_vertex(word, &x, &y);
  if (r.polyline_has_prev > 0 && polyline_segment_fits(x, y))
    gr_draw_line(r.polyline_prev_x, r.polyline_prev_y, x, y, r.polyline_color);
  r.polyline_prev_x = x;
  r.polyline_prev_y = y;
  // The counter saturates at 2, which is all the terminator check needs.
  if (r.polyline_has_prev < 2) ++r.polyline_has_prev;
}

void shaded_polyline(uint32_t word) {
  GpuRegs& r = g_gpu;
  int32_t x, y;
  // Shaded polylines run as a small state machine. State 0 takes the first vertex, using the
  // command word's colour. State 1 takes a colour. State 2 takes a vertex and draws. State 3 takes
  // either a terminator or the next colour. A typical sequence is cmd+c0, v0, c1, v1, c2, v2,
  // terminator.
  switch (r.polyline_has_prev) {
    case 0:
      polyline_vertex(word, &x, &y);
      r.polyline_prev_x = x;
      r.polyline_prev_y = y;
      r.polyline_prev_c = r.polyline_color;
      r.polyline_has_prev = 1;
      break;
    case 1:
      r.polyline_color = gpu_color15(word);
      r.polyline_has_prev = 2;
      break;
    case 2:
      polyline_vertex(word, &x, &y);
      if (polyline_segment_fits(x, y))
        gr_draw_shaded_line(r.polyline_prev_x, r.polyline_prev_y, r.polyline_prev_c, x, y,
                            r.polyline_color);
      r.polyline_prev_x = x;
      r.polyline_prev_y = y;
      r.polyline_prev_c = r.polyline_color;
      r.polyline_has_prev = 3;
      break;
    default:
      // The terminator is checked only after a completed vertex, never in place of a colour or
      // vertex word.
      if (is_polyline_terminator(word)) {
        r.gp0_state = GP0_STATE_COMMAND;
      } else {
        r.polyline_color = gpu_color15(word);
        r.polyline_has_prev = 2;
      }
      break;
  }
}

// Writes one pixel of the CPU-to-VRAM stream; true when the rectangle is complete.
bool stream_pixel(uint16_t half) {
  GpuRegs& r = g_gpu;
  // Both the destination column and row wrap inside VRAM.
  const uint32_t x = (static_cast<uint32_t>(r.vram_write_x) + r.vram_write_col) & 0x3FFu;
  const uint32_t y = (static_cast<uint32_t>(r.vram_write_y) + r.vram_write_row) & 0x1FFu;
  // When mask checking is on, a pixel whose destination already has bit 15 set is skipped. Its
  // column is still counted, so the rectangle keeps its shape.
  const bool masked =
      r.check_mask_bit && (gr_vram_read(static_cast<int32_t>(x), static_cast<int32_t>(y)) & 0x8000u);
  if (!masked) {
    g_gpu_vram[y * GPU_VRAM_WIDTH + x] = r.set_mask_bit ? static_cast<uint16_t>(half | 0x8000u) : half;
    // Dirty tracking marks the row only when the pixel was actually written.
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<int>(y));
  }
  // Columns advance first. Finishing a row resets the column, and finishing the last row ends the
  // rectangle.
  if (++r.vram_write_col >= r.vram_write_w) {
    r.vram_write_col = 0;
    if (++r.vram_write_row >= r.vram_write_h) return true;
  }
  return false;
}

void stream_word(uint32_t word) {
  gpu_transfer_note_upload_word(word);
  // The low halfword is written first. If the rectangle completes on it, the high halfword is not
  // written at all.
  if (stream_pixel(static_cast<uint16_t>(word)) || stream_pixel(static_cast<uint16_t>(word >> 16))) {
    gp0_commit_cpu_to_vram();
    return;
  }
  // vram_write_remaining gives a second way to finish: once nonzero, it commits when it counts
  // down to zero, even if the rectangle is not full.
  if (g_gpu.vram_write_remaining > 0 && --g_gpu.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

[[noreturn]] void unknown_gp1(uint32_t command, uint32_t word) {
  char msg[96];
  snprintf(msg, sizeof msg, "GPU GP1 unknown command 0x%02X (word 0x%08X)", command, word);
  psx_fatal_halt(msg);
}

void note_display_x(uint32_t x) {
  GpuExtra& e = g_gpu_extra;
  // The history keeps up to four distinct display X values. A repeated value leaves the order
  // unchanged.
  for (uint32_t i = 0; i < e.display_x_history_count; ++i)
    if (e.display_x_history[i] == x) return;
  if (e.display_x_history_count < 4) {
    e.display_x_history[e.display_x_history_count++] = x;
    return;
  }
  // When the history is full, the oldest entry is dropped by shifting the others down and
  // appending the new value.
  for (int i = 0; i < 3; ++i) e.display_x_history[i] = e.display_x_history[i + 1];
  e.display_x_history[3] = x;
}

bool pollhack_enabled() {
  // The environment is read only once. The hack is on only when the value starts with '1'.
  static const int on = [] {
    const char* v = getenv("PSX_POLLHACK_VBLANK");
    return v && v[0] == '1' ? 1 : 0;
  }();
  return on != 0;
}

}  // namespace

extern "C" {

void gpu_write_gp0(uint32_t word) {
  const int32_t saved_phase = g_exec_phase;
  // The execution phase reads 4 during GP0 handling and is restored afterwards, so the caller sees
  // its own phase again.
  g_exec_phase = 4;
  ++g_gpu_extra.gp0_words;
  switch (g_gpu.gp0_state) {
    case GP0_STATE_GATHER: gather(word); break;
    case GP0_STATE_CPU_TO_VRAM: stream_word(word); break;
    case GP0_STATE_POLYLINE: flat_polyline(word); break;
    case GP0_STATE_SHADED_POLYLINE: shaded_polyline(word); break;
    // Command state, and any state not listed, starts a new command with this word.
    default: start_command(word); break;
  }
  g_exec_phase = saved_phase;
}

void gpu_write_gp1(uint32_t word) {
  GpuRegs& r = g_gpu;
  GpuExtra& e = g_gpu_extra;
  // Only six bits select the GP1 command.
  const uint32_t command = (word >> 24) & 0x3Fu;
  switch (command) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
      // Leaving a CPU-to-VRAM stream closes the open upload before the state resets. Gather
      // counters and the pending word count are cleared as well.
      if (r.gp0_state == GP0_STATE_CPU_TO_VRAM) gr_vram_upload_set_open(0);
      r.gp0_state = GP0_STATE_COMMAND;
      r.gp0_words_collected = r.gp0_words_needed = 0;
      r.vram_write_remaining = 0;
      break;
    case 0x02: r.irq1_flag = 0; break;
    case 0x03: {
      const uint32_t off = word & 1u;
      // When the display is switched off from on, and margin clearing is enabled in ws mode 2, the
      // margins at every remembered display X are cleared.
      if (off && !r.display_disabled && ws_clear_reveal() && gpu_ws_mode() == 2) {
        for (uint32_t i = 0; i < e.display_x_history_count; ++i)
          gr_wide_clear_margins(static_cast<int32_t>(e.display_x_history[i]), 0, 512, 0, 3);
      }
      r.display_disabled = off;
      break;
    }
    case 0x04: r.dma_direction = word & 3u; break;
    case 0x05:
      r.display_area_x = word & 0x3FFu;
      // X keeps 10 bits and Y keeps 9.
      r.display_area_y = (word >> 10) & 0x1FFu;
      note_display_x(r.display_area_x);
      gpu_timeline_note(2, r.display_area_x, r.display_area_y);
      break;
    case 0x06:
      r.h_display_x1 = word & 0xFFFu;
      r.h_display_x2 = (word >> 12) & 0xFFFu;
      break;
    case 0x07: {
      const uint32_t y1 = word & 0x3FFu;
      const uint32_t y2 = (word >> 10) & 0x3FFu;
      const uint32_t height = y2 > y1 ? y2 - y1 : 0;
      // In 24-bit mode, a height change from a previously recorded nonzero height drops the upload
      // span and starts a three-VBlank present hold.
      if (r.display_depth && e.last_display_height != 0 && e.last_display_height != height) {
        e.upload_span_limit = 0;
        e.present_hold = 3;
      }
      r.v_display_y1 = y1;
      r.v_display_y2 = y2;
      // Only a valid range, with y1 < y2, is remembered as the last height, so an empty range does
      // not become the reference.
      if (y1 < y2) e.last_display_height = height;
      break;
    }
    case 0x08: {
      r.hres1 = word & 3u;
      r.vres = (word >> 2) & 1u;
      r.video_mode = (word >> 3) & 1u;
      psx_video_timing_set_pal(static_cast<int>(r.video_mode));
      const uint32_t depth = (word >> 4) & 1u;
      // Changing colour depth invalidates the uploaded span. Clearing interlace also forces the
      // field bit to 0.
      if (depth != r.display_depth) e.upload_span_limit = 0;
      r.display_depth = depth;
      r.vertical_interlace = (word >> 5) & 1u;
      if (!r.vertical_interlace) r.interlace_field = 0;
      r.hres2 = (word >> 6) & 1u;
      r.reverse_flag = (word >> 7) & 1u;
      break;
    }
    default:
      if (command >= 0x10 && command <= 0x1F) {
        // The low nibble selects which register is copied into the GPUREAD latch. Unlisted indices
        // leave the latch unchanged.
        switch (word & 0xFu) {
          case 2: r.gpuread_latch = r.texture_window_value; break;
          case 3:
            r.gpuread_latch = static_cast<uint32_t>(r.draw_area_left) |
                              static_cast<uint32_t>(r.draw_area_top) << 10;
            break;
          case 4:
            r.gpuread_latch = static_cast<uint32_t>(r.draw_area_right) |
                              static_cast<uint32_t>(r.draw_area_bottom) << 10;
            break;
          case 5:
            r.gpuread_latch = (static_cast<uint32_t>(r.draw_offset_x) & 0x7FFu) |
                              (static_cast<uint32_t>(r.draw_offset_y) & 0x7FFu) << 11;
            break;
          case 7: r.gpuread_latch = 2; break;
          case 8: r.gpuread_latch = 0; break;
          default: break;
        }
        break;
      }
      // GP1 commands 0x09 to 0x0F and 0x20 to 0x3F halt through unknown_gp1.
      unknown_gp1(command, word);
  }
}

uint32_t gpu_read_gpustat(void) {
  GpuRegs& r = g_gpu;
  GpuExtra& e = g_gpu_extra;
  // Every 1000th status read, if the poll hack is on, flips lcf, raises the VBlank interrupt and
  // records an event.
  if (++e.gpustat_reads >= 1000) {
    e.gpustat_reads = 0;
    if (pollhack_enabled()) {
      r.lcf ^= 1u;
      ++e.poll_hack_count;
      psx_irq_raise(PSX_IRQ_VBLANK, 0);
      event_ring_record_aux(10, 16, 0xFFFFFFFFu);
    }
  }
  uint32_t s = (r.texpage_x & 0xFu) | (r.texpage_y & 1u) << 4 | (r.semi_transparency & 3u) << 5 |
               (r.texpage_colors & 3u) << 7 | (r.dither_enabled & 1u) << 9 |
               (r.draw_to_display & 1u) << 10 | (r.set_mask_bit & 1u) << 11 |
               (r.check_mask_bit & 1u) << 12 | (r.interlace_field & 1u) << 13 |
               (r.reverse_flag & 1u) << 14 | (r.texture_disable & 1u) << 15 |
               (r.hres2 & 1u) << 16 | (r.hres1 & 3u) << 17 | (r.vres & 1u) << 19 |
               (r.video_mode & 1u) << 20 | (r.display_depth & 1u) << 21 |
               (r.vertical_interlace & 1u) << 22 | (r.display_disabled & 1u) << 23 |
               (r.irq1_flag & 1u) << 24;
  // Bit 25 is set for any nonzero DMA direction, while bits 29-30 carry the direction itself.
  if (r.dma_direction != 0) s |= 1u << 25;
  // Bits 26 and 28 are always reported as 1, and bit 27 follows vram_read_active.
  s |= 1u << 26;
  s |= (r.vram_read_active & 1u) << 27;
  s |= 1u << 28;
  s |= (r.dma_direction & 3u) << 29;
  s |= (r.lcf & 1u) << 31;
  return s;
}

}  // extern "C"
