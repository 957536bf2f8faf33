// The generated tables checked against the ELF inputs they were generated from: rows for
// every function start and return address, the index, the code ranges, and the BIOS
// backend's image record against independent CRC-32 and SHA-256 implementations.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codegen_elf.h"
#include "psx_generated_runtime.h"

extern "C" {
// Tables generated from the CRC test program (tcrc_ prefix) and the assembly test program (talu_
// prefix); each program contributes rows with their count, a uint16 index and code ranges, and
// check_game_tables takes them together.
extern const PsxGameDispatchEntry tcrc_k_psx_game_dispatch[];
extern const uint32_t tcrc_k_psx_game_dispatch_count;
extern const uint16_t tcrc_k_psx_game_dispatch_index[];
extern const PsxGameCodeRange tcrc_k_psx_game_code_ranges[];
extern const uint32_t tcrc_k_psx_game_code_range_count;
extern const PsxGameDispatchEntry talu_k_psx_game_dispatch[];
extern const uint32_t talu_k_psx_game_dispatch_count;
extern const uint16_t talu_k_psx_game_dispatch_index[];
extern const PsxGameCodeRange talu_k_psx_game_code_ranges[];
extern const uint32_t talu_k_psx_game_code_range_count;
// Host configuration generated alongside the CRC program's tables; only its strings are compared,
// against fixed expected values.
extern const CodegenHostConfig tcrc_kCodegenConfig;
// The test BIOS's dispatch table, read past its entry count into padding rows, and its backend,
// whose image field is expected to point at tb_TestBIOS_psx_bios_image.
extern const PsxBiosDispatchEntry tb_dispatch_table[];
extern const uint32_t tb_dispatch_table_entry_count;
extern PsxBiosBackend tb_TestBIOS_psx_bios_backend;
extern PsxBiosImage tb_TestBIOS_psx_bios_image;
extern int g_psx_cps_mode;
#ifdef PSX_HAVE_SAMPLE
// The sample program's tables carry no prefix and exist only when PSX_HAVE_SAMPLE is defined.
extern const PsxGameDispatchEntry k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
extern const uint16_t k_psx_game_dispatch_index[];
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;
#endif
#ifdef PSX_HAVE_OPENBIOS
extern const PsxBiosDispatchEntry dispatch_table[];
extern const uint32_t dispatch_table_entry_count;
extern PsxBiosBackend OpenBIOS_psx_bios_backend;
#endif
}

namespace {

// All three programs share one index window: slot n answers for address kIndexLo + 4n, so 30096
// slots cover 0x80012324 up to, but not including, 0x8002F964.
constexpr uint32_t kIndexLo = 0x80012324u;
constexpr uint32_t kIndexEntries = 30096;

// One program's generated arrays, grouped so check_game_tables can run unchanged on each program.
struct GameTables {
  const PsxGameDispatchEntry* rows;
  uint32_t row_count;
  const uint16_t* index;
  const PsxGameCodeRange* ranges;
  uint32_t range_count;
};

// Primary opcode, the top six bits of a MIPS instruction word.
uint32_t op(uint32_t w) { return w >> 26; }
// True for instructions that write a return address: JAL (opcode 3), JALR (SPECIAL with function
// 9), and BLTZAL or BGEZAL (REGIMM with rt 16 or 17).
bool links(uint32_t w) {
  return op(w) == 3 || (op(w) == 0 && (w & 63) == 9) ||
         (op(w) == 1 && (((w >> 16) & 31) == 16 || ((w >> 16) & 31) == 17));
}

// A return address past the end of a sized function follows a call that never returns.
bool return_address_in_code(const codegen_elf::File& elf, uint32_t pc) {
  // The first sized function symbol (ELF type 2) containing pc decides on its own. For a function
  // at 0x1000 of size 0x20, a call at 0x1014 returns to 0x101C and counts. A call at 0x1018 would
  // return to 0x1020, past the end, and does not.
  for (auto& s : elf.symbols)
    if (s.type == 2 && s.size && pc >= s.value && pc - s.value < s.size)
      return pc + 8 - s.value < s.size;
  // For a pc outside every sized function, only whether pc + 8 lands in a code section matters.
  return elf.code_section_at(pc + 8) != nullptr;
}

// Every word of the code sections, with its address.
std::vector<std::pair<uint32_t, uint32_t>> code_words(const codegen_elf::File& elf) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // A trailing fragment shorter than four bytes is not read.
  for (auto* s : elf.code())
    for (uint32_t off = 0; off + 4 <= s->size; off += 4)
      out.push_back({s->addr + off, elf.u32(s->offset + off)});
  return out;
}

