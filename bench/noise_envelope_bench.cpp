// bench-deps: orv_noise orv_solvers
// Noise and emissions estimate over a 100 × 100 turbofan run (the "Calculate & Plot" sweep).
#include <benchmark/benchmark.h>

#include <string>

#include "noise/noise_models.h"
#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"

namespace {

orv::Record turbofan_100x100() {
  orv::Record p = orv::solver_defaults::turbofan();
  p.set("mach_start", 0.01);
  p.set("mach_step", 0.01);
  p.set("mach_end", 1.0);
  p.set("alt_start", 0.0);
  p.set("alt_step", 120.0);
  p.set("alt_end", 11880.0);
  orv::Record r = orv::turbofan_engine_calculations::run_analysis(p, {});
  // The sweep's inputs and the engine name are stored beside the solver's output, so the record
  // passed on also says how it was made.
  r.set("input_parameters", p);
  r.set("analyzer_type", "Turbofan");
  return r;
}

void BM_NoiseEnvelopeTurbofan100x100(benchmark::State& state) {
  // Solved before the loop, so the solver's time is not counted; the grid sizes are read from the
  // result's own axes.
  const orv::Record r = turbofan_100x100();
  const std::size_t n_alt = r.array("Alt_vec").size(), n_mach = r.array("Mach_vec").size();
  for (auto _ : state) {
    // New grids for each pass: no estimate starts from the previous one's values, and the measured
    // time includes creating them.
    orv::noise_models::NoiseGrids g(n_alt, n_mach);
    orv::noise_models::envelope_analysis(r, "Turbofan", 150.0, g);
    benchmark::DoNotOptimize(g);
  }
  state.counters["points"] = static_cast<double>(n_alt * n_mach);
}
BENCHMARK(BM_NoiseEnvelopeTurbofan100x100)->Unit(benchmark::kMillisecond);

}  // namespace
