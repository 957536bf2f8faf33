// Widescreen linked-list prepass: measures an ordering table before DMA sends it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_prepass_linked_list(uint32_t head_address);
// Called by the DMA walker before it sends a node, to check the list is the one measured.
void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t word_count);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The prepass entry of this packet key is flagged to be drawn twice in split screen.
int ws_prepass_repeat_flagged(uint32_t packet_key);

#ifdef __cplusplus
}
#endif
