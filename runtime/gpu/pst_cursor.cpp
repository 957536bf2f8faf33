/*
 * Appends little-endian integers to a savestate buffer through a cursor; with a null write pointer
 * it only adds to the byte count, so the same writer code both sizes and writes.
 */
#include "runtime/gpu/pst_cursor.h"

namespace {

int pst_w_le(PstWriteCursor* c, uint32_t value, unsigned bytes) {
  if (!c) return 0;
  if (c->p) {
    if (!c->end || c->end < c->p || static_cast<uint64_t>(c->end - c->p) < bytes) return 0;
    for (unsigned i = 0; i < bytes; ++i) c->p[i] = static_cast<uint8_t>(value >> (8 * i));
    c->p += bytes;
  }
  c->count += bytes;
  return 1;
}

}  // namespace

extern "C" int pst_w_i32(PstWriteCursor* c, uint32_t value) { return pst_w_le(c, value, 4); }
extern "C" int pst_w_u16(PstWriteCursor* c, uint16_t value) { return pst_w_le(c, value, 2); }
