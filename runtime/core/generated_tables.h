// Record types and tables emitted by the code generator (read-only data), and the shape of a
// generated function. Plain C: the generated units are C.
#pragma once
#include <stdint.h>

#include "launcher/codegen_host.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// A generated function: runs guest code from the resume label in ctx->pc (0 = its start)
// and leaves the next guest address in ctx->pc.
typedef void (*PsxGeneratedFn)(CPUState* ctx);

typedef struct PsxBiosDispatchEntry {
  uint32_t address;  // physical guest address
  uint32_t zero;
  PsxGeneratedFn fn;
} PsxBiosDispatchEntry;

typedef struct PsxGameDispatchEntry {
  uint32_t address;      // KSEG0 guest address
  uint32_t resume;       // 0 for a function start, else equal to address
  uint32_t range_first;  // first row of k_psx_game_code_ranges
  uint32_t range_count;
  PsxGeneratedFn fn;
} PsxGameDispatchEntry;

// Guest bytes a generated function was translated from.
typedef struct PsxGameCodeRange {
  uint32_t start;
  uint32_t length;
} PsxGameCodeRange;

enum {
  PSX_BIOS_DISPATCH_ROWS = 3990,
  PSX_GAME_DISPATCH_ROWS = 6262,
  PSX_GAME_INDEX_ENTRIES = 30096,  // one per guest word of the game text
  PSX_BIOS_KERNEL_BODY_ROWS = 908,
  PSX_BIOS_KERNEL_PATCH_ROWS = 3,
};
#define PSX_GAME_TEXT_FIRST 0x80012324u
#define PSX_GAME_TEXT_LAST 0x8002F960u

// Sorted ascending by address: every BIOS function and resume entry.
extern const PsxBiosDispatchEntry dispatch_table[PSX_BIOS_DISPATCH_ROWS];
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
// Value k > 0 names row k-1 of k_psx_game_dispatch; 0 = none.
extern const uint16_t k_psx_game_dispatch_index[PSX_GAME_INDEX_ENTRIES];
extern const PsxGameCodeRange k_psx_game_code_ranges[];

// The built-in BIOS backend.
extern PsxBiosBackend OpenBIOS_psx_bios_backend;
extern PsxBiosImage OpenBIOS_psx_bios_image;
extern const PsxBiosKernelBody OpenBIOS_psx_bios_kernel_bodies[];
extern const PsxBiosKernelPatchRange OpenBIOS_psx_bios_kernel_patch_ranges[];

extern const CodegenHostConfig kCodegenConfig;
// 1: calls and returns are continuation style (set by the static initialisers of the BIOS and
// game units).
extern int g_psx_cps_mode;

#ifdef __cplusplus
}
#endif
