/*
 * Checks the PST write cursor. A pass with null pointers only adds up byte counts, and a second
 * pass over a buffer of exactly that size writes the same count in little-endian order. A write
 * that does not fit, or any write through a null cursor or null end, returns 0 and leaves pointer,
 * count and buffer as they were.
 */
#include "runtime/gpu/pst_cursor.h"

#include <gtest/gtest.h>

namespace {

// A small writer in the shape every section writer has.
int write_sample(PstWriteCursor* c) {
  return pst_w_i32(c, 0x11223344u) && pst_w_u16(c, 0xBEEF) && pst_w_i32(c, 0xFFFFFFFFu);
}

}  // namespace

TEST(PstWriteCursor, CountingPassMatchesWrittenBytes) {
  // With null pointers the writers only add to count: 4 + 2 + 4 = 10 bytes.
  PstWriteCursor count{nullptr, nullptr, 0};
  ASSERT_TRUE(write_sample(&count));
  EXPECT_EQ(count.count, 10u);

  uint8_t buf[10] = {};
  PstWriteCursor w{buf, buf + count.count, 0};
  ASSERT_TRUE(write_sample(&w));
  EXPECT_EQ(w.count, count.count);
  EXPECT_EQ(w.p, buf + 10);
  // Low byte first: 0x11223344 lands as 44 33 22 11.
  const uint8_t expect[10] = {0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], expect[i]) << i;
}

TEST(PstWriteCursor, FailuresChangeNothing) {
  EXPECT_EQ(pst_w_i32(nullptr, 1), 0);
  EXPECT_EQ(pst_w_u16(nullptr, 1), 0);

  uint8_t buf[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  PstWriteCursor c{buf + 2, buf + 5, 7};  // three bytes of room
  // Four bytes into three of room fails as a whole, so p, count and buf[2] stay unchanged.
  EXPECT_EQ(pst_w_i32(&c, 0x01020304u), 0);
  EXPECT_EQ(c.p, buf + 2);
  EXPECT_EQ(c.count, 7u);
  EXPECT_EQ(buf[2], 0xAA);
  EXPECT_EQ(pst_w_u16(&c, 0x0102), 1);
  EXPECT_EQ(c.count, 9u);
  // The successful u16 left one byte, too few for another.
  EXPECT_EQ(pst_w_u16(&c, 0x0102), 0);

  PstWriteCursor no_end{buf, nullptr, 0};
  EXPECT_EQ(pst_w_u16(&no_end, 1), 0);
  EXPECT_EQ(no_end.count, 0u);
}
