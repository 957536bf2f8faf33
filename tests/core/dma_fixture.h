// Shared set-up for DMA tests: a cleared machine, RAM helpers and register addresses.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include "runtime/core/cycles.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timers.h"

// Each channel has a 16-byte register block: MADR at +0, BCR at +4 and CHCR at +8. For example,
// channel 6's MADR is 0x1F8010E0.
constexpr uint32_t dma_madr(uint32_t ch) { return 0x1F801080u + 16u * ch; }
constexpr uint32_t dma_bcr(uint32_t ch) { return 0x1F801084u + 16u * ch; }
constexpr uint32_t dma_chcr(uint32_t ch) { return 0x1F801088u + 16u * ch; }
constexpr uint32_t DMA_DPCR = 0x1F8010F0u;
constexpr uint32_t DMA_DICR = 0x1F8010F4u;

// The named CHCR bits are direction (bit 0), step-down (bit 1), the 2-bit sync mode at bits 9-10
// (1 = block, 2 = linked list), BUSY (bit 24) and TRIGGER (bit 28).
constexpr uint32_t CHCR_FROM_RAM = 1u << 0, CHCR_STEP_DOWN = 1u << 1, CHCR_SYNC1 = 1u << 9,
                   CHCR_SYNC2 = 2u << 9, CHCR_BUSY = 1u << 24, CHCR_TRIGGER = 1u << 28;
constexpr uint32_t DICR_MASTER = 1u << 23;
constexpr uint32_t dicr_enable(uint32_t ch) { return 1u << (16 + ch); }
constexpr uint32_t dicr_flag(uint32_t ch) { return 1u << (24 + ch); }
// Each channel owns a nibble of DPCR, and the enable is that nibble's bit 3. For channel 2 this is
// 0x800.
constexpr uint32_t dpcr_enable(uint32_t ch) { return 8u << (4 * ch); }

class DmaTest : public ::testing::Test {
 protected:
  // Every test starts from a reset cycle counter, interrupt controller, timers and DMA, with RAM
  // cleared to zero.
  void SetUp() override {
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    dma_init();
    memset(g_psx_ram, 0, g_psx_ram_size);
    // Channels are stepped by the tests; the CPU hold has its own test.
    g_psx_guest_time_frozen = 0;
    g_psx_render_pass_active = 0;
    psx_in_device_service = 1;
  }
  // psx_in_device_service is cleared again so later code does not inherit it.
  void TearDown() override { psx_in_device_service = 0; }

  // Addresses are masked with g_psx_ram_mask, so KSEG0 addresses such as 0x80100010 reach the same
  // RAM as their physical addresses. memcpy avoids alignment and aliasing issues.
  static void put(uint32_t addr, uint32_t v) { memcpy(g_psx_ram + (addr & g_psx_ram_mask), &v, 4); }
  static uint32_t get(uint32_t addr) {
    uint32_t v;
    memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 4);
    return v;
  }
  static bool irq3() { return (psx_irq_read_stat() >> PSX_IRQ_DMA) & 1u; }
  // ack_irqs writes 0 to every I_STAT bit under a full mask, which acknowledges all lines.
  static void ack_irqs() { psx_irq_write_stat(0, 0xFFFFFFFFu); }
  // The new enable is OR-ed into the current DPCR, so channels enabled earlier stay enabled.
  static void enable(uint32_t ch) { dma_write(DMA_DPCR, dma_get_dpcr() | dpcr_enable(ch)); }
  // CHCR is written last with BUSY set, because that write starts the transfer. MADR and BCR must
  // already hold their values by then.
  static void start(uint32_t ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(dma_madr(ch), madr);
    dma_write(dma_bcr(ch), bcr);
    dma_write(dma_chcr(ch), chcr | CHCR_BUSY);
  }
  static bool busy(uint32_t ch) { return (dma_read(dma_chcr(ch)) & CHCR_BUSY) != 0; }
};
