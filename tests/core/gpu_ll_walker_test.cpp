// Linked-list walker: node order, word addresses, step timing, the node limit and the CPU
// hold of a channel-2 list.
#include "runtime/core/gpu_ll_walker.h"

#include <gtest/gtest.h>

#include "dma_fixture.h"
#include "gp0_recorder.h"

namespace {

class Walker : public DmaTest {
 protected:
  // Node A (2 words) -> node B (empty) -> node C (3 words), end.
  void build_three_nodes() {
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
    for (uint64_t i = 0; i < n && w.active; i++) {
      rec.now++;
      dma_gpu_ll_advance(&w, 1, &Gp0Recorder::ops, &rec);
    }
  }
  DmaGpuLlWalker w{};
  Gp0Recorder rec;
};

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
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
  dma_gpu_ll_advance(&w, 2, &Gp0Recorder::ops, &rec);
  ASSERT_EQ(rec.words.size(), 1u);  // first word of A
  EXPECT_EQ(w.phase, 3);
  EXPECT_EQ(w.wait, 1u);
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

TEST_F(Walker, CancelZeroesTheRecord) {
  build_three_nodes();
  dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_LIMIT);
  dma_gpu_ll_advance(&w, 3, &Gp0Recorder::ops, &rec);
  dma_gpu_ll_cancel(&w);
  const DmaGpuLlWalker zero{};
  EXPECT_EQ(memcmp(&w, &zero, sizeof w), 0);
  EXPECT_EQ(rec.completions, 0);
}

// Channel 2 in list mode, stepped by dma_advance.
TEST_F(Walker, ChannelTwoListCompletesWithMadrAtEndAndIrq) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_GPU));
  start(DMA_CH_GPU, 0x80001000u, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  EXPECT_EQ(dma_gpu_linked_list_active(), 1);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(7);
  EXPECT_TRUE(busy(DMA_CH_GPU));
  EXPECT_FALSE(irq3());
  dma_advance(1);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(DMA_CH_GPU)), 0xFFFFFFu);
  EXPECT_TRUE(irq3());
  EXPECT_EQ(dma_get_dicr() & dicr_flag(DMA_CH_GPU), dicr_flag(DMA_CH_GPU));
  DmaGpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.starts, 1u);
  EXPECT_EQ(st.completions, 1u);
  EXPECT_EQ(st.last_nodes, 3u);
}

TEST_F(Walker, LastNodeEmptyEndsWithMadrEndMarker) {
  put(0x1000, 0x01002000u);
  put(0x1004, 0x12345678u);
  put(0x2000, 0x00FFFFFFu);
  enable(DMA_CH_GPU);
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  dma_advance(100);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(DMA_CH_GPU)), 0xFFFFFFu);
}

TEST_F(Walker, SelfLoopStopsAtTheGpuNodeLimitWithMadrAtTheNode) {
  put(0x4000, 0x00004000u);
  enable(DMA_CH_GPU);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_GPU));
  start(DMA_CH_GPU, 0x4000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  dma_advance(262144);
  EXPECT_TRUE(busy(DMA_CH_GPU));
  dma_advance(1);  // the 262,145th cycle finds the limit reached
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(DMA_CH_GPU)), 0x4000u);
  EXPECT_TRUE(irq3());  // an over-long list still completes normally
  DmaGpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.last_nodes, 262144u);
}

TEST_F(Walker, RetriggerKeepsTheWalk) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  dma_advance(3);
  dma_write(dma_chcr(DMA_CH_GPU), CHCR_SYNC2 | CHCR_FROM_RAM | CHCR_BUSY);
  dma_advance(5);  // 3 + 5 = the list's 8 cycles: the walk was not restarted
  EXPECT_FALSE(busy(DMA_CH_GPU));
  DmaGpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.starts, 1u);
  EXPECT_EQ(st.retriggers, 1u);
}

TEST_F(Walker, CancelDuringAWalkRecordsItAndDoesNotComplete) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_GPU));
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  dma_advance(4);
  dma_write(dma_chcr(DMA_CH_GPU), CHCR_SYNC2 | CHCR_FROM_RAM);
  EXPECT_EQ(dma_gpu_linked_list_active(), 0);
  dma_advance(100);
  EXPECT_EQ(dma_read(dma_madr(DMA_CH_GPU)), 0x1000u);
  EXPECT_EQ(dma_get_dicr() & dicr_flag(DMA_CH_GPU), 0u);
  EXPECT_FALSE(irq3());
  DmaGpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.cancels, 1u);
  EXPECT_EQ(st.completions, 0u);
  EXPECT_EQ(st.cancel_ring[0].steps, 4u);  // headers A and B, A0, A1
  EXPECT_EQ(st.cancel_ring[0].nodes, 2u);
}

TEST_F(Walker, RenderPassWalksTheWholeListAtOnce) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  g_psx_render_pass_active = 1;
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  g_psx_render_pass_active = 0;
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(DMA_CH_GPU)), 0xFFFFFFu);
}

TEST_F(Walker, CpuHoldAdvancesGuestTimeUntilTheWalkEnds) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_GPU));
  psx_in_device_service = 0;
  const uint64_t before = psx_get_cycle_count();
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(psx_get_cycle_count() - before, 8u);
  EXPECT_TRUE(irq3());
  DmaGpuHoldTotals totals;
  uint32_t count = 0;
  const DmaGpuHoldRecord* ring = dma_debug_get_gpu_hold(&totals, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ring[0].cycles, 8u);
  EXPECT_EQ(ring[0].steps, 8u);
  EXPECT_EQ(ring[0].still_active, 0);
  EXPECT_EQ(totals.holds, 1u);
}

TEST_F(Walker, CpuHoldTakesThePendingBatch) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  psx_in_device_service = 0;
  g_psx_cyc_batch = 5;
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  // The first hold step is 1 + the 5 batched cycles, which the walk spends too; the walk's
  // 8 cycles then end at counter 8, with nothing left in the batch.
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(psx_cycle_count, 8u);
}

TEST_F(Walker, NoHoldWhileGuestTimeIsFrozen) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  psx_in_device_service = 0;
  g_psx_guest_time_frozen = 1;
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  g_psx_guest_time_frozen = 0;
  EXPECT_TRUE(busy(DMA_CH_GPU));
  uint32_t count = 0;
  dma_debug_get_gpu_hold(nullptr, &count);
  EXPECT_EQ(count, 0u);
}

}  // namespace
