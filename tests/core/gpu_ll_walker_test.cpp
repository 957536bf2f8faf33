// Linked-list walker: node order, word addresses, step timing and the node limit, with the
// GP0 recorder as the far end.
#include "runtime/core/gpu_ll_walker.h"

#include <gtest/gtest.h>

#include "dma_fixture.h"
#include "gp0_recorder.h"

namespace {

// Each test lays out its list with put, starts the value-initialised walker w and drives it
// against the recorder rec, so no walker state carries over into a test.
class Walker : public DmaTest {
 protected:
  // Node A (2 words) -> node B (empty) -> node C (3 words), end.
  void build_three_nodes() {
    // A header holds the node's word count in its top byte and the next node's address in its low
    // 24 bits. 0x02002000 is two words followed by node 0x2000, and 0x03FFFFFF is three words
    // followed by the all-ones link that ends the list.
    put(0x1000, 0x02002000u);
    put(0x1004, 0xA0000001u);
    put(0x1008, 0xA0000002u);
    put(0x2000, 0x00003000u);
    put(0x3000, 0x03FFFFFFu);
    put(0x3004, 0xC0000001u);
    put(0x3008, 0xC0000002u);
    put(0x300C, 0xC0000003u);
  }
  // Steps one cycle at a time, stamping each recorded word with its cycle.
  void run_cycles(DmaGpuLlWalker& w, Gp0Recorder& rec, uint64_t n) {
    // rec.now is bumped before each advance, so the first cycle is 1 and each word is stamped with
    // the cycle that delivered it. The loop stops once the walker goes inactive, which leaves
    // rec.now at the completion cycle.
    for (uint64_t i = 0; i < n && w.active; i++) {
      rec.now++;
      dma_gpu_ll_advance(&w, 1, &Gp0Recorder::ops, &rec);
    }
  }
  DmaGpuLlWalker w{};
  Gp0Recorder rec;
};

// Completion is reported in the same cycle as node C's last word. steps counts one per header read
// plus one per payload word.
TEST_F(Walker, ThreeNodesReachGp0InOrderWithTheirAddressesAndTiming) {
  build_three_nodes();
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  run_cycles(w, rec, 100);
  // Node of n words: n + 1 cycles; empty node: 1 cycle. 3 + 1 + 4 = 8.
  const Gp0Recorder::Word expect[] = {
      {0x1004, 0xA0000001u, 2}, {0x1008, 0xA0000002u, 3}, {0x3004, 0xC0000001u, 6},
      {0x3008, 0xC0000002u, 7}, {0x300C, 0xC0000003u, 8},
  };
  ASSERT_EQ(rec.words.size(), 5u);
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(rec.words[i].address, expect[i].address) << i;
    EXPECT_EQ(rec.words[i].word, expect[i].word) << i;
    EXPECT_EQ(rec.words[i].cycle, expect[i].cycle) << i;
  }
  EXPECT_EQ(rec.header_addresses, (std::vector<uint32_t>{0x1000, 0x2000, 0x3000}));
  EXPECT_EQ(rec.begun_nodes, (std::vector<uint32_t>{0x1000, 0x2000, 0x3000}));
  EXPECT_EQ(rec.completions, 1);
  EXPECT_EQ(rec.last_error, 0);
  EXPECT_EQ(rec.completed_at, 8u);
  EXPECT_FALSE(w.active);
  EXPECT_EQ(w.nodes_visited, 3u);
  EXPECT_EQ(w.steps, 3u + 5u);
  EXPECT_EQ(w.empty_nodes, 0);
}

