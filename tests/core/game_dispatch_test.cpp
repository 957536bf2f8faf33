// Row lookups over the stand-in game tables: rows at 0x80012324 (start), 0x80012330 (resume
// point of the same function), 0x80012340 (start) and 0x80012350 (no source ranges).
#include <gtest/gtest.h>
#include <string.h>

#include "runtime/core/code_tracking.h"
#include "runtime/core/cycles.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/generated_tables.h"

namespace {

// Generated code runs natively only against a registered text image.
void register_text_image() {
  static uint8_t image[0x20000];
  dirty_ram_register_text_image(0x12000u, image, sizeof image);
}

TEST(GameText, PagesFrom0x10000To0x417FFInAnySegment) {
  const struct {
    uint32_t address;
    int in_text;
  } cases[] = {
      {0x80010000u, 1}, {0x800417FFu, 1}, {0x80041800u, 0}, {0x8000FFFFu, 0},
      {0x00010000u, 1}, {0xA0041000u, 1}, {0x00000000u, 0}, {0x1FC10000u, 0},
      {0x80810000u, 0}, {0xFFFFFFFFu, 0},
  };
  for (const auto& k : cases)
    EXPECT_EQ(psx_game_address_in_text(k.address), k.in_text) << std::hex << k.address;
}

TEST(GameRows, LookupNeedsTheExactAlignedAddressOfARow) {
  register_text_image();
  const struct {
    uint32_t address;
    int entry, native;
  } cases[] = {
      {0x80012324u, 1, 1},  // function start, row 0
      {0x80012330u, 1, 1},  // resume point
      {0x80012340u, 1, 1},
      {0x80012350u, 1, 0},  // row without source ranges
      {0xA0012324u, 0, 0},  // KSEG1 alias
      {0x00012324u, 0, 0},  // KUSEG alias
      {0x80012326u, 0, 0},  // not word aligned
      {0x80012328u, 0, 0},  // inside a function, no row
      {0x80012320u, 0, 0},  // just below the text
      {0x8002F960u, 0, 0},  // last indexed word
      {0x8002F964u, 0, 0},  // one past the index
      {0x9FFFFFFCu, 0, 0},
      {0x00000000u, 0, 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(psx_game_is_function_entry(k.address), k.entry) << std::hex << k.address;
    EXPECT_EQ(psx_game_text_native_ok(k.address), k.native) << std::hex << k.address;
    EXPECT_EQ(psx_game_text_native_ok_full(k.address), k.native) << std::hex << k.address;
  }
}

TEST(GameRows, RowZeroIsTheFirstFunctionStart) {
  ASSERT_EQ(k_psx_game_dispatch_index[0], 1u);
  EXPECT_EQ(k_psx_game_dispatch[0].address, 0x80012324u);
  EXPECT_EQ(k_psx_game_dispatch[0].resume, 0u);
}

class GameDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    register_text_image();
    memset(&ctx, 0, sizeof ctx);
    ctx.pending_load_target = 32;
    ctx.gpr[4] = 3;
    ctx.gpr[5] = 4;
    ctx.gpr[31] = 0x80001000u;
  }
  CPUState ctx;
};

TEST_F(GameDispatch, FunctionStartRunsFromTheTopWhateverPcHeld) {
  ctx.pc = 0x80012330u;  // a stale label must not leak into the call
  g_psx_last_fn_entry = 0;
  ASSERT_EQ(psx_dispatch_game_compiled(&ctx, 0x80012324u), 1);
  EXPECT_EQ(ctx.gpr[2], 14u);  // (a0 + a1) << 1
  EXPECT_EQ(ctx.pc, 0x80001000u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x80012324u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(GameDispatch, ResumePointEntersAtItsLabel) {
  ctx.gpr[2] = 5;
  g_psx_last_fn_entry = 0x12345678u;
  ASSERT_EQ(psx_dispatch_game_compiled(&ctx, 0x80012330u), 1);
  EXPECT_EQ(ctx.gpr[2], 10u);  // only the second block ran
  EXPECT_EQ(ctx.pc, 0x80001000u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x12345678u);  // set at the start label only
}

TEST_F(GameDispatch, RefusedAddressesDoNothing) {
  for (uint32_t a : {0x80012350u, 0xA0012324u, 0x80012326u, 0x80012328u, 0x8002F964u}) {
    ctx.pc = 0x0BADC0DEu;
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, a), 0) << std::hex << a;
    EXPECT_EQ(ctx.pc, 0x0BADC0DEu);
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(ctx.gpr[3], 0u);
  }
  EXPECT_EQ(psx_dispatch_game_compiled(nullptr, 0x80012324u), 0);
}

}  // namespace
