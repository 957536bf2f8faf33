// DMA diagnostics: the trace ring, CD-ROM history and log, GPU list statistics and the hold
// ring. Nothing in the machine reads them back.
#include <string.h>

#include "frontend/frontend_services.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma_internal.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom.h"

namespace {

// The CD log keeps the newest 65536 entries; cd_dma_log_get_entry reports older indices as lba
// 0xFFFFFFFF.
constexpr uint32_t kCdLogRing = 65536u;

struct CdLogEntry {
  uint32_t lba, addr, length;
};

// Each ring is indexed by its running count modulo the ring size. The count keeps growing past the
// ring, so readers get both the total and the position of the newest record.
DmaTraceRecord s_trace[DMA_TRACE_RING];
uint32_t s_trace_count;
DmaCdromHistoryEntry s_cd_history[DMA_CDROM_HISTORY_RING];
uint32_t s_cd_history_count;
// Set on open and cleared on close or clear, so a close without an open, or a second close, does
// nothing.
bool s_cd_history_open;
CdLogEntry s_cd_log[kCdLogRing];
uint32_t s_cd_log_total;
DmaGpuOtStats s_ot;
DmaGpuHoldRecord s_hold[DMA_GPU_HOLD_RING];
uint32_t s_hold_count;
DmaGpuHoldTotals s_hold_totals;

// The frame counter, truncated to 32 bits.
uint32_t frame32() { return static_cast<uint32_t>(s_frame_count); }

}  // namespace

namespace psx_dma {

// Only counts and totals reset. Ring contents stay in place, but the zero counts mark them unused.
void diag_reset() {
  s_trace_count = 0;
  s_cd_history_count = 0;
  s_cd_history_open = false;
  s_cd_log_total = 0;
  s_ot = DmaGpuOtStats{};
  s_hold_count = 0;
  s_hold_totals = DmaGpuHoldTotals{};
}

void trace_record(char kind, uint32_t ch, uint32_t count, uint32_t dicr_before,
                  uint32_t istat_before) {
  // The slot is zeroed first, so pad and any skipped fields read 0. dicr_after and istat_after are
  // read now, so callers record after the change they trace.
  DmaTraceRecord& t = s_trace[s_trace_count % DMA_TRACE_RING];
  t = DmaTraceRecord{};
  t.seq = s_trace_count++;
  t.frame = frame32();
  t.kind = static_cast<uint8_t>(kind);
  t.channel = static_cast<uint8_t>(ch);
  t.count = count;
  // A channel of DMA_CHANNELS or above, as for a DICR write, leaves madr and chcr at 0.
  if (ch < DMA_CHANNELS) {
    t.madr = s.ch[ch].madr;
    t.chcr = s.ch[ch].chcr;
  }
  t.dpcr = s.dpcr;
  t.dicr_before = dicr_before;
  t.dicr_after = dma_get_dicr();
  t.istat_before = istat_before;
  t.istat_after = psx_irq_read_stat();
  t.func_pc = g_psx_last_fn_entry;
  t.store_pc = g_debug_last_store_pc;
}

// Snapshots the registers, the initiating PC and the drive's state at transfer start. Opening
// while an entry is open leaves the earlier one unclosed, because close always targets the newest
// entry.
void cdrom_history_open(uint32_t addr, uint32_t words) {
  DmaCdromHistoryEntry& e = s_cd_history[s_cd_history_count % DMA_CDROM_HISTORY_RING];
  e = DmaCdromHistoryEntry{};
  e.seq = s_cd_history_count++;
  e.frame = frame32();
  e.cycle = psx_get_cycle_count();
  e.addr = addr;
  e.words = words;
  e.madr = s.ch[DMA_CH_CDROM].madr;
  e.bcr = s.ch[DMA_CH_CDROM].bcr;
  e.chcr = s.ch[DMA_CH_CDROM].chcr;
  e.initiator_pc = s.initiator_pc[DMA_CH_CDROM];
  CdromDebugSnapshot d;
  cdrom_debug_snapshot(&d);
  e.drive_status = d.status;
  e.drive_mode = d.mode;
  e.drive_data_request = d.data_request;
  e.drive_fifo_bytes = d.fifo_bytes;
  e.drive_setloc_lba = d.setloc_lba;
  e.drive_read_lba = d.read_lba;
  s_cd_history_open = true;
}

// Copies up to 16 words from each end of the words done, in the direction held in chcr at open.
// For example, 20 words upward from 0x1000 give first_words from 0x1000 to 0x103C and last_words
// from 0x1010 to 0x104C. Below 16 words, both arrays hold the same words and the rest stay 0.
void cdrom_history_close(uint32_t words_done) {
  if (!s_cd_history_open || s_cd_history_count == 0) return;
  s_cd_history_open = false;
  DmaCdromHistoryEntry& e = s_cd_history[(s_cd_history_count - 1) % DMA_CDROM_HISTORY_RING];
  e.words_done = words_done;
  e.closed = 1;
  const bool down = (e.chcr & kChcrStepDown) != 0;
  const uint32_t n = words_done < 16 ? words_done : 16;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t first = down ? e.addr - 4u * i : e.addr + 4u * i;
    const uint32_t back = words_done - n + i;
    const uint32_t last = down ? e.addr - 4u * back : e.addr + 4u * back;
    e.first_words[i] = read_ram_word(ram_addr(first));
    e.last_words[i] = read_ram_word(ram_addr(last));
  }
}

