// VRAM fill, copy, upload and readback (with wrap at the VRAM edges) and 15-bit scan-out.
#include <gtest/gtest.h>

#include <vector>

#include "sw_fixture.h"

namespace gpu_test {
namespace {

class SwVram : public SwFixture {};

TEST_F(SwVram, FillWrapsAndIgnoresAreaAndMask) {
  sw_set_draw_area(0, 0, 0, 0);
  sw_set_mask_bits(1, 1);
  at(1021, 510) = 0x8000;  // protected by check-mask for drawing, not for fills
  sw_fill_rect(1020, 510, 16, 4, 0x1234);
  for (int y : {510, 511, 0, 1}) {
    for (int x = 1020; x < 1024; ++x) EXPECT_EQ(at(x, y), 0x1234) << x << "," << y;
    for (int x = 0; x < 12; ++x) EXPECT_EQ(at(x, y), 0x1234) << x << "," << y;
    EXPECT_EQ(at(12, y), 0) << y;
    EXPECT_EQ(at(1019, y), 0) << y;
  }
  EXPECT_EQ(row_count(2), 0);
  EXPECT_EQ(row_count(509), 0);
  // The start wraps too.
  sw_fill_rect(1024 + 100, 512 + 100, 1, 1, 0x0777);
  EXPECT_EQ(at(100, 100), 0x0777);
}

TEST_F(SwVram, CopyRightReadsEachRowBeforeWriting) {
  for (int i = 0; i < 4; ++i) at(i, 0) = static_cast<uint16_t>(i + 1);
  sw_copy_rect(0, 0, 1, 0, 4, 1);
  const uint16_t want[5] = {1, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at(i, 0), want[i]) << i;
}

TEST_F(SwVram, CopyDownRepeatsTheFirstRow) {
  for (int j = 0; j < 4; ++j) at(0, j) = static_cast<uint16_t>(j + 1);
  sw_copy_rect(0, 0, 0, 1, 1, 4);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(at(0, j), 1) << j;
}

TEST_F(SwVram, CopyMaskBitsAndWrap) {
  // Source straddles the right edge, destination straddles the bottom edge.
  at(1022, 5) = 0x0011;
  at(1023, 5) = 0x0022;
  at(0, 5) = 0x0033;
  at(1, 5) = 0x0044;
  at(11, 0) = 0x8001;  // protected destination pixel
  sw_set_mask_bits(1, 1);
  sw_copy_rect(1022, 5, 10, 511, 4, 2);
  EXPECT_EQ(at(10, 511), 0x8011);
  EXPECT_EQ(at(11, 511), 0x8022);
  EXPECT_EQ(at(12, 511), 0x8033);
  EXPECT_EQ(at(13, 511), 0x8044);
  EXPECT_EQ(at(10, 0), 0x8000);  // source row 6 is empty: 0 with set-mask
  EXPECT_EQ(at(11, 0), 0x8001);  // left alone
}

TEST_F(SwVram, UploadAndReadbackWrapAtBothEdges) {
  const uint16_t px[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  sw_vram_transfer_in(1022, 511, 3, 2, px);
  EXPECT_EQ(at(1022, 511), 1);
  EXPECT_EQ(at(1023, 511), 2);
  EXPECT_EQ(at(0, 511), 3);
  EXPECT_EQ(at(1022, 0), 4);
  EXPECT_EQ(at(1023, 0), 5);
  EXPECT_EQ(at(0, 0), 6);
  uint16_t back[6] = {};
  sw_vram_transfer_out(1022 + 1024, 511, 3, 2, back);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], px[i]) << i;
  // Uploads store bit 15 unchanged: the GPU core merged the mask before.
  at(5, 5) = 0x8000;
  const uint16_t one = 0x0001;
  sw_set_mask_bits(0, 1);
  sw_vram_transfer_in(5, 5, 1, 1, &one);
  EXPECT_EQ(at(5, 5), 1);
  // Nothing for empty sizes or a missing source.
  sw_vram_transfer_in(7, 7, 0, 1, px);
  sw_vram_transfer_in(7, 7, 1, 1, nullptr);
  EXPECT_EQ(at(7, 7), 0);
}

TEST_F(SwVram, SinglePixelsWrap) {
  sw_vram_write(1024 + 5, 512 + 6, 0x4321);
  EXPECT_EQ(at(5, 6), 0x4321);
  EXPECT_EQ(sw_vram_read(5 - 1024, 6 + 512), 0x4321);
}

TEST_F(SwVram, ScanOutConvertsFifteenBitPixels) {
  at(0, 0) = 0x7FFF;
  at(1, 0) = 0x001F;
  at(2, 0) = 0x8000;
  at(3, 0) = rgb15(16, 1, 0);
  at(0, 1) = 0x03E0;
  at(1023, 1) = 0x7C00;
  // Three pixels wide with a stride of 5 pixels; the second row starts at x 1023 and wraps.
  std::vector<uint32_t> out(10, 0xDEADBEEF);
  EXPECT_EQ(sw_render_display(out.data(), 20, 0, 0, 4, 1), 4);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], 0xFFFF0000u);
  EXPECT_EQ(out[2], 0xFF000000u);
  EXPECT_EQ(out[3], 0xFF840800u);  // 16 -> 132, 1 -> 8
  out.assign(10, 0xDEADBEEF);
  EXPECT_EQ(sw_render_display(out.data(), 20, 1023, 1, 2, 1), 2);
  EXPECT_EQ(out[0], 0xFF0000FFu);
  EXPECT_EQ(out[1], 0xFF00FF00u);
  EXPECT_EQ(out[2], 0xDEADBEEFu);
  EXPECT_EQ(sw_render_display(out.data(), 20, 0, 0, 0, 1), 0);
  EXPECT_EQ(sw_render_display(out.data(), 20, 0, 0, 1, -1), 0);
}

