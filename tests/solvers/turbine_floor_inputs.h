// Afterburning inputs whose turbine exit converges below 1 K at one sweep point.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/record.h"

namespace orv::turbine_floor_inputs {

// Supplies full input sets for sweeps in which one grid point drives the turbine exit temperature
// almost to zero. The two builder functions return a FloorCase by value, and record_of turns its
// key and value list into a Record. The two indices then pick the critical point out of result
// grids laid out altitude first, Mach second. They depend on the sweep start, step and end in the
// same case, so a change to those inputs must be matched in the indices.
struct FloorCase {
  const char* name;
  std::vector<std::pair<const char*, double>> inputs;  // every field of the window
  // Zero-based positions counted from alt_start and mach_start.
  std::size_t i_alt, j_mach;  // the point whose turbine exit falls below 1 K
};

// Starts from an empty Record, so a key left out of the list stays missing; no default fills it
// in.
inline Record record_of(const FloorCase& c) {
  Record p;
  for (const auto& [key, value] : c.inputs) p.set(key, value);
  return p;
}

// 12 km, Mach 1.593: the turbine exit converges to 0.011 K.
inline FloorCase supersonic_12km() {
  // Altitudes run 0, 4000, 8000, 12000, so index 3 is 12 km. Mach starts at 1.593, so index 0 is
  // the critical one of the four Mach numbers.
  return {"supersonic at 12 km",
          {{"OPR", 40.59},
           {"T4_set", 1524.5},
           {"eta_inlet", 0.88882},
           {"eta_diff", 0.95189},
           {"eta_comp_p", 0.62933},
           {"eta_comb", 0.64157},
           {"pi_comb", 0.88159},
           {"eta_turb_p", 0.90185},
           {"eta_nozz", 0.58993},
           {"eta_ab", 0.89126},
           {"pi_ab", 0.85502},
           {"Tt_ab_max", 1943},
           {"mach_start", 1.593},
           {"mach_step", 0.117},
           {"mach_end", 1.944},
           {"alt_start", 0},
           {"alt_step", 4000},
           {"alt_end", 12000},
           {"target_thrust_des", 1218.6},
           {"alt_des", 26.121},
           {"mach_des", 0.87579},
           {"area_ratio_A2A0", 0.2033},
           {"area_ratio_A3A0", 0.39025},
           {"area_ratio_A4A0", 0.729},
           {"area_ratio_A5A0", 0.74007},
           {"area_ratio_A6A0", 0.75},
           {"tolerance", 9.8906e-05},
           {"max_iter", 38},
           {"turbine_tol", 0.017897},
           {"max_iter_turb", 88},
           {"max_area_ratio_mod_factor", 2.1838},
           {"max_anti_choke_iters", 10},
           {"max_thrust_matching_iter", 3},
           {"thrust_matching_tolerance", 0.18373},
           {"R", 313.1},
           {"LHV", 4.4398e+07}},
          3,
          0};
}

// 12 km, Mach 2.47: once reported at -165,384 N.
inline FloorCase mach_2_47_12km() {
  // Here the critical point is the far corner of the grid: altitude index 3 is 12000 m, and Mach
  // index 3 is 1.6609 + 3 * 0.27052 = 2.47246, just inside mach_end.
  return {"Mach 2.47 at 12 km",
          {{"OPR", 24.956},
           {"T4_set", 1601.6},
           {"eta_inlet", 0.94562},
           {"eta_diff", 0.9081},
           {"eta_comp_p", 0.63942},
           {"eta_comb", 0.89247},
           {"pi_comb", 0.89308},
           {"eta_turb_p", 0.7257},
           {"eta_nozz", 0.63966},
           {"eta_ab", 0.8788},
           {"pi_ab", 0.97983},
           {"Tt_ab_max", 1752.1},
           {"mach_start", 1.6609},
           {"mach_step", 0.27052},
           {"mach_end", 2.4725},
           {"alt_start", 0},
           {"alt_step", 4000},
           {"alt_end", 12000},
           {"target_thrust_des", 49685},
           {"alt_des", 3630.5},
           {"mach_des", 1.7926},
           {"area_ratio_A2A0", 0.95801},
           {"area_ratio_A3A0", 0.87931},
           {"area_ratio_A4A0", 0.25526},
           {"area_ratio_A5A0", 0.51807},
           {"area_ratio_A6A0", 0.90435},
           {"tolerance", 0.00012989},
           {"max_iter", 35},
           {"turbine_tol", 0.26967},
           {"max_iter_turb", 81},
           {"max_area_ratio_mod_factor", 1.2418},
           {"max_anti_choke_iters", 2},
           {"max_thrust_matching_iter", 7},
           {"thrust_matching_tolerance", 0.080863},
           {"R", 314.72},
           {"LHV", 4.2799e+07}},
          3,
          3};
}

}  // namespace orv::turbine_floor_inputs
