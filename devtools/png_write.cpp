// PNG writing: signature, IHDR, one IDAT of filter-0 rows, IEND; chunks checksummed with
// zlib's CRC-32.
#include "devtools/png_write.h"

#include <stdio.h>
#include <zlib.h>

#include <vector>

namespace {

// PNG stores chunk lengths and CRCs most significant byte first, so 13 becomes 00 00 00 0D.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t len) {
  put_be32(out, static_cast<uint32_t>(len));
  // The CRC covers the four type bytes and the data but not the length field, so the span starts
  // here.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  // IEND passes null data with length 0; the guard keeps that pointer out of the insert.
  if (len) out.insert(out.end(), data, data + len);
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(len + 4));
  put_be32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool psx_png_write_rgb(const char* path, const uint8_t* rgb, uint32_t w, uint32_t h,
                       std::string* error) {
  auto fail = [error](const char* what) {
    if (error) *error = what;
    return false;
  };
  // The width cap keeps a row (w * 3) within 31 bits, e.g. w = 0x2AAAAAAA gives 0x7FFFFFFE.
  if (!path || !rgb || w == 0 || h == 0 || w > 0x7FFFFFFFu / 3u) return fail("bad image");
  const size_t row = static_cast<size_t>(w) * 3u;
  std::vector<uint8_t> raw;
  raw.reserve((row + 1u) * h);
  for (uint32_t y = 0; y < h; ++y) {
    // Each row gets a leading filter-type byte, so raw holds (w*3+1)*h bytes: 14 for a 2x2 image.
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb + y * row, rgb + (y + 1) * row);
  }
  // compressBound gives the worst case; compress2 then lowers zlen to the real length, which IDAT
  // uses.
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return fail("compression failed");

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, filter 0, no interlace
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  put_chunk(out, "IDAT", z.data(), zlen);
  put_chunk(out, "IEND", nullptr, 0);

  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return fail("cannot create file");
  const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose can report a failed flush of buffered data, so its result counts like the fwrite check.
  if (fclose(f) != 0 || !ok) {
    remove(tmp.c_str());
    return fail("write failed");
  }
  if (rename(tmp.c_str(), path) != 0) {
    remove(tmp.c_str());
    return fail("cannot rename into place");
  }
  return true;
}

// Reads 1024*512 pixels: red in bits 0-4, green 5-9, blue 10-14, bit 15 dropped; 31 becomes 248.
void psx_vram_to_rgb(const uint16_t* vram, uint8_t* rgb_out) {
  for (uint32_t i = 0; i < 1024u * 512u; ++i) {
    const uint16_t p = vram[i];
    rgb_out[i * 3] = static_cast<uint8_t>((p & 0x1Fu) << 3);
    rgb_out[i * 3 + 1] = static_cast<uint8_t>(((p >> 5) & 0x1Fu) << 3);
    rgb_out[i * 3 + 2] = static_cast<uint8_t>(((p >> 10) & 0x1Fu) << 3);
  }
}
