// bench-deps: orv_figures
// Saving figures as PDF: a filled contour of 20 levels over a 100 x 100 grid with its colour bar,
// and a 50 x 200-cell 3-D surface. bench/figure_pdf_vs_matplotlib.py compares with matplotlib.
// Set ORV_BENCH_PDF_DIR to keep the files written (contour.pdf, surface.pdf).
#include "figures/figure.h"
#include "figures/render.h"
#include "nozzle_surface.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace orv::figures;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "figure_pdf_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication a(argc, argv);
  return a;
}

// Thrust-like map [kN] over Mach 0..1.2 and altitude 0..12 km: 100 x 100 points, 20 levels.
std::unique_ptr<Figure> contour_figure() {
  auto fig = std::make_unique<Figure>(FigureOptions{.width = 8, .height = 6});
  Axes2D& ax = fig->add_subplot(1, 1, 1);
  const std::size_t n = 100;
  orv::Array X({n, n}, 0.0), Y({n, n}, 0.0), Z({n, n}, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double alt = 12.0 * double(i) / double(n - 1);
    for (std::size_t j = 0; j < n; ++j) {
      const double mach = 1.2 * double(j) / double(n - 1);
      X(i, j) = mach;
      Y(i, j) = alt;
      Z(i, j) = 80.0 * (1.0 + 0.6 * mach * mach - 0.3 * mach) * std::exp(-alt / 9.0) +
                4.0 * std::sin(3.0 * mach) * std::cos(0.5 * alt);
    }
  }
  ContourSet& c = ax.contourf(X, Y, Z, 20, {.cmap = "viridis"});
  fig->colorbar(c, ax, {.label = "Available Thrust (kN)"});
  ax.set_title("Mission Flight Envelope");
  ax.set_xlabel("Mach Number");
  ax.set_ylabel("Altitude (km)");
  fig->tight_layout();
  return fig;
}

void save_pdf(benchmark::State& state, const Figure& fig, const char* name) {
  QTemporaryDir tmp;
  const QString keep = qEnvironmentVariable("ORV_BENCH_PDF_DIR");
  const QString dir = keep.isEmpty() ? tmp.path() : keep;
  QDir().mkpath(dir);
  const std::string path = QDir(dir).filePath(name).toStdString();
  for (auto _ : state) save_figure(fig, path);
  state.counters["bytes"] = double(QFileInfo(QString::fromStdString(path)).size());
}

void BM_ContourPdf(benchmark::State& state) {
  app();
  save_pdf(state, *contour_figure(), "contour.pdf");
}

void BM_Surface50x200Pdf(benchmark::State& state) {
  app();
  save_pdf(state, *orv::bench::nozzle_surface_figure(nullptr, true), "surface.pdf");
}

}  // namespace

BENCHMARK(BM_ContourPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Surface50x200Pdf)->Unit(benchmark::kMillisecond)->UseRealTime();
