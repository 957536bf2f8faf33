// Draw-distance clamp and mod immediate sites, alone and applied by the executor.
#include <string>

#include "core/interp_fixture.h"
#include "runtime/core/imm_sites.h"
#include "runtime/core/ws_interp_sites.h"

namespace {

using namespace mips;

constexpr uint32_t kText = 0x80012400u;  // game text

class InterpSites : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // Tables are cleared both before and after each test, so sites and live flags from one test
    // never reach another.
    clear_tables();
  }
  void TearDown() override {
    clear_tables();
    InterpTest::TearDown();
  }
  static void clear_tables() {
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_mod_immediate_reset();
  }

  // The values are copied in order and count is their number; an empty list gives count 0, which
  // set_sites refuses.
  static PsxModImmediateSite imm(uint32_t address, uint32_t word, uint32_t group,
                                 std::initializer_list<uint16_t> values) {
    PsxModImmediateSite s = {};
    s.address = address;
    s.instruction = word;
    s.group = group;
    s.count = (uint32_t)values.size();
    uint32_t i = 0;
    for (uint16_t v : values) s.values[i++] = v;
    return s;
  }
  // Selectors change only between begin and end of an activation, so each change goes through that
  // pair.
  static void select(uint32_t group, uint32_t selector) {
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(group, selector);
    psx_mod_immediate_end_activation();
  }
};

TEST_F(InterpSites, ImmediateSiteMatchesOnlyItsInstructionWord) {
  const uint32_t a = ADDIU(2, 0, 1), b = ADDIU(3, 0, 1);
  // Both sites share one address and differ only in instruction word: b belongs to group 4, and a
  // to group 5 with values 7 and 9.
  const PsxModImmediateSite sites[] = {imm(kText, b, 4, {50}), imm(kText, a, 5, {7, 9})};
  ASSERT_EQ(psx_mod_immediate_set_sites(sites, 2), 2u);
  EXPECT_EQ(g_psx_mod_immediate_live, 0);  // every selector 0
  EXPECT_EQ(psx_mod_immediate_patch(kText, a), a);
  select(5, 2);
  EXPECT_EQ(g_psx_mod_immediate_live, 1);
  // Selector 2 picks the second value, 9, which replaces the low 16 bits of the word. The KSEG1
  // mirror of the address matches the same site.
  EXPECT_EQ(psx_mod_immediate_patch(kText, a), (a & 0xFFFF0000u) | 9u);
  EXPECT_EQ(psx_mod_immediate_patch(kText | 0xA0000000u, a), (a & 0xFFFF0000u) | 9u);
  EXPECT_EQ(psx_mod_immediate_patch(kText, b), b);  // group 4 selects nothing
  select(5, 3);                                      // only two values
  EXPECT_EQ(psx_mod_immediate_patch(kText, a), a);

  // The executor runs the patched word.
  select(5, 1);
  poke(kText, a);
  step(kText);
  EXPECT_EQ(ctx.gpr[2], 7u);
}

TEST_F(InterpSites, SelectorsChangeOnlyInsideAnActivation) {
  const PsxModImmediateSite s = imm(kText, ADDIU(2, 0, 1), 1, {3});
  psx_mod_immediate_set_sites(&s, 1);
  EXPECT_EQ(psx_mod_set_immediate_selector(1, 1), 0);  // no activation open
  psx_mod_immediate_begin_activation();
  // Group 64 and selector 16 are refused, while group 1 with selector 1 is accepted; reading group
  // 64 later gives 0.
  EXPECT_EQ(psx_mod_set_immediate_selector(64, 1), 0);
  EXPECT_EQ(psx_mod_set_immediate_selector(1, 16), 0);
  EXPECT_EQ(psx_mod_set_immediate_selector(1, 1), 1);
  psx_mod_immediate_end_activation();
  EXPECT_EQ(psx_mod_immediate_select(1), 1u);
  EXPECT_EQ(psx_mod_immediate_select(64), 0u);

  psx_mod_immediate_begin_session(1);  // netplay: selectors are refused
  // Starting a session clears the live flag, and group 1 then reads 0 even though it was set to 1
  // before.
  EXPECT_EQ(g_psx_mod_immediate_live, 0);
  psx_mod_immediate_begin_activation();
  EXPECT_EQ(psx_mod_set_immediate_selector(1, 1), 0);
  EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
  EXPECT_EQ(psx_mod_immediate_select(1), 0u);
}

TEST_F(InterpSites, ImmediateRecordsOutOfRangeAreSkipped) {
  // Group 64 and an empty value list are refused; group 63 with one value is kept, so one record
  // loads. A negative count loads none.
  const PsxModImmediateSite sites[] = {
      imm(0x80020000u, 1, 64, {1}), imm(0x80020004u, 2, 1, {}), imm(0x80020008u, 3, 63, {1})};
  EXPECT_EQ(psx_mod_immediate_set_sites(sites, 3), 1u);
  EXPECT_EQ(psx_mod_immediate_set_sites(sites, -1), 0u);
}