TEST_F(Walker, BudgetEndingInsideANodeResumesThere) {
  build_three_nodes();
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  // Right after start, the header read is one cycle away. The budget of 2 covers that read and the
  // first word of A; phase and wait pin the mid-node state that the next advance resumes from.
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
  dma_gpu_ll_advance(&w, 2, &Gp0Recorder::ops, &rec);
  ASSERT_EQ(rec.words.size(), 1u);  // first word of A
  EXPECT_EQ(w.phase, 3);
  EXPECT_EQ(w.wait, 1u);
  // Cycles 3 to 7 deliver A's second word, B's header, C's header and C's first two words, which
  // brings the total to four.
  dma_gpu_ll_advance(&w, 5, &Gp0Recorder::ops, &rec);  // cycles 3-7
  EXPECT_EQ(rec.words.size(), 4u);
  EXPECT_TRUE(w.active);
  dma_gpu_ll_advance(&w, 1000, &Gp0Recorder::ops, &rec);
  EXPECT_EQ(rec.words.size(), 5u);
  EXPECT_EQ(rec.completions, 1);
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu);
}

TEST_F(Walker, EndOfListHeaderCompletesAfterOneStep) {
  put(0x500, 0x00FFFFFFu);
  dma_gpu_ll_start(&w, 0x500, DMA_GPU_LL_NODE_LIMIT);
  run_cycles(w, rec, 10);
  EXPECT_EQ(rec.completions, 1);
  EXPECT_EQ(rec.completed_at, 1u);
  EXPECT_EQ(w.steps, 1u);
  EXPECT_TRUE(rec.words.empty());
}

// A self-linked node would otherwise never end. With a limit of 5, the sixth header is refused and
// completion reports error 1.
TEST_F(Walker, NodeLimitEndsALoopWithTheErrorFlag) {
  put(0x4000, 0x00004000u);  // an empty node linked to itself
  dma_gpu_ll_start(&w, 0x4000, 5);
  run_cycles(w, rec, 100);
  EXPECT_EQ(rec.completions, 1);
  EXPECT_EQ(rec.last_error, 1);
  EXPECT_EQ(w.error, 1);
  EXPECT_EQ(w.nodes_visited, 5u);
  EXPECT_EQ(rec.completed_at, 6u);  // five 1-cycle nodes, then the refused header
}

// Missing callbacks only drop their own effect, and the walk still finishes in 8 cycles. Without a
// read operation, or with no table at all, advance does nothing and the walker stays active.
TEST_F(Walker, MissingOperationsAreSkippedAndReadIsRequired) {
  build_three_nodes();
  const DmaLlOps read_only = {nullptr, gpu_ll_read_word, nullptr, nullptr, nullptr, nullptr};
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  dma_gpu_ll_advance(&w, 8, &read_only, nullptr);
  EXPECT_FALSE(w.active);
  EXPECT_EQ(w.steps, 8u);

  const DmaLlOps no_read = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  dma_gpu_ll_advance(&w, 8, &no_read, nullptr);
  dma_gpu_ll_advance(&w, 8, nullptr, nullptr);
  EXPECT_TRUE(w.active);
  EXPECT_EQ(w.steps, 0u);
}

// Returning 0 from begin_node keeps node A's words from the far end. The 8-cycle budget still
// finishes the list, so the skipped words keep their timing.
TEST_F(Walker, BeginNodeCanSuppressAWholeNode) {
  build_three_nodes();
  DmaLlOps ops = Gp0Recorder::ops;
  ops.begin_node = [](void*, uint32_t address, uint32_t) { return address == 0x1000 ? 0 : 1; };
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  dma_gpu_ll_advance(&w, 8, &ops, &rec);
  ASSERT_EQ(rec.words.size(), 3u);  // only node C; node A still costs its cycles
  EXPECT_EQ(rec.words[0].address, 0x3004u);
  EXPECT_FALSE(w.active);
}

// Cancelling mid-walk clears every byte of the record and reports no completion.
TEST_F(Walker, CancelZeroesTheRecord) {
  build_three_nodes();
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  dma_gpu_ll_advance(&w, 3, &Gp0Recorder::ops, &rec);
  dma_gpu_ll_cancel(&w);
  const DmaGpuLlWalker zero{};
  EXPECT_EQ(memcmp(&w, &zero, sizeof w), 0);
  EXPECT_EQ(rec.completions, 0);
}

}  // namespace
