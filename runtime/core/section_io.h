// Little helpers shared by the core's savestate section readers and writers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// A body is written only when all of it fits, so a short buffer never gets half a section.
static inline int psx_section_fits(const PstWriteCursor* c, size_t bytes) {
  if (c == NULL) return 0;
  if (c->p == NULL) return 1;
  return c->end != NULL && c->end >= c->p && (size_t)(c->end - c->p) >= bytes;
}

static inline uint32_t psx_section_u32(const uint8_t* b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static inline uint64_t psx_section_u64(const uint8_t* b) {
  return (uint64_t)psx_section_u32(b) | (uint64_t)psx_section_u32(b + 4) << 32;
}

static inline int psx_section_w64(PstWriteCursor* c, uint64_t v) {
  return pst_w_i32(c, (uint32_t)v) && pst_w_i32(c, (uint32_t)(v >> 32));
}

#ifdef __cplusplus
}
#endif
