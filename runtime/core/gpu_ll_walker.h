// Linked-list DMA walker (generic over its operations) and the GPU binding of channel 2.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Field order is also the savestate order (44 bytes).
typedef struct DmaGpuLlWalker {
  uint8_t active;
  uint8_t phase;         // 1 read node header, 2 begin node, 3 emit words
  uint8_t emit_enabled;  // begin-node result for the current node
  uint8_t error;         // the walk ended abnormally
  uint32_t start_address;
  uint32_t current_address;  // resolved address of the current node
  uint32_t next_address;     // 24-bit link of the current node
  uint32_t node_words;
  uint32_t word_index;  // words of the node already handled
  uint32_t wait;        // cycles before the next step
  uint32_t nodes_visited;
  uint32_t node_limit;
  uint32_t steps;        // headers plus words handled
  int32_t empty_nodes;   // starts at -1
} DmaGpuLlWalker;

#define DMA_GPU_LL_WALKER_BYTES 44u
#define DMA_GPU_LL_NODE_LIMIT 262144u

// Operations the walker calls with its user pointer; null ones are skipped (resolve keeps
// the address, begin_node counts as true). read_word is required.
typedef struct DmaLlOps {
  uint32_t (*resolve_address)(void* user, uint32_t address);
  uint32_t (*read_word)(void* user, uint32_t address);
  void (*observe_header)(void* user, uint32_t address, uint32_t header);
  int (*begin_node)(void* user, uint32_t address, uint32_t words);
  void (*emit_word)(void* user, uint32_t address, uint32_t word);
  void (*complete)(void* user, int error);
} DmaLlOps;

void dma_gpu_ll_start(DmaGpuLlWalker* w, uint32_t address, uint32_t limit);
void dma_gpu_ll_advance(DmaGpuLlWalker* w, uint32_t cycles, const DmaLlOps* ops, void* user);
// 0xFFFFFFFF for an inactive walker, else max(wait, 1).
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLlWalker* w);
void dma_gpu_ll_cancel(DmaGpuLlWalker* w);

// The GPU binding used by DMA channel 2.
uint32_t gpu_ll_resolve_address(void* user, uint32_t address);
uint32_t gpu_ll_read_word(void* user, uint32_t address);
void gpu_ll_observe_header(void* user, uint32_t address, uint32_t header);
int gpu_ll_begin_node(void* user, uint32_t address, uint32_t words);
void gpu_ll_emit_word(void* user, uint32_t address, uint32_t word);
void gpu_ll_complete(void* user, int error);
extern const DmaLlOps gpu_ll_ops;

// Holds the CPU after a linked-list start until the walk ends or stops progressing.
void dma_gpu_ll_hold_cpu(void);

#ifdef __cplusplus
}
#endif
