// Renders the gauge panel at a few readings, one panel above the other, into one PNG file to
// look at: render_gauges <file.png>.
#include "figures/render.h"
#include "mission/mission_gauges.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: render_gauges <file.png>\n";
    return 2;
  }
  QGuiApplication app(argc, argv);
  using namespace orv::mission_gauges;
  struct Readings {
    double alt_m, speed_ms, thrust_req, thrust_avail, fuel, fuel_initial, distance_km, fuel_flow;
  };
  const std::vector<Readings> cases{
      {0, 0, 0, 0, 22500, 22500, 0, 0},                           // start of a run
      {10000, 128.6, 87.5, 100, 11250, 22500, 3000, 0.123456},    // cruise
      {1500, 200, 125, 100, 900, 22500, 1234.5, 2.5},             // fast, low fuel, over thrust
      {-30.48, 60, -10, 100, 0, 0, 0.05, 0},                      // below zero, no fuel
  };
  std::vector<QImage> panels;
  for (const Readings& r : cases) {
    auto [fig, axes] = create_gauge_figure();
    draw_altimeter(axes.at("alt"), r.alt_m);
    draw_airspeed_indicator(axes.at("spd"), r.speed_ms);
    draw_thrust_gauge(axes.at("thr"), r.thrust_req, r.thrust_avail);
    draw_fuel_gauge(axes.at("fuel"), r.fuel, r.fuel_initial);
    draw_range_odometer(axes.at("rng"), r.distance_km);
    draw_fuel_flow_gauge(axes.at("ff"), r.fuel_flow);
    panels.push_back(orv::figures::render_image(*fig));
  }
  QImage sheet(panels[0].width(), panels[0].height() * int(panels.size()), QImage::Format_RGB32);
  QPainter p(&sheet);
  for (std::size_t i = 0; i < panels.size(); ++i) p.drawImage(0, int(i) * panels[0].height(), panels[i]);
  p.end();
  if (!sheet.save(QString::fromLocal8Bit(argv[1]))) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << argv[1] << "\n";
  return 0;
}
