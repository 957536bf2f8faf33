// The dispatch loop against a scripted interpreter side (dirty_ram_dispatch) and a recording
// unknown-address report (psx_unknown_dispatch), both wrapped in at link time; the BIOS
// functions are the stand-in generated ones.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "core/guest_fixture.h"
#include "runtime/core/cycles.h"
#include "runtime/core/generated_tables.h"
#include "runtime/core/icache.h"

namespace {

struct Call {
  uint32_t address;
  uint32_t ret;
  int depth;
  bool operator==(const Call& o) const {
    return address == o.address && ret == o.ret && depth == o.depth;
  }
};

// Scripts for the interpreter side, by address: each runs, leaves ctx->pc and returns 1.
std::map<uint32_t, std::function<void(CPUState*)>> s_scripts;
std::vector<Call> s_interp_calls;
std::vector<Call> s_unknown;  // ret holds the normalised address here

}  // namespace

extern "C" int32_t __wrap_dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t ret) {
  s_interp_calls.push_back({address, ret, g_psx_dispatch_depth});
  auto it = s_scripts.find(address);
  if (it == s_scripts.end()) return 0;
  it->second(ctx);
  return 1;
}

extern "C" void __wrap_psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t physical) {
  s_unknown.push_back({address, physical, g_psx_dispatch_depth});
  ctx->pc = 0;
}

namespace {

using guest_fixture::text_byte;

constexpr uint32_t kSp = 0x801FFF00u;
uint8_t s_image[0x32000];  // game text image [0x10000, 0x42000)

class Dispatch : public GuestMachine {
 protected:
  void SetUp() override {
    GuestMachine::SetUp();
    s_scripts.clear();
    s_interp_calls.clear();
    s_unknown.clear();
    g_psx_icache_active = 0;
    g_psx_bail_first = g_psx_bail_flattened = g_psx_bail_resolved = 0;
    for (uint32_t p = 0x10000u; p < 0x42000u; p++) {
      s_image[p - 0x10000u] = text_byte(p);
      g_psx_ram[p] = text_byte(p);
    }
    dirty_ram_register_text_image(0x10000u, s_image, sizeof s_image);
    copy_kernel_from_rom();
    ctx.gpr[29] = kSp;
  }
  void TearDown() override {
    g_psx_icache_active = -1;
    GuestMachine::TearDown();
  }
  // A scripted guest function that returns to ra (pc = ra).
  static void returns(uint32_t address) {
    s_scripts[address] = [](CPUState* c) { c->pc = c->gpr[31]; };
  }
};

// ---- BIOS vector stubs ----

struct StubCase {
  uint32_t vector;
  uint32_t words[4];
  uint32_t target;      // 0: not a stub
  uint64_t cycles;
};

TEST_F(Dispatch, VectorStubsJumpThroughT0AndChargeTheirInstructions) {
  const StubCase cases[] = {
      {0xA0u, {0x3C088001u, 0x25082340u, 0x01000008u, 0}, 0x80012340u, 4},
      {0xB0u, {0x3C088002u, 0x2508A340u, 0x01000008u, 0}, 0x8001A340u, 4},  // negative low half
      {0xC0u, {0x2408A000u, 0x01000008u, 0, 0}, 0xFFFFA000u, 3},
      {0xA0u, {0x24080B0Cu, 0x01000008u, 0, 0}, 0x00000B0Cu, 3},
      // Near misses fall through to the rest of the dispatch.
      {0xA0u, {0x3C088001u, 0x25082340u, 0x01000008u, 1}, 0, 0},
      {0xB0u, {0x3C088001u, 0x25092340u, 0x01000008u, 0}, 0, 0},
      {0xC0u, {0x2408A000u, 0x01200008u, 0, 0}, 0, 0},
      {0xA0u, {0x2409A000u, 0x01000008u, 0, 0}, 0, 0},
  };
  for (const StubCase& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.vector << " " << k.words[0]);
    for (int i = 0; i < 4; i++) poke_word(k.vector + 4u * i, k.words[i]);
    s_unknown.clear();
    const uint64_t hits = g_dispatch_static_hits;
    const uint64_t before = psx_get_cycle_count();
    ctx.gpr[8] = 0x5EEDu;
    const uint32_t ret = k.target ? k.target : 0x80001234u;
    ctx.gpr[31] = ret;
    psx_dispatch_call(&ctx, k.vector, ret);
    EXPECT_EQ(g_dispatch_static_hits, hits);
    EXPECT_EQ(psx_get_cycle_count() - before, k.cycles);
    EXPECT_EQ(ctx.pc, 0u);
    if (k.target) {
      EXPECT_EQ(ctx.gpr[8], k.target);
      EXPECT_TRUE(s_unknown.empty());
    } else {
      EXPECT_EQ(ctx.gpr[8], 0x5EEDu);
      ASSERT_EQ(s_unknown.size(), 1u);
      EXPECT_EQ(s_unknown[0].address, k.vector);
    }
  }
}

