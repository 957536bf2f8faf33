// gp0_replay's exit status: 0 on an exact match, 1 on a mismatch, 2 on unusable input.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <fstream>
#include <string>

namespace {

// Each file goes under the test temporary directory with a gpu_replay_ prefix. The stream is a
// temporary, so the file is flushed and closed before the path is returned.
std::string write_temp(const char* name, const char* text) {
  const std::string path = ::testing::TempDir() + "gpu_replay_" + name;
  std::ofstream(path) << text;
  return path;
}

// Runs the built tool with all output discarded. Returns its exit code, or -1 if it did not exit
// normally.
int run_replay(const std::string& args) {
  const std::string cmd = std::string(PSX_BINARY_DIR) + "/devtools/gp0_replay " + args +
                          " > /dev/null 2>&1";
  const int status = system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Gp0Replay, ExitStatus) {
  // A red 16 x 1 fill at (16, 2).
  const std::string fixture = write_temp("fill.gp0", "gp0 020000F8 00020010 00010001\n");
  // The rect fields are hex: 10 2 10 1 is x 16, y 2, width 16, height 1.
  const std::string exact = write_temp("exact.vram", "rect 10 2 10 1 001F\n");
  // A width of F (15) no longer matches the fill, so the tool must report a mismatch rather than
  // unusable input.
  const std::string off = write_temp("off.vram", "rect 10 2 F 1 001F\n");
  EXPECT_EQ(run_replay(fixture + " --expect " + exact), 0);
  EXPECT_EQ(run_replay(fixture + " --expect " + off), 1);
  // GP1(10h) sub 7 latches 2 in the ports tests, so expecting 3 from GPUREAD is a mismatch.
  const std::string bad_read = write_temp("read.gp0", "gp1 10000007\ngpuread 3\n");
  EXPECT_EQ(run_replay(bad_read), 1);
  const std::string bad_line = write_temp("bad.gp0", "gp0 02zz\n");
  EXPECT_EQ(run_replay(bad_line), 2);
  // x 0x3FF plus width 2 runs past the 1024-column edge, so the expectation itself is rejected.
  const std::string bad_expect = write_temp("bad.vram", "rect 3FF 0 2 1 1\n");
  EXPECT_EQ(run_replay(fixture + " --expect " + bad_expect), 2);
  EXPECT_EQ(run_replay("/nonexistent.gp0"), 2);
}

TEST(Gp0Replay, PngIsWrittenWhole) {
  const std::string fixture = write_temp("png.gp0", "gp0 020000F8 00000000 00010010\n");
  const std::string png = ::testing::TempDir() + "gpu_replay_out.png";
  remove(png.c_str());
  ASSERT_EQ(run_replay(fixture + " --png " + png), 0);
  std::ifstream in(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must be longer than the 8-byte signature, the 25-byte IHDR chunk and a 12-byte chunk
  // frame.
  ASSERT_GT(bytes.size(), 8u + 25u + 12u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
  // The IDAT chunk follows IHDR; inflate it and read row 0.
  const size_t idat = 8 + 25;
  ASSERT_EQ(bytes.substr(idat + 4, 4), "IDAT");
  const auto be32 = [&bytes](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
           static_cast<uint8_t>(bytes[at + 3]);
  };
  const uint32_t len = be32(idat);
  ASSERT_LE(idat + 12 + len, bytes.size());
  // The chunk CRC covers the type and the data, not the length.
  EXPECT_EQ(be32(idat + 8 + len),
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + idat + 4),
                                        len + 4)));
  // 512 rows, each one filter byte plus 1024 RGB pixels. Inflating this single chunk to exactly
  // that size shows the whole image is in one IDAT.
  std::string raw(512 * (1 + 1024 * 3), '\0');
  uLongf raw_len = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&raw[0]), &raw_len,
                       reinterpret_cast<const Bytef*>(bytes.data() + idat + 8), len),
            Z_OK);
  ASSERT_EQ(raw_len, raw.size());
  EXPECT_EQ(raw[0], 0) << "filter type";
  // Pixel 15 lies inside the 16-pixel fill at x 0; pixel 16 is the first one past it.
  EXPECT_EQ(static_cast<uint8_t>(raw[1 + 15 * 3]), 0xF8) << "(15, 0) red 31 << 3";
  EXPECT_EQ(static_cast<uint8_t>(raw[1 + 16 * 3]), 0x00) << "(16, 0) untouched";
  // A directory that does not exist: failure, and no partial file left behind.
  EXPECT_EQ(run_replay(fixture + " --png /nonexistent_dir/out.png"), 2);
}

}  // namespace