// Maps an address to its row through the index. Slots hold 1-based row numbers, and 0 means no
// row. An address below the window, beyond it or not word-aligned yields null.
const PsxGameDispatchEntry* lookup(const GameTables& t, uint32_t a) {
  if (a < kIndexLo || (a - kIndexLo) / 4 >= kIndexEntries || (a & 3)) return nullptr;
  // For example, 0x80012330 reads slot 3; if that slot holds 5, rows[4] must carry address
  // 0x80012330.
  const uint16_t k = t.index[(a - kIndexLo) / 4];
  if (k == 0) return nullptr;
  // A slot pointing past the rows is recorded as a failure and then answered with null rather than
  // read.
  EXPECT_LE(k, t.row_count);
  return k <= t.row_count && t.rows[k - 1].address == a ? &t.rows[k - 1] : nullptr;
}

void check_game_tables(const GameTables& t, const char* elf_path) {
  codegen_elf::File elf;
  // ASSERT_* inside this void helper returns from the helper only; the calling test then ends with
  // the recorded failure.
  ASSERT_TRUE(elf.load(elf_path)) << elf_path;
  ASSERT_GT(t.row_count, 0u);

  // Rows ascend; the index names exactly the rows.
  uint32_t nonzero = 0;
  // Every row is also found through its own slot below, so this count equal to row_count leaves no
  // slot pointing anywhere else.
  for (uint32_t i = 0; i < kIndexEntries; i++) nonzero += t.index[i] != 0;
  EXPECT_EQ(nonzero, t.row_count);
  for (uint32_t i = 0; i < t.row_count; i++) {
    const auto& r = t.rows[i];
    if (i) {
      EXPECT_LT(t.rows[i - 1].address, r.address);
    }
    EXPECT_EQ(lookup(t, r.address), &r);
    // resume is 0 on a function start and the row's own address on a resume point; no other value
    // is allowed.
    EXPECT_TRUE(r.resume == 0 || r.resume == r.address) << std::hex << r.address;
    // Ranges are indexed right after, so a wrong count or an out-of-bounds first range stops the
    // helper here.
    ASSERT_EQ(r.range_count, 1u);
    ASSERT_LT(r.range_first, t.range_count);
    const auto& range = t.ranges[r.range_first];
    EXPECT_GE(r.address, range.start);
    EXPECT_LT(r.address, range.start + range.length);
    EXPECT_NE(r.fn, nullptr);
  }
  // Rows of one function share its native function and its range; starts own them.
  std::map<uint32_t, PsxGeneratedFn> fn_of_range;
  // Only start rows fill fn_of_range. A range without a start row is read back through operator[]
  // as a null function, which cannot match the non-null fn every row must have.
  for (uint32_t i = 0; i < t.row_count; i++) {
    const auto& r = t.rows[i];
    if (r.resume == 0) {
      EXPECT_EQ(t.ranges[r.range_first].start, r.address);
      fn_of_range[r.range_first] = r.fn;
    }
  }
  for (uint32_t i = 0; i < t.row_count; i++)
    EXPECT_EQ(t.rows[i].fn, fn_of_range[t.rows[i].range_first]) << std::hex << t.rows[i].address;

  // Function symbols: a start row, and ranges covering the function's bytes (a function may
  // be split where a call lands inside it).
  std::vector<std::pair<uint32_t, uint32_t>> covered;
  // Ranges as half-open [start, start + length) pairs, searched linearly for each address.
  for (uint32_t i = 0; i < t.range_count; i++)
    covered.push_back({t.ranges[i].start, t.ranges[i].start + t.ranges[i].length});
  auto is_covered = [&](uint32_t a) {
    for (auto [lo, hi] : covered)
      if (a >= lo && a < hi) return true;
    return false;
  };
  int functions = 0;
  for (auto& s : elf.symbols) {
    // Only function symbols lying in a code section are checked; a size of 0 checks the start row
    // but no bytes.
    if (s.type != 2 || !elf.code_section_at(s.value)) continue;
    functions++;
    const PsxGameDispatchEntry* r = lookup(t, s.value);
    ASSERT_NE(r, nullptr) << s.name;
    EXPECT_EQ(r->resume, 0u) << s.name;
    EXPECT_EQ(t.ranges[r->range_first].start, s.value) << s.name;
    for (uint32_t a = s.value; a < s.value + s.size; a += 4) EXPECT_TRUE(is_covered(a)) << s.name;
  }
  EXPECT_GT(functions, 0);
  // JAL targets start functions; every return address resumes.
  for (auto [pc, w] : code_words(elf)) {
    if (op(w) == 3) {
      // The JAL target keeps the top four bits of the delay slot's address and takes the 26-bit
      // field shifted left by two: at 0x80012000 the word 0x0C004A00 targets 0x80012800.
      const uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
      const PsxGameDispatchEntry* r = lookup(t, target);
      ASSERT_NE(r, nullptr) << std::hex << pc;
      EXPECT_EQ(r->resume, 0u);
    }
    // The row sits after the delay slot, at pc + 8; its resume may be 0 when that address also
    // starts a function.
    if (links(w) && return_address_in_code(elf, pc)) {
      const PsxGameDispatchEntry* r = lookup(t, pc + 8);
      ASSERT_NE(r, nullptr) << "return address after " << std::hex << pc;
      EXPECT_TRUE(r->resume == pc + 8 || r->resume == 0);
    }
  }
}

