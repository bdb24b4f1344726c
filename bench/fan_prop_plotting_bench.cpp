// bench-deps: orv_plotting orv_solvers
// Building every figure of a 100 × 100 turbofan and turboprop run (the figure model only,
// nothing drawn or shown).
#include <benchmark/benchmark.h>

#include <string>

#include "plotting/turbofan_plotting.h"
#include "plotting/turboprop_plotting.h"
#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"

namespace {

// Steps are chosen to give 100 values per axis: Mach 0.01 to 1.0 by 0.01, and altitude 11880 / 120
// = 99 steps plus the start. The record is taken by value, so the caller's copy keeps its own
// sweep, and the other inputs stay as passed in.
orv::Record sweep_100x100(orv::Record p) {
  p.set("mach_start", 0.01);
  p.set("mach_step", 0.01);
  p.set("mach_end", 1.0);
  p.set("alt_start", 0.0);
  p.set("alt_step", 120.0);
  p.set("alt_end", 11880.0);
  return p;
}

template <class Build>
void build_all(benchmark::State& state, const orv::Record& results, Build build) {
  std::size_t lines = 0;
  // Messages are swallowed instead of printed, which keeps terminal output out of the timing. The
  // lambda holds a reference to a local, so the writer must not be used after this function
  // returns.
  const orv::ConsoleWriter writer = [&lines](const std::string&) { ++lines; };
  std::size_t figures = 0;
  for (auto _ : state) {
    const auto figs = build(results, writer);
    figures = figs.size();
    benchmark::DoNotOptimize(figs.data());
  }
  state.counters["figures"] = static_cast<double>(figures);
  // Taken from the solved grid, not from the sweep settings, so the counter shows the size that
  // was really plotted.
  state.counters["points"] = static_cast<double>(results.array("F_total").size());
}

void BM_TurbofanFigures100x100(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static record is solved on the first call only, and outside the timed loop.
  static const orv::Record results = orv::turbofan_engine_calculations::run_analysis(
      sweep_100x100(orv::solver_defaults::turbofan()), {});
  build_all(state, results, orv::turbofan_plotting::build_figures);
}
BENCHMARK(BM_TurbofanFigures100x100)->Unit(benchmark::kMillisecond);

void BM_TurbopropFigures100x100(benchmark::State& state) {
  static const orv::Record results = orv::turboprop_engine_calculations::run_analysis(
      sweep_100x100(orv::solver_defaults::turboprop()), {});
  build_all(state, results, orv::turboprop_plotting::build_figures);
}
BENCHMARK(BM_TurbopropFigures100x100)->Unit(benchmark::kMillisecond);

}  // namespace
