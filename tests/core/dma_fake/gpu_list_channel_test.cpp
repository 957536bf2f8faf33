// DMA channel 2 in linked-list mode: completion, MADR, the node limit, re-triggers,
// cancellation, render passes and the CPU hold.
#include <gtest/gtest.h>

#include "core/dma_fixture.h"
#include "dma_devices_fake.h"
#include "runtime/core/gpu_ll_walker.h"

namespace {

// The fake devices are reset after the base set-up, so every test starts from the same device
// state.
class ListChannel : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    dmafake::reset();
  }
  // Node A (2 words) -> node B (empty) -> node C (3 words), end.
  void build_three_nodes() {
    // Each header holds the node's word count in its top byte and the next node's address in its
    // low 24 bits. 0x02002000 means 2 words, then 0x2000. 0x03FFFFFF means 3 words and the
    // 0xFFFFFF end marker.
    put(0x1000, 0x02002000u);
    put(0x1004, 0xA0000001u);
    put(0x1008, 0xA0000002u);
    put(0x2000, 0x00003000u);
    put(0x3000, 0x03FFFFFFu);
    put(0x3004, 0xC0000001u);
    put(0x3008, 0xC0000002u);
    put(0x300C, 0xC0000003u);
  }
};

// Channel 2 in list mode, stepped by dma_advance.
TEST_F(ListChannel, ChannelTwoListCompletesWithMadrAtEndAndIrq) {
  // The three nodes take one cycle per header and one per word: 3 + 2 + 0 + 3 = 8. The channel is
  // still busy after 7 cycles. MADR ends on the end marker.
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

// When the last node is empty, MADR still ends at 0xFFFFFF.
TEST_F(ListChannel, LastNodeEmptyEndsWithMadrEndMarker) {
  put(0x1000, 0x01002000u);
  put(0x1004, 0x12345678u);
  put(0x2000, 0x00FFFFFFu);
  enable(DMA_CH_GPU);
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  dma_advance(100);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(DMA_CH_GPU)), 0xFFFFFFu);
}

// Each visit to the self-linked empty node costs one cycle. The limit of 262144 nodes is noticed
// on the following cycle. MADR stays at the node, the walker record sets its error flag at byte 3,
// and the stats report 262144 nodes.
TEST_F(ListChannel, SelfLoopStopsAtTheGpuNodeLimitWithMadrAtTheNode) {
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
  uint8_t body[DMA_SNAPSHOT_BYTES];
  ASSERT_TRUE(dma_snapshot_write(body));
  EXPECT_EQ(body[146 + 3], 1);  // the walker's error flag
  DmaGpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.last_nodes, 262144u);
}

// The retrigger write does not restart the walk, since it ends on the list's original 8-cycle
// schedule. It is counted separately from starts.
TEST_F(ListChannel, RetriggerKeepsTheWalk) {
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

// Cancelling after 4 steps leaves MADR at the list start. It sets no flag and raises no IRQ. The
// cancel ring records how far the walk had got.
TEST_F(ListChannel, CancelDuringAWalkRecordsItAndDoesNotComplete) {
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

// While a render pass is active, the whole list is walked during the CHCR write, and MADR ends on
// the end marker.
TEST_F(ListChannel, RenderPassWalksTheWholeListAtOnce) {
  build_three_nodes();
  enable(DMA_CH_GPU);
  g_psx_render_pass_active = 1;
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  g_psx_render_pass_active = 0;
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(DMA_CH_GPU)), 0xFFFFFFu);
}

// With psx_in_device_service cleared, the CHCR write advances guest time by exactly the walk's 8
// cycles. One hold record is logged, with 8 cycles and 8 steps, and the walk is no longer active.
TEST_F(ListChannel, CpuHoldAdvancesGuestTimeUntilTheWalkEnds) {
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

// g_psx_cyc_batch holds 5 cycles not yet counted when the walk starts.
TEST_F(ListChannel, CpuHoldTakesThePendingBatch) {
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

// While guest time is frozen, the start does not hold the CPU. The walk stays active, and no hold
// record is logged.
TEST_F(ListChannel, NoHoldWhileGuestTimeIsFrozen) {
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
