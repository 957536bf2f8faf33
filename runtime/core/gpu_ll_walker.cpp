// Linked-list walker: one step per guest cycle, so an ordering table takes guest time.
// A node of n words costs n + 1 cycles (its header step is free), an empty node 1 cycle.
#include "runtime/core/gpu_ll_walker.h"

#include <string.h>

#include "debug/diag.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/gpu/ws_tagging.h"

namespace {

constexpr uint32_t kEndOfList = 0xFFFFFFu;

uint32_t resolve(const DmaLlOps* ops, void* user, uint32_t address) {
  return ops->resolve_address ? ops->resolve_address(user, address) : address;
}

void end_walk(DmaGpuLlWalker* w, const DmaLlOps* ops, void* user, int error) {
  w->active = 0;
  w->phase = 0;
  w->wait = 0;
  w->error = static_cast<uint8_t>(error != 0);
  if (ops->complete) ops->complete(user, error);
}

// The node's words are done: follow the link or end the list. Costs the word step's cycle.
void next_node(DmaGpuLlWalker* w, const DmaLlOps* ops, void* user) {
  if (w->next_address == kEndOfList) {
    end_walk(w, ops, user, 0);
    return;
  }
  w->phase = 1;
  w->current_address = resolve(ops, user, w->next_address);
}

// One step; returns the cost of the next one.
uint32_t walker_step(DmaGpuLlWalker* w, const DmaLlOps* ops, void* user) {
  switch (w->phase) {
    case 2:
      w->emit_enabled = static_cast<uint8_t>(
          ops->begin_node ? ops->begin_node(user, w->current_address, w->node_words) != 0 : 1);
      w->phase = 3;
      return 1;
    case 3: {
      // A restored walker may sit at the end of its node; it then moves on without a word.
      if (w->word_index >= w->node_words) {
        next_node(w, ops, user);
        return 1;
      }
      const uint32_t address = resolve(ops, user, w->current_address + 4u * w->word_index + 4u);
      if (w->emit_enabled) {
        const uint32_t word = ops->read_word(user, address);
        if (ops->emit_word) ops->emit_word(user, address, word);
      }
      w->word_index++;
      w->steps++;
      if (w->word_index >= w->node_words) next_node(w, ops, user);
      return 1;
    }
    default: {
      if (w->nodes_visited >= w->node_limit) {
        end_walk(w, ops, user, 1);
        return 0;
      }
      w->current_address = resolve(ops, user, w->current_address);
      const uint32_t header = ops->read_word(user, w->current_address);
      if (ops->observe_header) ops->observe_header(user, w->current_address, header);
      w->node_words = header >> 24;
      w->next_address = header & kEndOfList;
      w->word_index = 0;
      w->nodes_visited++;
      w->steps++;
      if (w->node_words > 0) {
        w->phase = 2;
        w->emit_enabled = 1;
        return 0;
      }
      // Wraps rather than overflows: the count may come from a savestate.
      w->empty_nodes = static_cast<int32_t>(static_cast<uint32_t>(w->empty_nodes) + 1u);
      w->emit_enabled = static_cast<uint8_t>(
          ops->begin_node ? ops->begin_node(user, w->current_address, 0) != 0 : 1);
      if (w->next_address == kEndOfList) {
        end_walk(w, ops, user, 0);
        return 0;
      }
      w->current_address = resolve(ops, user, w->next_address);
      return 1;
    }
  }
}

}  // namespace

void dma_gpu_ll_start(DmaGpuLlWalker* w, uint32_t address, uint32_t limit) {
  memset(w, 0, sizeof *w);
  w->active = 1;
  w->phase = 1;
  w->start_address = address;
  w->current_address = address;
  w->wait = 1;
  w->node_limit = limit;
  w->empty_nodes = -1;
}

void dma_gpu_ll_advance(DmaGpuLlWalker* w, uint32_t cycles, const DmaLlOps* ops, void* user) {
  if (w == nullptr || ops == nullptr || ops->read_word == nullptr || cycles == 0 || !w->active) {
    return;
  }
  uint32_t budget = cycles;
  while (w->active) {
    if (w->wait > budget) {
      w->wait -= budget;
      return;
    }
    budget -= w->wait;
    w->wait = walker_step(w, ops, user);
  }
}

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLlWalker* w) {
  if (!w->active) return 0xFFFFFFFFu;
  return w->wait > 1 ? w->wait : 1;
}

void dma_gpu_ll_cancel(DmaGpuLlWalker* w) { memset(w, 0, sizeof *w); }

uint32_t gpu_ll_resolve_address(void*, uint32_t address) {
  return psx_mod_gpu_dma_resolve_address(address);
}

uint32_t gpu_ll_read_word(void*, uint32_t address) { return psx_read_word(address); }

void gpu_ll_observe_header(void*, uint32_t address, uint32_t header) {
  gpu_ws_validate_linked_list_header(address, header);
}

int gpu_ll_begin_node(void*, uint32_t address, uint32_t words) {
  gpu_ws_validate_linked_list_node(address, words);
  gpu_set_gp0_linked_list_node(address, words);
  return 1;
}

void gpu_ll_emit_word(void*, uint32_t address, uint32_t word) {
  gpu_set_gp0_source(address);
  gpu_write_gp0(word);
}

const DmaLlOps gpu_ll_ops = {gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
                             gpu_ll_begin_node,      gpu_ll_emit_word, gpu_ll_complete};
