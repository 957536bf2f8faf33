// Channel bodies: MDEC in/out, GPU blocks and lists, SPU, PIO and the ordering-table clear.
// Every RAM address is folded into RAM and steps wrap within it, whatever MADR holds.
#include "debug/diag.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma_internal.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/devices/audio.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/gpu/ws_tagging.h"

namespace psx_dma {

namespace {

// Cycles of credit per word: MDEC input 1 and MDEC output 14. The SPU completion waits 48 cycles
// per word.
constexpr uint32_t kMdecInCost = 1;
constexpr uint32_t kMdecOutCost = 14;
constexpr uint32_t kSpuCyclesPerWord = 48;

bool step_down(uint32_t ch) { return (s.ch[ch].chcr & kChcrStepDown) != 0; }
bool from_ram(uint32_t ch) { return (s.ch[ch].chcr & kChcrFromRam) != 0; }

// Every channel other than MDEC-in maps to the MDEC-out record.
XferRecord& mdec_record(uint32_t ch) { return ch == DMA_CH_MDEC_IN ? s.mdec_in : s.mdec_out; }

// Reports the words actually moved to the MDEC debug hook, then clears the record and the channel
// timer before complete_transfer. A transfer ended for a wrong direction bit also completes here,
// with whatever count it reached.
void finish_mdec(uint32_t ch) {
  XferRecord& r = mdec_record(ch);
  if (ch == DMA_CH_MDEC_IN) {
    mdec_debug_dma_in_end(r.extra, r.total - r.remaining);
  } else {
    mdec_debug_dma_out_end(r.extra, r.total - r.remaining);
  }
  r = XferRecord{};
  s.timer[ch] = CompletionTimer{};
  complete_transfer(ch);
}

// Feeds MDEC input from RAM in runs that end at the end of RAM; the address then wraps to
// the start of RAM, as the GPU block transfers do.
uint32_t mdec_in_bulk(uint32_t& addr, uint32_t budget) {
  XferRecord& r = s.mdec_in;
  uint32_t moved = 0;
  // The first run skips the readiness check because the caller just made it; later runs stop once
  // MDEC refuses. A zero take ends the loop, so a full MDEC cannot spin it.
  while (moved < budget && r.remaining > 0 && (moved == 0 || mdec_dma_write_ready())) {
    uint32_t chunk = budget - moved;
    if (chunk > r.remaining) chunk = r.remaining;
    // Runs never cross the end of RAM. For example, addr 0x1FFFF8 with RAM size 0x200000 leaves 2
    // words, and the next run starts at the folded address.
    const uint32_t left = (g_psx_ram_size - addr) / 4u;
    if (chunk > left) chunk = left;
    uint32_t taken =
        mdec_dma_write_words(reinterpret_cast<const uint32_t*>(g_psx_ram + addr), chunk);
    if (taken > chunk) taken = chunk;
    if (taken == 0) break;
    moved += taken;
    r.remaining -= taken;
    addr = ram_addr(addr + 4u * taken);
  }
  return moved;
}

// Tags the GP0 word with the RAM address it came from before writing it.
void emit_gp0(uint32_t addr, uint32_t word) {
  gpu_set_gp0_source(addr);
  gpu_write_gp0(word);
}

// Words move at start; only the completion waits in guest time (none during a render pass).
void defer_completion(uint32_t ch, uint32_t words, uint32_t cycles) {
  if (g_psx_render_pass_active) {
    complete_transfer(ch);
  } else {
    set_timer(ch, words, cycles);
  }
}

// A start while the walker is active only counts a retrigger and keeps the current walk. Otherwise
// the head is resolved by psx_mod_gpu_dma_resolve_address, pre-passed for widescreen tagging, and
// walked with the GPU node limit. The CPU hold runs in both cases.
void start_gpu_list() {
  ChannelRegs& r = s.ch[DMA_CH_GPU];
  if (s.walker.active) {
    gpu_stats_retrigger();
  } else {
    const uint32_t head = psx_mod_gpu_dma_resolve_address(r.madr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(head);
    dma_gpu_ll_start(&s.walker, head, DMA_GPU_LL_NODE_LIMIT);
    gpu_timeline_note(4, head, 0);
    event_ring_record(8, head);
    s.gpu_ll_start_cycle = psx_get_cycle_count();
    s.gpu_ll_polls = 0;
    gpu_stats_start();
  }
  if (g_psx_render_pass_active) {
    // Guest time stands still in a render pass: the whole list goes now.
    uint32_t last_steps = s.walker.steps;
    while (s.walker.active) {
      dma_gpu_ll_advance(&s.walker, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
      // A pass with no progress breaks out, so a stalled walker cannot loop forever here; the walk
      // stays active for later service.
      if (s.walker.active && s.walker.steps == last_steps) break;
      last_steps = s.walker.steps;
    }
  }
  dma_gpu_ll_hold_cpu();
}

}  // namespace

// A start while the record is active is ignored. extra keeps the start address for the end hook,
// while madr advances with each service.
void start_mdec(uint32_t ch, uint32_t n) {
  XferRecord& r = mdec_record(ch);
  if (r.active) return;
  const uint32_t addr = ram_addr(s.ch[ch].madr);
  r = XferRecord{1, 1, n, n, 0, addr};
  if (ch == DMA_CH_MDEC_IN) {
    mdec_debug_dma_in_start(addr, n);
  } else {
    mdec_debug_dma_out_start(addr, n);
  }
}

void advance_mdec_channel(uint32_t ch, uint32_t cycles) {
  XferRecord& r = mdec_record(ch);
  if (!r.active || !(s.ch[ch].chcr & kChcrBusy) || !channel_enabled(ch)) return;
  const bool input = ch == DMA_CH_MDEC_IN;
  // MDEC-in must read RAM and MDEC-out must write it. A mismatched direction bit ends the transfer
  // through finish_mdec instead of moving words.
  if (from_ram(ch) != input) {
    finish_mdec(ch);
    return;
  }
  if (!(input ? mdec_dma_write_ready() : mdec_dma_read_ready())) return;
  const uint32_t cost = input ? kMdecInCost : kMdecOutCost;
  r.credit = sat_add(r.credit, cycles);
  if (r.credit < cost) return;
  const ExecContext saved = exec_enter(ch);
  // With credit 30 and cost 14, the budget is 2 words; moving both leaves 30 - 28 = 2 credit for
  // the next call.
  const uint32_t budget = r.credit / cost;
  const bool down = step_down(ch);
  uint32_t addr = ram_addr(s.ch[ch].madr);
  uint32_t moved = 0;
  // Only upward MDEC input takes the bulk path; downward input and all output move word by word.
  if (input && !down) {
    moved = mdec_in_bulk(addr, budget);
  } else if (input) {
    while (moved < budget && r.remaining > 0 && (moved == 0 || mdec_dma_write_ready())) {
      mdec_dma_write_word(ram_read(addr));
      addr = ram_step(addr, true);
      moved++;
      r.remaining--;
    }
  } else {
    while (moved < budget && r.remaining > 0 && (moved == 0 || mdec_dma_read_ready())) {
      ram_write(addr, mdec_dma_read_word());
      addr = ram_step(addr, down);
      moved++;
      r.remaining--;
    }
  }
  r.credit -= moved * cost;
  // madr follows the transfer, so the next service and the debug state resume from it.
  s.ch[ch].madr = addr;
  exec_leave(saved);
  if (r.remaining == 0) finish_mdec(ch);
}

// Mode 2 from RAM is the linked list; other modes move every word at start, and completion is
// deferred one cycle per word. Block mode moves BCR block size times block count words; for
// example, BCR 0x00040010 gives 16 × 4 = 64 words. Mode 0 from RAM uses n. A non-block transfer
// toward RAM moves nothing and completes at once.
void start_gpu(uint32_t n) {
  ChannelRegs& r = s.ch[DMA_CH_GPU];
  const uint32_t mode = sync_mode(DMA_CH_GPU);
  if (mode == 2 && from_ram(DMA_CH_GPU)) {
    start_gpu_list();
    return;
  }
  const uint32_t blocks = (r.bcr & 0xFFFFu) * (r.bcr >> 16);
  uint32_t words = 0;
  if (from_ram(DMA_CH_GPU)) {
    words = mode == 1 ? blocks : n;
  } else if (mode == 1) {
    words = blocks;
  }
  const bool down = step_down(DMA_CH_GPU);
  uint32_t addr = ram_addr(r.madr);
  if (from_ram(DMA_CH_GPU)) {
    for (uint32_t i = 0; i < words; i++) {
      emit_gp0(addr, ram_read(addr));
      addr = ram_step(addr, down);
    }
  } else {
    for (uint32_t i = 0; i < words; i++) {
      ram_write(addr, gpu_read_gpuread());
      addr = ram_step(addr, down);
    }
  }
  r.madr = addr;
  if (words == 0) {
    complete_transfer(DMA_CH_GPU);
    return;
  }
  defer_completion(DMA_CH_GPU, words, words);
}

// n == 0 moves one word. All words move at start, and only the completion waits.
void start_spu(uint32_t n) {
  ChannelRegs& r = s.ch[DMA_CH_SPU];
  const uint32_t words = n == 0 ? 1 : n;
  const bool down = step_down(DMA_CH_SPU);
  const bool to_spu = from_ram(DMA_CH_SPU);
  uint32_t addr = ram_addr(r.madr);
  audio_trace_event(to_spu ? 8u : 11u, words, addr);
  for (uint32_t i = 0; i < words; i++) {
    if (to_spu) {
      spu_dma_write(ram_read(addr));
    } else {
      ram_write(addr, spu_dma_read());
    }
    addr = ram_step(addr, down);
  }
  r.madr = addr;
  // 89478486 × 48 exceeds 0xFFFFFFFF, while 89478485 × 48 = 4294967280 does not. Larger counts
  // therefore saturate instead of wrapping.
  const uint32_t cycles = words >= 89478486u ? 0xFFFFFFFFu : words * kSpuCyclesPerWord;
  defer_completion(DMA_CH_SPU, words, cycles);
}

// Touches RAM only: outgoing reads are discarded and incoming words are zeros. Completion is
// immediate, with no timer.
void start_pio(uint32_t n) {
  ChannelRegs& r = s.ch[DMA_CH_PIO];
  const uint32_t words = n == 0 ? 1 : n;
  const bool down = step_down(DMA_CH_PIO);
  const bool out = from_ram(DMA_CH_PIO);
  uint32_t addr = ram_addr(r.madr);
  for (uint32_t i = 0; i < words; i++) {
    if (out) {
      (void)ram_read(addr);
    } else {
      ram_write(addr, 0);
    }
    addr = ram_step(addr, down);
  }
  r.madr = addr;
  complete_transfer(DMA_CH_PIO);
}

// Cancel statistics are taken before dma_gpu_ll_cancel, so they see the node and step counts of
// the walk being cut.
void cancel_gpu_walk() {
  gpu_stats_cancel(s.walker, psx_get_cycle_count() - s.gpu_ll_start_cycle);
  gpu_ws_end_linked_list();
  dma_gpu_ll_cancel(&s.walker);
}

// Builds the ordering table downward from MADR. Each entry holds the 24-bit address of the entry
// below it, and the last holds 0xFFFFFF. BCR low 0 means 0x10000 entries. For example, MADR 0x1000
// with 3 entries writes 0xFFC at 0x1000, 0xFF8 at 0xFFC and 0xFFFFFF at 0xFF8. The direction bit
// is ignored, and MADR is left unchanged.
void start_otc() {
  const ChannelRegs& r = s.ch[DMA_CH_OTC];
  const uint32_t low = r.bcr & 0xFFFFu;
  const uint32_t entries = low == 0 ? 0x10000u : low;
  uint32_t addr = ram_addr(r.madr);
  for (uint32_t i = 1; i < entries; i++) {
    ram_write(addr, (addr - 4u) & 0xFFFFFCu);
    addr = ram_step(addr, true);
  }
  ram_write(addr, 0xFFFFFFu);
  complete_transfer(DMA_CH_OTC);
}

}  // namespace psx_dma
