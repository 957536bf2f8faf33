// CRC-32 (reflected, polynomial 0xEDB88320), eight bytes per step with slicing tables.
#include <string.h>

#include "runtime/core/hash.h"

namespace {

struct CrcTables {
  uint32_t t[8][256];
};

CrcTables build_tables() {
  CrcTables tables;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables.t[0][i] = c;
  }
  // t[k][i]: the CRC of byte i followed by k zero bytes.
  for (int k = 1; k < 8; k++)
    for (uint32_t i = 0; i < 256; i++) {
      const uint32_t prev = tables.t[k - 1][i];
      tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFFu];
    }
  return tables;
}

// Built once, on first use; the initialisation guard is the "built" flag and is thread-safe.
const CrcTables& crc_tables() {
  static const CrcTables tables = build_tables();
  return tables;
}

uint32_t load_le32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
  if (length == 0) return crc;
  const CrcTables& tb = crc_tables();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length >= 8) {
    const uint32_t lo = load_le32(p) ^ crc;
    const uint32_t hi = load_le32(p + 4);
    crc = tb.t[7][lo & 0xFF] ^ tb.t[6][(lo >> 8) & 0xFF] ^ tb.t[5][(lo >> 16) & 0xFF] ^
          tb.t[4][lo >> 24] ^ tb.t[3][hi & 0xFF] ^ tb.t[2][(hi >> 8) & 0xFF] ^
          tb.t[1][(hi >> 16) & 0xFF] ^ tb.t[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ tb.t[0][(crc ^ *p++) & 0xFFu];
  return crc;
}

extern "C" uint32_t crc32_compute(const void* data, size_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}
