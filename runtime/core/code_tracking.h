// Code-write tracking: which guest RAM may run natively (dirty pages, the text guard, kernel
// blessing, overlay page generations). The bus feeds every RAM store here.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PsxGameCodeRange;

// Incremented whenever the dirty-RAM bitmap gains bits or is replaced.
extern uint32_t g_dirty_ram_code_gen;

// Store hooks of the bus, called in this order before a RAM store's bytes are written.
void dirty_ram_mark_kernel_write(uint32_t phys);
void text_guard_note_write(uint32_t phys, uint32_t value, uint32_t size);
void overlay_watch_note_write(uint32_t phys, uint32_t size);

// May a generated function whose source ranges are given run natively.
int dirty_ram_text_native_ok_ranges_from(const struct PsxGameCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const struct PsxGameCodeRange* ranges, uint32_t count);

// Machine reset: bitmaps, generations and decode caches cleared; kernel blessing back to
// not initialised. The text image registration is kept.
void dirty_ram_reset_for_boot(void);
void psx_kernel_bless_reset_for_boot(void);

// After a RAM image is restored.
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);

// Marks RAM pages as holding loaded code (DMA from the CD-ROM, loaders, mods).
void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len);

#ifdef __cplusplus
}
#endif
