// The dispatcher end to end through the built-in backend: generated BIOS functions calling
// each other by continuation (the scripted cases live in dispatch_fake/).
#include "runtime/core/dispatch.h"

#include <gtest/gtest.h>

#include "core/guest_fixture.h"

namespace {

class DispatchBackendRun : public GuestMachine {};

TEST_F(DispatchBackendRun, ResetVectorRunsTheBlessedKernelCopyAndReturns) {
  copy_kernel_from_rom();
  ctx.gpr[4] = 6;
  ctx.gpr[29] = 0x801FFF00u;
  ctx.gpr[31] = 0x80001000u;
  const uint64_t hits = g_dispatch_static_hits;
  // 0xBFC00000 jumps to 0x80000540, whose body returns to ra.
  psx_dispatch_call(&ctx, 0xBFC00000u, 0x80001000u);
  EXPECT_EQ(ctx.gpr[2], 7u);
  EXPECT_EQ(ctx.gpr[3], 7u << 4);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_dispatch_static_hits, hits + 2);
  EXPECT_EQ(g_debug_current_func_addr, 0x540u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatchBackendRun, DebuggerEntryPointsAreInert) {
  interp_init();
  EXPECT_EQ(interp_break_add(0x80010000u), -1);
  EXPECT_EQ(interp_step(&ctx), 0);
  EXPECT_EQ(interp_run(&ctx, 100), 0);
  EXPECT_EQ(interp_trace_count(), 0);
  EXPECT_EQ(ctx.pc, 0u);
}

}  // namespace
