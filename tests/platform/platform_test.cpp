/*
 * Checks the platform helpers: the executable path is absolute, names the test binary and is cut
 * to fit the buffer; the CPU brand string is not empty; and the monotonic millisecond clock moves
 * forward across a sleep.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <time.h>

TEST(Platform, ExecutablePathNamesThisTest) {
  char buf[4096];
  size_t n = psx_platform_executable_path(buf, sizeof buf);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(buf[0], '/');
  EXPECT_NE(std::string(buf).find("psx_platform_tests"), std::string::npos);
}

// A 5-byte buffer gets 4 characters plus the terminator, and a size of 0 writes nothing and
// returns 0.
TEST(Platform, ExecutablePathTruncatesToBuffer) {
  char buf[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(psx_platform_executable_path(buf, sizeof buf), 4u);
  EXPECT_EQ(buf[4], '\0');
  EXPECT_EQ(psx_platform_executable_path(buf, 0), 0u);
}

TEST(Platform, CpuBrandIsNonEmpty) {
  char buf[256];
  EXPECT_GT(psx_platform_cpu_brand(buf, sizeof buf), 0u);
  EXPECT_NE(buf[0], '\0');
}

TEST(Platform, MonotonicMillisecondsAdvance) {
  uint64_t a = psx_platform_mono_ms();
  timespec ts{0, 20 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  uint64_t b = psx_platform_mono_ms();
  // The limit is 19 rather than 20 to allow for rounding at millisecond tick boundaries.
  EXPECT_GE(b - a, 19u);
}
