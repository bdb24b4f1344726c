// Renders the gauge panel at a few readings, one panel above the other, into one PNG file to
// look at: render_gauges <file.png> [width_px height_px] (default: the figure's own size).
#include "figures/render.h"
#include "mission/mission_gauges.h"
#include "mission/panel_readings.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: render_gauges <file.png> [width_px height_px]\n";
    return 2;
  }
  const double width_px = argc == 4 ? std::atof(argv[2]) : 0;
  const double height_px = argc == 4 ? std::atof(argv[3]) : 0;
  if (argc == 4 && !(width_px >= 50 && height_px >= 50)) {
    std::cerr << "the panel must be at least 50 x 50 px\n";
    return 2;
  }
  QGuiApplication app(argc, argv);
  using namespace orv::mission_gauges;
  using orv::mission_gauges::testing::Readings;
  const std::vector<Readings> cases{
      {0, 0, 0, 0, 22500, 22500, 0, 0},                         // start of a run
      {10000, 128.6, 87.5, 100, 11250, 22500, 3000, 0.123456},  // cruise
      {1500, 200, 125, 100, 900, 22500, 1234.5, 2.5},           // fast, low fuel, over thrust
      {-30.48, 60, -10, 100, 0, 0, 0.05, 0},                    // below zero, no fuel
      {10000, 245.4, 100, 100, 10000, 22500, 12345.6, 12.34},   // over-speed, far
  };
  std::vector<QImage> panels;
  for (const Readings& r : cases) {
    auto [fig, axes] = create_gauge_figure();
    if (width_px > 0) fig->set_size_inches(width_px / fig->dpi, height_px / fig->dpi);
    orv::mission_gauges::testing::draw_panel(axes, r);
    // Above 450 kt the mission window shows its over-speed face.
    if (r.speed_ms * 1.94384 > 450) draw_overspeed_face(axes.at("spd"), r.speed_ms * 1.94384);
    panels.push_back(orv::figures::render_image(*fig));
  }
  QImage sheet(panels[0].width(), panels[0].height() * int(panels.size()), QImage::Format_RGB32);
  QPainter p(&sheet);
  for (std::size_t i = 0; i < panels.size(); ++i)
    p.drawImage(0, int(i) * panels[0].height(), panels[i]);
  p.end();
  if (!sheet.save(QString::fromLocal8Bit(argv[1]))) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << argv[1] << "\n";
  return 0;
}
