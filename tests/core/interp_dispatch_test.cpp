// The interpreter's entry and run loop: which addresses are interpretable, the instruction
// guard, the recursion limit, the span runner's refusals and hand-over to generated code.
#include <stdlib.h>

#include "core/interp_fixture.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/generated_tables.h"

namespace {

using namespace mips;

class InterpDispatch : public InterpTest {};

// ADDIU v0, zero, 0x77; JR ra; NOP, returning to an address nothing interprets.
void place_leaf(uint32_t at) { InterpTest::place(at, {ADDIU(2, 0, 0x77), JR(31), NOP}); }
constexpr uint32_t kPlainRam = 0x80060000u;  // neither game text, dirty nor overlay region

TEST_F(InterpDispatch, InterpretableAddresses) {
  const struct {
    const char* name;
    uint32_t address;
    uint32_t word;  // 0 = the leaf function
    int mark;       // 1 = mark the word executable first
    int32_t expect;
  } cases[] = {
      {"BIOS ROM", 0xBFC00000u, 0, 0, 0},
      {"word 0xFFFFFFFF in the overlay region", 0x80100000u, 0xFFFFFFFFu, 0, 0},
      {"leaf in the overlay region", 0x80100000u, 0, 0, 1},
      {"low 64 KiB not dirty", 0x80002000u, 0, 0, 0},
      {"low 64 KiB marked", 0x80002000u, 0, 1, 1},
      {"0x41800 unmarked", 0x80041800u, 0, 0, 0},
      {"0x41800 marked", 0x80041800u, 0, 1, 1},
      {"0x97FF0 unmarked", 0x80097FF0u, 0, 0, 0},
      {"0x97FF0 marked", 0x80097FF0u, 0, 1, 1},
      {"0x98000 is overlay region", 0x80098000u, 0, 0, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    if (k.word)
      poke(k.address, k.word);
    else if ((k.address & 0x1FFFFFFFu) < PSX_RAM_SIZE_2MB)
      place_leaf(k.address);
    if (k.mark) dirty_ram_mark_executable_range(k.address & 0x1FFFFFFFu, 12);
    ctx.gpr[31] = kPlainRam + 0x100;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, k.address, 0), k.expect);
    if (k.expect) {
      EXPECT_EQ(ctx.gpr[2], 0x77u);
      EXPECT_EQ(ctx.pc, kPlainRam + 0x100);
    }
    EXPECT_EQ(g_exec_phase, PSX_EXEC_GENERATED);
    EXPECT_EQ(g_dirty_interp_active, 0);
  }
}

TEST_F(InterpDispatch, FallingThroughToReturnPcStopsThere) {
  place(0x80100000u, {ADDIU(2, 0, 1), ADDIU(3, 0, 2), ADDIU(4, 0, 3)});
  ASSERT_EQ(dirty_ram_dispatch(&ctx, 0x80100000u, 0x80100008u), 1);
  EXPECT_EQ(ctx.pc, 0x80100008u);
  EXPECT_EQ(ctx.gpr[3], 2u);
  EXPECT_EQ(ctx.gpr[4], 0u);
}

TEST_F(InterpDispatch, AbortAfterTheFirstInstructionEndsWithPcZero) {
  place(0x80100000u, {ADDIU(2, 0, 1), 0xC0000000u});
  ASSERT_EQ(dirty_ram_dispatch(&ctx, 0x80100000u, 0), 1);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_dirty_ram_last_unsupported.pc, 0x80100004u);
  EXPECT_STREQ(g_dirty_ram_last_unsupported.reason, "primary opcode");
}

TEST_F(InterpDispatch, EndlessLoopYieldsAfterAMillionSteps) {
  // loop: ADDIU v0, v0, 1; J loop; NOP -- two steps per iteration.
  place(0x80100000u, {ADDIU(2, 2, 1), J(0x80100000u), NOP});
  const uint64_t yields = g_dirty_ram_guard_yields;
  const uint64_t insns = g_dirty_ram_insns_run;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, 0x80100000u, 0), 1);
  EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
  EXPECT_EQ(ctx.gpr[2], 500000u);
  EXPECT_EQ(ctx.pc, 0x80100000u);
  EXPECT_EQ(g_dirty_ram_insns_run - insns, 1500000u);  // delay slots counted as instructions
  EXPECT_STREQ(g_dirty_ram_last_unsupported.reason, "instruction guard");
}

