// Memory bus: storage, physical decode, the guest/raw/host/peek accessors, the word-store
// filters, memory_init and the RAM and scratchpad savestate sections. The I/O window lives
// in memory_io.cpp.
#include "runtime/core/memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/diag.h"
#include "debug/fatal.h"
#include "debug/fntrace.h"
#include "frontend/frontend_services.h"
#include "overlays/data_shards.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/code_tracking.h"
#include "runtime/core/dma.h"
#include "runtime/core/icache.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/section_io.h"

// load_le and store_le copy host bytes straight into guest words, so a big-endian host would see
// every guest word byte-swapped.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "guest memory is stored in host order: little-endian hosts only");

namespace {

// Every buffer is followed by slack so an unaligned access at its end stays in bounds.
alignas(64) uint8_t s_ram[PSX_RAM_STORAGE_BYTES + PSX_MEM_SLACK_BYTES];
// Reached only through the 1 KiB window at physical 0x1F800000. A word read at offset 1022 takes
// its last two bytes from the slack.
alignas(64) uint8_t s_scratch[PSX_SCRATCHPAD_BYTES + PSX_MEM_SLACK_BYTES];
// memory_init fills the first 512 KiB from the BIOS file and zeroes the slack behind it.
alignas(64) uint8_t s_bios_rom[PSX_BIOS_ROM_BYTES + PSX_MEM_SLACK_BYTES];

// Backs the register at PSX_CACHE_CONTROL_ADDR, which only word accesses reach. Its bits 0x81
// decide whether isolated-cache stores also land in the scratchpad.
uint32_t s_cache_control = 0;
uint32_t s_bios_checksum = 0;
// Points at the CPU status register once memory_set_sr_ptr has run. While it is null, the
// isolated-cache test in raw_write is skipped.
uint32_t* s_sr = nullptr;
// Latched by psx_mod_set_main_ram_8mb and turned into size and mask only by
// psx_ram_apply_size_request.
int s_ram_8mb_requested = 0;
// Set around a recording raw access. Any guest access made while it is set takes the plain raw
// path, so only the outermost access reaches the lockstep hooks.
int s_ls_op_active = 0;
// Read from the environment on first use only. Any later change to the variable is ignored.
int s_card_evcb_protect = -1;  // PSX_HOLM_CARD_EVCB_PROTECT, -1 unread

// memcpy avoids unaligned pointer casts. Any N other than 4 or 2 is treated as a single byte.
template <unsigned N>
inline uint32_t load_le(const uint8_t* p) {
  if constexpr (N == 4) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  } else if constexpr (N == 2) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
  } else {
    return *p;
  }
}

// Stores only the low N bytes of value.
template <unsigned N>
inline void store_le(uint8_t* p, uint32_t value) {
  if constexpr (N == 4) {
    memcpy(p, &value, 4);
  } else if constexpr (N == 2) {
    uint16_t v = (uint16_t)value;
    memcpy(p, &v, 2);
  } else {
    *p = (uint8_t)value;
  }
}

// Value read from the unbacked 0x1F000000 window: all_ones(2) is 0xFFFF.
constexpr uint32_t all_ones(unsigned n) {
  return n == 4 ? 0xFFFFFFFFu : (n == 2 ? 0xFFFFu : 0xFFu);
}

// RAM folds by the RAM mask only where none of bits 23-28 are set; the rest of the low
// 16 MiB (bit 23) belongs to the GPU-DMA arena.
inline uint32_t physical(uint32_t addr) {
  // Stripping the top three address bits makes the KUSEG, KSEG0 and KSEG1 mirrors meet. For
  // example, 0x80201234 becomes 0x00201234, which folds to 0x1234 with the 2 MiB mask and stays
  // 0x201234 with the 8 MiB mask. An address such as 0x00801234 has bit 23 set, so it is left
  // unmasked.
  uint32_t p = addr & 0x1FFFFFFFu;
  if ((addr & 0x1F800000u) == 0) p &= g_psx_ram_mask;
  return p;
}

inline bool in_exception() { return psx_get_in_exception() != 0; }

// Masking to 512 KiB keeps any offset inside the ROM image.
inline uint32_t rom_word(uint32_t offset) { return load_le<4>(s_bios_rom + (offset & 0x7FFFFu)); }

inline bool crc_matches() { return psx_bios_image.crc32 == PSX_SCPH1001_CRC32; }

