// The call hand-over of interpreted JAL and JALR against scripted native callees: an overlay
// module (overlay_loader_call_native) and the dispatcher's call (psx_dispatch_call), both
// wrapped in at link time. The interrupt check point is the fake of interp_exec_test.cpp.
#include "core/interp_fixture.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/traps.h"

namespace {

// What a scripted callee does: record what it saw, then return as told.
struct ScriptedCallee {
  bool active = false;
  int calls = 0;
  uint32_t saw_r6 = 0;
  uint32_t sp_delta = 0;  // added to sp (a callee that breaks the call contract)
  uint32_t left_pc = 0;   // pc left behind (0 = returned cleanly)
};
ScriptedCallee g_overlay;
ScriptedCallee g_nonlocal;

void run_script(ScriptedCallee& s, CPUState* ctx) {
  ++s.calls;
  s.saw_r6 = ctx->gpr[6];
  ctx->gpr[29] += s.sp_delta;
  ctx->pc = s.left_pc;
}

}  // namespace

extern "C" int32_t __real_overlay_loader_call_native(CPUState* ctx, uint32_t target);
extern "C" int32_t __wrap_overlay_loader_call_native(CPUState* ctx, uint32_t target) {
  if (!g_overlay.active) return __real_overlay_loader_call_native(ctx, target);
  run_script(g_overlay, ctx);
  return 1;
}

extern "C" void __real_psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t ret);
extern "C" void __wrap_psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t ret) {
  if (!g_nonlocal.active) return __real_psx_dispatch_call(ctx, target, ret);
  run_script(g_nonlocal, ctx);
}

namespace {

using namespace mips;

constexpr uint32_t KERNEL = 0x80001000u;  // low 64 KiB: loads are delayed
constexpr uint32_t GAME = 0x80100000u;
constexpr uint32_t DATA = 0x80180000u;
constexpr uint32_t kDirtyTarget = 0x80100400u;  // overlay region: interpretable in place
constexpr uint32_t kPlainTarget = 0x80060000u;  // neither text, dirty nor overlay region
constexpr uint32_t kSp = 0x801FFF00u;

class InterpCallHandover : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_overlay = ScriptedCallee();
    g_nonlocal = ScriptedCallee();
    ctx.gpr[29] = kSp;
  }
  void TearDown() override {
    g_overlay = ScriptedCallee();
    g_nonlocal = ScriptedCallee();
    g_callret_lo = g_callret_hi = 0;
    g_psx_call_bail = 0;
    InterpTest::TearDown();
  }
};

TEST_F(InterpCallHandover, ALoadInTheDelaySlotLandsBeforeANativeCalleeRuns) {
  // Kernel code: JAL with a load into a2 in its delay slot. The callee's later instructions
  // read the loaded value; compiled code cannot see the interpreter's pending slot.
  place(KERNEL, {JAL(kDirtyTarget), LW(6, 0, 1), NOP});
  ctx.gpr[1] = DATA;
  ctx.gpr[6] = 1;
  poke(DATA, 0x66u);
  g_overlay.active = true;
  int32_t r = -1;
  const uint32_t next = step(KERNEL, &r);
  EXPECT_EQ(g_overlay.calls, 1);
  EXPECT_EQ(g_overlay.saw_r6, 0x66u);
  EXPECT_EQ(r, 0);  // returned cleanly: the caller goes on sequentially
  EXPECT_EQ(next, KERNEL + 8);
  EXPECT_EQ(ctx.gpr[6], 0x66u);
  EXPECT_EQ(dirty_ram_ld_delay.pending, 0u);
}

TEST_F(InterpCallHandover, CallReturnWatchRecordsEachOutcome) {
  const struct {
    const char* name;
    uint32_t target;
    int callee;  // 0 none, 1 overlay module, 2 the dispatcher's call
    uint32_t sp_delta, left_pc;
    bool soft_irq;  // a software interrupt is taken at the first interrupt check
    bool precise;   // inside the precise slice
    uint32_t outcome;
    uint32_t pc_after;  // the pc the executor reports next
  } cases[] = {
      {"overlay callee returns cleanly", kDirtyTarget, 1, 0, 0, false, false, 10, GAME + 8},
      {"overlay callee leaves a pc", kDirtyTarget, 1, 0, 0x80100800u, false, false, 8,
       0x80100800u},
      {"overlay callee breaks the call contract", kDirtyTarget, 1, 16, 0, false, false, 9,
       GAME + 8},
      {"nothing native: dirty target interpreted in place", kDirtyTarget, 0, 0, 0, false, false,
       14, kDirtyTarget},
      {"dispatcher callee returns cleanly", kPlainTarget, 2, 0, 0, false, false, 13, GAME + 8},
      {"dispatcher callee leaves a pc", kPlainTarget, 2, 0, 0x80100800u, false, false, 12,
       0x80100800u},
      {"dispatcher callee returns into an interrupt", kPlainTarget, 2, 0, 0, true, false,
       13 | 0x100u, 0x80000080u},
      {"precise slice: the call stays interpreted", kPlainTarget, 2, 0, 0, false, true, 1,
       kPlainTarget},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    place(GAME, {JALR(31, 8), NOP});
    place(kDirtyTarget, {NOP});
    ctx.gpr[8] = k.target;
    g_overlay.active = k.callee == 1;
    g_nonlocal.active = k.callee == 2;
    ScriptedCallee& s = k.callee == 1 ? g_overlay : g_nonlocal;
    s.sp_delta = k.sp_delta;
    s.left_pc = k.left_pc;
    if (k.soft_irq) {
      ctx.cop0[PSX_COP0_SR] = 0x101u;
      ctx.cop0[PSX_COP0_CAUSE] = 0x100u;
    }
    g_precise_mode = k.precise ? 1 : 0;
    memset(g_callret_ring, 0, sizeof g_callret_ring);
    g_callret_lo = GAME;
    g_callret_hi = GAME + 0x100u;

    int32_t r = -1;
    const uint32_t pc = step(GAME, &r);
    g_precise_mode = 0;
    EXPECT_EQ(pc, k.pc_after);
    EXPECT_EQ(s.calls, k.callee != 0 && !k.precise ? 1 : 0);
    int recorded = 0;
    for (const CallRetRecord& rec : g_callret_ring) {
      if (rec.call_pc != GAME) continue;
      ++recorded;
      EXPECT_EQ(rec.outcome, k.outcome);
      EXPECT_EQ(rec.target, k.target);
      EXPECT_EQ(rec.sp, kSp);
    }
    EXPECT_EQ(recorded, 1);
    g_psx_call_bail = 0;
  }
}

}  // namespace