TEST(InterpRecursion, LimitFromTheEnvironmentIsAtLeast32) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the variable
  EXPECT_EXIT(
      {
        setenv("PSX_RECURSION_LIMIT", "10", 1);
        exit(dirty_ram_recursion_limit_get() == 32 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("PSX_RECURSION_LIMIT");
        exit(dirty_ram_recursion_limit_get() == 256 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(InterpDispatch, DispatchDeeperThanTheLimitHalts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  place_leaf(0x80100000u);
  EXPECT_EXIT(
      {
        setenv("PSX_RECURSION_LIMIT", "40", 1);
        g_psx_dispatch_depth = 40;  // at the limit: still runs
        if (dirty_ram_dispatch(&ctx, 0x80100000u, 0) != 1) exit(3);
        g_psx_dispatch_depth = 41;
        dirty_ram_dispatch(&ctx, 0x80100000u, 0);
        exit(0);
      },
      ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
}

TEST_F(InterpDispatch, SpanRefusesBadArguments) {
  const struct {
    uint32_t start, end;
  } bad[] = {
      {0x80100010u, 0x80100010u},  // end not above start
      {0x80100010u, 0x80100000u},
      {0x80100002u, 0x80100010u},  // unaligned
      {0x80100000u, 0x80100012u},
      {0x80100000u, 0xA0100010u},  // different segments
  };
  for (const auto& k : bad) {
    SCOPED_TRACE(k.start);
    const uint64_t insns = g_dirty_ram_insns_run;
    EXPECT_EQ(dirty_ram_run_span(&ctx, k.start, k.end, 1000), 0);
    DirtyRamSpanFailure f;
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, (uint32_t)PSX_SPAN_REFUSED);
    EXPECT_EQ(f.pc, k.start);
    EXPECT_EQ(f.insns, 0u);
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
  }
  EXPECT_EQ(dirty_ram_run_span(nullptr, 0x80100000u, 0x80100010u, 1000), 0);
  // A span is already active.
  dirty_ram_span_set(0x100000u, 0x100100u);
  EXPECT_EQ(dirty_ram_run_span(&ctx, 0x80100000u, 0x80100010u, 1000), 0);
  dirty_ram_span_set(0, 0);
}

TEST_F(InterpDispatch, SpanLeftByAPlainJumpFails) {
  place(0x80100000u, {ADDIU(2, 0, 1), J(0x80100800u), NOP});
  poke(0x80100800u, NOP);
  ctx.gpr[31] = 0;
  EXPECT_EQ(dirty_ram_run_span(&ctx, 0x80100000u, 0x80100100u, 1000), 0);
  DirtyRamSpanFailure f;
  dirty_ram_span_last_failure(&f);
  EXPECT_EQ(f.reason, (uint32_t)PSX_SPAN_LEFT);
  EXPECT_EQ(f.pc, 0x80100800u);
  EXPECT_EQ(f.start, 0x80100000u);
  EXPECT_EQ(f.end, 0x80100100u);
  EXPECT_EQ(f.insns, 3u);
  uint32_t s = 1, e = 1;
  dirty_ram_span_get(&s, &e);
  EXPECT_EQ(s, 0u);  // cleared on every exit
  EXPECT_EQ(e, 0u);
}

TEST_F(InterpDispatch, SpanReachingItsEndSucceeds) {
  place(0x80100000u, {ADDIU(2, 0, 1), BEQ(0, 0, 2), ADDIU(3, 0, 2), NOP, ADDIU(4, 0, 3)});
  EXPECT_EQ(dirty_ram_run_span(&ctx, 0x80100000u, 0x80100010u, 1000), 1);
  EXPECT_EQ(ctx.gpr[3], 2u);
  EXPECT_EQ(ctx.gpr[4], 0u);
  EXPECT_EQ(ctx.pc & 0x1FFFFFFFu, 0x00100010u);
}

// The stand-in game tables hold a generated function at 0x80012340 translated from
// XORI v1, a0, 0x5A5A; JR ra; NOP. Registered as the text image, those words make it valid.
class InterpHandover : public InterpTest {
 protected:
  static constexpr uint32_t kFn = 0x80012340u;
  static constexpr uint32_t kImageBase = 0x10000u;
  static uint8_t* image() {
    static uint8_t* img = new uint8_t[0x88000]();  // text up to the overlay region, kept alive
    return img;
  }
  void SetUp() override {
    InterpTest::SetUp();
    const uint32_t words[3] = {I(0x0E, 4, 3, 0x5A5A), JR(31), NOP};
    memcpy(image() + (kFn & 0x1FFFFFFFu) - kImageBase, words, sizeof words);
    dirty_ram_register_text_image(kImageBase, image(), 0x88000);
    place(kFn, {words[0], words[1], words[2]});
    ctx.gpr[4] = 0x1234;
    ctx.gpr[31] = kPlainRam + 0x40;
  }
  void TearDown() override {
    memset(image() + (kFn & 0x1FFFFFFFu) - kImageBase, 0, 12);
    InterpTest::TearDown();
  }
};

TEST_F(InterpHandover, UnmodifiedTextRunsGeneratedCodeThenModifiedTextIsInterpreted) {
  g_psx_last_fn_entry = 0;
  uint64_t insns = g_dirty_ram_insns_run;
  ASSERT_EQ(interp_enter_compiled(&ctx, kFn), 1);
  EXPECT_EQ(g_psx_last_fn_entry, kFn);  // set only by the generated function
  EXPECT_EQ(ctx.gpr[3], 0x1234u ^ 0x5A5Au);
  EXPECT_EQ(ctx.pc, kPlainRam + 0x40);
  EXPECT_EQ(g_dirty_ram_insns_run, insns);
  EXPECT_EQ(g_mixed_depth, 0);
  EXPECT_EQ(g_exec_phase, PSX_EXEC_GENERATED);

  // The dispatcher's entry runs it natively too while the text is unchanged.
  ctx.gpr[3] = 0;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kFn, 0), 1);
  EXPECT_EQ(ctx.gpr[3], 0x1234u ^ 0x5A5Au);
  EXPECT_EQ(g_dirty_ram_insns_run, insns);

  // One byte of the source changes (XORI's immediate becomes 0x5A5B).
  psx_write_byte(kFn, 0x5B);
  g_psx_last_fn_entry = 0;
  ctx.gpr[3] = 0;
  EXPECT_EQ(interp_enter_compiled(&ctx, kFn), 0);
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kFn, 0), 1);
  EXPECT_EQ(g_psx_last_fn_entry, 0u);
  EXPECT_EQ(ctx.gpr[3], 0x1234u ^ 0x5A5Bu);
  EXPECT_EQ(ctx.pc, kPlainRam + 0x40);
  EXPECT_EQ(g_dirty_ram_insns_run - insns, 3u);
}

