// --exe side-loads a bare-metal PS-X EXE whose bytes are not the sample's, so it is
// interpreted. Its end: it prints its results and "crc: done", then returns into crt0's spin
// loop, where it stays until the runner stops after the frames asked for.
#include <gtest/gtest.h>

#include "run_child.h"

using run_test::RunResult;
using run_test::TempDir;

namespace {

TEST(RunExe, CrcProgramRunsToItsEnd) {
  TempDir dir;
  const RunResult r = run_psx(dir, {"--frames", "8", "--tty", "--exe", PSX_RUN_CRC_EXE});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(std::string("exe:      ") + PSX_RUN_CRC_EXE), std::string::npos) << r.out;
  // CRC-32 check value of "123456789" (the reflected 0xEDB88320 polynomial).
  const std::vector<std::string> want = {"PSXVesk stand-in BIOS", "crc: start",
                                         "crc: bitwise CBF43926", "crc: table CBF43926",
                                         "crc: done"};
  EXPECT_EQ(r.tty(), want) << r.out << r.err;
  uint64_t frames = 0, cycles = 0;
  ASSERT_TRUE(r.summary(&frames, &cycles)) << r.out;
  EXPECT_EQ(frames, 8u);
}

}  // namespace
