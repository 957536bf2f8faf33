// Traps: SYSCALL, trampoline recognition, the unknown-dispatch modes, the fatal reports in
// "psx_crash.txt", and the bail ledger.
#include "runtime/core/traps.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/guest_fixture.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/scheduler.h"

namespace {

std::vector<uint32_t> s_hooked;  // physical addresses the dispatcher offered the BIOS hook

// Takes every dispatch as performed, so the chain ends at ra.
int record_hook(CPUState*, uint32_t physical) {
  s_hooked.push_back(physical);
  return 1;
}

// Clears the hook log and g_pc0_reason before each test. Afterwards it removes the BIOS hook,
// unsets the fail-fast variable and reloads, so the next test starts in the default dispatch mode.
class Traps : public GuestMachine {
 protected:
  void SetUp() override {
    GuestMachine::SetUp();
    s_hooked.clear();
    g_pc0_reason = 0;
  }
  void TearDown() override {
    psx_bios_hle_hook = nullptr;
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_traps_reload_env();
    GuestMachine::TearDown();
  }
};

// a0 = 1 clears SR bit 0 and returns in v0 whether that bit was set (0x401 gives 1, 0x400 gives
// 0). a0 = 2 sets bits 0 and 10, keeps every other bit and leaves v0 at 0x77. Both return 0 with
// pc 0 and reason 3.
TEST_F(Traps, CriticalSectionsAreHandledInline) {
  struct {
    uint32_t a0, sr, v0_out, sr_out;
  } cases[] = {
      {1, 0x401u, 1, 0x400u},
      {1, 0x400u, 0, 0x400u},  // a second EnterCriticalSection
      {2, 0x000u, 0x77u, 0x401u},
      {2, 0x40000400u, 0x77u, 0x40000401u},
  };
  for (const auto& k : cases) {
    ctx.gpr[4] = k.a0;
    ctx.gpr[2] = 0x77u;
    ctx.cop0[PSX_COP0_SR] = k.sr;
    ctx.pc = 0x80012000u;
    g_pc0_reason = 0;
    EXPECT_EQ(psx_syscall(&ctx), 0);
    EXPECT_EQ(ctx.gpr[2], k.v0_out);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], k.sr_out);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);
  }
}

// The process record that 0x108 points to names TCB 0x80002000 as current, and a1 names the same
// TCB. So nothing has to switch: the syscall returns 0 with pc 0 and raises no exception.
TEST_F(Traps, ChangeThreadToTheRunningThreadContinues) {
  // Kernel records: process record at 0x1000 naming TCB 0x2000, the TCB array at 0x2000.
  poke_word(0x108u, 0x80001000u);
  poke_word(0x1000u, 0x80002000u);
  poke_word(0x110u, 0x80002000u);
  poke_word(0x114u, 4u * 192u);
  poke_word(0x2000u, 0x4000u);
  ctx.gpr[4] = 3;
  ctx.gpr[5] = 0x80002000u;
  ctx.pc = 0x80012000u;
  EXPECT_EQ(psx_syscall(&ctx), 0);
  EXPECT_EQ(ctx.pc, 0u);
}

// Other codes take the exception entry. CAUSE's code field (mask 0x7C) becomes 8 while 0x400 is
// kept, EPC gets the pc, and SR's low six bits shift left by two, so 0x401 becomes 0x404. SR bit
// 22 selects the ROM vector 0x1FC00180, otherwise 0x80; the hook receives that physical address
// and psx_syscall returns 1.
TEST_F(Traps, OtherSyscallsRaiseTheExceptionThroughTheVector) {
  struct {
    uint32_t sr;
    uint32_t vector_phys;
  } cases[] = {{0x00000401u, 0x80u}, {0x00400405u, 0x1FC00180u}};
  for (const auto& k : cases) {
    s_hooked.clear();
    psx_bios_hle_hook = record_hook;
    poke_word(0x80u, 0x3C1A8000u);  // a handler is installed
    ctx.gpr[4] = 0;
    ctx.gpr[31] = 0;
    ctx.pc = 0x80012340u;
    ctx.cop0[PSX_COP0_SR] = k.sr;
    ctx.cop0[PSX_COP0_CAUSE] = 0x0000047Cu;
    EXPECT_EQ(psx_syscall(&ctx), 1);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x00000420u);  // code 8, other bits kept
    EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], 0x80012340u);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], (k.sr & ~0x3Fu) | ((k.sr << 2) & 0x3Fu));
    EXPECT_EQ(s_hooked, (std::vector<uint32_t>{k.vector_phys}));
  }
}

