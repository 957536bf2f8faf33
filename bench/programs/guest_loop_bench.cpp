// Guest instructions per host second on a CPU-bound loop (the test programs' xorshift loop,
// 8 + 9 * rounds instructions a call), interpreted and as generated code.
#include <benchmark/benchmark.h>

#include "programs/program_machine.h"

namespace {

using test_programs::Engine;
using test_programs::ProgramMachine;
using test_programs::RunResult;

void BM_GuestLoop(benchmark::State& state, Engine engine) {
  static ProgramMachine machine;
  static const std::string error = machine.load();
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  machine.reset(engine);
  const uint32_t entry = machine.entry(PROG_ENTRY_LOOP);
  const uint32_t rounds = static_cast<uint32_t>(state.range(0));
  const uint64_t insns_per_call = 8u + 9u * uint64_t(rounds);
  // The engine that ran is the one measured: the interpreter counts every instruction.
  const RunResult first = machine.call(entry, rounds);
  const uint64_t want = engine == Engine::Interpreted ? insns_per_call : 0u;
  if (first.pc != 0 || first.interpreted_insns != want) {
    state.SkipWithError("the loop did not run on the engine under test");
    return;
  }
  for (auto _ : state) {
    const RunResult r = machine.call(entry, rounds);
    benchmark::DoNotOptimize(r.v0);
  }
  state.counters["guest_insns_per_s"] = benchmark::Counter(
      double(insns_per_call) * double(state.iterations()), benchmark::Counter::kIsRate);
  machine.release();
}

BENCHMARK_CAPTURE(BM_GuestLoop, interpreted, Engine::Interpreted)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GuestLoop, generated, Engine::Generated)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
