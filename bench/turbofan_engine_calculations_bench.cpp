// bench-deps: orv_solvers
// Turbofan cycle solver: the window's default sweep and a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include <string>

#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"

namespace {

// Times one full run_analysis per iteration and hands each result to DoNotOptimize, so the work
// cannot be dropped. Both benchmarks pass their inputs to run(), which counts the solver's console
// lines instead of printing them and reports the size of F_total as "points".
void run(benchmark::State& state, const orv::Record& p) {
  std::size_t lines = 0;
  const orv::ConsoleWriter writer = [&lines](const std::string&) { ++lines; };
  std::size_t points = 0;
  for (auto _ : state) {
    orv::Record r = orv::turbofan_engine_calculations::run_analysis(p, writer);
    points = r.array("F_total").size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["points"] = static_cast<double>(points);
}

void BM_TurbofanDefaultRun(benchmark::State& state) {
  run(state, orv::solver_defaults::turbofan());
}
BENCHMARK(BM_TurbofanDefaultRun)->Unit(benchmark::kMillisecond);

void BM_TurbofanSweep100x100(benchmark::State& state) {
  orv::Record p = orv::solver_defaults::turbofan();
  p.set("mach_start", 0.01);
  p.set("mach_step", 0.01);
  p.set("mach_end", 1.0);
  p.set("alt_start", 0.0);
  p.set("alt_step", 120.0);
  // 11880 is 99 steps of 120 from 0, so the sweep has 100 altitudes when its end counts.
  p.set("alt_end", 11880.0);
  run(state, p);
}
BENCHMARK(BM_TurbofanSweep100x100)->Unit(benchmark::kMillisecond);

}  // namespace
