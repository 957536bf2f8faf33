// OpenGL renderer services the machine core uses.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when not in a render pass or the address is not a device register; otherwise the read
// is refused (0, or the pass is left).
int render_pass_mmio_read_allowed(uint32_t addr, uint32_t size);

#ifdef __cplusplus
}
#endif
