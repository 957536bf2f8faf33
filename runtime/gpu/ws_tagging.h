// Widescreen primitive tagging: the ordering-table rank kept while DMA sends a list.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
// Advances the rank when flag (the node's word count) is 0.
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t flag);
void gpu_ws_restore_linked_list_rank(int32_t rank);

#ifdef __cplusplus
}
#endif
