// bench-deps: orv_viewer orv_plotting orv_platform orv_solvers
// Show Plots of a turbojet run, one side per process so that each peak is its own:
//   show_plots_bench tavrune <n_mach> <n_alt>   solve, write the results file, print its path
//   show_plots_bench quillmere <path>           the viewer: read, build, show, paint every window
//   show_plots_bench build <n_mach> <n_alt>     the figure build alone, with its resident peak,
//                                               then a station figure saved whole as PNG
// The viewer side prints the time to the first figure drawn in the window shown last (the one
// on top), to every window drawn, and the peak resident memory of each side.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "figures/render.h"
#include "figures/widgets/figure_window.h"
#include "platform/platform.h"
#include "plotting/records.h"
#include "plotting/turbojet_plotting.h"
#include "viewer/quillmere.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double peak_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Mach 0.5 to 1.2 by 0.05 and 0 to 12 km by 1 km, as the turbojet window starts.
constexpr orv::plotting_test::Sweep kDefaultSweep{0.5, 1.2, 0.05, 0, 12000, 1000};

// 0 x 0: the default inputs' sweep.
orv::Record solved(int n_mach, int n_alt) {
  const orv::plotting_test::Sweep sweep{0.2, 0.2 + 0.001 * (n_mach - 1) + 1e-9, 0.001, 0,
                                        10.0 * (n_alt - 1) + 1e-6, 10};
  return orv::plotting_test::turbojet_record(n_mach > 0 ? sweep : kDefaultSweep);
}

int build_only(int n_mach, int n_alt) {
  const auto r = std::make_shared<const orv::Record>(solved(n_mach, n_alt));
  const double rss_mb = orv::bench::proc_status_mb("VmRSS");
  orv::bench::reset_peak_memory();
  const auto t0 = Clock::now();
  const auto figures = orv::turbojet_plotting::build_figures(*r, {});
  const double build_s = seconds_since(t0);
  std::printf("grid %zu x %zu\nrecord_mb %.0f\nbuild_s %.3f\nbuild_peak_mb %.0f\nfigures %zu\n",
              r->array("Mach_vec").size(), r->array("Alt_vec").size(), rss_mb, build_s,
              orv::bench::proc_status_mb("VmHWM") - rss_mb, figures.size());
  int argc = 1;
  char name[] = "show_plots_bench";
  char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const QGuiApplication app(argc, argv);  // fonts for drawing
  const auto t1 = Clock::now();
  const std::string png = "/tmp/show_plots_bench_" + std::to_string(::getpid()) + ".png";
  orv::figures::save_figure(*figures.at(1), png);
  std::printf("save_station_png_s %.3f\n", seconds_since(t1));
  std::remove(png.c_str());
  return 0;
}

int tavrune_side(int n_mach, int n_alt) {
  const auto t0 = Clock::now();
  const orv::Record r = solved(n_mach, n_alt);
  const double solve_s = seconds_since(t0);
  const double solved_mb = peak_mb();
  const auto t1 = Clock::now();
  const std::string path = orv::platform::write_results_temp_file(r);
  const double write_s = seconds_since(t1);
  std::printf("grid %zu x %zu\nsolve_s %.3f\npeak_after_solve_mb %.0f\nwrite_s %.3f\n"
              "tavrune_peak_mb %.0f\npath %s\n",
              r.array("Mach_vec").size(), r.array("Alt_vec").size(), solve_s, solved_mb,
              write_s, peak_mb(), path.c_str());
  return 0;
}

// Times the end of each canvas paint: the first event after a paint began marks its end.
class PaintClock : public QObject {
 public:
  explicit PaintClock(Clock::time_point t0) : t0_(t0) {}
  // Seconds to the end of the first paint of `canvas` that drew its figure; -1 when none.
  double drawn_at(const QObject* canvas) const {
    const auto it = done_.find(canvas);
    return it == done_.end() ? -1.0 : it->second;
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (open_) {
      if (drew_figure(open_) && !done_.count(open_))
        done_[open_] = std::chrono::duration<double>(Clock::now() - t0_).count();
      open_ = nullptr;
    }
    if (e->type() == QEvent::Paint && qobject_cast<orv::figures::FigureCanvas*>(obj)) open_ = obj;
    return false;
  }

 private:
  static bool drew_figure(const QObject* canvas) {
    return static_cast<const orv::figures::FigureCanvas*>(canvas)->figure_paint_count() > 0;
  }
  Clock::time_point t0_;
  const QObject* open_ = nullptr;
  std::map<const QObject*, double> done_;
};

int quillmere_side(int argc, char** argv) {
  const auto t0 = Clock::now();
  double first_s = -1, all_s = -1;
  const orv::quillmere::PlotFunction plot = [&](const orv::Record& results,
                                                const orv::ConsoleWriter& writer) {
    std::printf("read_s %.3f\n", seconds_since(t0));
    auto* clock = new PaintClock(t0);
    QCoreApplication::instance()->installEventFilter(clock);
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [&, timer, clock] {
      const auto windows = orv::figures::FigureRegistry::instance().windows();
      if (windows.empty()) return;
      first_s = clock->drawn_at(windows.back()->canvas());
      all_s = 0;
      for (const auto* w : windows) {
        const double at = clock->drawn_at(w->canvas());
        if (at < 0) return;
        all_s = std::max(all_s, at);
      }
      timer->stop();
      orv::figures::FigureRegistry::instance().close_all();
    });
    timer->start(1);
    orv::turbojet_plotting::plot_all_results(results, writer);
  };
  std::vector<char*> args = {argv[0], argv[2]};
  int n = 2;
  const int status =
      orv::quillmere::run_program(n, args.data(), {{"Turbojet", plot}});
  std::printf("first_figure_s %.3f\nall_figures_s %.3f\nquillmere_peak_mb %.0f\n", first_s,
              all_s, peak_mb());
  (void)argc;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tavrune" && argc == 4) return tavrune_side(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "build" && argc == 4) return build_only(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "quillmere" && argc == 3) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return quillmere_side(argc, argv);
  }
  std::fprintf(stderr, "usage: %s tavrune|build <n_mach> <n_alt> | quillmere <path>\n", argv[0]);
  return 2;
}
