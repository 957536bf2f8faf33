// Runs a test program's entry interpreted and as generated code on fresh machines and checks
// what both runs must share: a normal return, which engine ran, and equal result blocks.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "programs/program_machine.h"

class ProgramTest : public ::testing::Test {
 protected:
  struct Runs {
    test_programs::RunResult result[2];  // [Interpreted], [Generated]
    std::vector<uint32_t> block[2];
  };

  static void SetUpTestSuite() { load_error() = machine().load(); }
  static test_programs::ProgramMachine& machine() {
    static test_programs::ProgramMachine m;
    return m;
  }
  static std::string& load_error() {
    static std::string e;
    return e;
  }
  void SetUp() override { ASSERT_EQ(load_error(), ""); }
  void TearDown() override { machine().release(); }

  // Both engines over the entry (PROG_ENTRY_*) with a0; the result block is read after each.
  Runs run_both(uint32_t entry_index, uint32_t results, uint32_t a0 = 0) {
    using test_programs::Engine;
    Runs runs;
    const uint32_t entry = machine().entry(entry_index);
    for (Engine e : {Engine::Interpreted, Engine::Generated}) {
      SCOPED_TRACE(test_programs::engine_name(e));
      const int i = e == Engine::Interpreted ? 0 : 1;
      machine().reset(e);
      runs.result[i] = machine().call(entry, a0);
      runs.block[i] = machine().block(results, PROG_RESULTS_BYTES);
      EXPECT_EQ(runs.result[i].pc, 0u) << "the call did not return to its caller";
      EXPECT_EQ(runs.result[i].bail, 0);
      if (e == Engine::Interpreted)
        EXPECT_GT(runs.result[i].interpreted_insns, 0u);
      else
        EXPECT_EQ(runs.result[i].interpreted_insns, 0u) << "generated code was not used";
    }
    EXPECT_EQ(runs.result[0].v0, runs.result[1].v0) << "v0 differs between the engines";
    for (size_t w = 0; w < runs.block[0].size(); w++)
      EXPECT_EQ(runs.block[0][w], runs.block[1][w])
          << "result word " << w << " (offset 0x" << std::hex << 4 * w
          << "): interpreted vs generated";
    return runs;
  }

  // Checks the expected words of a block, per engine.
  static void expect_words(const Runs& runs, const std::vector<std::pair<uint32_t, uint32_t>>& want) {
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(i == 0 ? "interpreted" : "generated");
      for (const auto& [index, value] : want)
        EXPECT_EQ(runs.block[i][index], value) << "result " << index;
    }
  }
};
