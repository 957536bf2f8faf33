// VRAM dirty-row tracking and the VRAM savestate section built from a dirty-row mirror.
#include "runtime/gpu/vram_dirty.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/gpu/gpu_backend.h"

int g_psx_vram_dirty_tracking = 0;  // C linkage from the header

namespace {

constexpr int kRows = 512;
constexpr int kRowPixels = 1024;
constexpr uint32_t kPixels = kRows * kRowPixels;

// Eight 64-bit words cover all 512 rows.
uint64_t s_mask[8];
// 0 after set_all: the row count and dirty test then report every row rather than read the mask.
int s_valid = 1;
// -1 until the environment variable is first read.
int s_verify = -1;

// Savestate mirror of VRAM, allocated on first incremental snapshot.
uint16_t* s_mirror = nullptr;
// True once the mirror holds a complete image, so later snapshots may patch only dirty rows.
bool s_mirror_filled = false;
uint32_t s_full_count = 0;

void set_all() {
  for (auto& w : s_mask) w = ~uint64_t{0};
  s_valid = 0;
}

void clear_all() {
  for (auto& w : s_mask) w = 0;
  s_valid = 1;
}

// The mirror is allocated once and kept; after a failed malloc the next call tries again.
bool ensure_mirror() {
  if (!s_mirror) s_mirror = static_cast<uint16_t*>(malloc(GPU_VRAM_SECTION_BYTES));
  return s_mirror != nullptr;
}

// Little-endian pixels into the cursor (or counted only).
int write_pixels(PstWriteCursor* c, const uint16_t* px) {
  // With a null write pointer only count advances, so callers can size a buffer first; otherwise
  // the full 1 MiB must fit or nothing is written.
  if (!c) return 0;
  if (c->p) {
    if (!c->end || c->end < c->p ||
        static_cast<uint64_t>(c->end - c->p) < GPU_VRAM_SECTION_BYTES)
      return 0;
    for (uint32_t i = 0; i < kPixels; ++i) {
      // Low byte first, so the body is the same on any host byte order.
      c->p[2 * i] = static_cast<uint8_t>(px[i]);
      c->p[2 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
    }
    c->p += GPU_VRAM_SECTION_BYTES;
  }
  c->count += GPU_VRAM_SECTION_BYTES;
  return 1;
}

}  // namespace

extern "C" {

void gpu_vram_dirty_set_tracking(int on) {
  g_psx_vram_dirty_tracking = on ? 1 : 0;
  if (on) set_all();
  else clear_all();
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking; }

void gpu_vram_dirty_mark_row_impl(int row) {
  // Masking with 0x1FF wraps rows, so -1 marks row 511. Row 130 is bit 2 of word 2. The tracking
  // flag is not tested here.
  const unsigned r = static_cast<unsigned>(row) & 0x1FF;
  s_mask[r >> 6] |= uint64_t{1} << (r & 63);
}

void gpu_vram_dirty_mark_rows(int first, int count) {
  if (!g_psx_vram_dirty_tracking || count <= 0) return;
  if (count >= kRows) {
    set_all();
    return;
  }
  for (int i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl((first + i) & 0x1FF);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
  if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
  // Rectangles of 512 rows or more mark everything and the mask invalid; x is ignored, as tracking
  // is per row.
  if (h > kRows - 1) {
    set_all();
    return;
  }
  for (int i = 0; i < h; ++i) gpu_vram_dirty_mark_row_impl((y + i) & 0x1FF);
}

void gpu_vram_dirty_mark_all(void) {
  if (g_psx_vram_dirty_tracking) set_all();
}

void gpu_vram_dirty_clear(void) {
  if (g_psx_vram_dirty_tracking) clear_all();
}

int gpu_vram_dirty_any(void) {
  // Without tracking or with an invalid mask, every row must be assumed dirty.
  if (!g_psx_vram_dirty_tracking) return 1;
  if (!s_valid) return 1;
  for (auto w : s_mask)
    if (w) return 1;
  return 0;
}

int gpu_vram_dirty_row_count(void) {
  if (!g_psx_vram_dirty_tracking || !s_valid) return kRows;
  int n = 0;
  for (auto w : s_mask) n += __builtin_popcountll(w);
  return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
  // Any non-empty value not starting with '0' turns verification on; the answer is cached for the
  // process.
  if (s_verify < 0) {
    const char* v = getenv("PSX_NET_VRAM_DIRTY_VERIFY");
    s_verify = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  return s_verify;
}

uint32_t gpu_vram_section_bytes(void) { return GPU_VRAM_SECTION_BYTES; }

int gpu_vram_section_write(PstWriteCursor* c, const uint16_t* vram, int incremental) {
  if (!c) return 0;
  // A null write pointer only counts the section size and leaves the mirror and mask untouched.
  if (!c->p) return write_pixels(c, nullptr);
  if (!c->end || c->end < c->p || static_cast<uint64_t>(c->end - c->p) < GPU_VRAM_SECTION_BYTES)
    return 0;
  if (!ensure_mirror()) return 0;
  if (incremental && g_psx_vram_dirty_tracking && vram) {
    const int dirty = gpu_vram_dirty_row_count();
    // Rows are patched only with a filled mirror and fewer than 512 dirty rows; otherwise all of
    // vram is copied and counted as a full snapshot.
    const bool incr = dirty < kRows && s_mirror_filled;
    if (incr) {
      for (int r = 0; r < kRows; ++r) {
        if (s_mask[r >> 6] & (uint64_t{1} << (r & 63)))
          memcpy(s_mirror + r * kRowPixels, vram + r * kRowPixels, kRowPixels * 2);
      }
    } else {
      memcpy(s_mirror, vram, GPU_VRAM_SECTION_BYTES);
      ++s_full_count;
    }
    s_mirror_filled = true;
    // Verification reads VRAM back through the renderer; on a mismatch that readback replaces the
    // mirror, so the written body matches the renderer.
    if (gpu_vram_dirty_verify_enabled()) {
      uint16_t* check = static_cast<uint16_t*>(malloc(GPU_VRAM_SECTION_BYTES));
      if (check) {
        gr_vram_transfer_out(0, 0, kRowPixels, kRows, check);
        if (memcmp(check, s_mirror, GPU_VRAM_SECTION_BYTES) != 0) {
          fprintf(stderr,
                  "psxvesk: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                  static_cast<unsigned>(dirty), incr ? 1 : 0);
          memcpy(s_mirror, check, GPU_VRAM_SECTION_BYTES);
          ++s_full_count;
        }
        free(check);
      }
    }
  } else {
    // Without incremental mode, tracking or a vram pointer, all of VRAM is read through the
    // renderer; the mirror counts as filled only while tracking can keep it current.
    gr_vram_transfer_out(0, 0, kRowPixels, kRows, s_mirror);
    s_mirror_filled = g_psx_vram_dirty_tracking != 0;
    ++s_full_count;
  }
  // Clearing after the refresh means the next incremental snapshot copies only rows written from
  // now on.
  gpu_vram_dirty_clear();
  return write_pixels(c, s_mirror);
}

int gpu_vram_section_read(const uint8_t* body, uint64_t len) {
  if (!body || len != GPU_VRAM_SECTION_BYTES) return 0;
  uint16_t* px = static_cast<uint16_t*>(malloc(GPU_VRAM_SECTION_BYTES));
  if (!px) return 0;
  for (uint32_t i = 0; i < kPixels; ++i)
    px[i] = static_cast<uint16_t>(body[2 * i] | body[2 * i + 1] << 8);
  gr_vram_transfer_in(0, 0, kRowPixels, kRows, px);
  // With tracking on, the loaded image becomes the mirror and the mask is cleared, so the next
  // snapshot can patch rows; otherwise the mirror is treated as stale.
  if (g_psx_vram_dirty_tracking && ensure_mirror()) {
    memcpy(s_mirror, px, GPU_VRAM_SECTION_BYTES);
    s_mirror_filled = true;
    gpu_vram_dirty_clear();
  } else {
    s_mirror_filled = false;
  }
  free(px);
  return 1;
}

uint32_t gpu_vram_section_full_count(void) { return s_full_count; }

}  // extern "C"
