// Display area, 24-bit display and the output colour tables: what presenters need of the
// GPU's display registers. Emulation thread only.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuDisplayInfo {
  uint32_t x, y;           // display start in VRAM
  uint32_t width;          // at most 640
  uint32_t height;         // visible picture lines
  uint32_t output_height;  // lines of the output frame
  uint32_t pad_top;        // output lines above the picture (24-bit only)
  uint32_t crop_top;       // picture lines cut at the top (24-bit only)
  int32_t y_offset;        // vertical centring offset
  uint32_t depth24;
  uint32_t disabled;
} GpuDisplayInfo;

void gpu_get_display_info(GpuDisplayInfo* info);
int gpu_display_is_depth24(void);

// Number of 24-bit pixels from vram_x that lie inside the uploaded span (count when the
// display is not 24-bit).
int gpu_depth24_rgb_limit(uint32_t vram_x, int count);
void gpu_depth24_upload_span_reset(void);
// Called once per VBlank: 1 while the present hold runs.
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
// count ARGB words of picture row `row`; pixels past the VRAM row are opaque black.
void gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, int count);
// Stages the width x output_height frame; returns the picture rows written.
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int width,
                              int right_blank);

// 0 raw, 1 crt, 2 composite, 3 trinitron.
void gpu_set_screen_kind(int32_t kind);
void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* info, uint32_t x,
                              uint32_t y, uint8_t* r, uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t x, uint32_t y, uint8_t* r,
                           uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t x, uint32_t y);

// 32,768 RGB entries indexed by a 15-bit pixel, then the passthrough byte.
#define COLOR_LUT_ENTRIES 32768
typedef struct ColorLut {
  uint8_t rgb[COLOR_LUT_ENTRIES * 3];
  uint8_t passthrough;
} ColorLut;
typedef struct ColorLutParams {
  int32_t kind;
  double strength;  // negative: the kind's default
  int32_t gamut;    // 0 sRGB, 1 Display P3
} ColorLutParams;

// Exact names "raw", "crt", "composite", "trinitron"; 0 for anything else.
int screen_kind_from_name(const char* name, int32_t* kind);
// Null only when allocation fails.
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
int color_lut_is_passthrough(const ColorLut* table);
void color_lut_map555(const ColorLut* table, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);

#ifdef __cplusplus
}
#endif
