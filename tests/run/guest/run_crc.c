/* CRC-32 (reflected, polynomial 0xEDB88320) of "123456789", bit by bit and through a table
   built at run time, printed through the BIOS; then main returns and crt0 spins. The host
   side-loads this EXE over the sample's text (run_at_sample.ld): where its bytes differ from
   the sample's, the runner must interpret it rather than run the sample's generated code. */
#include <stdint.h>

#include "psx_bios.h"

static uint32_t crc_table[256];

static uint32_t crc32_bitwise(const uint8_t* p, uint32_t n)
{
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; k++)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

static uint32_t crc32_tabled(const uint8_t* p, uint32_t n)
{
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++)
      c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc_table[i] = c;
  }
  uint32_t c = 0xFFFFFFFFu;
  while (n--)
    c = crc_table[(c ^ *p++) & 0xFFu] ^ (c >> 8);
  return ~c;
}

int main(void)
{
  static const char check[] = "123456789";
  bios_puts("crc: start");
  bios_printf("crc: bitwise %08X\n", crc32_bitwise((const uint8_t*)check, 9));
  bios_printf("crc: table %08X\n", crc32_tabled((const uint8_t*)check, 9));
  bios_puts("crc: done");
  return 0;
}
