// bench-deps: orv_figures
// Redraw time of a rotating 3-D panel with a 50 x 200-cell surface (target: 30 frames/s).
#include "figures/figure.h"
#include "figures/render.h"
#include "nozzle_surface.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

namespace {

using namespace orv::figures;

// Built on the first call and kept until exit. The application holds references to argc and argv,
// so these are static as well. A platform already chosen in the environment is kept; otherwise
// drawing goes offscreen and needs no display.
QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "figures_rotate_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication a(argc, argv);
  return a;
}

void rotate(benchmark::State& state, bool antialiased) {
  app();
  Axes3D* ax = nullptr;
  // The figure owns the panel that ax points to, so fig has to stay alive for the whole loop.
  auto fig = orv::bench::nozzle_surface_figure(&ax, antialiased);
  QImage img(int(fig->width_px()), int(fig->height_px()), QImage::Format_ARGB32_Premultiplied);
  // Dots per inch over 0.0254 m per inch gives dots per metre: 100 dpi becomes 3937. The image
  // then reports the figure's own resolution to the painter.
  img.setDotsPerMeterX(int(std::lround(fig->dpi / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(fig->dpi / 0.0254)));
  double azim = -60;
  for (auto _ : state) {
    // Each frame turns the view by 3 degrees, the first one to -57, so no two successive frames
    // share a projection.
    azim += 3;
    ax->azim = azim;
    QPainter p(&img);
    render(*fig, p);
    // Painting must be finished before the pixels are handed over below.
    p.end();
    benchmark::DoNotOptimize(img.bits());
  }
  // A rate counter is divided by the elapsed time, wall time here because of UseRealTime: 60
  // frames in 2 s give 30.
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RotateSurface50x200(benchmark::State& state) { rotate(state, false); }
void BM_RotateSurface50x200Antialiased(benchmark::State& state) { rotate(state, true); }

}  // namespace

BENCHMARK(BM_RotateSurface50x200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateSurface50x200Antialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
