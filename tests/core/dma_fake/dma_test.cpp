// DMA controller: registers, DICR interrupts, each channel's transfer and timing,
// cancellation and the scheduler queries.
#include "runtime/core/dma.h"

#include <gtest/gtest.h>

#include "core/dma_fixture.h"

namespace {

using Dma = DmaTest;

// Reset leaves DPCR at 0x07654321 and DICR at 0. MADR and BCR read back exactly as written,
// including the 0x80 top byte. The fourth word of each channel's 16-byte block, at offset 0xC,
// holds nothing.
TEST_F(Dma, ResetValuesAndRegisterWindow) {
  EXPECT_EQ(dma_read(DMA_DPCR), 0x07654321u);
  EXPECT_EQ(dma_read(DMA_DICR), 0u);
  dma_write(dma_madr(3), 0x80012345u);
  dma_write(dma_bcr(3), 0x00100200u);
  EXPECT_EQ(dma_read(dma_madr(3)), 0x80012345u);
  EXPECT_EQ(dma_read(dma_bcr(3)), 0x00100200u);
  dma_write(dma_madr(3) + 0xC, 0xFFFFFFFFu);  // offset C: reads 0, writes ignored
  EXPECT_EQ(dma_read(dma_madr(3) + 0xC), 0u);

  // Accesses off a word boundary, and the two unused words at 0x1F8010F8 and 0x1F8010FC, go to the
  // open-bus counters. Here that is two reads and two writes. The final MADR 3 check shows that
  // the write at offset +2 did not reach the register.
  const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
  EXPECT_EQ(dma_read(dma_madr(3) + 1), 0u);  // not on a word boundary
  dma_write(dma_madr(3) + 2, 0);
  EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
  dma_write(0x1F8010FCu, 1);
  EXPECT_EQ(g_io_openbus_reads - reads, 2u);
  EXPECT_EQ(g_io_openbus_writes - writes, 2u);
  EXPECT_EQ(dma_read(dma_madr(3)), 0x80012345u);
}

// Only the bits under the mask are replaced. Under 0x0000FF00, 0x11223344 takes byte 1 from
// 0xAABBCCDD, giving 0x1122CC44. Clearing DPCR's top byte turns 0x07654321 into 0x00654321.
TEST_F(Dma, MaskedWritesMergeUnderTheMask) {
  dma_write(dma_madr(0), 0x11223344u);
  dma_write_masked(dma_madr(0), 0xAABBCCDDu, 0x0000FF00u);
  EXPECT_EQ(dma_read(dma_madr(0)), 0x1122CC44u);
  dma_write_masked(DMA_DPCR, 0x00000000u, 0xFF000000u);
  EXPECT_EQ(dma_read(DMA_DPCR), 0x00654321u);
  // A CHCR write whose mask leaves out bit 24 starts nothing.
  enable(DMA_CH_OTC);
  dma_write(dma_madr(6), 0x100);
  dma_write(dma_bcr(6), 1);
  // The mask 0xFFFF does not cover CHCR_BUSY, so the busy bit never reaches CHCR. RAM at 0x100
  // stays 0, which shows the ordering-table clear did not run. The low 16 bits are still stored.
  dma_write_masked(dma_chcr(6), 0xFFFFFFFFu, 0x0000FFFFu);
  EXPECT_EQ(get(0x100), 0u);
  EXPECT_EQ(dma_read(dma_chcr(6)), 0x0000FFFFu);
}

TEST_F(Dma, DicrWritableBitsFlagsAndBit31) {
  // All ones read back as 0x80FF807F, made of 0x7F, 0x8000, 0xFF0000 and bit 31. The flag bits
  // 24-30 read 0 because writing 1 to a flag acknowledges it.
  dma_write(DMA_DICR, 0xFFFFFFFFu);
  // Bits 7-14 do not exist; bit 15 forces bit 31, which rises and raises IRQ 3.
  EXPECT_EQ(dma_read(DMA_DICR), 0x80FF807Fu);
  EXPECT_TRUE(irq3());
  ack_irqs();
  // With bit 15 cleared and no flags set, bit 31 falls, so no new IRQ 3 appears.
  dma_write(DMA_DICR, DICR_MASTER);
  EXPECT_EQ(dma_read(DMA_DICR), DICR_MASTER);
  EXPECT_FALSE(irq3());
}

// The channel flag, IRQ 3 and bit 31 appear together only when both the channel's DICR enable and
// the master enable are set. An enable for a different channel does not count.
TEST_F(Dma, CompletionFlagNeedsChannelEnableAndMaster) {
  enable(DMA_CH_PIO);
  struct Case {
    uint32_t dicr;
    bool flag;
  };
  const Case cases[] = {
      {0, false},
      {dicr_enable(DMA_CH_PIO), false},
      {DICR_MASTER, false},
      {DICR_MASTER | dicr_enable(DMA_CH_OTC), false},
      {DICR_MASTER | dicr_enable(DMA_CH_PIO), true},
  };
  for (const Case& c : cases) {
    // OR-ing in 0x7F000000 writes 1 to every flag bit, which clears any flags left by the previous
    // case. The next case then starts from no flags.
    dma_write(DMA_DICR, c.dicr | 0x7F000000u);  // also acknowledges old flags
    ack_irqs();
    // PIO with a BCR of 1 and CHCR 0 completes during the CHCR write, so DICR and I_STAT can be
    // checked right after start.
    start(DMA_CH_PIO, 0x100, 1, 0);
    EXPECT_EQ((dma_read(DMA_DICR) & dicr_flag(DMA_CH_PIO)) != 0, c.flag) << std::hex << c.dicr;
    EXPECT_EQ(irq3(), c.flag) << std::hex << c.dicr;
    EXPECT_EQ((dma_read(DMA_DICR) >> 31) != 0, c.flag);
  }
}

// IRQ 3 is raised only when bit 31 goes from 0 to 1, never while it stays high.
TEST_F(Dma, FlagAcknowledgeAndIrqOnlyOnTheRisingEdge) {
  enable(DMA_CH_PIO);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_PIO));
  start(DMA_CH_PIO, 0x100, 1, 0);
  EXPECT_TRUE(irq3());
  ack_irqs();
  start(DMA_CH_PIO, 0x100, 1, 0);  // flag still set: bit 31 does not rise again
  EXPECT_FALSE(irq3());
  // Writing the flag bit as 1 acknowledges it, so the readback shows only the enables. The next
  // completion can then raise bit 31 again.
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_PIO) | dicr_flag(DMA_CH_PIO));
  EXPECT_EQ(dma_read(DMA_DICR), DICR_MASTER | dicr_enable(DMA_CH_PIO));
  start(DMA_CH_PIO, 0x100, 1, 0);
  EXPECT_TRUE(irq3());
  // Enabling the master with a flag already pending raises at once.
  dma_write(DMA_DICR, dicr_enable(DMA_CH_PIO));
  ack_irqs();
  EXPECT_EQ(dma_read(DMA_DICR) & dicr_flag(DMA_CH_PIO), dicr_flag(DMA_CH_PIO));
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_PIO));
  EXPECT_TRUE(irq3());
}

