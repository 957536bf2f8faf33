// The interpreter's diagnostics: the entry profile, the entered-word bitmaps, the call/return
// watch and the instruction-log markers. Nothing in the machine reads them back.
#include <string.h>

#include "frontend/frontend_services.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exceptions.h"
#include "runtime/core/interp.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"

extern "C" {

// Keeps the interpreter's diagnostic records: a hashed entry profile keyed by physical address,
// per-word bitmaps of entered RAM addresses (overall and split by KUSEG, KSEG0 and KSEG1), a ring
// of call/return snapshots and a ring of instruction-log markers. interp_pc_table_slot creates
// profile slots that dirty_ram_pc_table_find later reaches with the same hash and probe order.
// Clearing one page or resetting wipes these bitmaps along with the executed-code bitmaps.
// callret_begin hands out a ring slot that must be passed to callret_end to complete the same
// record.
uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
// Row 0 is KUSEG, 1 KSEG0 and 2 KSEG1; each row uses the same word indexing as the overall bitmap.
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];
CallRetRecord g_callret_ring[PSX_CALLRET_RING_ENTRIES];
// Call pcs in the half-open window [lo, hi) are watched, so the watch is off whenever lo is not
// below hi.
uint32_t g_callret_lo = 0;
uint32_t g_callret_hi = 0;
// Nonzero makes dirty_ram_log_marker return without writing.
int32_t g_insn_log_frozen = 0;
uint32_t g_insn_freeze_addr = 0;
uint32_t g_insn_freeze_nth = 0;

}  // extern "C"

namespace {

DirtyRamPcEntry s_pc_table[PSX_INTERP_PC_TABLE_ENTRIES];
// After this many occupied, non-matching slots, both creation and lookup give up and return null.
constexpr uint32_t kPcTableProbes = 128;

// Counts every begun call; taken modulo the ring size, it overwrites the oldest record once the
// ring wraps.
uint32_t s_callret_next = 0;

// Instruction-log marker records (the log itself keeps only markers here).
struct InsnLogMarker {
  uint64_t seq;
  uint32_t pc;
  uint32_t target;
  uint32_t frame;
  int32_t tag;
};
constexpr uint32_t kInsnLogEntries = 4096;
InsnLogMarker s_insn_log[kInsnLogEntries];
// Total markers written; modulo 4096 it gives the slot, so only the latest 4096 survive.
uint64_t s_insn_log_seq = 0;

inline uint32_t ram_word_index(uint32_t address) {
  // Folding by the RAM mask makes mirrored addresses share one word index.
  return ((address & 0x1FFFFFFFu) & g_psx_ram_mask) >> 2;
}

}  // namespace

DirtyRamPcEntry* interp_pc_table_slot(uint32_t address) {
  uint32_t phys = address & 0x1FFFFFFFu;
  // A pc of 0 marks an empty slot, so physical address 0 cannot be stored.
  if (phys == 0) return nullptr;
  // The starting slot hashes the address as given, while the slot itself is keyed by the physical
  // address.
  uint32_t slot = (uint32_t)(((uint64_t)address * 227761u) % PSX_INTERP_PC_TABLE_ENTRIES);
  for (uint32_t i = 0; i < kPcTableProbes; ++i) {
    DirtyRamPcEntry* e = &s_pc_table[(slot + i) % PSX_INTERP_PC_TABLE_ENTRIES];
    if (e->pc == phys) return e;
    if (e->pc == 0) {
      e->pc = phys;
      return e;
    }
  }
  return nullptr;
}

void interp_note_entry_bitmaps(uint32_t address) {
  uint32_t phys = address & 0x1FFFFFFFu;
  // Unaligned addresses and anything outside RAM storage are ignored.
  if ((address & 3u) != 0 || phys >= PSX_RAM_STORAGE_BYTES) return;
  uint32_t word = ram_word_index(address);
  uint32_t bit = 1u << (word & 31u);
  g_dirty_ram_dispatch_pc_bitmap[word >> 5] |= bit;
  uint32_t top = address >> 29;  // 0-3 KUSEG, 4 KSEG0, 5 KSEG1
  // Tops 6 and 7 fall outside the three segment rows and set only the overall bit.
  int seg = top < 4 ? 0 : (top == 4 ? 1 : (top == 5 ? 2 : -1));
  if (seg >= 0) g_dirty_ram_dispatch_seg_bitmap[seg][word >> 5] |= bit;
}

