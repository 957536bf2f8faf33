/*
 * Exercises the emulated memory bus: decoding and mirroring of RAM, scratchpad, BIOS ROM, I/O and
 * expansion regions; narrow and unaligned accesses; the interrupt registers; and cache isolation.
 * The bus reads isolation from a status register through a pointer. Also covered are the counters,
 * traces, write guards and save-state sections that observe memory. The MemoryBus fixture writes
 * one BIOS image per suite and reinitialises memory and interrupts before each test. The counters
 * are global and never reset, so tests compare increases.
 */
#include "runtime/core/memory.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "debug/fntrace.h"
#include "runtime/core/interp_exec.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/mod_arenas.h"

namespace {

// Byte i of the test BIOS images: a pattern with no two neighbouring bytes equal.
uint8_t bios_byte(size_t i) { return static_cast<uint8_t>((i * 131u + (i >> 9)) ^ 0x5Au); }

std::string temp_path(const char* name) {
  return ::testing::TempDir() + "psx_memory_test_" + std::to_string(getpid()) + "_" + name;
}

// Fills the file with the bios_byte pattern. If opening fails it records a test failure but still
// returns the path.
std::string write_bios_file(const char* name, size_t bytes) {
  std::string path = temp_path(name);
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = bios_byte(i);
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(fwrite(data.data(), 1, bytes, f), bytes);
    fclose(f);
  }
  return path;
}