// ---- Trampolines ----

struct Trampoline {
  const char* what;
  // Padded with zero words up to eight, so a case without a delay slot reads a NOP there.
  std::vector<uint32_t> words;  // at 0x80050000
  uint32_t pc;
};

// The dispatcher follows the code at the target. J 0x0800C000 keeps the top four bits of
// 0x80050000 and adds 0xC000·4, giving 0x80030000. After LUI 0x8003, ORI 0xF000 gives 0x8003F000,
// but ADDIU sign-extends to −0x1000, giving 0x8002F000. The table cases add a1·4 = 8 to 0x80060000
// and load 0x80070200; an LW offset of 4 loads the next entry.
TEST_F(Traps, TrampolinesContinueAtTheirTarget) {
  ctx.gpr[31] = 0x80031234u;
  ctx.gpr[9] = 0x80044444u;  // t1
  ctx.gpr[5] = 2;            // a1: jump-table index
  // Jump table at 0x80060000: entries 0x80070000 + 0x100·i.
  for (uint32_t i = 0; i < 8; i++) poke_word(0x60000u + 4u * i, 0x80070000u + 0x100u * i);
  const Trampoline cases[] = {
      {"J", {0x0800C000u}, 0x80030000u},
      {"JR ra", {0x03E00008u}, 0x80031234u},
      {"JR t1", {0x01200008u}, 0x80044444u},
      {"LUI/ORI/JR", {0x3C088003u, 0x3508F000u, 0x01000008u}, 0x8003F000u},
      {"LUI/ADDIU/JR", {0x3C088003u, 0x2508F000u, 0x01000008u}, 0x8002F000u},
      {"jump table", {0x3C088006u, 0x25080000u, 0x00054880u, 0x01094021u, 0x8D080000u, 0x01000008u},
       0x80070200u},
      {"jump table, NOP before JR",
       {0x3C088006u, 0x35080000u, 0x00054880u, 0x01094020u, 0x8D080000u, 0, 0x01000008u},
       0x80070200u},
      {"jump table, LW offset", {0x3C088006u, 0x25080000u, 0x00054880u, 0x01094021u, 0x8D080004u,
                                 0x01000008u},
       0x80070300u},
      {"ADDIU/JR", {0x2408FF00u, 0x01000008u, 0}, 0xFFFFFF00u},
  };
  for (const Trampoline& k : cases) {
    for (uint32_t i = 0; i < 8; i++)
      poke_word(0x50000u + 4u * i, i < k.words.size() ? k.words[i] : 0u);
    ctx.pc = 0x0BADu;
    psx_unknown_dispatch(&ctx, 0x80050000u, 0x50000u);
    EXPECT_EQ(ctx.pc, k.pc) << k.what;
  }
  // The delay slot of ADDIU/JR sets its register.
  poke_word(0x50000u, 0x24080040u);
  poke_word(0x50004u, 0x01000008u);
  poke_word(0x50008u, 0x2404FFFEu);  // addiu a0, zero, -2
  psx_unknown_dispatch(&ctx, 0x80050000u, 0x50000u);
  EXPECT_EQ(ctx.pc, 0x40u);
  EXPECT_EQ(ctx.gpr[4], 0xFFFFFFFEu);
}

// Target 0 returns pc 0 with reason 4. 0xA0000E10 returns pc 0 and leaves the reason at 0.
// 0x80000048 with a resume pc set continues at that pc and counts one sentinel arrival.
TEST_F(Traps, SpecialAddressesReturnWithoutAReport) {
  ctx.pc = 0x1234u;
  psx_unknown_dispatch(&ctx, 0, 0);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_pc0_reason, 4u);

  g_pc0_reason = 0;
  ctx.pc = 0x1234u;
  psx_unknown_dispatch(&ctx, 0xA0000E10u, 0xE10u);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_pc0_reason, 0u);

  const uint64_t arrivals = g_traps_sentinel_arrivals;
  g_psx_async_rfe_resume_pc = 0x80012400u;
  psx_unknown_dispatch(&ctx, 0x80000048u, 0x48u);
  EXPECT_EQ(ctx.pc, 0x80012400u);
  EXPECT_EQ(g_traps_sentinel_arrivals, arrivals + 1);
  g_psx_async_rfe_resume_pc = 0;
}

