// Software rasteriser VRAM operations: fill, VRAM-to-VRAM copy, single pixels and rectangle
// transfers, each keeping the hi-res copy in step. Every coordinate wraps at 1024 x 512.
#include <stdlib.h>
#include <string.h>

#include "runtime/gpu/sw_internal.h"

namespace {

using namespace sw;

// Positive remainder.
inline int64_t wrap(int64_t v, int64_t m) {
  // For a negative v, C++ % keeps v's sign, so adding m brings it into [0, m): wrap(-3, 1024) is
  // -3 + 1024 = 1021.
  const int64_t r = v % m;
  return r < 0 ? r + m : r;
}

// Fills a w x h block of a wrapping surface.
void fill_wrapped(uint16_t* buf, int64_t bw, int64_t bh, int64_t x, int64_t y, int64_t w,
                  int64_t h, uint16_t value) {
  // Clamping to the surface size keeps each row to at most two spans; a larger block would only
  // rewrite the same pixels again.
  if (w > bw) w = bw;
  if (h > bh) h = bh;
  x = wrap(x, bw);
  y = wrap(y, bh);
  for (int64_t j = 0; j < h; ++j) {
    uint16_t* row = buf + wrap(y + j, bh) * bw;
    // Each row splits at the right edge: with bw 1024, x 1000 and w 50, first is 24 columns
    // (1000..1023) and the other 26 land in columns 0..25.
    const int64_t first = w < bw - x ? w : bw - x;
    for (int64_t i = 0; i < first; ++i) row[x + i] = value;
    for (int64_t i = 0; i < w - first; ++i) row[i] = value;
  }
}

// The s x s hi-res block of VRAM pixel (x, y), both already wrapped.
inline void hires_block(int64_t x, int64_t y, uint16_t value) {
  const int64_t s = g.scale;
  for (int64_t k = 0; k < s; ++k) {
    // VRAM row y owns hi-res rows s·y to s·y + s - 1, and VRAM column x owns the s columns
    // starting at s·x.
    uint16_t* row = g.hires + (s * y + k) * g.hires_w + s * x;
    for (int64_t q = 0; q < s; ++q) row[q] = value;
  }
}

// Redraws every VRAM pixel into the hi-res surface as flat s x s blocks, replacing any finer
// detail held there; does nothing without a hi-res surface.
void rebuild_hires() {
  if (!g.hires) return;
  for (int64_t y = 0; y < kVramH; ++y)
    for (int64_t x = 0; x < kVramW; ++x) hires_block(x, y, g.vram[y * kVramW + x]);
}

}  // namespace

extern "C" {

void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t value) {
  if (!g.vram) return;
  // Masking happens before the size check, so the dirty mark and the hi-res origin use wrapped
  // coordinates even for negative inputs.
  x &= 1023;
  y &= 511;
  if (w <= 0 || h <= 0) return;
  fill_wrapped(g.vram, kVramW, kVramH, x, y, w, h, value);
  gpu_vram_dirty_mark_rect(x, y, w, h);
  if (g.hires) {
    const int64_t s = g.scale;
    // Origin and size are both scaled by s, so the block covers exactly the hi-res pixels of the
    // VRAM rectangle and wraps the same way.
    fill_wrapped(g.hires, g.hires_w, g.hires_h, s * x, s * y, s * w, s * h, value);
  }
}

