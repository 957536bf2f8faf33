// A small ELF32 little-endian reader for the tests: symbols, code sections and the words of
// the code, independent of the generator's own reader.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace codegen_elf {

// One section header, kept to its name and the five fields the tests use; offset and size locate
// the section's bytes inside File::bytes.
struct Section {
  std::string name;
  uint32_t type, flags, addr, offset, size;
};

struct Symbol {
  std::string name;
  uint32_t value, size;
  uint8_t type;
};

struct File {
  std::vector<uint8_t> bytes;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;

  // Little-endian reads; at() throws std::out_of_range when an offset runs past the file.
  uint32_t u32(size_t off) const {
    return uint32_t(bytes.at(off)) | uint32_t(bytes.at(off + 1)) << 8 |
           uint32_t(bytes.at(off + 2)) << 16 | uint32_t(bytes.at(off + 3)) << 24;
  }
  uint16_t u16(size_t off) const { return uint16_t(bytes.at(off) | bytes.at(off + 1) << 8); }

  bool load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < 52 || std::memcmp(bytes.data(), "\x7f" "ELF", 4) != 0) return false;
    // The section header table offset, entry size, entry count and section-name string table index
    // come from fixed offsets of the 52-byte ELF32 header.
    const uint32_t shoff = u32(32);
    const uint16_t shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
    std::vector<std::vector<uint32_t>> raw;
    for (uint32_t i = 0; i < shnum; i++) {
      std::vector<uint32_t> s;
      // Reads all ten words of each header: 0 name, 1 type, 2 flags, 3 addr, 4 offset, 5 size, 6
      // link.
      for (int f = 0; f < 10; f++) s.push_back(u32(shoff + i * shentsize + f * 4));
      raw.push_back(s);
    }
    auto str = [&](uint32_t table_off, uint32_t off) {
      return std::string(reinterpret_cast<const char*>(&bytes.at(table_off + off)));
    };
    for (auto& s : raw)
      sections.push_back({str(raw[shstrndx][4], s[0]), s[1], s[2], s[3], s[4], s[5]});
    for (auto& s : raw) {
      if (s[1] != 2) continue;  // SHT_SYMTAB
      // A symbol table's link field names its string table. Each 16-byte entry holds the name
      // offset, value and size, info at +12 and the section index at +14.
      const uint32_t strtab = raw[s[6]][4];
      for (uint32_t off = s[4]; off + 16 <= s[4] + s[5]; off += 16) {
        const uint16_t shndx = u16(off + 14);
        // Skips undefined symbols (index 0) and reserved indices, so only symbols defined in a
        // real section remain.
        if (shndx == 0 || shndx >= 0xFF00) continue;
        symbols.push_back({str(strtab, u32(off)), u32(off + 4), u32(off + 8),
                           uint8_t(bytes.at(off + 12) & 0xF)});
      }
    }
    return true;
  }

  // Code sections: allocated and executable.
  std::vector<const Section*> code() const {
    std::vector<const Section*> out;
    for (auto& s : sections)
      if (s.type == 1 && (s.flags & 6) == 6 && s.size) out.push_back(&s);
    return out;
  }

  const Section* code_section_at(uint32_t addr) const {
    for (auto* s : code())
      if (addr >= s->addr && addr - s->addr < s->size) return s;
    return nullptr;
  }

  // The first match wins and 0 means not found, so a symbol at address 0 cannot be told apart from
  // a missing one.
  uint32_t symbol(const std::string& name) const {
    for (auto& s : symbols)
      if (s.name == name) return s.value;
    return 0;
  }
};

}  // namespace codegen_elf
