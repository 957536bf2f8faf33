// Code-write tracking: the dirty rule, the store hooks, the text guard, kernel blessing, the
// overlay watch and section 14.
#include "runtime/core/code_tracking.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/guest_fixture.h"
#include "runtime/core/generated_tables.h"
#include "runtime/core/interp_exec.h"

namespace {

using guest_fixture::text_byte;

constexpr uint32_t kTextLo = 0x10000u;
constexpr uint32_t kTextHi = 0x42000u;
uint8_t s_image[kTextHi - kTextLo];

// RAM and image both hold the game text; the image registered (registration clears the guard).
class CodeTracking : public GuestMachine {
 protected:
  void SetUp() override {
    GuestMachine::SetUp();
    for (uint32_t p = kTextLo; p < kTextHi; p++) {
      s_image[p - kTextLo] = text_byte(p);
      g_psx_ram[p] = text_byte(p);
    }
    dirty_ram_register_text_image(kTextLo, s_image, sizeof s_image);
  }
  static uint32_t page_bit(uint32_t (*word)(uint32_t), uint32_t phys) {
    return (word((phys >> 12) >> 5) >> ((phys >> 12) & 31u)) & 1u;
  }
  static uint32_t text_word(uint32_t phys) {
    return text_byte(phys) | text_byte(phys + 1) << 8 | text_byte(phys + 2) << 16 |
           (uint32_t)text_byte(phys + 3) << 24;
  }
};

TEST_F(CodeTracking, DirtyRuleBoundsAndPageBits) {
  g_text_image_lo = 0x12000u;
  dirty_ram_mark_executable_range(0x20000u, 0x1001u);  // pages 0x20 and 0x21
  const struct {
    uint32_t addr;
    int dirty;
  } cases[] = {
      {0x00000000u, 0}, {0x0000FFFFu, 0}, {0x00011FFFu, 1},  // below the text start
      {0x00012000u, 0}, {0x80020000u, 1}, {0x00021FFFu, 1}, {0x00022000u, 0},
      {0x00097FFCu, 0}, {0x00098000u, 1}, {0xA01FFFFCu, 1},  // overlay region
      {0x00220000u, 1},                                      // mirror of 0x20000
      {0x1F800000u, 0}, {0x1FC00000u, 0},                    // beyond RAM
  };
  for (const auto& k : cases) EXPECT_EQ(dirty_ram_is_dirty(k.addr), k.dirty) << std::hex << k.addr;
}

TEST_F(CodeTracking, MarkRangeFollowsThePageRule) {
  const uint32_t gen = g_dirty_ram_code_gen;
  dirty_ram_mark_executable_range(0x30000u, 0);
  dirty_ram_mark_executable_range(0x200000u, 16);  // at the RAM size: nothing
  EXPECT_EQ(g_dirty_ram_code_gen, gen);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0x30u >> 5), 0u);
  dirty_ram_mark_executable_range(0x1FF800u, 0xFFFFFFF0u);  // wraps: clamped to the last page
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
}

TEST_F(CodeTracking, LowStoresSetDirtyBitsHigherStoresDoNot) {
  const uint32_t gen = g_dirty_ram_code_gen;
  psx_write_word(0x80002000u, 0x12345678u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 2);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  psx_write_byte(0x80002001u, 0x55u);  // already dirty: no new generation
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  psx_write_word(0x80020000u, 0x12345678u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u);
  EXPECT_EQ(dirty_ram_is_dirty(0x20000u), 0);
}

TEST_F(CodeTracking, BitmapWordCountFollowsTheRamSize) {
  EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
  psx_mod_set_main_ram_8mb(1);
  memory_init(guest_fixture::bios_path().c_str());
  EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 64u);
  psx_ram_reset_size_request();
  memory_init(guest_fixture::bios_path().c_str());
  EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
}

TEST_F(CodeTracking, SameValueStoreLeavesThePageUnmodified) {
  psx_write_word(0x80020400u, text_word(0x20400u));
  psx_write_half(0x80021000u, text_word(0x21000u) & 0xFFFFu);
  EXPECT_EQ(page_bit(dirty_ram_text_modified_bitmap_word, 0x20000u), 0u);
  EXPECT_EQ(page_bit(dirty_ram_text_modified_bitmap_word, 0x21000u), 0u);
  psx_write_byte(0x80020401u, text_byte(0x20401u) ^ 1u);
  EXPECT_EQ(page_bit(dirty_ram_text_modified_bitmap_word, 0x20000u), 1u);
}

