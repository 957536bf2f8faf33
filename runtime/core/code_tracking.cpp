// Code-write tracking: the dirty-RAM bitmap and rule, the text guard, kernel blessing and the
// overlay page watch. Everything runs on the emulation thread.
#include "runtime/core/code_tracking.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "overlays/overlay_loader.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/generated_tables.h"
#include "runtime/core/interp.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/memory.h"
#include "runtime/core/section_io.h"

extern "C" {
// Bumped whenever the dirty bitmap may gain pages or is replaced: range marking, a kernel page's
// first write, a bitmap load and the boot reset. A reader that holds an older value knows its view
// is stale.
uint32_t g_dirty_ram_code_gen = 1;
// Every RAM address at or above this floor counts as dirty in dirty_ram_is_dirty, whatever the
// bitmap holds.
uint32_t g_overlay_region_floor = 0x98000u;
// Addresses from 0x10000 up to this value also count as dirty; the kernel area below 0x10000 goes
// by the bitmap alone.
uint32_t g_text_image_lo = 0x10000u;
}

namespace {

// One bit per 4 KiB RAM page: page p is bit p & 31 of word p >> 5, so page 0x45 is bit 5 of word
// 2.
typedef uint32_t PageBitmap[PSX_CODE_PAGE_WORDS];

// Pages treated as holding changed code; this is the only bitmap saved in section 14.
PageBitmap s_dirty;
// Image pages where a write stored a byte unlike the registered text image, or where a resync
// found RAM differing from it.
PageBitmap s_modified;
// Image pages that a native check found differing; once a page is set, later checks on it refuse
// without comparing.
PageBitmap s_diverged;
PageBitmap s_watched;
// Per-page counters, bumped by each write to a watched page and for every page after a RAM
// restore.
uint32_t s_page_gen[PSX_CODE_PAGES];

// Text guard.
uint8_t* s_image;
uint32_t s_image_lo;
uint32_t s_image_hi;
uint64_t s_blocked;
uint32_t s_diverged_pages;
uint64_t s_exact_mismatches;
// The last exact mismatch: range start, range length, first differing address, its RAM byte and
// its image byte.
uint32_t s_mismatch[5];

// Kernel bless.
int kbless_enabled = -1;
uint32_t s_kb_window_start;
uint32_t s_kb_window_len;
uint32_t s_kb_rom_offset;
const PsxBiosKernelBody* s_kb_bodies;
uint32_t s_kb_body_count;
const PsxBiosKernelPatchRange* s_kb_ranges;
uint32_t s_kb_range_count;
uint8_t kbless_state[PSX_KBLESS_MAX_BODIES];  // 0 unknown, 1 blessed, 2 refused
uint32_t s_kb_known;  // bodies with a non-zero state: un-blessing is skipped while 0
uint64_t s_kb_blessed_dispatches;
uint64_t s_kb_checks;
uint64_t s_kb_refusals;
uint64_t s_kb_ranges_skipped;
uint64_t s_kb_unbless_events;
// The ROM's kernel copy, taken through the bus when blessing starts (the ROM never changes
// between resets).
uint8_t s_kb_rom[PSX_BIOS_ROM_BYTES];

enum : uint8_t { kUnknown = 0, kBlessed = 1, kRefused = 2 };

// -1 = not read yet.
int s_force_interp = -1;
int s_shellwin_interp = -1;

bool env_on(const char* name) {
  const char* v = getenv(name);
  // On when the variable is set and does not start with '0': "1" and "yes" turn it on, "0x1" does
  // not.
  return v && v[0] != '\0' && v[0] != '0';
}

bool env_starts_with_zero(const char* name) {
  const char* v = getenv(name);
  return v && v[0] == '0';
}

bool force_interp() {
  // The variable is read once and cached, so changing it later has no effect.
  if (s_force_interp < 0) s_force_interp = env_on("PSX_FORCE_INTERP") ? 1 : 0;
  return s_force_interp != 0;
}

bool shellwin_interp() {
  if (s_shellwin_interp < 0) s_shellwin_interp = env_on("PSX_SHELLWIN_INTERP") ? 1 : 0;
  return s_shellwin_interp != 0;
}

inline bool bit_test(const PageBitmap b, uint32_t page) {
  return (b[page >> 5] >> (page & 31u)) & 1u;
}
inline void bit_set(PageBitmap b, uint32_t page) { b[page >> 5] |= 1u << (page & 31u); }
inline void bit_clear(PageBitmap b, uint32_t page) { b[page >> 5] &= ~(1u << (page & 31u)); }

// The range-to-pages rule: false for len 0 or addr beyond RAM; the last byte is clamped to RAM.
bool range_pages(uint32_t addr, uint32_t len, uint32_t* first, uint32_t* last) {
  const uint32_t ram = g_psx_ram_size;
  if (len == 0 || addr >= ram) return false;
  // end is the last byte. If addr + len wraps or runs past RAM, end is clamped to the last RAM
  // byte: with 2 MiB of RAM, addr 0x1FF000 and len 0x2000 cover page 0x1FF only.
  uint32_t end = addr + len - 1u;
  if (end < addr || end >= ram) end = ram - 1u;
  *first = addr >> 12;
  *last = end >> 12;
  return true;
}

// Physical form of an address: folded by the RAM mask only for the segment-independent RAM.
inline uint32_t fold(uint32_t addr) {
  // Drops the segment bits, so 0x80001000 and 0xA0001000 both give 0x1000.
  uint32_t p = addr & 0x1FFFFFFFu;
  // Only physical addresses below 0x800000 are folded by the RAM mask; other addresses keep their
  // value.
  if ((addr & 0x1F800000u) == 0) p &= g_psx_ram_mask;
  return p;
}

// ---- Kernel bless ----

void kb_forget_all() {
  for (uint32_t i = 0; i < s_kb_body_count; i++) {
    if (kbless_state[i] != kUnknown) {
      kbless_state[i] = kUnknown;
      ++s_kb_unbless_events;
    }
  }
  s_kb_known = 0;
}

void kb_forget_covering(uint32_t phys) {
  for (uint32_t i = 0; i < s_kb_body_count && s_kb_known != 0; i++) {
    const PsxBiosKernelBody& b = s_kb_bodies[i];
    if (kbless_state[i] != kUnknown && b.body_start <= phys && phys < b.body_end) {
      kbless_state[i] = kUnknown;
      --s_kb_known;
      ++s_kb_unbless_events;
    }
  }
}

bool kb_window_overlaps(uint32_t addr, uint32_t len) {
  const uint64_t end = (uint64_t)addr + len;  // saturates past 0xFFFFFFFF by widening
  const uint64_t ws = s_kb_window_start;
  // Half-open ranges overlap when each starts before the other ends; a len of 0 never overlaps.
  return len > 0 && addr < ws + s_kb_window_len && end > ws;
}

void kb_copy_rom_window() {
  // Starts on a word boundary because psx_peek_word reads whole words. Bytes are stored low byte
  // first, and any byte past the ROM end is dropped.
  const uint32_t first = s_kb_rom_offset & ~3u;
  const uint32_t last = s_kb_rom_offset + s_kb_window_len;  // <= ROM size, checked by caller
  for (uint32_t off = first; off < last; off += 4) {
    uint32_t w = 0;
    psx_peek_word(0xBFC00000u + off, &w);
    for (int b = 0; b < 4 && off + b < PSX_BIOS_ROM_BYTES; b++)
      s_kb_rom[off + b] = (uint8_t)(w >> (8 * b));
  }
}

void kb_init() {
  s_kb_bodies = psx_bios_kernel_bodies;
  s_kb_body_count = s_kb_bodies ? psx_bios_kernel_body_count : 0;
  s_kb_ranges = psx_bios_kernel_patch_ranges;
  s_kb_range_count = s_kb_ranges ? psx_bios_kernel_patch_range_count : 0;
  // A PSX_KERNEL_PATCH_RANGES value starting with '0' drops the patch ranges, so every byte of a
  // body must then match ROM.
  if (env_starts_with_zero("PSX_KERNEL_PATCH_RANGES")) s_kb_range_count = 0;
  const uint32_t lo = psx_bios_image.kbless_ram_lo;
  const uint32_t hi = psx_bios_image.kbless_ram_hi;
  s_kb_window_start = lo;
  s_kb_window_len = hi > lo ? hi - lo : 0;
  s_kb_rom_offset = psx_bios_image.kbless_rom_off;
  memset(kbless_state, 0, sizeof kbless_state);
  s_kb_known = 0;

  // Blessing is off when PSX_KERNEL_BLESS starts with '0', when there are more bodies than
  // kbless_state holds, or when the window is empty.
  kbless_enabled =
      !env_starts_with_zero("PSX_KERNEL_BLESS") && s_kb_body_count <= PSX_KBLESS_MAX_BODIES;
  if (s_kb_window_len == 0) kbless_enabled = 0;
  if (!kbless_enabled) {
    s_kb_body_count = 0;
    return;
  }
  // The sum is taken in 64 bits so a large offset cannot wrap past the check before the ROM copy
  // reads the window.
  if ((uint64_t)s_kb_rom_offset + s_kb_window_len > PSX_BIOS_ROM_BYTES) {
    fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
            s_kb_rom_offset, s_kb_window_len, PSX_BIOS_ROM_BYTES);
    exit(1);
  }
  kb_copy_rom_window();
}

