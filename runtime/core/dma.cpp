// DMA controller: register window, channel start and completion, cancellation, the
// per-cycle advance and the scheduler queries. Channel bodies live in dma_channels.cpp.
#include "runtime/core/dma.h"

#include <stdio.h>

#include "debug/diag.h"
#include "debug/fatal.h"
#include "runtime/core/dma_internal.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"

// 0xFFFFFFFF while no channel body is running. exec_enter and exec_leave save and restore these
// globals around each body, so a body that starts another channel leaves the outer channel's
// values intact when it returns.
uint32_t g_dma_cur_ch = 0xFFFFFFFFu;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;
uint32_t g_dma_exec_depth;

namespace psx_dma {

// Whole controller state: channel registers, DPCR, DICR, transfer records, the GPU walker and
// completion timers. dma_init replaces it with a default State.
State s;

namespace {

// Channels use 16-byte register blocks from kRegBase, so ch = (addr - kRegBase) >> 4 and the word
// index is (addr & 0xF) >> 2. For example, 0x1F8010A8 is channel 2, index 2, which is CHCR.
constexpr uint32_t kRegBase = 0x1F801080u;
constexpr uint32_t kRegChannelEnd = 0x1F8010EFu;
constexpr uint32_t kDpcrAddr = 0x1F8010F0u;
constexpr uint32_t kDicrAddr = 0x1F8010F4u;
constexpr uint32_t kDpcrReset = 0x07654321u;
constexpr uint32_t kDicrWritable = 0x00FF807Fu;
constexpr uint32_t kDicrFlags = 0x7F000000u;
constexpr uint32_t kMaxWords = 0x80000u;

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Does nothing unless CHCR has the busy bit and the channel is enabled. The trigger bit is cleared
// before the body runs. Any channel without its own case falls through to the OTC body.
void try_execute(uint32_t ch) {
  ChannelRegs& r = s.ch[ch];
  if (!(r.chcr & kChcrBusy) || !channel_enabled(ch)) return;
  r.chcr &= ~kChcrTrigger;
  const uint32_t n = start_word_count(ch);
  trace_record('S', ch, n, s.dicr, psx_irq_read_stat());
  event_ring_record(5, ch);
  event_ring_record_aux(9, static_cast<uint8_t>(ch), r.madr);
  // The last guest store PC is taken as the initiator, and exec_enter publishes it through
  // g_dma_initiator_pc.
  s.initiator_pc[ch] = g_debug_last_store_pc;
  const ExecContext saved = exec_enter(ch);
  switch (ch) {
    case DMA_CH_MDEC_IN:
    case DMA_CH_MDEC_OUT:
      start_mdec(ch, n);
      break;
    case DMA_CH_GPU:
      start_gpu(n);
      break;
    case DMA_CH_CDROM:
      start_cdrom(n);
      break;
    case DMA_CH_SPU:
      start_spu(n);
      break;
    case DMA_CH_PIO:
      start_pio(n);
      break;
    default:
      start_otc();
      break;
  }
  exec_leave(saved);
}

// Runs when the guest clears the busy bit. It drops the channel's transfer record and its
// completion timer, so no late completion fires. The CD-ROM history is closed with the words
// already moved (total - remaining).
void cancel_transfer(uint32_t ch) {
  switch (ch) {
    case DMA_CH_MDEC_IN:
      s.mdec_in = XferRecord{};
      break;
    case DMA_CH_MDEC_OUT:
      s.mdec_out = XferRecord{};
      break;
    case DMA_CH_GPU:
      if (s.walker.active) cancel_gpu_walk();
      break;
    case DMA_CH_CDROM:
      if (s.cdrom.active) cdrom_history_close(s.cdrom.total - s.cdrom.remaining);
      s.cdrom = XferRecord{};
      break;
    default:
      break;
  }
  s.timer[ch] = CompletionTimer{};
}

// Only the writable bits under the mask are replaced. A flag bit (24..30) written as 1 is cleared,
// so writing 0x04000000 acknowledges channel 2. An interrupt is raised only when bit 31 goes from
// clear to set.
void write_dicr(uint32_t value, uint32_t mask) {
  const uint32_t before = s.dicr;
  const uint32_t istat = psx_irq_read_stat();
  const uint32_t writable = kDicrWritable & mask;
  s.dicr = (s.dicr & ~writable) | (value & writable);
  s.dicr &= ~(value & mask & kDicrFlags);
  trace_record('W', 0xFF, 0, before, istat);
  if (!dicr_bit31(before) && dicr_bit31(s.dicr)) psx_irq_raise(PSX_IRQ_DMA, s.dicr >> 24 & 0x7Fu);
}

// Cycles until a record's words are done, for the interrupt queries.
uint32_t record_cycles(const XferRecord& r) {
  // Returns kNone for an idle or finished record so it cannot lower a minimum. Banked credit
  // counts against the remaining words: remaining 100 with credit 30 gives 70.
  if (!r.active || r.remaining == 0) return kNone;
  return r.credit >= r.remaining ? 0 : r.remaining - r.credit;
}

// Takes the minimum over the MDEC and CD-ROM records, the GPU walker and the armed timers. With
// deliverable_only, channels for which dicr_delivers is false are ignored.
uint32_t cycles_to_irq(bool deliverable_only) {
  uint32_t best = kNone;
  auto counts = [&](uint32_t ch) { return !deliverable_only || dicr_delivers(ch); };
  if (counts(DMA_CH_MDEC_IN)) best = min_u32(best, record_cycles(s.mdec_in));
  if (counts(DMA_CH_MDEC_OUT)) best = min_u32(best, record_cycles(s.mdec_out));
  if (counts(DMA_CH_CDROM)) best = min_u32(best, record_cycles(s.cdrom));
  if (counts(DMA_CH_GPU)) best = min_u32(best, dma_gpu_ll_cycles_to_event(&s.walker));
  for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
    if (s.timer[ch].active && counts(ch)) best = min_u32(best, s.timer[ch].cycles);
  }
  return best;
}

// A record advances only while its channel is busy and enabled.
bool record_running(const XferRecord& r, uint32_t ch) {
  return r.active && (s.ch[ch].chcr & kChcrBusy) && channel_enabled(ch);
}

}  // namespace

