/*
 * Death tests: psx_fatal_halt prints "FATAL: " and the reason as stderr's only line, then exits 1.
 */
#include "debug/fatal.h"

#include <gtest/gtest.h>

TEST(FatalHaltDeathTest, PrintsReasonAndExitsWithOne) {
  EXPECT_EXIT(psx_fatal_halt("guest jumped to 0x00000000"), ::testing::ExitedWithCode(1),
              "^FATAL: guest jumped to 0x00000000\n$");
  EXPECT_EXIT(psx_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "FATAL: ");
}
