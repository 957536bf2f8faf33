/*
 * Holds up to PSX_BIOS_REGISTRY_MAX backends in registration order. The table is seeded once with
 * the built-in OpenBIOS backend, either by a load-time constructor or by whichever entry point
 * runs first. Lookups scan from entry 0 and return the first match. Activation copies the chosen
 * backend's image and kernel tables into the globals that code tracking reads, then resets the
 * high-level BIOS calls.
 */
#include "runtime/core/bios_registry.h"

#include <string.h>

#include "runtime/core/generated_tables.h"
#include "runtime/core/hle_bios.h"

PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
uint32_t psx_bios_registry_count;
PsxBiosBackend* psx_bios_active;
PsxBiosImage psx_bios_image;
const PsxBiosKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

namespace {

// Lets every entry point call seed() without adding the built-in backend twice, even when one of
// them runs before the constructor.
bool s_seeded;

// The built-in backend is always entry 0.
void seed() {
  if (s_seeded) return;
  s_seeded = true;
  if (psx_bios_registry_count < PSX_BIOS_REGISTRY_MAX)
    psx_bios_registry[psx_bios_registry_count++] = &OpenBIOS_psx_bios_backend;
}

}  // namespace

extern "C" __attribute__((constructor)) void psx_bios_registry_ctor(void) { seed(); }

extern "C" int psx_bios_register(PsxBiosBackend* backend) {
  seed();
  if (!backend || !backend->image) return 0;
  // Registering the same pointer again returns 1 and adds no entry.
  for (uint32_t i = 0; i < psx_bios_registry_count; i++)
    if (psx_bios_registry[i] == backend) return 1;
  if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
  psx_bios_registry[psx_bios_registry_count++] = backend;
  return 1;
}

extern "C" uint32_t psx_bios_registry_seeded_count(void) {
  seed();
  return psx_bios_registry_count;
}

extern "C" PsxBiosBackend* psx_bios_find(const char* image_id) {
  seed();
  if (!image_id) return nullptr;
  for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
    const PsxBiosImage* img = psx_bios_registry[i]->image;
    // Entries without an image or an id are passed over, and the id must match exactly.
    if (img && img->image_id && strcmp(img->image_id, image_id) == 0) return psx_bios_registry[i];
  }
  return nullptr;
}

extern "C" PsxBiosBackend* psx_bios_bundled(void) {
  seed();
  for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
    const PsxBiosImage* img = psx_bios_registry[i]->image;
    if (img && img->bundled) return psx_bios_registry[i];
  }
  return nullptr;
}

extern "C" int psx_bios_has_selectable(void) {
  seed();
  for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
    const PsxBiosImage* img = psx_bios_registry[i]->image;
    if (img && !img->bundled) return 1;
  }
  return 0;
}

extern "C" int psx_bios_activate(PsxBiosBackend* backend) {
  seed();
  if (!backend || !backend->image) return 0;
  psx_bios_active = backend;
  psx_bios_image = *backend->image;
  // Code tracking reads these only when kernel blessing next initialises, that is, after
  // psx_kernel_bless_reset_for_boot.
  psx_bios_kernel_bodies = backend->kernel_bodies;
  psx_bios_kernel_body_count = backend->kernel_body_count;
  psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
  psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
  // The front end configures the high-level calls again for the new backend.
  psx_bios_hle_configure(0, 0);
  return 1;
}