void sw_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (!g.vram) return;
  // A non-positive width copies nothing, but h destination rows are still marked dirty.
  if (w <= 0) {
    if (h > 0) gpu_vram_dirty_mark_rows(dy & 511, h);
    return;
  }
  if (w > kVramW) w = kVramW;  // wider copies rewrite the same columns with the same pixels
  const int64_t s = g.scale;
  uint16_t* hr_tmp = nullptr;
  // Each source line is gathered into row_buf and hr_tmp before any of it is written, so a copy
  // that overlaps itself within one line reads the pixels from before the copy; hr_tmp holds s
  // hi-res rows of s·w pixels.
  if (g.hires) hr_tmp = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * s * w * s));
  const uint16_t set_bit = g.set_mask ? 0x8000 : 0;
  uint16_t row_buf[kVramW];
  for (int32_t l = 0; l < h; ++l) {
    const int64_t srow = (int64_t{sy} + l) & 511, drow = (int64_t{dy} + l) & 511;
    const uint16_t* src = g.vram + srow * kVramW;
    for (int32_t i = 0; i < w; ++i) row_buf[i] = src[(int64_t{sx} + i) & 1023];
    if (hr_tmp) {
      for (int64_t k = 0; k < s; ++k) {
        const uint16_t* hrow = g.hires + (s * srow + k) * g.hires_w;
        for (int32_t i = 0; i < w; ++i) {
          const int64_t hx = s * ((int64_t{sx} + i) & 1023);
          for (int64_t q = 0; q < s; ++q) hr_tmp[k * w * s + i * s + q] = hrow[hx + q];
        }
      }
    }
    uint16_t* dst = g.vram + drow * kVramW;
    for (int32_t i = 0; i < w; ++i) {
      const int64_t dcol = (int64_t{dx} + i) & 1023;
      // With check_mask on, destination pixels already carrying bit 15 keep their value in both
      // VRAM and the hi-res copy.
      if (g.check_mask && (dst[dcol] & 0x8000)) continue;
      dst[dcol] = row_buf[i] | set_bit;
      if (hr_tmp) {
        for (int64_t k = 0; k < s; ++k) {
          uint16_t* hrow = g.hires + (s * drow + k) * g.hires_w + s * dcol;
          for (int64_t q = 0; q < s; ++q) hrow[q] = hr_tmp[k * w * s + i * s + q] | set_bit;
        }
      }
    }
    // Rows are marked one at a time and only while tracking is on, because the row mark does not
    // test the flag itself.
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<int>(drow));
  }
  free(hr_tmp);
}

void sw_vram_write(int32_t x, int32_t y, uint16_t pixel) {
  if (!g.vram) return;
  x &= 1023;
  y &= 511;
  // A single-pixel write marks only its own row.
  g.vram[y * kVramW + x] = pixel;
  if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
  if (g.hires) hires_block(x, y, pixel);
}

// Returns 0 when VRAM is absent.
uint16_t sw_vram_read(int32_t x, int32_t y) {
  if (!g.vram) return 0;
  return g.vram[(y & 511) * kVramW + (x & 1023)];
}

void sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {
  if (w <= 0 || h <= 0 || !src || !g.vram) return;
  // A whole-VRAM upload at the origin takes one memcpy, marks everything dirty and rebuilds the
  // hi-res copy in one pass, instead of working pixel by pixel.
  if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
    memcpy(g.vram, src, sizeof(uint16_t) * kVramW * kVramH);
    gpu_vram_dirty_mark_all();
    rebuild_hires();
    return;
  }
  for (int64_t j = 0; j < h; ++j) {
    const int64_t row = (y + j) & 511;
    uint16_t* dst = g.vram + row * kVramW;
    // src is packed row-major with stride w; destination rows and columns wrap independently at
    // the VRAM edges.
    const uint16_t* in = src + j * w;
    for (int64_t i = 0; i < w; ++i) {
      const int64_t col = (x + i) & 1023;
      dst[col] = in[i];
      if (g.hires) hires_block(col, row, in[i]);
    }
  }
  // Width only gates this mark, since dirty tracking is kept per row.
  gpu_vram_dirty_mark_rect(x & 1023, y & 511, w, h);
}

void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {
  if (w <= 0 || h <= 0 || !dst || !g.vram) return;
  for (int64_t j = 0; j < h; ++j) {
    const uint16_t* row = g.vram + ((y + j) & 511) * kVramW;
    uint16_t* out = dst + j * w;
    const int64_t x0 = x & 1023;
    // A row that stays left of the edge is one memcpy; x0 1000 with w 50 crosses it, so that row
    // is gathered pixel by pixel and wraps to column 0.
    if (x0 + w <= kVramW) {
      memcpy(out, row + x0, sizeof(uint16_t) * w);
    } else {
      for (int64_t i = 0; i < w; ++i) out[i] = row[(x0 + i) & 1023];
    }
  }
}

}  // extern "C"