extern "C" {

const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t address) {
  uint32_t phys = address & 0x1FFFFFFFu;
  if (phys == 0) return nullptr;
  uint32_t slot = (uint32_t)(((uint64_t)address * 227761u) % PSX_INTERP_PC_TABLE_ENTRIES);
  for (uint32_t i = 0; i < kPcTableProbes; ++i) {
    const DirtyRamPcEntry* e = &s_pc_table[(slot + i) % PSX_INTERP_PC_TABLE_ENTRIES];
    if (e->pc == phys) return e;
    // An empty slot ends the chain, because creation always fills the first empty slot it meets.
    if (e->pc == 0) return nullptr;
  }
  return nullptr;
}

void dirty_ram_exec_clear_page(uint32_t page) {
  // There are 2048 pages, and each owns 32 words of every per-word bitmap; page 3, for example,
  // clears words 96 to 127.
  if (page >= PSX_INTERP_PAGE_BITMAP_WORDS * 32u) return;
  // One page is 1024 words: 32 bitmap words.
  uint32_t first = page * 32u;
  memset(&g_dirty_ram_exec_pc_bitmap[first], 0, 32 * sizeof(uint32_t));
  memset(&g_dirty_ram_dispatch_pc_bitmap[first], 0, 32 * sizeof(uint32_t));
  for (int s = 0; s < 3; ++s) memset(&g_dirty_ram_dispatch_seg_bitmap[s][first], 0, 32 * 4);
  g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31u));
}

void dirty_ram_exec_bitmaps_reset(void) {
  memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
}

int32_t callret_armed(void) { return g_callret_lo < g_callret_hi; }

int32_t callret_begin(CPUState* ctx, uint32_t call_pc, uint32_t target) {
  // Returns -1 when ctx is null, the watch is off or call_pc lies outside the window; callret_end
  // ignores -1.
  if (!ctx || !callret_armed() || call_pc < g_callret_lo || call_pc >= g_callret_hi) return -1;
  int32_t slot = (int32_t)(s_callret_next++ % PSX_CALLRET_RING_ENTRIES);
  CallRetRecord& r = g_callret_ring[slot];
  // Zeroing first keeps fields from the overwritten older record from leaking into the new one.
  memset(&r, 0, sizeof r);
  r.cycle = psx_get_cycle_count();
  r.frame = (uint32_t)s_frame_count;
  r.call_pc = call_pc;
  r.target = target;
  r.sp = ctx->gpr[29];
  r.ra = ctx->gpr[31];
  r.s0 = ctx->gpr[16];
  r.s3 = ctx->gpr[19];
  PsxFreezeDiag fd;
  psx_get_freeze_diag(&fd);
  r.static_hits_at_call = g_dispatch_static_hits;
  r.blocks_at_call = g_dirty_ram_blocks_run;
  r.freeze_checks_at_call = fd.total_checks;
  return slot;
}

void callret_end(int32_t slot, CPUState* ctx, uint32_t outcome) {
  if (slot < 0 || slot >= (int32_t)PSX_CALLRET_RING_ENTRIES || !ctx) return;
  CallRetRecord& r = g_callret_ring[slot];
  r.outcome = outcome;
  r.end_pc = ctx->pc;
  r.end_ra = ctx->gpr[31];
  r.end_sp = ctx->gpr[29];
  r.end_s0 = ctx->gpr[16];
  r.end_s3 = ctx->gpr[19];
  r.end_r2 = ctx->gpr[2];
  r.bail = (uint32_t)g_psx_call_bail;
  r.rfe_escape_pending = (uint32_t)g_rfe_escape_pending;
  r.escape_reason = 0;
  r.in_exception = (uint32_t)psx_get_in_exception();
  PsxFreezeDiag fd;
  psx_get_freeze_diag(&fd);
  // Growth is the difference from the values captured at the call; unsigned subtraction stays
  // correct across counter wraparound.
  r.static_hits_growth = g_dispatch_static_hits - r.static_hits_at_call;
  r.blocks_growth = g_dirty_ram_blocks_run - r.blocks_at_call;
  r.freeze_checks_growth = fd.total_checks - r.freeze_checks_at_call;
  r.func_addr = g_debug_current_func_addr;
}

void dirty_ram_log_marker(uint32_t pc, uint32_t target, uint32_t tag) {
  if (g_insn_log_frozen) return;
  InsnLogMarker& m = s_insn_log[s_insn_log_seq % kInsnLogEntries];
  m.seq = s_insn_log_seq++;
  m.pc = pc;
  m.target = target;
  m.frame = (uint32_t)s_frame_count;
  m.tag = (int32_t)tag - 56;
}

}  // extern "C"
