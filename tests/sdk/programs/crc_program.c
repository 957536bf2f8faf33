/* C test program: CRC-32 two ways (the integration test programs' crc32.c), recursion, a
   switch with a jump table, calls through function pointers and 32-bit division. Results go
   to the block at 0x80100000. */
#include <stdint.h>

#include "crc32.h"

#define RESULTS ((volatile uint32_t*)0x80100000)
#define NOINLINE __attribute__((noinline))

static uint8_t message[16];

static NOINLINE uint32_t fib(uint32_t n)
{
  return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

static NOINLINE uint32_t classify(uint32_t i)
{
  switch (i) {
  case 0: return 11;
  case 1: return 23;
  case 2: return 5;
  case 3: return 97;
  case 4: return 64;
  case 5: return 3;
  case 6: return 1000;
  case 7: return 42;
  default: return 7;
  }
}

static NOINLINE uint32_t twice(uint32_t x) { return 2 * x; }
static NOINLINE uint32_t square(uint32_t x) { return x * x; }
static uint32_t (*const ops[2])(uint32_t) = {twice, square};

void test_main(void)
{
  static const char text[] = "123456789";
  volatile uint32_t divisor = 7, dividend = 1000003;
  volatile int32_t sdividend = -1000003;
  for (int i = 0; i < 9; i++)
    message[i] = (uint8_t)text[i];
  RESULTS[0] = crc32_bitwise(message, 9);
  crc32_make_table();
  RESULTS[1] = crc32_tabled(message, 9);
  RESULTS[2] = fib(15);
  uint32_t s = 0;
  for (uint32_t i = 0; i < 10; i++)
    s = s * 31u + classify(i);
  RESULTS[3] = s;
  RESULTS[4] = dividend / divisor;
  RESULTS[5] = dividend % divisor;
  RESULTS[6] = (uint32_t)(sdividend / (int32_t)divisor);
  RESULTS[7] = (uint32_t)(sdividend % (int32_t)divisor);
  uint32_t acc = 3;
  for (int i = 0; i < 6; i++)
    acc = ops[i & 1](acc) + 1u;
  RESULTS[8] = acc;
  RESULTS[9] = 0x600DF00Du;
}
