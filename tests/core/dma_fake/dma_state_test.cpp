// DMA savestate section: layout, round trip, refused bodies and the walker checks.
#include <gtest/gtest.h>

#include "core/dma_fixture.h"
#include "runtime/core/gpu_ll_walker.h"

namespace {

using DmaState = DmaTest;

constexpr uint32_t kWalker = 146;  // walker record offset
constexpr uint32_t kTimers = 190;  // completion timers offset

uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24; }
void set_le32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

class DmaStateBusy : public DmaState {
 protected:
  // A walk two cycles into node A, an SPU completion pending, an MDEC input half done.
  void SetUp() override {
    DmaState::SetUp();
    put(0x1000, 0x02FFFFFFu);
    for (uint32_t ch : {0u, 2u, 4u}) enable(ch);
    dma_write(DMA_DICR, DICR_MASTER | dicr_enable(2) | dicr_enable(4) | 0x8000u);
    start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
    start(DMA_CH_SPU, 0x2000, 0x00010002u, CHCR_SYNC1 | CHCR_FROM_RAM);  // 96 cycles
    start(0, 0x3000, 0x00010008u, CHCR_SYNC1 | CHCR_FROM_RAM);
    dma_advance(2);
    dma_write_masked(dma_madr(6), 0x00ABCDEFu, 0xFFFFFFFFu);
    ASSERT_TRUE(dma_snapshot_write(body));
  }
  uint8_t body[DMA_SNAPSHOT_BYTES];
};

TEST_F(DmaStateBusy, LayoutOfTheBody) {
  EXPECT_EQ(dma_snapshot_bytes(), 253u);
  EXPECT_EQ(le32(body + 0), 0x3008u);                         // MADR 0 after 2 words
  EXPECT_EQ(le32(body + 72), 0x00ABCDEFu);                    // MADR 6
  EXPECT_EQ(le32(body + 84), dma_get_dpcr());
  EXPECT_EQ(le32(body + 88), DICR_MASTER | dicr_enable(2) | dicr_enable(4) | 0x8000u);
  EXPECT_EQ(body[92], 1);                                     // MDEC-in active
  EXPECT_EQ(le32(body + 92 + 2), 8u);                         // total
  EXPECT_EQ(le32(body + 92 + 6), 6u);                         // remaining
  EXPECT_EQ(body[kWalker], 1);                                // walker active
  EXPECT_EQ(body[kWalker + 1], 3);                            // emitting words
  EXPECT_EQ(le32(body + kWalker + 4), 0x1000u);               // start address
  EXPECT_EQ(le32(body + kWalker + 16), 2u);                   // node words
  EXPECT_EQ(le32(body + kWalker + 20), 1u);                   // word index
  EXPECT_EQ(le32(body + kWalker + 32), DMA_GPU_LL_NODE_LIMIT);
  EXPECT_EQ(le32(body + kWalker + 40), 0xFFFFFFFFu);          // empty nodes -1
  EXPECT_EQ(body[kTimers + 9 * 4], 1);                        // SPU timer active
  EXPECT_EQ(le32(body + kTimers + 9 * 4 + 1), 2u);            // words
  EXPECT_EQ(le32(body + kTimers + 9 * 4 + 5), 94u);           // cycles left
}

TEST_F(DmaStateBusy, RoundTripRestoresTheSameMachine) {
  dma_init();
  ASSERT_TRUE(dma_snapshot_read(body, sizeof body));
  uint8_t again[DMA_SNAPSHOT_BYTES];
  ASSERT_TRUE(dma_snapshot_write(again));
  EXPECT_EQ(memcmp(body, again, sizeof body), 0);
  EXPECT_EQ(dma_gpu_linked_list_active(), 1);
  dma_advance(1);  // the walk's last word
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 5u);  // MDEC-in: 5 words left after this cycle
  dma_advance(92);
  EXPECT_TRUE(busy(DMA_CH_SPU));
  dma_advance(1);
  EXPECT_FALSE(busy(DMA_CH_SPU));
}

TEST_F(DmaStateBusy, RefusesOtherLengthsWithoutChangingAnything) {
  dma_write(dma_madr(6), 0x1234);
  for (uint32_t len : {0u, 252u, 254u, 256u}) EXPECT_FALSE(dma_snapshot_read(body, len)) << len;
  EXPECT_FALSE(dma_snapshot_read(nullptr, DMA_SNAPSHOT_BYTES));
  EXPECT_FALSE(dma_snapshot_write(nullptr));
  EXPECT_EQ(dma_read(dma_madr(6)), 0x1234u);
}

TEST_F(DmaStateBusy, WalkerPastItsNodeFailsAfterRestoringRegistersAndRecords) {
  set_le32(body + kWalker + 20, 3);  // word index 3 of a 2-word node
  set_le32(body + 72, 0x5555u);      // MADR 6 in the body
  dma_init();
  EXPECT_FALSE(dma_snapshot_read(body, sizeof body));
  EXPECT_EQ(dma_read(dma_madr(6)), 0x5555u);             // registers restored
  DmaDebugState st;
  dma_debug_get_state(&st);
  EXPECT_EQ(st.ch[0].remaining_words, 6u);               // records before the walker too
  EXPECT_EQ(dma_gpu_linked_list_active(), 0);            // the walker was not taken
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 6u);                // nor the timers after it

  set_le32(body + kWalker + 20, 1);
  body[kWalker + 1] = 4;  // no such phase
  EXPECT_FALSE(dma_snapshot_read(body, sizeof body));
}

TEST_F(DmaStateBusy, DicrBit31IsNeverStored) {
  set_le32(body + 88, 0xFFFFFFFFu);
  ASSERT_TRUE(dma_snapshot_read(body, sizeof body));
  uint8_t again[DMA_SNAPSHOT_BYTES];
  ASSERT_TRUE(dma_snapshot_write(again));
  EXPECT_EQ(le32(again + 88), 0x7FFF807Fu);
}

TEST_F(DmaState, RestoredNodeLimitIsClampedSoALoopEnds) {
  put(0x4000, 0x00004000u);  // empty node linked to itself
  enable(DMA_CH_GPU);
  start(DMA_CH_GPU, 0x4000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  uint8_t body[DMA_SNAPSHOT_BYTES];
  ASSERT_TRUE(dma_snapshot_write(body));
  set_le32(body + kWalker + 32, 0xFFFFFFFFu);  // node limit
  set_le32(body + kWalker + 24, 0xFFFFFFFFu);  // wait
  ASSERT_TRUE(dma_snapshot_read(body, sizeof body));
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(262145);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(2)), 0x4000u);  // ended with the error flag
  DmaGpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.last_nodes, DMA_GPU_LL_NODE_LIMIT);
}

}  // namespace
