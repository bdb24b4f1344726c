// bench-deps: orv_solvers
// Turboprop cycle solver: the window's default run and a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include <string>

#include "solvers/default_inputs.h"
#include "solvers/turboprop_engine_calculations.h"

namespace {

// Times the turboprop solver on inputs that each benchmark prepares before run() starts its loop,
// so building the record is not measured. The writer adds up text lengths in place of printing,
// and F_total's size becomes the "points" counter.
void run(benchmark::State& state, const orv::Record& p) {
  std::size_t chars = 0;
  const orv::ConsoleWriter writer = [&chars](const std::string& s) { chars += s.size(); };
  std::size_t points = 0;
  for (auto _ : state) {
    orv::Record r = orv::turboprop_engine_calculations::run_analysis(p, writer);
    points = r.array("F_total").size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["points"] = static_cast<double>(points);
  // Uses the total, so the compiler cannot treat the writer's additions as dead work.
  benchmark::DoNotOptimize(chars);
}

void BM_turboprop_default_run(benchmark::State& state) {
  run(state, orv::solver_defaults::turboprop());
}

// 100 altitudes (0 to 9900 m) × 100 Mach numbers (0.0 to 0.792).
void BM_turboprop_100x100_sweep(benchmark::State& state) {
  orv::Record p = orv::solver_defaults::turboprop();
  p.set("mach_start", 0.0);
  p.set("mach_step", 0.008);
  p.set("mach_end", 0.792);
  // alt_start keeps its default here; from 0, 99 steps of 100 reach 9900.
  p.set("alt_step", 100.0);
  p.set("alt_end", 9900.0);
  run(state, p);
}

}  // namespace

BENCHMARK(BM_turboprop_default_run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_turboprop_100x100_sweep)->Unit(benchmark::kMillisecond);
