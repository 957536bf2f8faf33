// Runs a test program's entry interpreted, as generated code, mixed (the entry interpreted,
// its callees generated) and, given a callee, mixed the other way (that callee interpreted,
// the rest generated) on fresh machines, and checks what every run must share: a normal
// return, which engine ran, and the same result block and v0.
#pragma once
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "programs/program_machine.h"

class ProgramTest : public ::testing::Test {
 protected:
  enum { kInterpreted = 0, kGenerated = 1, kMixed = 2, kCallee = 3, kEngines = 4 };
  struct Runs {
    test_programs::RunResult result[kEngines];
    std::vector<uint32_t> block[kEngines];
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

  static const char* run_name(int i) {
    static const char* const names[kEngines] = {"interpreted", "generated", "mixed",
                                                "interpreted callee"};
    return names[i];
  }

  // Every engine over the entry (PROG_ENTRY_*) with a0; the result block is read after each.
  // callee_index (PROG_ENTRY_*, 0 = none) names the function the kCallee run interprets.
  Runs run_all(uint32_t entry_index, uint32_t results, uint32_t a0 = 0,
               uint32_t callee_index = 0) {
    using test_programs::Engine;
    const Engine engines[kEngines] = {Engine::Interpreted, Engine::Generated, Engine::Mixed,
                                      Engine::Mixed};
    Runs runs;
    const uint32_t entry = machine().entry(entry_index);
    const int count = callee_index ? kEngines : kCallee;
    for (int i = 0; i < count; i++) {
      SCOPED_TRACE(run_name(i));
      machine().reset(engines[i], i == kCallee ? machine().entry(callee_index) : entry);
      runs.result[i] = machine().call(entry, a0);
      runs.block[i] = machine().block(results, PROG_RESULTS_BYTES);
      EXPECT_EQ(runs.result[i].pc, 0u) << "the call did not return to its caller";
      EXPECT_EQ(runs.result[i].bail, 0);
    }
    const test_programs::RunResult* r = runs.result;
    EXPECT_GT(r[kInterpreted].interpreted_insns, 0u);
    EXPECT_EQ(r[kInterpreted].handoffs, 0u) << "the interpreted run entered generated code";
    EXPECT_EQ(r[kGenerated].interpreted_insns, 0u) << "the generated run interpreted code";
    EXPECT_GT(r[kMixed].interpreted_insns, 0u) << "the mixed run did not interpret its entry";
    EXPECT_LE(r[kMixed].interpreted_insns, r[kInterpreted].interpreted_insns);
    if (callee_index) {
      EXPECT_GT(r[kCallee].interpreted_insns, 0u) << "the callee ran generated";
    }
    for (int i = 1; i < count; i++) {
      SCOPED_TRACE(run_name(i));
      EXPECT_EQ(r[i].v0, r[kInterpreted].v0) << "v0 differs from the interpreted run";
      int shown = 0;  // the first few differing words name the case; the count says the rest
      size_t differing = 0;
      for (size_t w = 0; w < runs.block[i].size(); w++) {
        if (runs.block[i][w] == runs.block[kInterpreted][w]) continue;
        ++differing;
        if (shown++ < 8)
          ADD_FAILURE() << "result word " << w << " (offset 0x" << std::hex << 4 * w << "): 0x"
                        << runs.block[i][w] << ", interpreted 0x" << runs.block[kInterpreted][w];
      }
      EXPECT_EQ(differing, 0u) << "words differing from the interpreted run";
    }
    return runs;
  }

  // Checks the expected words of a block, for every engine.
  static void expect_words(const Runs& runs,
                           const std::vector<std::pair<uint32_t, uint32_t>>& want) {
    for (int i = 0; i < kEngines && !runs.block[i].empty(); i++) {
      SCOPED_TRACE(run_name(i));
      for (const auto& [index, value] : want)
        EXPECT_EQ(runs.block[i][index], value) << "result " << index;
    }
  }
};
