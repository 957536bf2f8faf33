// Savestate section 12: registers, transfer records, the walker and the completion timers.
#include <initializer_list>

#include "runtime/core/dma_internal.h"
#include "runtime/core/section_io.h"
#include "runtime/gpu/pst_cursor.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/gpu/ws_tagging.h"

using namespace psx_dma;

namespace {

// With a null p the cursor only counts, which sizes the output; with a buffer, a write at or past
// end (or with no end) fails without counting, so count then falls short of the expected size.
int w_u8(PstWriteCursor* c, uint8_t v) {
  if (c->p != nullptr) {
    if (c->end == nullptr || c->p >= c->end) return 0;
    *c->p++ = v;
  }
  c->count++;
  return 1;
}

// Bitwise & rather than && so every field is still attempted after a failure; a record takes 18
// bytes: two flag bytes, then four 32-bit values.
int w_record(PstWriteCursor* c, const XferRecord& r) {
  return w_u8(c, r.active) & w_u8(c, r.started) & pst_w_i32(c, r.total) &
         pst_w_i32(c, r.remaining) & pst_w_i32(c, r.credit) & pst_w_i32(c, r.extra);
}

// 44 bytes: four flag bytes, then ten 32-bit values, with empty_nodes stored through its unsigned
// bits.
int w_walker(PstWriteCursor* c, const DmaGpuLlWalker& w) {
  int ok = w_u8(c, w.active) & w_u8(c, w.phase) & w_u8(c, w.emit_enabled) & w_u8(c, w.error);
  for (uint32_t v : {w.start_address, w.current_address, w.next_address, w.node_words,
                     w.word_index, w.wait, w.nodes_visited, w.node_limit, w.steps,
                     static_cast<uint32_t>(w.empty_nodes)}) {
    ok &= pst_w_i32(c, v);
  }
  return ok;
}

// No bounds checks: dma_snapshot_read accepts only a buffer of exactly DMA_SNAPSHOT_BYTES, and its
// reads follow the write order field for field.
struct Reader {
  const uint8_t* p;
  uint8_t u8() { return *p++; }
  uint32_t u32() {
    const uint32_t v = psx_section_u32(p);
    p += 4;
    return v;
  }
};

XferRecord r_record(Reader& r, bool read_started) {
  XferRecord x;
  x.active = r.u8() != 0;
  const uint8_t started = r.u8();
  // When read_started is false the byte is still consumed, so later offsets stay aligned, but
  // started comes back as 0; the CD-ROM record is read this way.
  x.started = read_started ? started != 0 : 0;
  x.total = r.u32();
  x.remaining = r.u32();
  x.credit = r.u32();
  x.extra = r.u32();
  return x;
}

DmaGpuLlWalker r_walker(Reader& r) {
  DmaGpuLlWalker w;
  w.active = r.u8() != 0;
  w.phase = r.u8();
  w.emit_enabled = r.u8() != 0;
  w.error = r.u8() != 0;
  w.start_address = r.u32();
  w.current_address = r.u32();
  w.next_address = r.u32();
  w.node_words = r.u32();
  w.word_index = r.u32();
  w.wait = r.u32();
  w.nodes_visited = r.u32();
  w.node_limit = r.u32();
  w.steps = r.u32();
  w.empty_nodes = static_cast<int32_t>(r.u32());
  return w;
}

}  // namespace

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

bool dma_snapshot_write(uint8_t* buffer) {
  if (buffer == nullptr) return false;
  // The field order here must match dma_snapshot_read exactly: channel registers, DPCR and DICR,
  // three records, the walker, then the timers.
  PstWriteCursor c{buffer, buffer + DMA_SNAPSHOT_BYTES, 0};
  int ok = 1;
  for (const ChannelRegs& r : s.ch) {
    ok &= pst_w_i32(&c, r.madr) & pst_w_i32(&c, r.bcr) & pst_w_i32(&c, r.chcr);
  }
  ok &= pst_w_i32(&c, s.dpcr) & pst_w_i32(&c, s.dicr);
  ok &= w_record(&c, s.mdec_in) & w_record(&c, s.mdec_out) & w_record(&c, s.cdrom);
  ok &= w_walker(&c, s.walker);
  for (const CompletionTimer& t : s.timer) {
    ok &= w_u8(&c, t.active) & pst_w_i32(&c, t.words) & pst_w_i32(&c, t.cycles);
  }
  // Succeeds only when every write fit and the byte total equals the fixed snapshot size.
  return ok && c.count == DMA_SNAPSHOT_BYTES;
}

bool dma_snapshot_read(const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length != DMA_SNAPSHOT_BYTES) return false;
  Reader r{buffer};
  for (ChannelRegs& ch : s.ch) {
    ch.madr = r.u32();
    ch.bcr = r.u32();
    ch.chcr = r.u32();
  }
  s.dpcr = r.u32();
  // Only the DICR bits in kDicrStored survive a load.
  s.dicr = r.u32() & kDicrStored;
  s.mdec_in = r_record(r, true);
  s.mdec_out = r_record(r, true);
  s.cdrom = r_record(r, false);
  // The walker goes into a local so it can be checked and clamped before it replaces s.walker.
  DmaGpuLlWalker w = r_walker(r);
  if (w.node_words < w.word_index || w.phase > 3) return false;
  // A walker never waits more than one cycle between steps, and a list never gets more
  // nodes than the GPU limit, so a looping list still ends.
  if (w.node_limit > DMA_GPU_LL_NODE_LIMIT) w.node_limit = DMA_GPU_LL_NODE_LIMIT;
  if (w.wait > 1) w.wait = 1;
  for (CompletionTimer& t : s.timer) {
    t.active = r.u8() != 0;
    t.words = r.u32();
    t.cycles = r.u32();
  }
  // A walk that was running has its GPU linked-list tagging ended before the loaded walker is
  // installed; a loaded active walk is begun again, with its prepass from start_address and its
  // empty-node rank restored.
  const bool was_walking = s.walker.active != 0;
  s.walker = w;
  if (was_walking) gpu_ws_end_linked_list();
  if (s.walker.active) {
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(s.walker.start_address);
    gpu_ws_restore_linked_list_rank(s.walker.empty_nodes);
  }
  return true;
}
