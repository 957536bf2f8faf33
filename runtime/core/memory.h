// Memory bus: main RAM, scratchpad, BIOS ROM, the memory-control registers and the decode of
// the I/O window into the devices. Every guest load and store goes through these functions.
//
// Alignment: the bus never tests it (generated code, the interpreter and host callers test
// before calling). An unaligned access at the very end of a region still stays inside host
// memory: each buffer is followed by PSX_MEM_SLACK_BYTES zeroed bytes, so the bytes of an
// access that run past the region's end go to (and come from) that slack instead of the next
// object, and never wrap to the start of the region.
//
// What fast paths (inlined RAM loads, the timed loads) may rely on:
//   - `g_psx_ram` points at PSX_RAM_STORAGE_BYTES (8 MiB) of storage followed by
//     PSX_MEM_SLACK_BYTES readable bytes, whatever the active size; so reading 4 bytes at
//     g_psx_ram + (offset & g_psx_ram_mask) is always inside the allocation, aligned or not;
//   - RAM bytes are stored little-endian in guest order (a host memcpy of 4 bytes is the
//     guest word on a little-endian host);
//   - `g_psx_ram`, the storage and `g_psx_ram_mask` change only in memory_init.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_STORAGE_BYTES 0x800000u
#define PSX_RAM_SIZE_2MB 0x200000u
#define PSX_RAM_SIZE_8MB 0x800000u
#define PSX_SCRATCHPAD_BYTES 1024u
#define PSX_BIOS_ROM_BYTES 524288u
#define PSX_MEM_SLACK_BYTES 16u

#define PSX_CACHE_CONTROL_ADDR 0xFFFE0130u
#define PSX_IO_BASE 0x1F801000u
#define PSX_IO_END 0x1F803FFFu
#define PSX_SCPH1001_CRC32 0x37157331u

// ---- Storage visible to fast paths ----
extern uint8_t* g_psx_ram;        // the RAM storage (see the header comment)
extern uint32_t g_psx_ram_size;   // active bytes: 0x200000 or 0x800000
extern uint32_t g_psx_ram_mask;   // 0x1FFFFF or 0x7FFFFF

// ---- Counters (diagnostics) ----
extern uint64_t g_guest_store_count;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern uint64_t g_vblank_ack_count;  // counted by the interrupt controller's I_STAT write

// Last-store tracking, enabled by the front end (idle skip store tracker).
extern int g_psx_track_last_store;
extern uint32_t g_guest_last_store_addr;  // 0xFFFFFFFF after a half-word or byte store
extern uint32_t g_guest_last_store_val;

// Nesting count of writes made by host code (see psx_host_write_*); not a lock.
extern int32_t g_host_store_depth;

// ---- Guest access (the CPUState pointers) ----
// Values are zero-extended; half-word writers pass values below 0x10000, byte writers below
// 0x100 (the narrow register merges do not mask them again).
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);

// The region decode without the lockstep, data-shard and render-pass layers.
uint32_t psx_read_word_raw(uint32_t addr);
uint32_t psx_read_half_raw(uint32_t addr);
uint32_t psx_read_byte_raw(uint32_t addr);
void psx_write_word_raw(uint32_t addr, uint32_t value);
void psx_write_half_raw(uint32_t addr, uint32_t value);
void psx_write_byte_raw(uint32_t addr, uint32_t value);

// Same as the guest reads: entry points for the interpreter and mods.
uint32_t psx_guest_read_word(uint32_t addr);
uint32_t psx_guest_read_half(uint32_t addr);
uint32_t psx_guest_read_byte(uint32_t addr);

// Guest writes made by host code: treated like device writes (no isolated-cache path,
// PGXP invalidation).
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);

// Side-effect-free word read: 1 and *out (when non-null) for an aligned address below
// 0xC0000000 in RAM (4 active bytes left), scratchpad or BIOS ROM; 0 for anything else.
int psx_peek_word(uint32_t addr, uint32_t* out);

