// Every instruction word in the code of the built guest images decodes (by binutils, in
// R3000 mode) to a MIPS I, COP0 (MFC0/MTC0/RFE) or COP2 (GTE) instruction.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "sdk/sdk_elf.h"

using namespace sdk_test;

namespace {

const std::set<std::string> kAllowed = {
    // MIPS I integer ("negu" is how binutils always prints SUBU rd, zero, rt)
    "sll", "srl", "sra", "sllv", "srlv", "srav", "jr", "jalr", "syscall", "break", "mfhi", "mthi",
    "mflo", "mtlo", "negu", "mult", "multu", "div", "divu", "add", "addu", "sub", "subu", "and", "or", "xor",
    "nor", "slt", "sltu", "bltz", "bgez", "bltzal", "bgezal", "j", "jal", "beq", "bne", "blez", "bgtz",
    "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui", "lb", "lh", "lwl", "lw", "lbu",
    "lhu", "lwr", "sb", "sh", "swl", "sw", "swr",
    // COP0
    "mfc0", "mtc0", "rfe",
    // COP2 (GTE)
    "mfc2", "mtc2", "cfc2", "ctc2", "lwc2", "swc2", "c2"};

struct CodeRange {
    uint32_t file_offset, size, address;
};

// Disassembles [offset, offset + size) of a raw image; returns the offending lines.
std::vector<std::string> foreign_instructions(const std::string &image, const CodeRange &r, size_t *count) {
    std::ostringstream cmd;
    cmd << "mipsel-linux-gnu-objdump -D -b binary -m mips:3000 -EL -M no-aliases -z"
        << " --start-address=0x" << std::hex << r.file_offset << " --stop-address=0x" << r.file_offset + r.size
        << " '" << image << "'";
    int status = 0;
    std::istringstream out(run_command(cmd.str(), &status));
    EXPECT_EQ(status, 0) << cmd.str();
    std::vector<std::string> bad;
    std::string line;
    while (std::getline(out, line)) {
        // "   1a4:\t3c088001 \tlui\tt0,0x8001"
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        size_t tab = line.find('\t', colon + 2);
        if (tab == std::string::npos) continue;
        std::string mnemonic = line.substr(tab + 1);
        mnemonic = mnemonic.substr(0, mnemonic.find_first_of("\t "));
        ++*count;
        if (!kAllowed.count(mnemonic)) {
            uint32_t off = std::stoul(line.substr(0, colon), nullptr, 16);
            std::ostringstream where;
            where << "0x" << std::hex << r.address + (off - r.file_offset) << ": " << line.substr(colon + 2);
            bad.push_back(where.str());
        }
    }
    return bad;
}

void expect_pure_mips1(const std::string &image, const std::vector<CodeRange> &ranges) {
    ASSERT_FALSE(ranges.empty()) << image;
    size_t count = 0;
    std::vector<std::string> bad;
    for (const CodeRange &r : ranges) {
        auto b = foreign_instructions(image, r, &count);
        bad.insert(bad.end(), b.begin(), b.end());
    }
    size_t expected = 0;
    for (const CodeRange &r : ranges) expected += r.size / 4;
    EXPECT_EQ(count, expected) << "objdump did not decode every word of " << image;
    std::string list;
    for (size_t i = 0; i < bad.size() && i < 20; i++) list += "\n  " + bad[i];
    EXPECT_TRUE(bad.empty()) << bad.size() << " instruction(s) outside MIPS I + COP0/COP2 in " << image << list;
}

// Code of the BIOS image: the ELF's executable sections at their ROM (load) offsets.
std::vector<CodeRange> bios_code() {
    Elf elf;
    EXPECT_TRUE(elf.load(bios_elf_path()));
    std::vector<CodeRange> out;
    for (const ElfSection &s : elf.code_sections()) out.push_back({s.lma - 0xBFC00000u, s.size, s.addr});
    return out;
}

// Code of a PS-X EXE: the ELF's executable sections inside the payload after the header.
std::vector<CodeRange> exe_code(const std::string &elf_path, const std::string &exe_path) {
    Elf elf;
    EXPECT_TRUE(elf.load(elf_path));
    std::vector<uint8_t> exe = read_file(exe_path);
    uint32_t load = le32(exe, 0x18);
    std::vector<CodeRange> out;
    for (const ElfSection &s : elf.code_sections()) out.push_back({0x800 + s.addr - load, s.size, s.addr});
    return out;
}

}  // namespace

TEST(SdkDisassembly, BiosImageIsMipsOne) { expect_pure_mips1(bios_image_path(), bios_code()); }

TEST(SdkDisassembly, SampleExeIsMipsOne) {
    expect_pure_mips1(sample_exe_path(), exe_code(sample_elf_path(), sample_exe_path()));
}

TEST(SdkDisassembly, HelloExeIsMipsOne) {
    expect_pure_mips1(hello_exe_path(), exe_code(hello_elf_path(), hello_exe_path()));
}

// The checker itself must reject what it is meant to reject: MIPS II and later words, FPU
// and COP1/COP3 words, and data.
TEST(SdkDisassembly, CheckerRejectsForeignWords) {
    const uint32_t words[] = {
        0x01090034,  // teq t0,t1 (MIPS II)
        0xC1280000,  // ll (MIPS II) = lwc0 on MIPS I
        0x51090001,  // beql (MIPS II)
        0x0000000F,  // sync
        0x46000000,  // add.s (COP1)
        0x4E000000,  // COP3
        0x712A4002,  // mul (MIPS32)
    };
    std::string path = build_path("sdk_disasm_probe.bin");
    for (uint32_t w : words) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        uint32_t pair[2] = {0x27BDFFF0u /* addiu sp,sp,-16 */, w};
        fwrite(pair, 4, 2, f);
        fclose(f);
        size_t count = 0;
        auto bad = foreign_instructions(path, {0, 8, 0}, &count);
        EXPECT_EQ(bad.size(), 1u) << std::hex << w;
    }
    std::remove(path.c_str());
}
