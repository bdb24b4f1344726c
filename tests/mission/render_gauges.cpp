// Renders the gauge panel at a few readings, one panel above the other, into one PNG file to
// look at: render_gauges <file.png>.
#include "figures/render.h"
#include "mission/mission_gauges.h"
#include "mission/panel_readings.h"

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
  using orv::mission_gauges::testing::Readings;
  const std::vector<Readings> cases{
      {0, 0, 0, 0, 22500, 22500, 0, 0},                         // start of a run
      {10000, 128.6, 87.5, 100, 11250, 22500, 3000, 0.123456},  // cruise
      {1500, 200, 125, 100, 900, 22500, 1234.5, 2.5},           // fast, low fuel, over thrust
      {-30.48, 60, -10, 100, 0, 0, 0.05, 0},                    // below zero, no fuel
  };
  std::vector<QImage> panels;
  for (const Readings& r : cases) {
    auto [fig, axes] = create_gauge_figure();
    orv::mission_gauges::testing::draw_panel(axes, r);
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
