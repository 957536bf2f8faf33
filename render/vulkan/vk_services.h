// What the GPU emulation uses of the Vulkan renderer.
#pragma once
#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const GpuBackendOps VK_BACKEND;
// Never null.
const GpuBackendOps* vk_backend_get(void);

#ifdef __cplusplus
}
#endif