// A channel started while its DPCR enable is clear moves no data, but CHCR still reads busy.
// Setting the enable later does not start the pending transfer.
TEST_F(Dma, NothingStartsWithoutTheDpcrEnable) {
  dma_write(dma_madr(6), 0x100);
  dma_write(dma_bcr(6), 2);
  dma_write(dma_chcr(6), CHCR_BUSY | CHCR_TRIGGER);
  EXPECT_EQ(get(0x100), 0u);
  EXPECT_TRUE(busy(6));
  enable(DMA_CH_OTC);  // enabling later does not start it
  EXPECT_EQ(get(0x100), 0u);
  EXPECT_TRUE(busy(6));
}

// The table is built downward from MADR. Each entry holds the address of the entry below it,
// written without the 0x80 segment bits. The last of the 4 entries, at 0x100004, gets the 0xFFFFFF
// end marker. The words on either side stay untouched. MADR is not advanced. CHCR keeps only
// step-down once BUSY and TRIGGER clear. The transfer completes during the write.
TEST_F(Dma, OrderingTableClear) {
  enable(DMA_CH_OTC);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_OTC));
  put(0x100000, 0xDEADBEEFu);
  put(0x100014, 0xDEADBEEFu);
  start(DMA_CH_OTC, 0x80100010u, 4, CHCR_TRIGGER | CHCR_STEP_DOWN);
  EXPECT_EQ(get(0x100010), 0x10000Cu);
  EXPECT_EQ(get(0x10000C), 0x100008u);
  EXPECT_EQ(get(0x100008), 0x100004u);
  EXPECT_EQ(get(0x100004), 0xFFFFFFu);
  EXPECT_EQ(get(0x100000), 0xDEADBEEFu);
  EXPECT_EQ(get(0x100014), 0xDEADBEEFu);
  EXPECT_EQ(dma_read(dma_madr(6)), 0x80100010u);
  EXPECT_EQ(dma_read(dma_chcr(6)), CHCR_STEP_DOWN);
  EXPECT_TRUE(irq3());
  EXPECT_EQ(dma_read(DMA_DICR), 0x80000000u | dicr_flag(6) | DICR_MASTER | dicr_enable(6));
}