// Bitwise CRC-32 (polynomial 0xEDB88320) of a0[0..a1) stored at a2; the standard check value
// of "123456789" is 0xCBF43926.
std::vector<uint32_t> crc32_program(uint32_t base) {
  return {
      LUI(8, 0xEDB8), ORI(8, 8, 0x8320), ADDIU(2, 0, -1),
      BEQ(5, 0, 14), NOP,                                              // byte_loop
      I(0x24, 4, 9, 0), ADDIU(4, 4, 1), R(0x26, 2, 9, 2), ADDIU(10, 0, 8),
      I(0x0C, 2, 11, 1), R(2, 0, 2, 2, 1), BEQ(11, 0, 2), ADDIU(10, 10, -1),  // bit_loop
      R(0x26, 2, 8, 2),
      BNE(10, 0, -6), NOP,                                             // skip
      J(base + 12), ADDIU(5, 5, -1),
      R(0x27, 2, 0, 2), SW(2, 0, 6), JR(31), NOP,                      // done
  };
}

TEST_F(InterpDispatch, Crc32ProgramInOverlayAndKernelCode) {
  for (uint32_t base : {0x80100000u, 0x80004000u}) {
    SCOPED_TRACE(base);
    SetUp();
    place(base, crc32_program(base));
    dirty_ram_mark_executable_range(base & 0x1FFFFFFFu, 22 * 4);
    const char* text = "123456789";
    for (uint32_t i = 0; i < 9; ++i) g_psx_ram[0x180000u + i] = (uint8_t)text[i];
    ctx.gpr[4] = 0x80180000u;
    ctx.gpr[5] = 9;
    ctx.gpr[6] = 0x80180100u;
    ctx.gpr[31] = kPlainRam;
    // Kernel code ends a run at every transfer: keep dispatching as the dispatcher would.
    uint32_t pc = base;
    for (int runs = 0; pc != kPlainRam && runs < 10000; ++runs) {
      ASSERT_EQ(dirty_ram_dispatch(&ctx, pc, 0), 1);
      pc = ctx.pc;
    }
    EXPECT_EQ(pc, kPlainRam);
    EXPECT_EQ(peek(0x80180100u), 0xCBF43926u);
    EXPECT_EQ(ctx.gpr[2], 0xCBF43926u);
  }
}

