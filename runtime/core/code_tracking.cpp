// Stands in for code-write tracking: nothing is tracked, so all generated code counts as valid.
#include "runtime/core/code_tracking.h"

extern "C" {

uint32_t g_dirty_ram_code_gen = 1;

void dirty_ram_mark_kernel_write(uint32_t) {}
void text_guard_note_write(uint32_t, uint32_t, uint32_t) {}
void overlay_watch_note_write(uint32_t, uint32_t) {}

int dirty_ram_text_native_ok_ranges_from(const struct PsxGameCodeRange*, uint32_t) { return 1; }
int dirty_ram_text_native_ok_ranges(const struct PsxGameCodeRange*, uint32_t) { return 1; }

void dirty_ram_reset_for_boot(void) { ++g_dirty_ram_code_gen; }
void psx_kernel_bless_reset_for_boot(void) {}

void psx_kernel_bless_note_range(uint32_t, uint32_t) {}
void overlay_watch_invalidate_after_ram_restore(void) {}

void dirty_ram_mark_executable_range(uint32_t, uint32_t) {}

}  // extern "C"
