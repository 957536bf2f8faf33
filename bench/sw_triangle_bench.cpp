// Software rasteriser triangle fill rate: flat and textured, at internal scale 1 and 4.
// Items per second are pixels written across the VRAM and hi-res passes.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/sw_renderer.h"

namespace {

// (0, 0), (256, 0), (0, 256): rows 0..255 with 256 - r pixels.
constexpr int64_t kSide = 256;
constexpr int64_t kPixels1x = kSide * (kSide + 1) / 2;

struct Rasteriser {
  explicit Rasteriser(int scale) : vram(1024 * 512, 0) {
    sw_renderer_set_scale(scale);
    sw_renderer_init(vram.data());
    // A 256 x 256 four-bit texture at page 8 with a 16-entry CLUT, all texels opaque.
    for (int y = 0; y < 256; ++y)
      for (int x = 512; x < 576; ++x) vram[y * 1024 + x] = static_cast<uint16_t>(0x4321 + x);
    for (int i = 0; i < 16; ++i) vram[480 * 1024 + i] = static_cast<uint16_t>(0x1000 + i * 0x421);
  }
  ~Rasteriser() {
    sw_renderer_set_scale(1);
    sw_renderer_init(nullptr);
  }
  int64_t pixels_per_triangle() const {
    const int64_t s = sw_renderer_scale();
    // The hi-res pass has the same edges scaled: s² times the pixels, up to edge rounding.
    return kPixels1x + (s > 1 ? kPixels1x * s * s : 0);
  }
  std::vector<uint16_t> vram;
};

void BM_FlatTriangle(benchmark::State& state) {
  Rasteriser r(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sw_draw_flat_triangle(0, 0, 256, 0, 0, 256, 0x1234);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * r.pixels_per_triangle());
}

void BM_TexturedTriangle(benchmark::State& state) {
  Rasteriser r(static_cast<int>(state.range(0)));
  sw_set_color_modulation(128, 128, 128, 0);
  for (auto _ : state) {
    sw_draw_textured_triangle(0, 0, 0, 0, 256, 0, 255, 0, 0, 256, 0, 255, 0, 480, 8);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * r.pixels_per_triangle());
}

void BM_GouraudTriangle(benchmark::State& state) {
  Rasteriser r(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sw_draw_gouraud_triangle(0, 0, 0x001F, 256, 0, 0x03E0, 0, 256, 0x7C00);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * r.pixels_per_triangle());
}

}  // namespace

BENCHMARK(BM_FlatTriangle)->Arg(1)->Arg(4);
BENCHMARK(BM_TexturedTriangle)->Arg(1)->Arg(4);
BENCHMARK(BM_GouraudTriangle)->Arg(1)->Arg(4);
