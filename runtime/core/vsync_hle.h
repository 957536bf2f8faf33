// VSync-query replacement with event horizons.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when the configured VSync query routine at addr was performed on the host.
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t addr);

#ifdef __cplusplus
}
#endif
