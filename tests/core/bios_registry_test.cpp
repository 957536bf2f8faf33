/*
 * Checks the BIOS backend registry and backend activation through their public calls. The first
 * test starts from the one seeded entry, the bundled backend. It then goes through refused,
 * duplicate and over-capacity registrations and id lookups. The second test checks that activation
 * copies a backend's image into psx_bios_image and adopts its kernel body and patch-range tables.
 * Both tests share process-wide registry and active-backend state, so the second one ends by
 * activating the bundled backend again.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/generated_tables.h"

namespace {

// Builds a non-bundled image with a fixed window, size and CRC; the memset leaves every other
// field zero.
PsxBiosImage module_image(const char* id) {
  PsxBiosImage img;
  memset(&img, 0, sizeof img);
  img.kbless_ram_lo = 0x500;
  img.kbless_ram_hi = 0x8000;
  img.size = 0x80000;
  img.crc32 = 0x37157331u;
  img.image_id = id;
  img.bundled = 0;
  return img;
}

// The registry keeps what it was given for the whole process, so its life is one test.
TEST(BiosRegistry, SeededRegisterFindAndFill) {
  // Before any registration only the bundled backend is present, in slot 0, so no other image is
  // selectable.
  ASSERT_EQ(psx_bios_registry_seeded_count(), 1u);
  EXPECT_EQ(psx_bios_registry[0], &OpenBIOS_psx_bios_backend);
  EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
  EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
  EXPECT_EQ(psx_bios_has_selectable(), 0);
  EXPECT_EQ(psx_bios_find(nullptr), nullptr);
  EXPECT_EQ(psx_bios_find("SCPH-1001"), nullptr);
  // Ids are matched case-sensitively, so the lowercase id finds nothing.
  EXPECT_EQ(psx_bios_find("openbios"), nullptr);  // exact text

  EXPECT_EQ(psx_bios_register(nullptr), 0);
  PsxBiosBackend no_image{};
  // A backend with a null image is refused.
  EXPECT_EQ(psx_bios_register(&no_image), 0);
  // A backend that is already registered returns 1 without adding an entry.
  EXPECT_EQ(psx_bios_register(&OpenBIOS_psx_bios_backend), 1);  // already there
  EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);

  // Static storage, because the registry keeps these pointers for the rest of the process.
  static PsxBiosImage images[8];
  static PsxBiosBackend modules[8];
  static const char* ids[8] = {"SCPH-1001", "M1", "M2", "M3", "M4", "M5", "M6", "M7"};
  for (int i = 0; i < 8; i++) {
    images[i] = module_image(ids[i]);
    modules[i] = PsxBiosBackend{&images[i], nullptr, nullptr, nullptr, 0, nullptr, 0};
  }
  images[1].image_id = nullptr;  // a module without an id is never found by id

  ASSERT_EQ(psx_bios_register(&modules[0]), 1);
  EXPECT_EQ(psx_bios_register(&modules[0]), 1);  // twice: one entry
  EXPECT_EQ(psx_bios_registry_seeded_count(), 2u);
  // One registered non-bundled module makes a selectable image available, and the bundled lookup
  // is unchanged.
  EXPECT_EQ(psx_bios_has_selectable(), 1);
  EXPECT_EQ(psx_bios_find("SCPH-1001"), &modules[0]);
  EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);

  // Modules 1 to 6 bring the registry to eight entries, counting the bundled one; module 1
  // registers even though it has no id.
  for (int i = 1; i < 7; i++) ASSERT_EQ(psx_bios_register(&modules[i]), 1) << i;
  EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
  // At eight entries a new backend is refused, while re-registering a known one still succeeds.
  EXPECT_EQ(psx_bios_register(&modules[7]), 0);  // ninth
  EXPECT_EQ(psx_bios_register(&modules[3]), 1);  // still known
  EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
  // The refused module cannot be found, and slot 0 still holds the bundled backend.
  EXPECT_EQ(psx_bios_find("M7"), nullptr);
  EXPECT_EQ(psx_bios_find("M6"), &modules[6]);
  EXPECT_EQ(psx_bios_registry[0], &OpenBIOS_psx_bios_backend);
}

TEST(BiosRegistry, ActivateCopiesImageAndKernelTables) {
  // Null and image-less backends are refused without changing the active state.
  EXPECT_EQ(psx_bios_activate(nullptr), 0);
  PsxBiosBackend no_image{};
  EXPECT_EQ(psx_bios_activate(&no_image), 0);

  // The bundled backend brings a window of 0x500 to 0x4BA0 at ROM offset 0x1E4D4 and three patch
  // ranges.
  ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
  EXPECT_EQ(psx_bios_active, &OpenBIOS_psx_bios_backend);
  EXPECT_EQ(psx_bios_image.kbless_ram_lo, 0x500u);
  EXPECT_EQ(psx_bios_image.kbless_ram_hi, 0x4BA0u);
  EXPECT_EQ(psx_bios_image.kbless_rom_off, 0x1E4D4u);
  EXPECT_EQ(psx_bios_image.shell_entry_phys, 0x30000u);
  EXPECT_EQ(psx_bios_image.size, 0x80000u);
  EXPECT_EQ(psx_bios_image.bundled, 1u);
  EXPECT_STREQ(psx_bios_image.image_id, "OPENBIOS");
  EXPECT_EQ(psx_bios_kernel_patch_range_count, 3u);
  ASSERT_NE(psx_bios_kernel_patch_ranges, nullptr);
  EXPECT_EQ(psx_bios_kernel_patch_ranges[0].start, 0x27B4u);
  EXPECT_EQ(psx_bios_kernel_patch_ranges[2].end, 0x358Cu);
  ASSERT_GT(psx_bios_kernel_body_count, 0u);
  EXPECT_EQ(psx_bios_kernel_bodies[0].entry, 0x540u);

  // This module has bodies but null patch ranges, so activation must clear the patch table and
  // count left by the bundled backend.
  static PsxBiosImage img = module_image("SCPH-1001");
  static const PsxBiosKernelBody bodies[2] = {{0x600, 0x600, 0x640}, {0x700, 0x700, 0x720}};
  static PsxBiosBackend module{&img, nullptr, nullptr, bodies, 2, nullptr, 0};
  ASSERT_EQ(psx_bios_activate(&module), 1);
  img.crc32 = 0;  // the active copy is a copy
  EXPECT_EQ(psx_bios_image.crc32, 0x37157331u);
  EXPECT_EQ(psx_bios_image.kbless_ram_hi, 0x8000u);
  // The body table is adopted by pointer, not copied.
  EXPECT_EQ(psx_bios_kernel_bodies, bodies);
  EXPECT_EQ(psx_bios_kernel_body_count, 2u);
  EXPECT_EQ(psx_bios_kernel_patch_ranges, nullptr);
  EXPECT_EQ(psx_bios_kernel_patch_range_count, 0u);

  // A refused activation leaves the active backend as it was.
  EXPECT_EQ(psx_bios_activate(&no_image), 0);
  EXPECT_EQ(psx_bios_active, &module);
  // Leaves the bundled backend active for later tests in the same process.
  ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
}

}  // namespace
