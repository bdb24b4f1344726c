// Cockpit gauge panel of the mission window: the figure and its six instrument cells.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "figures/figure.h"

namespace orv::mission_gauges {

// Instrument cells keyed, left to right, "alt", "spd", "thr", "fuel", "rng", "ff".
using GaugeAxes = std::map<std::string, figures::Axes2D*>;

// A 16 x 2.8 in figure on "#333333" with one row of six empty cells; the four dials
// ("alt", "spd", "thr", "fuel") have a black face and an equal aspect. No cell shows ticks or
// frame lines.
std::pair<std::shared_ptr<figures::Figure>, GaugeAxes> create_gauge_figure();

}  // namespace orv::mission_gauges
