/* CRC-32 (reflected, polynomial 0xEDB88320) for the test programs, bit by bit and through a
   table built at run time. */
#ifndef PSX_TEST_CRC32_H
#define PSX_TEST_CRC32_H

#include <stdint.h>

extern uint32_t crc_table[256]; /* filled by crc32_make_table */

uint32_t crc32_bitwise(const uint8_t* p, uint32_t n);
void crc32_make_table(void);
uint32_t crc32_tabled(const uint8_t* p, uint32_t n); /* after crc32_make_table */

#endif