// Index of the body whose entry is addr, or -1. Signed indices: hi = mid - 1 cannot wrap.
int32_t kb_find(uint32_t addr) {
  // Needs s_kb_bodies sorted by entry. With no bodies, hi is -1 and the loop never runs.
  int32_t lo = 0;
  int32_t hi = (int32_t)s_kb_body_count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint32_t e = s_kb_bodies[mid].entry;
    if (e == addr) return mid;
    if (e < addr) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// ---- Text guard ----

inline bool in_image(uint32_t p, uint32_t n) {
  return s_image && p >= s_image_lo && p < s_image_hi && n <= s_image_hi - p;
}

void resync_modified_from_ram() {
  memset(s_modified, 0, sizeof s_modified);
  memset(s_diverged, 0, sizeof s_diverged);
  s_diverged_pages = 0;
  if (!s_image) return;
  const uint32_t hi = s_image_hi < g_psx_ram_size ? s_image_hi : g_psx_ram_size;
  for (uint32_t p = s_image_lo; p < hi;) {
    // The next page boundary: p = 0x12345 gives 0x13000, so the first slice of an unaligned image
    // ends there.
    const uint32_t page_end = (p | 0xFFFu) + 1u;
    const uint32_t e = page_end < hi ? page_end : hi;
    if (memcmp(g_psx_ram + p, s_image + (p - s_image_lo), e - p) != 0) bit_set(s_modified, p >> 12);
    p = e;
  }
}

}  // namespace

