// A minimal PNG writer for the headless tools (8-bit RGB, one zlib stream).
#pragma once
#include <stdint.h>

#include <string>

// Encodes w x h RGB pixels (3 bytes each, rows top-down) as a PNG file. The file is written
// under a temporary name and renamed into place, so a failure leaves no partial file.
// Returns false with *error set on failure.
bool psx_png_write_rgb(const char* path, const uint8_t* rgb, uint32_t w, uint32_t h,
                       std::string* error);

// VRAM (1024 x 512 15-bit pixels) as RGB: each 5-bit channel shifted left by 3.
void psx_vram_to_rgb(const uint16_t* vram, uint8_t* rgb_out);