// ---- The BIOS dispatch table ----

TEST_F(Dispatch, KernelCopyEntriesRunFromEitherSegment) {
  for (uint32_t a : {0xBFC1E51Cu, 0x80000548u, 0x00000548u}) {
    ctx.gpr[2] = 3;
    ctx.gpr[3] = 0;
    ctx.gpr[31] = 0x80001000u;
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch_call(&ctx, a, 0x80001000u);
    EXPECT_EQ(ctx.gpr[3], 3u << 4) << std::hex << a;  // the resume point at 0x548 ran
    EXPECT_EQ(g_dispatch_static_hits, hits + 1);
    EXPECT_EQ(g_debug_current_func_addr, 0x548u);
  }
  EXPECT_TRUE(s_interp_calls.empty());
  EXPECT_TRUE(s_unknown.empty());
}

TEST_F(Dispatch, ModifiedKernelCodeIsNotRunNatively) {
  returns(0x80000548u);
  psx_write_word(0x80000600u, 0x03E00008u);  // inside the body 0x540..0x6F8
  ctx.gpr[2] = 3;
  ctx.gpr[3] = 0;
  ctx.gpr[31] = 0x80001000u;
  const uint64_t hits = g_dispatch_static_hits;
  psx_dispatch_call(&ctx, 0x80000548u, 0x80001000u);
  EXPECT_EQ(g_dispatch_static_hits, hits);
  EXPECT_EQ(ctx.gpr[3], 0u);
  EXPECT_EQ(s_interp_calls, (std::vector<Call>{{0x80000548u, 0x80001000u, 1}}));

  // A body that differs only inside a patch range still runs natively.
  psx_write_word(0x800027C0u, 0xCAFEF00Du);
  ctx.gpr[4] = 1;
  psx_dispatch_call(&ctx, 0x800027A0u, 0x80001000u);
  EXPECT_EQ(ctx.gpr[2], 1u + 0x27A0u);
  EXPECT_EQ(g_dispatch_static_hits, hits + 1);
}

TEST_F(Dispatch, AddressesOutsideTheRowsAreMisses) {
  const struct {
    uint32_t address;
    uint32_t normalised;
  } misses[] = {
      {0x80000400u, 0x400u},           // below the first row
      {0x00000000u, 0u},
      {0x80000544u, 0x544u},           // between rows
      {0xBFC00004u, 0x1FC00004u},
      {0xBFC7FFFCu, 0x1FC7FFFCu},      // above the last row
      {0xFFFFFFFCu, 0x1FFFFFFCu},
      {0x80400548u, 0x548u},           // a RAM mirror folds onto the kernel copy: found
  };
  for (const auto& m : misses) {
    s_interp_calls.clear();
    s_unknown.clear();
    const uint64_t hits = g_dispatch_static_hits;
    psx_dispatch(&ctx, m.address);
    if (m.normalised == 0x548u) {  // found after folding: not a miss
      EXPECT_EQ(g_dispatch_static_hits, hits + 1);
      continue;
    }
    EXPECT_EQ(g_dispatch_static_hits, hits) << std::hex << m.address;
    ASSERT_EQ(s_unknown.size(), 1u) << std::hex << m.address;
    EXPECT_EQ(s_unknown[0].address, m.address);
    EXPECT_EQ(s_unknown[0].ret, m.normalised);
    // The interpreter side was asked first, with the caller's return address.
    EXPECT_EQ(s_interp_calls, (std::vector<Call>{{m.address, 0, 1}}));
  }
  psx_dispatch(&ctx, 0xBFC00000u);  // the first ROM row: reset vector, on to the kernel
  EXPECT_EQ(g_debug_current_func_addr, 0x540u);
}

// ---- Shell window routing: 0x30000 in RAM is the shell's ROM image 0x1FC0A500 ----