extern "C" {

// ---- Dirty-RAM bitmap ----

int dirty_ram_is_dirty(uint32_t addr) {
  // The checks run in order. Under PSX_FORCE_INTERP, all RAM from 0x10000 is dirty. Under
  // PSX_SHELLWIN_INTERP, 0x30000 to 0x5B000 is dirty. Then come the overlay floor and the gap
  // below the text image. Only an address that passes all of these goes by the bitmap.
  const uint32_t p = fold(addr);
  if (p >= g_psx_ram_size) return 0;
  if (p >= 0x10000u && force_interp()) return 1;
  if (p >= 0x30000u && p < 0x5B000u && shellwin_interp()) return 1;
  if (p >= g_overlay_region_floor) return 1;
  if (p >= 0x10000u && p < g_text_image_lo) return 1;
  return bit_test(s_dirty, p >> 12);
}

void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len) {
  // Kernel bodies are forgotten on a window overlap even when the range lies outside RAM and marks
  // no page.
  if (kbless_enabled == 1 && kb_window_overlaps(addr, len)) kb_forget_all();
  uint32_t first, last;
  if (!range_pages(addr, len, &first, &last)) return;
  for (uint32_t pg = first; pg <= last; pg++) bit_set(s_dirty, pg);
  ++g_dirty_ram_code_gen;
}

