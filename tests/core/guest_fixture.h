// A reset machine for the dispatch, code-tracking and trap tests: the built-in backend active,
// the bus initialised from a patterned BIOS image, and a context wired to the bus.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "debug/fntrace.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"

namespace guest_fixture {

// Byte i of the test BIOS image: no two neighbouring bytes equal.
inline uint8_t bios_byte(size_t i) { return static_cast<uint8_t>((i * 131u + (i >> 9)) ^ 0x5Au); }

inline const std::string& bios_path() {
  static const std::string path = [] {
    std::string p = ::testing::TempDir() + "psx_guest_fixture_" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> data(PSX_BIOS_ROM_BYTES);
    for (size_t i = 0; i < data.size(); ++i) data[i] = bios_byte(i);
    if (FILE* f = fopen(p.c_str(), "wb")) {
      fwrite(data.data(), 1, data.size(), f);
      fclose(f);
    }
    return p;
  }();
  return path;
}

// Bytes of the game text image: a pattern distinct from zeroed RAM.
inline uint8_t text_byte(uint32_t phys) { return static_cast<uint8_t>((phys * 7u) ^ (phys >> 8) ^ 0xA5u); }

}  // namespace guest_fixture

class GuestMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(psx_bios_activate(psx_bios_bundled()), 1);
    psx_cpu_state_reset(&ctx);
    psx_ram_reset_size_request();
    memory_init(guest_fixture::bios_path().c_str());
    interrupts_init();
    fntrace_restore_game_started(0);
    g_overlay_region_floor = 0x98000u;
    g_text_image_lo = 0x10000u;
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
  }
  void TearDown() override {
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    fntrace_restore_game_started(0);
  }

  // RAM bytes written without the store hooks (as a loaded image would be).
  static void poke_ram(uint32_t phys, const void* src, size_t n) { memcpy(g_psx_ram + phys, src, n); }
  static void poke_word(uint32_t phys, uint32_t w) {
    uint8_t b[4] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16), (uint8_t)(w >> 24)};
    poke_ram(phys, b, 4);
  }
  // The kernel copy as the BIOS leaves it: ROM [0x1E4D4, +0x46A0) at RAM 0x500.
  static void copy_kernel_from_rom() {
    for (uint32_t x = 0x500u; x < 0x4BA0u; x++)
      g_psx_ram[x] = guest_fixture::bios_byte(0x1E4D4u + x - 0x500u);
  }

  CPUState ctx;
};
