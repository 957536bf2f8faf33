// Display area, 24-bit display path and per-pixel conversion of the displayed picture.
#include "runtime/gpu/gpu_display.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/gpu/gpu_state.h"

namespace {

// s_screen_kind is set by gpu_set_screen_kind. When s_table_ready is false, the table is rebuilt
// on the next 15-bit pixel read. When s_table is null, pixels use the plain shift conversion.
int32_t s_screen_kind = 0;
bool s_table_ready = false;
ColorLut* s_table = nullptr;

constexpr uint32_t kRowBytes = GPU_VRAM_WIDTH * 2;

// Byte `offset` of VRAM line `line`, little-endian within each 16-bit word.
inline uint8_t vram_byte(const uint16_t* vram, uint32_t line, uint32_t offset) {
  // The line wraps modulo 512. offset >> 1 picks the 16-bit word, and an odd offset takes that
  // word's high byte.
  const uint16_t word = vram[(line & 0x1FFu) * GPU_VRAM_WIDTH + (offset >> 1)];
  return static_cast<uint8_t>((offset & 1u) ? word >> 8 : word & 0xFFu);
}

// Pixel i of a 24-bit row starting at VRAM x; black past the end of the row.
inline void depth24_pixel(const uint16_t* vram, uint32_t line, uint32_t x, uint32_t i, uint8_t* r,
                          uint8_t* g, uint8_t* b) {
  // 24-bit pixels are packed three bytes each, starting at byte 2·x of the line, so pixel i begins
  // at byte 2x + 3i.
  const uint32_t off = 2u * (x & 0x3FFu) + 3u * i;
  // If the pixel's third byte would fall past the row's last byte, the pixel comes out black
  // instead of reading into the next line.
  if (off + 2u > kRowBytes - 1u) {
    *r = *g = *b = 0;
    return;
  }
  *r = vram_byte(vram, line, off);
  *g = vram_byte(vram, line, off + 1u);
  *b = vram_byte(vram, line, off + 2u);
}

void rebuild_table() {
  // The flag is set before any work, so a failed creation is not retried on every pixel. Only
  // gpu_set_screen_kind clears it again.
  s_table_ready = true;
  color_lut_destroy(s_table);
  s_table = nullptr;
  int32_t kind = s_screen_kind;
  int32_t env_kind = 0;
  // A PSX_SCREEN value matching one of the exact names overrides the configured kind. An absent or
  // unknown value leaves the configured kind in place.
  if (screen_kind_from_name(getenv("PSX_SCREEN"), &env_kind)) kind = env_kind;
  if (kind == 0) return;
  // Strength -1 requests each kind's default, and gamut 0 targets sRGB primaries.
  const ColorLutParams params{kind, -1.0, 0};
  s_table = color_lut_create(&params);
  // A passthrough table is not kept; s_table stays null and the shift conversion is used instead.
  if (s_table && s_table->passthrough) {
    color_lut_destroy(s_table);
    s_table = nullptr;
  }
}

}  // namespace

