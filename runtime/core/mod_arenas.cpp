// Stands in for the mod arenas: both arenas stay empty and no render pass ever runs.
#include "runtime/core/mod_arenas.h"

#include "runtime/core/memory.h"

extern "C" {

uint8_t* mod_arena_gpu_dma_span(uint32_t, uint32_t) { return nullptr; }
uint8_t* mod_arena_memory_span(uint32_t, uint32_t) { return nullptr; }

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) {
  return addr & g_psx_ram_mask & 0x7FFFFCu;
}
uint32_t psx_gpu_packet_key(uint32_t addr) { return addr & g_psx_ram_mask & 0x7FFFFCu; }
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) { return 0; }

int render_pass_store(uint32_t, uint32_t, uint32_t) { return 5; }

}  // extern "C"
