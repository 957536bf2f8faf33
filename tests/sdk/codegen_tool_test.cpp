// The generator as a command: same input gives the same bytes, and an instruction it cannot
// translate stops it with the address and the word, leaving nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "codegen_elf.h"

namespace {

namespace fs = std::filesystem;

// Reads a whole file; a missing file gives an empty string, so a missing output fails the
// emptiness check.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class GeneratorCommand : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    // The directory is named by process id and test name, so parallel runs and the two tests never
    // share it. Leftovers from an earlier run are removed first.
    root = fs::temp_directory_path() /
           ("psx_codegen_test_" + std::to_string(getpid()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  int generate(const std::string& elf, const fs::path& out, const fs::path& log) {
    // Runs the generator script under the configured interpreter with quoted paths and stem T,
    // sending stdout and stderr to the log. The result is std::system's raw status, compared only
    // against 0.
    const std::string cmd = std::string("\"") + PSX_CODEGEN_PYTHON + "\" \"" +
                            PSX_CODEGEN_SCRIPT + "\" game --elf \"" + elf + "\" --out-dir \"" +
                            out.string() + "\" --stem T > \"" + log.string() + "\" 2>&1";
    return std::system(cmd.c_str());
  }
};

TEST_F(GeneratorCommand, SameInputGivesTheSameBytes) {
  ASSERT_EQ(generate(PSX_TEST_CRC_ELF, root / "a", root / "a.log"), 0) << slurp(root / "a.log");
  ASSERT_EQ(generate(PSX_TEST_CRC_ELF, root / "b", root / "b.log"), 0) << slurp(root / "b.log");
  for (const char* name : {"T_full.c", "T_dispatch.c"}) {
    const std::string a = slurp(root / "a" / name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, slurp(root / "b" / name)) << name;
  }
}

TEST_F(GeneratorCommand, UntranslatableInstructionNamesAddressAndWordAndWritesNothing) {
  codegen_elf::File elf;
  ASSERT_TRUE(elf.load(PSX_TEST_ALU_ELF));
  const uint32_t entry = elf.symbol("add_seven");
  const codegen_elf::Section* text = elf.code_section_at(entry);
  ASSERT_NE(text, nullptr);
  std::string bytes = slurp(PSX_TEST_ALU_ELF);
  // File offset of add_seven's first instruction: its section's file offset plus its distance from
  // the section's address.
  const size_t off = text->offset + (entry - text->addr);
  const uint32_t bad = 0x4C000000u;  // a coprocessor-3 instruction
  // Written low byte first, matching the little-endian MIPS target.
  for (int i = 0; i < 4; i++) bytes[off + i] = char(bad >> (8 * i));
  const fs::path patched = root / "patched.elf";
  std::ofstream(patched, std::ios::binary) << bytes;

  const fs::path out = root / "out";
  EXPECT_NE(generate(patched.string(), out, root / "err.log"), 0);
  const std::string log = slurp(root / "err.log");
  char addr[16];
  // The address must appear as 0x followed by eight uppercase hex digits.
  std::snprintf(addr, sizeof addr, "0x%08X", entry);
  EXPECT_NE(log.find(addr), std::string::npos) << log;
  EXPECT_NE(log.find("0x4C000000"), std::string::npos) << log;
  // Neither output file nor a temporary folder is left.
  if (fs::exists(out)) {
    EXPECT_TRUE(fs::is_empty(out));
  }
  // rfind(prefix, 0) only tests whether the name starts with .psx_codegen.
  for (auto& e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().rfind(".psx_codegen", 0), std::string::npos);
}

}  // namespace