TEST_F(InterpSites, ClampCapsTheRegisterBeforeTheInstruction) {
  const uint32_t w = ADDU(6, 5, 0);
  // The site carries its address with the KSEG0 bit, its instruction word, register 5 and the cap
  // 100; it applies only after the clamp is switched on.
  const PsxDrawDistanceClampSite site = {kText | 0x80000000u, w, 5, 100};
  ASSERT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1u);
  EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
  EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 1);
  EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
  ASSERT_NE(psx_draw_distance_clamp_find(kText, w), nullptr);
  EXPECT_EQ(psx_draw_distance_clamp_find(kText, w + 1), nullptr);  // code changed

  const struct {
    uint32_t word;
    int32_t r5;
    uint32_t r6;
  } cases[] = {
      {w, 500, 100},
      {w, -500, (uint32_t)-500},  // signed comparison
      {w, 100, 100},
      {ADDU(6, 5, 5), 500, 1000},  // another word at the site: no effect
  };
  // Traced: r5 = 500 is capped to 100 before ADDU copies it into r6. -500 stays because the
  // comparison is signed, and 100 equals the cap. A different word at the address is not the
  // listed one, so ADDU r6, r5, r5 gives 500 + 500 = 1000.
  for (const auto& k : cases) {
    poke(kText, k.word);
    ctx.gpr[5] = (uint32_t)k.r5;
    step(kText);
    EXPECT_EQ(ctx.gpr[6], k.r6);
  }
}

TEST_F(InterpSites, ClampSiteWithARegisterAbove31IsRefused) {
  const uint32_t w = ADDU(6, 5, 0);
  const PsxDrawDistanceClampSite sites[] = {{kText, w, 40, 1}, {kText + 4, w, 0xFFFFFFFFu, 1},
                                            {kText + 8, w, 5, 100}};
  ::testing::internal::CaptureStderr();
  // Registers 40 and 0xFFFFFFFF are refused with a stderr notice, and only the site at kText + 8
  // is kept. The refused site at kText therefore never caps, and r6 receives the full 500.
  EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites, 3), 1u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("register 40"), std::string::npos) << err;
  EXPECT_NE(err.find("skipped"), std::string::npos) << err;
  psx_mod_set_draw_distance_clamp(1);
  poke(kText, w);
  ctx.gpr[5] = 500;
  step(kText);
  EXPECT_EQ(ctx.gpr[6], 500u);
}

TEST_F(InterpSites, ClampTableKeepsTheFirst256Sorted) {
  std::vector<PsxDrawDistanceClampSite> sites;
  // Addresses descend from 0x80030000, so the table must sort the kept first 256 (i = 0..255)
  // itself. The entry at i = 256 is dropped, and the notice is printed once with the exact text.
  for (uint32_t i = 0; i < 300; ++i) sites.push_back({0x80030000u - 4 * i, i, 1, 0});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "psxvesk: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
  EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256u);
  // Sorted for the search: the first and the last kept are found, the 257th is not.
  EXPECT_NE(psx_draw_distance_clamp_find(0x80030000u, 0), nullptr);
  EXPECT_NE(psx_draw_distance_clamp_find(0x80030000u - 4 * 255, 255), nullptr);
  EXPECT_EQ(psx_draw_distance_clamp_find(0x80030000u - 4 * 256, 256), nullptr);
}

// With the widescreen hooks consulted, no site applies yet: every hooked instruction keeps
// its plain result.
TEST_F(InterpSites, WidescreenHookPointsLeaveResultsUnchanged) {
  g_ws_interp_hooks_live = 1;
  constexpr uint32_t pc = 0x80100000u;
  place(pc, {R(0x2A, 1, 2, 3),       // SLT v1, at, v0
             I(0x0A, 1, 4, 0xFFFF),  // SLTI a0, at, -1
             ADDIU(5, 1, -2), ORI(6, 0, 0x8001), LUI(7, 0x1234), R(0x23, 0, 1, 8),  // SUBU
             I(0x21, 9, 10, 0),      // LH t2, 0(t1)
             SH(1, 2, 9), ADDU(11, 1, 2)});
  ctx.gpr[1] = (uint32_t)-5;
  ctx.gpr[2] = 3;
  ctx.gpr[9] = 0x80180000u;
  poke(0x80180000u, 0x0000F00Du);
  run(pc, 9);
  g_ws_interp_hooks_live = 0;
  // Traced with r1 = -5 and r2 = 3: SLT gives 1 because -5 < 3, SLTI gives 1 because -5 < -1,
  // ADDIU gives -7, ORI zero-extends 0x8001, and SUBU r0 - r1 gives 5. LH sign-extends 0xF00D, SH
  // writes r1's low half 0xFFFB at offset 2, and ADDU gives -2.
  EXPECT_EQ(ctx.gpr[3], 1u);
  EXPECT_EQ(ctx.gpr[4], 1u);
  EXPECT_EQ(ctx.gpr[5], (uint32_t)-7);
  EXPECT_EQ(ctx.gpr[6], 0x8001u);
  EXPECT_EQ(ctx.gpr[7], 0x12340000u);
  EXPECT_EQ(ctx.gpr[8], 5u);
  EXPECT_EQ(ctx.gpr[10], 0xFFFFF00Du);
  EXPECT_EQ(peek(0x80180000u), 0xFFFBF00Du);
  EXPECT_EQ(ctx.gpr[11], (uint32_t)-2);
  EXPECT_EQ(dirty_ram_abort.flag, 0);
}

}  // namespace
