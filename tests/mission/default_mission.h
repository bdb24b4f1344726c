// The mission designer's default mission as a plain segment list, for tests and benchmarks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mission/flight_step.h"

namespace orv::mission_analysis::testing_missions {

// Builds a five-segment flight from takeoff to landing. Each call makes new segments, which
// matters because a flight writes into their properties, such as the cruise's start_distance_km;
// sharing them would carry values from one run to the next. The cruise ends by distance, after
// 3000 km, and has to stay at index 2, where the flight tests look it up.
inline std::vector<SegmentPtr> default_mission() {
  using I = std::int64_t;
  auto seg = [](std::string type, std::vector<Record::Entry> props) {
    return std::make_shared<MissionSegment>(
        MissionSegment{std::move(type), Record::from_entries(std::move(props))});
  };
  return {seg("Takeoff", {{"rotation_speed_ms", 80.0}, {"friction_coeff", 0.02}}),
          seg("Climb", {{"end_altitude_m", I{10000}}, {"mach", 0.75}, {"climb_rate_ms", 15.0}}),
          seg("Cruise", {{"mach", 0.82},
                         {"cruise_mode", "distance"},
                         {"distance_km", I{3000}},
                         {"fuel_burn_kg", I{10000}}}),
          seg("Descend", {{"end_altitude_m", I{500}}, {"mach", 0.7}, {"descent_rate_ms", -10.0}}),
          seg("Landing", {{"braking_decel_ms2", -2.5}, {"friction_coeff", 0.04}})};
}

}  // namespace orv::mission_analysis::testing_missions