// ---- Set-up and accessors ----
// Resets the bus and loads the first 512 KiB of the BIOS file; a missing or short file is
// fatal (message on standard error, exit status 1).
void memory_init(const char* bios_path);
void psx_ram_apply_size_request(void);
void psx_ram_reset_size_request(void);
// Latches an 8 MiB request (non-zero) for the next memory_init; returns 1.
int psx_mod_set_main_ram_8mb(int on);
int psx_ram_8mb_active(void);
uint8_t* memory_get_ram_ptr(void);
uint32_t memory_get_ram_bytes(void);
uint8_t* memory_get_scratchpad_ptr(void);
// 32-bit wrapping sum of the 131,072 little-endian words of the loaded image.
uint32_t memory_get_bios_checksum(void);
void memory_clear_low_boot_scratch(void);
// Part of memory_init: zeroes the memory-control file and the RAM-size register.
void memory_io_reset(void);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);

// ---- Interrupt-mask trace ----
#define PSX_IMASK_TRACE_ENTRIES 4096
typedef struct PsxImaskTraceRecord {
  uint32_t old_mask;
  uint32_t new_mask;
  uint32_t func_addr;      // guest function being run
  uint32_t last_store_pc;
  uint8_t width;           // 8, 16 or 32
  uint8_t bit7_set;        // 0x80 when bit 7 became set
  uint8_t bit7_cleared;    // 0x80 when bit 7 became clear
  uint8_t in_exception;
} PsxImaskTraceRecord;

const PsxImaskTraceRecord* memory_get_imask_trace(int* index, int* total);
uint64_t memory_get_imask_bit7_set_count(void);
uint64_t memory_get_imask_bit7_clear_count(void);
// I_MASK write: new = ((old & ~mask) | (value & mask)) & 0x7FF, traced.
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, int width);

// ---- Write-watch ring (word stores to physical 0x79D44) ----
#define PSX_D44_RING_ENTRIES 32
typedef struct PsxD44Record {
  uint64_t seq;
  uint32_t value;
  uint32_t prev;
  uint32_t last_store_pc;
  uint32_t dma_exec_depth;
  uint32_t dma_ch;
  uint32_t dma_madr;
  uint32_t dma_bcr;
  uint32_t frame;
} PsxD44Record;
extern PsxD44Record g_d44_ring[PSX_D44_RING_ENTRIES];
extern uint64_t g_d44_seq;
void d44_note(uint32_t old, uint32_t value);

// ---- I/O window (physical addresses) ----
uint32_t mmio_read32(uint32_t phys);
uint32_t mmio_read16(uint32_t phys);
uint32_t mmio_read8(uint32_t phys);
void mmio_write32(uint32_t phys, uint32_t value);
void mmio_write16(uint32_t phys, uint32_t value);
void mmio_write8(uint32_t phys, uint32_t value);
// I/O write function handed to the render-pass store.
void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size);

// 1 when the last store came from SCPH-1001 kernel code copied from ROM rom_addr to ram_pc.
int scph1001_relocated_store(uint32_t ram_pc, uint32_t rom_addr);
// RAM word at a physical offset (folded to the storage), no other checks.
uint32_t read_ram_word(uint32_t phys);

// ---- Savestate sections 2 (RAM) and 3 (scratchpad) ----
// Bodies are raw images: the active RAM bytes and the 1024 scratchpad bytes. Writers
// return 1 with the bytes written (or counted, for a null cursor buffer), 0 when the cursor
// has no room. Readers accept only a body of exactly that length (0 otherwise, nothing
// changed); after RAM is restored the loader tells the code-write tracking.
uint32_t memory_ram_section_bytes(void);
int memory_ram_section_write(PstWriteCursor* c);
int memory_ram_section_read(const uint8_t* body, size_t len);
uint32_t memory_scratchpad_section_bytes(void);
int memory_scratchpad_section_write(PstWriteCursor* c);
int memory_scratchpad_section_read(const uint8_t* body, size_t len);

#ifdef __cplusplus
}
#endif
