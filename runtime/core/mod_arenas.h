// Mod memory arenas (guest 0x9F000000 data arena, 0x80800000 GPU-DMA arena) and the store
// path of mod render passes.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_ARENA_BYTES 0x100000u
#define PSX_GPU_DMA_ARENA_BYTES 0x800000u

// Set while a mod render pass runs (by the cycle freeze): guest stores then go to
// render_pass_store.
extern int g_psx_render_pass_active;

// Host bytes behind [offset, offset + size) of an arena when the whole span lies inside the
// used length, else null (the bus then falls through to its next region).
uint8_t* mod_arena_gpu_dma_span(uint32_t offset, uint32_t size);
uint8_t* mod_arena_memory_span(uint32_t offset, uint32_t size);

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);
uint32_t psx_gpu_packet_key(uint32_t addr);
int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t len);

// Store path while a render pass is active: 1 arena store applied, -1 applied by the pass,
// 0-5 dropped-write class (0 SPU, 1 CD-ROM, 2 timers, 3 DMA, 4 GPU, 5 other or outside).
int render_pass_store(uint32_t addr, uint32_t value, uint32_t size);

#ifdef __cplusplus
}
#endif
