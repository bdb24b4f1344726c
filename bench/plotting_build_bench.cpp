// bench-deps: orv_plotting orv_solvers
// Time to build every figure of a 100 x 100 turbojet and afterburning run (figures not drawn).
#include <benchmark/benchmark.h>

#include "plotting/records.h"
#include "plotting/turbojet_ab_plotting.h"
#include "plotting/turbojet_plotting.h"

namespace {

using orv::plotting_test::Sweep;

// 100 Mach numbers by 100 altitudes.
constexpr Sweep kSweep{0.2, 1.19, 0.01, 0, 9900, 100};

void BM_turbojet_build_figures(benchmark::State& state) {
  const orv::Record r = orv::plotting_test::turbojet_record(kSweep);
  for (auto _ : state) benchmark::DoNotOptimize(orv::turbojet_plotting::build_figures(r, {}));
}
BENCHMARK(BM_turbojet_build_figures)->Unit(benchmark::kMillisecond);

void BM_turbojet_ab_build_figures(benchmark::State& state) {
  const orv::Record r = orv::plotting_test::turbojet_ab_record(kSweep);
  for (auto _ : state) benchmark::DoNotOptimize(orv::turbojet_ab_plotting::build_figures(r, {}));
}
BENCHMARK(BM_turbojet_ab_build_figures)->Unit(benchmark::kMillisecond);

}  // namespace