// The RAM mask selects the mirror, and 0x7FFFFC clears the low two bits so every access is word
// aligned.
uint32_t ram_addr(uint32_t addr) { return addr & g_psx_ram_mask & 0x7FFFFCu; }

uint32_t ram_read(uint32_t addr) { return psx_read_word(ram_addr(addr)); }

void ram_write(uint32_t addr, uint32_t value) { psx_write_word(ram_addr(addr), value); }

// Returns the previous context for the matching exec_leave call and raises the execution depth.
ExecContext exec_enter(uint32_t ch) {
  const ExecContext saved{g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc};
  g_dma_cur_ch = ch;
  g_dma_cur_madr = s.ch[ch].madr;
  g_dma_cur_bcr = s.ch[ch].bcr;
  g_dma_initiator_pc = s.initiator_pc[ch];
  g_dma_exec_depth++;
  return saved;
}

void exec_leave(const ExecContext& saved) {
  g_dma_exec_depth--;
  g_dma_cur_ch = saved.ch;
  g_dma_cur_madr = saved.madr;
  g_dma_cur_bcr = saved.bcr;
  g_dma_initiator_pc = saved.pc;
}

// A low half of 0 means 0x10000 words. In sync mode 1 a nonzero high half multiplies the count:
// BCR 0x00200010 gives 16 * 32 = 512. The count is 64-bit, so 0x10000 * 0xFFFF cannot overflow
// before the kMaxWords check halts.
uint32_t start_word_count(uint32_t ch) {
  const ChannelRegs& r = s.ch[ch];
  uint32_t low = r.bcr & 0xFFFFu;
  uint64_t n = low == 0 ? 0x10000u : low;
  if (sync_mode(ch) == 1 && r.bcr > 0xFFFFu) n *= r.bcr >> 16;
  // For CD-ROM, a low half of 0 means the drive's sector size decides the count.
  if (ch == DMA_CH_CDROM && low == 0) n = cdrom_dma_sector_word_count();
  if ((ch == DMA_CH_CDROM || sync_mode(ch) == 1) && n > kMaxWords) {
    char msg[160];
    snprintf(msg, sizeof msg,
             "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
             static_cast<int>(ch), static_cast<unsigned>(n), r.madr, r.bcr, r.chcr);
    psx_fatal_halt(msg);
  }
  return static_cast<uint32_t>(n);
}

