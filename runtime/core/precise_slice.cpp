// Stands in for the precise slice: the switch stays off and no block is ever sliced.
#include "runtime/core/precise_slice.h"

extern "C" {
int32_t g_psx_precise_slice = 0;
int32_t g_precise_mode = 0;
void psx_precise_slice_init_from_env(void) {}
int32_t psx_slice_block_impl(CPUState*, uint32_t, uint32_t, int32_t) { return 0; }
}