TEST_F(CodeTracking, ModifiedPageComparesUpTo256BytesAndDivergesOnlyWhenTheyDiffer) {
  const uint32_t original = text_word(0x20400u);
  psx_write_word(0x80020400u, original ^ 0xFF00u);
  // 0x20000..0x200FF still match: allowed, the page is not diverged.
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000u), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20300u), 1);  // [0x20300, 0x20400) just before the store
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20302u), 0);  // its 256 bytes reach the changed byte
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
  EXPECT_EQ(page_bit(dirty_ram_text_diverged_bitmap_word, 0x20000u), 1u);

  // Written back: the page stays refused without comparing.
  const uint64_t blocked = dirty_ram_text_native_blocked();
  psx_write_word(0x80020400u, original);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000u), 0);
  EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 1);
  // Another page is unaffected.
  EXPECT_EQ(dirty_ram_text_native_ok(0x21000u), 1);

  // A resync from the now-equal RAM clears it.
  dirty_ram_text_guard_resync_after_restore();
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000u), 1);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
}

TEST_F(CodeTracking, BlessOfTheNewBytesLiftsADivergedPage) {
  const uint32_t patched = text_word(0x20400u) ^ 0x00FF0000u;
  psx_write_word(0x80020400u, patched);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20400u), 0);
  const uint8_t bytes[4] = {(uint8_t)patched, (uint8_t)(patched >> 8), (uint8_t)(patched >> 16),
                            (uint8_t)(patched >> 24)};
  EXPECT_NE(dirty_ram_text_bless(0x20400u, bytes, 4), 0);
  EXPECT_EQ(page_bit(dirty_ram_text_diverged_bitmap_word, 0x20000u), 0u);
  EXPECT_EQ(page_bit(dirty_ram_text_modified_bitmap_word, 0x20000u), 1u);  // modified stays
  EXPECT_EQ(dirty_ram_text_native_ok(0x20400u), 1);
  EXPECT_EQ(s_image[0x20402u - kTextLo], (uint8_t)(patched >> 16));
  // The image holds these bytes now: nothing to do.
  EXPECT_EQ(dirty_ram_text_bless(0x20400u, bytes, 4), 0);
}

TEST_F(CodeTracking, BlessWithNothingToDoReturnsZero) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(dirty_ram_text_bless(0x20400u, bytes, 0), 0);
  EXPECT_EQ(dirty_ram_text_bless(0x20400u, nullptr, 8), 0);
  EXPECT_EQ(dirty_ram_text_bless(0x8000u, bytes, 8), 0);    // ends below the image
  EXPECT_EQ(dirty_ram_text_bless(kTextHi, bytes, 8), 0);    // starts at its end
  EXPECT_EQ(dirty_ram_text_bless(0xFFFFFFFCu, bytes, 8), 0);  // wraps, no overlap
  // Partial overlap: only the bytes inside the image are taken.
  EXPECT_NE(dirty_ram_text_bless(kTextLo - 4u, bytes, 8), 0);
  EXPECT_EQ(s_image[0], 5u);
  EXPECT_EQ(s_image[3], 8u);
}

TEST(CodeTrackingFresh, BlessWithoutAnImageReturnsZero) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: no image registered
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EXIT(exit(dirty_ram_text_image_registered() == 0 &&
                           dirty_ram_text_bless(0x20000u, bytes, 4) == 0
                       ? 0
                       : 3),
              ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(CodeTracking, SourceRangesAreComparedOnlyOnFlaggedPages) {
  const PsxGameCodeRange ok[] = {{0x80020100u, 0x40u}, {0x80021000u, 0x10u}};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ok, 2), 1);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ok, 0), 0);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(nullptr, 1), 0);

  const uint64_t blocked = dirty_ram_text_native_blocked();
  const PsxGameCodeRange bad[][1] = {
      {{0x80020100u, 0}},           // empty
      {{0x8000FFF0u, 0x20u}},       // starts below the image
      {{0x80041FF0u, 0x20u}},       // runs past its end
      {{0x80042000u, 0x4u}},        // at its end
  };
  for (const auto& r : bad) EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(r, 1), 0);
  EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 4);

  // A flagged page whose range bytes still match is valid; a difference inside is not.
  psx_write_word(0x80020800u, 0xDEADBEEFu);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ok, 2), 1);
  const PsxGameCodeRange hit[] = {{0x80021000u, 0x10u}, {0x800207F0u, 0x20u}};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(hit, 2), 0);
  uint64_t count = 0;
  uint32_t record[5] = {};
  dirty_ram_text_exact_mismatch_stats(&count, &record);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(record[0], 0x207F0u);
  EXPECT_EQ(record[1], 0x20u);
  EXPECT_EQ(record[2], 0x20800u);
  EXPECT_EQ(record[3], 0xEFu);
  EXPECT_EQ(record[4], text_byte(0x20800u));

  // Dirty pages count as flagged too.
  dirty_ram_mark_executable_range(0x21000u, 4);
  g_psx_ram[0x21004u] ^= 1u;
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&ok[1], 1), 0);
}

