/*
 * Checks the CRC-32 and SHA-256 routines against fixed reference values, and against themselves
 * when the same input arrives in pieces. crc32_update carries the raw register from call to call.
 * crc32_compute behaves as the complement of an update started from 0xFFFFFFFF, which the split
 * test asserts. SHA-256 is checked both as a one-shot psx_sha256_compute and as an init, update,
 * final sequence on a PsxSha256Context, with lengths chosen around the 64-byte block and its
 * length padding.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/core/hash.h"

namespace {

// Each snprintf writes two digits and a NUL that the next call overwrites; the last NUL lands at
// buf[64] and ends the string.
std::string hex(const uint8_t d[32]) {
  char buf[65];
  for (int i = 0; i < 32; i++) snprintf(buf + 2 * i, 3, "%02x", d[i]);
  return buf;
}

// Bytes (i * 7 + 1) & 0xFF, the pattern the reference digests below were taken over.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

TEST(Crc32, StandardCheckValueAndEmptyInput) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  // Empty input gives 0 because an empty update returns its 0xFFFFFFFF start unchanged, and the
  // one-shot form complements that.
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32_update(0xFFFFFFFFu, nullptr, 0), 0xFFFFFFFFu);
}

TEST(Crc32, MatchesZlibOnSlicedAndTailBytes) {
  // zlib.crc32 of pattern(n): 1000 bytes take only eight-byte steps, 1003 end with a tail.
  EXPECT_EQ(crc32_compute(pattern(1000).data(), 1000), 0x8A09E43Cu);
  EXPECT_EQ(crc32_compute(pattern(1003).data(), 1003), 0x44B8C143u);
}

TEST(Crc32, SplitFeedsEqualOneFeed) {
  const auto d = pattern(1000);
  const uint32_t whole = crc32_compute(d.data(), d.size());
  // The cuts fall before the data, inside the first eight bytes, on an eight-byte step and one
  // byte from the end. The register is passed on raw and complemented once, so ~crc must match the
  // one-shot value.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{13}, size_t{999}}) {
    uint32_t crc = crc32_update(0xFFFFFFFFu, d.data(), cut);
    crc = crc32_update(crc, d.data() + cut, d.size() - cut);
    EXPECT_EQ(~crc, whole) << "cut at " << cut;
  }
}

struct ShaCase {
  size_t length;
  const char* digest;
};

class Sha256Pattern : public ::testing::TestWithParam<ShaCase> {};

// Digests from Python's hashlib over pattern(n): 55 bytes finish in one block, 56 and 64 need a
// second block for the length.
TEST_P(Sha256Pattern, MatchesHashlib) {
  const auto d = pattern(GetParam().length);
  uint8_t out[32];
  // An empty vector's data() is passed as an explicit null with length 0.
  psx_sha256_compute(d.empty() ? nullptr : d.data(), d.size(), out);
  EXPECT_EQ(hex(out), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Sha256Pattern,
    ::testing::Values(
        ShaCase{0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        ShaCase{55, "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        ShaCase{56, "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        ShaCase{64, "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"}),
    [](const ::testing::TestParamInfo<ShaCase>& info) {
      return "Bytes" + std::to_string(info.param.length);
    });

TEST(Sha256, Fips180Examples) {
  uint8_t out[32];
  psx_sha256_compute("abc", 3, out);
  EXPECT_EQ(hex(out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  psx_sha256_compute(two, strlen(two), out);
  EXPECT_EQ(hex(out), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, MillionAsFedInUnevenPieces) {
  const std::string chunk(997, 'a');  // not a divisor of 64: exercises the pending block
  PsxSha256Context ctx;
  psx_sha256_init(&ctx);
  size_t left = 1000000;
  while (left) {
    // 1000000 = 1003 × 997 + 9, so the final update is 9 bytes and leaves a partly filled block
    // for final.
    const size_t n = left < chunk.size() ? left : chunk.size();
    psx_sha256_update(&ctx, chunk.data(), n);
    left -= n;
  }
  uint8_t out[32];
  psx_sha256_final(&ctx, out);
  EXPECT_EQ(hex(out), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  const std::string all(1000000, 'a');
  psx_sha256_compute(all.data(), all.size(), out);
  EXPECT_EQ(hex(out), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
