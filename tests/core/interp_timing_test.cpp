// The executor's cycle step with the load scoreboard, and the executed-code bitmaps.
#include "core/interp_fixture.h"
#include "runtime/core/icache.h"
#include "runtime/core/load_timing.h"

namespace {

using namespace mips;

class InterpTiming : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_psx_load_delay = 1;
    g_psx_icache_active = 0;
  }
  void TearDown() override {
    g_psx_icache_active = -1;
    InterpTest::TearDown();
  }
  uint64_t cost_of_step(uint32_t pc) {
    uint64_t before = psx_get_cycle_count();
    step(pc);
    return psx_get_cycle_count() - before;
  }
};

TEST_F(InterpTiming, InstructionsRunInTheShadowOfALoad) {
  constexpr uint32_t pc = 0x80100000u;
  place(pc, {LW(5, 0, 1), ADDU(6, 1, 2), ADDU(7, 1, 2), ADDU(8, 1, 2), ADDU(9, 5, 0),
             ADDU(10, 1, 2)});
  ctx.gpr[1] = 0x80180000u;
  // A RAM load after a non-load: its step plus 7; the next instruction commits the shadow of
  // 5 and pays 1; the following three (the reader of r5 included) are hidden; then 1 again.
  const uint64_t expected[] = {8, 1, 0, 0, 0, 1};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(cost_of_step(pc + 4 * i), expected[i]) << i;
}

TEST_F(InterpTiming, AWriteToTheLoadedRegisterEndsTheShadow) {
  constexpr uint32_t pc = 0x80100000u;
  // The interpreter's mask names the written register too: ADDU r5 clears r5's countdown.
  place(pc, {LW(5, 0, 1), ADDU(6, 1, 2), ADDU(5, 1, 2), ADDU(8, 1, 2)});
  ctx.gpr[1] = 0x80180000u;
  const uint64_t expected[] = {8, 1, 0, 1};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cost_of_step(pc + 4 * i), expected[i]) << i;
}

TEST_F(InterpTiming, ALoadIntoR0KeepsItsShadowAsInGeneratedCode) {
  constexpr uint32_t pc = 0x80100000u;
  // r0 is never cleared from the scoreboard: the load's shadow of 5 sits in r0's slot and hides
  // the five instructions after the one that commits it, whatever registers they name.
  place(pc, {LW(0, 0, 1), ADDU(6, 1, 2), ADDU(7, 0, 0), ADDU(8, 1, 2), ADDU(9, 0, 2),
             ADDU(10, 1, 2), ADDU(11, 1, 2), ADDU(12, 1, 2)});
  ctx.gpr[1] = 0x80180000u;
  const uint64_t expected[] = {8, 1, 0, 0, 0, 0, 0, 1};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(cost_of_step(pc + 4 * i), expected[i]) << i;
}

TEST_F(InterpTiming, ExecutedWordsAndPagesAreMarked) {
  constexpr uint32_t pc = 0xA0100010u;  // any segment folds to the RAM word
  place(pc, {NOP});
  const uint32_t word = 0x100010u >> 2, page = 0x100010u >> 12;
  ASSERT_EQ(g_dirty_ram_exec_pc_bitmap[word >> 5] & (1u << (word & 31)), 0u);
  step(pc);
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[word >> 5] & (1u << (word & 31)), 0u);
  EXPECT_NE(g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31)), 0u);
  // A write into the page forgets what ran there.
  dirty_ram_exec_clear_page(page);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[word >> 5] & (1u << (word & 31)), 0u);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31)), 0u);
}

TEST_F(InterpTiming, LoadDelaySlotRecordSavesAndRestores) {
  constexpr uint32_t pc = 0x80001000u;  // kernel code: the load waits one instruction
  place(pc, {LW(5, 0, 1), NOP});
  ctx.gpr[1] = 0x80180000u;
  poke(0x80180000u, 77);
  step(pc);
  DirtyRamLdDelay saved;
  dirty_ram_ld_delay_save(&saved);
  EXPECT_EQ(saved.pending, 1u);
  EXPECT_EQ(saved.reg, 5u);
  EXPECT_EQ(saved.value, 77u);
  EXPECT_EQ(ctx.gpr[5], 0u);
  dirty_ram_ld_delay_discard(&ctx, 0);
  dirty_ram_ld_delay_flush(&ctx);
  EXPECT_EQ(ctx.gpr[5], 0u);  // discarded: nothing to commit
  dirty_ram_ld_delay_restore(&saved);
  dirty_ram_ld_delay_flush(&ctx);
  EXPECT_EQ(ctx.gpr[5], 77u);
}

}  // namespace
