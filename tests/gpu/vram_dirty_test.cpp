// Dirty-row tracking and the VRAM savestate section built from it.
#include "runtime/gpu/vram_dirty.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "runtime/gpu/gpu_backend.h"
#include "sw_fixture.h"

namespace gpu_test {
namespace {

// Before each test, the software backend is selected and gr_init is given the fixture's own vram
// buffer, so the section writer and reader work on the same pixels the tests set and check
// directly.
class VramDirty : public SwFixture {
 protected:
  void SetUp() override {
    SwFixture::SetUp();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(vram.data());
  }
  // The mask is an array of 64-bit words, and row r sits in word r >> 6 at bit r & 63; for
  // example, row 100 is word 1, bit 36.
  bool row_bit(int r) { return (gpu_vram_dirty_mask()[r >> 6] >> (r & 63)) & 1; }
};

// While tracking is off, every mark is dropped and the mask stays zero, yet the row count still
// reports all 512 rows and any reports 1, so a consumer treats all of VRAM as changed.
TEST_F(VramDirty, OffMarksNothingAndReportsAllRows) {
  gpu_vram_dirty_set_tracking(0);
  gpu_vram_dirty_mark_rows(3, 2);
  gpu_vram_dirty_mark_rect(0, 9, 4, 4);
  gpu_vram_dirty_mark_all();
  for (int w = 0; w < 8; ++w) EXPECT_EQ(gpu_vram_dirty_mask()[w], 0u);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
  EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
}

// Turning tracking on counts all 512 rows as dirty until the first clear, and after that only
// marked rows count.
TEST_F(VramDirty, OnStartsInvalidAndCountsMarkedRows) {
  gpu_vram_dirty_set_tracking(1);
  EXPECT_EQ(gpu_vram_dirty_tracking(), 1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512) << "first snapshot copies everything";
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
  EXPECT_EQ(gpu_vram_dirty_any(), 0);
  gpu_vram_dirty_mark_rows(510, 4);  // wraps: 510, 511, 0, 1
  EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
  EXPECT_TRUE(row_bit(510) && row_bit(511) && row_bit(0) && row_bit(1));
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
  gpu_vram_dirty_mark_row_impl(512 + 64);  // row & 0x1FF
  EXPECT_TRUE(row_bit(64));
  gpu_vram_dirty_mark_rect(0, 100, 0, 50);  // empty width: nothing
  EXPECT_EQ(gpu_vram_dirty_row_count(), 5);
  // Rows 511 and 0 were already set by the wrapping mark above, so the count stays at 5.
  gpu_vram_dirty_mark_rect(0, 511, 8, 2);  // 511, 0
  EXPECT_EQ(gpu_vram_dirty_row_count(), 5);
  gpu_vram_dirty_mark_rect(0, 0, 1, 512);  // taller than 511: invalid
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  gpu_vram_dirty_clear();
  gpu_vram_dirty_mark_rows(0, 512);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
  // Switching tracking off also zeroes the mask words.
  gpu_vram_dirty_set_tracking(0);
  EXPECT_EQ(gpu_vram_dirty_mask()[0], 0u);
}

// Each case runs in a child process, so the value read from the environment is not yet cached. The
// child flips the variable to the opposite answer after the first call, and it exits with 0 only
// if the first result equals want and the second call still returns the first result.
TEST_F(VramDirty, VerifySwitchReadsTheEnvironmentOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    int want;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0yes", 0}, {"1", 1}, {"yes", 1}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value) setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
          else unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
          const int first = gpu_vram_dirty_verify_enabled();
          setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.want ? "0" : "1", 1);
          exit(first == c.want && gpu_vram_dirty_verify_enabled() == first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "(unset)");
  }
}

