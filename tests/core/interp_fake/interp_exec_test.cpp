// The executor's edge table. The interrupt check point is a fake wrapped in at link time: it
// enters the exception vector when an enabled software interrupt is pending, as delivery
// would, so the MTC0 case can see the interrupt taken.
#include <functional>

#include "core/interp_fixture.h"
#include "runtime/core/exceptions.h"

namespace {
// g_checks counts calls of the wrapped interrupt check, and g_check_resume records the resume pc
// it saw. The loop resets both for each case.
int g_checks = 0;
uint32_t g_check_resume = 0;
}  // namespace

extern "C" int __wrap_psx_check_interrupts(CPUState* ctx) {
  ++g_checks;
  uint32_t sr = ctx->cop0[PSX_COP0_SR];
  // The interrupt is taken only when SR bit 0 is set and a software bit, 8 or 9, is both pending
  // in CAUSE and enabled in SR. In every case the check returns 0.
  if ((sr & 1u) && (sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u)) {
    g_check_resume = g_dirty_safe_resume_pc;
    // EPC comes from g_dirty_safe_resume_pc, which the executor sets only while the check runs.
    ctx->cop0[PSX_COP0_EPC] = g_dirty_safe_resume_pc;
    // Clearing bits 2 to 6 leaves exception code 0, which is an interrupt.
    ctx->cop0[PSX_COP0_CAUSE] &= ~0x7Cu;
    // This pushes the three-level kernel/interrupt stack two bits left and clears the low pair.
    // For example, 0x101 becomes 0x100 | (0x404 & 0x3F) = 0x104.
    ctx->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    ctx->pc = 0x80000080u;
  }
  return 0;
}

