// The runner boots the machine: the stand-in BIOS through generated code, the sample side-loaded
// at the shell entry, the guest's own VBlank count, the cycle count, and its failure exits.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>

#include "run_child.h"

using run_test::RunResult;
using run_test::TempDir;

namespace {

constexpr uint64_t kCyclesPerFrame = 564480;  // NTSC: 33.8688 MHz / 60

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
  for (const std::string& l : lines)
    if (l == want) return true;
  return false;
}

TEST(RunBoot, SixtyFramesBootTheBiosAndCountTheGuestsVBlanks) {
  TempDir dir;
  const RunResult r = run_psx(dir, {"--frames", "60", "--tty"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // ROM code is never interpreted, so a BIOS that printed and reached its shell entry ran as
  // generated code; the sample's own lines show the side-load took over there.
  EXPECT_NE(r.out.find("backend:  OPENBIOS (built-in"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("never reached its shell entry"), std::string::npos) << r.out;
  const std::vector<std::string> tty = r.tty();
  ASSERT_GE(tty.size(), 3u) << r.out;
  EXPECT_EQ(tty[0], "PSXVesk stand-in BIOS");
  EXPECT_EQ(tty[1], "sample: start");
  EXPECT_TRUE(has_line(tty, "frame 30")) << r.out;

  uint64_t frames = 0, cycles = 0, vblanks = 0;
  ASSERT_TRUE(r.summary(&frames, &cycles)) << r.out;
  ASSERT_TRUE(r.vblanks_handled(&vblanks)) << r.out;
  EXPECT_EQ(frames, 60u);
  // The guest acknowledges every VBlank once it has enabled them; the boot takes a few frames.
  EXPECT_LE(vblanks, 60u);
  EXPECT_GE(vblanks, 50u);
  const uint64_t want = 60 * kCyclesPerFrame;
  EXPECT_LE(cycles > want ? cycles - want : want - cycles, kCyclesPerFrame) << cycles;
  // The summary is the last line.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.rfind("psx_run: 60 frames, "), r.out.rfind('\n', r.out.size() - 2) + 1);
}

// A call into ROM where nothing has code: fatal by default, survived with fail-fast off.
TEST(RunBoot, GuestFaultIsFatalUnlessFailFastIsOff) {
  {
    TempDir dir;
    const RunResult r = run_psx(dir, {"--frames", "20", "--tty", "--exe", PSX_RUN_FAULT_EXE},
                                {"PSX_FAIL_FAST_UNKNOWN_DISPATCH"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(has_line(r.tty(), "fault: calling 0xBFC7FF00")) << r.out;
    EXPECT_FALSE(has_line(r.tty(), "fault: returned")) << r.out;
    EXPECT_EQ(r.err.rfind("FATAL: FAIL-FAST unknown dispatch: addr=0xBFC7FF00 ", 0), 0u) << r.err;
    uint64_t frames, cycles;
    EXPECT_FALSE(r.summary(&frames, &cycles)) << r.out;
    std::ifstream crash(r.path("psx_crash.txt"));
    const std::string text{std::istreambuf_iterator<char>(crash), {}};
    EXPECT_NE(text.find("addr=0xBFC7FF00"), std::string::npos) << text;
  }
  {
    TempDir dir;
    const RunResult r = run_psx(dir, {"--frames", "20", "--tty", "--exe", PSX_RUN_FAULT_EXE},
                                {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("FATAL: "), std::string::npos) << r.err;
    EXPECT_TRUE(has_line(r.tty(), "fault: returned")) << r.out;
    uint64_t frames = 0, cycles = 0;
    ASSERT_TRUE(r.summary(&frames, &cycles)) << r.out;
    EXPECT_EQ(frames, 20u);
  }
}

// Broken EXE files end with status 1 and a message before the machine runs (the command-line
// errors are covered next to the runner's image report in tests/core).
TEST(RunBoot, BrokenExeExitsOneWithAMessage) {
  TempDir files;
  const std::string text = files.path() + "/text.exe", short_exe = files.path() + "/short.exe";
  std::ofstream(text) << "a text file, not a PS-X EXE";
  {
    std::ifstream good(PSX_RUN_CRC_EXE, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(good), {}};
    ASSERT_GT(bytes.size(), 0x804u);
    std::ofstream(short_exe, std::ios::binary) << bytes.substr(0, bytes.size() - 4);
  }
  const std::pair<std::string, std::string> cases[] = {
      {text, "psx_run: " + text + " is not a PS-X EXE"},
      {short_exe, "psx_run: " + short_exe + ": truncated text"},
  };
  for (const auto& [exe, message] : cases) {
    TempDir run_dir;
    const RunResult r = run_psx(run_dir, {"--exe", exe});
    EXPECT_EQ(r.exit_code, 1) << message;
    EXPECT_NE(r.err.find(message + "\n"), std::string::npos)
        << "want: " << message << "\ngot: " << r.err;
    EXPECT_EQ(r.out.find("guest cycles"), std::string::npos) << message;
  }
}

}  // namespace