const uint32_t* dirty_ram_get_bitmap(void) { return s_dirty; }

uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < PSX_CODE_PAGE_WORDS ? s_dirty[i] : 0; }

// With 2 MiB of RAM there are 512 pages, so (512 + 31) >> 5 gives 16 words.
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size >> 12) + 31u) >> 5; }

void dirty_ram_set_bitmap_words(const uint32_t* src, uint32_t n) {
  // The bitmap is cleared first, so words past n stay zero. At most the live word count is copied,
  // and a null source leaves the bitmap empty.
  memset(s_dirty, 0, sizeof s_dirty);
  const uint32_t count = dirty_ram_get_bitmap_word_count();
  if (src) memcpy(s_dirty, src, (n < count ? n : count) * sizeof(uint32_t));
  ++g_dirty_ram_code_gen;
}

void dirty_ram_clear_image_baseline(void) {
  if (g_overlay_region_floor <= 0x10000u) return;
  const uint32_t first = g_text_image_lo > 0x10000u ? g_text_image_lo : 0x10000u;
  const uint32_t end = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor
                                                               : g_psx_ram_size;
  if (end == 0 || first > end - 1u) return;
  for (uint32_t pg = first >> 12; pg <= (end - 1u) >> 12; pg++) bit_clear(s_dirty, pg);
}

void dirty_ram_reset_for_boot(void) {
  memset(s_dirty, 0, sizeof s_dirty);
  memset(s_modified, 0, sizeof s_modified);
  memset(s_diverged, 0, sizeof s_diverged);
  memset(s_watched, 0, sizeof s_watched);
  memset(s_page_gen, 0, sizeof s_page_gen);
  s_diverged_pages = 0;
  dirty_ram_exec_bitmaps_reset();
  ++g_dirty_ram_code_gen;
}

// ---- Store hooks ----

void dirty_ram_mark_kernel_write(uint32_t phys) {
  if (phys >= 0x10000u) return;
  const uint32_t page = phys >> 12;
  // The generation moves only on a page's first write, not on every store.
  if (!bit_test(s_dirty, page)) {
    bit_set(s_dirty, page);
    ++g_dirty_ram_code_gen;
  }
  // One unsigned compare tests the window: a phys below the start wraps to a large value and
  // fails.
  if (kbless_enabled == 1 && s_kb_known != 0 && phys - s_kb_window_start < s_kb_window_len)
    kb_forget_covering(phys);
}

void text_guard_note_write(uint32_t phys, uint32_t value, uint32_t size) {
  if (size > 4 || !in_image(phys, size)) return;
  const uint8_t* img = s_image + (phys - s_image_lo);
  for (uint32_t b = 0; b < size; b++) {
    // Value bytes are compared low byte first. A store equal to the image never clears a page's
    // modified bit.
    if (img[b] != (uint8_t)(value >> (8 * b))) {
      bit_set(s_modified, phys >> 12);
      return;
    }
  }
}

int overlay_watch_note_write(uint32_t phys, uint32_t size) {
  const uint32_t page = phys >> 12;
  if (page >= (g_psx_ram_size >> 12)) return 0;
  // On any write, watched or not, a page set in the execution bitmap is passed to
  // dirty_ram_exec_clear_page.
  if ((g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31u)) & 1u) dirty_ram_exec_clear_page(page);
  // Unwatched pages end here with 0. A watched page bumps its counter and lets the loader check
  // its active candidates, and the loader's answer is returned.
  if (!bit_test(s_watched, page)) return 0;
  ++s_page_gen[page];
  overlay_loader_note_code_write();
  return overlay_loader_active_write_check(phys, size);
}

// ---- Text guard ----

