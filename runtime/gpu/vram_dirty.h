// VRAM dirty-row tracking, and the VRAM savestate section kept from a dirty-row mirror.
// Writers of VRAM mark the rows they store into; the savestate writer copies only those rows
// into its mirror and clears the mask. Emulation thread only.
#pragma once
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 off, 1 on. Callers of gpu_vram_dirty_mark_row_impl test it first.
extern int g_psx_vram_dirty_tracking;

// On: all rows dirty and the mask invalid. Off: mask cleared and valid.
void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(int row);
// The marks below do nothing while tracking is off; rows wrap at 512.
void gpu_vram_dirty_mark_rows(int first, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
// 1 when anything may be dirty (always while tracking is off).
int gpu_vram_dirty_any(void);
// 512 while tracking is off or the mask is invalid.
int gpu_vram_dirty_row_count(void);
// Eight words; row r is bit r & 63 of word r >> 6.
const uint64_t* gpu_vram_dirty_mask(void);
// PSX_NET_VRAM_DIRTY_VERIFY, read once.
int gpu_vram_dirty_verify_enabled(void);

// ---- VRAM savestate section: the 1024 x 512 pixels, little-endian, row-major ----
#define GPU_VRAM_SECTION_BYTES 1048576u
uint32_t gpu_vram_section_bytes(void);
// Writes the body (counts only with a null write pointer). With incremental non-zero and
// tracking on, refreshes the mirror from the host VRAM the GPU lends (gpu_get_vram) by dirty
// rows; otherwise reads all of VRAM through the renderer. Clears the mask. Returns 0 when the
// cursor has no room.
int gpu_vram_section_write(PstWriteCursor* c, const uint16_t* vram, int incremental);
// Refuses (returns 0, changes nothing) a body of any length other than 1 MiB; otherwise
// uploads it through the renderer and returns 1.
int gpu_vram_section_read(const uint8_t* body, uint64_t len);
// Snapshots written since start that copied the whole VRAM (diagnostics).
uint32_t gpu_vram_section_full_count(void);

#ifdef __cplusplus
}
#endif
