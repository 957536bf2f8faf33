// The headless runner end to end: it loads an image through the bus and reports its identity,
// and boots the build's stand-in BIOS through the generated code.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

namespace {

struct RunResult {
  int status;
  std::string out;
};

// Runs psx_run from the build tree with the arguments appended as given. 2>&1 folds stderr into
// the captured text so error messages can be searched. If popen fails, the result is status -1
// with empty output.
RunResult run(const std::string& args) {
  const std::string cmd = std::string(PSX_BINARY_DIR) + "/devtools/psx_run " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  RunResult r{-1, ""};
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  // pclose yields a wait status. The tool's exit code is used only on a normal exit; a run ended
  // any other way (a signal, say) gives -1, which matches neither 0 nor 1 in the checks below.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(PsxRun, ReportsTheLoadedImage) {
  // 600,000 bytes (i * 13 + 5) & 0xFF: only the first 512 KiB are loaded. Expected values from
  // Python's zlib.crc32, hashlib.sha256 and the sum of the 131,072 little-endian words.
  const std::string path = ::testing::TempDir() + "psx_run_image.bin";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Byte i is (i * 13 + 5) & 0xFF, so the file starts 5, 18, 31 and cycles through every byte
  // value.
  for (uint32_t i = 0; i < 600000; i++) fputc(static_cast<int>((i * 13 + 5) & 0xFF), f);
  fclose(f);

  const RunResult r = run("--bios " + path + " --frames 0");
  // The file is removed before any expectation is checked.
  remove(path.c_str());
  EXPECT_EQ(r.status, 0) << r.out;
  // 524288 is 512 KiB, the most that is loaded. The report still gives the full 600,000-byte file
  // size.
  EXPECT_NE(r.out.find("(600000 bytes, 524288 loaded)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("checksum: 0x00FE0000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("crc32:    0xA9BB9173"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("sha256:   13528be26827f84809c13cd67eb0d888160e5366dae4a12ae0052f532dc5e03f"),
      std::string::npos)
      << r.out;
  // Only the start of the backend line is matched, so whatever follows "built-in" is not checked.
  EXPECT_NE(r.out.find("backend:  OPENBIOS (built-in"), std::string::npos) << r.out;
}

TEST(PsxRun, MissingImageIsAClearErrorWithStatus1) {
  const RunResult r = run("--bios /nonexistent/openbios.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("psx_run: no BIOS image at /nonexistent/openbios.bin"), std::string::npos)
      << r.out;
}

TEST(PsxRun, BadCommandLinesAreRefusedWithStatus1) {
  // Each case pairs a command line with a message that must appear somewhere in the output. It is
  // a substring match, so the tool may add more text.
  struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"--frames", "psx_run: --frames needs a value"},
      {"--frames -3", "psx_run: --frames takes a count of VBlanks"},
      {"--frames 12x", "psx_run: --frames takes a count of VBlanks"},
      {"--disc game.cue", "psx_run: --disc needs the CD-ROM drive"},
      {"--exe /nonexistent/x.exe", "psx_run: cannot read /nonexistent/x.exe"},
      {"--warp", "psx_run: unknown option --warp"},
  };
  for (const auto& k : cases) {
    const RunResult r = run(k.args);
    EXPECT_EQ(r.status, 1) << k.args;
    // The arguments go into the failure message to show which case failed.
    EXPECT_NE(r.out.find(k.message), std::string::npos) << k.args << "\n" << r.out;
  }
}

// True if the path, taken relative to the build directory, exists. The boot tests use it to skip
// when the SDK outputs were not built.
bool built(const std::string& rel) {
  struct stat st;
  return stat((std::string(PSX_BINARY_DIR) + "/" + rel).c_str(), &st) == 0;
}

// 60 NTSC frames are 60 x 564,480 cycles; the sample, side-loaded at the shell entry, enables
// VBlank interrupts a few frames in and prints through the BIOS.
TEST(PsxRun, BootsTheStandInBiosForSixtyFrames) {
  if (!built("bios/openbios.bin") || !built("sample/sample.exe"))
    GTEST_SKIP() << "the SDK's BIOS and sample are not built in this tree";
  const RunResult r = run("--frames 60 --tty");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("tty: PSXVesk stand-in BIOS\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tty: frame 30\n"), std::string::npos) << r.out;
  // 33,868,800 is 60 frames × 564,480 cycles.
  EXPECT_NE(r.out.find("psx_run: 60 frames, 33868800 guest cycles, "), std::string::npos) << r.out;
  const size_t at = r.out.find("guest: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Reads the decimal number just after "guest: " (7 characters); strtoul stops at the first
  // non-digit. The 45 to 61 window allows for the frames that pass before the sample enables
  // VBlank interrupts.
  const unsigned long handled = strtoul(r.out.c_str() + at + 7, nullptr, 10);
  EXPECT_GE(handled, 45u) << r.out;
  EXPECT_LE(handled, 61u) << r.out;
}

TEST(PsxRun, WritesVramAndDisplayPngs) {
  if (!built("bios/openbios.bin") || !built("sample/sample.exe"))
    GTEST_SKIP() << "the SDK's BIOS and sample are not built in this tree";
  const std::string vram = ::testing::TempDir() + "psx_run_vram.png";
  const std::string display = ::testing::TempDir() + "psx_run_display.png";
  const RunResult r = run("--frames 10 --vram-png " + vram + " --display-png " + display);
  ASSERT_EQ(r.status, 0) << r.out;
  for (const std::string& path : {vram, display}) {
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    unsigned char head[24];
    // 24 bytes cover the 8-byte PNG signature, the IHDR chunk's length and type, then the width
    // and height fields.
    ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
    fclose(f);
    remove(path.c_str());
    // The 16 bytes include NULs, so memcmp with an explicit length is needed; a string compare
    // would stop at the first NUL.
    EXPECT_EQ(memcmp(head, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0) << path;
    // PNG stores width and height big-endian. The first byte is cast so the shift by 24 is done
    // unsigned.
    const uint32_t w = (uint32_t)head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
    const uint32_t h = (uint32_t)head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
    if (path == vram) {
      // The VRAM image is the whole 1024 × 512 video memory.
      EXPECT_EQ(w, 1024u);
      EXPECT_EQ(h, 512u);
    } else {
      EXPECT_EQ(w, 320u);  // the sample's 320 x 240 display
      EXPECT_EQ(h, 240u);
    }
  }
}

}  // namespace