TEST(GeneratedGameTables, CProgramTablesMatchItsElf) {
  check_game_tables({tcrc_k_psx_game_dispatch, tcrc_k_psx_game_dispatch_count,
                     tcrc_k_psx_game_dispatch_index, tcrc_k_psx_game_code_ranges,
                     tcrc_k_psx_game_code_range_count},
                    PSX_TEST_CRC_ELF);
}

TEST(GeneratedGameTables, AssemblyProgramTablesMatchItsElf) {
  check_game_tables({talu_k_psx_game_dispatch, talu_k_psx_game_dispatch_count,
                     talu_k_psx_game_dispatch_index, talu_k_psx_game_code_ranges,
                     talu_k_psx_game_code_range_count},
                    PSX_TEST_ALU_ELF);
}

#ifdef PSX_HAVE_SAMPLE
TEST(GeneratedGameTables, SampleProgramTablesMatchItsElf) {
  check_game_tables({k_psx_game_dispatch, k_psx_game_dispatch_count, k_psx_game_dispatch_index,
                     k_psx_game_code_ranges, k_psx_game_code_range_count},
                    PSX_SAMPLE_ELF);
}
#endif

TEST(GeneratedGameTables, CodegenConfigAndContinuationMark) {
  EXPECT_STREQ(tcrc_kCodegenConfig.display_name, "Tanglemoor");
  EXPECT_STREQ(tcrc_kCodegenConfig.game_dispatch, "generated/SLUS_962.07_dispatch.c");
  EXPECT_STREQ(tcrc_kCodegenConfig.cmake_target, "psx-runtime");
  EXPECT_STREQ(tcrc_kCodegenConfig.exe_basename, "Tanglemoor_Rezovazovo");
  EXPECT_EQ(g_psx_cps_mode, 1);  // set by the units' static initialisers
}

// A file that cannot be opened reads as empty, which the size assertion on the image then reports.
std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Normalises an address to the dispatch key: the physical address, except that the shell's RAM
// window 0x30000 up to 0x43D44 is moved by 0x1FBDA500 onto its copy in the ROM image, so
// 0x80030000 becomes 0x1FC0A500.
uint32_t bios_key(uint32_t addr) {
  const uint32_t phys = addr & 0x1FFFFFFFu;
  return phys >= 0x30000 && phys < 0x43D44 ? phys + 0x1FBDA500u : phys;
}

