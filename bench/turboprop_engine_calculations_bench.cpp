// bench-deps: orv_solvers
// Turboprop cycle solver: the window's default run and a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "solvers/turboprop_engine_calculations.h"

namespace {

orv::Record default_params() {
  orv::Record p;
  const std::vector<std::pair<const char*, double>> defaults = {
      {"OPR", 20},          {"TPR", 5.0},          {"T4_set", 1650},
      {"eta_prop", 0.85},   {"eta_gearbox", 0.98}, {"eta_diff", 0.97},
      {"eta_comp_p", 0.88}, {"eta_comb", 0.99},    {"pi_comb", 0.97},
      {"eta_turb_p", 0.90}, {"eta_nozz", 0.98},    {"mach_start", 0.1},
      {"mach_step", 0.05},  {"mach_end", 0.7},     {"alt_start", 0},
      {"alt_step", 500},    {"alt_end", 10000},    {"target_thrust_des", 20000},
      {"alt_des", 5000},    {"mach_des", 0.5},     {"area_ratio_A1A0", 1.0},
      {"area_ratio_A3A0", 0.5}, {"area_ratio_A4A0", 0.5}, {"area_ratio_A5A0", 0.6},
      {"tolerance", 1e-6},  {"max_iter", 50},      {"turbine_tol", 0.1},
      {"max_iter_turb", 50}, {"R", 287},           {"LHV", 43e6}};
  for (const auto& [key, value] : defaults) p.set(key, value);
  return p;
}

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
  benchmark::DoNotOptimize(chars);
}

void BM_turboprop_default_run(benchmark::State& state) { run(state, default_params()); }

// 100 altitudes (0 to 9900 m) × 100 Mach numbers (0.0 to 0.792).
void BM_turboprop_100x100_sweep(benchmark::State& state) {
  orv::Record p = default_params();
  p.set("mach_start", 0.0);
  p.set("mach_step", 0.008);
  p.set("mach_end", 0.792);
  p.set("alt_step", 100.0);
  p.set("alt_end", 9900.0);
  run(state, p);
}

}  // namespace

BENCHMARK(BM_turboprop_default_run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_turboprop_100x100_sweep)->Unit(benchmark::kMillisecond);
