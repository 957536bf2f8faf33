// Idle skip: recognises guest wait loops and skips their iterations.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets the loop being observed (after a state load): last loop PC 0, repeat count 0,
// no snapshot, no countdown register, last note at `now`.
void psx_idle_skip_resync_after_restore(uint64_t now);

struct CPUState;
// One observation of the interrupt check at pc.
void psx_idle_note_check(struct CPUState* ctx, uint32_t pc);
// 0 while netplay or the self-check runs; otherwise the switch.
int psx_idle_skip_is_enabled(void);

#ifdef __cplusplus
}
#endif
