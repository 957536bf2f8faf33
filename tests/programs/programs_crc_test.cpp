// The C program computing CRC-32: the check value of "123456789" (0xCBF43926, the published
// value) and a 1 KiB pattern against zlib's implementation.
#include <zlib.h>

#include "programs/programs_fixture.h"

namespace {

class CrcProgram : public ProgramTest {};

TEST_F(CrcProgram, ComputesCrc32BitwiseAndTabled) {
  const Runs runs = run_all(PROG_ENTRY_CRC, PROG_RESULTS_CRC);
  uint8_t pattern[1024];
  for (uint32_t i = 0; i < sizeof pattern; i++) pattern[i] = uint8_t(i * 7u + (i >> 3));
  const uint32_t pattern_crc = uint32_t(crc32(0, pattern, sizeof pattern));
  ASSERT_EQ(uint32_t(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9)), 0xCBF43926u);
  expect_words(runs, {{0, 0xCBF43926u}, {1, 0xCBF43926u}, {2, pattern_crc}, {3, pattern_crc},
                      {4, uint32_t(get_crc_table()[0x80])}});
  // The value the function returns, through psx_dispatch_call.
  for (int i = 0; i < kCallee; i++) EXPECT_EQ(runs.result[i].v0, 0xCBF43926u) << run_name(i);
  // Mixed: the interpreted entry handed each of its five calls to generated code.
  EXPECT_EQ(runs.result[kMixed].handoffs, 5u);
  EXPECT_LT(runs.result[kMixed].interpreted_insns, runs.result[kInterpreted].interpreted_insns);
}

}  // namespace