// Overwrites the oldest entry once the total passes 65536.
void cd_log_add(uint32_t lba, uint32_t addr, uint32_t length) {
  s_cd_log[s_cd_log_total % kCdLogRing] = CdLogEntry{lba, addr, length};
  s_cd_log_total++;
}

void gpu_stats_start() { s_ot.starts++; }
void gpu_stats_retrigger() { s_ot.retriggers++; }

// The total poll count always grows. s.gpu_ll_polls is reset by each new walk and copied into
// cancel records.
void gpu_stats_poll() {
  s_ot.polls++;
  if (s.walker.active) {
    s_ot.polls_during_walk++;
    s.gpu_ll_polls++;
  }
}

// Last values are overwritten each time; maxima only grow until diag_reset.
static void note_walk(const DmaGpuLlWalker& w, uint64_t cycles) {
  s_ot.last_nodes = w.nodes_visited;
  s_ot.last_steps = w.steps;
  s_ot.last_cycles = cycles;
  if (w.nodes_visited > s_ot.max_nodes) s_ot.max_nodes = w.nodes_visited;
  if (w.steps > s_ot.max_steps) s_ot.max_steps = w.steps;
  if (cycles > s_ot.max_cycles) s_ot.max_cycles = cycles;
}

void gpu_stats_finish(const DmaGpuLlWalker& w, uint64_t cycles) {
  s_ot.completions++;
  note_walk(w, cycles);
}

// The cancel ring keeps the newest 8 cancels. Cycles clamp to 32 bits there, while the walk
// statistics keep 64 bits.
void gpu_stats_cancel(const DmaGpuLlWalker& w, uint64_t cycles) {
  note_walk(w, cycles);
  DmaGpuOtCancel& c = s_ot.cancel_ring[s_ot.cancel_count % 8u];
  c.store_pc = g_debug_last_store_pc;
  c.chcr = s.ch[DMA_CH_GPU].chcr;
  c.nodes = w.nodes_visited;
  c.steps = w.steps;
  c.cycles = cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(cycles);
  c.polls = s.gpu_ll_polls;
  s_ot.cancel_count++;
  s_ot.cancels++;
}