extern "C" {

void gpu_get_display_info(GpuDisplayInfo* info) {
  if (!info) return;
  const GpuRegs& r = g_gpu;
  info->x = r.display_area_x;
  info->y = r.display_area_y;
  info->depth24 = r.display_depth & 1u;
  info->disabled = r.display_disabled;

  static const uint32_t kWidths[4] = {256, 320, 512, 640};
  static const uint32_t kClocks[4] = {10, 8, 5, 4};
  // hres2 overrides hres1 and forces width 368 at 7 clocks per pixel.
  uint32_t width = r.hres2 ? 368u : kWidths[r.hres1 & 3u];
  const uint32_t clocks = r.hres2 ? 7u : kClocks[r.hres1 & 3u];
  if (r.h_display_x2 > r.h_display_x1) {
    // The programmed horizontal range replaces the mode width, rounded down to a multiple of 4.
    // For example, x1 608 and x2 3168 at 8 clocks give 2560/8 + 2 = 322, which rounds down to 320.
    width = ((r.h_display_x2 - r.h_display_x1) / clocks + 2u) & ~3u;
    if (width == 0) width = 4;
  }
  info->width = width < 640u ? width : 640u;

  const bool pal = r.video_mode != 0;
  const int32_t first = pal ? 20 : 16;
  const int32_t limit = pal ? 308 : 256;
  int32_t output = pal ? 288 : 240;
  int32_t visible = 0, pad = 0, crop = 0, offset = 0;
  const int32_t y1 = static_cast<int32_t>(r.v_display_y1);
  const int32_t y2 = static_cast<int32_t>(r.v_display_y2);
  if (y2 > y1) {
    // The range is clamped to first..limit. pad counts lines between first and the picture start,
    // and crop counts lines requested above first. offset is half the distance of the range's
    // midpoint from a fixed centre. For example, NTSC y1 10 and y2 250 give visible 234, crop 6,
    // and offset (16+250-272)/2 = -3.
    const int32_t start = y1 > first ? y1 : first;
    int32_t end = y2 > first ? y2 : first;
    if (end > limit) end = limit;
    if (end > start) {
      visible = end - start;
      pad = start - first;
      crop = first - y1 > 0 ? first - y1 : 0;
      const int16_t sum = static_cast<int16_t>(start + end - (pal ? 326 : 272));
      offset = sum / 2;
    }
  } else {
    // With no valid vertical range, both heights fall back to 240, in PAL as well.
    visible = 240;
    output = 240;
  }
  // When vres is set, every vertical quantity doubles.
  if (r.vres) {
    visible *= 2;
    output *= 2;
    pad *= 2;
    crop *= 2;
    offset *= 2;
  }
  // For 15-bit output the frame is exactly the picture: height capped at 512, with no padding or
  // cropping.
  if (!info->depth24) {
    const int32_t h = visible < 512 ? visible : 512;
    info->height = info->output_height = static_cast<uint32_t>(h);
    info->pad_top = info->crop_top = 0;
  } else {
    // For 24-bit output the frame keeps its full height. pad is capped to the frame, and height is
    // limited to the rows left below the padding.
    info->output_height = static_cast<uint32_t>(output);
    info->pad_top = static_cast<uint32_t>(pad < output ? pad : output);
    if (pad < output) {
      const int32_t room = output - pad;
      info->height = static_cast<uint32_t>(room < visible ? room : visible);
    } else {
      info->height = 0;
    }
    info->crop_top = static_cast<uint32_t>(crop);
  }
  info->y_offset = offset;
}

int gpu_display_is_depth24(void) { return (g_gpu.display_depth & 1u) ? 1 : 0; }

int gpu_depth24_rgb_limit(uint32_t vram_x, int count) {
  // count comes back unchanged when it is zero or the display is not 24-bit.
  if (count == 0 || !gpu_display_is_depth24()) return count;
  const int32_t limit = g_gpu_extra.upload_span_limit;
  const int32_t x = static_cast<int32_t>(vram_x & 0x3FFu);
  // A zero span limit, or a start at or past it, allows nothing. Otherwise the span bytes are
  // divided into 3-byte pixels: limit 100 and x 40 give 120 bytes, which is 40 pixels.
  if (limit == 0 || x >= limit) return 0;
  const int32_t bytes = 2 * (limit - x);
  if (bytes < 4) return 0;
  return bytes / 3 < count ? bytes / 3 : count;
}

void gpu_depth24_upload_span_reset(void) { g_gpu_extra.upload_span_limit = 0; }

int gpu_depth24_present_hold_tick(void) {
  // The result reports whether the hold was running before this tick's decrement. A hold of 3
  // therefore returns 1 on three ticks and then 0.
  g_gpu_extra.present_hold_active = g_gpu_extra.present_hold > 0 ? 1 : 0;
  if (g_gpu_extra.present_hold > 0) --g_gpu_extra.present_hold;
  return g_gpu_extra.present_hold_active;
}

void gpu_depth24_on_savestate_loaded(void) {
  g_gpu_extra.present_hold = 0;
  g_gpu_extra.present_hold_active = 0;
}

void gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, int count) {
  if (!info || !out || count <= 0) return;
  const uint32_t b0 = 2u * (info->x & 0x3FFu);
  // whole counts the pixels whose three bytes end at or before byte 2047 of the line. For example,
  // b0 = 0 gives 2045/3 + 1 = 682.
  const int whole = b0 >= 2046u ? 0 : static_cast<int>((2045u - b0) / 3u + 1u);
  const int n = whole < count ? whole : count;
  const uint32_t line = info->y + row;
  for (int i = 0; i < n; ++i) {
    uint8_t r, g, b;
    depth24_pixel(g_gpu_vram, line, info->x, static_cast<uint32_t>(i), &r, &g, &b);
    out[i] = 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
  }
  // Columns beyond the fitting pixels are filled with opaque black.
  for (int i = n; i < count; ++i) out[i] = 0xFF000000u;
}