// Pixels become little-endian bytes, low byte first (0x1234 becomes 0x34, 0x12), which is the
// layout the section body is compared against.
std::vector<uint8_t> le_bytes(const std::vector<uint16_t>& px) {
  std::vector<uint8_t> b(px.size() * 2);
  for (size_t i = 0; i < px.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(px[i]);
    b[2 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
  }
  return b;
}

// The section holds 1024 x 512 pixels at 2 bytes each, 1048576 bytes. A cursor with null pointers
// only counts. A buffer one byte short is refused with 0, and its count and position are left
// untouched.
TEST_F(VramDirty, SectionSizesAndRefusesShortCursors) {
  EXPECT_EQ(gpu_vram_section_bytes(), 1048576u);
  PstWriteCursor count{nullptr, nullptr, 0};
  ASSERT_EQ(gpu_vram_section_write(&count, vram.data(), 0), 1);
  EXPECT_EQ(count.count, 1048576u);
  std::vector<uint8_t> small(1048575);
  PstWriteCursor c{small.data(), small.data() + small.size(), 0};
  EXPECT_EQ(gpu_vram_section_write(&c, vram.data(), 1), 0);
  EXPECT_EQ(c.count, 0u);
  EXPECT_EQ(c.p, small.data());
}

// The pattern i * 7 + 3 makes neighbouring pixels differ. Tracking has just been switched on, so
// every row counts as dirty and the first incremental write copies all of it.
TEST_F(VramDirty, IncrementalSectionCopiesOnlyDirtyRows) {
  for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 7 + 3);
  gpu_vram_dirty_set_tracking(1);
  std::vector<uint8_t> body(1048576);
  PstWriteCursor c{body.data(), body.data() + body.size(), 0};
  ASSERT_EQ(gpu_vram_section_write(&c, vram.data(), 1), 1);
  EXPECT_EQ(body, le_bytes(vram)) << "first snapshot is a full copy";
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0) << "the writer clears the mask";

  // Row 10 changes through the rasteriser (tracked), row 20 behind its back (untracked): the
  // next incremental snapshot refreshes only row 10 in its mirror.
  std::vector<uint16_t> expect = vram;
  sw_fill_rect(0, 10, 4, 1, 0x1111);
  for (int x = 0; x < 4; ++x) expect[10 * 1024 + x] = 0x1111;
  // Row 20 of expect keeps its old value, so the comparison proves that a write the tracker never
  // saw is not picked up.
  vram[20 * 1024] = 0x2222;
  c = PstWriteCursor{body.data(), body.data() + body.size(), 0};
  ASSERT_EQ(gpu_vram_section_write(&c, vram.data(), 1), 1);
  EXPECT_EQ(body, le_bytes(expect));

  // A non-incremental snapshot reads all of VRAM through the renderer.
  c = PstWriteCursor{body.data(), body.data() + body.size(), 0};
  ASSERT_EQ(gpu_vram_section_write(&c, vram.data(), 0), 1);
  EXPECT_EQ(body, le_bytes(vram));
}

TEST_F(VramDirty, SectionRoundTripAndWrongLengthRefusal) {
  for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i ^ (i >> 9));
  const std::vector<uint16_t> saved = vram;
  std::vector<uint8_t> body(1048576);
  PstWriteCursor c{body.data(), body.data() + body.size(), 0};
  ASSERT_EQ(gpu_vram_section_write(&c, vram.data(), 0), 1);
  EXPECT_EQ(c.count, 1048576u);

  vram.assign(vram.size(), 0x5555);
  // Lengths of 0, one byte short and one byte over are all refused. The buffer is resized to at
  // least one byte, so only the length decides the refusal.
  for (uint64_t len : {uint64_t{0}, uint64_t{1048575}, uint64_t{1048577}}) {
    std::vector<uint8_t> wrong(body);
    wrong.resize(len ? len : 1);
    EXPECT_EQ(gpu_vram_section_read(wrong.data(), len), 0) << len;
  }
  EXPECT_EQ(gpu_vram_section_read(nullptr, 1048576), 0);
  EXPECT_EQ(vram[0], 0x5555) << "a refused body changes nothing";

  // With tracking on, a successful load leaves no row dirty.
  gpu_vram_dirty_set_tracking(1);
  ASSERT_EQ(gpu_vram_section_read(body.data(), body.size()), 1);
  EXPECT_EQ(vram, saved);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0) << "the loaded mirror matches VRAM";
}

}  // namespace
}  // namespace gpu_test