// Setting the variable to 0 and reloading turns FailFastUnknownDispatch's fatal exit into a return
// with pc 0 and reason 4.
TEST_F(Traps, SurvivalModeReturnsWithPcZero) {
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
  psx_traps_reload_env();
  ctx.pc = 0x1234u;
  psx_unknown_dispatch(&ctx, 0x80050000u, 0x50000u);  // zeroed RAM: nothing recognisable
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_pc0_reason, 4u);
  // A sentinel arrival without a resume pc ends the same way.
  g_pc0_reason = 0;
  psx_unknown_dispatch(&ctx, 0x80000048u, 0x48u);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(g_pc0_reason, 4u);
}

// ---- Fatal reports ----

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the fatal statement in a child inside a fresh directory; returns psx_crash.txt.
class TrapsFatal : public Traps {
 protected:
  void SetUp() override {
    Traps::SetUp();
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this fixture's directory
    char tmpl[] = "/tmp/psx_traps_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The report is removed first because rmdir deletes only an empty directory.
    unlink((dir + "/psx_crash.txt").c_str());
    rmdir(dir.c_str());
    Traps::TearDown();
  }
  std::string crash() const { return read_file(dir + "/psx_crash.txt"); }
  std::string dir;
};

// The death-test child moves into dir first, so the report it writes in its current directory is
// the one crash() reads. The child must exit 1 with "FATAL: " on stderr; a failed chdir exits 9
// and fails that check.
#define EXPECT_FATAL(statement)                                                            \
  EXPECT_EXIT(                                                                             \
      {                                                                                    \
        if (chdir(dir.c_str()) != 0) exit(9);                                              \
        statement;                                                                         \
      },                                                                                   \
      ::testing::ExitedWithCode(1), "FATAL: ")

TEST_F(TrapsFatal, FailFastUnknownDispatch) {
  ctx.gpr[31] = 0x80031234u;
  ctx.gpr[4] = 0x11u;
  ctx.gpr[5] = 0x22u;
  EXPECT_FATAL(psx_unknown_dispatch(&ctx, 0x80050000u, 0x50000u));
  EXPECT_EQ(crash(),
            "FAIL-FAST unknown dispatch: addr=0x80050000 phys=0x00050000 ra=0x80031234 "
            "a0=0x00000011 a1=0x00000022 \xE2\x80\x94 see psx_last_run_report.json\n"
            "(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
            "recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to "
            "survive-and-log instead)\n\n");
}

