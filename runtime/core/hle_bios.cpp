// Stands in for the high-level BIOS calls until they are built: everything stays low-level.
#include "runtime/core/hle_bios.h"

extern "C" void psx_bios_hle_configure(int, int) {}
extern "C" {
PsxBiosHleHook psx_bios_hle_hook = nullptr;
}
