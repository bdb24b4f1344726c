// bench-deps: orv_windows
// A run in which every point of a 1000 x 1000 sweep warns: 10^6 warning lines from the
// solver's thread through the console writer to the window's console box, until the run ends.
#include "windows/turbojet_analyzer2.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fmt/format.h>

#include "platform/workers.h"

namespace {

using namespace orv;

constexpr int kAltitudes = 1000;
constexpr int kMachs = 1000;

Record flooding_solver(const Record&, const ConsoleWriter& console, std::stop_token) {
  for (int i = 0; i < kAltitudes; ++i) {
    for (int j = 0; j < kMachs; ++j) {
      console(
          fmt::format("Warn [St0 Mdot, Alt={}, M0={:.3f}]: Invalid mdot (nan). Skipping point.\n",
                      i * 10, j * 0.001));
    }
    console(fmt::format("Completed Altitude: {} m\n", i * 10));
  }
  Record r;
  r.set("F_total", Array({2, 2}, 1000.0));
  return r;
}

void BM_console_flood(benchmark::State& state) {
  QWidget master;
  master.show();
  auto* w = new windows::TurbojetAnalysisApp(&master, {}, flooding_solver);
  for (auto _ : state) {
    w->run_button()->click();
    while (!w->run_button()->isEnabled()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    orv::workers::join_all();
  }
  state.counters["console_chars"] = static_cast<double>(w->console_output()->toPlainText().size());
  state.counters["console_blocks"] = w->console_output()->document()->blockCount();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  delete w;
}
BENCHMARK(BM_console_flood)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The application lives in main, so that it goes before Qt's own globals at exit.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orv::workers::stop_and_join_all();
  return 0;
}
