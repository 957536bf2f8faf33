// OpenGL renderer services the machine core and the GPU emulation use.
#pragma once
#include <stdint.h>

#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when not in a render pass or the address is not a device register; otherwise the read
// is refused (0, or the pass is left).
int render_pass_mmio_read_allowed(uint32_t addr, uint32_t size);

extern const GpuBackendOps GL_BACKEND;
// GL_RT_BACKEND while the render thread runs, else GL_BACKEND; never null.
const GpuBackendOps* gl_backend_get(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Texture bank of the next draws (0 = none); 1 when the bank was selected.
int gl_renderer_select_texture_bank(uint32_t bank);
int gl_renderer_select_texture_bank_live_clut(uint32_t bank);

#ifdef __cplusplus
}
#endif
