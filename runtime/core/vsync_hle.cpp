// Stands in for the VSync-query replacement until it is built: no routine is configured.
#include "runtime/core/vsync_hle.h"

extern "C" int psx_vsync_query_hle_try(CPUState*, uint32_t) { return 0; }
