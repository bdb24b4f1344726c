// bench-deps: orv_mission
// One live step of the gauge panel: the six instruments drawn anew and the panel rendered at
// its window size (target: under 10 ms).
#include "figures/render.h"
#include "mission/mission_gauges.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

using namespace orv::mission_gauges;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "mission_gauges_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication a(argc, argv);
  return a;
}

void draw_all(const GaugeAxes& axes, double t) {
  draw_altimeter(axes.at("alt"), 100 * t);
  draw_airspeed_indicator(axes.at("spd"), 2 * t);
  draw_thrust_gauge(axes.at("thr"), 40000 + 100 * std::sin(t), 50000);
  draw_fuel_gauge(axes.at("fuel"), 22500 - t, 22500);
  draw_range_odometer(axes.at("rng"), 0.2 * t);
  draw_fuel_flow_gauge(axes.at("ff"), 0.8 + 0.01 * std::sin(t));
}

// The panel at `width_in` inches wide (the canvas keeps 100 dpi and follows its widget).
void step(benchmark::State& state, double width_in) {
  app();
  auto [fig, axes] = create_gauge_figure();
  fig->set_size_inches(width_in, width_in * 2.8 / 16);
  QImage img(int(fig->width_px()), int(fig->height_px()), QImage::Format_ARGB32_Premultiplied);
  img.setDotsPerMeterX(int(std::lround(fig->dpi / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(fig->dpi / 0.0254)));
  double t = 0;
  for (auto _ : state) {
    draw_all(axes, t += 1);
    QPainter p(&img);
    orv::figures::render(*fig, p);
    p.end();
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["px_wide"] = double(img.width());
}

void draw_only(benchmark::State& state) {
  app();
  auto [fig, axes] = create_gauge_figure();
  double t = 0;
  for (auto _ : state) draw_all(axes, t += 1);
}

}  // namespace

BENCHMARK_CAPTURE(step, figure_size_1600px, 16.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(step, full_hd_width_1920px, 19.2)->Unit(benchmark::kMillisecond);
BENCHMARK(draw_only)->Unit(benchmark::kMicrosecond);
