// psx_dispatch_game_compiled against recording fakes of the code-write check, the interrupt
// check at dispatch entry and the VSync-query replacement (wrapped in at link time).
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/core/game_dispatch.h"
#include "runtime/core/generated_tables.h"

namespace {

struct Call {
  char what;  // 'r' ranges check, 'i' interrupt check, 'v' vsync try
  uint32_t a, b;
  uint32_t pc_then;
};
std::vector<Call> g_calls;
int g_ranges_ok = 1;
int g_vsync_takes = 0;

}  // namespace

extern "C" int __wrap_dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* r,
                                                           uint32_t count) {
  g_calls.push_back({'r', r ? r->start : 0, count, r ? r->length : 0});
  return g_ranges_ok;
}

extern "C" void __wrap_psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
  g_calls.push_back({'i', pc, 0, ctx->pc});
}

extern "C" int __wrap_psx_vsync_query_hle_try(CPUState* ctx, uint32_t addr) {
  g_calls.push_back({'v', addr, 0, ctx->pc});
  return g_vsync_takes;
}

namespace {

class GameDispatchFake : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_ranges_ok = 1;
    g_vsync_takes = 0;
    memset(&ctx, 0, sizeof ctx);
    ctx.gpr[4] = 3;
    ctx.gpr[5] = 4;
    ctx.gpr[31] = 0x80001000u;
    ctx.pc = 0x0BADC0DEu;
  }
  CPUState ctx;
};

TEST_F(GameDispatchFake, ChecksRangesThenInterruptsThenOffersTheCallToVsync) {
  ASSERT_EQ(psx_dispatch_game_compiled(&ctx, 0x80012330u), 1);
  ASSERT_EQ(g_calls.size(), 3u);
  // The resume point's function was translated from 0x80012324, 0x1C bytes.
  EXPECT_EQ(g_calls[0].what, 'r');
  EXPECT_EQ(g_calls[0].a, 0x80012324u);
  EXPECT_EQ(g_calls[0].b, 1u);
  EXPECT_EQ(g_calls[0].pc_then, 0x1Cu);
  EXPECT_EQ(g_calls[1].what, 'i');
  EXPECT_EQ(g_calls[1].a, 0x80012330u);
  EXPECT_EQ(g_calls[1].pc_then, 0x0BADC0DEu);  // before pc takes the resume value
  EXPECT_EQ(g_calls[2].what, 'v');
  EXPECT_EQ(g_calls[2].a, 0x80012330u);
  EXPECT_EQ(g_calls[2].pc_then, 0x80012330u);
  EXPECT_EQ(ctx.pc, 0x80001000u);  // the function ran to its jr ra
}

TEST_F(GameDispatchFake, ModifiedSourceBytesNeverRunNatively) {
  g_ranges_ok = 0;
  for (uint32_t a : {0x80012324u, 0x80012330u, 0x80012340u}) {
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, a), 0) << std::hex << a;
    EXPECT_EQ(psx_game_text_native_ok(a), 0);
    EXPECT_EQ(psx_game_is_function_entry(a), 1);  // the row is still there
  }
  EXPECT_EQ(ctx.pc, 0x0BADC0DEu);
  EXPECT_EQ(ctx.gpr[2], 0u);
  EXPECT_EQ(ctx.gpr[3], 0u);
  for (const Call& c : g_calls) EXPECT_EQ(c.what, 'r');
}

TEST_F(GameDispatchFake, RowWithoutRangesIsRefusedWithoutAsking) {
  EXPECT_EQ(psx_dispatch_game_compiled(&ctx, 0x80012350u), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(GameDispatchFake, VsyncReplacementTakesTheCallInsteadOfTheFunction) {
  g_vsync_takes = 1;
  ASSERT_EQ(psx_dispatch_game_compiled(&ctx, 0x80012324u), 1);
  EXPECT_EQ(ctx.gpr[2], 0u);  // the generated function did not run
  EXPECT_EQ(ctx.pc, 0u);      // the row's resume value, left for the replacement
}

}  // namespace