TEST_F(CodeTracking, ForcedInterpretationRefusesNativeText) {
  setenv("PSX_FORCE_INTERP", "1", 1);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the switch is read once per process
  const PsxGameCodeRange ok[] = {{0x80020100u, 0x40u}};
  EXPECT_EXIT(exit(dirty_ram_text_native_ok_ranges_from(ok, 1) == 0 &&
                           dirty_ram_text_native_ok(0x20100u) == 0 &&
                           dirty_ram_is_dirty(0x10000u) == 1 && dirty_ram_is_dirty(0xFFFCu) == 0
                       ? 0
                       : 3),
              ::testing::ExitedWithCode(0), "");
  unsetenv("PSX_FORCE_INTERP");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- Kernel bless (stand-in bodies 0x540..0x6F8 and 0x27A0..0x2830; patch ranges
// 0x27B4-0x27E4, 0x281C-0x282C, 0x357C-0x358C) ----

TEST(KernelPatchCmp, ComparesOutsideThePatchRanges) {
  uint8_t ram[64], rom[96];
  for (int i = 0; i < 96; i++) rom[i] = (uint8_t)i;
  // RAM x (window start 16) maps to ROM 32 + x - 16.
  for (int x = 16; x < 64; x++) ram[x] = rom[32 + x - 16];
  const PsxBiosKernelPatchRange ranges[] = {{10, 20}, {30, 34}, {40, 44}, {70, 80}};
  uint64_t skipped = 0;
  EXPECT_EQ(psx_kernel_patch_cmp(ranges, 4, ram, rom, 16, 32, 20, 60, &skipped), 0);
  EXPECT_EQ(skipped, 2u);  // [30,34) and [40,44); [10,20) ends at the start, [70,80) past the end
  ram[31] ^= 1u;
  ram[43] ^= 1u;
  EXPECT_EQ(psx_kernel_patch_cmp(ranges, 4, ram, rom, 16, 32, 20, 60, nullptr), 0);
  ram[34] ^= 1u;  // first byte after a range
  EXPECT_EQ(psx_kernel_patch_cmp(ranges, 4, ram, rom, 16, 32, 20, 60, nullptr), 1);
  EXPECT_EQ(psx_kernel_patch_cmp(ranges, 4, ram, rom, 16, 32, 35, 60, nullptr), 0);
  EXPECT_EQ(psx_kernel_patch_cmp(nullptr, 0, ram, rom, 16, 32, 35, 60, nullptr), 1);
  EXPECT_EQ(psx_kernel_patch_cmp(nullptr, 0, ram, rom, 16, 32, 44, 60, nullptr), 0);
  ram[59] ^= 1u;  // the remainder after the last range
  EXPECT_EQ(psx_kernel_patch_cmp(ranges, 4, ram, rom, 16, 32, 35, 60, nullptr), 1);
  EXPECT_EQ(psx_kernel_patch_cmp(ranges, 4, ram, rom, 16, 32, 35, 59, nullptr), 0);

  EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 4, 34), 1);
  EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 4, 30), 0);
}

class KernelBless : public CodeTracking {
 protected:
  void SetUp() override {
    CodeTracking::SetUp();
    copy_kernel_from_rom();
  }
  static uint64_t stat(int i) {
    uint64_t s[8];
    psx_kernel_bless_stats(s);
    return s[i];
  }
};

TEST_F(KernelBless, BodiesMatchingTheRomAreBlessed) {
  EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E4u), 0);  // not initialised yet
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x548u), 1);   // resume entry of the same body
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x544u), 0);   // not an entry
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4BA0u), 0);  // outside the window
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FCu), 0);
  EXPECT_EQ(stat(0), 3u);
  EXPECT_EQ(stat(1), 3u);
  EXPECT_EQ(stat(3), 4u);  // blessed dispatches
  EXPECT_EQ(stat(4), 3u);  // checks: once per entry
  EXPECT_EQ(stat(6), 3u);
  EXPECT_EQ(stat(7), 2u);  // the last body spans two patch ranges
  EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E4u), 1);
}

TEST_F(KernelBless, ADifferenceInsideAPatchRangeKeepsTheBlessing) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 1);
  psx_write_word(0x800027C0u, 0x11223344u);  // un-blesses, then re-checked equal
  EXPECT_EQ(stat(5), 1u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 1);
  EXPECT_EQ(stat(4), 2u);
  EXPECT_EQ(stat(7), 4u);
}

TEST_F(KernelBless, AModifiedBodyIsRefusedUntilItsStateIsReset) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
  const uint8_t saved = g_psx_ram[0x2800u];
  psx_write_byte(0x80002800u, saved ^ 0x80u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);  // another body, still blessed
  EXPECT_EQ(stat(2), 1u);
  const uint64_t checks = stat(4);
  g_psx_ram[0x2800u] = saved;  // restored without a store: still refused, not re-checked
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 0);
  EXPECT_EQ(stat(4), checks);
  psx_kernel_bless_note_range(0, g_psx_ram_size);  // a restore over the window
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 1);
}

