// State and helpers shared by the DMA controller's source files (not part of its interface).
#pragma once
#include <stdint.h>

#include "runtime/core/dma.h"
#include "runtime/core/gpu_ll_walker.h"

namespace psx_dma {

constexpr uint32_t kChcrFromRam = 1u << 0;
constexpr uint32_t kChcrStepDown = 1u << 1;
constexpr uint32_t kChcrBusy = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kDicrMaster = 1u << 23;
constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrStored = 0x7FFF807Fu;  // bit 31 is computed, 7-14 do not exist
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kCdromCaptureLo = 0x1C0000u;  // CD-ROM data above here is not captured
constexpr uint32_t kCdromCaptureHi = 0x200000u;

struct ChannelRegs {
  uint32_t madr, bcr, chcr;
};

// MDEC-in, MDEC-out and CD-ROM progress; extra holds the RAM address at start.
struct XferRecord {
  uint8_t active, started;
  uint32_t total, remaining, credit, extra;
};

struct CompletionTimer {
  uint8_t active;
  uint32_t words, cycles;
};

struct State {
  ChannelRegs ch[DMA_CHANNELS];
  uint32_t dpcr, dicr;
  XferRecord mdec_in, mdec_out, cdrom;
  DmaGpuLlWalker walker;
  CompletionTimer timer[DMA_CHANNELS];
  uint32_t initiator_pc[DMA_CHANNELS];
  uint64_t gpu_ll_start_cycle;
  uint32_t gpu_ll_polls;
};

extern State s;

inline bool channel_enabled(uint32_t ch) { return (s.dpcr >> (4 * ch + 3)) & 1u; }
inline uint32_t sync_mode(uint32_t ch) { return (s.ch[ch].chcr >> 9) & 3u; }
inline bool dicr_bit31(uint32_t dicr) {
  return (dicr & kDicrForce) || ((dicr & kDicrMaster) && (dicr & 0x7F000000u));
}
inline bool dicr_delivers(uint32_t ch) {
  return (s.dicr & kDicrMaster) && (s.dicr & (1u << (16 + ch)));
}

inline uint32_t sat_add(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// Every DMA access to RAM goes through here: word aligned and folded into the active RAM.
uint32_t ram_addr(uint32_t addr);
inline uint32_t ram_step(uint32_t addr, bool down) {
  return ram_addr(down ? addr - 4u : addr + 4u);
}
uint32_t ram_read(uint32_t addr);
void ram_write(uint32_t addr, uint32_t value);

// Current-transfer context for the bus and diagnostics. Entered and left explicitly (no
// destructor) because a long jump may cross these frames; contexts nest.
struct ExecContext {
  uint32_t ch, madr, bcr, pc;
};
ExecContext exec_enter(uint32_t ch);
void exec_leave(const ExecContext& saved);

uint32_t start_word_count(uint32_t ch);
void complete_transfer(uint32_t ch);
void set_timer(uint32_t ch, uint32_t words, uint32_t cycles);

// Channel bodies (dma_channels.cpp).
void start_mdec(uint32_t ch, uint32_t n);
void start_gpu(uint32_t n);
void start_cdrom(uint32_t n);
void start_spu(uint32_t n);
void start_pio(uint32_t n);
void start_otc();
void advance_mdec_channel(uint32_t ch, uint32_t cycles);
void advance_cdrom(uint32_t cycles);
void cancel_gpu_walk();

// Diagnostics (dma_diag.cpp).
void diag_reset();
void trace_record(char kind, uint32_t ch, uint32_t count, uint32_t dicr_before,
                  uint32_t istat_before);
void cdrom_history_open(uint32_t addr, uint32_t words);
void cdrom_history_close(uint32_t words_done);
void cd_log_add(uint32_t lba, uint32_t addr, uint32_t length);
void gpu_stats_start();
void gpu_stats_retrigger();
void gpu_stats_poll();
void gpu_stats_finish(const DmaGpuLlWalker& w, uint64_t cycles);
void gpu_stats_cancel(const DmaGpuLlWalker& w, uint64_t cycles);
void gpu_hold_record(uint64_t start_cycle, uint32_t cycles, uint32_t steps,
                     uint32_t iterations, uint64_t wall_us, bool in_exception,
                     bool still_active);

}  // namespace psx_dma