// The table is built downward even without CHCR_STEP_DOWN. A BCR of 0 means 0x10000 entries. From
// 0x40000 the last entry lands at 0x40000 - 4 * 0xFFFF = 4 and holds the end marker. The entry at
// 8 points to 4.
TEST_F(Dma, OrderingTableSingleEntryAndFullLength) {
  enable(DMA_CH_OTC);
  start(DMA_CH_OTC, 0x2000, 1, 0);
  EXPECT_EQ(get(0x2000), 0xFFFFFFu);
  start(DMA_CH_OTC, 0x40000, 0, 0);  // 0 = 0x10000 entries
  EXPECT_EQ(get(0x40000), 0x3FFFCu);
  EXPECT_EQ(get(0x40000 - 4 * 0xFFFF), 0xFFFFFFu);
  EXPECT_EQ(get(0x40000 - 4 * 0xFFFE), 0x40000u - 4 * 0xFFFF);
}

TEST_F(Dma, GpuBlockTransferDefersCompletionOneCyclePerWord) {
  enable(DMA_CH_GPU);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_GPU));
  start(DMA_CH_GPU, 0x80001000u, 0x00020004u, CHCR_SYNC1 | CHCR_FROM_RAM);  // 4 x 2 words
  EXPECT_EQ(dma_read(dma_madr(2)), 0x1020u);
  EXPECT_TRUE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 8u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 8u);
  dma_advance(7);
  EXPECT_TRUE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_TRUE(irq3());
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

// After 2 of the 4 completion cycles, rewriting BUSY sends another 4 words from the advanced MADR,
// which moves from 0x1010 to 0x1020. The completion countdown restarts at 4 instead of keeping the
// 2 that were left.
TEST_F(Dma, GpuBlockRetriggerSendsTheBlockAgain) {
  enable(DMA_CH_GPU);
  start(DMA_CH_GPU, 0x1000, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);
  dma_advance(2);
  dma_write(dma_chcr(2), CHCR_SYNC1 | CHCR_FROM_RAM | CHCR_BUSY);
  EXPECT_EQ(dma_read(dma_madr(2)), 0x1020u);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 4u);
}

// at_once means the channel is no longer busy right after start. With sync 0, the BCR low half
// alone is the word count: 3 words, so MADR ends at 0x100C, or at 0x0FF4 when stepping down.
// GPU-to-RAM with sync 0 moves nothing and ends at once.
TEST_F(Dma, GpuWordCounts) {
  enable(DMA_CH_GPU);
  struct Case {
    uint32_t bcr, chcr, madr_after;
    bool at_once;
  };
  const Case cases[] = {
      {0x00030000u, CHCR_SYNC1 | CHCR_FROM_RAM, 0x1000, true},  // block size 0: nothing
      {0x00000005u, CHCR_SYNC1 | CHCR_FROM_RAM, 0x1000, true},  // block count 0: nothing
      {0x00000003u, CHCR_FROM_RAM, 0x100C, false},              // sync 0: n words
      {0x00000003u, CHCR_FROM_RAM | CHCR_STEP_DOWN, 0x0FF4, false},
      {0x00020002u, CHCR_SYNC1, 0x1010, false},                 // GPUREAD to RAM
      {0x00000003u, 0, 0x1000, true},                           // to RAM, sync 0: no data
  };
  for (const Case& c : cases) {
    // dma_init also clears DPCR, which is why each case enables the channel again.
    dma_init();
    enable(DMA_CH_GPU);
    start(DMA_CH_GPU, 0x80001000u, c.bcr, c.chcr);
    EXPECT_EQ(dma_read(dma_madr(2)), c.madr_after) << std::hex << c.bcr << " " << c.chcr;
    EXPECT_EQ(busy(DMA_CH_GPU), !c.at_once) << std::hex << c.bcr << " " << c.chcr;
  }
}

