/* CRC-32 of the check string "123456789" and of a 1 KiB pattern, bit by bit and through the
   table (crc32.c). Returns the check string's CRC. */
#include <stdint.h>

#include "crc32.h"
#include "programs.h"

#define RESULTS ((volatile uint32_t*)PROG_RESULTS_CRC)

static uint8_t pattern[1024];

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
