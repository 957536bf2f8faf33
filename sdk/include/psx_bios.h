// Calls into the BIOS kernel through the A0/B0/C0 vectors (function number in t1).
#ifndef PSX_SDK_BIOS_H
#define PSX_SDK_BIOS_H

#include <stdint.h>

#define PSX_BIOS_A(num, name, ret, params) ret name params;
#define PSX_BIOS_B(num, name, ret, params) ret name params;
#define PSX_BIOS_C(num, name, ret, params) ret name params;
#include "psx_bios_calls.h"
#undef PSX_BIOS_A
#undef PSX_BIOS_B
#undef PSX_BIOS_C

#endif
