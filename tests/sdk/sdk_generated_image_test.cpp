// The generated BIOS unit's image record against the image file, hashed by the runtime's own
// CRC-32 and SHA-256 routines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/generated_tables.h"
#include "runtime/core/hash.h"
#include "sdk_elf.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Reads the whole file; a missing file yields an empty vector, which the size assertion then
  // rejects.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(SdkGeneratedImage, RecordMatchesTheImageFile) {
  const std::vector<uint8_t> image = read_file(sdk_test::bios_image_path());
  ASSERT_EQ(image.size(), 524288u);
  const PsxBiosImage& rec = OpenBIOS_psx_bios_image;

  EXPECT_EQ(rec.size, image.size());
  EXPECT_EQ(rec.crc32, crc32_compute(image.data(), image.size()));

  uint8_t digest[32];
  psx_sha256_compute(image.data(), image.size(), digest);
  char hex[65];
  // Each byte becomes two lowercase hex digits. The size 3 leaves room for the terminator, so
  // hex[64] ends up as NUL.
  for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  ASSERT_NE(rec.sha256, nullptr);
  EXPECT_EQ(std::string(rec.sha256), std::string(hex));

  uint32_t sum = 0;
  // Sums whole little-endian words, wrapping modulo 2^32; a trailing partial word would be
  // skipped.
  for (size_t i = 0; i + 4 <= image.size(); i += 4)
    sum += uint32_t(image[i]) | uint32_t(image[i + 1]) << 8 | uint32_t(image[i + 2]) << 16 |
           uint32_t(image[i + 3]) << 24;
  EXPECT_EQ(rec.image_wordsum, sum);
  EXPECT_STREQ(rec.image_id, "OPENBIOS");
  EXPECT_EQ(rec.shell_entry_phys, 0x30000u);
  EXPECT_EQ(rec.bundled, 1u);
}
