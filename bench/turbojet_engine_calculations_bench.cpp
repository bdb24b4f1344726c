// bench-deps: orv_solvers
// Turbojet cycle solver on the window's default sweep and on a 100 × 100 sweep.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "solvers/turbojet_engine_calculations.h"

namespace {

orv::Record default_params() {
  orv::Record p;
  const std::vector<std::pair<const char*, double>> values = {
      {"OPR", 8},           {"T4_set", 1700},      {"eta_inlet", 0.96},
      {"eta_diff", 0.95},   {"eta_comp_p", 0.86},  {"eta_comb", 0.99},
      {"pi_comb", 0.97},    {"eta_turb_p", 0.90},  {"eta_nozz", 0.98},
      {"mach_start", 0.5},  {"mach_step", 0.05},   {"mach_end", 1.2},
      {"alt_start", 0},     {"alt_step", 1000},    {"alt_end", 12000},
      {"target_thrust_des", 80000}, {"alt_des", 5000}, {"mach_des", 0.9},
      {"area_ratio_A2A0", 1.2}, {"area_ratio_A3A0", 0.5}, {"area_ratio_A4A0", 0.5},
      {"area_ratio_A5A0", 0.85}, {"tolerance", 1e-4}, {"max_iter", 500},
      {"turbine_tol", 0.1}, {"max_iter_turb", 100}, {"R", 287}, {"LHV", 43e6},
  };
  for (const auto& [key, value] : values) p.set(key, value);
  return p;
}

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
  state.counters["points/s"] = benchmark::Counter(
      static_cast<double>(points) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_default_sweep(benchmark::State& state) { run(state, default_params()); }

// 100 altitudes (0 to 19800 m) × 100 flight Mach numbers (0.20 to 1.19).
void BM_sweep_100x100(benchmark::State& state) {
  orv::Record p = default_params();
  p.set("alt_start", 0.0);
  p.set("alt_step", 200.0);
  p.set("alt_end", 19800.0);
  p.set("mach_start", 0.2);
  p.set("mach_step", 0.01);
  p.set("mach_end", 1.19);
  run(state, p);
}

}  // namespace

BENCHMARK(BM_default_sweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sweep_100x100)->Unit(benchmark::kMillisecond);
