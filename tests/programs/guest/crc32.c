/* CRC-32 two ways; shared by the integration test programs and the code generator's C test
   program. */
#include "crc32.h"

uint32_t crc_table[256];

uint32_t crc32_bitwise(const uint8_t* p, uint32_t n)
{
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; k++)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void crc32_make_table(void)
{
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++)
      c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc_table[i] = c;
  }
}

uint32_t crc32_tabled(const uint8_t* p, uint32_t n)
{
  uint32_t c = 0xFFFFFFFFu;
  while (n--)
    c = crc_table[(c ^ *p++) & 0xFFu] ^ (c >> 8);
  return ~c;
}