// Clears busy and trigger. The channel's flag is set only when dicr_delivers allows it, and the
// interrupt is raised only on the rising edge of bit 31.
void complete_transfer(uint32_t ch) {
  const uint32_t before = s.dicr;
  const uint32_t istat = psx_irq_read_stat();
  s.ch[ch].chcr &= ~(kChcrBusy | kChcrTrigger);
  if (dicr_delivers(ch)) {
    s.dicr |= 1u << (24 + ch);
    if (!dicr_bit31(before) && dicr_bit31(s.dicr)) psx_irq_raise(PSX_IRQ_DMA, ch);
  }
  trace_record('C', ch, 0, before, istat);
  event_ring_record(6, ch);
  event_ring_record_aux(10, static_cast<uint8_t>(ch), s.ch[ch].madr);
}

// Arms a countdown that dma_advance decrements. complete_transfer runs when the countdown reaches
// zero.
void set_timer(uint32_t ch, uint32_t words, uint32_t cycles) {
  s.timer[ch] = CompletionTimer{1, words, cycles};
}

}  // namespace psx_dma

using namespace psx_dma;

void dma_init(void) {
  s = State{};
  // DPCR starts at its reset priority value. Every other register starts at zero.
  s.dpcr = kDpcrReset;
  g_dma_cur_ch = kNone;
  g_dma_cur_madr = g_dma_cur_bcr = g_dma_initiator_pc = 0;
  g_dma_exec_depth = 0;
  diag_reset();
}

// Unaligned addresses and word index 3 are not channel registers. Addresses outside every window
// count as open-bus reads and return 0.
uint32_t dma_read(uint32_t addr) {
  if (addr >= kRegBase && addr <= kRegChannelEnd && (addr & 3u) == 0) {
    const uint32_t ch = (addr - kRegBase) >> 4;
    switch ((addr & 0xFu) >> 2) {
      case 0:
        return s.ch[ch].madr;
      case 1:
        return s.ch[ch].bcr;
      case 2:
        if (ch == DMA_CH_GPU) gpu_stats_poll();
        return s.ch[ch].chcr;
      default:
        return 0;
    }
  }
  if (addr == kDpcrAddr) return s.dpcr;
  if (addr == kDicrAddr) return dma_get_dicr();
  g_io_openbus_reads++;
  return 0;
}

void dma_write(uint32_t addr, uint32_t value) { dma_write_masked(addr, value, 0xFFFFFFFFu); }

// The mask allows partial-width writes. A CHCR write starts or cancels a transfer only when the
// busy bit lies inside the mask. Busy written as 1 calls try_execute again, even if the channel is
// already busy.
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask) {
  if (addr >= kRegBase && addr <= kRegChannelEnd && (addr & 3u) == 0) {
    const uint32_t ch = (addr - kRegBase) >> 4;
    ChannelRegs& r = s.ch[ch];
    switch ((addr & 0xFu) >> 2) {
      case 0:
        r.madr = (r.madr & ~mask) | (value & mask);
        return;
      case 1:
        r.bcr = (r.bcr & ~mask) | (value & mask);
        return;
      case 2:
        r.chcr = (r.chcr & ~mask) | (value & mask);
        if (!(mask & kChcrBusy)) return;
        if (value & kChcrBusy) {
          try_execute(ch);
        } else {
          cancel_transfer(ch);
        }
        return;
      default:
        return;
    }
  }
  if (addr == kDpcrAddr) {
    s.dpcr = (s.dpcr & ~mask) | (value & mask);
    return;
  }
  if (addr == kDicrAddr) {
    write_dicr(value, mask);
    return;
  }
  g_io_openbus_writes++;
}