namespace {

using namespace mips;

constexpr uint32_t KERNEL = 0x80001000u;  // low 64 KiB: loads are delayed
constexpr uint32_t GAME = 0x80100000u;    // overlay region: loads complete at once
constexpr uint32_t DATA = 0x80180000u;

// steps is the number of step() calls. setup may be null and runs after the program is placed.
// check gets the pc returned by the last step and the result that step last stored.
struct EdgeCase {
  const char* name;
  uint32_t pc;
  std::vector<uint32_t> program;
  int steps;
  std::function<void(CPUState&)> setup;
  std::function<void(CPUState&, uint32_t pc_after, int32_t last_result)> check;
};

class InterpExec : public InterpTest {};

TEST_F(InterpExec, EdgeTable) {
  const EdgeCase cases[] = {
      {"kernel LW result is seen one instruction late", KERNEL,
       {LW(5, 0, 1), ADDU(6, 5, 0), ADDU(7, 5, 0)}, 3,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         c.gpr[5] = 111;
         poke(DATA, 222);
       },
       [](CPUState& c, uint32_t, int32_t) {
         // At step 2 the ADDU still reads the old 111. The third instruction sees the loaded 222.
         EXPECT_EQ(c.gpr[6], 111u);
         EXPECT_EQ(c.gpr[7], 222u);
       }},
      {"game code LW completes at once", GAME, {LW(5, 0, 1), ADDU(6, 5, 0)}, 2,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         c.gpr[5] = 111;
         poke(DATA, 222);
       },
       [](CPUState& c, uint32_t, int32_t) { EXPECT_EQ(c.gpr[6], 222u); }},
      {"kernel LWR right after LW merges with the loaded value", KERNEL,
       {LW(5, 0, 1), LWR(5, 5, 1), NOP, NOP}, 4,
       [](CPUState& c) {
         // LWR at DATA+5 takes bytes 1 to 3 of 0xAABBCCDD into the low 24 bits. It merges them
         // with the pending LW value, so the top byte is 0x11 rather than 0x99: 0x11AABBCC.
         c.gpr[1] = DATA;
         c.gpr[5] = 0x99999999u;
         poke(DATA, 0x11223344u);
         poke(DATA + 4, 0xAABBCCDDu);
       },
       [](CPUState& c, uint32_t, int32_t) { EXPECT_EQ(c.gpr[5], 0x11AABBCCu); }},
      {"kernel load-delay slot writing the target is overridden", KERNEL,
       {LW(5, 0, 1), ADDIU(5, 0, 7), NOP}, 3,
       [](CPUState& c) {
         // The ADDIU writes 7 in the delay slot, but the load lands after it, so the value is
         // 0x1234.
         c.gpr[1] = DATA;
         poke(DATA, 0x1234u);
       },
       [](CPUState& c, uint32_t, int32_t) { EXPECT_EQ(c.gpr[5], 0x1234u); }},
      {"two kernel loads in a row: the first visible after the second", KERNEL,
       {LW(5, 0, 1), LW(6, 4, 1), ADDU(7, 5, 6), ADDU(8, 5, 6)}, 4,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         c.gpr[5] = 1;
         c.gpr[6] = 2;
         poke(DATA, 10);
         poke(DATA + 4, 20);
       },
       [](CPUState& c, uint32_t, int32_t) {
         EXPECT_EQ(c.gpr[7], 12u);  // new r5, old r6
         // By the fourth instruction the second load has also landed: 10 + 20 = 30.
         EXPECT_EQ(c.gpr[8], 30u);
       }},
      {"kernel reload of a waiting register with its old value supersedes the first load",
       KERNEL, {LW(5, 0, 1), LW(5, 4, 1), NOP, NOP}, 4,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         // Setting r5 to the second load's value means only a late write of the first load's 0x11
         // could change the result.
         c.gpr[5] = 0x22u;
         poke(DATA, 0x11u);
         poke(DATA + 4, 0x22u);
       },
       [](CPUState& c, uint32_t, int32_t) { EXPECT_EQ(c.gpr[5], 0x22u); }},
      {"kernel reload raising an address error keeps the first load", KERNEL,
       {LW(5, 0, 1), LW(5, 2, 1)}, 3,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         // The misaligned second load (DATA+2) raises code 4, and the third step runs the vector's
         // first word. The pending first load still lands, so r5 is 0x11.
         c.gpr[5] = 0x22u;
         poke(DATA, 0x11u);
       },
       [](CPUState& c, uint32_t pc, int32_t) {
         EXPECT_EQ((c.cop0[PSX_COP0_CAUSE] >> 2) & 0x1Fu, 4u);
         EXPECT_EQ(pc, 0x80000084u);  // the vector's first word ran
         EXPECT_EQ(c.gpr[5], 0x11u);
       }},
      {"kernel SYSCALL right after a load: the handler sees the loaded value", KERNEL,
       {LW(4, 0, 1), 0x0000000Cu}, 2,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         c.gpr[4] = 2;  // ExitCriticalSection before the load
         c.cop0[PSX_COP0_SR] = 1u;
         poke(DATA, 1);  // EnterCriticalSection
       },
       [](CPUState& c, uint32_t pc, int32_t r) {
         // The syscall takes no transfer, result 0, and execution continues at KERNEL + 8. With a0
         // = 1 the call cleared SR's enable and returned the old enable in v0.
         EXPECT_EQ(r, 0);
         EXPECT_EQ(pc, KERNEL + 8);
         EXPECT_EQ(c.gpr[2], 1u);  // the old interrupt enable
         EXPECT_EQ(c.cop0[PSX_COP0_SR], 0u);
         EXPECT_EQ(c.gpr[4], 1u);
       }},
      {"unaligned word load by LWR/LWL", GAME, {LWR(5, 0, 1), LWL(5, 3, 1)}, 2,
       [](CPUState& c) {
         // LWR at DATA+1 takes bytes 11 22 33 into the low three bytes. LWL at DATA+4 takes 0x44
         // into the top byte, which gives the little-endian word at DATA+1.
         c.gpr[1] = DATA + 1;
         poke(DATA, 0x33221100u);
         poke(DATA + 4, 0x77665544u);
       },
       [](CPUState& c, uint32_t, int32_t) { EXPECT_EQ(c.gpr[5], 0x44332211u); }},
      {"unaligned word store by SWR/SWL", GAME, {SWR(5, 0, 1), SWL(5, 3, 1)}, 2,
       [](CPUState& c) {
         c.gpr[1] = DATA + 1;
         // SWR writes D4 C3 B2 to DATA+1 to DATA+3, and SWL writes A1 to DATA+4.
         c.gpr[5] = 0xA1B2C3D4u;
         poke(DATA, 0xEEEEEEEEu);
         poke(DATA + 4, 0xFFFFFFFFu);
       },
       [](CPUState&, uint32_t, int32_t) {
         EXPECT_EQ(peek(DATA), 0xB2C3D4EEu);
         EXPECT_EQ(peek(DATA + 4), 0xFFFFFFA1u);
       }},
      {"load into r0 leaves it 0", KERNEL, {LW(0, 0, 1), NOP, NOP}, 3,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         poke(DATA, 5);
       },
       [](CPUState& c, uint32_t, int32_t) { EXPECT_EQ(c.gpr[0], 0u); }},
      {"DIV 7 / 0", GAME, {DIV(1, 2)}, 1, [](CPUState& c) { c.gpr[1] = 7; },
       [](CPUState& c, uint32_t, int32_t) {
         // Dividing by zero gives lo = 0xFFFFFFFF for a non-negative dividend and 1 for a negative
         // one. hi keeps the dividend in both cases.
         EXPECT_EQ(c.lo, 0xFFFFFFFFu);
         EXPECT_EQ(c.hi, 7u);
       }},
      {"DIV -7 / 0", GAME, {DIV(1, 2)}, 1, [](CPUState& c) { c.gpr[1] = (uint32_t)-7; },
       [](CPUState& c, uint32_t, int32_t) {
         EXPECT_EQ(c.lo, 1u);
         EXPECT_EQ(c.hi, (uint32_t)-7);
       }},
      {"DIV 0x80000000 / -1", GAME, {DIV(1, 2)}, 1,
       [](CPUState& c) {
         c.gpr[1] = 0x80000000u;
         c.gpr[2] = 0xFFFFFFFFu;
       },
       [](CPUState& c, uint32_t, int32_t) {
         // The quotient of 0x80000000 by -1 does not fit in 32 bits, so lo keeps 0x80000000 and hi
         // is 0.
         EXPECT_EQ(c.lo, 0x80000000u);
         EXPECT_EQ(c.hi, 0u);
       }},
      {"DIV -7 / 2 truncates toward zero", GAME, {DIV(1, 2)}, 1,
       [](CPUState& c) {
         c.gpr[1] = (uint32_t)-7;
         c.gpr[2] = 2;
       },
       [](CPUState& c, uint32_t, int32_t) {
         // The remainder takes the dividend's sign: -7 = -3 × 2 + -1.
         EXPECT_EQ(c.lo, (uint32_t)-3);
         EXPECT_EQ(c.hi, (uint32_t)-1);
       }},
      {"DIVU 7 / 0", GAME, {DIVU(1, 2)}, 1, [](CPUState& c) { c.gpr[1] = 7; },
       [](CPUState& c, uint32_t, int32_t) {
         EXPECT_EQ(c.lo, 0xFFFFFFFFu);
         EXPECT_EQ(c.hi, 7u);
       }},
      {"MULT -2 * 3", GAME, {MULT(1, 2)}, 1,
       [](CPUState& c) {
         c.gpr[1] = (uint32_t)-2;
         c.gpr[2] = 3;
       },
       [](CPUState& c, uint32_t, int32_t) {
         // The 64-bit product -6 is sign-extended, so hi is all ones.
         EXPECT_EQ(c.lo, (uint32_t)-6);
         EXPECT_EQ(c.hi, 0xFFFFFFFFu);
       }},
      {"MULTU 0xFFFFFFFF * 2", GAME, {MULTU(1, 2)}, 1,
       [](CPUState& c) {
         c.gpr[1] = 0xFFFFFFFFu;
         c.gpr[2] = 2;
       },
       [](CPUState& c, uint32_t, int32_t) {
         // 0x1FFFFFFFE splits into hi 1 and lo 0xFFFFFFFE.
         EXPECT_EQ(c.lo, 0xFFFFFFFEu);
         EXPECT_EQ(c.hi, 1u);
       }},
      {"ADDI overflow wraps without an exception", GAME, {ADDI(2, 1, 1)}, 1,
       [](CPUState& c) { c.gpr[1] = 0x7FFFFFFFu; },
       [](CPUState& c, uint32_t pc, int32_t r) {
         // The sum wraps to 0x80000000. The pc advances by 4 and EPC stays at its reset value 0.
         EXPECT_EQ(c.gpr[2], 0x80000000u);
         EXPECT_EQ(r, 0);
         EXPECT_EQ(pc, GAME + 4);
         EXPECT_EQ(c.cop0[PSX_COP0_EPC], 0u);
       }},
      {"JR to a misaligned target raises an address error before its delay slot", GAME,
       {JR(1), ADDIU(9, 0, 5)}, 1,
       [](CPUState& c) {
         c.gpr[1] = 0x80100102u;
         // SR 0x401 sets bit 0 and bit 10. The exception's push turns it into 0x400 | (0x1004 &
         // 0x3F) = 0x404.
         c.cop0[PSX_COP0_SR] = 0x401u;
       },
       [](CPUState& c, uint32_t pc, int32_t r) {
         EXPECT_EQ(r, 1);
         EXPECT_EQ((c.cop0[PSX_COP0_CAUSE] >> 2) & 0x1Fu, 4u);
         // EPC is the JR itself, and cop0[8] gets the bad target.
         EXPECT_EQ(c.cop0[PSX_COP0_EPC], GAME);
         EXPECT_EQ(c.cop0[8], 0x80100102u);
         EXPECT_EQ(c.gpr[9], 0u);  // delay slot not executed
         EXPECT_EQ(pc, 0x80000080u);
         EXPECT_EQ(c.cop0[PSX_COP0_SR], 0x404u);
       }},
      {"misaligned SH raises a store address error; BEV selects the ROM vector", GAME,
       {SH(5, 1, 1)}, 1,
       [](CPUState& c) {
         c.gpr[1] = DATA;
         // Bit 22 selects the ROM vector 0xBFC00180. The halfword store at DATA+1 raises code 5
         // with cop0[8] = DATA+1.
         c.cop0[PSX_COP0_SR] = 1u << 22;
       },
       [](CPUState& c, uint32_t pc, int32_t r) {
         EXPECT_EQ(r, 1);
         EXPECT_EQ((c.cop0[PSX_COP0_CAUSE] >> 2) & 0x1Fu, 5u);
         EXPECT_EQ(c.cop0[8], DATA + 1);
         EXPECT_EQ(pc, 0xBFC00180u);
       }},
      {"branch condition is read before its delay slot changes it", GAME,
       {BNE(1, 0, 3), ADDIU(1, 0, 0)}, 1, [](CPUState& c) { c.gpr[1] = 1; },
       [](CPUState& c, uint32_t pc, int32_t r) {
         EXPECT_EQ(r, 1);
         // BNE read r1 = 1 before the delay slot zeroed it. The target is the slot address plus 3
         // words: GAME + 4 + 12.
         EXPECT_EQ(pc, GAME + 4 + 12);
         EXPECT_EQ(c.gpr[1], 0u);
       }},
      {"a branch not taken still reports a transfer to pc + 8 and links", GAME,
       {BLTZAL(1, 100), NOP}, 1, [](CPUState& c) { c.gpr[1] = 5; },
       [](CPUState& c, uint32_t pc, int32_t r) {
         // With r1 = 5 the branch is not taken, yet the result is 1 and ra = pc = GAME + 8.
         EXPECT_EQ(r, 1);
         EXPECT_EQ(pc, GAME + 8);
         EXPECT_EQ(c.gpr[31], GAME + 8);
       }},
      {"a jump in a branch delay slot aborts and the branch still sets its pc", GAME,
       {BEQ(0, 0, 7), J(0x80100400u)}, 1, nullptr,
       [](CPUState&, uint32_t pc, int32_t r) {
         EXPECT_EQ(r, 1);
         // BEQ offset 7 gives GAME + 4 + 28. The abort records the slot's address, GAME + 4.
         EXPECT_EQ(pc, GAME + 4 + 28);
         EXPECT_EQ(dirty_ram_abort.flag, 1);
         EXPECT_STREQ(dirty_ram_abort.reason, "control-transfer in delay slot");
         EXPECT_EQ(dirty_ram_abort.pc, GAME + 4);
       }},
      {"an address error in a delay slot wins over the branch (EPC = branch, BD set)", GAME,
       {BEQ(0, 0, 5), LW(5, 1, 1)}, 1, [](CPUState& c) { c.gpr[1] = DATA; },
       [](CPUState& c, uint32_t pc, int32_t r) {
         EXPECT_EQ(r, 1);
         EXPECT_EQ(pc, 0x80000080u);
         // The LW at DATA+1 in the slot faults. EPC points at the branch, and CAUSE bit 31 marks a
         // fault taken in a delay slot.
         EXPECT_EQ(c.cop0[PSX_COP0_EPC], GAME);
         EXPECT_EQ(c.cop0[PSX_COP0_CAUSE] & 0x8000007Cu, 0x80000000u | (4u << 2));
         EXPECT_EQ(c.cop0[8], DATA + 1);
       }},
      {"JAL into dirty RAM interprets the callee in place", GAME,
       {JAL(0x80100400u), ADDIU(4, 0, 9)}, 1, [](CPUState&) { poke(0x80100400u, NOP); },
       [](CPUState& c, uint32_t pc, int32_t r) {
         EXPECT_EQ(r, 1);
         // The step returns the callee address and links ra = GAME + 8. The delay slot ran, so r4
         // = 9.
         EXPECT_EQ(pc, 0x80100400u);
         EXPECT_EQ(c.gpr[31], GAME + 8);
         EXPECT_EQ(c.gpr[4], 9u);
       }},
      {"reserved function code 1 does nothing", GAME, {R(1, 1, 2, 3)}, 1,
       [](CPUState& c) { c.gpr[3] = 0x55u; },
       [](CPUState& c, uint32_t pc, int32_t r) {
         // Function code 1 only advances the pc: r3 keeps 0x55 and no abort is raised.
         EXPECT_EQ(r, 0);
         EXPECT_EQ(pc, GAME + 4);
         EXPECT_EQ(c.gpr[3], 0x55u);
         EXPECT_EQ(dirty_ram_abort.flag, 0);
       }},
      {"opcode 0x30 aborts", GAME, {0xC0000000u}, 1, nullptr,
       [](CPUState&, uint32_t, int32_t) {
         // Opcode 0x30 aborts with the reason "primary opcode".
         EXPECT_EQ(dirty_ram_abort.flag, 1);
         EXPECT_STREQ(dirty_ram_abort.reason, "primary opcode");
       }},
      {"REGIMM rt 2 aborts", GAME, {I(1, 1, 2, 4)}, 1, nullptr,
       [](CPUState&, uint32_t, int32_t) { EXPECT_STREQ(dirty_ram_abort.reason, "REGIMM rt"); }},
      {"COP0 rs 8 aborts", GAME, {(0x10u << 26) | (8u << 21)}, 1, nullptr,
       [](CPUState&, uint32_t, int32_t) { EXPECT_STREQ(dirty_ram_abort.reason, "COP0 op"); }},
      {"COP2 rs 8 aborts", GAME, {(0x12u << 26) | (8u << 21)}, 1, nullptr,
       [](CPUState&, uint32_t, int32_t) { EXPECT_STREQ(dirty_ram_abort.reason, "COP2 op"); }},
      {"MTC0 to CAUSE writes only the software bits", GAME, {MTC0(1, 13), MFC0(2, 13)}, 2,
       [](CPUState& c) {
         c.gpr[1] = 0xFFFFFFFFu;
         c.cop0[PSX_COP0_CAUSE] = 0x7Cu;
       },
       [](CPUState& c, uint32_t, int32_t) {
         // Only bits 8 and 9 are writable, so 0x7C | 0x300 = 0x37C.
         EXPECT_EQ(c.cop0[PSX_COP0_CAUSE], 0x37Cu);
         EXPECT_EQ(c.gpr[2], 0x37Cu);
         EXPECT_EQ(g_checks, 0);  // SR has no interrupt enable
       }},
      {"MTC0 to CAUSE raising an enabled software interrupt enters it at once", GAME,
       {MTC0(1, 13)}, 1,
       [](CPUState& c) {
         // SR 0x101 enables the software bit that CAUSE bit 8 raises. The check runs right after
         // MTC0, and the fake enters the vector with EPC at the next instruction, GAME + 4.
         c.gpr[1] = 0x100u;
         c.cop0[PSX_COP0_SR] = 0x101u;
       },
       [](CPUState& c, uint32_t pc, int32_t r) {
         EXPECT_EQ(r, 1);
         EXPECT_EQ(pc, 0x80000080u);
         EXPECT_EQ(g_checks, 1);
         EXPECT_EQ(g_check_resume, GAME + 4);
         EXPECT_EQ(c.cop0[PSX_COP0_EPC], GAME + 4);
         EXPECT_EQ(g_dirty_safe_resume_pc, 0u);  // published only during the check
       }},
      {"RFE pops the interrupt/kernel stack", GAME, {RFE}, 1,
       [](CPUState& c) { c.cop0[PSX_COP0_SR] = 0x2Cu; },
       [](CPUState& c, uint32_t, int32_t) { EXPECT_EQ(c.cop0[PSX_COP0_SR], 0x2Bu); }},
  };

  for (const EdgeCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case rebuilds the machine with SetUp() and clears the fake's counters, so earlier cases
    // cannot leak state.
    SetUp();
    g_checks = 0;
    g_check_resume = 0;
    place(k.pc, k.program);
    if (k.setup) k.setup(ctx);
    uint32_t pc = k.pc;
    int32_t r = 0;
    // Each step returns the next pc and stores its result in r, so only the last step's result
    // reaches check.
    for (int i = 0; i < k.steps; ++i) pc = step(pc, &r);
    k.check(ctx, pc, r);
  }
}

}  // namespace
