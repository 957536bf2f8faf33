// Test doubles for the renderer selection and texture replacement that the gr_ layer calls.
// Each forwards to the real function until a test installs its double.
#pragma once
#include <string>
#include <vector>

#include "runtime/gpu/gpu_backend.h"

namespace gpu_test {

// Table returned by gl_backend_get / vk_backend_get while `installed` is set (may be null).
struct BackendDouble {
  bool installed = false;
  const GpuBackendOps* table = nullptr;
};
extern BackendDouble g_gl_double;
extern BackendDouble g_vk_double;

// Texture replacement double: answers and a log of every call, one text line each.
struct HdDouble {
  bool installed = false;
  int active = 0;
  int dump_enabled = 0;
  std::vector<std::string> log;
};
extern HdDouble g_hd;

// psx_ws_prim_in_backdrop answer; negative passes through.
extern int g_backdrop_answer;

// Restores every double to pass-through.
void reset_doubles();

}  // namespace gpu_test