// Raises the execution depth for the whole advance. The GPU walker moves only while its channel is
// busy and enabled. A timer is cleared before complete_transfer so it fires once: a timer of 10
// becomes 6 after 4 cycles and completes on the next 6.
void dma_advance(uint32_t cycles) {
  if (cycles == 0) return;
  g_dma_exec_depth++;
  advance_mdec_channel(DMA_CH_MDEC_IN, cycles);
  advance_mdec_channel(DMA_CH_MDEC_OUT, cycles);
  if (s.walker.active && (s.ch[DMA_CH_GPU].chcr & kChcrBusy) && channel_enabled(DMA_CH_GPU)) {
    const ExecContext saved = exec_enter(DMA_CH_GPU);
    dma_gpu_ll_advance(&s.walker, cycles, &gpu_ll_ops, nullptr);
    exec_leave(saved);
  }
  advance_cdrom(cycles);
  for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
    CompletionTimer& t = s.timer[ch];
    if (!t.active) continue;
    if (cycles < t.cycles) {
      t.cycles -= cycles;
    } else {
      t = CompletionTimer{};
      complete_transfer(ch);
    }
  }
  g_dma_exec_depth--;
}

// Both queries return kNone unless the DMA interrupt is in event_mask.
uint32_t dma_cycles_to_irq(uint32_t event_mask) {
  if (!(event_mask & (1u << PSX_IRQ_DMA))) return kNone;
  return cycles_to_irq(false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t event_mask) {
  if (!(event_mask & (1u << PSX_IRQ_DMA))) return kNone;
  return cycles_to_irq(true);
}

// Returns 1 when a record can move words right away: MDEC input toward the device or while the
// MDEC accepts, and CD-ROM from RAM or when the drive is ready. MDEC output to RAM is paced: a
// credit of 5 gives 14 - 5 = 9 cycles.
uint32_t dma_cycles_to_internal_event(void) {
  uint32_t best = kNone;
  if (record_running(s.mdec_in, DMA_CH_MDEC_IN)) {
    if (!(s.ch[DMA_CH_MDEC_IN].chcr & kChcrFromRam) || mdec_dma_write_ready()) best = 1;
  }
  if (record_running(s.mdec_out, DMA_CH_MDEC_OUT)) {
    if (s.ch[DMA_CH_MDEC_OUT].chcr & kChcrFromRam) {
      best = 1;
    } else if (mdec_dma_read_ready()) {
      best = min_u32(best, s.mdec_out.credit >= 13 ? 1 : 14 - s.mdec_out.credit);
    }
  }
  if (record_running(s.cdrom, DMA_CH_CDROM)) {
    if ((s.ch[DMA_CH_CDROM].chcr & kChcrFromRam) || cdrom_dma_ready()) best = 1;
  }
  if ((s.ch[DMA_CH_GPU].chcr & kChcrBusy) && channel_enabled(DMA_CH_GPU)) {
    best = min_u32(best, dma_gpu_ll_cycles_to_event(&s.walker));
  }
  for (const CompletionTimer& t : s.timer) {
    if (t.active) best = min_u32(best, t.cycles);
  }
  return best;
}

uint32_t dma_get_dpcr(void) { return s.dpcr; }

// Bit 31 is recomputed from the other bits instead of being stored.
uint32_t dma_get_dicr(void) {
  return (s.dicr & kDicrStored) | (dicr_bit31(s.dicr) ? 0x80000000u : 0u);
}

int dma_gpu_linked_list_active(void) { return s.walker.active != 0; }

// Counts only a running CD-ROM transfer in the drive-to-RAM direction.
int dma_cdrom_transfer_active(void) {
  const uint32_t chcr = s.ch[DMA_CH_CDROM].chcr;
  return s.cdrom.active && (chcr & kChcrBusy) && channel_enabled(DMA_CH_CDROM) &&
         !(chcr & kChcrFromRam);
}
