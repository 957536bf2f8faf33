// Every DMA path keeps its RAM addresses inside RAM: guest MADR values at and past the ends
// of RAM, in both directions, and addresses restored from a savestate. Run under
// AddressSanitizer, these also show that no host memory outside RAM is touched.
#include <gtest/gtest.h>

#include <vector>

#include "core/dma_fixture.h"

namespace {

using DmaBounds = DmaTest;

constexpr uint32_t kSentinel = 0xA5A5A5A5u;

uint32_t wrap(uint32_t addr) { return addr & g_psx_ram_mask & 0x7FFFFCu; }

// The four word addresses a 4-word transfer from madr touches.
std::vector<uint32_t> touched(uint32_t madr, bool down) {
  std::vector<uint32_t> out;
  uint32_t a = wrap(madr);
  for (int i = 0; i < 4; i++) {
    out.push_back(a);
    a = wrap(down ? a - 4 : a + 4);
  }
  return out;
}

const uint32_t kMadrs[] = {0x1FFFFCu, 0x0u, 0x80200000u, 0x00FFFFFCu, 0xFFFFFFFCu};

TEST_F(DmaBounds, BlockChannelsWrapWithinRam) {
  struct Channel {
    uint32_t ch, chcr;
    bool writes_ram;
  };
  const Channel channels[] = {
      {DMA_CH_MDEC_IN, CHCR_SYNC1 | CHCR_FROM_RAM, false},
      {DMA_CH_GPU, CHCR_SYNC1 | CHCR_FROM_RAM, false},
      {DMA_CH_GPU, CHCR_SYNC1, true},
      {DMA_CH_SPU, CHCR_SYNC1 | CHCR_FROM_RAM, false},
      {DMA_CH_SPU, CHCR_SYNC1, true},
      {DMA_CH_PIO, CHCR_SYNC1 | CHCR_FROM_RAM, false},
      {DMA_CH_PIO, CHCR_SYNC1, true},
  };
  for (const Channel& c : channels) {
    for (uint32_t madr : kMadrs) {
      for (bool down : {false, true}) {
        dma_init();
        enable(c.ch);
        const std::vector<uint32_t> words = touched(madr, down);
        const uint32_t after = wrap(down ? words[3] - 4 : words[3] + 4);
        for (uint32_t a : words) put(a, kSentinel);
        put(after, kSentinel);
        start(c.ch, madr, 0x00010004u, c.chcr | (down ? CHCR_STEP_DOWN : 0));
        dma_advance(1000);
        const auto where = ::testing::Message()
                           << "ch " << c.ch << " chcr " << std::hex << c.chcr << " madr "
                           << madr << (down ? " down" : " up");
        EXPECT_FALSE(busy(c.ch)) << where;
        EXPECT_EQ(dma_read(dma_madr(c.ch)), after) << where;
        for (uint32_t a : words) EXPECT_EQ(get(a) != kSentinel, c.writes_ram) << where;
        EXPECT_EQ(get(after), kSentinel) << where;
      }
    }
  }
}

TEST_F(DmaBounds, OrderingTableWrapsBelowRamStart) {
  enable(DMA_CH_OTC);
  put(0x1FFFF0, kSentinel);
  start(DMA_CH_OTC, 0, 4, CHCR_STEP_DOWN);
  EXPECT_EQ(get(0x0), 0xFFFFFCu);  // the link value keeps its 24-bit form
  EXPECT_EQ(get(0x1FFFFC), 0x1FFFF8u);
  EXPECT_EQ(get(0x1FFFF8), 0x1FFFF4u);
  EXPECT_EQ(get(0x1FFFF4), 0xFFFFFFu);
  EXPECT_EQ(get(0x1FFFF0), kSentinel);
  for (uint32_t madr : kMadrs) {
    start(DMA_CH_OTC, madr, 4, CHCR_STEP_DOWN);
    EXPECT_EQ(get(touched(madr, true)[3]), 0xFFFFFFu) << std::hex << madr;
    EXPECT_EQ(dma_read(dma_madr(6)), madr);
  }
}

TEST_F(DmaBounds, MdecInputAtTheEndOfRamWrapsToTheStart) {
  enable(DMA_CH_MDEC_IN);
  dma_write(DMA_DICR, DICR_MASTER | dicr_enable(0));
  start(0, 0x1FFFF8u, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);
  dma_advance(4);  // two words before the end, two after the wrap
  EXPECT_FALSE(busy(0));
  EXPECT_EQ(dma_read(dma_madr(0)), 0x8u);
  EXPECT_TRUE(irq3());
}

TEST_F(DmaBounds, MdecInputDecrementingWraps) {
  enable(DMA_CH_MDEC_IN);
  start(0, 0x4u, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM | CHCR_STEP_DOWN);
  dma_advance(4);
  EXPECT_FALSE(busy(0));
  EXPECT_EQ(dma_read(dma_madr(0)), 0x1FFFF4u);
}

TEST_F(DmaBounds, GpuListAtTheEndOfRamWraps) {
  enable(DMA_CH_GPU);
  put(0x1FFFFC, 0x02000010u);  // two words at 0x1FFFFC + 4 and + 8, both wrapped
  put(0x10, 0x00FFFFFFu);
  start(DMA_CH_GPU, 0x1FFFFCu, 0, CHCR_SYNC2 | CHCR_FROM_RAM);
  dma_advance(100);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_read(dma_madr(2)), 0xFFFFFFu);
}

TEST_F(DmaBounds, RecordsRestoredWithWildAddressesStayInRam) {
  enable(DMA_CH_MDEC_IN);
  enable(DMA_CH_MDEC_OUT);
  enable(DMA_CH_CDROM);
  start(0, 0x1000, 0x00010004u, CHCR_SYNC1 | CHCR_FROM_RAM);
  start(1, 0x2000, 0x00010004u, CHCR_SYNC1);
  start(DMA_CH_CDROM, 0x3000, 4, 0);
  uint8_t body[DMA_SNAPSHOT_BYTES];
  ASSERT_TRUE(dma_snapshot_write(body));
  auto set32 = [&](uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) body[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  set32(0, 0xFFFFFFFCu);       // MADR 0
  set32(12, 0x7FFFFFF0u);      // MADR 1
  set32(92 + 14, 0xFFFFFFFCu); // MDEC-in start address
  set32(128 + 14, 0xFFFFFFF0u);  // CD-ROM destination
  ASSERT_TRUE(dma_snapshot_read(body, sizeof body));
  dma_advance(4);
  EXPECT_FALSE(busy(0));
  EXPECT_EQ(dma_read(dma_madr(0)), 0xCu);  // 0x1FFFFC then three words past the wrap
  EXPECT_EQ(g_dma_exec_depth, 0u);
}

}  // namespace
