// Savestate write cursor shared by every device section writer.
// A writer sizes its body with a count-only pass (null write pointer), then writes it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PstWriteCursor {
  uint8_t* p;      // next byte to write; null = count only
  uint8_t* end;    // one past the last writable byte
  uint64_t count;  // bytes written or counted so far
} PstWriteCursor;

// Append a little-endian value. Returns 0 (and changes nothing) for a null cursor, or when
// a write pointer is set and the end is null or too close; otherwise 1 with count advanced.
int pst_w_i32(PstWriteCursor* c, uint32_t value);
int pst_w_u16(PstWriteCursor* c, uint16_t value);

#ifdef __cplusplus
}
#endif