TEST_F(InterpHandover, InterpretedCallIntoValidTextRunsTheGeneratedCallee) {
  // Overlay code: JAL the game function, then use its result and return through s0.
  place(0x80100000u, {JAL(kFn), NOP, ADDIU(2, 3, 1), JR(16), NOP});
  ctx.gpr[16] = kPlainRam;
  g_psx_last_fn_entry = 0;
  const uint64_t handoffs = g_dirty_ram_native_handoffs;
  const uint64_t insns = g_dirty_ram_insns_run;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, 0x80100000u, 0), 1);
  EXPECT_EQ(g_psx_last_fn_entry, kFn);
  EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs + 1);
  EXPECT_EQ(ctx.gpr[2], (0x1234u ^ 0x5A5Au) + 1);
  EXPECT_EQ(ctx.gpr[31], 0x80100008u);
  EXPECT_EQ(ctx.pc, kPlainRam);
  EXPECT_EQ(g_dirty_ram_insns_run - insns, 5u);  // the callee ran natively
  EXPECT_EQ(g_exec_phase, PSX_EXEC_GENERATED);
}

TEST_F(InterpDispatch, CallContract) {
  const uint32_t ret = 0x80100008u, sp = 0x801FFF00u;
  // Kept: ra and sp as at the call.
  ctx.gpr[31] = ret;
  ctx.gpr[29] = sp;
  EXPECT_EQ(psx_call_contract(&ctx, ret, sp), 0);
  EXPECT_EQ(g_psx_call_bail, 0);
  // Broken: a bail starts and execution goes on at ra.
  const uint64_t first = g_psx_bail_first;
  ctx.gpr[31] = 0x80100100u;
  EXPECT_EQ(psx_call_contract(&ctx, ret, sp), 1);
  EXPECT_EQ(g_psx_call_bail, 1);
  EXPECT_EQ(g_psx_bail_first, first + 1);
  EXPECT_EQ(ctx.pc, 0x80100100u);
  // A pending bail resolves only at the awaited return with the caller's sp.
  ctx.pc = ret;
  ctx.gpr[29] = sp + 16;
  EXPECT_EQ(psx_call_contract(&ctx, ret, sp), 1);
  ctx.gpr[29] = sp;
  const uint64_t resolved = g_psx_bail_resolved;
  EXPECT_EQ(psx_call_contract(&ctx, ret, sp), 0);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_bail_resolved, resolved + 1);
  EXPECT_EQ(ctx.pc, 0u);
}

TEST(InterpDecodable, InstructionSetOfTheInterpreter) {
  const struct {
    uint32_t word;
    int32_t ok;
  } cases[] = {
      {0x00000000u, 1},  // SLL (NOP)
      {0x00000001u, 0},  // function 1
      {0x0000000Cu, 1},  // SYSCALL
      {0x0000002Au, 1},  // SLT
      {0x0000002Cu, 0},  // function 44
      {0x04110000u, 1},  // BGEZAL
      {0x04020000u, 0},  // REGIMM rt 2
      {0x08000000u, 1},  // J
      {0x40000000u, 1},  // COP0
      {0x44000000u, 0},  // COP1
      {0x48000000u, 1},  // COP2
      {0x8C000000u, 1},  // LW
      {0x9C000000u, 0},  // opcode 0x27
      {0xC0000000u, 1},  // 0x30 counts as decodable
      {0xC8000000u, 1},  // LWC2
      {0xE8000000u, 1},  // SWC2
      {0xFFFFFFFFu, 0},
      {0xFFFFFFFDu, 0},
  };
  for (const auto& k : cases)
    EXPECT_EQ(dirty_ram_word_looks_decodable(k.word), k.ok) << std::hex << k.word;
}

}  // namespace