TEST_F(TrapsFatal, MisalignedTarget) {
  // The RAM scan lists, by KSEG0 address, words equal to the target and to its aligned form. The
  // words poked at physical 0x60000 and 0x60010 therefore print as 0x80060000 and 0x80060010.
  poke_word(0x60000u, 0x80050002u);
  poke_word(0x60010u, 0x80050000u);
  ctx.pc = 0x80050002u;
  ctx.gpr[31] = 0x80031234u;
  ctx.cop0[PSX_COP0_SR] = 0x401u;
  EXPECT_FATAL(psx_unknown_dispatch(&ctx, 0x80050002u, 0x50002u));
  const std::string text = crash();
  // rfind from position 0 checks that the report starts with this block.
  EXPECT_EQ(text.rfind("DISPATCH FATAL: misaligned target 0x80050002\n"
                       "  aligned form: 0x80050000\n"
                       "  physical:     0x00050002\n"
                       "  cpu->pc:      0x80050002\n"
                       "  $ra:          0x80031234\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("  COP0_SR:      0x00000401\n"), std::string::npos);
  EXPECT_NE(text.find("\n  dispatch_tail (last 0 of 0):\n"), std::string::npos);
  EXPECT_NE(text.find("\n  RAM scan for 0x80050002:\n    RAM[0x80060000] = 0x80050002\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  RAM scan for 0x80050000:\n    RAM[0x80060010] = 0x80050000\n"),
            std::string::npos)
      << text;
}

// Unlike the exception test, no handler word is poked at 0x80, so syscall 7 ends fatally.
TEST_F(TrapsFatal, SyscallWithoutAHandler) {
  ctx.gpr[4] = 7;
  ctx.pc = 0x80012340u;
  EXPECT_FATAL(psx_syscall(&ctx));
  EXPECT_EQ(crash(), "SYSCALL 7 with no handler @ PC=0x80012340\n");
}

// Each EXPECT_FATAL runs in its own child, and the report is rewritten rather than appended. BREAK
// prints the pc and code it is passed, while OVERFLOW reads ctx.pc.
TEST_F(TrapsFatal, BreakAndOverflow) {
  EXPECT_FATAL(psx_break(&ctx, 0x1C00u, 0x80012344u));
  EXPECT_EQ(crash(), "BREAK @ PC=0x80012344, code=0x01C00\n");
  ctx.pc = 0x80012348u;
  EXPECT_FATAL(psx_arith_overflow(&ctx));
  EXPECT_EQ(crash(), "OVERFLOW @ PC=0x80012348\n");
}

// The report dumps eleven callback-table words from physical 0xDFEE0 and the mask word at 0xDFF0C.
// It also shows v0, a0, t9 and s0–s2, taken from gpr 2, 4, 25 and 16–18.
TEST_F(TrapsFatal, UnalignedAccessReport) {
  for (uint32_t i = 0; i < 11; i++) poke_word(0xDFEE0u + 4u * i, 0x100u + i);
  poke_word(0xDFF0Cu, 0xABCDu);
  ctx.gpr[31] = 0x80031234u;
  ctx.gpr[2] = 2;
  ctx.gpr[4] = 4;
  ctx.gpr[25] = 25;
  ctx.gpr[16] = 16;
  ctx.gpr[17] = 17;
  ctx.gpr[18] = 18;
  EXPECT_FATAL(psx_unaligned_access(&ctx, 0x80050001u, 0x80012350u));
  EXPECT_EQ(crash(),
            "ADEL: addr=0x80050001 PC=0x80012350 ra=0x80031234 v0=0x00000002 a0=0x00000004 "
            "t9=0x00000019 (hit #1)\n  Callback table at 0x800DFEE0: [0]=0x00000100 "
            "[1]=0x00000101 [2]=0x00000102 [3]=0x00000103 [4]=0x00000104 [5]=0x00000105 "
            "[6]=0x00000106 [7]=0x00000107 [8]=0x00000108 [9]=0x00000109 [10]=0x0000010A\n"
            "  Mask=0x0000ABCD s0=0x00000010 s1=0x00000011 s2=0x00000012\n");
}

// ---- Bail ledger ----

TEST(BailLedger, SamePairsShareAnEntry) {
  // An empty ledger reports count and distinct as 0. Outputs that are not wanted may be passed as
  // null.
  psx_bail_ledger_reset();
  uint64_t count = 9;
  uint32_t fn = 9, distinct = 9;
  psx_bail_ledger_top(&fn, nullptr, nullptr, nullptr, &count, &distinct);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(distinct, 0u);

  // The arguments are function, sp, target and ra, as the read-back shows. Entries are keyed by
  // function and target: the first and third calls share one entry, with count 2, which keeps its
  // first sp and ra. The second call makes the other distinct entry.
  psx_bail_record(0x80012324u, 0x801FFF00u, 0x80040000u, 0x80040000u);
  psx_bail_record(0x80020000u, 0x801FFF00u, 0x80050000u, 0x80050000u);
  psx_bail_record(0x80012324u, 0x801FFE00u, 0x80040000u, 0x80040008u);
  uint32_t target = 0, sp = 0, ra = 0;
  psx_bail_ledger_top(&fn, &target, &sp, &ra, &count, &distinct);
  EXPECT_EQ(fn, 0x80012324u);
  EXPECT_EQ(target, 0x80040000u);
  EXPECT_EQ(sp, 0x801FFF00u);  // the entry keeps its first sp and ra
  EXPECT_EQ(ra, 0x80040000u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(distinct, 2u);
  PsxBailFirst first;
  psx_bail_first_get(&first);
  EXPECT_EQ(first.latched, 1u);
  EXPECT_EQ(first.function_address, 0x80012324u);
  EXPECT_EQ(first.sp, 0x801FFF00u);
}

// Only 16 distinct entries are kept for these colliding pairs. The 17th is counted on the home
// slot's entry, the k = 1 pair, which becomes the top entry with count 2.
TEST(BailLedger, SeventeenCollidingPairsFallBackToTheHomeSlot) {
  psx_bail_ledger_reset();
  // Function f = 567·k and target t = 433·k hash to slot 0 for every k.
  for (uint32_t k = 1; k <= 17; k++) psx_bail_record(567u * k * 1024u, 0, 433u * k * 1024u, 0);
  uint64_t count = 0;
  uint32_t fn = 0, distinct = 0;
  psx_bail_ledger_top(&fn, nullptr, nullptr, nullptr, &count, &distinct);
  EXPECT_EQ(distinct, 16u);
  EXPECT_EQ(count, 2u);            // the home slot's entry took the 17th
  EXPECT_EQ(fn, 567u * 1024u);
}

}  // namespace
