// bench-deps: orv_figures
// Redraw time of a rotating 3-D panel with a 50 x 200-cell surface (target: 30 frames/s).
#include "figures/figure.h"
#include "figures/render.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace orv::figures;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "figures_rotate_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication a(argc, argv);
  return a;
}

// A nozzle-like surface of revolution: 51 x 201 grid points, 50 x 200 cells.
std::unique_ptr<Figure> make_figure(Axes3D** out, bool antialiased) {
  auto fig = std::make_unique<Figure>(FigureOptions{.width = 8, .height = 6});
  Axes3D& ax = fig->add_subplot_3d(1, 1, 1);
  const std::size_t rows = 51, cols = 201;
  orv::Array X({rows, cols}, 0.0), Y({rows, cols}, 0.0), Z({rows, cols}, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    const double th = 2 * std::numbers::pi * double(i) / double(rows - 1);
    for (std::size_t j = 0; j < cols; ++j) {
      const double x = double(j) / double(cols - 1);
      const double r = 0.3 + 0.2 * std::cos(2 * std::numbers::pi * x);
      X(i, j) = x;
      Y(i, j) = r * std::cos(th);
      Z(i, j) = r * std::sin(th);
    }
  }
  ax.plot_surface(X, Y, Z,
                  {.cmap = "viridis", .rstride = 1, .cstride = 1, .antialiased = antialiased});
  ax.set_xlabel("Axial (m)");
  ax.set_ylabel("Y (m)");
  ax.set_zlabel("Z (m)");
  ax.set_title("Nozzle 3D Surface");
  fig->tight_layout();
  *out = &ax;
  return fig;
}

void rotate(benchmark::State& state, bool antialiased) {
  app();
  Axes3D* ax = nullptr;
  auto fig = make_figure(&ax, antialiased);
  QImage img(int(fig->width_px()), int(fig->height_px()), QImage::Format_ARGB32_Premultiplied);
  img.setDotsPerMeterX(int(std::lround(fig->dpi / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(fig->dpi / 0.0254)));
  double azim = -60;
  for (auto _ : state) {
    azim += 3;
    ax->azim = azim;
    QPainter p(&img);
    render(*fig, p);
    p.end();
    benchmark::DoNotOptimize(img.bits());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RotateSurface50x200(benchmark::State& state) { rotate(state, false); }
void BM_RotateSurface50x200Antialiased(benchmark::State& state) { rotate(state, true); }

}  // namespace

BENCHMARK(BM_RotateSurface50x200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateSurface50x200Antialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
