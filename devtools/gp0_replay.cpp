// gp0_replay: feeds a text file of GP0/GP1 words through the real GPU ports, writes VRAM as
// PNG and prints the CRC-32 of VRAM; with --expect it compares VRAM against a description.
//
// Fixture lines ('#' starts a comment; numbers are hexadecimal, "0x" optional):
//   gp0 W...           words written to the GP0 port by the CPU
//   gp0rep N W         the word W written N times
//   dma ADDR W...      words fed as DMA does: word i with guest address ADDR + 4i as source
//   gp1 W              one GP1 word
//   vblank [N]         N VBlank ticks (default 1)
//   poke ADDR W        a guest RAM word
//   gpuread W...       reads GPUREAD once per word; each must equal it
// Expectation lines (VRAM starts all zero): "rect X Y W H PIXEL" and "px X Y PIXEL".
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/png_write.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vblank.h"

namespace {

bool parse_hex(const std::string& tok, uint32_t* out) {
  if (tok.empty()) return false;
  char* end = nullptr;
  const unsigned long v = strtoul(tok.c_str(), &end, 16);
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::vector<std::string> tokens(const std::string& line) {
  std::string body = line.substr(0, line.find('#'));
  std::istringstream in(body);
  std::vector<std::string> t;
  for (std::string s; in >> s;) t.push_back(s);
  return t;
}

bool hex_args(const std::vector<std::string>& t, size_t from, std::vector<uint32_t>* out) {
  for (size_t i = from; i < t.size(); ++i) {
    uint32_t v;
    if (!parse_hex(t[i], &v)) return false;
    out->push_back(v);
  }
  return true;
}

int fail_line(const char* file, int line, const char* what) {
  fprintf(stderr, "gp0_replay: %s:%d: %s\n", file, line, what);
  return 2;
}

int replay(const char* path) {
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "gp0_replay: cannot open %s\n", path);
    return 2;
  }
  int lineno = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineno;
    const std::vector<std::string> t = tokens(line);
    if (t.empty()) continue;
    std::vector<uint32_t> a;
    if (!hex_args(t, 1, &a)) return fail_line(path, lineno, "bad number");
    const std::string& op = t[0];
    if (op == "gp0") {
      for (uint32_t w : a) {
        gpu_set_gp0_source(0x1F801810u);
        gpu_write_gp0(w);
      }
    } else if (op == "gp0rep") {
      if (a.size() != 2) return fail_line(path, lineno, "gp0rep takes a count and a word");
      for (uint32_t i = 0; i < a[0]; ++i) {
        gpu_set_gp0_source(0x1F801810u);
        gpu_write_gp0(a[1]);
      }
    } else if (op == "dma") {
      if (a.empty()) return fail_line(path, lineno, "dma needs an address");
      for (size_t i = 1; i < a.size(); ++i) {
        gpu_set_gp0_source(a[0] + 4u * static_cast<uint32_t>(i - 1));
        gpu_write_gp0(a[i]);
      }
    } else if (op == "gp1") {
      if (a.size() != 1) return fail_line(path, lineno, "gp1 takes one word");
      gpu_write_gp1(a[0]);
    } else if (op == "vblank") {
      if (a.size() > 1) return fail_line(path, lineno, "vblank takes one count");
      const uint32_t n = a.empty() ? 1u : a[0];
      for (uint32_t i = 0; i < n; ++i) gpu_vblank_tick();
    } else if (op == "poke") {
      if (a.size() != 2) return fail_line(path, lineno, "poke takes an address and a word");
      psx_host_write_word(a[0], a[1]);
    } else if (op == "gpuread") {
      for (uint32_t want : a) {
        const uint32_t got = gpu_read_gpuread();
        if (got != want) {
          fprintf(stderr, "gp0_replay: %s:%d: GPUREAD 0x%08X, expected 0x%08X\n", path, lineno,
                  got, want);
          return 1;
        }
      }
    } else {
      return fail_line(path, lineno, "unknown line");
    }
  }
  return 0;
}

bool build_expected(const char* path, std::vector<uint16_t>* vram) {
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "gp0_replay: cannot open %s\n", path);
    return false;
  }
  vram->assign(1024u * 512u, 0);
  int lineno = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineno;
    const std::vector<std::string> t = tokens(line);
    if (t.empty()) continue;
    std::vector<uint32_t> a;
    bool ok = hex_args(t, 1, &a);
    if (ok && t[0] == "rect" && a.size() == 5) {
      for (uint32_t y = a[1]; y < a[1] + a[3] && ok; ++y)
        for (uint32_t x = a[0]; x < a[0] + a[2]; ++x) {
          if (x >= 1024 || y >= 512) { ok = false; break; }
          (*vram)[y * 1024u + x] = static_cast<uint16_t>(a[4]);
        }
    } else if (ok && t[0] == "px" && a.size() == 3 && a[0] < 1024 && a[1] < 512) {
      (*vram)[a[1] * 1024u + a[0]] = static_cast<uint16_t>(a[2]);
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "gp0_replay: %s:%d: bad expectation line\n", path, lineno);
      return false;
    }
  }
  return true;
}

int usage() {
  fprintf(stderr, "usage: gp0_replay FIXTURE [--png OUT.png] [--expect FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fixture = nullptr;
  const char* png = nullptr;
  const char* expect = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--png") == 0 && i + 1 < argc) png = argv[++i];
    else if (strcmp(argv[i], "--expect") == 0 && i + 1 < argc) expect = argv[++i];
    else if (!fixture && argv[i][0] != '-') fixture = argv[i];
    else return usage();
  }
  if (!fixture) return usage();

  gpu_init();
  const int rc = replay(fixture);
  if (rc != 0) return rc;

  const uint16_t* vram = gpu_get_vram();
  std::vector<uint8_t> bytes(1024u * 512u * 2u);
  for (size_t i = 0; i < 1024u * 512u; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(vram[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(vram[i] >> 8);
  }
  printf("vram crc32 %08X\n", crc32_compute(bytes.data(), bytes.size()));

  if (png) {
    std::vector<uint8_t> rgb(1024u * 512u * 3u);
    psx_vram_to_rgb(vram, rgb.data());
    std::string err;
    if (!psx_png_write_rgb(png, rgb.data(), 1024, 512, &err)) {
      fprintf(stderr, "gp0_replay: %s: %s\n", png, err.c_str());
      return 2;
    }
  }
  if (expect) {
    std::vector<uint16_t> want;
    if (!build_expected(expect, &want)) return 2;
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      if (want[i] != vram[i]) {
        if (diffs == 0) first = i;
        ++diffs;
      }
    }
    if (diffs) {
      fprintf(stderr, "gp0_replay: %zu pixels differ; first at (%zu, %zu): 0x%04X, expected 0x%04X\n",
              diffs, first % 1024, first / 1024, vram[first], want[first]);
      return 1;
    }
    printf("vram matches %s\n", expect);
  }
  return 0;
}