void dirty_ram_register_text_image(uint32_t base, uint8_t* data, uint32_t size) {
  // Ignored for null data, a size of 0 or a base beyond RAM; otherwise all guard state and
  // statistics start afresh.
  if (!data || size == 0 || base >= g_psx_ram_size) return;
  const uint32_t room = g_psx_ram_size - base;
  s_image = data;
  s_image_lo = base;
  s_image_hi = base + (size < room ? size : room);
  memset(s_modified, 0, sizeof s_modified);
  memset(s_diverged, 0, sizeof s_diverged);
  s_blocked = 0;
  s_exact_mismatches = 0;
  s_diverged_pages = 0;
  memset(s_mismatch, 0, sizeof s_mismatch);
}

int dirty_ram_text_image_registered(void) { return s_image != nullptr; }

int dirty_ram_text_native_ok(uint32_t phys) {
  // Under PSX_FORCE_INTERP, any phys above 0xFFFF (that is, from 0x10000 on) is refused.
  if (phys > 0xFFFFu && force_interp()) return 0;
  if (!s_image || phys < s_image_lo || phys >= s_image_hi) return !dirty_ram_is_dirty(phys);
  const uint32_t page = phys >> 12;
  if (!bit_test(s_diverged, page)) {
    if (!bit_test(s_modified, page) && !dirty_ram_is_dirty(phys)) return 1;
    const uint32_t room = s_image_hi - phys;
    // Compares at most 256 bytes from phys, fewer near the image end. A match allows native code
    // without marking the page.
    const uint32_t n = room < 256u ? room : 256u;
    if (phys < g_psx_ram_size && n <= g_psx_ram_size - phys &&
        memcmp(g_psx_ram + phys, s_image + (phys - s_image_lo), n) == 0)
      return 1;
    // Once a page has diverged, later calls on it go straight to the refusal.
    bit_set(s_diverged, page);
    ++s_diverged_pages;
  }
  ++s_blocked;
  return 0;
}

int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count) {
  if (count == 0 || !ranges || !s_image) return 0;
  if (force_interp()) return 0;
  for (uint32_t r = 0; r < count; r++) {
    const uint32_t b = ranges[r].start & 0x1FFFFFFFu;
    const uint32_t len = ranges[r].length;
    // A range that is empty, or not wholly inside both the image and RAM, refuses at once.
    if (len == 0 || b < s_image_lo || b >= s_image_hi || len > s_image_hi - b ||
        b + len > g_psx_ram_size) {
      ++s_blocked;
      return 0;
    }
    bool flagged = false;
    // Stops at the first page that is modified or dirty; a range with no such page passes without
    // a compare.
    for (uint32_t pg = b >> 12; pg <= (b + len - 1u) >> 12 && !flagged; pg++)
      flagged = bit_test(s_modified, pg) || dirty_ram_is_dirty(pg << 12);
    if (!flagged) continue;
    const uint8_t* ram = g_psx_ram + b;
    const uint8_t* img = s_image + (b - s_image_lo);
    if (memcmp(ram, img, len) == 0) continue;
    uint32_t i = 0;
    while (ram[i] == img[i]) i++;
    ++s_exact_mismatches;
    // Records only the first differing byte of this range; a later mismatch overwrites the record.
    s_mismatch[0] = b;
    s_mismatch[1] = len;
    s_mismatch[2] = b + i;
    s_mismatch[3] = ram[i];
    s_mismatch[4] = img[i];
    ++s_blocked;
    return 0;
  }
  return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count) {
  return dirty_ram_text_native_ok_ranges_from(ranges, count);
}

int dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len) {
  if (len == 0 || !src || !s_image) return 0;
  const uint64_t end = (uint64_t)addr + len;
  // Only the part inside the image is copied. For addr 0xFF00 and len 0x200 with the image
  // starting at 0x10000, the span is 0x10000 to 0x10100, read from src + 0x100.
  const uint32_t s = addr > s_image_lo ? addr : s_image_lo;
  const uint64_t e64 = end < s_image_hi ? end : s_image_hi;
  if ((uint64_t)s >= e64) return 0;
  const uint32_t e = (uint32_t)e64;
  uint8_t* img = s_image + (s - s_image_lo);
  const uint8_t* from = src + (s - addr);
  if (memcmp(img, from, e - s) == 0) return 0;
  memcpy(img, from, e - s);
  // Diverged pages in the span may be checked again, while their modified bits stay as they are.
  for (uint32_t pg = s >> 12; pg <= (e - 1u) >> 12; pg++) bit_clear(s_diverged, pg);
  return 1;
}

