/*
 * Builds a renderer table that starts as a copy of the software table and replaces each draw and
 * state entry with a lambda that formats its arguments as one text line in g_calls. Fill and copy
 * also forward to the software rasteriser, so VRAM stays correct for later readbacks.
 * RecordingGpu::SetUp makes this table the one the Vulkan double reports, switches to that backend
 * and initialises the GPU. The helpers then feed GP0 word by word, setting a source address for
 * each word, and the assertions filter g_calls by the first token of each line.
 */
#include "gpu_recorder.h"

#include <stdio.h>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw_renderer.h"
#include "service_doubles.h"

namespace gpu_test {

std::vector<std::string> g_calls;

namespace {

// Formats into a 256-byte buffer, so a longer line is cut short rather than overrunning.
template <typename... A>
void rec(const char* fmt, A... args) {
  char buf[256];
  snprintf(buf, sizeof buf, fmt, args...);
  g_calls.emplace_back(buf);
}

GpuBackendOps make_table() {
  // Starting from SW_BACKEND keeps the software behaviour for every entry not replaced below.
  GpuBackendOps t = SW_BACKEND;
  t.name = "recording";
  t.set_semi_transparency = [](int32_t e, int32_t m) { rec("semi %d %d", e, m); };
  t.set_color_modulation = [](uint8_t r, uint8_t g, uint8_t b, int32_t raw) {
    rec("mod %d %d %d %d", r, g, b, raw);
  };
  t.draw_flat_triangle = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, uint16_t c) {
    rec("flat_tri %d %d %d %d %d %d %04X", x0, y0, x1, y1, x2, y2, c);
  };
  t.draw_gouraud_triangle = [](int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                               uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
    rec("gouraud_tri %d %d %04X %d %d %04X %d %d %04X", x0, y0, c0, x1, y1, c1, x2, y2, c2);
  };
  t.draw_textured_triangle = [](int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                                int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                                int32_t u2, int32_t v2, int32_t cx, int32_t cy, uint32_t page) {
    rec("tex_tri %d %d %d %d %d %d %d %d %d %d %d %d %d %d %03X", x0, y0, u0, v0, x1, y1, u1, v1,
        x2, y2, u2, v2, cx, cy, page);
  };
  t.draw_flat_rect = [](int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) {
    rec("flat_rect %d %d %d %d %04X", x, y, w, h, c);
  };
  t.draw_textured_rect = [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                            int32_t cx, int32_t cy, uint32_t page) {
    rec("tex_rect %d %d %d %d %d %d %d %d %03X", x, y, w, h, u, v, cx, cy, page);
  };
  t.draw_textured_rect_scaled = [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                   int32_t v0, int32_t u1, int32_t v1, int32_t cx, int32_t cy,
                                   uint32_t page) {
    rec("tex_rect_scaled %d %d %d %d %d %d %d %d %d %d %03X", x, y, w, h, u0, v0, u1, v1, cx, cy,
        page);
  };
  t.draw_line = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c) {
    rec("line %d %d %d %d %04X", x0, y0, x1, y1, c);
  };
  t.draw_shaded_line = [](int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                          uint16_t c1) {
    rec("shaded_line %d %d %04X %d %d %04X", x0, y0, c0, x1, y1, c1);
  };
  t.fill_rect = [](int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) {
    rec("fill %d %d %d %d %04X", x, y, w, h, c);
    // Recording alone would leave VRAM untouched. Forwarding keeps reads and 24-bit tests on top
    // of a fill correct.
    sw_fill_rect(x, y, w, h, c);
  };
  t.copy_rect = [](int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    rec("copy %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
    sw_copy_rect(sx, sy, dx, dy, w, h);
  };
  return t;
}

// Has static storage, so the pointer that SetUp hands to the backend double stays valid across
// tests.
const GpuBackendOps kRecording = make_table();

}  // namespace

std::vector<std::string> calls_matching(const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const std::string& c : g_calls)
    for (const std::string& p : prefixes)
      if (c.compare(0, p.size(), p) == 0 && (c.size() == p.size() || c[p.size()] == ' ')) {
        out.push_back(c);
        break;
      }
  return out;
}

void RecordingGpu::SetUp() {
  reset_doubles();
  // The double reports the Vulkan backend as available, with the recording table as its ops.
  g_vk_double = BackendDouble{true, &kRecording};
  ::testing::internal::CaptureStdout();
  gr_set_backend(GR_BACKEND_VULKAN);
  ::testing::internal::GetCapturedStdout();
  gpu_init();
  // The log is cleared after gpu_init, so tests see only the calls their own words cause.
  g_calls.clear();
}

void RecordingGpu::TearDown() {
  reset_doubles();
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
}

void RecordingGpu::gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    // The source is set before every word, so no word inherits the address of an earlier dma
    // packet.
    gpu_set_gp0_source(0x1F801810u);
    gpu_write_gp0(w);
  }
}

void RecordingGpu::dma(uint32_t addr, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gpu_set_gp0_source(addr);
    gpu_write_gp0(w);
    addr += 4;
  }
}

void RecordingGpu::full_area(int32_t ox, int32_t oy) {
  // Each coordinate keeps 11 bits, with y from bit 11. An offset of -3 becomes 0x7FD.
  const uint32_t off = (static_cast<uint32_t>(ox) & 0x7FFu) | (static_cast<uint32_t>(oy) & 0x7FFu) << 11;
  gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u | off});
  // The three environment words are cleared from the log, so the draw checks see only their own
  // packets.
  g_calls.clear();
}

std::vector<std::string> RecordingGpu::draws() {
  // Drawing calls only: fill, copy and the semi and mod state lines are left out.
  return calls_matching({"flat_tri", "gouraud_tri", "tex_tri", "flat_rect", "tex_rect",
                         "tex_rect_scaled", "line", "shaded_line"});
}

}  // namespace gpu_test
