// bench-deps: orv_report orv_solvers Qt6::Gui
// The whole performance report of a turbojet run (one core): 100 × 100 points, and the
// 1000 × 1000 envelope with its peak memory (run one at a time with --benchmark_filter).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include "report/pdf_report_generator.h"
#include "solvers/default_inputs.h"
#include "solvers/turbojet_engine_calculations.h"

namespace {

// Mach from 0.1 and altitude from 0 m in the steps given, up to the ends given.
orv::Record turbojet_run(double mach_step, double mach_end, double alt_step, double alt_end) {
  orv::Record p = orv::solver_defaults::turbojet();
  p.set("mach_start", 0.1);
  p.set("mach_step", mach_step);
  p.set("mach_end", mach_end);
  p.set("alt_start", 0.0);
  p.set("alt_step", alt_step);
  p.set("alt_end", alt_end);
  orv::Record r = orv::turbojet_engine_calculations::run_analysis(p, [](const std::string&) {});
  r.set("analyzer_type", std::string("Turbojet"));
  r.set("input_parameters", p);
  return r;
}

void app() {
  static int argc = 1;
  static char name[] = "pdf_report_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication a(argc, argv);
}

void report(benchmark::State& state, const orv::Record& results) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("report.pdf").toStdString();
  for (auto _ : state) orv::pdf_report_generator::generate_full_report(path, results, "SI");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["altitudes"] = static_cast<double>(results.array("Alt_vec").size());
  state.counters["machs"] = static_cast<double>(results.array("Mach_vec").size());
  state.counters["pages"] =
      static_cast<double>(orv::pdf_report_generator::report_page_count(results));
  state.counters["file_MB"] = static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_full_turbojet_report_100x100(benchmark::State& state) {
  app();
  report(state, turbojet_run(0.01, 1.09, 100.0, 9900.0));
}
BENCHMARK(BM_full_turbojet_report_100x100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_full_turbojet_report_1000x1000(benchmark::State& state) {
  app();
  report(state, turbojet_run(0.001, 1.099, 10.0, 9990.0));
}
BENCHMARK(BM_full_turbojet_report_1000x1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
