// PS-X EXE files made from the guest ELFs: the header fields say what the linker script and
// the ELF say, the payload is the ELF's loadable bytes, and the sample keeps its code in the
// game's text span.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sdk/sdk_elf.h"

using namespace sdk_test;

namespace {

struct Program {
    const char *name;
    std::string elf, exe;
};

std::vector<Program> programs() {
    return {{"sample", sample_elf_path(), sample_exe_path()}, {"hello", hello_elf_path(), hello_exe_path()}};
}

}  // namespace

TEST(SdkExe, HeaderFieldsFollowTheElf) {
    for (const Program &p : programs()) {
        SCOPED_TRACE(p.name);
        Elf elf;
        ASSERT_TRUE(elf.load(p.elf));
        std::vector<uint8_t> exe = read_file(p.exe);
        ASSERT_GE(exe.size(), 2048u + 2048u);
        EXPECT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE");
        EXPECT_EQ(std::string((const char *)exe.data() + 0x4C),
                  "Sony Computer Entertainment Inc. for North America area");

        uint32_t lowest = 0xFFFFFFFFu, file_end = 0;
        for (const ElfSegment &s : elf.segments) {
            if (s.type != 1 || s.memsz == 0) continue;
            lowest = std::min(lowest, s.vaddr);
            if (s.filesz) file_end = std::max(file_end, s.vaddr + s.filesz);
        }
        uint32_t pc = le32(exe, 0x10), load = le32(exe, 0x18), size = le32(exe, 0x1C);
        EXPECT_EQ(pc, elf.entry);
        EXPECT_EQ(pc, elf.symbol("_start").value_or(0));
        EXPECT_EQ(load, lowest);
        EXPECT_EQ(size, exe.size() - 2048u);
        EXPECT_EQ(size % 2048u, 0u);
        EXPECT_GE(load + size, file_end);
        EXPECT_LT(load + size - file_end, 2048u) << "payload padded by more than one sector";
        // BSS and stack from the linker script's symbols.
        uint32_t bss = elf.symbol("__bss_start").value_or(0), bss_end = elf.symbol("__bss_end").value_or(0);
        if (bss_end > bss) {
            EXPECT_EQ(le32(exe, 0x28), bss);
            EXPECT_EQ(le32(exe, 0x2C), bss_end - bss);
            // BSS that starts inside the padded payload covers only zero bytes.
            for (uint32_t a = bss; a < load + size; a++) ASSERT_EQ(exe[2048 + a - load], 0) << std::hex << a;
        } else {
            EXPECT_EQ(le32(exe, 0x2C), 0u);
        }
        uint32_t stack = elf.symbol("__psx_stack_top").value_or(0);
        EXPECT_NE(stack, 0u);
        EXPECT_EQ(le32(exe, 0x30), stack);
        EXPECT_EQ(le32(exe, 0x38), stack);
        // Every loadable byte of the ELF sits at its place in the payload.
        for (const ElfSegment &s : elf.segments) {
            if (s.type != 1 || s.filesz == 0) continue;
            EXPECT_TRUE(std::equal(elf.data.begin() + s.offset, elf.data.begin() + s.offset + s.filesz,
                                   exe.begin() + 2048 + (s.vaddr - load)));
        }
    }
}

TEST(SdkExe, SampleCodeLiesInTheGameTextSpan) {
    Elf elf;
    ASSERT_TRUE(elf.load(sample_elf_path()));
    std::vector<uint8_t> exe = read_file(sample_exe_path());
    EXPECT_EQ(elf.entry, 0x80012324u) << "the first game function starts the text span";
    auto code = elf.code_sections();
    ASSERT_FALSE(code.empty());
    for (const ElfSection &s : code) {
        EXPECT_GE(s.addr, 0x80012324u) << s.name;
        EXPECT_LE(s.addr + s.size, 0x8002F960u) << s.name;
    }
    for (const ElfSymbol &sym : elf.symbols) {
        if (!sym.is_function()) continue;
        EXPECT_GE(sym.value, 0x80012324u) << sym.name;
        EXPECT_LT(sym.value, 0x8002F960u) << sym.name;
    }
    // The memory bus drops word stores to address 0 made from these two PCs once the game
    // runs: no store may sit there.
    uint32_t load = le32(exe, 0x18);
    for (uint32_t pc : {0x80012434u, 0x800125ACu}) {
        uint32_t word = le32(exe, 2048 + (pc - load));
        uint32_t opcode = word >> 26;
        EXPECT_FALSE(opcode >= 0x28 && opcode <= 0x2E) << std::hex << pc << ": " << word;
    }
}

// The converter refuses what it cannot turn into an EXE, leaving no output behind.
TEST(SdkExe, ConverterRejectsBadInput) {
    std::string tool = std::string(PSX_SOURCE_DIR) + "/sdk/tools/elf2exe.py";
    std::vector<uint8_t> hello = read_file(hello_elf_path());
    ASSERT_GT(hello.size(), 200u);
    const std::string text = "not an ELF at all";
    const struct {
        std::vector<uint8_t> input;
        const char *message;
    } cases[] = {
        {std::vector<uint8_t>(text.begin(), text.end()), "not a 32-bit little-endian ELF"},
        {std::vector<uint8_t>(hello.begin(), hello.begin() + 100), "truncated or malformed ELF"},
    };
    std::string in = build_path("sdk_exe_bad.elf"), out = build_path("sdk_exe_out.exe");
    for (const auto &c : cases) {
        FILE *f = fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.input.data(), 1, c.input.size(), f);
        fclose(f);
        std::remove(out.c_str());
        int status = 0;
        std::string msg = run_command("python3 '" + tool + "' '" + in + "' '" + out + "' 2>&1", &status);
        EXPECT_EQ(status, 1) << msg;
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
        EXPECT_FALSE(std::ifstream(out).good());
        EXPECT_FALSE(std::ifstream(out + ".tmp").good());
    }
    std::remove(in.c_str());
}
