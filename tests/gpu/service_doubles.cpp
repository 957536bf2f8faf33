/*
 * Link-time doubles for backend table lookup, the backdrop query and the HD texture hooks. Each
 * __wrap_ function forwards to its __real_ counterpart until its double is installed, or for the
 * backdrop query until g_backdrop_answer is zero or more. Installed backend doubles return their
 * table. Installed HD doubles return the stored answers, and each void hook appends one formatted
 * line to g_hd.log, so a test can compare the exact call sequence. reset_doubles returns
 * everything to pass-through between tests.
 */
#include "service_doubles.h"

#include <stdio.h>

#include "textures/hd_textures.h"

namespace gpu_test {

BackendDouble g_gl_double;
BackendDouble g_vk_double;
HdDouble g_hd;
// Negative means pass through; 0 or more is returned as the answer.
int g_backdrop_answer = -1;

void reset_doubles() {
  g_backdrop_answer = -1;
  // Assigning fresh default objects also empties the HD call log.
  g_gl_double = BackendDouble{};
  g_vk_double = BackendDouble{};
  g_hd = HdDouble{};
}

namespace {
// Formats up to six ints into one log line. Callers with four values leave e and f at 0, and
// snprintf ignores the surplus arguments. Lines longer than 127 characters are cut short.
void note(const char* fmt, int a, int b, int c, int d, int e = 0, int f = 0) {
  char buf[128];
  snprintf(buf, sizeof buf, fmt, a, b, c, d, e, f);
  g_hd.log.emplace_back(buf);
}
}  // namespace

}  // namespace gpu_test

using gpu_test::g_hd;

extern "C" {

const GpuBackendOps* __real_gl_backend_get(void);
const GpuBackendOps* __real_vk_backend_get(void);
int __real_gpu_hd_textures_active(void);
int __real_gpu_hd_textures_dump_enabled(void);
void __real_gpu_hd_textures_set_vram(uint16_t*);
void __real_gpu_hd_textures_invalidate(int32_t, int32_t, int32_t, int32_t);
void __real_gpu_hd_textures_begin_upload(int32_t, int32_t, int32_t, int32_t);
void __real_gpu_hd_textures_track_upload(int32_t, int32_t, int32_t, int32_t, const uint16_t*);
void __real_gpu_hd_textures_begin_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
void __real_gpu_hd_textures_end_copy(void);
void __real_gpu_hd_textures_observe_draw(uint32_t, int32_t, int32_t, GpuHdTexelBox, uint32_t,
                                         int32_t);

int __real_psx_ws_prim_in_backdrop(void);
// Tests set 0 or 1 here to force a backdrop answer without running the real check.
int __wrap_psx_ws_prim_in_backdrop(void) {
  return gpu_test::g_backdrop_answer >= 0 ? gpu_test::g_backdrop_answer
                                          : __real_psx_ws_prim_in_backdrop();
}

// An installed double with a null table returns null instead of falling back to the real backend.
const GpuBackendOps* __wrap_gl_backend_get(void) {
  return gpu_test::g_gl_double.installed ? gpu_test::g_gl_double.table : __real_gl_backend_get();
}
const GpuBackendOps* __wrap_vk_backend_get(void) {
  return gpu_test::g_vk_double.installed ? gpu_test::g_vk_double.table : __real_vk_backend_get();
}
int __wrap_gpu_hd_textures_active(void) {
  return g_hd.installed ? g_hd.active : __real_gpu_hd_textures_active();
}
int __wrap_gpu_hd_textures_dump_enabled(void) {
  return g_hd.installed ? g_hd.dump_enabled : __real_gpu_hd_textures_dump_enabled();
}
void __wrap_gpu_hd_textures_set_vram(uint16_t* vram) {
  // Forwarding uses return with a void call, which is valid in a void function. An installed
  // double records the call name and does not forward.
  if (!g_hd.installed) return __real_gpu_hd_textures_set_vram(vram);
  g_hd.log.emplace_back("set_vram");
}
void __wrap_gpu_hd_textures_invalidate(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!g_hd.installed) return __real_gpu_hd_textures_invalidate(x, y, w, h);
  gpu_test::note("invalidate %d %d %d %d", x, y, w, h);
}
void __wrap_gpu_hd_textures_begin_upload(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!g_hd.installed) return __real_gpu_hd_textures_begin_upload(x, y, w, h);
  gpu_test::note("begin_upload %d %d %d %d", x, y, w, h);
}
void __wrap_gpu_hd_textures_track_upload(int32_t x, int32_t y, int32_t w, int32_t h,
                                         const uint16_t* px) {
  if (!g_hd.installed) return __real_gpu_hd_textures_track_upload(x, y, w, h, px);
  gpu_test::note("track_upload %d %d %d %d", x, y, w, h);
}
void __wrap_gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                       int32_t h) {
  if (!g_hd.installed) return __real_gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
  gpu_test::note("begin_copy %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
}
void __wrap_gpu_hd_textures_end_copy(void) {
  if (!g_hd.installed) return __real_gpu_hd_textures_end_copy();
  g_hd.log.emplace_back("end_copy");
}
void __wrap_gpu_hd_textures_observe_draw(uint32_t page, int32_t clut_x, int32_t clut_y,
                                         GpuHdTexelBox box, uint32_t window, int32_t semi) {
  if (!g_hd.installed)
    return __real_gpu_hd_textures_observe_draw(page, clut_x, clut_y, box, window, semi);
  // Larger buffer than note's, because this line carries eight numbers plus labels.
  char buf[160];
  snprintf(buf, sizeof buf, "observe page=%u clut=%d,%d box=%d,%d,%d,%d tw=%u semi=%d", page,
           clut_x, clut_y, box.u_min, box.v_min, box.u_max, box.v_max, window, semi);
  g_hd.log.emplace_back(buf);
}

}  // extern "C"