uint64_t dirty_ram_text_native_blocked(void) { return s_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return s_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) {
  return i < PSX_CODE_PAGE_WORDS ? s_modified[i] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) {
  return i < PSX_CODE_PAGE_WORDS ? s_diverged[i] : 0;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t (*record)[5]) {
  if (count) *count = s_exact_mismatches;
  if (record) memcpy(*record, s_mismatch, sizeof s_mismatch);
}

void dirty_ram_text_guard_resync_after_restore(void) { resync_modified_from_ram(); }

// ---- Kernel bless ----

int psx_kernel_bless_dispatchable(uint32_t addr) {
  if (kbless_enabled < 0) kb_init();
  // The unsigned subtraction rejects addresses below the window in the same compare.
  if (kbless_enabled == 0 || addr - s_kb_window_start >= s_kb_window_len) return 0;
  const int32_t i = kb_find(addr);
  if (i < 0) return 0;
  // A refusal sticks until a write, an overlapping range or a restore forgets the body.
  if (kbless_state[i] == kRefused) return 0;
  if (kbless_state[i] == kUnknown) {
    ++s_kb_checks;
    const PsxBiosKernelBody& b = s_kb_bodies[i];
    const uint32_t wend = s_kb_window_start + s_kb_window_len;
    // A body reaching outside the window (or RAM) has no ROM bytes to compare with.
    const bool inside = b.body_start >= s_kb_window_start && b.body_start <= b.body_end &&
                        b.body_end <= wend && b.body_end <= g_psx_ram_size;
    // The body is counted as known before the result, so kb_forget_covering resets a refusal as
    // well as a blessing.
    ++s_kb_known;
    // A non-zero compare result means RAM differs from ROM outside the patch ranges.
    if (!inside || psx_kernel_patch_cmp(s_kb_ranges, s_kb_range_count, g_psx_ram, s_kb_rom,
                                        s_kb_window_start, s_kb_rom_offset, b.body_start,
                                        b.body_end, &s_kb_ranges_skipped)) {
      kbless_state[i] = kRefused;
      ++s_kb_refusals;
      return 0;
    }
    kbless_state[i] = kBlessed;
  }
  ++s_kb_blessed_dispatches;
  return 1;
}

void psx_kernel_bless_note_range(uint32_t addr, uint32_t len) {
  if (len > 0 && kbless_enabled == 1 && kb_window_overlaps(addr, len)) kb_forget_all();
}

void psx_kernel_bless_stats(uint64_t out[8]) {
  if (!out) return;
  uint64_t blessed = 0, refused = 0;
  for (uint32_t i = 0; i < s_kb_body_count; i++) {
    blessed += kbless_state[i] == kBlessed;
    refused += kbless_state[i] == kRefused;
  }
  // Layout: bodies, blessed, refused, blessed dispatches, checks, un-bless events, patch ranges in
  // use, ranges skipped.
  out[0] = s_kb_body_count;
  out[1] = blessed;
  out[2] = refused;
  out[3] = s_kb_blessed_dispatches;
  out[4] = s_kb_checks;
  out[5] = s_kb_unbless_events;
  out[6] = kbless_enabled == 1 ? s_kb_range_count : 0;
  out[7] = s_kb_ranges_skipped;
}

void psx_kernel_bless_resync_after_restore(void) {
  memset(kbless_state, 0, sizeof kbless_state);
  s_kb_known = 0;
}

void psx_kernel_bless_reset_for_boot(void) {
  psx_kernel_bless_resync_after_restore();
  // -1 makes the next dispatch check run kb_init against whichever backend is active at that time.
  kbless_enabled = -1;
  s_kb_blessed_dispatches = s_kb_checks = s_kb_refusals = 0;
  s_kb_ranges_skipped = s_kb_unbless_events = 0;
  s_kb_body_count = 0;
  s_kb_range_count = 0;
  s_kb_window_start = 0;
  s_kb_window_len = 0;
}

