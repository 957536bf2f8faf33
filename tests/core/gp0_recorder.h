// Test fake: a linked-list operations table that records what would reach GP0, each word
// with its guest address and the walker-relative cycle it arrived in. Addresses and words
// come through the GPU table's own resolve and read operations.
#pragma once
#include <stdint.h>

#include <vector>

#include "runtime/core/gpu_ll_walker.h"

struct Gp0Recorder {
  struct Word {
    uint32_t address, word;
    uint64_t cycle;
  };
  std::vector<Word> words;
  std::vector<uint32_t> header_addresses;
  std::vector<uint32_t> begun_nodes;
  uint64_t now = 0;  // advanced by the test
  int completions = 0;
  int last_error = -1;
  uint64_t completed_at = 0;

  static const DmaLlOps ops;
};

inline const DmaLlOps Gp0Recorder::ops = {
    gpu_ll_resolve_address,
    gpu_ll_read_word,
    [](void* u, uint32_t address, uint32_t) {
      static_cast<Gp0Recorder*>(u)->header_addresses.push_back(address);
    },
    [](void* u, uint32_t address, uint32_t) {
      static_cast<Gp0Recorder*>(u)->begun_nodes.push_back(address);
      return 1;
    },
    [](void* u, uint32_t address, uint32_t word) {
      Gp0Recorder* r = static_cast<Gp0Recorder*>(u);
      r->words.push_back({address, word, r->now});
    },
    [](void* u, int error) {
      Gp0Recorder* r = static_cast<Gp0Recorder*>(u);
      r->completions++;
      r->last_error = error;
      r->completed_at = r->now;
    },
};
