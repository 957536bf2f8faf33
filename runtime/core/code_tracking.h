// Code-write tracking: which guest RAM may run natively (dirty pages, the text guard, kernel
// blessing, overlay page generations). The bus feeds every RAM store here.
//
// Pages are 4 KiB (physical >> 12); bitmaps have 64 words of 32 bits (2048 pages, 8 MiB),
// bit (page & 31) of word (page >> 5).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PsxGameCodeRange;
struct PsxBiosKernelPatchRange;

#define PSX_CODE_PAGE_WORDS 64u
#define PSX_CODE_PAGES 2048u
#define PSX_KBLESS_MAX_BODIES 4096u

// Incremented whenever the dirty-RAM bitmap gains bits or is replaced; decode caches compare it.
extern uint32_t g_dirty_ram_code_gen;
// Bounds of the dirty rule, set by the front end: end of the game text (start of the overlay
// region) and start of the game text.
extern uint32_t g_overlay_region_floor;
extern uint32_t g_text_image_lo;

// ---- Dirty-RAM bitmap ----
int dirty_ram_is_dirty(uint32_t addr);
// Marks RAM pages as holding loaded code (DMA from the CD-ROM, loaders, mods).
void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len);
const uint32_t* dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);  // 0 for i >= 64
// ((RAM size >> 12) + 31) >> 5: 16 for 2 MiB, 64 for 8 MiB.
uint32_t dirty_ram_get_bitmap_word_count(void);
// Clears all 64 words, copies min(word count, n) words, bumps the generation.
void dirty_ram_set_bitmap_words(const uint32_t* src, uint32_t n);
// Clears the dirty bits of the game text pages (the text the BIOS loaded runs natively again).
void dirty_ram_clear_image_baseline(void);
// Machine reset: bitmaps, generations and decode caches cleared; the text image is kept.
void dirty_ram_reset_for_boot(void);

// ---- Store hooks of the bus, called in this order before a RAM store's bytes are written ----
void dirty_ram_mark_kernel_write(uint32_t phys);
void text_guard_note_write(uint32_t phys, uint32_t value, uint32_t size);
// Returns what the overlay loader's self-modification check returns (0 when not watched).
int overlay_watch_note_write(uint32_t phys, uint32_t size);

// ---- Text guard ----
// The registrant keeps data alive and writable (dirty_ram_text_bless writes into it).
void dirty_ram_register_text_image(uint32_t base, uint8_t* data, uint32_t size);
int dirty_ram_text_image_registered(void);
// May native code run at this physical address.
int dirty_ram_text_native_ok(uint32_t phys);
// May a generated function whose source ranges are given run natively.
int dirty_ram_text_native_ok_ranges_from(const struct PsxGameCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const struct PsxGameCodeRange* ranges, uint32_t count);
// Replaces image bytes (mods that patch text). 0 when nothing changed (also for length 0,
// no source, no image or no overlap), non-zero when the image took new bytes.
int dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
// record: range start, range length, first differing address, RAM byte, image byte.
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t (*record)[5]);
void dirty_ram_text_guard_resync_after_restore(void);

// ---- Kernel bless ----
int psx_kernel_bless_dispatchable(uint32_t addr);
// A write over the kernel window un-blesses every body.
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
// out[8]: body count, blessed bodies, refused bodies, blessed dispatches, checks, un-bless
// events, active patch-range count, patch ranges skipped.
void psx_kernel_bless_stats(uint64_t out[8]);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
// 1 when RAM and ROM differ in [start, end) outside the patch ranges (ranges sorted).
int psx_kernel_patch_cmp(const struct PsxBiosKernelPatchRange* ranges, uint32_t count,
                         const uint8_t* ram, const uint8_t* rom, uint32_t window_start,
                         uint32_t rom_offset, uint32_t start, uint32_t end, uint64_t* stats);
int psx_kernel_patch_ends_at(const struct PsxBiosKernelPatchRange* ranges, uint32_t count,
                             uint32_t addr);
// Uses the active ranges; 0 before blessing is initialised.
int psx_kernel_patch_range_ends_at(uint32_t addr);

// ---- Overlay watch ----
void overlay_watch_set_range(uint32_t addr, uint32_t len);
void overlay_watch_clear_range(uint32_t addr, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);

// ---- Savestate section 14: the dirty-RAM bitmap, word count words, little-endian ----
uint32_t dirty_ram_section_bytes(void);
int dirty_ram_section_write(PstWriteCursor* c);
// Refuses a body longer than the current word count or not a whole number of words.
int dirty_ram_section_read(const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