// SPU-to-RAM fills exactly 16 words, from 0x2000 to 0x203C, and leaves the word at 0x2040
// untouched. Completion takes 48 cycles per word: 16 x 48 = 768.
TEST_F(Dma, SpuTransferAndTiming) {
  enable(DMA_CH_SPU);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_SPU));
  for (uint32_t a = 0x2000; a < 0x2044; a += 4) put(a, 0x55555555u);
  start(DMA_CH_SPU, 0x2000, 0x00010010u, CHCR_SYNC1);  // 16 words SPU -> RAM
  EXPECT_EQ(get(0x2000), 0x5000u);
  EXPECT_EQ(get(0x203C), 0x500Fu);
  EXPECT_EQ(get(0x2040), 0x55555555u);
  EXPECT_EQ(dma_read(dma_madr(4)), 0x2040u);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 16u * 48u);
  dma_advance(16 * 48 - 1);
  EXPECT_TRUE(busy(DMA_CH_SPU));
  dma_advance(1);
  EXPECT_FALSE(busy(DMA_CH_SPU));
  EXPECT_TRUE(irq3());
}

// While a render pass is active, the SPU transfer completes during the start. MADR has already
// moved 4 words, to 0x2010.
TEST_F(Dma, SpuCompletesAtOnceInARenderPass) {
  enable(DMA_CH_SPU);
  g_psx_render_pass_active = 1;
  start(DMA_CH_SPU, 0x2000, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);
  g_psx_render_pass_active = 0;
  EXPECT_FALSE(busy(DMA_CH_SPU));
  EXPECT_EQ(dma_read(dma_madr(4)), 0x2010u);
}

// Toward the device, PIO leaves RAM unchanged and advances MADR by 8. Toward RAM it writes zeros.
// Stepping down from 0x3004, 2 words clear 0x3004 and 0x3000, MADR ends at 0x2FFC, and 0x3008 is
// untouched.
TEST_F(Dma, PioWritesZeroesOrReadsAndCompletesAtOnce) {
  enable(DMA_CH_PIO);
  put(0x3000, 1);
  put(0x3004, 2);
  put(0x3008, 3);
  start(DMA_CH_PIO, 0x3000, 2, CHCR_FROM_RAM);
  EXPECT_EQ(get(0x3000), 1u);
  EXPECT_EQ(dma_read(dma_madr(5)), 0x3008u);
  EXPECT_FALSE(busy(DMA_CH_PIO));
  start(DMA_CH_PIO, 0x3004, 2, CHCR_STEP_DOWN);
  EXPECT_EQ(get(0x3004), 0u);
  EXPECT_EQ(get(0x3000), 0u);
  EXPECT_EQ(get(0x3008), 3u);
  EXPECT_EQ(dma_read(dma_madr(5)), 0x2FFCu);
}

// The 4 x 16 = 64 words move one per cycle, so an internal event is due every cycle while the IRQ
// estimate counts down from 64. After 10 cycles, MADR has advanced 40 bytes to 0x10028 and 54
// words remain.
TEST_F(Dma, MdecInMovesOneWordPerCycle) {
  enable(DMA_CH_MDEC_IN);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(0));
  start(0, 0x80010000u, 0x00040010u, CHCR_SYNC1 | CHCR_FROM_RAM);  // 64 words
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 64u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(10);
  EXPECT_EQ(dma_read(dma_madr(0)), 0x10028u);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 54u);
  DmaDebugState st;
  dma_debug_get_state(&st);
  EXPECT_EQ(st.ch[0].remaining_words, 54u);
  dma_advance(53);
  EXPECT_TRUE(busy(0));
  dma_advance(1);
  EXPECT_FALSE(busy(0));
  EXPECT_EQ(dma_read(dma_madr(0)), 0x10100u);
  EXPECT_TRUE(irq3());
}

