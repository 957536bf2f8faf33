// Runs devtools/psx_run as a child process in a fresh temporary working directory (the runner
// writes its crash report and PNGs there), and reads back what it printed and wrote.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace run_test {

struct RunResult {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
  std::string dir;     // the working directory it ran in

  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The text after "tty: " of every tty line, in order.
  std::vector<std::string> tty() const;
  // The numbers of the summary lines; false when the line is missing.
  bool summary(uint64_t* frames, uint64_t* cycles) const;
  bool vblanks_handled(uint64_t* count) const;
};

// A scratch directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs psx_run with args in dir. extra_env entries set ("NAME=value") or remove ("NAME")
// variables of the inherited environment.
RunResult run_psx(const TempDir& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env = {});

// An 8-bit RGB PNG, decoded.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  struct Pixel {
    uint8_t r, g, b;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
  };
  Pixel at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgb[((size_t)y * width + x) * 3];
    return Pixel{p[0], p[1], p[2]};
  }
};

// Empty string: decoded. Checks the signature, every chunk CRC and the zlib stream.
std::string decode_png(const std::string& path, Image* out);

// 0x00BBGGRR as the GPU colour word has it, as the PNG shows it after 5-bit VRAM.
inline Image::Pixel from_gpu_colour(uint32_t bgr) {
  return Image::Pixel{(uint8_t)(bgr & 0xF8u), (uint8_t)((bgr >> 8) & 0xF8u),
                      (uint8_t)((bgr >> 16) & 0xF8u)};
}

}  // namespace run_test
