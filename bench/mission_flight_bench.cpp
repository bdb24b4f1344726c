// bench-deps: orv_mission orv_solvers
// The default mission flown without the step timer on the turbofan's default results, with
// 5 s report steps (target: under 1 s), and with hour-long report steps, which fly the same
// mission with its segment ends tested every 5 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "mission/default_mission.h"
#include "mission/flight_step.h"
#include "mission/mission_analysis.h"
#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"

namespace {

using namespace orv;
using namespace orv::mission_analysis;

using testing_missions::default_mission;

void fly_default_mission(benchmark::State& state, double time_step) {
  const Record r = turbofan_engine_calculations::run_analysis(solver_defaults::turbofan(), {});
  const Array& a = r.array("Alt_vec");
  const Array& m = r.array("Mach_vec");
  std::vector<double> alt(a.data().begin(), a.data().end()), mach(m.data().begin(), m.data().end());
  const GridInterpolator thrust(alt, mach, fill_grid_holes(r.array("F_total")));
  const GridInterpolator tsfc(alt, mach, fill_grid_holes(r.array("TSFC")));
  const auto lookup = [&](double h, double ma) {
    const double ch = std::clamp(h, alt.front(), alt.back());
    const double cm =
        std::max(std::clamp(ma, mach.front(), mach.back()), std::max(mach.front(), 0.01));
    return std::pair{thrust(ch, cm), tsfc(ch, cm) / 3600.0};
  };
  SimParams p;
  p.initial_fuel = 40000;
  p.time_step = time_step;
  std::size_t entries = 0;
  for (auto _ : state) {
    const std::vector<SegmentPtr> segments = default_mission();
    std::optional<double> idle;
    MissionFlight flight(p, segments, lookup, idle);
    while (flight.report_step().end == StepEnd::Continue) {
    }
    entries = flight.log().size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["report_steps"] = static_cast<double>(entries);
}
void BM_default_mission(benchmark::State& state) { fly_default_mission(state, 5); }
BENCHMARK(BM_default_mission)->Unit(benchmark::kMillisecond);

void BM_default_mission_hour_steps(benchmark::State& state) { fly_default_mission(state, 3600); }
BENCHMARK(BM_default_mission_hour_steps)->Unit(benchmark::kMillisecond);

}  // namespace
