// The benchmark's loop: xorshift32 rounds summed, against the host, with the interpreter's
// instruction count exact (delay slots included).
#include "programs/programs_fixture.h"

namespace {

class LoopProgram : public ProgramTest {};

uint32_t host_loop(uint32_t rounds) {
  uint32_t x = 0x12345678u, sum = 0x9E3779B9u;
  while (rounds--) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    sum += x;
  }
  return x ^ sum;
}

TEST_F(LoopProgram, MatchesTheHostAndCountsEveryInstruction) {
  for (uint32_t rounds : {1u, 1000u, 200000u}) {
    SCOPED_TRACE(rounds);
    const Runs runs = run_all(PROG_ENTRY_LOOP, PROG_RESULTS_LOOP, rounds);
    EXPECT_EQ(runs.result[0].v0, host_loop(rounds));
    expect_words(runs, {{0, host_loop(rounds)}});
    EXPECT_EQ(runs.result[kInterpreted].interpreted_insns, 8u + 9u * uint64_t(rounds));
    EXPECT_EQ(runs.result[kMixed].interpreted_insns, 8u + 9u * uint64_t(rounds));  // no calls
  }
}

}  // namespace
