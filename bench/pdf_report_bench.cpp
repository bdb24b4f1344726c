// bench-deps: orv_report orv_solvers Qt6::Gui
// The whole performance report (one core): a 100 × 100 turbojet run, and the 1000 × 1000
// turbojet and turbofan envelopes with their peak memory (one at a time: --benchmark_filter).
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <string>

#include "bench_support.h"
#include "report/pdf_report_generator.h"
#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"

namespace {

// Mach from 0.1 and altitude from 0 m in the steps given, up to the ends given.
orv::Record sweep(orv::Record p, double mach_step, double mach_end, double alt_step,
                  double alt_end) {
  p.set("mach_start", 0.1);
  p.set("mach_step", mach_step);
  p.set("mach_end", mach_end);
  p.set("alt_start", 0.0);
  p.set("alt_step", alt_step);
  p.set("alt_end", alt_end);
  return p;
}

orv::Record turbojet_run(double mach_step, double mach_end, double alt_step, double alt_end) {
  const orv::Record p =
      sweep(orv::solver_defaults::turbojet(), mach_step, mach_end, alt_step, alt_end);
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

// Times the report of `results`; peak_rss_MB is the most the process held while reporting
// (the record included), record_rss_MB what it held before.
void report(benchmark::State& state, const orv::Record& results) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("report.pdf").toStdString();
  const double record_rss = orv::bench::proc_status_mb("VmRSS");
  orv::bench::reset_peak_memory();
  for (auto _ : state) orv::pdf_report_generator::generate_full_report(path, results, "SI");
  state.counters["altitudes"] = static_cast<double>(results.array("Alt_vec").size());
  state.counters["machs"] = static_cast<double>(results.array("Mach_vec").size());
  state.counters["pages"] =
      static_cast<double>(orv::pdf_report_generator::report_page_count(results));
  state.counters["file_MB"] =
      static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / 1e6;
  state.counters["record_rss_MB"] = record_rss;
  state.counters["peak_rss_MB"] = orv::bench::proc_status_mb("VmHWM");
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

// The engine with the most stations and the largest record.
void BM_full_turbofan_report_1000x1000(benchmark::State& state) {
  app();
  const orv::Record p = sweep(orv::solver_defaults::turbofan(), 0.001, 1.099, 10.0, 9990.0);
  orv::Record r = orv::turbofan_engine_calculations::run_analysis(p, [](const std::string&) {});
  r.set("analyzer_type", std::string("Turbofan"));
  r.set("input_parameters", p);
  report(state, r);
}
BENCHMARK(BM_full_turbofan_report_1000x1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
