// Stands in for the savestate, rewind and rollback engine until it is built: nothing is ever
// pending.
#include "state/savestate_services.h"

extern "C" {

void savestate_poll(CPUState*, uint32_t) {}
int psx_rewind_poll(CPUState*, uint32_t) { return 0; }
int psx_selfcheck_poll(CPUState*, uint32_t) { return 0; }
int psx_selfcheck_enabled(void) { return 0; }
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t* pc_out) {
  if (pc_out) *pc_out = 0;
  return 0;
}
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }

}  // extern "C"
