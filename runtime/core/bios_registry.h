// Registry of compiled BIOS backends: the built-in one (always entry 0) and loadable modules.
#pragma once
#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Identity of the image a backend was compiled from.
typedef struct PsxBiosImage {
  uint32_t kbless_ram_lo;      // kernel code window in RAM, [lo, hi)
  uint32_t kbless_ram_hi;
  uint32_t kbless_rom_off;     // ROM offset of the code copied to kbless_ram_lo
  uint32_t shell_entry_phys;   // 0 = no boot-skip anchor
  uint32_t deliver_event_ret;  // 0 = no event anchor
  uint32_t size;               // image bytes
  uint32_t crc32;
  uint32_t image_wordsum;      // wrapping sum of the image's little-endian words
  const char* sha256;          // 64 hex digits
  const char* image_id;        // psx_bios_find key, e.g. "OPENBIOS"
  uint32_t bundled;            // 1 for the built-in backend
} PsxBiosImage;

// RAM addresses of one kernel function body, sorted by entry.
typedef struct PsxBiosKernelBody {
  uint32_t entry;
  uint32_t body_start;
  uint32_t body_end;
} PsxBiosKernelBody;

typedef struct PsxBiosKernelPatchRange {
  uint32_t start;
  uint32_t end;
} PsxBiosKernelPatchRange;

typedef void (*PsxBiosDispatchFn)(CPUState* ctx, uint32_t address);
typedef void (*PsxBiosDispatchCallFn)(CPUState* ctx, uint32_t address, uint32_t return_address);

typedef struct PsxBiosBackend {
  PsxBiosImage* image;
  PsxBiosDispatchFn dispatch;
  PsxBiosDispatchCallFn dispatch_call;
  const PsxBiosKernelBody* kernel_bodies;
  uint32_t kernel_body_count;
  const PsxBiosKernelPatchRange* kernel_patch_ranges;
  uint32_t kernel_patch_range_count;
} PsxBiosBackend;

enum { PSX_BIOS_REGISTRY_MAX = 8 };

// Registry state. Read freely; change only through the functions below.
extern PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern uint32_t psx_bios_registry_count;
extern PsxBiosBackend* psx_bios_active;
// Copies taken from the active backend by psx_bios_activate (zero before any activation).
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// Each function first seeds the registry with the built-in backend (once).
// 1 when registered now or already; 0 for null, no image, or a full registry.
int psx_bios_register(PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
// First backend whose image id equals the text; null for null text or no match.
PsxBiosBackend* psx_bios_find(const char* image_id);
// First backend whose image is marked bundled.
PsxBiosBackend* psx_bios_bundled(void);
// 1 when some registered backend is not the bundled one.
int psx_bios_has_selectable(void);
// Makes the backend active and copies its image and kernel tables; switches the high-level
// BIOS calls off. 0 (nothing changes) for null or a backend without an image.
int psx_bios_activate(PsxBiosBackend* backend);

#ifdef __cplusplus
}
#endif