// With no MDEC output, nothing moves and no internal event is scheduled. The IRQ estimate still
// reports the 8 words. Clearing BUSY cancels the transfer with no flag and no IRQ.
TEST_F(Dma, MdecOutWaitsForOutputAndCancelsQuietly) {
  enable(DMA_CH_MDEC_OUT);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(1));
  start(1, 0x10000, 0x00010008u, CHCR_SYNC1);
  dma_advance(1000);  // the MDEC has no output
  EXPECT_TRUE(busy(1));
  EXPECT_EQ(dma_read(dma_madr(1)), 0x10000u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 8u);
  dma_write(dma_chcr(1), CHCR_SYNC1);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 0xFFFFFFFFu);
  EXPECT_EQ(dma_read(DMA_DICR) & dicr_flag(1), 0u);
  EXPECT_FALSE(irq3());
}

// Channel 0 pointed toward RAM ends after one cycle and still completes normally, with the flag
// and IRQ 3.
TEST_F(Dma, MisdirectedMdecEndsWithCompletion) {
  enable(DMA_CH_MDEC_IN);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(0));
  start(0, 0x10000, 0x00010008u, CHCR_SYNC1);  // channel 0 towards RAM
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(0));
  EXPECT_TRUE(irq3());
}

// A BCR block size of 0 does not set the word count. The 512 remaining words come from the drive.
// With no sector data the channel waits without scheduling events. Writing CHCR 0 clears the
// active state.
TEST_F(Dma, CdromStartUsesTheSectorSizeAndWaitsForTheDrive) {
  enable(DMA_CH_CDROM);
  start(DMA_CH_CDROM, 0x80020000u, 0x00010000u, 0);
  EXPECT_EQ(dma_cdrom_transfer_active(), 1);
  DmaDebugState st;
  dma_debug_get_state(&st);
  EXPECT_EQ(st.ch[3].remaining_words, 512u);  // the drive's sector word count
  dma_advance(5000);  // the drive has no data
  EXPECT_TRUE(busy(DMA_CH_CDROM));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  dma_write(dma_chcr(3), 0);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

// A CD-ROM transfer from RAM clears BUSY and TRIGGER at once and leaves FROM_RAM. It sets no flag
// and raises no IRQ.
TEST_F(Dma, CdromFromRamEndsQuietly) {
  enable(DMA_CH_CDROM);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(3));
  start(DMA_CH_CDROM, 0x20000, 0x10, CHCR_FROM_RAM | CHCR_TRIGGER);
  EXPECT_EQ(dma_read(dma_chcr(3)), CHCR_FROM_RAM);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  EXPECT_FALSE(irq3());
  EXPECT_EQ(dma_read(DMA_DICR) & dicr_flag(3), 0u);
}

// Bytes are stored little-endian, so bytes 1..4 read back as 0x04030201. Each logged entry records
// the LBA, the RAM address without segment bits, and the byte length. Reading an entry past the
// total yields an LBA of 0xFFFFFFFF.
TEST_F(Dma, HostCdromWrite) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(dma_host_cdrom_write(0x80010000u, data, 8, 1234), 1);
  EXPECT_EQ(get(0x10000), 0x04030201u);
  EXPECT_EQ(get(0x10004), 0x08070605u);
  ASSERT_EQ(cd_dma_log_get_total(), 1u);
  uint32_t lba, addr, len;
  cd_dma_log_get_entry(0, &lba, &addr, &len);
  EXPECT_EQ(lba, 1234u);
  EXPECT_EQ(addr, 0x10000u);
  EXPECT_EQ(len, 8u);
  cd_dma_log_get_entry(1, &lba, &addr, &len);
  EXPECT_EQ(lba, 0xFFFFFFFFu);

  // The write at 0x1C0000 and the one with LBA -1 both land in RAM, but neither adds a log entry,
  // so the total stays 1.
  EXPECT_EQ(dma_host_cdrom_write(0x1C0000u, data, 8, 5), 1);  // written, not logged
  EXPECT_EQ(get(0x1C0000), 0x04030201u);
  EXPECT_EQ(dma_host_cdrom_write(0x10000u, data, 8, -1), 1);  // no LBA: not logged
  EXPECT_EQ(cd_dma_log_get_total(), 1u);

  // The write is refused when the address is not word-aligned, the length is not a whole number of
  // words, the data is null, or the write runs past the end of RAM. A 4-byte write at 0x1FFFFC
  // ends exactly at the RAM limit and is accepted. A null pointer with length 0 is also accepted.
  EXPECT_EQ(dma_host_cdrom_write(0x10002u, data, 8, 0), 0);    // unaligned address
  EXPECT_EQ(dma_host_cdrom_write(0x10000u, data, 6, 0), 0);    // length not whole words
  EXPECT_EQ(dma_host_cdrom_write(0x10000u, nullptr, 8, 0), 0);
  EXPECT_EQ(dma_host_cdrom_write(0x1FFFFCu, data, 8, 0), 0);   // runs past RAM
  EXPECT_EQ(dma_host_cdrom_write(0x1FFFFCu, data, 4, 0), 1);   // fits exactly
  EXPECT_EQ(dma_host_cdrom_write(0x10000u, nullptr, 0, 0), 1);
  EXPECT_EQ(g_dma_exec_depth, 0u);
}

