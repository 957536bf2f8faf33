/*
 * Checks that the CPU section serialises a CPUState as 131 little-endian words in a fixed layout:
 * gpr, pc, hi, lo, cop0, GTE data, then GTE control. A cursor with null bounds only counts the
 * bytes, and a short buffer or null cursor gets nothing. Reads accept exactly
 * PSX_CPU_SECTION_BYTES and canonicalise the GTE registers. Each test builds a sample context,
 * writes it through write_body, then checks offsets or reads it back.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/core/cpu_state.h"

namespace {

// The top byte is cast to uint32_t so that shifting it by 24 stays unsigned.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Stores v low byte first, the inverse of le32.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Distinct values in every section field, GTE registers in canonical form.
CPUState sample_context() {
  // Zeroed first, so that fields not set below, such as the timing fields, hold 0.
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  for (uint32_t i = 0; i < 32; i++) {
    // Each bank has its own high byte plus the index, so a word at the wrong offset reads as a
    // wrong value; for example, cop0[12] is 0x0200000C.
    ctx.gpr[i] = 0x01000000u + i;
    ctx.cop0[i] = 0x02000000u + i;
    ctx.gte_ctrl[i] = 0x03000000u + i;
  }
  ctx.pc = 0x80012324u;
  ctx.hi = 0xAAAA0001u;
  ctx.lo = 0xBBBB0002u;
  ctx.gte_data[0] = 0x00100020u;  // VXY0
  // LZCS 0x0000FFFF has 16 leading zero bits, so an LZCR of 16 matches what write computes, and
  // the sample is already canonical.
  ctx.gte_data[30] = 0x0000FFFFu;  // LZCS
  ctx.gte_data[31] = 16;           // LZCR
  return ctx;
}

std::vector<uint8_t> write_body(const CPUState& ctx) {
  // Filling with 0xEE makes any byte that write skipped stand out.
  std::vector<uint8_t> body(PSX_CPU_SECTION_BYTES, 0xEE);
  PstWriteCursor c{body.data(), body.data() + body.size(), 0};
  EXPECT_EQ(cpu_state_section_write(&ctx, &c), 1);
  EXPECT_EQ(c.count, PSX_CPU_SECTION_BYTES);
  return body;
}

TEST(CpuSection, BodyHoldsTheFirst131WordsLittleEndianAtTheirOffsets) {
  const CPUState ctx = sample_context();
  const auto body = write_body(ctx);
  // Offsets are gpr 0 to 124, pc 128, hi 132, lo 136, cop0 from 140, GTE data from 268 and GTE
  // control from 396 to 520, so 131 words make 524 bytes.
  EXPECT_EQ(le32(&body[0]), ctx.gpr[0]);
  EXPECT_EQ(le32(&body[124]), ctx.gpr[31]);
  EXPECT_EQ(le32(&body[128]), 0x80012324u);
  EXPECT_EQ(le32(&body[132]), 0xAAAA0001u);
  EXPECT_EQ(le32(&body[136]), 0xBBBB0002u);
  EXPECT_EQ(le32(&body[140]), ctx.cop0[0]);
  EXPECT_EQ(le32(&body[140 + 4 * 12]), ctx.cop0[12]);
  EXPECT_EQ(le32(&body[268]), 0x00100020u);
  EXPECT_EQ(le32(&body[396]), ctx.gte_ctrl[0]);
  EXPECT_EQ(le32(&body[520]), ctx.gte_ctrl[31]);
  // gpr[0] is 0x01000000, so its zero low byte comes first and 0x01 sits at offset 3.
  EXPECT_EQ(body[0], 0x00);  // little-endian: low byte first
  EXPECT_EQ(body[3], 0x01);
}

// LZCR in the body comes from LZCS, whatever the context's LZCR says.
TEST(CpuSection, LzcrRecomputedFromLzcs) {
  // LZCR counts the leading bits equal to the sign bit: zero and all-ones give 32, 0x80000000 and
  // 0x7FFFFFFF give 1, and 0x00000001 gives 31.
  const struct {
    uint32_t lzcs, lzcr;
  } cases[] = {
      {0x00000000u, 32}, {0xFFFFFFFFu, 32}, {0x0000FFFFu, 16}, {0xFFFF0000u, 16},
      {0x80000000u, 1},  {0x7FFFFFFFu, 1},  {0x00000001u, 31}, {0xFFFFFFFEu, 31},
      {0x40000000u, 1},  {0xBFFFFFFFu, 1},
  };
  for (const auto& k : cases) {
    CPUState ctx = sample_context();
    ctx.gte_data[30] = k.lzcs;
    ctx.gte_data[31] = 0xDEADBEEFu;
    const auto body = write_body(ctx);
    // gte_data[31] sits at 268 + 124 = 392.
    EXPECT_EQ(le32(&body[268 + 4 * 31]), k.lzcr) << std::hex << k.lzcs;
    EXPECT_EQ(ctx.gte_data[31], 0xDEADBEEFu);  // the context itself is not changed
  }
}

TEST(CpuSection, CountingPassGivesTheBytesWritten) {
  const CPUState ctx = sample_context();
  // A cursor with null bounds only accumulates the count.
  PstWriteCursor count{nullptr, nullptr, 0};
  ASSERT_EQ(cpu_state_section_write(&ctx, &count), 1);
  EXPECT_EQ(count.count, cpu_state_section_bytes());
  EXPECT_EQ(count.count, write_body(ctx).size());
}

TEST(CpuSection, ShortBufferGetsNothing) {
  const CPUState ctx = sample_context();
  // One byte short: the whole section is refused, nothing is written and the count stays 0.
  std::vector<uint8_t> body(PSX_CPU_SECTION_BYTES - 1, 0xEE);
  PstWriteCursor c{body.data(), body.data() + body.size(), 0};
  EXPECT_EQ(cpu_state_section_write(&ctx, &c), 0);
  EXPECT_EQ(c.count, 0u);
  for (uint8_t b : body) ASSERT_EQ(b, 0xEE);
  EXPECT_EQ(cpu_state_section_write(&ctx, nullptr), 0);
}

TEST(CpuSection, ReadRestoresEveryWordAndLeavesTheRestAlone) {
  const CPUState saved = sample_context();
  const auto body = write_body(saved);
  CPUState ctx;
  // The 0x5A fill shows which fields read leaves untouched.
  memset(&ctx, 0x5A, sizeof ctx);
  ASSERT_EQ(cpu_state_section_read(&ctx, body.data(), body.size()), 1);
  EXPECT_EQ(memcmp(ctx.gpr, saved.gpr, sizeof saved.gpr), 0);
  EXPECT_EQ(ctx.pc, saved.pc);
  EXPECT_EQ(ctx.hi, saved.hi);
  EXPECT_EQ(ctx.lo, saved.lo);
  EXPECT_EQ(memcmp(ctx.cop0, saved.cop0, sizeof saved.cop0), 0);
  EXPECT_EQ(ctx.gte_data[0], saved.gte_data[0]);
  EXPECT_EQ(ctx.gte_data[30], 0x0000FFFFu);
  EXPECT_EQ(ctx.gte_data[31], 16u);
  // Timing fields travel in another section.
  EXPECT_EQ(ctx.muldiv_ready_cycle, 0x5A5A5A5A5A5A5A5Aull);
  EXPECT_EQ(ctx.pending_load_target, 0x5A);
}

TEST(CpuSection, ReadCanonicalisesTheGteBanks) {
  auto body = write_body(sample_context());
  // Offset 272 is gte_data[1]; because bit 15 is set, read sign-extends 0x0000FFFF to 0xFFFFFFFF.
  put32(&body[268 + 4 * 1], 0x0000FFFFu);  // VZ0 with its upper half clear
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  ASSERT_EQ(cpu_state_section_read(&ctx, body.data(), body.size()), 1);
  EXPECT_EQ(ctx.gte_data[1], 0xFFFFFFFFu);  // VZ0 reads sign-extended
}

TEST(CpuSection, ReadRefusesAnyOtherLength) {
  std::vector<uint8_t> body = write_body(sample_context());
  body.push_back(0);
  CPUState ctx;
  memset(&ctx, 0x33, sizeof ctx);
  const CPUState before = ctx;
  // The length must be exact, and every refused call (too long, too short, zero or null data)
  // leaves ctx unchanged.
  EXPECT_EQ(cpu_state_section_read(&ctx, body.data(), PSX_CPU_SECTION_BYTES + 1), 0);
  EXPECT_EQ(cpu_state_section_read(&ctx, body.data(), PSX_CPU_SECTION_BYTES - 1), 0);
  EXPECT_EQ(cpu_state_section_read(&ctx, body.data(), 0), 0);
  EXPECT_EQ(cpu_state_section_read(&ctx, nullptr, PSX_CPU_SECTION_BYTES), 0);
  EXPECT_EQ(memcmp(&ctx, &before, sizeof ctx), 0);
}

}  // namespace
