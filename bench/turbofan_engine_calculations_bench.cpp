// bench-deps: orv_solvers
// Turbofan cycle solver: the window's default sweep and a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include <string>

#include "solvers/turbofan_engine_calculations.h"

namespace {

orv::Record default_params() {
  orv::Record p;
  const std::pair<const char*, double> fields[] = {
      {"BPR", 10.0},           {"FPR", 1.3},           {"OPR", 35.0},
      {"T4_set", 1850.0},      {"eta_diff", 0.95},     {"eta_fan_p", 0.9},
      {"eta_comp_p", 0.85},    {"eta_comb", 0.98},     {"pi_comb", 0.96},
      {"eta_turb_p", 0.88},    {"eta_nozz", 0.98},     {"mach_start", 0.3},
      {"mach_step", 0.05},     {"mach_end", 0.85},     {"alt_start", 0.0},
      {"alt_step", 500.0},     {"alt_end", 12000.0},   {"target_thrust_des", 80000.0},
      {"alt_des", 0.0},        {"mach_des", 0.8},      {"area_ratio_A1A0", 1.2},
      {"area_ratio_A2A0", 1.0}, {"area_ratio_A4A0", 0.5}, {"area_ratio_A5A0", 0.5},
      {"area_ratio_A6A0", 0.7}, {"tolerance", 1e-6},   {"max_iter", 50.0},
      {"turbine_tol", 0.1},    {"max_iter_turb", 100.0}, {"R", 287.0},
      {"LHV", 43e6}};
  for (const auto& [k, v] : fields) p.set(k, v);
  return p;
}

void run(benchmark::State& state, const orv::Record& p) {
  std::size_t lines = 0;
  const orv::ConsoleWriter writer = [&lines](const std::string&) { ++lines; };
  for (auto _ : state) {
    orv::Record r = orv::turbofan_engine_calculations::run_analysis(p, writer);
    benchmark::DoNotOptimize(r);
  }
  const auto& F = orv::turbofan_engine_calculations::run_analysis(p, writer);
  state.counters["points"] = static_cast<double>(F.array("F_total").size());
}

void BM_TurbofanDefaultRun(benchmark::State& state) { run(state, default_params()); }
BENCHMARK(BM_TurbofanDefaultRun)->Unit(benchmark::kMillisecond);

void BM_TurbofanSweep100x100(benchmark::State& state) {
  orv::Record p = default_params();
  p.set("mach_start", 0.01);
  p.set("mach_step", 0.01);
  p.set("mach_end", 1.0);
  p.set("alt_start", 0.0);
  p.set("alt_step", 120.0);
  p.set("alt_end", 11880.0);
  run(state, p);
}
BENCHMARK(BM_TurbofanSweep100x100)->Unit(benchmark::kMillisecond);

}  // namespace