TEST_F(Dispatch, ShellAddressesRouteAsTheirRamDecides) {
  const uint32_t kRet = 0x80001000u;
  const uint32_t shell_word = 0x27BDFFE8u;  // not the game's bytes
  struct Case {
    const char* what;
    bool started, shell_in_ram, dirty;
    bool interp;  // routed to the interpreter side
  } cases[] = {
      {"game text in RAM", false, false, false, true},
      {"shell in RAM", false, true, false, false},
      {"shell in RAM, marked dirty", false, true, true, true},
      {"game started", true, true, false, true},
  };
  for (const Case& k : cases) {
    for (uint32_t a : {0x80030000u, 0x00030000u}) {
      SCOPED_TRACE(testing::Message() << k.what << " " << std::hex << a);
      SetUp();
      if (k.shell_in_ram) psx_write_word(0x80030000u, shell_word);
      if (k.dirty) dirty_ram_mark_executable_range(0x30000u, 4);
      fntrace_restore_game_started(k.started);
      returns(a);
      ctx.gpr[31] = kRet;
      const uint64_t hits = g_dispatch_static_hits;
      psx_dispatch_call(&ctx, a, kRet);
      EXPECT_EQ(s_interp_calls.size(), k.interp ? 1u : 0u);
      EXPECT_EQ(g_dispatch_static_hits, hits + (k.interp ? 0u : 1u));
      if (!k.interp) {
        EXPECT_EQ(g_debug_current_func_addr, 0x1FC0A500u);
      }
      EXPECT_TRUE(s_unknown.empty());
    }
  }
}

TEST_F(Dispatch, AnInterpreterSideThatDeclinesFallsBackToTheShellFunction) {
  ctx.gpr[31] = 0x80001000u;
  const uint64_t hits = g_dispatch_static_hits;
  psx_dispatch_call(&ctx, 0x80030000u, 0x80001000u);  // RAM holds game text: routed, declined
  EXPECT_EQ(s_interp_calls.size(), 1u);
  EXPECT_EQ(g_dispatch_static_hits, hits + 1);
}

TEST_F(Dispatch, DirtyGameTextGoesToTheInterpreterSide) {
  returns(0x80020000u);
  dirty_ram_mark_executable_range(0x20000u, 4);
  ctx.gpr[31] = 0x80001000u;
  psx_dispatch_call(&ctx, 0x80020000u, 0x80001000u);
  EXPECT_EQ(s_interp_calls, (std::vector<Call>{{0x80020000u, 0x80001000u, 1}}));
  EXPECT_TRUE(s_unknown.empty());
}

// ---- Host calls, returns and bails ----

TEST_F(Dispatch, HostCallReturningToItsAddressReturnsOnce) {
  const uint32_t kRet = 0x80100100u;
  returns(0x80100000u);
  ctx.gpr[31] = kRet;
  psx_dispatch_call(&ctx, 0x80100000u, kRet);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(s_interp_calls, (std::vector<Call>{{0x80100000u, kRet, 1}}));
  EXPECT_EQ(g_psx_dispatch_depth, 0);

  // A chain that ends (pc 0) with ra and sp as at the call also counts as the return.
  s_interp_calls.clear();
  s_scripts[0x80100000u] = [](CPUState* c) { c->pc = 0; };
  psx_dispatch_call(&ctx, 0x80100000u, kRet);
  EXPECT_EQ(s_interp_calls.size(), 1u);
  EXPECT_EQ(g_psx_bail_first, 0u);
}

TEST_F(Dispatch, ReturnWithAnotherStackPointerRunsTheReturnAddressOn) {
  const uint32_t kRet = 0x80100100u;
  s_scripts[0x80100000u] = [](CPUState* c) {
    c->gpr[29] = kSp - 0x100u;
    c->pc = c->gpr[31];
  };
  s_scripts[kRet] = [](CPUState* c) {
    c->gpr[29] = kSp;
    c->pc = kRet;
  };
  ctx.gpr[31] = kRet;
  psx_dispatch_call(&ctx, 0x80100000u, kRet);
  EXPECT_EQ(s_interp_calls, (std::vector<Call>{{0x80100000u, kRet, 1}, {kRet, kRet, 1}}));

  // Moving between RAM and the scratchpad with ra intact is a return.
  s_interp_calls.clear();
  s_scripts[0x80100000u] = [](CPUState* c) {
    c->gpr[29] = 0x1F8003F0u;
    c->pc = c->gpr[31];
  };
  psx_dispatch_call(&ctx, 0x80100000u, kRet);
  EXPECT_EQ(s_interp_calls.size(), 1u);
}