// Only a value whose first character is '1' turns the protection on.
bool card_evcb_protect() {
  if (s_card_evcb_protect < 0) {
    const char* v = getenv("PSX_HOLM_CARD_EVCB_PROTECT");
    s_card_evcb_protect = (v && v[0] == '1') ? 1 : 0;
  }
  return s_card_evcb_protect == 1;
}

// The word-store filters of RAM; true drops the store.
bool word_store_filtered(uint32_t p, uint32_t value) {
  // Until fntrace_is_game_started reports non-zero, no store is dropped and only the 0x79D44 note
  // below can run.
  bool started = fntrace_is_game_started() != 0;
  if (started) {
    // Kernel code the BIOS copied to 0xF00 (still equal to its ROM copy) must not
    // overwrite words 0-15.
    if (p <= 15 && g_debug_last_store_pc == 0x00000F00u && crc_matches() &&
        read_ram_word(0xF00) == rom_word(0x10A00)) {
      return true;
    }
    // These PC checks apply only to physical word 0.
    if (p == 0) {
      switch (g_debug_last_store_pc) {
        case 0x80012434u:
        case 0x800125ACu:
        case 0xBFC04E90u:
        case 0xBFC04EF0u:
        case 0xBFC05164u:
        case 0xBFC0D634u:
          return true;
        default:
          break;
      }
      // Each pair matches only when the store PC is ram_pc and the RAM word at that PC still
      // equals its ROM counterpart. So these filters stop applying once the copied code is
      // changed.
      if (scph1001_relocated_store(0x80056EB4u, 0xBFC3EEB4u) ||
          scph1001_relocated_store(0x800585E4u, 0xBFC405E4u) ||
          scph1001_relocated_store(0x80058788u, 0xBFC40788u) ||
          scph1001_relocated_store(0x80059C50u, 0xBFC41C50u)) {
        return true;
      }
    }
    // The kernel's event delivery would switch a memory-card event block from 0x4000
    // (busy) to 0x2000 (ready) behind the card driver's back.
    if (value == 0x2000u && p >= 4 && card_evcb_protect() &&
        scph1001_relocated_store(0x00001CE4u, 0xBFC117E4u) && p <= 0x7FFFF7u) {
      uint32_t cls = read_ram_word(p + 4);
      // The store is dropped only when the neighbouring words fit the pattern: 0xF0000011 before,
      // 0x4000 at p, one of the listed values at p + 4, and 0x2000 at p + 8.
      if (read_ram_word(p) == 0x4000u && read_ram_word(p - 4) == 0xF0000011u &&
          read_ram_word(p + 8) == 0x2000u &&
          (cls == 4u || cls == 0x100u || cls == 0x200u || cls == 0x2000u || cls == 0x8000u)) {
        return true;
      }
    }
  }
  // This runs before store_le, so read_ram_word still returns the word being replaced.
  if (p == 0x79D44u) d44_note(read_ram_word(0x79D44u), value);
  return false;
}

template <unsigned N>
uint32_t raw_read(uint32_t addr) {
  // Half-word and byte accesses to this address fall into the KSEG2 test below and read 0.
  if (N == 4 && addr == PSX_CACHE_CONTROL_ADDR) return s_cache_control;
  if (addr >= 0xC0000000u) {
    ++g_kseg2_ignored_reads;
    return 0;
  }
  uint32_t p = physical(addr);
  // In 2 MiB mode physical() has already folded p below 0x200000. For example, 0x00600010 reads
  // the same byte as 0x00000010.
  if (p < 0x800000u) {
    uint32_t v = load_le<N>(s_ram + p);
    // The read watch sees word reads only.
    if (N == 4 && g_ram_read_watch_active) debug_server_trace_ram_read_watch(p, v);
    return v;
  }
  // When an arena has no span for the address, control falls through to the later tests. For
  // 0x800000-0xFFFFFF none of them matches, so the read returns 0.
  if (p < 0x1000000u) {
    if (const uint8_t* h = mod_arena_gpu_dma_span(p - 0x800000u, N)) return load_le<N>(h);
  } else if (p >= 0x1F000000u) {
    if (const uint8_t* h = mod_arena_memory_span(p - 0x1F000000u, N)) return load_le<N>(h);
  }
  // The rest of 0x1F000000-0x1F7FFFFF with no arena span reads as all ones.
  if ((p & 0x1F800000u) == 0x1F000000u) return all_ones(N);
  if ((p & 0x1FFFFC00u) == 0x1F800000u) return load_le<N>(s_scratch + (p - 0x1F800000u));
  if (p >= PSX_IO_BASE && p <= PSX_IO_END) {
    if (N == 4) return mmio_read32(p);
    if (N == 2) return mmio_read16(p);
    return mmio_read8(p);
  }
  // This covers 0x1FC00000-0x1FC7FFFF, the 512 KiB image.
  if ((p & 0x1FF80000u) == 0x1FC00000u) return load_le<N>(s_bios_rom + (p - 0x1FC00000u));
  // Any address not matched above reads as 0.
  return 0;
}

