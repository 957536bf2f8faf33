// GPU register file and the state the port, decoder, display and VBlank modules share.
// Internal to the GPU subsystem: other subsystems use gpu.h, gpu_display.h and gpu_vblank.h.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512
#define GPU_PORT_GP0 0x1F801810u
#define GPU_NO_SOURCE 0xFFFFFFFFu

enum {
  GP0_STATE_COMMAND = 0,
  GP0_STATE_GATHER = 1,
  GP0_STATE_CPU_TO_VRAM = 2,
  GP0_STATE_POLYLINE = 3,
  GP0_STATE_SHADED_POLYLINE = 4
};

typedef struct GpuRegs {
  uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
  uint32_t dither_enabled, draw_to_display, texture_disable;
  uint32_t texture_window_value;
  uint32_t set_mask_bit, check_mask_bit;
  uint32_t interlace_field, reverse_flag;
  int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
  int32_t draw_offset_x, draw_offset_y;
  uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
  uint32_t display_disabled, irq1_flag, dma_direction, lcf;
  uint32_t display_area_x, display_area_y;
  uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
  uint32_t gpuread_latch;
  uint32_t gp0_state;
  uint32_t gp0_cmd_buf[16];
  int32_t gp0_words_collected, gp0_words_needed;
  uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
  uint16_t polyline_color;
  int32_t polyline_prev_x, polyline_prev_y;
  uint16_t polyline_prev_c;
  uint32_t polyline_semi_trans;
  uint32_t polyline_has_prev;
  uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
  uint32_t vram_write_remaining;
  uint32_t vram_read_active;
  uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
} GpuRegs;

// State of the port module beyond the register file.
typedef struct GpuExtra {
  uint32_t power_on_video_mode;
  uint32_t gpustat_reads;  // restarts at every VBlank
  uint64_t poll_hack_count;
  uint32_t display_x_history[4];
  uint32_t display_x_history_count;
  int32_t upload_span_limit;  // 24-bit display: right edge of the widest upload, 0 = none
  int32_t present_hold;       // VBlanks left of the 24-bit present hold
  int32_t present_hold_active;
  uint32_t last_display_height;
  uint64_t gp0_words;
  uint32_t opcode_count[256];
  uint64_t gp0_nop, gp0_fill, gp0_draw, gp0_env, gp0_copy;
  int32_t offset_y_min, offset_y_max, offset_y_count;
  int32_t last_offset_y_min, last_offset_y_max, last_offset_y_count;
  uint8_t split_half_age[2];  // frames since each half of a split screen was seen, 255 = never
} GpuExtra;

extern GpuRegs g_gpu;
extern GpuExtra g_gpu_extra;
extern uint16_t g_gpu_vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// Packet length in words; -1 for polylines, 0 for commands that do not exist.
int gp0_command_word_count(uint8_t command);
// 1 when the current packet's vertices carry 16-bit X (the vertex X width rule).
int gpu_vertex_x_is_wide(void);
// A vertex word's X by the width rule, and its 11-bit Y.
int32_t gpu_vertex_x(uint32_t word);
static inline int32_t gpu_sext11(uint32_t v) {
  return (int32_t)((v & 0x7FFu) ^ 0x400u) - 0x400;
}
static inline int32_t gpu_vertex_y(uint32_t word) { return gpu_sext11(word >> 16); }
// 24-bit colour word to 15 bits.
static inline uint16_t gpu_color15(uint32_t word) {
  return (uint16_t)(((word >> 3) & 0x1Fu) | ((word >> 11) & 0x1Fu) << 5 |
                    ((word >> 19) & 0x1Fu) << 10);
}

// Commands the decoder hands back to the port's module (environment, fills, copies and the
// starts of transfers).
void gpu_cmd_fill(void);
void gpu_cmd_copy(void);
void gpu_cmd_cpu_to_vram_start(void);
void gpu_cmd_vram_to_cpu_start(void);
void gpu_cmd_env(uint8_t command, uint32_t word);
void gp0_commit_cpu_to_vram(void);
// A data word of the CPU-to-VRAM stream, for the transfer history.
void gpu_transfer_note_upload_word(uint32_t word);
// The frame's draw-offset statistics roll over (VBlank).
void gpu_roll_draw_offset_stats(void);

#ifdef __cplusplus
}
#endif