// The GPU transfer is cancelled by a full CHCR write and the SPU transfer by a masked write that
// clears only BUSY. Neither completes later: DICR keeps only its enables and IRQ 3 stays low.
TEST_F(Dma, CancellingABlockTransferSetsNoFlagAndRaisesNothing) {
  enable(DMA_CH_GPU);
  enable(DMA_CH_SPU);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_GPU) | dicr_enable(DMA_CH_SPU));
  start(DMA_CH_GPU, 0x1000, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);
  start(DMA_CH_SPU, 0x2000, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);
  dma_write(dma_chcr(DMA_CH_GPU), CHCR_SYNC1 | CHCR_FROM_RAM);
  dma_write_masked(dma_chcr(DMA_CH_SPU), 0, CHCR_BUSY);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 0xFFFFFFFFu);
  dma_advance(100000);
  EXPECT_EQ(dma_read(DMA_DICR), DICR_MASTER | dicr_enable(DMA_CH_GPU) | dicr_enable(DMA_CH_SPU));
  EXPECT_FALSE(irq3());
}

// The argument is an IRQ line mask: 0x08 is bit 3, the DMA line. 0xF7 leaves that bit out and
// finds nothing. The plain query takes the earliest busy channel, which is the GPU at 4. The
// deliverable query counts only channels whose DICR enable and master are both set, so it yields
// the SPU at 48, and nothing under mask 0.
TEST_F(Dma, DeliverableQueryCountsOnlyChannelsThatCanInterrupt) {
  enable(DMA_CH_GPU);
  enable(DMA_CH_SPU);
  start(DMA_CH_GPU, 0x1000, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);  // 4 cycles
  start(DMA_CH_SPU, 0x2000, 0x00010001u, CHCR_SYNC1 | CHCR_FROM_RAM);  // 48 cycles
  EXPECT_EQ(dma_cycles_to_irq(0x08), 4u);
  EXPECT_EQ(dma_cycles_to_irq(0xF7), 0xFFFFFFFFu);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0x08), 0xFFFFFFFFu);
  dma_write(DMA_DICR, dicr_enable(DMA_CH_SPU));
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0x08), 0xFFFFFFFFu);  // no master enable
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(DMA_CH_SPU));
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0x08), 48u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0x00), 0xFFFFFFFFu);
  EXPECT_EQ(dma_cycles_to_internal_event(), 4u);
}

// 0x0900 blocks of 0x100 words make 0x90000 words, so the process exits with code 1 and prints
// MADR, BCR and CHCR. CHCR 0x01000201 is BUSY, SYNC1 and FROM_RAM.
TEST_F(Dma, InsaneLengthIsFatal) {
  EXPECT_EXIT(
      {
        enable(DMA_CH_GPU);
        start(DMA_CH_GPU, 0x1000, 0x09000100u, CHCR_SYNC1 | CHCR_FROM_RAM);
      },
      ::testing::ExitedWithCode(1),
      "DMA ch2 insane transfer length 0x90000 words \\(MADR=0x00001000 BCR=0x09000100 "
      "CHCR=0x01000201\\)");
}

// After a transfer completes during the start, the execution depth is back at 0 and the current
// channel is 0xFFFFFFFF.
TEST_F(Dma, ExecContextIsRestoredAfterEachTransfer) {
  enable(DMA_CH_OTC);
  start(DMA_CH_OTC, 0x100, 4, 0);
  EXPECT_EQ(g_dma_exec_depth, 0u);
  EXPECT_EQ(g_dma_cur_ch, 0xFFFFFFFFu);
}

}  // namespace
