// Stands in for widescreen primitive tagging until it is built: the rank only, and no
// primitive is part of a backdrop.
#include "runtime/gpu/ws_tagging.h"

static int32_t gp0_ot_rank = -1;

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = -1; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = -1; }
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t flag) {
  if (flag == 0) gp0_ot_rank = static_cast<int32_t>(static_cast<uint32_t>(gp0_ot_rank) + 1u);
}
void gpu_ws_restore_linked_list_rank(int32_t rank) { gp0_ot_rank = rank; }

int psx_ws_prim_in_backdrop(void) { return 0; }

int psx_ws_prim_is_tagged(void) { return 0; }
int ws_tagged_world_primitive(void) { return 0; }
void ws_tags_reset(void) {}