TEST_F(KernelBless, LoadedCodeOverTheWindowUnblesses) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
  g_psx_ram[0x600u] ^= 1u;
  dirty_ram_mark_executable_range(0x4000u, 0x100u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0);
}

TEST_F(KernelBless, SwitchedOffByTheEnvironment) {
  setenv("PSX_KERNEL_BLESS", "0", 1);
  psx_kernel_bless_reset_for_boot();
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0);
  unsetenv("PSX_KERNEL_BLESS");
  setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
  psx_kernel_bless_reset_for_boot();
  g_psx_ram[0x27C0u] ^= 1u;  // inside a patch range, which is now compared
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x27A0u), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
  unsetenv("PSX_KERNEL_PATCH_RANGES");
  psx_kernel_bless_reset_for_boot();
}

TEST_F(KernelBless, AWindowBeyondTheRomIsFatal) {
  static PsxBiosImage image = OpenBIOS_psx_bios_image;
  image.kbless_rom_off = 0x7F000u;
  image.image_id = "KBLESS_TEST";
  image.bundled = 0;
  static PsxBiosBackend backend = OpenBIOS_psx_bios_backend;
  backend.image = &image;
  ASSERT_EQ(psx_bios_activate(&backend), 1);
  psx_kernel_bless_reset_for_boot();
  EXPECT_EXIT(psx_kernel_bless_dispatchable(0x540u), ::testing::ExitedWithCode(1),
              "FATAL: psx_bios_image kbless window \\[0x7F000,\\+0x46A0\\) exceeds the "
              "524288-byte ROM");
  ASSERT_EQ(psx_bios_activate(psx_bios_bundled()), 1);
  psx_kernel_bless_reset_for_boot();
}

// ---- Overlay watch ----

TEST_F(CodeTracking, WatchedPagesCountTheirWrites) {
  overlay_watch_set_range(0x50000u, 0x2000u);  // pages 0x50, 0x51
  EXPECT_EQ(overlay_watch_pagegen_sum(0x50000u, 0x2000u), 0u);
  psx_write_word(0x80050010u, 1);
  psx_write_half(0x80051FFEu, 1);
  psx_write_byte(0x80052000u, 1);  // not watched
  EXPECT_EQ(overlay_watch_pagegen_sum(0x50000u, 0x1000u), 1u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x50000u, 0x3000u), 2u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x50000u, 0), 0u);
  overlay_watch_clear_range(0x51000u, 1);
  psx_write_word(0x80051000u, 2);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x51000u, 1), 1u);
  overlay_watch_invalidate_after_ram_restore();  // every page once more
  EXPECT_EQ(overlay_watch_pagegen_sum(0x50000u, 0x3000u), 5u);
}

TEST_F(CodeTracking, AStoreForgetsThePageOfExecutedCode) {
  g_dirty_ram_exec_page_bitmap[0x60u >> 5] |= 1u << (0x60u & 31u);
  g_dirty_ram_exec_pc_bitmap[(0x60000u >> 2) >> 5] |= 1u;
  psx_write_word(0x80060100u, 7);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0x60u >> 5] & (1u << (0x60u & 31u)), 0u);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[(0x60000u >> 2) >> 5], 0u);
}

// ---- Section 14 ----

TEST_F(CodeTracking, Section14RoundTripsTheDirtyBitmap) {
  dirty_ram_mark_executable_range(0x21000u, 1);
  dirty_ram_mark_executable_range(0x1FF000u, 1);
  uint8_t body[64 * 4];
  PstWriteCursor c{body, body + sizeof body, 0};
  ASSERT_EQ(dirty_ram_section_write(&c), 1);
  ASSERT_EQ(c.count, 64u);  // 16 words for 2 MiB
  EXPECT_EQ(body[4], 0x02u);  // page 0x21: word 1, bit 1
  EXPECT_EQ(body[63], 0x80u);

  dirty_ram_set_bitmap_words(nullptr, 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x21000u), 0);
  const uint32_t gen = g_dirty_ram_code_gen;
  ASSERT_EQ(dirty_ram_section_read(body, 64), 1);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x21000u), 1);
  EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);

  EXPECT_EQ(dirty_ram_section_read(body, 68), 0);  // longer than the word count
  EXPECT_EQ(dirty_ram_section_read(body, 6), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x21000u), 1);
  PstWriteCursor small{body, body + 60, 0};
  EXPECT_EQ(dirty_ram_section_write(&small), 0);
  EXPECT_EQ(small.count, 0u);
}

}  // namespace
