// GTE commands against vectors worked by hand from the published GTE formulas (44-bit MAC
// steps, IR saturation, colour and Z FIFOs, the UNR division), one table per command family.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/core/gte.h"
#include "runtime/core/gte_state.h"

using namespace PSXVesk::GTE;

namespace {

// Packs a GTE command word: the command number in the low bits, lm at bit 10, tx at 13, vx at 15,
// mx at 17 and sf at bit 19. That leaves two bits each for tx, vx and mx, so those take 0 to 3.
// Example: cmd(0x12, 1, 0, 0, 3, 1) = 0x12 | 0x18000 | 0x20000 | 0x80000 = 0xB8012.
constexpr uint32_t cmd(uint32_t num, uint32_t sf, uint32_t lm = 0, uint32_t tx = 0,
                       uint32_t vx = 0, uint32_t mx = 0) {
  return num | (lm << 10) | (tx << 13) | (vx << 15) | (mx << 17) | (sf << 19);
}

// Register keys: data 0-31, control 32-63 (the fuzzer's numbering).
constexpr uint32_t C(uint32_t i) { return 32 + i; }
// Only the registers the tables use are named. Control names go through C(), so one key space
// serves both register files and run can split them at 32.
enum : uint32_t {
  VXY0 = 0, VZ0 = 1, VXY1 = 2, VZ1 = 3, VXY2 = 4, VZ2 = 5, RGBC = 6, OTZ = 7, IR0 = 8, IR1 = 9,
  IR2 = 10, IR3 = 11, SXY0 = 12, SXY1 = 13, SXY2 = 14, SXYP = 15, SZ0 = 16, SZ1 = 17, SZ2 = 18,
  SZ3 = 19, RGB0 = 20, RGB1 = 21, RGB2 = 22, MAC0 = 24, MAC1 = 25, MAC2 = 26, MAC3 = 27,
  RT0 = C(0), RT1 = C(1), RT2 = C(2), RT3 = C(3), RT4 = C(4), TRX = C(5), TRY = C(6), TRZ = C(7),
  L0 = C(8), L2 = C(10), L4 = C(12), RBK = C(13), GBK = C(14), BBK = C(15), LC0 = C(16),
  LC2 = C(18), LC4 = C(20), RFC = C(21), GFC = C(22), BFC = C(23), OFX = C(24), OFY = C(25),
  H = C(26), DQA = C(27), DQB = C(28), ZSF3 = C(29), ZSF4 = C(30), FLAG = C(31),
};

struct Reg {
  uint32_t key, value;
};
// The writes in in are applied in order before the command runs. Only the registers listed in out
// are checked afterwards, so results not listed go unchecked.
struct CommandCase {
  const char* name;
  uint32_t command;
  std::vector<Reg> in;
  std::vector<Reg> out;
};

// 0x1000 on each diagonal element acts as 1.0 once the sf=1 shift by 12 is applied; in RTPS basic,
// VX 100 comes through as MAC1 100.
const std::vector<Reg> kIdentityRT = {{RT0, 0x1000}, {RT2, 0x1000}, {RT4, 0x1000}};
const std::vector<Reg> kIdentityLights = {{L0, 0x1000}, {L2, 0x1000}, {L4, 0x1000},
                                          {LC0, 0x1000}, {LC2, 0x1000}, {LC4, 0x1000}};

// base is taken by value so the shared tables stay untouched. Because run writes in order, a key
// repeated in more overrides the base value.
std::vector<Reg> with(std::vector<Reg> base, const std::vector<Reg>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Every case gets a freshly zeroed CPUState, so any register not written in in starts at 0. Keys
// below 32 go to the data registers and the rest go to control register key - 32.
void run(const CommandCase& c) {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  for (const Reg& r : c.in) {
    if (r.key < 32) gte_write_data(&ctx, r.key, r.value);
    else gte_write_ctrl(&ctx, r.key - 32, r.value);
  }
  gte_execute(&ctx, c.command);
  for (const Reg& r : c.out) {
    // Results are compared as the read path returns them, which can differ from what was written:
    // H written as 0xFFFF reads back as 0xFFFFFFFF in the unsigned-H case.
    const uint32_t got = r.key < 32 ? gte_read_data(&ctx, r.key) : gte_read_ctrl(&ctx, r.key - 32);
    EXPECT_EQ(got, r.value) << c.name << ": r[" << r.key << "] got 0x" << std::hex << got
                            << " want 0x" << r.value;
  }
}

void run_all(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) run(c);
}

TEST(GteCommandsTest, PerspectiveTransform) {
  // Worked RTPS basic: identity RT with TRZ 512 gives MAC3 512 and SZ3 512. H / SZ3 = 0.5, so SX =
  // 160 + 50 = 0xD2 and SY = 120 + 25 = 0x91, packed as 0x009100D2. MAC0 = DQB + DQA * 0x8000 =
  // 0x10000 + 0x8000000 = 0x08010000. MAC0 >> 12 = 0x8010 saturates IR0 to 0x1000 and sets FLAG
  // bit 12. The Z and screen FIFOs each shift down one slot.
  run_all({
      // 100,50 at depth 512 with H 256: scale 0.5 plus the offsets (160, 120).
      {"RTPS basic", cmd(0x01, 1),
       with(kIdentityRT, {{TRZ, 0x200}, {H, 0x100}, {OFX, 160u << 16}, {OFY, 120u << 16},
                          {DQA, 0x1000}, {DQB, 0x10000}, {VXY0, 0x00320064}, {SZ1, 1}, {SZ2, 2},
                          {SZ3, 3}, {SXY0, 0x11}, {SXY1, 0x22}, {SXY2, 0x33}}),
       {{MAC1, 100}, {MAC2, 50}, {MAC3, 512}, {IR1, 100}, {IR2, 50}, {IR3, 512}, {SZ0, 1},
        {SZ1, 2}, {SZ2, 3}, {SZ3, 512}, {SXY0, 0x22}, {SXY1, 0x33}, {SXY2, 0x009100D2},
        {SXYP, 0x009100D2}, {MAC0, 0x08010000}, {IR0, 0x1000}, {FLAG, 0x00001000}}},
      // H >= 2 * SZ3: the division saturates.
      {"RTPS divide overflow", cmd(0x01, 1),
       {{TRZ, 0x800}, {H, 0x1000}, {DQA, 1}},
       {{SZ3, 0x800}, {MAC0, 0x1FFFF}, {IR0, 0x1F}, {SXY2, 0}, {FLAG, 0x80020000}}},
      // H = 0xFFFF divides as 65535, not -1: 65535 / 0x8000 = 0x1FFFE in 16.16.
      {"RTPS H 0xFFFF is unsigned", cmd(0x01, 1),
       {{TRZ, 0x8000}, {H, 0xFFFF}, {DQA, 1}},
       {{H, 0xFFFFFFFF}, {MAC0, 0x1FFFE}, {IR0, 0x1F}, {FLAG, 0x00400000}}},
      // sf = 0: IR3 saturates from MAC3, but its flag follows sum3 >> 12 (0x100: in range).
      {"RTPS sf=0 IR3 saturates without flag", cmd(0x01, 0),
       {{TRZ, 0x100}},
       {{MAC3, 0x100000}, {IR3, 0x7FFF}, {SZ3, 0x100}, {FLAG, 0}}},
      {"RTPS sf=0 IR3 flag from sum3 >> 12", cmd(0x01, 0),
       {{TRZ, 0x8000}},
       {{MAC3, 0x8000000}, {IR3, 0x7FFF}, {SZ3, 0x8000}, {FLAG, 0x00400000}}},
      // lm clamps IR3 to 0 without its flag; SZ3 below 0 saturates; H 0 >= 2 * SZ3 0.
      {"RTPS lm negative depth", cmd(0x01, 1, 1),
       {{TRZ, 0xFFFFFFF0}},
       {{MAC3, 0xFFFFFFF0}, {IR3, 0}, {SZ3, 0}, {MAC0, 0}, {IR0, 0}, {FLAG, 0x80060000}}},
      // Three vertices whose SX all saturate; depth cue only from the third (0x100 / 0x400).
      {"RTPT all SX saturate", cmd(0x30, 1),
       with(kIdentityRT, {{H, 0x100}, {DQA, 1}, {VXY0, 0x7FFF}, {VZ0, 0x100}, {VXY1, 0x7FFF},
                          {VZ1, 0x200}, {VXY2, 0x7FFF}, {VZ2, 0x400}, {SZ3, 7}}),
       {{SXY0, 0x3FF}, {SXY1, 0x3FF}, {SXY2, 0x3FF}, {SZ0, 7}, {SZ1, 0x100}, {SZ2, 0x200},
        {SZ3, 0x400}, {MAC1, 0x7FFF}, {MAC3, 0x400}, {IR3, 0x400}, {MAC0, 0x4000}, {IR0, 4},
        {FLAG, 0x80004000}}},
  });
}

TEST(GteCommandsTest, DivisionFollowsTheUnrTable) {
  // Published reciprocal table: first entries FF FD FB F9 ..., entry 9 is EE, the end is 00.
  const uint8_t* unr = gte_unr_table();
  EXPECT_EQ(unr[0], 0xFF);
  EXPECT_EQ(unr[1], 0xFD);
  EXPECT_EQ(unr[2], 0xFB);
  EXPECT_EQ(unr[9], 0xEE);
  EXPECT_EQ(unr[44], 0xB4);
  EXPECT_EQ(unr[255], 0x00);
  // Reading index 256 requires the table to hold at least 257 entries.
  EXPECT_EQ(unr[256], 0x00);

  struct Div {
    uint32_t h, sz3, expect;
    bool overflow;
  };
  // The quotient is H / SZ3 in 16.16, saturating to 0x1FFFF with overflow whenever H >= 2 * SZ3.
  // So 3 / 2 = 0x18000 passes, while 2 / 1 and 0 / 0 saturate; 100 / 300 truncates to 0x5555.
  const Div cases[] = {
      {256, 512, 0x8000, false},    {1, 1, 0x10000, false},      {3, 2, 0x18000, false},
      {100, 300, 0x5555, false},    {0xFFFF, 0x8000, 0x1FFFE, false},
      {256, 1024, 0x4000, false},   {0, 5, 0, false},            {0x1000, 0x800, 0x1FFFF, true},
      {2, 1, 0x1FFFF, true},        {0, 0, 0x1FFFF, true},
  };
  for (const Div& d : cases) {
    bool overflow = false;
    // overflow starts false in every case, so the false expectations check that the divide itself
    // left it unset.
    EXPECT_EQ(gte_divide(d.h, d.sz3, &overflow), d.expect) << d.h << " / " << d.sz3;
    EXPECT_EQ(overflow, d.overflow) << d.h << " / " << d.sz3;
  }
}

TEST(GteCommandsTest, ClipAndAverageZ) {
  // Worked: NCLIP is SX0*(SY1-SY2) + SX1*(SY2-SY0) + SX2*(SY0-SY1), with SY in each word's high
  // half. So (0,0), (10,0), (0,10) give 10*10 = 100, and swapping the last two gives -100. AVSZ3
  // gives 0x155 * 600 = 204600 and OTZ = 204600 >> 12 = 49. The FLAG written beforehand reads back
  // 0, so the command keeps no earlier flag bits. With ZSF3 0xFFFF taken as -1, MAC0 is -600 and
  // OTZ clamps to 0.
  run_all({
      {"NCLIP counter-clockwise", cmd(0x06, 0),
       {{SXY0, 0}, {SXY1, 0x0000000A}, {SXY2, 0x000A0000}}, {{MAC0, 100}, {FLAG, 0}}},
      {"NCLIP clockwise", cmd(0x06, 0),
       {{SXY0, 0}, {SXY1, 0x000A0000}, {SXY2, 0x0000000A}}, {{MAC0, 0xFFFFFF9C}, {FLAG, 0}}},
      // -4294836225 wraps to 0x1FFFF and flags MAC0 negative overflow.
      {"NCLIP overflow", cmd(0x06, 0),
       {{SXY0, 0x80007FFF}, {SXY1, 0x7FFF8000}, {SXY2, 0x7FFF7FFF}},
       {{MAC0, 0x1FFFF}, {FLAG, 0x80008000}}},
      {"AVSZ3", cmd(0x2D, 0),
       {{ZSF3, 0x155}, {SZ1, 100}, {SZ2, 200}, {SZ3, 300}, {FLAG, 0x7FFFF000}},
       {{MAC0, 204600}, {OTZ, 49}, {FLAG, 0}}},
      {"AVSZ3 negative", cmd(0x2D, 0),
       {{ZSF3, 0xFFFF}, {SZ1, 100}, {SZ2, 200}, {SZ3, 300}},
       {{MAC0, 0xFFFFFDA8}, {OTZ, 0}, {FLAG, 0x80040000}}},
      {"AVSZ4", cmd(0x2E, 0),
       {{ZSF4, 0x100}, {SZ0, 0xFFFF}, {SZ1, 0xFFFF}, {SZ2, 0xFFFF}, {SZ3, 0xFFFF}},
       {{MAC0, 0x03FFFC00}, {OTZ, 0x3FFF}, {FLAG, 0}}},
      // 8589541380: MAC0 overflows and wraps, OTZ saturates from the untruncated value.
      {"AVSZ4 overflow", cmd(0x2E, 0),
       {{ZSF4, 0x7FFF}, {SZ0, 0xFFFF}, {SZ1, 0xFFFF}, {SZ2, 0xFFFF}, {SZ3, 0xFFFF}},
       {{MAC0, 0xFFFA0004}, {OTZ, 0xFFFF}, {FLAG, 0x80050000}}},
  });
}

TEST(GteCommandsTest, VectorArithmetic) {
  // Worked: SQR squares each IR, so 3, -4 and 0x100 give 9, 16 and 0x10000. The last saturates IR3
  // at sf=0 and shifts to 0x10 at sf=1. OP crosses the RT diagonal (2, 3, 4) with IR (5, 6, 7):
  // 3*7 - 4*6 = -3, 4*5 - 2*7 = 6, 2*6 - 3*5 = -3. In the garbage-matrix case, row one is (-0x100,
  // 0x100, 10), so (1, 2, 3) gives -256 + 512 + 30 = 286, and rows of 5 and 7 give 30 and 42.
  run_all({
      {"SQR sf=0", cmd(0x28, 0),
       {{IR1, 3}, {IR2, 0xFFFFFFFC}, {IR3, 0x100}},
       {{MAC1, 9}, {MAC2, 16}, {MAC3, 0x10000}, {IR1, 9}, {IR2, 16}, {IR3, 0x7FFF}, {FLAG, 0x00400000}}},
      {"SQR sf=1", cmd(0x28, 1),
       {{IR1, 3}, {IR2, 0xFFFFFFFC}, {IR3, 0x100}},
       {{MAC1, 0}, {MAC2, 0}, {MAC3, 0x10}, {IR3, 0x10}, {FLAG, 0}}},
      {"OP", cmd(0x0C, 0),
       {{RT0, 2}, {RT2, 3}, {RT4, 4}, {IR1, 5}, {IR2, 6}, {IR3, 7}},
       {{MAC1, 0xFFFFFFFD}, {MAC2, 6}, {MAC3, 0xFFFFFFFD}, {IR1, 0xFFFFFFFD}, {IR3, 0xFFFFFFFD}, {FLAG, 0}}},
      {"OP lm", cmd(0x0C, 0, 1),
       {{RT0, 2}, {RT2, 3}, {RT4, 4}, {IR1, 5}, {IR2, 6}, {IR3, 7}},
       {{MAC1, 0xFFFFFFFD}, {IR1, 0}, {IR2, 6}, {IR3, 0}, {FLAG, 0x81400000}}},
      // Blue goes negative: clamped to 0 with flag 19, which has no summary bit.
      {"GPF", cmd(0x3D, 1),
       {{IR0, 0x800}, {IR1, 0x100}, {IR2, 0x200}, {IR3, 0xFFFFFF00}, {RGBC, 0x2C000000},
        {RGB1, 0x01020304}, {RGB2, 0x05060708}},
       {{MAC1, 0x80}, {MAC2, 0x100}, {MAC3, 0xFFFFFF80}, {IR3, 0xFFFFFF80}, {RGB0, 0x01020304},
        {RGB1, 0x05060708}, {RGB2, 0x2C001008}, {FLAG, 0x00080000}}},
      {"GPL", cmd(0x3E, 1),
       {{MAC1, 100}, {MAC2, 200}, {MAC3, 300}, {IR0, 0x1000}, {IR1, 0x10}, {IR2, 0x20}, {IR3, 0x30}},
       {{MAC1, 116}, {MAC2, 232}, {MAC3, 348}, {IR1, 116}, {RGB2, 0x00150E07}, {FLAG, 0}}},
      // (0x7FFFFFFF << 12) + 0x7FFF000 passes 2^43 but GPL raises no MAC flag.
      {"GPL no MAC overflow flag", cmd(0x3E, 1),
       {{MAC1, 0x7FFFFFFF}, {IR0, 0x1000}, {IR1, 0x7FFF}},
       {{MAC1, 0x80007FFE}, {IR1, 0xFFFF8000}, {FLAG, 0x81200000}}},
      // FC: FC*4096 + M11*VX only sets flags (MAC1 overflow, IR1); MAC1 = M12*VY + M13*VZ.
      {"MVMVA far-colour fault", cmd(0x12, 0, 0, 2, 0, 0),
       {{RT0, 0x00021000}, {RT1, 3}, {RFC, 0x7FFFFFFF}, {VXY0, 0x00057FFF}, {VZ0, 7}},
       {{MAC1, 31}, {IR1, 31}, {MAC2, 0}, {MAC3, 0}, {FLAG, 0xC1000000}}},
      {"MVMVA LLM * IR + TR", cmd(0x12, 1, 0, 0, 3, 1),
       {{L0, 0x1000}, {L2, 0x1000}, {L4, 0x1000}, {TRX, 1}, {TRY, 2}, {TRZ, 3}, {IR1, 100},
        {IR2, 0xFFFFFF38}, {IR3, 300}},
       {{MAC1, 101}, {MAC2, 0xFFFFFF3A}, {MAC3, 303}, {IR2, 0xFFFFFF3A}, {FLAG, 0}}},
      {"MVMVA no translation", cmd(0x12, 1, 0, 3, 3, 1),
       {{L0, 0x1000}, {L2, 0x1000}, {L4, 0x1000}, {TRX, 1}, {IR1, 100}, {IR2, 0xFFFFFF38}, {IR3, 300}},
       {{MAC1, 100}, {MAC2, 0xFFFFFF38}, {MAC3, 300}, {FLAG, 0}}},
      // Matrix 3: rows (-(R << 4), R << 4, IR0), (RT13 x3), (RT22 x3).
      {"MVMVA garbage matrix", cmd(0x12, 0, 0, 3, 0, 3),
       {{RGBC, 0x10}, {IR0, 10}, {RT1, 5}, {RT2, 7}, {VXY0, 0x00020001}, {VZ0, 3}},
       {{MAC1, 286}, {MAC2, 30}, {MAC3, 42}, {FLAG, 0}}},
  });
}

TEST(GteCommandsTest, LightingAndColour) {
  // With identity lights, lit's vector (0x800, 0x400, 0x200) reaches IR unchanged. NCS adds the
  // back colour, giving 0x810, 0x420 and 0x230. Each MAC >> 4 then fills RGB2 as 0x81, 0x42 and
  // 0x23 behind RGBC's code 0x30.
  const std::vector<Reg> lit = with(kIdentityLights, {{RBK, 0x10}, {GBK, 0x20}, {BBK, 0x30},
                                                      {VXY0, 0x04000800}, {VZ0, 0x200}});
  const std::vector<Reg> three = with(kIdentityLights, {{VXY0, 0x02000100}, {VZ0, 0x300},
                                                        {VXY1, 0x05000400}, {VZ1, 0x600},
                                                        {VXY2, 0x080007F0}, {VZ2, 0x900}});
  // NCCS then scales by RGBC's colour (R 0x80, G 0x40, B 0xFF) as colour * MAC << 4 >> 12. That
  // gives 0x810 / 2 = 0x408 and 0x420 / 4 = 0x108, while 0x230 * 255 / 256 truncates to 0x22D;
  // shifting each right by 4 gives RGB2 0x30221040.
  run_all({
      {"NCS", cmd(0x1E, 1), with(lit, {{RGBC, 0x30000000}}),
       {{MAC1, 0x810}, {MAC2, 0x420}, {MAC3, 0x230}, {IR1, 0x810}, {RGB2, 0x30234281}, {FLAG, 0}}},
      {"NCS saturation under lm", cmd(0x1E, 1, 1),
       with(kIdentityLights, {{RBK, 0xFFFFFFF0}, {BBK, 0x100000}}),
       {{MAC1, 0xFFFFFFF0}, {IR1, 0}, {MAC3, 0x100000}, {IR3, 0x7FFF}, {RGB2, 0x00FF0000},
        {FLAG, 0x81680000}}},
      // BK * 4096 + LR1 * IR1 passes 2^43: flag 30, the sum wraps at 44 bits.
      {"NCS light colour MAC overflow", cmd(0x1E, 1),
       {{L0, 0x1000}, {LC0, 0x7FFF}, {RBK, 0x7FFFFFFF}, {VXY0, 0x7FFF}},
       {{MAC1, 0x8003FFEF}, {IR1, 0xFFFF8000}, {RGB2, 0}, {FLAG, 0xC1200000}}},
      {"NCCS", cmd(0x1B, 1), with(lit, {{RGBC, 0x30FF4080}}),
       {{MAC1, 0x408}, {MAC2, 0x108}, {MAC3, 0x22D}, {IR3, 0x22D}, {RGB2, 0x30221040}, {FLAG, 0}}},
      {"NCDS without fog", cmd(0x13, 1), with(lit, {{RGBC, 0x30FF4080}}),
       {{MAC1, 0x408}, {MAC2, 0x108}, {MAC3, 0x22D}, {RGB2, 0x30221040}, {FLAG, 0}}},
      {"NCDS full fog", cmd(0x13, 1),
       with(lit, {{RGBC, 0x30FF4080}, {IR0, 0x1000}, {RFC, 0x100}, {GFC, 0x80}, {BFC, 0x40}}),
       {{MAC1, 0x100}, {MAC2, 0x80}, {MAC3, 0x3F}, {IR3, 0x3F}, {RGB2, 0x30030810}, {FLAG, 0}}},
      {"CC", cmd(0x1C, 1),
       with(kIdentityLights, {{IR1, 0x1000}, {IR2, 0x800}, {IR3, 0x400}, {RGBC, 0x01808080}}),
       {{MAC1, 0x800}, {MAC2, 0x400}, {MAC3, 0x200}, {RGB2, 0x01204080}, {FLAG, 0}}},
      {"CDP without fog", cmd(0x14, 1),
       with(kIdentityLights, {{IR1, 0x1000}, {IR2, 0x800}, {IR3, 0x400}, {RGBC, 0x01808080}}),
       {{MAC1, 0x800}, {MAC2, 0x400}, {MAC3, 0x200}, {IR1, 0x800}, {RGB2, 0x01204080}, {FLAG, 0}}},
      {"DCPL", cmd(0x29, 1),
       {{RGBC, 0x07204080}, {IR1, 0x1000}, {IR2, 0x1000}, {IR3, 0x1000}},
       {{MAC1, 0x800}, {MAC2, 0x400}, {MAC3, 0x200}, {RGB2, 0x07204080}, {FLAG, 0}}},
      {"DPCS", cmd(0x10, 1),
       {{RGBC, 0x11204080}, {IR0, 0x800}, {RFC, 0xFF0}, {BFC, 0x200}},
       {{MAC1, 0xBF8}, {MAC2, 0x200}, {MAC3, 0x200}, {IR1, 0xBF8}, {RGB2, 0x112020BF}, {FLAG, 0}}},
      // Each pass takes the colour at the FIFO's head: the FIFO comes back with RGBC's code.
      {"DPCT", cmd(0x2A, 1),
       {{RGBC, 0x55000000}, {RGB0, 0xAA302010}, {RGB1, 0xAA605040}, {RGB2, 0xAA908070}},
       {{RGB0, 0x55302010}, {RGB1, 0x55605040}, {RGB2, 0x55908070}, {MAC1, 0x700}, {MAC2, 0x800},
        {MAC3, 0x900}, {FLAG, 0}}},
      {"INTPL", cmd(0x11, 1),
       {{IR1, 0x100}, {IR2, 0x200}, {IR3, 0x300}, {RFC, 0x1100}, {BFC, 0x300}, {IR0, 0x800}},
       {{MAC1, 0x900}, {MAC2, 0x100}, {MAC3, 0x300}, {IR1, 0x900}, {RGB2, 0x00301090}, {FLAG, 0}}},
      {"NCT", cmd(0x20, 1), with(three, {{RGBC, 0x20000000}}),
       {{RGB0, 0x20302010}, {RGB1, 0x20605040}, {RGB2, 0x2090807F}, {MAC1, 0x7F0}, {MAC3, 0x900},
        {FLAG, 0}}},
      {"NCCT", cmd(0x3F, 1), with(three, {{RGBC, 0x20808080}}),
       {{RGB0, 0x20181008}, {RGB1, 0x20302820}, {RGB2, 0x2048403F}, {MAC1, 0x3F8}, {MAC2, 0x400},
        {MAC3, 0x480}, {FLAG, 0}}},
      {"NCDT full fog", cmd(0x16, 1),
       with(three, {{RGBC, 0x20808080}, {IR0, 0x1000}, {RFC, 0x100}, {GFC, 0x200}, {BFC, 0x300}}),
       {{RGB0, 0x20302010}, {RGB1, 0x20302010}, {RGB2, 0x20302010}, {MAC1, 0x100}, {MAC3, 0x300},
        {FLAG, 0}}},
  });
}

}  // namespace