int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int width,
                              int right_blank) {
  if (!info || !out || width <= 0 || info->output_height == 0) return 0;
  const size_t w = static_cast<size_t>(width);
  const size_t total = w * info->output_height;
  // The whole frame is cleared to opaque black first, so padding rows and any rows not drawn stay
  // black.
  for (size_t i = 0; i < total; ++i) out[i] = 0xFF000000u;
  if (info->pad_top >= info->output_height) return 0;
  const uint32_t room = info->output_height - info->pad_top;
  const int n = static_cast<int>(info->height < room ? info->height : room);
  // Picture row crop_top + r is drawn into output row pad_top + r.
  for (int r = 0; r < n; ++r)
    gpu_depth24_present_row(info, info->crop_top + static_cast<uint32_t>(r),
                            out + (info->pad_top + static_cast<uint32_t>(r)) * w, width);
  // Columns from s onward are blanked. s is the uploaded-span pixel limit when that is narrower
  // than width - right_blank, otherwise width - right_blank. For example, width 320, right_blank 8
  // and a span of 200 pixels blank columns 200..319.
  if (right_blank > 0 && right_blank < width && width > 7 && n > 0) {
    int limit = width;
    const int32_t span = g_gpu_extra.upload_span_limit;
    if (gpu_display_is_depth24() && span != 0) {
      const int32_t x = static_cast<int32_t>(info->x);
      if (x >= span || 2 * (span - x) <= 3) {
        limit = 0;
      } else {
        const int32_t px = 2 * (span - x) / 3;
        limit = px < width ? px : width;
      }
    }
    const int s = (limit > 0 && limit < width && limit < width - right_blank)
                      ? limit
                      : width - right_blank;
    for (int r = 0; r < n; ++r) {
      uint32_t* row = out + (info->pad_top + static_cast<uint32_t>(r)) * w;
      for (int x = s; x < width; ++x) row[x] = 0xFF000000u;
    }
  }
  return n;
}

void gpu_set_screen_kind(int32_t kind) {
  // Values outside 0..3 become raw. The table is invalidated only on a real change, so repeated
  // calls with the same kind keep the existing table.
  if (kind < 0 || kind > 3) kind = 0;
  if (kind != s_screen_kind) {
    s_screen_kind = kind;
    s_table_ready = false;
  }
}

void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* info, uint32_t x,
                              uint32_t y, uint8_t* r, uint8_t* g, uint8_t* b) {
  uint8_t rr = 0, gg = 0, bb = 0;
  if (vram && info) {
    if (info->depth24) {
      depth24_pixel(vram, info->y + y, info->x, x, &rr, &gg, &bb);
    } else {
      // Both coordinates wrap inside VRAM, x modulo 1024 and y modulo 512.
      const uint16_t v = vram[((info->y + y) & 0x1FFu) * GPU_VRAM_WIDTH + ((info->x + x) & 0x3FFu)];
      // The table is rebuilt lazily here, the first time a 15-bit pixel is read after the kind
      // changed.
      if (!s_table_ready) rebuild_table();
      if (s_table) {
        color_lut_map555(s_table, v, &rr, &gg, &bb);
      } else {
        // Without a table each 5-bit field is shifted to the top of a byte with no low-bit fill:
        // red from bits 0-4, green from 5-9, blue from 10-14. 0x7FFF therefore gives 248, 248,
        // 248.
        rr = static_cast<uint8_t>((v & 0x1Fu) << 3);
        gg = static_cast<uint8_t>((v >> 2) & 0xF8u);
        bb = static_cast<uint8_t>((v >> 7) & 0xF8u);
      }
    }
  }
  // Null vram or info yields black, and each output is written only if its pointer is non-null.
  if (r) *r = rr;
  if (g) *g = gg;
  if (b) *b = bb;
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t x, uint32_t y, uint8_t* r,
                           uint8_t* g, uint8_t* b) {
  gpu_display_pixel_rgb_in(g_gpu_vram, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t x, uint32_t y) {
  uint8_t r, g, b;
  gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

int screen_kind_from_name(const char* name, int32_t* kind) {
  if (!name || !kind) return 0;
  // The array index is the kind. strcmp makes matching exact and case-sensitive, and *kind is left
  // untouched when nothing matches.
  static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  for (int32_t i = 0; i < 4; ++i) {
    if (strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