// Compares RAM with ROM over [start, end), skipping each patch range; the ranges must be sorted by
// start. Example: a body 0x100 to 0x200 with a range 0x140 to 0x150 compares 0x100 to 0x140, then
// 0x150 to 0x200, adding 1 to stats.
int psx_kernel_patch_cmp(const PsxBiosKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t window_start, uint32_t rom_offset,
                         uint32_t start, uint32_t end, uint64_t* stats) {
  // RAM byte x pairs with ROM byte rom_offset + x - window_start.
  auto differs = [&](uint32_t from, uint32_t to) {
    return from < to &&
           memcmp(ram + from, rom + (rom_offset + (from - window_start)), to - from) != 0;
  };
  uint32_t pos = start;
  for (uint32_t r = 0; ranges && r < count; r++) {
    if (ranges[r].end <= pos) continue;
    if (ranges[r].start >= end) break;
    if (differs(pos, ranges[r].start)) return 1;
    if (stats) ++*stats;
    pos = ranges[r].end < end ? ranges[r].end : end;
  }
  return differs(pos, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxBiosKernelPatchRange* ranges, uint32_t count, uint32_t addr) {
  for (uint32_t r = 0; ranges && r < count; r++)
    if (ranges[r].end == addr) return 1;
  return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t addr) {
  // Before blessing initialises, the ranges are not loaded, so the answer is 0.
  if (kbless_enabled < 0) return 0;
  return psx_kernel_patch_ends_at(s_kb_ranges, s_kb_range_count, addr);
}

// ---- Overlay watch ----

void overlay_watch_set_range(uint32_t addr, uint32_t len) {
  uint32_t first, last;
  if (!range_pages(addr, len, &first, &last)) return;
  for (uint32_t pg = first; pg <= last; pg++) bit_set(s_watched, pg);
}

void overlay_watch_clear_range(uint32_t addr, uint32_t len) {
  uint32_t first, last;
  if (!range_pages(addr, len, &first, &last)) return;
  for (uint32_t pg = first; pg <= last; pg++) bit_clear(s_watched, pg);
}

// A wrapping 32-bit sum; a sum that differs from an earlier one means a page in the range was
// written or a restore ran.
uint32_t overlay_watch_pagegen_sum(uint32_t addr, uint32_t len) {
  uint32_t first, last;
  if (!range_pages(addr, len, &first, &last)) return 0;
  uint32_t sum = 0;
  for (uint32_t pg = first; pg <= last; pg++) sum += s_page_gen[pg];
  return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
  for (uint32_t& g : s_page_gen) ++g;
  overlay_loader_note_code_write();
  // The text guard recompares with RAM and every kernel body becomes unknown before the loader
  // resyncs.
  resync_modified_from_ram();
  psx_kernel_bless_resync_after_restore();
  overlay_loader_resync_validation_after_restore();
}

// ---- Savestate section 14 ----

uint32_t dirty_ram_section_bytes(void) { return dirty_ram_get_bitmap_word_count() * 4u; }

int dirty_ram_section_write(PstWriteCursor* c) {
  const uint32_t n = dirty_ram_get_bitmap_word_count();
  if (!psx_section_fits(c, n * 4u)) return 0;
  for (uint32_t i = 0; i < n; i++) pst_w_i32(c, s_dirty[i]);
  return 1;
}

int dirty_ram_section_read(const uint8_t* body, size_t len) {
  // Rejects a length that is not a multiple of 4 or is longer than the live bitmap; a shorter body
  // loads with the remaining words zero.
  if ((!body && len) || len % 4u != 0 || len > dirty_ram_section_bytes()) return 0;
  uint32_t words[PSX_CODE_PAGE_WORDS];
  const uint32_t n = (uint32_t)(len / 4u);
  for (uint32_t i = 0; i < n; i++) words[i] = psx_section_u32(body + 4u * i);
  dirty_ram_set_bitmap_words(words, n);
  return 1;
}

}  // extern "C"
