// The six instruments of the gauge panel drawn at one set of readings (tests and render tool).
#pragma once

#include "mission/mission_gauges.h"

namespace orv::mission_gauges::testing {

struct Readings {
  double alt_m = 0, speed_ms = 0, thrust_req = 0, thrust_avail = 0, fuel = 0, fuel_initial = 1,
         distance_km = 0, fuel_flow = 0;
};

inline void draw_panel(const GaugeAxes& axes, const Readings& r) {
  draw_altimeter(axes.at("alt"), r.alt_m);
  draw_airspeed_indicator(axes.at("spd"), r.speed_ms);
  draw_thrust_gauge(axes.at("thr"), r.thrust_req, r.thrust_avail);
  draw_fuel_gauge(axes.at("fuel"), r.fuel, r.fuel_initial);
  draw_range_odometer(axes.at("rng"), r.distance_km);
  draw_fuel_flow_gauge(axes.at("ff"), r.fuel_flow);
}

}  // namespace orv::mission_gauges::testing
