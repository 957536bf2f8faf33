// Conformance against the public gte-fuzz table (ps1-tests, seed 0x00c0ffee): every logged
// case is written into the GTE through its entry points, executed, read back and compared
// register by register.
#include <gtest/gtest.h>

#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/core/gte.h"

namespace {

struct GteCase {
  std::string family;  // e.g. "0x01 RTPS"
  int test = 0;
  uint32_t command = 0;
  uint32_t in[64] = {};
  uint32_t out[64] = {};
};

const char* kLog = PSX_SHARED_DIR "/testdata/gte-vectors/gte_valid_0xc0ffee_50.log";

std::vector<GteCase> load_cases() {
  std::vector<GteCase> cases;
  FILE* f = fopen(kLog, "r");
  if (!f) return cases;
  char line[256];
  std::string family;
  GteCase cur;
  bool open = false;
  while (fgets(line, sizeof line, f)) {
    unsigned idx = 0, val = 0, num = 0, sf = 0, lm = 0, tx = 0, vx = 0, mx = 0;
    char name[16] = {};
    int n = 0;
    if (strncmp(line, "-------------- GTE ", 19) == 0) {
      char fam[32] = {};
      if (sscanf(line + 19, "%31[^(]", fam) == 1) {
        family = fam;
        while (!family.empty() && family.back() == ' ') family.pop_back();
      }
    } else if (sscanf(line, "Test %d", &n) == 1) {
      if (open) cases.push_back(cur);
      cur = GteCase{};
      cur.family = family;
      cur.test = n;
      // Cases without a command line (the 0x40 family) run the family's command word.
      cur.command = static_cast<uint32_t>(strtoul(family.c_str(), nullptr, 16));
      open = true;
    } else if (sscanf(line, "> r[%u] = %x", &idx, &val) == 2 && idx < 64) {
      cur.in[idx] = val;
    } else if (sscanf(line, "< r[%u] = %x", &idx, &val) == 2 && idx < 64) {
      cur.out[idx] = val;
    } else if (sscanf(line, "GTE %x %15s (sf=%u, lm=%u, tx=%u, vx=%u, mx=%u)", &num, name, &sf,
                      &lm, &tx, &vx, &mx) == 7) {
      cur.command = num | (lm << 10) | (tx << 13) | (vx << 15) | (mx << 17) | (sf << 19);
    }
  }
  if (open) cases.push_back(cur);
  fclose(f);
  return cases;
}

void run_case(const GteCase& c, uint32_t got[64]) {
  CPUState ctx;
  memset(&ctx, 0, sizeof ctx);
  // The fuzzer loaded the registers in index order with MTC2 and CTC2.
  for (uint32_t i = 0; i < 32; ++i) gte_write_data(&ctx, i, c.in[i]);
  for (uint32_t i = 0; i < 32; ++i) gte_write_ctrl(&ctx, i, c.in[32 + i]);
  gte_execute(&ctx, c.command);
  for (uint32_t i = 0; i < 32; ++i) got[i] = gte_read_data(&ctx, i);
  for (uint32_t i = 0; i < 32; ++i) got[32 + i] = gte_read_ctrl(&ctx, i);
}

TEST(GteVectorsTest, TableHasAllCases) {
  const std::vector<GteCase> cases = load_cases();
  ASSERT_EQ(cases.size(), 1150u) << kLog;
  size_t zero = 0;
  std::set<uint32_t> numbers;
  for (const GteCase& c : cases) {
    zero += (c.command & 0x3F) == 0;
    if (c.command & 0x3F) numbers.insert(c.command & 0x3F);
  }
  EXPECT_EQ(zero, 50u);
  EXPECT_EQ(numbers.size(), 22u);
}

TEST(GteVectorsTest, EveryCommandMatchesTheConsole) {
  const std::vector<GteCase> cases = load_cases();
  ASSERT_FALSE(cases.empty()) << kLog;
  // Every logged case agrees with this GTE's defined behaviour: none is excluded.
  int checked = 0, failed = 0;
  for (const GteCase& c : cases) {
    if ((c.command & 0x3F) == 0) continue;  // number 0 is fatal: see the death test
    uint32_t got[64];
    run_case(c, got);
    std::string diff;
    for (int i = 0; i < 64; ++i) {
      if (got[i] == c.out[i]) continue;
      char b[96];
      snprintf(b, sizeof b, " r[%d] got 0x%08X want 0x%08X;", i, got[i], c.out[i]);
      diff += b;
    }
    ++checked;
    if (!diff.empty()) {
      ++failed;
      ADD_FAILURE() << c.family << " test " << c.test << " cmd 0x" << std::hex << c.command
                    << ":" << diff;
    }
  }
  EXPECT_EQ(checked, 1100);
  EXPECT_EQ(failed, 0);
}

TEST(GteVectorsDeathTest, CommandNumberZeroIsFatalWithItsReason) {
  const std::vector<GteCase> cases = load_cases();
  const GteCase* zero = nullptr;
  for (const GteCase& c : cases)
    if ((c.command & 0x3F) == 0) zero = &c;
  ASSERT_NE(zero, nullptr);
  // A directory of its own: other death tests write psx_crash.txt in parallel runs.
  char tmpl[] = "/tmp/psx_gte_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string crash = dir + "/psx_crash.txt";
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) exit(9);
        CPUState ctx;
        memset(&ctx, 0, sizeof ctx);
        ctx.pc = 0x80012340;
        gte_execute(&ctx, zero->command);
      },
      ::testing::ExitedWithCode(1), "GTE unknown command 0x00 .*PC=0x80012340");
  FILE* f = fopen(crash.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  const bool got_line = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  unlink(crash.c_str());
  rmdir(dir.c_str());
  ASSERT_TRUE(got_line);
  EXPECT_STREQ(line, "GTE unknown command 0x00 (word 0x0000040) @ PC=0x80012340\n");
}

}  // namespace