// A calls B (host call, returns to kRetA), B calls C (returns to kRetB); C leaves ra = `to`
// and ends its chain.
void nested_calls(uint32_t to, std::vector<int>* bail_seen) {
  constexpr uint32_t kA = 0x80100000u, kB = 0x80200000u, kC = 0x80300000u;
  constexpr uint32_t kRetA = 0x80100010u, kRetB = 0x80200010u;
  s_scripts[kA] = [bail_seen](CPUState* c) {
    c->gpr[31] = kRetA;
    psx_dispatch_call(c, kB, kRetA);
    bail_seen->push_back(g_psx_call_bail);
  };
  s_scripts[kB] = [bail_seen](CPUState* c) {
    c->gpr[31] = kRetB;
    psx_dispatch_call(c, kC, kRetB);
    bail_seen->push_back(g_psx_call_bail);
  };
  s_scripts[kC] = [to](CPUState* c) {
    c->gpr[31] = to;
    c->pc = 0;
  };
}

TEST_F(Dispatch, ABailFromANestedCallIsAbsorbedAtTheTopLevel) {
  const uint32_t kElsewhere = 0x80400000u;
  std::vector<int> bail_seen;
  nested_calls(kElsewhere, &bail_seen);
  s_scripts[kElsewhere] = [](CPUState* c) { c->pc = 0; };
  psx_dispatch(&ctx, 0x80100000u);
  EXPECT_EQ(bail_seen, (std::vector<int>{1, 1}));  // through both inner activations
  EXPECT_EQ(g_psx_bail_first, 1u);
  EXPECT_EQ(g_psx_bail_flattened, 1u);
  EXPECT_EQ(g_psx_bail_resolved, 0u);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
  // The top level continued at the address the guest returned to.
  ASSERT_EQ(s_interp_calls.size(), 4u);
  EXPECT_EQ(s_interp_calls[2], (Call{0x80300000u, 0x80200010u, 3}));
  EXPECT_EQ(s_interp_calls[3], (Call{kElsewhere, 0, 1}));
}

TEST_F(Dispatch, ABailReachingTheActivationWaitingForItIsResolved) {
  std::vector<int> bail_seen;
  nested_calls(0x80100010u, &bail_seen);  // C returns straight to A's return address
  psx_dispatch(&ctx, 0x80100000u);
  EXPECT_EQ(bail_seen, (std::vector<int>{1, 0}));  // B saw it; A's call got its return
  EXPECT_EQ(g_psx_bail_first, 1u);
  EXPECT_EQ(g_psx_bail_resolved, 1u);
  EXPECT_EQ(g_psx_bail_flattened, 0u);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
  EXPECT_EQ(s_interp_calls.size(), 3u);
}

TEST_F(Dispatch, ChainEndAtTheTopLevelReturns) {
  s_scripts[0x80100000u] = [](CPUState* c) { c->pc = 0x80100020u; };
  s_scripts[0x80100020u] = [](CPUState* c) { c->pc = 0; };
  psx_dispatch(&ctx, 0x80100000u);
  EXPECT_EQ(s_interp_calls.size(), 2u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
  EXPECT_EQ(g_psx_bail_first, 0u);
}

TEST(DispatchBackend, NothingHappensWithoutADispatchFunction) {
  static PsxBiosImage image = OpenBIOS_psx_bios_image;
  image.image_id = "NO_DISPATCH";
  image.bundled = 0;
  static PsxBiosBackend backend = OpenBIOS_psx_bios_backend;
  backend.image = &image;
  backend.dispatch = nullptr;
  backend.dispatch_call = nullptr;
  ASSERT_EQ(psx_bios_activate(&backend), 1);
  s_interp_calls.clear();
  CPUState ctx{};
  ctx.pc = 0x1234u;
  psx_dispatch(&ctx, 0x80100000u);
  psx_dispatch_call(&ctx, 0x80100000u, 0x80100010u);
  EXPECT_EQ(ctx.pc, 0x1234u);
  EXPECT_TRUE(s_interp_calls.empty());
  ASSERT_EQ(psx_bios_activate(psx_bios_bundled()), 1);
}

TEST(Dispatchable, ZeroAndTheSentinelAreNot) {
  EXPECT_EQ(psx_is_dispatchable(0), 0);
  EXPECT_EQ(psx_is_dispatchable(0x80000048u), 0);
  EXPECT_EQ(psx_is_dispatchable(0x00000048u), 1);
  EXPECT_EQ(psx_is_dispatchable(0xBFC00000u), 1);
}

}  // namespace
