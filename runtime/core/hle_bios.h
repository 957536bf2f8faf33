// High-level BIOS calls and boot skip.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// HLE is active when hle is set and the backend has an event anchor; boot skip when boot_skip
// is set and it has a shell entry.
void psx_bios_hle_configure(int hle, int boot_skip);

// The dispatcher's BIOS high-level hook (null while both features are off): called with the
// physical address; non-zero means the call was performed and execution continues at ra.
typedef int (*PsxBiosHleHook)(CPUState* ctx, uint32_t physical);
extern PsxBiosHleHook psx_bios_hle_hook;

#ifdef __cplusplus
}
#endif
