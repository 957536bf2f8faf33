// DMA channels against recording device fakes: what reaches GP0, the MDEC, the SPU and RAM,
// in which order, from which addresses and at which cycle.
#include <gtest/gtest.h>

#include <vector>

#include "core/dma_fixture.h"
#include "dma_devices_fake.h"

namespace {

using dmafake::state;

// Adds the recording device fakes to the DMA fixture; they are cleared again after the base setup
// so a test sees only what its own transfers send.
class DmaFake : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    dmafake::reset();
  }
  // Source addresses of the GP0 words in arrival order; together with gp0_words() a test checks
  // each word against the RAM address it was read from.
  static std::vector<uint32_t> sources() {
    std::vector<uint32_t> out;
    for (const dmafake::Gp0Word& w : state().gp0) out.push_back(w.source);
    return out;
  }
  static std::vector<uint32_t> gp0_words() {
    std::vector<uint32_t> out;
    for (const dmafake::Gp0Word& w : state().gp0) out.push_back(w.word);
    return out;
  }
};

using Words = std::vector<uint32_t>;

TEST_F(DmaFake, ThreeNodeListReachesGp0InGuestTime) {
  // Linked list: a header's top byte is its word count and its low 24 bits the next node. A at
  // 0x1000 carries 2 words and links to B at 0x2000 (0 words), which links to C at 0x3000 (3
  // words); C's 0xFFFFFF link ends the list.
  put(0x1000, 0x02002000u);
  put(0x1004, 0xA1u);
  put(0x1008, 0xA2u);
  put(0x2000, 0x00003000u);
  put(0x3000, 0x03FFFFFFu);
  put(0x3004, 0xC1u);
  put(0x3008, 0xC2u);
  put(0x300C, 0xC3u);
  enable(DMA_CH_GPU);
  start(DMA_CH_GPU, 0x1000, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  // Words seen after each cycle: node A (2 words) costs 3, B 1, C (3 words) 4.
  const size_t seen[] = {0, 1, 2, 2, 2, 3, 4, 5};
  // Each header costs a cycle and sends nothing, so the count stays at 2 after cycles 3, 4 and 5
  // while B's and C's headers are read.
  for (size_t t = 0; t < 8; t++) {
    dma_advance(1);
    EXPECT_EQ(state().gp0.size(), seen[t]) << "cycle " << t + 1;
  }
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(sources(), (Words{0x1004, 0x1008, 0x3004, 0x3008, 0x300C}));
  EXPECT_EQ(gp0_words(), (Words{0xA1, 0xA2, 0xC1, 0xC2, 0xC3}));
}

TEST_F(DmaFake, GpuBlockWordsCarryTheirAddressesAcrossTheEndOfRam) {
  enable(DMA_CH_GPU);
  put(0x1FFFF8, 0x11);
  put(0x1FFFFC, 0x22);
  put(0x0, 0x33);
  put(0x4, 0x44);
  // BCR 0x00020002 is two blocks of two words; the KSEG0 MADR 0x801FFFF8 folds to 0x1FFFF8, so the
  // third word comes from 0x0 and MADR ends at 0x8.
  start(DMA_CH_GPU, 0x801FFFF8u, 0x00020002u, CHCR_SYNC1 | CHCR_FROM_RAM);
  EXPECT_EQ(sources(), (Words{0x1FFFF8, 0x1FFFFC, 0x0, 0x4}));
  EXPECT_EQ(gp0_words(), (Words{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(dma_read(dma_madr(2)), 0x8u);

  dmafake::reset();
  dma_advance(4);
  // Stepping down three words from 0x4 reads 0x4 and 0x0, wraps to 0x1FFFFC and leaves MADR one
  // word lower at 0x1FFFF8.
  start(DMA_CH_GPU, 0x4, 0x00010003u, CHCR_SYNC1 | CHCR_FROM_RAM | CHCR_STEP_DOWN);
  EXPECT_EQ(sources(), (Words{0x4, 0x0, 0x1FFFFC}));
  EXPECT_EQ(dma_read(dma_madr(2)), 0x1FFFF8u);
}

TEST_F(DmaFake, GpuReadBlocksGoToRam) {
  enable(DMA_CH_GPU);
  // Without CHCR_FROM_RAM the words come from the GPUREAD fake, which counts up from 0x1000; the
  // fourth word stays 0 because BCR asks for three.
  start(DMA_CH_GPU, 0x2000, 0x00010003u, CHCR_SYNC1);
  EXPECT_EQ(get(0x2000), 0x1000u);
  EXPECT_EQ(get(0x2004), 0x1001u);
  EXPECT_EQ(get(0x2008), 0x1002u);
  EXPECT_EQ(get(0x200C), 0u);
}

TEST_F(DmaFake, MdecInputRunsSplitAtTheEndOfRamAndWrap) {
  enable(DMA_CH_MDEC_IN);
  put(0x1FFFF8, 0x11);
  put(0x1FFFFC, 0x22);
  put(0x0, 0x33);
  put(0x4, 0x44);
  start(0, 0x1FFFF8u, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);
  dma_advance(4);
  EXPECT_EQ(state().mdec_in, (Words{0x11, 0x22, 0x33, 0x44}));
  // The bulk MDEC write is cut at the end of RAM: two words up to 0x1FFFFC, then two from 0x0.
  EXPECT_EQ(state().mdec_in_runs, (Words{2, 2}));
  EXPECT_FALSE(busy(0));
}

TEST_F(DmaFake, MdecInputStallsWhileTheMdecIsFullAndResumes) {
  enable(DMA_CH_MDEC_IN);
  for (uint32_t i = 0; i < 8; i++) put(0x4000 + 4 * i, 0x100 + i);
  state().mdec_in_room = 3;
  start(0, 0x4000, 0x00010008u, CHCR_SYNC1 | CHCR_FROM_RAM);
  // Only three words fit, so MADR stops at 0x4000 + 3 * 4 = 0x400C and no event is reported while
  // the MDEC is full.
  dma_advance(10);
  EXPECT_EQ(state().mdec_in.size(), 3u);
  EXPECT_EQ(dma_read(dma_madr(0)), 0x400Cu);
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);  // nothing to do until it drains
  state().mdec_in_room = 100;
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  // Ten cycles were advanced but only three spent, so the seven left cover the remaining five
  // words.
  dma_advance(1);  // credit left from before pays for the rest
  EXPECT_FALSE(busy(0));
  EXPECT_EQ(state().mdec_in, (Words{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}));
}

TEST_F(DmaFake, MdecInputDecrementingGoesWordByWord) {
  enable(DMA_CH_MDEC_IN);
  put(0x8, 1);
  put(0x4, 2);
  put(0x0, 3);
  start(0, 0x8, 0x00010003u, CHCR_SYNC1 | CHCR_FROM_RAM | CHCR_STEP_DOWN);
  dma_advance(3);
  EXPECT_EQ(state().mdec_in, (Words{1, 2, 3}));
  // Decrementing skips the bulk path, so no runs are recorded; after 0x8, 0x4 and 0x0, MADR wraps
  // to 0x1FFFFC.
  EXPECT_TRUE(state().mdec_in_runs.empty());
  EXPECT_EQ(dma_read(dma_madr(0)), 0x1FFFFCu);
}

TEST_F(DmaFake, MdecOutputCostsFourteenCyclesAWord) {
  enable(DMA_CH_MDEC_OUT);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(1));
  state().mdec_out = {0xA, 0xB, 0xC};
  start(1, 0x3000, 0x00010003u, CHCR_SYNC1);
  // Three words at 14 cycles each finish at cycle 42: the first lands at 14, and at 14 + 27 = 41
  // the channel is still busy.
  EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
  dma_advance(13);
  EXPECT_EQ(get(0x3000), 0u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_EQ(get(0x3000), 0xAu);
  EXPECT_EQ(dma_read(dma_madr(1)), 0x3004u);
  dma_advance(27);
  EXPECT_TRUE(busy(1));
  dma_advance(1);
  EXPECT_FALSE(busy(1));
  EXPECT_EQ(get(0x3004), 0xBu);
  EXPECT_EQ(get(0x3008), 0xCu);
  EXPECT_TRUE(irq3());
}

TEST_F(DmaFake, SpuWordsInOrderBothWays) {
  enable(DMA_CH_SPU);
  put(0x6000, 1);
  put(0x6004, 2);
  put(0x6008, 3);
  start(DMA_CH_SPU, 0x6000, 0x00010003u, CHCR_SYNC1 | CHCR_FROM_RAM);
  // RAM-to-SPU words reach the fake at start, before any cycles pass; reads come from the fake's
  // counter starting at 0x5000.
  EXPECT_EQ(state().spu_written, (Words{1, 2, 3}));
  dma_advance(3 * 48);
  start(DMA_CH_SPU, 0x7000, 0x00010002u, CHCR_SYNC1);
  EXPECT_EQ(get(0x7000), 0x5000u);
  EXPECT_EQ(get(0x7004), 0x5001u);
}

TEST_F(DmaFake, CdromSectorIntoRamWithCaptureLogAndCodeMarks) {
  enable(DMA_CH_CDROM);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(3));
  for (uint32_t i = 0; i < 8; i++) state().cd_fifo.push_back(0xC0 + i);
  state().cd_lba = 4321;
  // Eight words at one cycle each: after three, 0x40000 to 0x40008 are filled, the whole 32-byte
  // destination was reported to capture once up front, and each word was marked executable on its
  // own.
  start(DMA_CH_CDROM, 0x80040000u, 8, CHCR_TRIGGER);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(3);
  EXPECT_EQ(get(0x40000), 0xC0u);
  EXPECT_EQ(get(0x40008), 0xC2u);
  EXPECT_EQ(get(0x4000C), 0u);
  ASSERT_EQ(state().captured_before.size(), 1u);
  EXPECT_EQ(state().captured_before[0].addr, 0x40000u);
  EXPECT_EQ(state().captured_before[0].len, 32u);
  ASSERT_EQ(state().marked.size(), 3u);
  EXPECT_EQ(state().marked[2].addr, 0x40008u);
  EXPECT_EQ(state().marked[2].len, 4u);
  EXPECT_TRUE(busy(DMA_CH_CDROM));
  EXPECT_FALSE(irq3());

  // The last five words finish here; only then come the interrupt, the after-capture of all 32
  // bytes and one log entry with the drive's Setloc LBA.
  dma_advance(10);
  EXPECT_EQ(get(0x4001C), 0xC7u);
  EXPECT_FALSE(busy(DMA_CH_CDROM));
  EXPECT_TRUE(irq3());
  EXPECT_EQ(state().captured_before.size(), 1u);
  ASSERT_EQ(state().captured_after.size(), 1u);
  EXPECT_EQ(state().captured_after[0].addr, 0x40000u);
  EXPECT_EQ(state().captured_after[0].len, 32u);
  ASSERT_EQ(cd_dma_log_get_total(), 1u);
  uint32_t lba, addr, len;
  cd_dma_log_get_entry(0, &lba, &addr, &len);
  EXPECT_EQ(lba, 4321u);
  EXPECT_EQ(addr, 0x40000u);
  EXPECT_EQ(len, 32u);
}

TEST_F(DmaFake, CdromWaitsForTheDriveBetweenWords) {
  enable(DMA_CH_CDROM);
  state().cd_fifo = {1, 2};
  // Four words are wanted but the FIFO holds two, so the channel ends up waiting with no event
  // pending.
  start(DMA_CH_CDROM, 0x40000, 4, 0);
  dma_advance(10);
  EXPECT_EQ(get(0x40004), 2u);
  EXPECT_TRUE(busy(DMA_CH_CDROM));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  state().cd_fifo = {3, 4};
  dma_advance(1);  // unspent credit from the first advance moves both
  EXPECT_FALSE(busy(DMA_CH_CDROM));
  EXPECT_EQ(get(0x4000C), 4u);
}

TEST_F(DmaFake, CdromIntoTheHighRangeOrSteppingDownIsNotCapturedOrLogged) {
  enable(DMA_CH_CDROM);
  state().cd_lba = 7;
  state().cd_fifo = {1, 2};
  start(DMA_CH_CDROM, 0x1C0000u, 2, 0);
  dma_advance(2);
  EXPECT_FALSE(busy(DMA_CH_CDROM));
  EXPECT_EQ(get(0x1C0004), 2u);
  EXPECT_TRUE(state().captured_before.empty());
  EXPECT_TRUE(state().captured_after.empty());

  state().cd_fifo = {5, 6};
  // Stepping down writes 0x50000 then 0x4FFFC and gets no after-capture or log entry.
  start(DMA_CH_CDROM, 0x50000u, 2, CHCR_STEP_DOWN);
  dma_advance(2);
  EXPECT_EQ(get(0x50000), 5u);
  EXPECT_EQ(get(0x4FFFC), 6u);
  EXPECT_EQ(state().captured_before.size(), 1u);  // before the first word it is still told
  EXPECT_TRUE(state().captured_after.empty());
  EXPECT_EQ(cd_dma_log_get_total(), 0u);
}

TEST_F(DmaFake, CdromZeroLowHalfTakesTheSectorSize) {
  enable(DMA_CH_CDROM);
  state().cd_sector_words = 585;  // 2340 bytes
  // A zero BCR low half takes the drive's sector size of 585 words; at one cycle a word the
  // interrupt is 585 cycles away.
  start(DMA_CH_CDROM, 0x40000, 0x00010000u, 0);
  DmaDebugState st;
  dma_debug_get_state(&st);
  EXPECT_EQ(st.ch[3].remaining_words, 585u);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 585u);
}

TEST_F(DmaFake, CdromCancelClearsTheTransfer) {
  enable(DMA_CH_CDROM);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(3));
  state().cd_fifo = {1, 2, 3, 4};
  start(DMA_CH_CDROM, 0x40000, 4, 0);
  dma_advance(2);
  // Writing CHCR 0 after two words cancels the transfer: no third word and no interrupt, and the
  // history entry is closed with two words done.
  dma_write(dma_chcr(3), 0);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  dma_advance(10);
  EXPECT_EQ(get(0x40008), 0u);
  EXPECT_FALSE(irq3());
  uint32_t n = 0;
  const DmaCdromHistoryEntry* h = dma_debug_get_cdrom_history(&n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(h[0].closed, 1u);
  EXPECT_EQ(h[0].words_done, 2u);
  EXPECT_EQ(h[0].first_words[1], 2u);
}

}  // namespace