template <unsigned N>
void raw_write(uint32_t addr, uint32_t value) {
  // Every raw write is counted, including the ones dropped further down.
  ++g_guest_store_count;
  // Half-word and byte stores clear the tracked address to 0xFFFFFFFF, so only word stores leave
  // an address and value behind.
  if (g_psx_track_last_store) {
    if (N == 4) {
      g_guest_last_store_addr = addr;
      g_guest_last_store_val = value;
    } else {
      g_guest_last_store_addr = 0xFFFFFFFFu;
    }
  }
  // Isolated cache (SR bit 16): CPU stores go to the cache, never to memory.
  if (s_sr && (*s_sr & 0x10000u) && g_dma_exec_depth == 0 && g_host_store_depth == 0) {
    if (g_ls_mode == 1) ls_shadow_record_unreplayable();
    psx_icache_isc_store(s_cache_control, addr, value);
    if ((s_cache_control & 0x81u) == 0x80u) {
      for (unsigned i = 0; i < N; ++i) s_scratch[(addr + i) & 0x3FFu] = (uint8_t)(value >> (8 * i));
    }
    return;
  }
  if (N == 4 && addr == PSX_CACHE_CONTROL_ADDR) {
    s_cache_control = value;
    return;
  }
  if (addr >= 0xC0000000u) {
    ++g_kseg2_ignored_writes;
    return;
  }
  uint32_t p = physical(addr);
  // DMA and host stores count as device stores. They invalidate the PGXP entry of the word they
  // overwrite.
  bool device_store = g_dma_exec_depth != 0 || g_host_store_depth >= 1;
  if (p < 0x800000u) {
    // Only words 0-15, the watched word and stores of 0x2000 can meet a filter.
    if (N == 4 && (p <= 15 || p == 0x79D44u || value == 0x2000u) && word_store_filtered(p, value)) {
      return;
    }
    // During a DMA with a known initiator, the store is credited to the initiator's PC instead of
    // the last CPU store.
    uint32_t pc = (g_dma_exec_depth != 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc
                                                                      : g_debug_last_store_pc;
    // These notes all run before store_le, while RAM still holds the previous contents.
    parity_trace_note_write(p, N, pc);
    card_data_writes_check(p, value, (int)N);
    dirty_ram_mark_kernel_write(p);
    text_guard_note_write(p, value, N);
    overlay_watch_note_write(p, N);
    if (device_store) pgxp_invalidate_word(p);
    store_le<N>(s_ram + p, value);
    return;
  }
  if (p < 0x1000000u) {
    if (uint8_t* h = mod_arena_gpu_dma_span(p - 0x800000u, N)) {
      store_le<N>(h, value);
      return;
    }
  } else if (p >= 0x1F000000u) {
    if (uint8_t* h = mod_arena_memory_span(p - 0x1F000000u, N)) {
      store_le<N>(h, value);
      return;
    }
  }
  // Writes to the unbacked 0x1F000000 window without an arena span are dropped.
  if ((p & 0x1F800000u) == 0x1F000000u) return;
  if ((p & 0x1FFFFC00u) == 0x1F800000u) {
    if (device_store) pgxp_invalidate_word(p);
    store_le<N>(s_scratch + (p - 0x1F800000u), value);
    return;
  }
  if (p >= PSX_IO_BASE && p <= PSX_IO_END) {
    if (N == 4) {
      mmio_write32(p, value);
    } else if (N == 2) {
      mmio_write16(p, value);
    } else {
      mmio_write8(p, value);
    }
  }
  // BIOS ROM and unmapped space drop writes.
}

// The layers come in this order: a fast path when neither lockstep nor data-shard recording is on;
// replay, which serves the value from the hook without touching the bus; then data-shard notes;
// then lockstep recording.
template <unsigned N>
inline uint32_t guest_read(uint32_t addr) {
  // ORing the two flags tests both with a single compare.
  if ((g_ls_mode | g_ds_recording) == 0) return raw_read<N>(addr);
  // Replay gives the hook 0 as the value; the result comes only from the hook.
  if (g_ls_mode == 2) return ls_read_hook(addr, N, 0);
  // Data shards note half-word and word CPU reads made outside exception handling; byte reads are
  // not noted.
  if (N != 1 && g_ds_recording && g_dma_exec_depth == 0 && !in_exception()) {
    ds_note_read(addr, N);
  }
  // Recording skips DMA-driven reads, reads inside suppress windows and nested reads.
  if (g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record <= 0 && g_dma_exec_depth == 0) {
    s_ls_op_active = 1;
    uint32_t v = raw_read<N>(addr);
    s_ls_op_active = 0;
    // Reads made during exception handling are performed but not passed to the hook.
    if (!in_exception()) v = ls_read_hook(addr, N, v);
    return v;
  }
  return raw_read<N>(addr);
}

template <unsigned N>
inline void guest_write(uint32_t addr, uint32_t value) {
  // The flush callback is a function pointer, called before each guest store when it is set.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  // During a render pass every store is diverted to render_pass_store and never reaches the bus
  // here.
  if (g_psx_render_pass_active) {
    render_pass_store(addr, value, N);
    return;
  }
  if ((g_ls_mode | g_ds_recording) == 0) {
    raw_write<N>(addr, value);
    return;
  }
  if (g_ls_mode == 2) {
    ls_write_hook(addr, N, value);
    return;
  }
  // DMA stores are noted with their value; CPU stores are noted with their size only, and not
  // during exception handling.
  if (N != 1 && g_ds_recording) {
    if (g_dma_exec_depth != 0) {
      ds_note_dma_write(addr, value);
    } else if (!in_exception()) {
      ds_note_write(addr, N);
    }
  }
  if (g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record <= 0 && g_dma_exec_depth == 0) {
    // While recording, the hook sees the store before raw_write performs it.
    if (!in_exception()) ls_write_hook(addr, N, value);
    s_ls_op_active = 1;
    raw_write<N>(addr, value);
    s_ls_op_active = 0;
    return;
  }
  raw_write<N>(addr, value);
}

}  // namespace