// Bisects all 3990 rows, not just the entry count. The padding rows sort above every normalised
// key, so only real rows can match. A missing key gives null.
const PsxBiosDispatchEntry* bios_find(const PsxBiosDispatchEntry* table, uint32_t key) {
  // The dispatcher's bisection.
  int lo = 0, hi = 3989;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (table[mid].address < key)
      lo = mid + 1;
    else if (table[mid].address > key)
      hi = mid - 1;
    else
      return &table[mid];
  }
  return nullptr;
}

void check_bios_tables(const PsxBiosDispatchEntry* table, uint32_t entries,
                       const PsxBiosBackend& backend, const char* elf_path,
                       const char* bin_path) {
  codegen_elf::File elf;
  ASSERT_TRUE(elf.load(elf_path));
  // Every row up to 3990 is read below regardless of entries, so the padding must be present as
  // well.
  ASSERT_LE(entries, 3990u);
  for (uint32_t i = 0; i < 3990; i++) {
    if (i) {
      EXPECT_LT(table[i - 1].address, table[i].address) << i;
    }
    if (i < entries) {
      EXPECT_NE(table[i].fn, nullptr);
    } else {
      EXPECT_GT(table[i].address, 0x1FFFFFFFu);  // above every normalised address
    }
  }
  // Functions and return addresses have rows; kernel functions are kernel bodies.
  int functions = 0, kernel = 0;
  for (auto& s : elf.symbols) {
    if (s.type != 2 || !elf.code_section_at(s.value)) continue;
    functions++;
    EXPECT_NE(bios_find(table, bios_key(s.value)), nullptr) << s.name;
    // A function whose physical address falls in the kernel RAM window 0x500 up to 0x4BA0 needs a
    // kernel body that starts at that address and reaches at least its last byte.
    const uint32_t phys = s.value & 0x1FFFFFFFu;
    if (phys >= 0x500 && phys < 0x4BA0) {
      kernel++;
      const PsxBiosKernelBody* end = backend.kernel_bodies + backend.kernel_body_count;
      const PsxBiosKernelBody* b = std::find_if(
          backend.kernel_bodies, end, [&](const PsxBiosKernelBody& k) { return k.entry == phys; });
      ASSERT_NE(b, end) << s.name;
      EXPECT_EQ(b->body_start, phys);
      EXPECT_GE(b->body_end, phys + s.size);
    }
  }
  EXPECT_GT(functions, 0);
  EXPECT_GT(kernel, 0);
  EXPECT_LE(uint32_t(kernel), backend.kernel_body_count);
  // Entries strictly ascend, so no two bodies share an entry.
  for (uint32_t i = 1; i < backend.kernel_body_count; i++)
    EXPECT_LT(backend.kernel_bodies[i - 1].entry, backend.kernel_bodies[i].entry);
  // Each kernel row of the dispatch table has a body holding its entry.
  uint32_t kernel_rows = 0;
  for (uint32_t i = 0; i < entries; i++) {
    const uint32_t a = table[i].address;
    // Rows in the kernel window include return addresses, so each one needs a body with that exact
    // entry that also contains it.
    if (a < 0x500 || a >= 0x4BA0) continue;
    kernel_rows++;
    const PsxBiosKernelBody* end = backend.kernel_bodies + backend.kernel_body_count;
    const PsxBiosKernelBody* b = std::find_if(
        backend.kernel_bodies, end, [&](const PsxBiosKernelBody& k) { return k.entry == a; });
    ASSERT_NE(b, end) << std::hex << a;
    EXPECT_LE(b->body_start, a);
    EXPECT_LT(a, b->body_end);
  }
  // Entries are unique, so this equality leaves exactly one body per kernel row and none spare.
  EXPECT_EQ(kernel_rows, backend.kernel_body_count);
  for (auto [pc, w] : code_words(elf)) {
    if (links(w) && return_address_in_code(elf, pc)) {
      EXPECT_NE(bios_find(table, bios_key(pc + 8)), nullptr) << std::hex << pc;
    }
  }

  // The image record against the image file.
  const std::vector<uint8_t> image = read_file(bin_path);
  // 524288 bytes is 512 KiB; the word sum below also relies on the size being a multiple of four.
  ASSERT_EQ(image.size(), 524288u);
  const PsxBiosImage& img = *backend.image;
  EXPECT_EQ(img.size, 524288u);
  // zlib's crc32 started from 0 gives the standard CRC-32 of the whole file.
  EXPECT_EQ(img.crc32, uint32_t(crc32(0L, image.data(), uInt(image.size()))));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(image.data(), image.size(), digest);
  std::string hex;
  for (unsigned char c : digest) {
    char buf[3];
    // Two lowercase hex digits per byte plus the terminator fill buf exactly.
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  EXPECT_EQ(std::string(img.sha256), hex);
  uint32_t sum = 0;
  // Little-endian words summed with 32-bit wraparound.
  for (size_t i = 0; i < image.size(); i += 4)
    sum += uint32_t(image[i]) | uint32_t(image[i + 1]) << 8 | uint32_t(image[i + 2]) << 16 |
           uint32_t(image[i + 3]) << 24;
  EXPECT_EQ(img.image_wordsum, sum);
  EXPECT_EQ(img.kbless_ram_lo, 0x500u);
  EXPECT_EQ(img.kbless_ram_hi, 0x4BA0u);
  EXPECT_EQ(img.kbless_rom_off, 0x1E4D4u);
  EXPECT_EQ(img.shell_entry_phys, 0x30000u);
  EXPECT_EQ(img.deliver_event_ret, 0u);
  EXPECT_STREQ(img.image_id, "OPENBIOS");
  EXPECT_EQ(img.bundled, 1u);
  EXPECT_NE(backend.dispatch, nullptr);
  EXPECT_NE(backend.dispatch_call, nullptr);
}

TEST(GeneratedBiosTables, TestBiosTablesMatchItsElfAndImage) {
  check_bios_tables(tb_dispatch_table, tb_dispatch_table_entry_count, tb_TestBIOS_psx_bios_backend,
                    PSX_TEST_MINIBIOS_ELF, PSX_TEST_MINIBIOS_BIN);
  EXPECT_EQ(tb_TestBIOS_psx_bios_backend.image, &tb_TestBIOS_psx_bios_image);
  ASSERT_EQ(tb_TestBIOS_psx_bios_backend.kernel_patch_range_count, 1u);
  EXPECT_EQ(tb_TestBIOS_psx_bios_backend.kernel_patch_ranges[0].start, 0x600u);
  EXPECT_EQ(tb_TestBIOS_psx_bios_backend.kernel_patch_ranges[0].end, 0x610u);
  // The shell is listed at its ROM image, the kernel at its RAM address, ROM code in ROM.
  codegen_elf::File elf;
  ASSERT_TRUE(elf.load(PSX_TEST_MINIBIOS_ELF));
  // The shell entry 0x80030000 is found only under its ROM key 0x1FC0A500, never under its RAM
  // address 0x30000.
  EXPECT_NE(bios_find(tb_dispatch_table, 0x1FC0A500u), nullptr);
  EXPECT_EQ(bios_find(tb_dispatch_table, 0x30000u), nullptr);
  // kernel_main is keyed at its physical RAM address, and the reset code at 0x1FC00000, the
  // physical form of 0xBFC00000.
  EXPECT_NE(bios_find(tb_dispatch_table, elf.symbol("kernel_main") & 0x1FFFFFFFu), nullptr);
  EXPECT_NE(bios_find(tb_dispatch_table, 0x1FC00000u), nullptr);
}

#ifdef PSX_HAVE_OPENBIOS
TEST(GeneratedBiosTables, OpenBiosTablesMatchItsElfAndImage) {
  check_bios_tables(dispatch_table, dispatch_table_entry_count, OpenBIOS_psx_bios_backend,
                    PSX_OPENBIOS_ELF, PSX_OPENBIOS_BIN);
}
#endif

}  // namespace
