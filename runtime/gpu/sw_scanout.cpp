// Software rasteriser scan-out: a VRAM rectangle (or its hi-res copy) as 0xFFRRGGBB pixels.
#include "runtime/gpu/sw_internal.h"

namespace {

using namespace sw;

// Converts w x h pixels of a wrapping surface starting at (x, y); returns the pixel count.
int32_t scan(const uint16_t* buf, int64_t bw, int64_t bh, uint32_t* out, int32_t stride_bytes,
             int64_t x, int64_t y, int64_t w, int64_t h) {
  if (w * h > INT32_MAX) return 0;
  const int64_t x0 = ((x % bw) + bw) % bw;
  const int64_t y0 = ((y % bh) + bh) % bh;
  for (int64_t j = 0; j < h; ++j) {
    const uint16_t* row = buf + ((y0 + j) % bh) * bw;
    uint32_t* o = out_row(out, stride_bytes, j);
    if (x0 + w <= bw) {
      for (int64_t i = 0; i < w; ++i) o[i] = to_argb(row[x0 + i]);
    } else {
      for (int64_t i = 0; i < w; ++i) o[i] = to_argb(row[(x0 + i) % bw]);
    }
  }
  return static_cast<int32_t>(w * h);
}

}  // namespace

extern "C" {

int32_t sw_render_display(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                          int32_t h) {
  if (w <= 0 || h <= 0 || !out || !g.vram) return 0;
  return scan(g.vram, kVramW, kVramH, out, stride_bytes, x, y, w, h);
}

int32_t sw_render_display_hires(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y,
                                int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || !out) return 0;
  if (!g.hires || g.scale <= 1) return sw_render_display(out, stride_bytes, x, y, w, h);
  const int64_t s = g.scale;
  return scan(g.hires, g.hires_w, g.hires_h, out, stride_bytes, s * x, s * y, s * w, s * h);
}

}  // extern "C"
