// A bound, reset software rasteriser over a test-owned VRAM.
#pragma once
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/vram_dirty.h"

namespace gpu_test {

constexpr uint16_t rgb15(int r, int g, int b) {
  return static_cast<uint16_t>(r | g << 5 | b << 10);
}

class SwFixture : public ::testing::Test {
 public:
  void SetUp() override {
    vram.assign(1024 * 512, 0);
    sw_set_faithful_authority(0);
    sw_renderer_set_scale(1);
    sw_wide_configure(0, 0);
    sw_wide_set_view(0, 0, 0, 0);
    sw_set_backdrop_stretch(1, 0);
    sw_renderer_init(vram.data());
    gpu_vram_dirty_set_tracking(0);
  }
  void TearDown() override {
    sw_renderer_set_scale(1);
    sw_wide_configure(0, 0);
    gpu_vram_dirty_set_tracking(0);
    sw_renderer_init(nullptr);
  }
  uint16_t& at(int x, int y) { return vram[static_cast<size_t>(y) * 1024 + x]; }
  // Number of non-zero pixels in VRAM row y, and the first of them (-1 when none).
  int row_count(int y, int* first = nullptr) {
    int n = 0, f = -1;
    for (int x = 0; x < 1024; ++x) {
      if (at(x, y)) {
        if (f < 0) f = x;
        ++n;
      }
    }
    if (first) *first = f;
    return n;
  }
  // The hi-res copy read back through scan-out, one 32-bit pixel per hi-res pixel.
  std::vector<uint32_t> hires_scan(int x, int y, int w, int h, int* written = nullptr) {
    const int s = sw_renderer_scale();
    std::vector<uint32_t> out(static_cast<size_t>(s * w) * s * h, 0);
    const int n = sw_render_display_hires(out.data(), s * w * 4, x, y, w, h);
    if (written) *written = n;
    return out;
  }
  std::vector<uint16_t> vram;
};

// Scan-out value of a 15-bit pixel, widened as (c << 3) | (c >> 2).
constexpr uint32_t argb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>((r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 |
                                             (b << 3 | b >> 2));
}

}  // namespace gpu_test
