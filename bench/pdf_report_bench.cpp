// bench-deps: orv_report orv_solvers Qt6::Gui
// The whole performance report of a 100 × 100 turbojet run (one core).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include "report/pdf_report_generator.h"
#include "solvers/default_inputs.h"
#include "solvers/turbojet_engine_calculations.h"

namespace {

orv::Record turbojet_100x100() {
  orv::Record p = orv::solver_defaults::turbojet();
  p.set("mach_start", 0.1);
  p.set("mach_step", 0.01);
  p.set("mach_end", 1.09);
  p.set("alt_start", 0.0);
  p.set("alt_step", 100.0);
  p.set("alt_end", 9900.0);
  orv::Record r = orv::turbojet_engine_calculations::run_analysis(p, [](const std::string&) {});
  r.set("analyzer_type", std::string("Turbojet"));
  r.set("input_parameters", p);
  return r;
}

void BM_full_turbojet_report_100x100(benchmark::State& state) {
  int argc = 1;
  char name[] = "bench";
  char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  const orv::Record results = turbojet_100x100();
  QTemporaryDir dir;
  const std::string path = dir.filePath("report.pdf").toStdString();
  for (auto _ : state) orv::pdf_report_generator::generate_full_report(path, results, "SI");
  state.counters["altitudes"] = static_cast<double>(results.array("Alt_vec").size());
  state.counters["machs"] = static_cast<double>(results.array("Mach_vec").size());
}
BENCHMARK(BM_full_turbojet_report_100x100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
