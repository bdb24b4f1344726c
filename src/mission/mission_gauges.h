// Cockpit gauge panel of the mission simulator: a row of six instrument cells and the
// functions that draw each instrument from the current flight readings.
//
//   auto [fig, axes] = create_gauge_figure();      // once, while the window builds
//   draw_altimeter(axes.at("alt"), altitude_m);    // ... and the other five, then one
//   canvas->draw_idle();                           // deferred repaint of the panel
//
// Every instrument clears its own cell and draws itself anew; nothing is kept between calls
// and nothing is repainted here.
#pragma once

#include "figures/figure.h"

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::mission_gauges {

// The panel's cells by key, left to right: "alt", "spd", "thr", "fuel", "rng", "ff".
class GaugeAxes {
 public:
  using Entry = std::pair<std::string, figures::Axes2D*>;

  // The cell under `key`; throws KeyError "'key'" when there is none.
  figures::Axes2D& at(std::string_view key) const;
  std::size_t size() const { return cells_.size(); }
  // Appends a cell (keys are added in panel order).
  void set(std::string key, figures::Axes2D& ax);
  std::vector<Entry>::const_iterator begin() const { return cells_.begin(); }
  std::vector<Entry>::const_iterator end() const { return cells_.end(); }

 private:
  std::vector<Entry> cells_;
};

// The panel figure (owned by the caller, who closes it) and its cells.
struct GaugeFigure {
  std::shared_ptr<figures::Figure> figure;
  GaugeAxes axes;
};

// Segment index (0: between the first and the second tick) to colour name.
using DialColorMap = std::map<int, std::string>;

// A 16 x 2.8 in panel, face "#333333", with six empty cells in one row. The cells' texts are
// drawn in proportion to the cells, so that they keep their places on any panel size.
GaugeFigure create_gauge_figure();

// Draws an empty round dial into `ax` (replacing what it showed): face, hub, title, a tick
// mark and label per angle [deg] and a ring segment between neighbouring ticks, coloured from
// `color_map` (white where it has no entry).
void _draw_gauge_dial(figures::Axes2D& ax, const std::string& title, std::span<const double> ticks,
                      std::span<const std::string> labels, const DialColorMap& color_map);

// Altitude [m], shown in thousands of feet by two hands and in feet as a read-out.
void draw_altimeter(figures::Axes2D& ax, double altitude_m);
// Airspeed [m/s], shown in knots on a 0 to 450 kt dial.
void draw_airspeed_indicator(figures::Axes2D& ax, double speed_ms);
// Thrust applied against thrust available (same unit), as a percentage on a half dial.
void draw_thrust_gauge(figures::Axes2D& ax, double thrust_req, double thrust_avail);
// Fuel remaining against the initial fuel [kg], between "E" and "F".
void draw_fuel_gauge(figures::Axes2D& ax, double fuel_current, double fuel_initial);
// Distance flown [km], shown in km and nautical miles.
void draw_range_odometer(figures::Axes2D& ax, double distance_km);
// Fuel flow [kg/s].
void draw_fuel_flow_gauge(figures::Axes2D& ax, double fuel_flow_kgs);
// The airspeed cell above the dial's range: the speed [kt] in figures inside a red ring.
void draw_overspeed_face(figures::Axes2D& ax, double speed_kts);

}  // namespace orv::mission_gauges
