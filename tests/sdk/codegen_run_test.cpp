// Generated test programs run through the fake runtime's dispatch loop and produce the
// result blocks the host computes.
#include <gtest/gtest.h>

#include <cstdint>

#include "codegen_elf.h"
#include "codegen_fake_runtime.h"

extern "C" {
extern const PsxGameDispatchEntry tcrc_k_psx_game_dispatch[];
extern const uint32_t tcrc_k_psx_game_dispatch_count;
extern const uint16_t tcrc_k_psx_game_dispatch_index[];
extern const PsxGameDispatchEntry talu_k_psx_game_dispatch[];
extern const uint32_t talu_k_psx_game_dispatch_count;
extern const uint16_t talu_k_psx_game_dispatch_index[];
extern const PsxBiosDispatchEntry tb_dispatch_table[];
extern const uint32_t tb_dispatch_table_entry_count;
}

namespace {

using namespace codegen_fake;

constexpr uint32_t kResults = 0x80100000u;
constexpr uint32_t kExit = 0x80000F00u;  // no row: the run loop stops when pc gets there

const GameTables kCrc{tcrc_k_psx_game_dispatch, tcrc_k_psx_game_dispatch_count,
                      tcrc_k_psx_game_dispatch_index};
const GameTables kAlu{talu_k_psx_game_dispatch, talu_k_psx_game_dispatch_count,
                      talu_k_psx_game_dispatch_index};

uint32_t result(int n) { return ram_word(kResults + 4u * uint32_t(n)); }

class GeneratedProgram : public ::testing::Test {
 protected:
  CPUState ctx{};
  codegen_elf::File elf;

