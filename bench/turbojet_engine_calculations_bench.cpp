// bench-deps: orv_solvers
// Turbojet cycle solver on the window's default sweep and on a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include <string>

#include "solvers/default_inputs.h"
#include "solvers/turbojet_engine_calculations.h"

namespace {

// Runs the turbojet solver once per iteration through run(), which both benchmarks share. The
// writer only counts lines, so printing stays out of the timing, and the point count comes from
// the last result's F_total.
void run(benchmark::State& state, const orv::Record& p) {
  std::size_t lines = 0;
  const orv::ConsoleWriter writer = [&](const std::string&) { ++lines; };
  std::size_t points = 0;
  for (auto _ : state) {
    orv::Record r = orv::turbojet_engine_calculations::run_analysis(p, writer);
    points = r.array("F_total").size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["points"] = static_cast<double>(points);
  // kIsRate divides the total by the measured time: 10,000 points over 50 iterations in 10 s give
  // 50,000 points/s.
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_default_sweep(benchmark::State& state) { run(state, orv::solver_defaults::turbojet()); }

// 100 altitudes (0 to 19800 m) × 100 flight Mach numbers (0.20 to 1.19).
void BM_sweep_100x100(benchmark::State& state) {
  orv::Record p = orv::solver_defaults::turbojet();
  p.set("alt_start", 0.0);
  p.set("alt_step", 200.0);
  p.set("alt_end", 19800.0);
  p.set("mach_start", 0.2);
  p.set("mach_step", 0.01);
  // 0.2 plus 99 steps of 0.01 is 1.19, which makes 100 values with both ends.
  p.set("mach_end", 1.19);
  run(state, p);
}

}  // namespace

BENCHMARK(BM_default_sweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sweep_100x100)->Unit(benchmark::kMillisecond);
