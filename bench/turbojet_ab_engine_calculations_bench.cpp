// bench-deps: orv_solvers
// Timing of the afterburning turbojet solver: the window's default run and a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include "solvers/default_inputs.h"
#include "solvers/turbojet_ab_engine_calculations.h"

namespace {

namespace ab = orv::turbojet_ab_engine_calculations;

orv::Record station_map() {
  orv::Record m;
  const int stations[] = {0, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) m.set(orv::Key{std::int64_t{stations[i]}}, std::int64_t{i});
  return m;
}

// 100 Mach numbers from 0.0 to 1.98 and 100 altitudes from 0 to 14850 m.
orv::Record sweep_100x100(double anti_choke_iters) {
  orv::Record p = orv::solver_defaults::turbojet_ab();
  p.set("mach_start", 0.0);
  p.set("mach_step", 0.02);
  p.set("mach_end", 1.98);
  p.set("alt_start", 0.0);
  p.set("alt_step", 150.0);
  p.set("alt_end", 14850.0);
  p.set("max_anti_choke_iters", anti_choke_iters);
  return p;
}

void run_bench(benchmark::State& state, const orv::Record& p) {
  const orv::Record map = station_map();
  for (auto _ : state) {
    orv::Record r = ab::perform_turbojet_ab_analysis(p, map, 7);
    benchmark::DoNotOptimize(r);
  }
}

void BM_default_run(benchmark::State& state) {
  run_bench(state, orv::solver_defaults::turbojet_ab());
}
BENCHMARK(BM_default_run)->Unit(benchmark::kMillisecond);

// Final sweep of 10,000 points (no anti-choking passes).
void BM_final_sweep_100x100(benchmark::State& state) { run_bench(state, sweep_100x100(0.0)); }
BENCHMARK(BM_final_sweep_100x100)->Unit(benchmark::kMillisecond);

// The whole run on 10,000 points with the default ten anti-choking passes.
void BM_full_run_100x100(benchmark::State& state) { run_bench(state, sweep_100x100(10.0)); }
BENCHMARK(BM_full_run_100x100)->Unit(benchmark::kMillisecond);

}  // namespace
