// Test helpers for the SDK's MIPS artefacts: a small ELF32 little-endian reader, file and
// command helpers, and the paths of the built images.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace sdk_test {

// PSX_BINARY_DIR is a compile definition, so these paths point into the build tree.
inline std::string build_path(const char *rel) { return std::string(PSX_BINARY_DIR) + "/" + rel; }
inline std::string bios_image_path() { return build_path("bios/openbios.bin"); }
inline std::string bios_elf_path() { return build_path("bios/openbios.elf"); }
inline std::string sample_elf_path() { return build_path("sample/sample.elf"); }
inline std::string sample_exe_path() { return build_path("sample/sample.exe"); }
inline std::string hello_elf_path() { return build_path("sdk/psx_hello.elf"); }
inline std::string hello_exe_path() { return build_path("sdk/psx_hello.exe"); }
inline std::string disc_cue_path() { return build_path("disc/sample.cue"); }
inline std::string disc_bin_path() { return build_path("disc/sample.bin"); }

// An unopenable file gives an empty vector, since the stream yields no characters.
inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Returns 0 when the four bytes do not fit, so a truncated file reads as zeros; bytes 78 56 34 12
// give 0x12345678.
inline uint32_t le32(const std::vector<uint8_t> &b, size_t off) {
    return off + 4 > b.size() ? 0
                              : (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 |
                                    (uint32_t)b[off + 3] << 24;
}
inline uint16_t le16(const std::vector<uint8_t> &b, size_t off) {
    return off + 2 > b.size() ? 0 : (uint16_t)(b[off] | b[off + 1] << 8);
}

// Runs a shell command; returns its standard output and sets status to the exit status.
inline std::string run_command(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    // Status is -1 when popen failed or the command did not exit normally, for example when it was
    // killed by a signal.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

struct ElfSection {
    std::string name;
    uint32_t type, flags, addr, offset, size;
    uint32_t lma;  // from the program header that holds it; addr when none does
};
struct ElfSymbol {
    std::string name;
    uint32_t value, size;
    uint8_t info;
    // The low four bits of st_info hold the symbol type, and 2 there marks a function.
    bool is_function() const { return (info & 0xF) == 2; }
};
struct ElfSegment {
    uint32_t type, offset, vaddr, paddr, filesz, memsz, flags;
};

struct Elf {
    std::vector<uint8_t> data;
    uint32_t entry = 0;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;
    std::vector<ElfSegment> segments;

    bool load(const std::string &path) {
        data = read_file(path);
        // Requires the ELF magic, class 1 (32-bit) and data encoding 1 (little-endian); 52 bytes
        // is the ELF32 header.
        if (data.size() < 52 || std::memcmp(data.data(), "\x7f" "ELF", 4) != 0 || data[4] != 1 || data[5] != 1)
            return false;
        entry = le32(data, 24);
        uint32_t phoff = le32(data, 28), shoff = le32(data, 32);
        uint16_t phentsize = le16(data, 42), phnum = le16(data, 44);
        uint16_t shentsize = le16(data, 46), shnum = le16(data, 48), shstrndx = le16(data, 50);
        for (uint32_t i = 0; i < phnum; i++) {
            size_t o = phoff + i * phentsize;
            // Fields in ELF32 order: p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz,
            // p_flags.
            segments.push_back({le32(data, o), le32(data, o + 4), le32(data, o + 8), le32(data, o + 12),
                                le32(data, o + 16), le32(data, o + 20), le32(data, o + 24)});
        }
        // sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size and sh_link, the first seven
        // words of a section header.
        struct Raw { uint32_t name, type, flags, addr, offset, size, link; };
        std::vector<Raw> raw;
        for (uint32_t i = 0; i < shnum; i++) {
            size_t o = shoff + i * shentsize;
            raw.push_back({le32(data, o), le32(data, o + 4), le32(data, o + 8), le32(data, o + 12),
                           le32(data, o + 16), le32(data, o + 20), le32(data, o + 24)});
        }
        if (shstrndx >= raw.size()) return false;
        // Reads a NUL-terminated name from a string table section, stopping at the end of the
        // file.
        auto str = [&](uint32_t table, uint32_t off) {
            size_t start = raw[table].offset + off;
            std::string s;
            while (start < data.size() && data[start]) s += (char)data[start++];
            return s;
        };
        for (const Raw &r : raw) {
            uint32_t lma = r.addr;
            for (const ElfSegment &seg : segments) {
                // A non-empty section that is not NOBITS (type 8) and lies wholly in the
                // file-backed part of a PT_LOAD segment moves by that segment's paddr; vaddr
                // 0x80010000 with paddr 0xBFC10000 maps a section at 0x80010100 to 0xBFC10100. The
                // last matching segment wins.
                if (seg.type == 1 && r.type != 8 && r.addr >= seg.vaddr && r.addr + r.size <= seg.vaddr + seg.filesz &&
                    r.size)
                    lma = seg.paddr + (r.addr - seg.vaddr);
            }
            sections.push_back({str(shstrndx, r.name), r.type, r.flags, r.addr, r.offset, r.size, lma});
        }
        for (const Raw &r : raw) {
            if (r.type != 2) continue;
            // SHT_SYMTAB entries are 16 bytes: name, value, size, then info at byte 12; names come
            // from the string table that sh_link names.
            for (uint32_t o = r.offset; o + 16 <= r.offset + r.size; o += 16) {
                symbols.push_back({str(r.link, le32(data, o)), le32(data, o + 4), le32(data, o + 8), data[o + 12]});
            }
        }
        return true;
    }
    // Returns the first section with the name, or null; the pointer stays valid only while
    // sections is left unchanged.
    const ElfSection *section(const std::string &name) const {
        for (const ElfSection &s : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
    std::optional<uint32_t> symbol(const std::string &name) const {
        for (const ElfSymbol &s : symbols)
            if (s.name == name) return s.value;
        return std::nullopt;
    }
    // Executable sections with contents.
    std::vector<ElfSection> code_sections() const {
        std::vector<ElfSection> out;
        for (const ElfSection &s : sections)
            if (s.type == 1 && (s.flags & 4) && s.size) out.push_back(s);
        return out;
    }
};

}  // namespace sdk_test
