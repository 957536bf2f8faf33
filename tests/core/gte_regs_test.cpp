// GTE register semantics on the CPU-side banks and on the working record: the SXY FIFO push,
// IRGB/ORGB, LZCS/LZCR, sign and zero extensions, FLAG writes and the summary bit.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/core/gte.h"
#include "runtime/core/gte_state.h"

using namespace PSXVesk::GTE;

namespace {

// Each case starts from all-zero register banks.
CPUState fresh_ctx() {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  return ctx;
}

// A case applies its writes in order, then checks its reads. The ctrl flag selects the control
// bank instead of the data bank.
struct Write {
  bool ctrl;
  uint32_t index, value;
};
struct Read {
  bool ctrl;
  uint32_t index, expect;
};
struct RegCase {
  const char* name;
  std::vector<Write> writes;
  std::vector<Read> reads;
};

// The rules the cases encode are as follows. A write to SXYP shifts SXY1 and SXY2 down and stores
// the new value as SXY2. IRGB expands each 5-bit field times 0x80 into IR1-IR3. IRGB and ORGB read
// IR / 0x80 clamped to 0..31, so 3967 gives 30. LZCR counts the leading bits equal to the sign bit
// of LZCS. FLAG drops bits 0-11, and its bit 31 is set by bits 23 and 13 but not by 12 or 19-22.
// Indices of 32 and more read 0.
const RegCase kRegCases[] = {
    {"SXYP write pushes the FIFO and reads back SXY2",
     {{false, 12, 0xAAAA0001}, {false, 13, 0xBBBB0002}, {false, 14, 0xCCCC0003}, {false, 15, 0x12345678}},
     {{false, 12, 0xBBBB0002}, {false, 13, 0xCCCC0003}, {false, 14, 0x12345678}, {false, 15, 0x12345678}}},
    {"SXY2 write also sets SXYP without a push",
     {{false, 12, 1}, {false, 13, 2}, {false, 14, 3}},
     {{false, 12, 1}, {false, 13, 2}, {false, 14, 3}, {false, 15, 3}}},
    {"IRGB 0x7FFF sets IR1-IR3 to 0xF80 and reads back 0x7FFF",
     {{false, 28, 0xFFFF7FFF}},
     {{false, 9, 0xF80}, {false, 10, 0xF80}, {false, 11, 0xF80}, {false, 28, 0x7FFF}, {false, 29, 0x7FFF}}},
    {"IRGB fields go to separate IRs",
     {{false, 28, (3u << 10) | (2u << 5) | 1u}},
     {{false, 9, 0x080}, {false, 10, 0x100}, {false, 11, 0x180}, {false, 29, 0x0C41}}},
    {"IR colour: 0x1000 is 31, negative is 0, 0x80 is 1",
     {{false, 9, 0x1000}, {false, 10, 0xFFFFFFFB}, {false, 11, 0x80}},
     {{false, 28, 0x041F}, {false, 29, 0x041F}, {false, 10, 0xFFFFFFFB}}},
    {"IR colour threshold: 3967 is 30, 3968 is 31",
     {{false, 9, 3967}, {false, 10, 3968}, {false, 11, 127}},
     {{false, 28, 30u | (31u << 5)}}},
    {"ORGB and LZCR writes change nothing",
     {{false, 9, 0x80}, {false, 30, 1}, {false, 29, 0x7FFF}, {false, 31, 5}},
     {{false, 28, 1}, {false, 29, 1}, {false, 31, 31}, {false, 9, 0x80}}},
    {"LZCS 0", {{false, 30, 0}}, {{false, 31, 32}, {false, 30, 0}}},
    {"LZCS ~0", {{false, 30, 0xFFFFFFFF}}, {{false, 31, 32}}},
    {"LZCS 1", {{false, 30, 1}}, {{false, 31, 31}}},
    {"LZCS 0x40000000", {{false, 30, 0x40000000}}, {{false, 31, 1}}},
    {"LZCS 0xBFFFFFFF", {{false, 30, 0xBFFFFFFF}}, {{false, 31, 1}}},
    {"LZCS 0x80000000", {{false, 30, 0x80000000}}, {{false, 31, 1}}},
    {"LZCS 0xFF00FFFF", {{false, 30, 0xFF00FFFF}}, {{false, 31, 8}}},
    {"VZ and IR0 sign-extend, OTZ and SZ zero-extend",
     {{false, 1, 0x1234F000}, {false, 8, 0x00018000}, {false, 7, 0xFFFF8001}, {false, 19, 0xFFFF9000}},
     {{false, 1, 0xFFFFF000}, {false, 8, 0xFFFF8000}, {false, 7, 0x8001}, {false, 19, 0x9000}}},
    {"word registers keep all 32 bits",
     {{false, 0, 0x80017FFF}, {false, 6, 0xDEADBEEF}, {false, 23, 0xCAFEF00D}, {false, 25, 0x80000000}},
     {{false, 0, 0x80017FFF}, {false, 6, 0xDEADBEEF}, {false, 23, 0xCAFEF00D}, {false, 25, 0x80000000}}},
    {"H = 0xFFFF reads back sign-extended", {{true, 26, 0xFFFF}}, {{true, 26, 0xFFFFFFFF}}},
    {"16-bit control words sign-extend their low half",
     {{true, 4, 0x12348000}, {true, 12, 0x00007FFF}, {true, 20, 0xFFFF0001}, {true, 27, 0x8000},
      {true, 29, 0xABCDFFFE}, {true, 30, 0x00010005}},
     {{true, 4, 0xFFFF8000}, {true, 12, 0x7FFF}, {true, 20, 1}, {true, 27, 0xFFFF8000},
      {true, 29, 0xFFFFFFFE}, {true, 30, 5}}},
    {"matrix pair words and 32-bit control words are kept",
     {{true, 0, 0x80001234}, {true, 7, 0x87654321}, {true, 24, 0xFFFF0000}, {true, 28, 0x80000001}},
     {{true, 0, 0x80001234}, {true, 7, 0x87654321}, {true, 24, 0xFFFF0000}, {true, 28, 0x80000001}}},
    {"FLAG 0x00000FFF reads 0", {{true, 31, 0x00000FFF}}, {{true, 31, 0}}},
    {"FLAG 0x00001000 (IR0) has no summary", {{true, 31, 0x00001000}}, {{true, 31, 0x00001000}}},
    {"FLAG 0x00002000 (SY2) sets the summary", {{true, 31, 0x00002000}}, {{true, 31, 0x80002000}}},
    {"FLAG 0x00400000 (IR3) has no summary", {{true, 31, 0x00400000}}, {{true, 31, 0x00400000}}},
    {"FLAG bits 22-19 have no summary", {{true, 31, 0x00780000}}, {{true, 31, 0x00780000}}},
    {"FLAG 0x00800000 (IR2) sets the summary", {{true, 31, 0x00800000}}, {{true, 31, 0x80800000}}},
    {"FLAG bit 31 alone is not stored", {{true, 31, 0x80000000}}, {{true, 31, 0}}},
    {"indices of 32 and more read 0", {{false, 32, 5}, {true, 40, 5}}, {{false, 32, 0}, {true, 32, 0}}},
};

// Runs every case through the CPU-side accessors. The failure message names the case and the
// register.
TEST(GteRegsTest, CpuBankEdgeCases) {
  for (const RegCase& c : kRegCases) {
    CPUState ctx = fresh_ctx();
    for (const Write& w : c.writes) {
      if (w.ctrl) gte_write_ctrl(&ctx, w.index, w.value);
      else gte_write_data(&ctx, w.index, w.value);
    }
    for (const Read& r : c.reads) {
      const uint32_t got = r.ctrl ? gte_read_ctrl(&ctx, r.index) : gte_read_data(&ctx, r.index);
      EXPECT_EQ(got, r.expect) << c.name << ": " << (r.ctrl ? "ctrl " : "data ") << r.index;
    }
  }
}

// The working record follows the same rules for the registers it holds.
TEST(GteRegsTest, WorkingRecordEdgeCases) {
  // The same table is run on the working record through the MTC2, CTC2, MFC2 and CFC2 entry
  // points.
  for (const RegCase& c : kRegCases) {
    GTEState s;
    memset(&s, 0, sizeof s);
    for (const Write& w : c.writes) {
      // Writes at index 32 or more are skipped here, so only their reads of 0 are checked.
      if (w.index >= 32) continue;
      if (w.ctrl) gte_ctc2(&s, static_cast<uint8_t>(w.index), w.value);
      else gte_mtc2(&s, static_cast<uint8_t>(w.index), w.value);
    }
    for (const Read& r : c.reads) {
      const uint8_t i = static_cast<uint8_t>(r.index);
      const uint32_t got = r.ctrl ? gte_cfc2(&s, i) : gte_mfc2(&s, i);
      EXPECT_EQ(got, r.expect) << c.name << ": " << (r.ctrl ? "ctrl " : "data ") << r.index;
    }
  }
}

TEST(GteRegsTest, OutOfRangeWritesLeaveTheBanksAlone) {
  CPUState ctx = fresh_ctx();
  // Writing a nonzero IR1 first makes the comparison catch a write that clears the banks.
  gte_write_data(&ctx, 9, 0x100);
  const CPUState before = ctx;
  gte_write_data(&ctx, 32, 0xFFFFFFFF);
  gte_write_ctrl(&ctx, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(memcmp(ctx.gte_data, before.gte_data, sizeof ctx.gte_data), 0);
  EXPECT_EQ(memcmp(ctx.gte_ctrl, before.gte_ctrl, sizeof ctx.gte_ctrl), 0);
}

TEST(GteRegsTest, ReadsApplyTheRulesToNonCanonicalBanks) {
  CPUState ctx = fresh_ctx();
  ctx.gte_data[14] = 0x00050006;
  ctx.gte_data[15] = 0xDEADBEEF;  // stale SXYP
  ctx.gte_data[9] = 0xABCD0F80;   // IR1 with junk in the high half
  ctx.gte_data[30] = 0x0000FFFF;
  ctx.gte_data[31] = 0;
  ctx.gte_ctrl[26] = 0x0000FFFF;
  // Reads derive these registers from what is stored, whatever raw word sits there. SXYP reads as
  // SXY2, IR1 keeps only its low half sign-extended, and IRGB comes from IR1 0xF80, which is 31,
  // with IR2 and IR3 at 0. LZCS 0x0000FFFF has 16 leading zeros, and H 0xFFFF sign-extends.
  EXPECT_EQ(gte_read_data(&ctx, 15), 0x00050006u);
  EXPECT_EQ(gte_read_data(&ctx, 9), 0x00000F80u);
  EXPECT_EQ(gte_read_data(&ctx, 28), 31u);
  EXPECT_EQ(gte_read_data(&ctx, 31), 16u);
  EXPECT_EQ(gte_read_ctrl(&ctx, 26), 0xFFFFFFFFu);
}

TEST(GteRegsTest, CanonicalizeRewritesBothBanks) {
  CPUState ctx = fresh_ctx();
  ctx.gte_data[1] = 0x0000FFFE;   // VZ0 -2
  ctx.gte_data[7] = 0xFFFF0010;   // OTZ 0x10
  ctx.gte_data[11] = 0x00008000;  // IR3 -0x8000
  ctx.gte_data[10] = 0x00000100;  // IR2 -> component 2
  ctx.gte_data[14] = 0x11112222;
  ctx.gte_data[15] = 0;
  ctx.gte_data[17] = 0xFFFF1234;
  ctx.gte_data[28] = ctx.gte_data[29] = 0x7FFF;
  ctx.gte_data[30] = 0x00000100;
  ctx.gte_ctrl[12] = 0x0000F000;
  ctx.gte_ctrl[31] = 0x00001234;  // FLAG is left as it is
  // Stored words are rewritten into their read form. VZ0, IR3 and control word 12 are
  // sign-extended, and OTZ and data 17 are zero-extended. SXYP copies SXY2. IRGB and ORGB are
  // recomputed from IR1 0, IR2 0x100 (giving 2) and a negative IR3 (giving 0). LZCR becomes 23,
  // the number of leading zeros of 0x100. FLAG is left untouched.
  gte_cpu_canonicalize_backing(&ctx);
  EXPECT_EQ(ctx.gte_data[1], 0xFFFFFFFEu);
  EXPECT_EQ(ctx.gte_data[7], 0x10u);
  EXPECT_EQ(ctx.gte_data[11], 0xFFFF8000u);
  EXPECT_EQ(ctx.gte_data[15], 0x11112222u);
  EXPECT_EQ(ctx.gte_data[17], 0x1234u);
  EXPECT_EQ(ctx.gte_data[28], 2u << 5);
  EXPECT_EQ(ctx.gte_data[29], 2u << 5);
  EXPECT_EQ(ctx.gte_data[31], 23u);
  EXPECT_EQ(ctx.gte_ctrl[12], 0xFFFFF000u);
  EXPECT_EQ(ctx.gte_ctrl[31], 0x00001234u);

  CPUState loaded = fresh_ctx();
  loaded.gte_data[15] = 7;
  loaded.gte_ctrl[26] = 0x8000;
  // For a loaded state, SXYP follows SXY2, which is zero, rather than keeping 7, and H 0x8000 is
  // sign-extended.
  gte_canonicalize_cpu_state(&loaded);
  EXPECT_EQ(loaded.gte_data[15], 0u);
  EXPECT_EQ(loaded.gte_ctrl[26], 0xFFFF8000u);
}

TEST(GteRegsTest, CommandWriteBackIsCanonical) {
  CPUState ctx = fresh_ctx();
  ctx.gte_data[9] = 0xFFFF0100;  // junk high half; SQR squares the low half
  ctx.gte_data[15] = 0xDEADBEEF;
  ctx.gte_data[30] = 0x00F00000;
  ctx.gte_ctrl[31] = 0x7FFFF000;
  psx_hle_gte_execute(&ctx, GTE_CMD_SQR | (1u << 19));
  EXPECT_EQ(ctx.gte_data[9], 0x10u);  // 0x100^2 >> 12
  EXPECT_EQ(ctx.gte_data[25], 0x10u);
  // After the command the write-back puts the banks in canonical form. SXYP mirrors SXY2, and IRGB
  // is 0 because 0x10 / 0x80 rounds to 0. LZCR is 8, the number of leading zeros of 0x00F00000.
  EXPECT_EQ(ctx.gte_data[15], ctx.gte_data[14]);
  EXPECT_EQ(ctx.gte_data[28], 0u);
  EXPECT_EQ(ctx.gte_data[31], 8u);
  EXPECT_EQ(ctx.gte_ctrl[31], 0u);  // FLAG cleared by the command
}

TEST(GteRegsTest, ReplaySuppressionNests) {
  EXPECT_EQ(gte_replay_side_effects_suppressed(), 0);
  EXPECT_EQ(gte_replay_side_effects_begin(), 1);
  // A begin while suppression is already active returns 0. A single end then clears suppression,
  // and a further end leaves it at zero.
  EXPECT_EQ(gte_replay_side_effects_begin(), 0);
  EXPECT_EQ(gte_replay_side_effects_suppressed(), 1);
  gte_replay_side_effects_end();
  EXPECT_EQ(gte_replay_side_effects_suppressed(), 0);
  gte_replay_side_effects_end();
  EXPECT_EQ(gte_replay_side_effects_suppressed(), 0);
  EXPECT_EQ(gte_get_exec_count(), 0u);
}

}  // namespace
