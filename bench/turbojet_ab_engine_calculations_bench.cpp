// bench-deps: orv_solvers
// Timing of the afterburning turbojet solver: the window's default run and a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include <utility>

#include "solvers/turbojet_ab_engine_calculations.h"

namespace {

namespace ab = orv::turbojet_ab_engine_calculations;

orv::Record default_params() {
  orv::Record p;
  const std::pair<const char*, double> fields[] = {
      {"OPR", 10}, {"T4_set", 1600}, {"eta_inlet", 0.96}, {"eta_diff", 0.95}, {"eta_comp_p", 0.87},
      {"eta_comb", 0.99}, {"pi_comb", 0.97}, {"eta_turb_p", 0.90}, {"eta_nozz", 0.98}, {"eta_ab", 0.96},
      {"pi_ab", 0.97}, {"Tt_ab_max", 2000}, {"mach_start", 0.6}, {"mach_step", 0.1}, {"mach_end", 1.5},
      {"alt_start", 0}, {"alt_step", 2000}, {"alt_end", 12000}, {"target_thrust_des", 70000},
      {"alt_des", 5000}, {"mach_des", 0.8}, {"area_ratio_A2A0", 1.1}, {"area_ratio_A3A0", 0.5},
      {"area_ratio_A4A0", 0.45}, {"area_ratio_A5A0", 0.5}, {"area_ratio_A6A0", 0.75}, {"tolerance", 1e-5},
      {"max_iter", 150}, {"turbine_tol", 0.1}, {"max_iter_turb", 150}, {"max_area_ratio_mod_factor", 2.0},
      {"max_anti_choke_iters", 10}, {"max_thrust_matching_iter", 10}, {"thrust_matching_tolerance", 0.10},
      {"R", 287.0}, {"LHV", 43e6}};
  for (const auto& [key, value] : fields) p.set(key, value);
  return p;
}

orv::Record station_map() {
  orv::Record m;
  const int stations[] = {0, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) m.set(orv::Key{std::int64_t{stations[i]}}, std::int64_t{i});
  return m;
}

// 100 Mach numbers from 0.0 to 1.98 and 100 altitudes from 0 to 14850 m.
orv::Record sweep_100x100(double anti_choke_iters) {
  orv::Record p = default_params();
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

void BM_default_run(benchmark::State& state) { run_bench(state, default_params()); }
BENCHMARK(BM_default_run)->Unit(benchmark::kMillisecond);

// Final sweep of 10,000 points (no anti-choking passes).
void BM_final_sweep_100x100(benchmark::State& state) { run_bench(state, sweep_100x100(0.0)); }
BENCHMARK(BM_final_sweep_100x100)->Unit(benchmark::kMillisecond);

// The whole run on 10,000 points with the default ten anti-choking passes.
void BM_full_run_100x100(benchmark::State& state) { run_bench(state, sweep_100x100(10.0)); }
BENCHMARK(BM_full_run_100x100)->Unit(benchmark::kMillisecond);

}  // namespace
