// Stands in for the Vulkan renderer until it exists: its table draws with the software
// rasteriser, leaving empty the slots the Vulkan table leaves empty.
#include "render/vulkan/vk_services.h"

#include "runtime/gpu/sw_renderer.h"

namespace {
constexpr GpuBackendOps vk_standin_ops() {
  GpuBackendOps ops = sw_backend_ops("vulkan");
  ops.wide_dump_full = nullptr;
  ops.wide_feedback_rect = nullptr;
  return ops;
}
}  // namespace

extern "C" {

constinit const GpuBackendOps VK_BACKEND = vk_standin_ops();

const GpuBackendOps* vk_backend_get(void) { return &VK_BACKEND; }

}  // extern "C"
