// The headless runner end to end: it loads an image through the bus and reports its identity.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace {

struct RunResult {
  int status;
  std::string out;
};

RunResult run(const std::string& args) {
  const std::string cmd = std::string(PSX_BINARY_DIR) + "/devtools/psx_run " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  RunResult r{-1, ""};
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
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
  for (uint32_t i = 0; i < 600000; i++) fputc(static_cast<int>((i * 13 + 5) & 0xFF), f);
  fclose(f);

  const RunResult r = run(path);
  remove(path.c_str());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("(600000 bytes, 524288 loaded)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("checksum: 0x00FE0000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("crc32:    0xA9BB9173"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("sha256:   13528be26827f84809c13cd67eb0d888160e5366dae4a12ae0052f532dc5e03f"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("backend:  OPENBIOS (built-in"), std::string::npos) << r.out;
}

TEST(PsxRun, MissingImageIsAClearErrorWithStatus1) {
  const RunResult r = run("/nonexistent/openbios.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("psx_run: no BIOS image at /nonexistent/openbios.bin"), std::string::npos)
      << r.out;
}

}  // namespace