  void start(const char* path) {
    reset(&ctx);
    ASSERT_TRUE(load_elf(path));
    ASSERT_TRUE(elf.load(path));
  }
  uint32_t sym(const char* name) {
    const uint32_t a = elf.symbol(name);
    EXPECT_NE(a, 0u) << name;
    return a;
  }
};

uint32_t host_crc32(const char* s) {
  uint32_t c = 0xFFFFFFFFu;
  for (; *s; s++) {
    c ^= uint8_t(*s);
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

uint32_t host_fib(uint32_t n) { return n < 2 ? n : host_fib(n - 1) + host_fib(n - 2); }

TEST_F(GeneratedProgram, CProgramComputesCrcRecursionSwitchAndDivision) {
  start(PSX_TEST_CRC_ELF);
  EXPECT_EQ(run(&ctx, kCrc, sym("test_main"), kExit), kExit);
  EXPECT_EQ(g.fatal, 0);
  EXPECT_EQ(g.unknown_dispatches, 0);
  EXPECT_EQ(0xCBF43926u, host_crc32("123456789"));  // the published check value
  EXPECT_EQ(result(0), 0xCBF43926u);
  EXPECT_EQ(result(1), 0xCBF43926u);
  EXPECT_EQ(result(2), host_fib(15));
  const uint32_t classes[10] = {11, 23, 5, 97, 64, 3, 1000, 42, 7, 7};
  uint32_t s = 0;
  for (uint32_t c : classes) s = s * 31u + c;
  EXPECT_EQ(result(3), s);
  EXPECT_EQ(result(4), 1000003u / 7u);
  EXPECT_EQ(result(5), 1000003u % 7u);
  EXPECT_EQ(result(6), uint32_t(-1000003 / 7));
  EXPECT_EQ(result(7), uint32_t(-1000003 % 7));
  uint32_t acc = 3;
  for (int i = 0; i < 6; i++) acc = ((i & 1) ? acc * acc : 2 * acc) + 1u;
  EXPECT_EQ(result(8), acc);
  EXPECT_EQ(result(9), 0x600DF00Du);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);  // every function entry was matched by its exit
}

uint32_t lwl(uint32_t reg, uint32_t mem, uint32_t k) {
  // Byte lanes from memory fill the register from the top: k = 3 loads the whole word.
  uint32_t out = reg;
  for (uint32_t i = 0; i <= k; i++) {
    const uint32_t lane = 3 - k + i;  // register byte receiving memory byte i
    out = (out & ~(0xFFu << (8 * lane))) | (((mem >> (8 * i)) & 0xFFu) << (8 * lane));
  }
  return out;
}

uint32_t lwr(uint32_t reg, uint32_t mem, uint32_t k) {
  uint32_t out = reg;
  for (uint32_t i = k; i < 4; i++) {
    const uint32_t lane = i - k;
    out = (out & ~(0xFFu << (8 * lane))) | (((mem >> (8 * i)) & 0xFFu) << (8 * lane));
  }
  return out;
}

uint32_t swl(uint32_t mem, uint32_t reg, uint32_t k) {
  uint32_t out = mem;
  for (uint32_t i = 0; i <= k; i++) {
    const uint32_t lane = 3 - k + i;
    out = (out & ~(0xFFu << (8 * i))) | (((reg >> (8 * lane)) & 0xFFu) << (8 * i));
  }
  return out;
}

uint32_t swr(uint32_t mem, uint32_t reg, uint32_t k) {
  uint32_t out = mem;
  for (uint32_t i = k; i < 4; i++) {
    const uint32_t lane = i - k;
    out = (out & ~(0xFFu << (8 * i))) | (((reg >> (8 * lane)) & 0xFFu) << (8 * i));
  }
  return out;
}

TEST_F(GeneratedProgram, AssemblyProgramMatchesHostArithmeticAndDelaySlots) {
  start(PSX_TEST_ALU_ELF);
  EXPECT_EQ(run(&ctx, kAlu, sym("test_main"), kExit), kExit);
  ASSERT_EQ(g.fatal, 0);
  const uint32_t a = 0x12345678u, b = 0xFEDCBA98u;
  const int32_t sa = int32_t(a), sb = int32_t(b);
  const uint32_t expect[] = {
      a + b, a - b, a & b, a | b, a ^ b, ~(a | b), 1u, 0u, 1u, 1u,
      a - 0x1234u, b & 0x8001u, b | 0x8001u, b ^ 0x8001u,
      b << 7, b >> 13, uint32_t(sb >> 13), b << 3, b >> 3, uint32_t(sb >> 3),
      uint32_t(uint64_t(int64_t(sa) * sb)), uint32_t(uint64_t(int64_t(sa) * sb) >> 32),
      uint32_t(uint64_t(a) * b), uint32_t((uint64_t(a) * b) >> 32),
      uint32_t(-1000003 / 7), uint32_t(-1000003 % 7), b / 7u, b % 7u,
      0xFFFFFFFFu, a,                     // DIV by zero, positive dividend
      1u, b,                              // DIV by zero, negative dividend
      0x80000000u, 0u,                    // 0x80000000 / -1
      0xFFFFFFFFu, a,                     // DIVU by zero
      a, b,                               // MTHI / MTLO
      a + a, b + 0x7FFFu, b - a,
  };
  for (size_t i = 0; i < sizeof expect / sizeof expect[0]; i++)
    EXPECT_EQ(result(int(i)), expect[i]) << "result " << i;
  for (uint32_t k = 0; k < 4; k++) {
    EXPECT_EQ(result(41 + int(k)), lwl(0xAABBCCDDu, a, k)) << "lwl " << k;
    EXPECT_EQ(result(45 + int(k)), lwr(0xAABBCCDDu, a, k)) << "lwr " << k;
    EXPECT_EQ(ram_word(kResults + 0x300 + 8 * k), swl(0x11223344u, b, k)) << "swl " << k;
    EXPECT_EQ(ram_word(kResults + 0x320 + 8 * k), swr(0x11223344u, b, k)) << "swr " << k;
  }
  EXPECT_EQ(result(49), (a >> 8) | (b << 24));  // unaligned word at +1
  EXPECT_EQ(result(50), 0xFFFFFFF1u);
  EXPECT_EQ(result(51), 0xF1u);
  EXPECT_EQ(result(52), 0xFFFFF0F1u);
  EXPECT_EQ(result(53), 0xF0F1u);
  EXPECT_EQ(result(54), 0xFFFF8081u);
  EXPECT_EQ(result(55), 0xFFFFFF80u);
  EXPECT_EQ(result(56), (a & 0xFFFFu) << 16 | (b & 0xFFu));
  EXPECT_EQ(result(57), 2u);    // taken branch: delay slot ran, fall-through skipped
  EXPECT_EQ(result(58), 16u);   // branch not taken: delay slot ran once
  EXPECT_EQ(result(59), 7u);    // condition read before the delay slot changed it
  EXPECT_EQ(result(60), 33u);   // loop body ran 11 times
  EXPECT_EQ(result(61), 0xFFFFFFFFu);
  EXPECT_EQ(result(62), 0u);    // JAL's delay slot saw ra = the return address
  EXPECT_EQ(result(63), kResults + 0x200 + 7);
  EXPECT_EQ(result(64), 0u);    // BLTZAL not taken still links
  EXPECT_EQ(result(65), 37u);   // BGEZAL taken: a call with its delay slot
  EXPECT_EQ(result(66), 107u);  // JALR
  EXPECT_EQ(result(67), 0x77u); // register jump into the function
  EXPECT_EQ(result(68), a);     // MTC2 / MFC2
  EXPECT_EQ(result(69), b);     // CTC2 / CFC2
  EXPECT_EQ(result(70), a);     // LWC2 / SWC2
  EXPECT_EQ(result(127), 0x600DF00Du);
  EXPECT_GT(g.native_ok_calls, 0);  // the function split at the BLTZAL target fell through
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GeneratedProgram, MisalignedWordLoadIsReportedBeforeTheAccess) {
  start(PSX_TEST_ALU_ELF);
  const uint32_t entry = sym("fault_main");
  run(&ctx, kAlu, entry, kExit);
  EXPECT_EQ(g.unaligned_hits, 1);
  EXPECT_EQ(g.unaligned_addr, 0x80100201u);
  EXPECT_EQ(g.unaligned_pc, entry + 4);
  EXPECT_EQ(ctx.gpr[9], 0u);  // the load did not happen
}

TEST_F(GeneratedProgram, SignedOverflowIsReportedWithItsAddress) {
  start(PSX_TEST_ALU_ELF);
  const uint32_t entry = sym("overflow_main");
  run(&ctx, kAlu, entry, kExit);
  EXPECT_EQ(g.overflows, 1);
  EXPECT_EQ(g.overflow_pc, entry + 8);
  EXPECT_EQ(ctx.gpr[9], 0u);  // the destination is not written
}

TEST_F(GeneratedProgram, SyscallSeesItsAddressAndContinuesAfterIt) {
  start(PSX_TEST_ALU_ELF);
  const uint32_t entry = sym("syscall_main");
  EXPECT_EQ(run(&ctx, kAlu, entry, kExit), kExit);
  EXPECT_EQ(g.syscalls, 1);
  EXPECT_EQ(g.syscall_pc, entry + 4);
  EXPECT_EQ(ctx.gpr[2], 9u);
}

TEST_F(GeneratedProgram, JumpToBytesWithoutCodeGoesToUnknownDispatch) {
  start(PSX_TEST_ALU_ELF);
  const uint32_t entry = sym("unknown_main");
  run(&ctx, kAlu, entry, kExit);
  EXPECT_EQ(g.unknown_dispatches, 1);
  EXPECT_EQ(g.unknown_addr, entry + 8);
  EXPECT_EQ(find_row(kAlu, entry + 8), nullptr);
}

// Counted by hand from the load-delay, cycle and cache rules (model on, cold cache, scale 1):
//   +0  lw t1,0(a0)     line miss at word 0: 7; step 1; first load after a non-load: 7 = 15
//   +4  addiu t2        step 1, commits the load's shadow of 5 to t1               =  1
//   +8  addiu t3        hidden (shadow 5 -> 4)                                      =  0
//   +12 addu t4,t1,t2   reader of t1, hidden too (4 -> 3), then clears the shadow   =  0
//   +16 jr ra           new line, miss at word 0: 7 (ends the shadow); step 1       =  8
//   +20 nop             step 1                                                      =  1
//                                                                           total      25
TEST_F(GeneratedProgram, LoadBlockChargesTheHandCountedCycles) {
  start(PSX_TEST_ALU_ELF);
  ctx.gpr[4] = kResults;
  run(&ctx, kAlu, sym("cycles_load"), kExit);
  EXPECT_EQ(total_cycles(), 25u);
  ASSERT_FALSE(g.check_pcs.empty());
  EXPECT_EQ(g.check_pcs.back(), kExit);  // the return's check names its target
}

//   +0  addiu t0,100    miss at word 0: 7; step 1                                   =  8
//   +4  mult t0,t0      step 1; multiplier 100 has 21 leading zeros: latency 7      =  1
//   +8  mflo t1         step 1; result 6 cycles away: waits 6                       =  7
//   +12 nop             step 1                                                      =  1
//   +16 jr ra           miss at word 0: 7; step 1                                   =  8
//   +20 nop             step 1                                                      =  1
//                                                                           total      26
TEST_F(GeneratedProgram, MultiplyBlockChargesTheHandCountedCycles) {
  start(PSX_TEST_ALU_ELF);
  run(&ctx, kAlu, sym("cycles_mult"), kExit);
  EXPECT_EQ(total_cycles(), 26u);
  EXPECT_EQ(ctx.gpr[9], 10000u);
}

PsxGeneratedFn bios_fn(uint32_t key) {
  for (uint32_t i = 0; i < tb_dispatch_table_entry_count; i++)
    if (tb_dispatch_table[i].address == key) return tb_dispatch_table[i].fn;
  return nullptr;
}

TEST_F(GeneratedProgram, BiosRfeReturnPopsTheModeStackAndLeavesForK0) {
  start(PSX_TEST_MINIBIOS_ELF);
  const PsxGeneratedFn fn = bios_fn(sym("kernel_exc_return") & 0x1FFFFFFFu);
  ASSERT_NE(fn, nullptr);
  ctx.cop0[12] = 0x4000003Cu;
  ctx.gpr[26] = 0x80012345u;
  fn(&ctx);
  EXPECT_EQ(ctx.pc, 0x80012345u);
  EXPECT_EQ(ctx.cop0[12], 0x4000000Fu);
  EXPECT_EQ(g.rfe_marks, 1);
  EXPECT_EQ(g_psx_last_fn_entry, sym("kernel_exc_return") & 0x1FFFFFFFu);
}

TEST_F(GeneratedProgram, BiosRestoreStateReturnEscapesAfterSettingPc) {
  start(PSX_TEST_MINIBIOS_ELF);
  const PsxGeneratedFn fn = bios_fn(sym("kernel_restore") & 0x1FFFFFFFu);
  ASSERT_NE(fn, nullptr);
  set_ram_word(0x80001000u, 0x80020010u);
  set_ram_word(0x80001004u, 0x801FF000u);
  ctx.gpr[4] = 0x80001000u;
  ctx.gpr[5] = 55;
  fn(&ctx);
  EXPECT_EQ(ctx.pc, 0x80020010u);
  EXPECT_EQ(ctx.gpr[29], 0x801FF000u);
  EXPECT_EQ(ctx.gpr[2], 55u);
  EXPECT_EQ(g.restore_escapes, 1);
}

TEST_F(GeneratedProgram, BiosResumeEntryContinuesAfterTheCall) {
  start(PSX_TEST_MINIBIOS_ELF);
  const uint32_t main = sym("kernel_main") & 0x1FFFFFFFu;
  // kernel_main: frame of 8, JAL at +8, so the resume entry is at +16.
  const PsxGeneratedFn cont = bios_fn(main + 16);
  ASSERT_NE(cont, nullptr);
  ASSERT_NE(cont, bios_fn(main));
  ctx.gpr[29] = 0x80001000u - 8;
  set_ram_word(0x80001000u - 4, 0xBFC00010u);
  cont(&ctx);
  EXPECT_EQ(ctx.pc, 0xBFC00010u);
  EXPECT_EQ(ctx.gpr[29], 0x80001000u);
  EXPECT_EQ(g_psx_last_fn_entry, main);
}

}  // namespace
