// Host platform layer: the one place that hides OS-specific calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Absolute path of the running executable into buf (truncated, NUL-terminated).
// Returns the length written, 0 on failure (buf then holds "").
size_t psx_platform_executable_path(char* buf, size_t size);

// Human-readable CPU brand string ("unknown cpu" when the host does not say).
size_t psx_platform_cpu_brand(char* buf, size_t size);

// Monotonic milliseconds since an arbitrary fixed point.
uint64_t psx_platform_mono_ms(void);

#ifdef __cplusplus
}
#endif