// Each hold goes into the 4096-entry ring and also adds to the running totals; holds flagged
// in_exception add to the exc_ totals as well. wall_us is clamped to 32 bits in the ring only, and
// the totals add the full value.
void gpu_hold_record(uint64_t start_cycle, uint32_t cycles, uint32_t steps,
                     uint32_t iterations, uint64_t wall_us, bool in_exception,
                     bool still_active) {
  DmaGpuHoldRecord& h = s_hold[s_hold_count % DMA_GPU_HOLD_RING];
  h.seq = s_hold_count++;
  h.start_cycle = start_cycle;
  h.cycles = cycles;
  h.steps = steps;
  h.iterations = iterations;
  h.wall_us = wall_us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wall_us);
  h.frame = frame32();
  h.store_pc = g_debug_last_store_pc;
  h.madr = s.ch[DMA_CH_GPU].madr;
  h.in_exception = in_exception;
  h.still_active = still_active;
  DmaGpuHoldTotals& t = s_hold_totals;
  t.holds++;
  t.cycles += cycles;
  t.wall_us += wall_us;
  t.steps += steps;
  t.iterations += iterations;
  if (in_exception) {
    t.exc_holds++;
    t.exc_cycles += cycles;
    t.exc_wall_us += wall_us;
    t.exc_steps += steps;
    t.exc_iterations += iterations;
  }
}

}  // namespace psx_dma

using namespace psx_dma;

const DmaTraceRecord* dma_debug_get_trace(uint32_t* count) {
  if (count) *count = s_trace_count;
  return s_trace;
}

// Only the count resets; old records stay in the ring.
void dma_debug_clear_trace(void) { s_trace_count = 0; }

const DmaCdromHistoryEntry* dma_debug_get_cdrom_history(uint32_t* count) {
  if (count) *count = s_cd_history_count;
  return s_cd_history;
}

// Dropping the open flag also makes the close of an in-flight transfer record nothing.
void dma_debug_clear_cdrom_history(void) {
  s_cd_history_count = 0;
  s_cd_history_open = false;
}

uint32_t cd_dma_log_get_total(void) { return s_cd_log_total; }

void cd_dma_log_get_entry(uint32_t index, uint32_t* lba, uint32_t* addr, uint32_t* length) {
  // An index is kept if it is below the total and among the newest 65536. For example, a total of
  // 70000 keeps indices 4464 to 69999.
  const bool kept = index < s_cd_log_total && s_cd_log_total - index <= kCdLogRing;
  const CdLogEntry e = kept ? s_cd_log[index % kCdLogRing] : CdLogEntry{0xFFFFFFFFu, 0, 0};
  if (lba) *lba = e.lba;
  if (addr) *addr = e.addr;
  if (length) *length = e.length;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out) {
  if (out) *out = s_ot;
}

const DmaGpuHoldRecord* dma_debug_get_gpu_hold(DmaGpuHoldTotals* totals, uint32_t* count) {
  if (totals) *totals = s_hold_totals;
  if (count) *count = s_hold_count;
  return s_hold;
}

// active merges the transfer record, the completion timer and, for GPU, the walker. Remaining
// words come from the record for MDEC and CD-ROM and from the timer otherwise. An active GPU walk
// reports only the words left in its current node.
void dma_debug_get_state(DmaDebugState* out) {
  if (out == nullptr) return;
  out->dpcr = s.dpcr;
  out->dicr = dma_get_dicr();
  for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
    DmaDebugChannel& d = out->ch[ch];
    d.madr = s.ch[ch].madr;
    d.bcr = s.ch[ch].bcr;
    d.chcr = s.ch[ch].chcr;
    const XferRecord* r = ch == DMA_CH_MDEC_IN    ? &s.mdec_in
                          : ch == DMA_CH_MDEC_OUT ? &s.mdec_out
                          : ch == DMA_CH_CDROM    ? &s.cdrom
                                                  : nullptr;
    d.active = (r && r->active) || s.timer[ch].active || (ch == DMA_CH_GPU && s.walker.active);
    d.remaining_words = r ? r->remaining : s.timer[ch].words;
    if (ch == DMA_CH_GPU && s.walker.active) d.remaining_words = s.walker.node_words - s.walker.word_index;
    // Reads 0 whenever no completion timer is running.
    d.remaining_cycles = s.timer[ch].active ? s.timer[ch].cycles : 0;
  }
}
