// Widescreen primitive tagging: the ordering-table rank kept while DMA sends a list, and the
// per-primitive questions the renderers ask.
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

// For the packet being executed: 0 draw normally, 1 backdrop (stretch over the wide target),
// 2 textured edge.
int psx_ws_prim_in_backdrop(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The packet being decoded was tagged by a sprite or world tag.
int psx_ws_prim_is_tagged(void);
// The packet being decoded is tagged as world geometry.
int ws_tagged_world_primitive(void);
// GPU reset: the tag tables' valid flags are cleared.
void ws_tags_reset(void);

#ifdef __cplusplus
}
#endif
