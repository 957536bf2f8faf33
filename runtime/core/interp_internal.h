// Shared by the interpreter's own files only.
#pragma once
#include <stdint.h>

#include <string.h>

#include "runtime/core/interp.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/memory.h"

// fetch_word with the RAM case inline (the run loop fetches every instruction).
inline uint32_t interp_fetch(uint32_t address) {
  uint32_t phys = address & 0x1FFFFFFFu;
  if (phys >= PSX_RAM_STORAGE_BYTES) return fetch_word(address);
  uint32_t w;
  memcpy(&w, g_psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
  return w;
}

// Entry-profile slot for a dispatched address (created on first use); null when the probe
// sequence is full.
DirtyRamPcEntry* interp_pc_table_slot(uint32_t address);
// Sets the entered-word bits of a RAM address (overall and per segment).
void interp_note_entry_bitmaps(uint32_t address);
// Whether a physical address lies in the active span.
bool interp_in_span(uint32_t address);
// The span being run: physical start and end, both 0 when none.
extern uint32_t g_interp_span_start;
extern uint32_t g_interp_span_end;