TEST_F(SwVram, HiresScanOutMatchesScale) {
  at(0, 0) = 0x7FFF;
  std::vector<uint32_t> out(64);
  EXPECT_EQ(sw_render_display_hires(out.data(), 16, 0, 0, 4, 2), 8) << "scale 1 behaves as 1x";
  sw_renderer_set_scale(2);
  ASSERT_EQ(sw_renderer_scale(), 2);
  // The new hi-res copy starts black; a full-VRAM upload rebuilds it.
  std::vector<uint16_t> whole(vram);
  sw_vram_transfer_in(0, 0, 1024, 512, whole.data());
  EXPECT_EQ(sw_render_display_hires(out.data(), 32, 0, 0, 4, 2), 4 * 4 * 2);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
  EXPECT_EQ(out[8], 0xFFFFFFFFu);
  EXPECT_EQ(out[9], 0xFFFFFFFFu);
  EXPECT_EQ(out[2], 0xFF000000u);
  // Fills, copies and single writes keep it in step.
  sw_fill_rect(1, 0, 1, 1, 0x001F);
  sw_copy_rect(1, 0, 2, 0, 1, 1);
  sw_vram_write(3, 0, 0x03E0);
  sw_render_display_hires(out.data(), 32, 0, 0, 4, 1);
  EXPECT_EQ(out[2], 0xFFFF0000u);
  EXPECT_EQ(out[4], 0xFFFF0000u);
  EXPECT_EQ(out[6], 0xFF00FF00u);
  EXPECT_EQ(out[8 + 7], 0xFF00FF00u);
}

TEST_F(SwVram, WritersMarkDirtyRows) {
  gpu_vram_dirty_set_tracking(1);
  gpu_vram_dirty_clear();
  std::vector<uint16_t> px(4 * 16, 1);
  sw_vram_transfer_in(100, 40, 4, 16, px.data());
  EXPECT_EQ(gpu_vram_dirty_row_count(), 16);
  gpu_vram_dirty_clear();
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);  // rows 0-3
  sw_draw_line(0, 100, 0, 101, 0x7FFF);              // rows 100-101
  sw_copy_rect(0, 0, 0, 300, 4, 2);                  // rows 300-301
  sw_vram_write(0, 511, 1);                          // row 511
  EXPECT_EQ(gpu_vram_dirty_row_count(), 9);
  const uint64_t* m = gpu_vram_dirty_mask();
  EXPECT_EQ(m[0], 0xFull);
  EXPECT_EQ(m[1], 0x3ull << (100 - 64));
  EXPECT_EQ(m[7], 1ull << 63);
  // A draw that writes nothing (all protected) marks nothing.
  gpu_vram_dirty_clear();
  sw_set_mask_bits(0, 1);
  at(50, 200) = 0x8000;
  sw_draw_flat_rect(50, 200, 1, 1, 0x7FFF);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
}

}  // namespace
}  // namespace gpu_test
