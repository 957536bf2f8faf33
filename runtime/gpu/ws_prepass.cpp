// Stands in for the widescreen prepass until it is built: measures nothing.
#include "runtime/gpu/ws_prepass.h"

void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

int ws_prepass_repeat_flagged(uint32_t) { return 0; }
