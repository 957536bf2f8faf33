// GPU ports: GP0 (0x1F801810 writes), GP1 (0x1F801814 writes), GPUREAD and GPUSTAT, the host
// VRAM the GPU owns, and the GPU's life cycle. Emulation thread only.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Once per machine reset, after the memory bus and before DMA.
void gpu_init(void);
// Register reset; a non-zero flag also zeroes VRAM and marks every row dirty.
void gpu_reset_state(int clear_vram);
void gpu_set_power_on_video_mode(int pal);

void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
// Guest address of the next GP0 word (0x1F801810 for CPU port writes).
void gpu_set_gp0_source(uint32_t addr);
// Packet length in words of a GP0 command byte; -1 polyline, 0 no such command.
int gpu_gp0_command_word_count(uint8_t command);

// 1024 x 512 16-bit pixels, row-major.
uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);

typedef struct GpuDrawArea {
  int32_t left, top, right, bottom, offset_x, offset_y;
} GpuDrawArea;
void gpu_get_draw_area(GpuDrawArea* out);
// The renderer's pixel; 0 outside VRAM.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy);
uint32_t gpu_get_opcode_count(uint8_t command);
void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2);
// Synthetic VBlanks raised by the GPUSTAT poll hack.
uint64_t gpu_get_poll_hack_count(void);

// Transfer histories (diagnostics): the first 128 CPU-to-VRAM transfers since start and the
// last 256 VRAM-to-CPU transfers. Registers are those of the CPU context registered for
// diagnostics when the transfer began (0 without one).
typedef struct GpuTransferRecord {
  uint16_t x, y, w, h;
  uint32_t words[4];   // first four data words written or read
  uint32_t word_count;
  uint32_t pc, sp, ra, s1, s2, a0, a1;
  uint32_t frame;
} GpuTransferRecord;
#define GPU_A0_HISTORY 128u
#define GPU_C0_HISTORY 256u
uint32_t gpu_get_a0_count(void);
const GpuTransferRecord* gpu_get_a0_history(void);
// Transfers ever started; record n is at index n % GPU_C0_HISTORY.
uint64_t gpu_get_c0_total(void);
uint32_t gpu_get_c0_count(void);
const GpuTransferRecord* gpu_get_c0_history(void);

#ifdef __cplusplus
}
#endif
