// The assembly program of ALU, shift, multiply/divide, sized and unaligned memory and
// branch-delay cases; every expected value is worked out here from the R3000 rules.
#include "programs/programs_fixture.h"

namespace {

class AluProgram : public ProgramTest {};

// Little-endian byte lanes: LWL at offset k fills register bytes 3-k..3 from memory bytes
// 0..k, LWR fills register bytes 0..3-k from memory bytes k..3; the stores mirror them.
uint32_t put_byte(uint32_t word, uint32_t lane, uint32_t byte) {
  return (word & ~(0xFFu << (8 * lane))) | ((byte & 0xFFu) << (8 * lane));
}
uint32_t lwl(uint32_t reg, uint32_t mem, uint32_t k) {
  for (uint32_t i = 0; i <= k; i++) reg = put_byte(reg, 3 - k + i, mem >> (8 * i));
  return reg;
}
uint32_t lwr(uint32_t reg, uint32_t mem, uint32_t k) {
  for (uint32_t i = k; i < 4; i++) reg = put_byte(reg, i - k, mem >> (8 * i));
  return reg;
}
uint32_t swl(uint32_t mem, uint32_t reg, uint32_t k) {
  for (uint32_t i = 0; i <= k; i++) mem = put_byte(mem, i, reg >> (8 * (3 - k + i)));
  return mem;
}
uint32_t swr(uint32_t mem, uint32_t reg, uint32_t k) {
  for (uint32_t i = k; i < 4; i++) mem = put_byte(mem, i, reg >> (8 * (i - k)));
  return mem;
}

TEST_F(AluProgram, MatchesTheR3000Rules) {
  const Runs runs = run_all(PROG_ENTRY_ALU, PROG_RESULTS_ALU, 0, PROG_ENTRY_ADD_SEVEN);
  // Interpreted callee: generated code reaches add_seven twice (JAL, BGEZAL), two
  // instructions each, and comes back from it through the dispatcher.
  EXPECT_EQ(runs.result[kCallee].interpreted_insns, 4u);
  // Mixed: the interpreted entry hands over at its JAL (and at the BLTZAL target, where the
  // generator starts a function of its own, so the rest of the entry runs generated).
  EXPECT_GT(runs.result[kMixed].handoffs, 0u);
  EXPECT_LT(runs.result[kMixed].interpreted_insns, runs.result[kInterpreted].interpreted_insns);
  const uint32_t a = 0x12345678u, b = 0xFEDCBA98u;
  const int32_t sa = int32_t(a), sb = int32_t(b);
  const uint64_t smul = uint64_t(int64_t(sa) * int64_t(sb));
  const uint64_t umul = uint64_t(a) * uint64_t(b);
  const uint32_t in_order[] = {
      a + b, a - b, b - a, a & b, a | b, a ^ b, ~(a | b),
      1u, 0u, 0u, 1u,                              // SLT, SLTU both ways
      1u, 0u, 1u, 0u,                              // SLTI, SLTIU
      a - 0x1234u, b & 0x8001u, b | 0x8001u, b ^ 0x8001u, 0x80010000u,
      b, b << 31, b >> 31, uint32_t(sb >> 31), uint32_t(sa >> 4), b >> 1, uint32_t(sb >> 1),
      b << 3, b >> 3, uint32_t(sb >> 3), 0xFFFFFFFFu, a,  // variable shifts: amount & 31
      uint32_t(smul), uint32_t(smul >> 32), uint32_t(umul), uint32_t(umul >> 32),
      0u, 0x40000000u,                             // MULT 0x80000000 * 0x80000000
      1u, 0xFFFFFFFEu,                             // MULTU 0xFFFFFFFF^2
      1u, 0u,                                      // MULT -1 * -1
      uint32_t(-1000003 / 7), uint32_t(-1000003 % 7), b / 7u, b % 7u,
      0xFFFFFFFFu, a,                              // DIV by zero, dividend >= 0
      1u, b,                                       // DIV by zero, dividend < 0
      0x80000000u, 0u,                             // DIV 0x80000000 / -1
      0xFFFFFFFFu, a,                              // DIVU by zero
      uint32_t(-3), 1u, uint32_t(-3), uint32_t(-1),  // 7 / -2, -7 / 2
      a, b,                                        // MTHI / MTLO
  };
  std::vector<std::pair<uint32_t, uint32_t>> want;
  for (uint32_t i = 0; i < sizeof in_order / sizeof in_order[0]; i++) want.push_back({i, in_order[i]});
  ASSERT_EQ(want.size(), 60u);
  for (uint32_t k = 0; k < 4; k++) {
    want.push_back({60 + k, lwl(0xAABBCCDDu, a, k)});
    want.push_back({64 + k, lwr(0xAABBCCDDu, a, k)});
    want.push_back({(0x300 + 8 * k) / 4, swl(0x11223344u, b, k)});
    want.push_back({(0x320 + 8 * k) / 4, swr(0x11223344u, b, k)});
  }
  const std::vector<std::pair<uint32_t, uint32_t>> rest = {
      {68, (a >> 8) | (b << 24)},       // unaligned word at +1
      {69, (a >> 24) | (b << 8)},       // at +3
      {70, 0xFFFFFFF1u}, {71, 0xF1u}, {72, 0xFFFFF0F1u}, {73, 0xF0F1u}, {74, 0xFFFF8081u},
      {75, 0xFFFFFF80u},
      {76, (a & 0xFFFFu) << 16 | (b & 0xFFu)},  // SB then SH into a cleared word
      {77, 2u},            // taken branch: delay slot ran, fall-through skipped
      {78, 16u},           // branch not taken: delay slot ran once
      {79, 7u},            // condition read before the delay slot changed it
      {80, 33u},           // the loop body ran 11 times
      {81, 0xFFFFFFFFu},
      {82, 0u}, {83, 1u}, {84, 0u}, {85, 0u},  // BLEZ 0, BGTZ 0, BLTZ -1, BGEZ 0
      {86, 0u},            // JAL's delay slot saw ra = the return address
      {87, PROG_RESULTS_ALU + 0x200u + 7u},
      {88, 0u},            // BLTZAL not taken still links
      {89, 37u},           // BGEZAL taken: a call with its delay slot
      {90, 0u},            // JALR linked into t7
      {91, 107u},
      {92, 0x77u},         // register jump: delay slot ran, the skipped word did not
      {127, 0x600DF00Du},
  };
  want.insert(want.end(), rest.begin(), rest.end());
  expect_words(runs, want);
}

}  // namespace