uint32_t le_word(const uint8_t* p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The status register value the bus reads through memory_set_sr_ptr. Cases set it to 0x10000,
// which their names call isolation, and clear it before reading back.
uint32_t s_sr = 0;

class MemoryBus : public ::testing::Test {
 protected:
  // Written once for the whole suite; 524288 bytes is the size memory_init accepts, as the death
  // tests show.
  static void SetUpTestSuite() { s_bios = new std::string(write_bios_file("bios.bin", 524288)); }
  static void TearDownTestSuite() {
    unlink(s_bios->c_str());
    delete s_bios;
  }
  // Attaches the status register and drops any 8 MiB request so memory_init builds the default
  // RAM. It then resets interrupts and the game-started flag and zeroes cache control, so no
  // isolation or scratchpad redirect carries over.
  void SetUp() override {
    s_sr = 0;
    memory_set_sr_ptr(&s_sr);
    psx_ram_reset_size_request();
    memory_init(s_bios->c_str());
    interrupts_init();
    fntrace_restore_game_started(0);
    g_debug_last_store_pc = 0;
    psx_write_word(PSX_CACHE_CONTROL_ADDR, 0);
  }
  void TearDown() override {
    s_sr = 0;
    memory_set_sr_ptr(nullptr);
    fntrace_restore_game_started(0);
    psx_ram_reset_size_request();
  }
  static std::string* s_bios;
};
std::string* MemoryBus::s_bios = nullptr;

struct BusCase {
  const char* name;
  // Capture-less lambdas, so a case can only use globals such as s_sr.
  uint32_t (*run)();  // performs the accesses, returns the value to check
  uint32_t expected;
  uint64_t openbus_reads;  // expected increase of g_io_openbus_reads
  uint64_t vblank_acks;    // expected increase of g_vblank_ack_count
};

const BusCase kBusCases[] = {
    {"RAM mirrors every 2 MiB",
     [] {
       psx_write_word(0x80000004u, 0x12345678u);
       return psx_read_word(0x80200004u);
     },
     0x12345678u, 0, 0},
    {"KUSEG and KSEG1 see the same RAM",
     [] {
       psx_write_word(0x00000040u, 0xCAFEF00Du);
       return psx_read_word(0xA0600040u);
     },
     0xCAFEF00Du, 0, 0},
    {"0x80800000 is not folded into RAM",
     [] {
       // The 2 MiB mirroring does not reach 0x80800000, which reads 0 instead of word 0.
       psx_write_word(0x80000000u, 0xDEADBEEFu);
       return psx_read_word(0x80800000u);
     },
     0u, 0, 0},
    {"isolated byte store leaves RAM unchanged",
     [] {
       psx_write_word(0x80001000u, 0x11223344u);
       s_sr = 0x10000u;
       psx_write_byte(0x80001000u, 0xABu);
       s_sr = 0;
       return psx_read_word(0x80001000u);
     },
     0x11223344u, 0, 0},
    {"isolated byte store with cache control 0x80 lands in scratchpad 0",
     [] {
       // With cache control 0x80 the isolated byte lands at scratchpad offset 0. The result packs
       // scratchpad byte 0 above the RAM byte, so 0xAB00 means the scratchpad got 0xAB and RAM
       // kept 0.
       psx_write_word(PSX_CACHE_CONTROL_ADDR, 0x80u);
       s_sr = 0x10000u;
       psx_write_byte(0x80001000u, 0xABu);
       s_sr = 0;
       return (uint32_t)memory_get_scratchpad_ptr()[0] << 8 | psx_read_byte(0x80001000u);
     },
     0xAB00u, 0, 0},
    {"isolated word store to 0xFFFE0130 keeps cache control",
     [] {
       psx_write_word(PSX_CACHE_CONTROL_ADDR, 0x804u);
       s_sr = 0x10000u;
       // The isolated store is dropped, so the earlier 0x804 survives.
       psx_write_word(PSX_CACHE_CONTROL_ADDR, 0x1E988u);
       s_sr = 0;
       return psx_read_word(PSX_CACHE_CONTROL_ADDR);
     },
     0x804u, 0, 0},
    {"host store ignores cache isolation",
     [] {
       s_sr = 0x10000u;
       psx_host_write_word(0x80002000u, 0x600DF00Du);
       s_sr = 0;
       return psx_read_word(0x80002000u);
     },
     0x600DF00Du, 0, 0},
    {"stores inside a render pass bypass RAM",
     [] {
       psx_write_word(0x80003000u, 0x1234u);
       g_psx_render_pass_active = 1;
       psx_write_word(0x80003000u, 0x5678u);
       g_psx_render_pass_active = 0;
       return psx_read_word(0x80003000u);
     },
     0x1234u, 0, 0},
    {"16-bit GPUSTAT read is open bus, counted", [] { return psx_read_half(0x1F801814u); }, 0u, 1,
     0},
    {"32-bit read in expansion 2 is open bus, not counted",
     [] { return psx_read_word(0x1F802040u); }, 0u, 0, 0},
    {"16-bit read in expansion 2 is counted", [] { return psx_read_half(0x1F802040u); }, 0u, 1,
     0},
    {"expansion 1 reads all ones",
     []() -> uint32_t {
       // Each comparison adds 1, so 3 means all three widths read all ones.
       return (psx_read_word(0x1F000000u) == 0xFFFFFFFFu) +
              (psx_read_half(0x1F400002u) == 0xFFFFu) + (psx_read_byte(0x9F7FFFFFu) == 0xFFu);
     },
     3u, 0, 0},
    {"KSEG2 reads 0", [] { return psx_read_word(0xFFFE0000u); }, 0u, 0, 0},
    {"I_STAT 0xFFFFFFFE clears only bit 0 and counts one acknowledgement",
     [] {
       psx_irq_raise(PSX_IRQ_VBLANK, 0);
       psx_irq_raise(PSX_IRQ_CDROM, 0);
       psx_irq_raise(PSX_IRQ_PIO, 0);
       // I_STAT is acknowledged by zero bits. Only bit 0 is zero, so it alone clears, the other
       // two raised bits remain as 0x404, and one VBlank acknowledgement is counted.
       psx_write_word(0x1F801070u, 0xFFFFFFFEu);
       return psx_read_word(0x1F801070u);
     },
     0x404u, 0, 1},
    {"I_STAT acknowledge without a pending VBlank counts nothing",
     [] {
       psx_irq_raise(PSX_IRQ_DMA, 0);
       psx_write_word(0x1F801070u, 0u);
       return psx_read_word(0x1F801070u);
     },
     0u, 0, 0},
    {"I_STAT 16-bit write acknowledges only its half",
     [] {
       psx_irq_raise(PSX_IRQ_VBLANK, 0);
       psx_irq_raise(PSX_IRQ_SPU, 0);
       psx_write_half(0x1F801072u, 0x0000u);  // upper half: no interrupt bits there
       uint32_t after_upper = psx_read_word(0x1F801070u);
       psx_write_half(0x1F801070u, 0xFDFFu);  // clears bit 9
       // Packs the word after the upper-half write (0x0201, VBlank and bit 9 still set) above the
       // final word (0x0001).
       return after_upper << 16 | psx_read_word(0x1F801070u);
     },
     0x02010001u, 0, 0},
    {"I_STAT 8-bit write to byte 1 keeps byte 0",
     [] {
       psx_irq_raise(PSX_IRQ_VBLANK, 0);
       psx_irq_raise(PSX_IRQ_SIO, 0);
       // The SIO bit sits in byte 1, so writing zero there clears it while VBlank in byte 0 stays.
       psx_write_byte(0x1F801071u, 0x00u);
       return psx_read_word(0x1F801070u);
     },
     0x001u, 0, 0},
    {"I_MASK 0x0000FFFF stores 0x7FF",
     [] {
       // Only the low 11 bits are kept.
       psx_write_word(0x1F801074u, 0x0000FFFFu);
       return psx_read_word(0x1F801074u);
     },
     0x7FFu, 0, 0},
    {"I_MASK 8-bit write merges its byte",
     [] {
       psx_write_word(0x1F801074u, 0x0Du);
       // 0xFF written to byte 1 is cut to its low 3 bits: 0x0D | 0x700 = 0x70D.
       psx_write_byte(0x1F801075u, 0xFFu);
       return psx_read_word(0x1F801074u);
     },
     0x70Du, 0, 0},
    {"I_MASK 16-bit read of the upper half", [] {
       psx_write_word(0x1F801074u, 0x7FFu);
       return psx_read_half(0x1F801076u);
     },
     0u, 0, 0},
    {"RAM byte store merges little-endian",
     [] {
       psx_write_word(0x80000100u, 0x11223344u);
       psx_write_byte(0x80000102u, 0xAAu);
       return psx_read_word(0x80000100u);
     },
     0x11AA3344u, 0, 0},
    {"RAM half store merges little-endian",
     [] {
       psx_write_word(0x80000100u, 0x11223344u);
       psx_write_half(0x80000102u, 0xBEEFu);
       return psx_read_word(0x80000100u);
     },
     0xBEEF3344u, 0, 0},
    {"RAM narrow reads pick their bytes",
     [] {
       psx_write_word(0x80000200u, 0x11223344u);
       return psx_read_half(0x80000202u) << 16 | psx_read_byte(0x80000201u) << 8 |
              psx_read_byte(0x80000203u);
     },
     0x11223311u, 0, 0},
    {"memory-control byte and half writes merge",
     [] {
       psx_write_word(0x1F801010u, 0x11223344u);
       psx_write_byte(0x1F801012u, 0xAAu);
       uint32_t after_byte = psx_read_word(0x1F801010u);
       psx_write_half(0x1F801010u, 0xBEEFu);
       // If the byte merge failed, the case returns the intermediate word, so the failure shows
       // which step broke.
       return (after_byte == 0x11AA3344u) ? psx_read_word(0x1F801010u) : after_byte;
     },
     0x11AABEEFu, 0, 0},
    {"memory-control narrow reads shift",
     [] {
       psx_write_word(0x1F801020u, 0x11223344u);
       // The half at offset 2 gives 0x1122 and the byte at offset 1 gives 0x33, packed as
       // 0x11220033.
       return psx_read_half(0x1F801022u) << 16 | psx_read_byte(0x1F801021u);
     },
     0x11220033u, 0, 0},
    {"RAM-size register byte merge",
     [] {
       psx_write_word(0x1F801060u, 0x00000B88u);
       psx_write_byte(0x1F801061u, 0x0Au);
       return psx_read_word(0x1F801060u);
     },
     0x00000A88u, 0, 0},
    {"scratchpad word at 0x1F800000", [] {
       psx_write_word(0x1F8003FCu, 0x01020304u);
       return psx_read_word(0x9F8003FCu);
     },
     0x01020304u, 0, 0},
    {"BIOS ROM reads the image and drops writes",
     [] {
       psx_write_word(0xBFC00000u, 0u);
       return psx_read_word(0xBFC00000u);
     },
     (uint32_t)bios_byte(0) | (uint32_t)bios_byte(1) << 8 | (uint32_t)bios_byte(2) << 16 |
         (uint32_t)bios_byte(3) << 24,
     0, 0},
};

TEST_F(MemoryBus, EdgeCases) {
  for (const BusCase& c : kBusCases) {
    // Running SetUp again gives each case a fresh bus; only the increase of the counters is
    // compared.
    SetUp();
    uint64_t reads = g_io_openbus_reads;
    uint64_t acks = g_vblank_ack_count;
    uint32_t got = c.run();
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(g_io_openbus_reads - reads, c.openbus_reads) << c.name;
    EXPECT_EQ(g_vblank_ack_count - acks, c.vblank_acks) << c.name;
  }
}

TEST_F(MemoryBus, OpenBusWritesAndKseg2AreCounted) {
  // Three open-bus writes are expected: the GP1 half, the expansion 2 half and the word near the
  // end of memory control. KSEG2 should give one ignored read and two ignored writes.
  uint64_t w = g_io_openbus_writes, kr = g_kseg2_ignored_reads, kw = g_kseg2_ignored_writes;
  psx_write_half(0x1F801814u, 1);   // GP1 has no 16-bit port
  psx_write_word(0x1F802040u, 1);   // expansion 2: not counted
  psx_write_half(0x1F802040u, 1);   // ... except 16-bit
  psx_write_byte(0x1F80103Fu, 1);   // memory control takes bytes: no open bus
  psx_write_word(0x1F80103Du, 1);   // the last three word addresses are open bus
  EXPECT_EQ(g_io_openbus_writes - w, 3u);
  psx_read_word(0xC0000000u);
  psx_write_word(0xFFFF0000u, 1);
  psx_write_half(PSX_CACHE_CONTROL_ADDR, 1);  // only word accesses reach cache control
  EXPECT_EQ(g_kseg2_ignored_reads - kr, 1u);
  EXPECT_EQ(g_kseg2_ignored_writes - kw, 2u);
}

TEST_F(MemoryBus, ImaskTraceRecordsBit7Transitions) {
  int index0 = 0, total0 = 0;
  memory_get_imask_trace(&index0, &total0);
  uint64_t set0 = memory_get_imask_bit7_set_count();
  uint64_t clr0 = memory_get_imask_bit7_clear_count();
  g_debug_last_store_pc = 0x80012340u;
  psx_write_word(0x1F801074u, 0x81u);
  psx_write_half(0x1F801074u, 0x01u);
  int index = 0, total = 0;
  // The ring index points at the next free slot, so the two newest records sit at index-2 and
  // index-1 modulo the ring size. The first record's old mask of 0 relies on SetUp. The bit7_set
  // and bit7_cleared fields hold the bit itself, 0x80, not a flag.
  const PsxImaskTraceRecord* ring = memory_get_imask_trace(&index, &total);
  EXPECT_EQ(total - total0, 2);
  EXPECT_EQ(index, (index0 + 2) % PSX_IMASK_TRACE_ENTRIES);
  const int n = PSX_IMASK_TRACE_ENTRIES;
  const PsxImaskTraceRecord& a = ring[(index + n - 2) % n];
  const PsxImaskTraceRecord& b = ring[(index + n - 1) % n];
  EXPECT_EQ(a.old_mask, 0u);
  EXPECT_EQ(a.new_mask, 0x81u);
  EXPECT_EQ(a.width, 32);
  EXPECT_EQ(a.bit7_set, 0x80);
  EXPECT_EQ(a.bit7_cleared, 0);
  EXPECT_EQ(a.last_store_pc, 0x80012340u);
  EXPECT_EQ(b.old_mask, 0x81u);
  EXPECT_EQ(b.new_mask, 0x01u);
  EXPECT_EQ(b.width, 16);
  EXPECT_EQ(b.bit7_set, 0);
  EXPECT_EQ(b.bit7_cleared, 0x80);
  EXPECT_EQ(memory_get_imask_bit7_set_count() - set0, 1u);
  EXPECT_EQ(memory_get_imask_bit7_clear_count() - clr0, 1u);
}

TEST_F(MemoryBus, NullPageGuardOnlyAfterGameStart) {
  // Word 0 is writable before game start. After it, a store whose recorded g_debug_last_store_pc
  // is 0x80012434 or 0xBFC0D634 is dropped, even through a 2 MiB mirror. A store from 0x80012438
  // still goes through.
  g_debug_last_store_pc = 0x80012434u;
  psx_write_word(0x80000000u, 0x0000000Cu);
  EXPECT_EQ(psx_read_word(0x80000000u), 0x0000000Cu) << "before the game started";

  fntrace_restore_game_started(1);
  psx_write_word(0x80000000u, 0x12345678u);
  EXPECT_EQ(psx_read_word(0x80000000u), 0x0000000Cu) << "guarded store after game start";
  g_debug_last_store_pc = 0x80012438u;  // any other store site still writes
  psx_write_word(0x80000000u, 0x12345678u);
  EXPECT_EQ(psx_read_word(0x80000000u), 0x12345678u);
  g_debug_last_store_pc = 0xBFC0D634u;  // a mirror of word 0 is guarded too
  psx_write_word(0x80200000u, 0x0u);
  EXPECT_EQ(psx_read_word(0x80000000u), 0x12345678u);
}

// Kernel code that the SCPH-1001 BIOS copied from ROM 0xBFC3EEB4 to RAM 0x80056EB4 must not
// clear word 0; the same PC with another image (CRC) or changed RAM code may.
TEST_F(MemoryBus, NullPageGuardRecognisesRelocatedKernelStores) {
  // The relocated-store guard needs all three conditions: the PC, a BIOS CRC equal to
  // PSX_SCPH1001_CRC32, and RAM at that PC still holding the word copied from ROM. Each condition
  // is broken in turn, and the store to word 0 then succeeds. The real CRC is restored at the end.
  const uint32_t saved_crc = psx_bios_image.crc32;
  const uint32_t rom_code = psx_read_word(0xBFC3EEB4u);
  psx_write_word(0x80056EB4u, rom_code);
  psx_write_word(0x80000000u, 0xAAAAAAAAu);
  fntrace_restore_game_started(1);
  g_debug_last_store_pc = 0x80056EB4u;

  psx_bios_image.crc32 = PSX_SCPH1001_CRC32;
  EXPECT_EQ(scph1001_relocated_store(0x80056EB4u, 0xBFC3EEB4u), 1);
  psx_write_word(0x80000000u, 0u);
  EXPECT_EQ(psx_read_word(0x80000000u), 0xAAAAAAAAu);

  psx_bios_image.crc32 = PSX_SCPH1001_CRC32 ^ 1u;
  EXPECT_EQ(scph1001_relocated_store(0x80056EB4u, 0xBFC3EEB4u), 0);
  psx_write_word(0x80000000u, 0u);
  EXPECT_EQ(psx_read_word(0x80000000u), 0u);

  psx_bios_image.crc32 = PSX_SCPH1001_CRC32;
  psx_write_word(0x80000000u, 0xAAAAAAAAu);
  g_debug_last_store_pc = 0x80010000u;
  psx_write_word(0x80056EB4u, rom_code ^ 0x00010000u);  // the copied code was changed
  g_debug_last_store_pc = 0x80056EB4u;
  EXPECT_EQ(scph1001_relocated_store(0x80056EB4u, 0xBFC3EEB4u), 0);
  psx_write_word(0x80000000u, 0u);
  EXPECT_EQ(psx_read_word(0x80000000u), 0u);
  psx_bios_image.crc32 = saved_crc;
}

TEST_F(MemoryBus, WriteWatchRingRecordsStoresToTheWatchedWord) {
  // Only word stores to 0x80079D44 are recorded, each with its sequence number, previous value,
  // new value and store PC. The ring is indexed by the sequence masked with PSX_D44_RING_ENTRIES -
  // 1, so the newest record is at g_d44_seq - 1.
  uint64_t seq = g_d44_seq;
  psx_write_word(0x80079D44u, 0x1111u);
  g_debug_last_store_pc = 0x80030000u;
  psx_write_word(0x80079D44u, 0x2222u);
  psx_write_half(0x80079D44u, 0x3333u);  // only word stores are watched
  ASSERT_EQ(g_d44_seq - seq, 2u);
  const PsxD44Record& r = g_d44_ring[(g_d44_seq - 1) & (PSX_D44_RING_ENTRIES - 1)];
  EXPECT_EQ(r.seq, g_d44_seq - 1);
  EXPECT_EQ(r.prev, 0x1111u);
  EXPECT_EQ(r.value, 0x2222u);
  EXPECT_EQ(r.last_store_pc, 0x80030000u);
}

TEST_F(MemoryBus, PeekReadsMemoryOnlyWithoutSideEffects) {
  psx_write_word(0x80000010u, 0xA5A5A5A5u);
  uint64_t mmio = g_mmio_access_count;
  uint32_t v = 0;
  // Peeks succeed for aligned RAM (mirrors folded), BIOS and scratchpad, and fail for unaligned,
  // KSEG2, I/O and expansion addresses. They accept a null output pointer and never count an MMIO
  // access.
  EXPECT_EQ(psx_peek_word(0x80200010u, &v), 1);
  EXPECT_EQ(v, 0xA5A5A5A5u);
  EXPECT_EQ(psx_peek_word(0x80000012u, &v), 0) << "unaligned";
  EXPECT_EQ(psx_peek_word(0xFFFE0130u, &v), 0) << "KSEG2";
  EXPECT_EQ(psx_peek_word(0x1F801070u, &v), 0) << "I/O";
  EXPECT_EQ(psx_peek_word(0x1F000000u, &v), 0) << "expansion";
  EXPECT_EQ(psx_peek_word(0xBFC00004u, nullptr), 1);
  EXPECT_EQ(psx_peek_word(0x1F800000u, nullptr), 1);
  EXPECT_EQ(g_mmio_access_count, mmio);
}

TEST_F(MemoryBus, RamAndScratchpadSectionsRoundTrip) {
  psx_write_word(0x80000000u, 0x01020304u);
  psx_write_word(0x801FFFFCu, 0x05060708u);
  psx_write_word(0x1F800000u, 0x0A0B0C0Du);

  // A null cursor only counts. RAM (0x200000 bytes) and scratchpad are laid back to back, so the
  // scratchpad starts at body offset 0x200000.
  PstWriteCursor count{nullptr, nullptr, 0};
  ASSERT_EQ(memory_ram_section_write(&count), 1);
  ASSERT_EQ(memory_scratchpad_section_write(&count), 1);
  ASSERT_EQ(count.count, (uint64_t)memory_ram_section_bytes() + memory_scratchpad_section_bytes());
  EXPECT_EQ(memory_ram_section_bytes(), 0x200000u);

  std::vector<uint8_t> body(count.count);
  PstWriteCursor c{body.data(), body.data() + body.size(), 0};
  ASSERT_EQ(memory_ram_section_write(&c), 1);
  ASSERT_EQ(memory_scratchpad_section_write(&c), 1);
  EXPECT_EQ(c.count, count.count);
  EXPECT_EQ(le_word(body.data()), 0x01020304u);
  EXPECT_EQ(le_word(body.data() + 0x1FFFFC), 0x05060708u);
  EXPECT_EQ(le_word(body.data() + 0x200000), 0x0A0B0C0Du);

  PstWriteCursor short_cursor{body.data(), body.data() + 100, 0};
  EXPECT_EQ(memory_ram_section_write(&short_cursor), 0);
  EXPECT_EQ(short_cursor.count, 0u);

  SetUp();  // a fresh machine
  // Bodies of the wrong size are refused without writing: RAM 4 bytes short, or a scratchpad of
  // 1023 bytes instead of 1024.
  EXPECT_EQ(memory_ram_section_read(body.data(), 0x200000 - 4), 0);
  EXPECT_EQ(memory_scratchpad_section_read(body.data() + 0x200000, 1023), 0);
  EXPECT_EQ(psx_read_word(0x80000000u), 0u) << "a refused body changes nothing";
  ASSERT_EQ(memory_ram_section_read(body.data(), 0x200000), 1);
  ASSERT_EQ(memory_scratchpad_section_read(body.data() + 0x200000, 1024), 1);
  EXPECT_EQ(psx_read_word(0x801FFFFCu), 0x05060708u);
  EXPECT_EQ(psx_read_word(0x1F800000u), 0x0A0B0C0Du);
}

TEST_F(MemoryBus, LongBiosFileLoadsItsFirst512KiB) {
  // A longer file is accepted and only its first 524288 bytes are used. The checksum is the
  // wrapping 32-bit sum of every little-endian word of that part.
  std::string path = write_bios_file("long.bin", 600000);
  memory_init(path.c_str());
  unlink(path.c_str());
  uint32_t last = (uint32_t)bios_byte(524284) | (uint32_t)bios_byte(524285) << 8 |
                  (uint32_t)bios_byte(524286) << 16 | (uint32_t)bios_byte(524287) << 24;
  EXPECT_EQ(psx_read_word(0xBFC7FFFCu), last);
  uint32_t sum = 0;
  for (size_t i = 0; i < 524288; i += 4) {
    sum += (uint32_t)bios_byte(i) | (uint32_t)bios_byte(i + 1) << 8 |
           (uint32_t)bios_byte(i + 2) << 16 | (uint32_t)bios_byte(i + 3) << 24;
  }
  EXPECT_EQ(memory_get_bios_checksum(), sum);
}

TEST_F(MemoryBus, EightMegabyteRamFoldsAtEightMegabytes) {
  // The 8 MiB request takes effect at memory_init. After it, 0x80200004 no longer mirrors to
  // offset 4, KSEG1 still aliases, and 0x80A00004 reads 0. Resetting the request and
  // reinitialising returns to 2 MiB.
  psx_mod_set_main_ram_8mb(1);
  memory_init(s_bios->c_str());
  EXPECT_EQ(psx_ram_8mb_active(), 1);
  EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
  psx_write_word(0x80200004u, 0x12345678u);
  EXPECT_EQ(psx_read_word(0x80000004u), 0u) << "no 2 MiB mirror";
  EXPECT_EQ(psx_read_word(0xA0200004u), 0x12345678u) << "KSEG1 alias";
  EXPECT_EQ(psx_read_word(0x80A00004u), 0u) << "bit 23 is never folded";
  psx_ram_reset_size_request();
  memory_init(s_bios->c_str());
  EXPECT_EQ(psx_ram_8mb_active(), 0);
}

// Unaligned accesses at the top of each buffer: the bytes inside the buffer follow the
// little-endian rule, the ones past its end never reach other memory (AddressSanitizer
// watches the globals) and never wrap to the start of the region.
TEST_F(MemoryBus, UnalignedAccessesAtBufferEndsStayInBounds) {
  psx_mod_set_main_ram_8mb(1);
  memory_init(s_bios->c_str());
  uint8_t* ram = memory_get_ram_ptr();
  uint8_t* scratch = memory_get_scratchpad_ptr();

  // A word stored two bytes before the end of 8 MiB RAM keeps only its low two bytes there. The
  // other two neither wrap to RAM 0 nor read back.
  psx_host_write_word(0x807FFFFEu, 0x11223344u);
  EXPECT_EQ(ram[0x7FFFFE], 0x44);
  EXPECT_EQ(ram[0x7FFFFF], 0x33);
  EXPECT_EQ(le_word(ram), 0u) << "no wrap to RAM 0";
  EXPECT_EQ(psx_read_word(0x807FFFFEu) & 0xFFFFu, 0x3344u);

  // The first scratchpad bytes detect wrapping: a word at 0x3FE must read 0xBBAA with zeros above
  // it, not 0xDDCC.
  scratch[0] = 0xCC;
  scratch[1] = 0xDD;
  scratch[0x3FE] = 0xAA;
  scratch[0x3FF] = 0xBB;
  EXPECT_EQ(psx_read_word(0x1F8003FEu), 0x0000BBAAu);
  EXPECT_EQ(psx_read_half(0x1F8003FFu), 0x00BBu);

  // The same holds for ROM: a word two bytes before the end gives the last two bytes, and an
  // aligned peek at the last word has them in its upper half.
  uint32_t rom_top = (uint32_t)bios_byte(0x7FFFE) | (uint32_t)bios_byte(0x7FFFF) << 8;
  EXPECT_EQ(psx_read_word(0xBFC7FFFEu), rom_top);
  uint32_t peeked = 0;
  EXPECT_EQ(psx_peek_word(0xBFC7FFFCu, &peeked), 1);
  EXPECT_EQ(peeked >> 16, rom_top);
}

using MemoryInitDeathTest = MemoryBus;

// The DeathTest suite name makes Google Test run these first. Each test expects memory_init to
// exit with code 1 and print its message to stderr; the message is a regular expression, hence the
// escaped parentheses.
TEST_F(MemoryInitDeathTest, MissingBiosFileIsFatal) {
  std::string path = temp_path("missing.bin");
  EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
              "FATAL: cannot open BIOS file: " + path + "\n");
}

TEST_F(MemoryInitDeathTest, ShortBiosFileIsFatal) {
  std::string path = write_bios_file("short.bin", 262144);
  EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
              "FATAL: BIOS file " + path + " is 262144 bytes \\(expected 524288\\)\n");
  unlink(path.c_str());
}

}  // namespace