extern "C" {

// Always points at s_ram; only g_psx_ram_size and g_psx_ram_mask follow the active size.
uint8_t* g_psx_ram = s_ram;
uint32_t g_psx_ram_size = PSX_RAM_SIZE_2MB;
uint32_t g_psx_ram_mask = PSX_RAM_SIZE_2MB - 1;

uint64_t g_guest_store_count = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
uint64_t g_vblank_ack_count = 0;

int g_psx_track_last_store = 0;
uint32_t g_guest_last_store_addr = 0xFFFFFFFFu;
uint32_t g_guest_last_store_val = 0;

int32_t g_host_store_depth = 0;

// A 32-entry ring indexed by g_d44_seq & 31; g_d44_seq counts every note ever made.
PsxD44Record g_d44_ring[PSX_D44_RING_ENTRIES];
uint64_t g_d44_seq = 0;

uint32_t psx_read_word(uint32_t addr) { return guest_read<4>(addr); }
uint32_t psx_read_half(uint32_t addr) { return guest_read<2>(addr); }
uint32_t psx_read_byte(uint32_t addr) { return guest_read<1>(addr); }
void psx_write_word(uint32_t addr, uint32_t value) { guest_write<4>(addr, value); }
void psx_write_half(uint32_t addr, uint32_t value) { guest_write<2>(addr, value); }
void psx_write_byte(uint32_t addr, uint32_t value) { guest_write<1>(addr, value); }

// These skip lockstep, data shards and the render pass, but still run the store filters and the
// device notes in raw_write.
uint32_t psx_read_word_raw(uint32_t addr) { return raw_read<4>(addr); }
uint32_t psx_read_half_raw(uint32_t addr) { return raw_read<2>(addr); }
uint32_t psx_read_byte_raw(uint32_t addr) { return raw_read<1>(addr); }
void psx_write_word_raw(uint32_t addr, uint32_t value) { raw_write<4>(addr, value); }
void psx_write_half_raw(uint32_t addr, uint32_t value) { raw_write<2>(addr, value); }
void psx_write_byte_raw(uint32_t addr, uint32_t value) { raw_write<1>(addr, value); }

uint32_t psx_guest_read_word(uint32_t addr) { return guest_read<4>(addr); }
uint32_t psx_guest_read_half(uint32_t addr) { return guest_read<2>(addr); }
uint32_t psx_guest_read_byte(uint32_t addr) { return guest_read<1>(addr); }

// Raising the depth makes raw_write treat the store as a device store: no isolated-cache path and
// PGXP invalidation. The nested decrement restores the count of any enclosing host write.
void psx_host_write_word(uint32_t addr, uint32_t value) {
  ++g_host_store_depth;
  psx_write_word(addr, value);
  --g_host_store_depth;
}
void psx_host_write_half(uint32_t addr, uint32_t value) {
  ++g_host_store_depth;
  psx_write_half(addr, value);
  --g_host_store_depth;
}
void psx_host_write_byte(uint32_t addr, uint32_t value) {
  ++g_host_store_depth;
  psx_write_byte(addr, value);
  --g_host_store_depth;
}

// Reads only RAM, scratchpad and ROM, never I/O or arenas. For example, 0xBFC00000 maps to
// physical 0x1FC00000 and returns ROM word 0.
int psx_peek_word(uint32_t addr, uint32_t* out) {
  if (addr > 0xBFFFFFFFu || (addr & 3u) != 0) return 0;
  uint32_t p = physical(addr);
  uint32_t v;
  if (p < 0x800000u) {
    if (p + 4u > g_psx_ram_size) return 0;
    v = load_le<4>(s_ram + p);
  } else if ((p & 0x1FFFFC00u) == 0x1F800000u) {
    v = load_le<4>(s_scratch + (p - 0x1F800000u));
  } else if ((p & 0x1FF80000u) == 0x1FC00000u) {
    v = load_le<4>(s_bios_rom + (p - 0x1FC00000u));
  } else {
    return 0;
  }
  // A null out lets a caller just test whether the address is readable.
  if (out) *out = v;
  return 1;
}

void psx_ram_apply_size_request(void) {
  if (s_ram_8mb_requested) {
    g_psx_ram_size = PSX_RAM_SIZE_8MB;
    g_psx_ram_mask = PSX_RAM_SIZE_8MB - 1;
  } else {
    g_psx_ram_size = PSX_RAM_SIZE_2MB;
    g_psx_ram_mask = PSX_RAM_SIZE_2MB - 1;
  }
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

// Always returns 1; the request takes effect only at the next psx_ram_apply_size_request.
int psx_mod_set_main_ram_8mb(int on) {
  s_ram_8mb_requested = on != 0;
  return 1;
}

int psx_ram_8mb_active(void) { return g_psx_ram_size > PSX_RAM_SIZE_2MB; }

uint8_t* memory_get_ram_ptr(void) { return s_ram; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
uint8_t* memory_get_scratchpad_ptr(void) { return s_scratch; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
// Zeroes the first four RAM words, bytes 0-15.
void memory_clear_low_boot_scratch(void) { memset(s_ram, 0, 16); }
void memory_set_sr_ptr(uint32_t* sr) { s_sr = sr; }
uint32_t memory_get_sr(void) { return s_sr ? *s_sr : 0; }

void memory_init(const char* bios_path) {
  // The size is applied first. The memsets then clear the whole 8 MiB storage and slack, whatever
  // size is active.
  psx_ram_apply_size_request();
  memset(s_ram, 0, sizeof s_ram);
  memset(s_scratch, 0, sizeof s_scratch);
  memory_io_reset();
  // The interrupt controller holds I_STAT and I_MASK; clearing them is no guest acknowledge.
  uint64_t acks = g_vblank_ack_count;
  psx_irq_write_stat(0, 0xFFFFFFFFu);
  psx_irq_write_mask(0, 0xFFFFFFFFu);
  g_vblank_ack_count = acks;
  dirty_ram_reset_for_boot();
  psx_kernel_bless_reset_for_boot();

  char msg[4200];
  const char* path = bios_path ? bios_path : "(null)";
  FILE* f = bios_path ? fopen(bios_path, "rb") : nullptr;
  if (!f) {
    snprintf(msg, sizeof msg, "cannot open BIOS file: %s", path);
    psx_fatal_halt(msg);
  }
  // Only the first 512 KiB are read; any bytes beyond that in the file are ignored.
  size_t got = fread(s_bios_rom, 1, PSX_BIOS_ROM_BYTES, f);
  fclose(f);
  if (got < PSX_BIOS_ROM_BYTES) {
    snprintf(msg, sizeof msg, "BIOS file %s is %zu bytes (expected %d)", path, got,
             (int)PSX_BIOS_ROM_BYTES);
    psx_fatal_halt(msg);
  }
  // Zeroed slack makes unaligned reads at the end of the ROM pick up zeros.
  memset(s_bios_rom + PSX_BIOS_ROM_BYTES, 0, PSX_MEM_SLACK_BYTES);

  uint32_t sum = 0;
  for (uint32_t off = 0; off < PSX_BIOS_ROM_BYTES; off += 4) sum += load_le<4>(s_bios_rom + off);
  s_bios_checksum = sum;
}

// ram_off <= 0x7FFFFC limits the compared word to the 8 MiB storage. The ROM compare confirms that
// the code at ram_pc is still the copy taken from rom_addr.
int scph1001_relocated_store(uint32_t ram_pc, uint32_t rom_addr) {
  uint32_t ram_off = ram_pc & 0x1FFFFFFFu;
  return g_debug_last_store_pc == ram_pc && crc_matches() && ram_off <= 0x7FFFFCu &&
         rom_word(rom_addr) == read_ram_word(ram_off);
}

uint32_t read_ram_word(uint32_t phys) {
  // This folds by the storage size, not the active mask: 0x800004 reads word 4, but in 2 MiB mode
  // 0x200000 reads storage beyond the active size rather than its mirror.
  return load_le<4>(s_ram + (phys & (PSX_RAM_STORAGE_BYTES - 1)));
}

void d44_note(uint32_t old, uint32_t value) {
  // The oldest entry is overwritten; seq 33 lands in slot 1. The frame number is truncated to 32
  // bits.
  PsxD44Record& r = g_d44_ring[g_d44_seq & (PSX_D44_RING_ENTRIES - 1)];
  r.seq = g_d44_seq;
  r.value = value;
  r.prev = old;
  r.last_store_pc = g_debug_last_store_pc;
  r.dma_exec_depth = g_dma_exec_depth;
  r.dma_ch = g_dma_cur_ch;
  r.dma_madr = g_dma_cur_madr;
  r.dma_bcr = g_dma_cur_bcr;
  r.frame = (uint32_t)s_frame_count;
  ++g_d44_seq;
}

uint32_t memory_ram_section_bytes(void) { return g_psx_ram_size; }

// A null c->p means a counting pass that advances only c->count. Only the active bytes are saved:
// 2 MiB in 2 MiB mode.
int memory_ram_section_write(PstWriteCursor* c) {
  uint32_t n = g_psx_ram_size;
  if (!psx_section_fits(c, n)) return 0;
  if (c->p) {
    memcpy(c->p, s_ram, n);
    c->p += n;
  }
  c->count += n;
  return 1;
}

int memory_ram_section_read(const uint8_t* body, size_t len) {
  // The length must equal the current active size, so an image saved in the other RAM mode is
  // refused and RAM is left as it was.
  if (!body || len != g_psx_ram_size) return 0;
  memcpy(s_ram, body, len);
  return 1;
}

uint32_t memory_scratchpad_section_bytes(void) { return PSX_SCRATCHPAD_BYTES; }

int memory_scratchpad_section_write(PstWriteCursor* c) {
  if (!psx_section_fits(c, PSX_SCRATCHPAD_BYTES)) return 0;
  if (c->p) {
    memcpy(c->p, s_scratch, PSX_SCRATCHPAD_BYTES);
    c->p += PSX_SCRATCHPAD_BYTES;
  }
  c->count += PSX_SCRATCHPAD_BYTES;
  return 1;
}

int memory_scratchpad_section_read(const uint8_t* body, size_t len) {
  if (!body || len != PSX_SCRATCHPAD_BYTES) return 0;
  memcpy(s_scratch, body, len);
  return 1;
}

}  // extern "C"
