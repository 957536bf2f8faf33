// High-level BIOS calls and boot skip.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// HLE is active when hle is set and the backend has an event anchor; boot skip when boot_skip
// is set and it has a shell entry.
void psx_bios_hle_configure(int hle, int boot_skip);

#ifdef __cplusplus
}
#endif
