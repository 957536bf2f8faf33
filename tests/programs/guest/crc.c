/* CRC-32 (reflected, polynomial 0xEDB88320) of the check string "123456789" and of a 1 KiB
   pattern, bit by bit and through a table built at run time. Returns the check string's CRC. */
#include <stdint.h>

#include "programs.h"

#define RESULTS ((volatile uint32_t*)PROG_RESULTS_CRC)
#define NOINLINE __attribute__((noinline))

static uint32_t crc_table[256];
static uint8_t pattern[1024];

static NOINLINE uint32_t crc32_bitwise(const uint8_t* p, uint32_t n)
{
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; k++)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

static NOINLINE void crc32_make_table(void)
{
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++)
      c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc_table[i] = c;
  }
}

static NOINLINE uint32_t crc32_tabled(const uint8_t* p, uint32_t n)
{
  uint32_t c = 0xFFFFFFFFu;
  while (n--)
    c = crc_table[(c ^ *p++) & 0xFFu] ^ (c >> 8);
  return ~c;
}

uint32_t crc_main(void)
{
  static const char check[] = "123456789";
  const uint32_t crc = crc32_bitwise((const uint8_t*)check, 9);
  RESULTS[0] = crc;
  crc32_make_table();
  RESULTS[1] = crc32_tabled((const uint8_t*)check, 9);
  for (uint32_t i = 0; i < sizeof pattern; i++)
    pattern[i] = (uint8_t)(i * 7u + (i >> 3));
  RESULTS[2] = crc32_tabled(pattern, sizeof pattern);
  RESULTS[3] = crc32_bitwise(pattern, sizeof pattern);
  RESULTS[4] = crc_table[0x80];
  return crc;
}
