// Default inputs of the four cycle solvers, as their analysis windows fill them in.
#pragma once

#include <utility>
#include <vector>

#include "core/record.h"

namespace orv::solver_defaults {

// The turbojet window's default inputs, in form order.
inline Record turbojet() {
  Record p;
  const std::vector<std::pair<const char*, double>> values = {
      {"OPR", 8},
      {"T4_set", 1700},
      {"eta_inlet", 0.96},
      {"eta_diff", 0.95},
      {"eta_comp_p", 0.86},
      {"eta_comb", 0.99},
      {"pi_comb", 0.97},
      {"eta_turb_p", 0.90},
      {"eta_nozz", 0.98},
      {"mach_start", 0.5},
      {"mach_step", 0.05},
      {"mach_end", 1.2},
      {"alt_start", 0},
      {"alt_step", 1000},
      {"alt_end", 12000},
      {"target_thrust_des", 80000},
      {"alt_des", 5000},
      {"mach_des", 0.9},
      {"area_ratio_A2A0", 1.2},
      {"area_ratio_A3A0", 0.5},
      {"area_ratio_A4A0", 0.5},
      {"area_ratio_A5A0", 0.85},
      {"tolerance", 1e-4},
      {"max_iter", 500},
      {"turbine_tol", 0.1},
      {"max_iter_turb", 100},
      {"R", 287},
      {"LHV", 43e6},
  };
  for (const auto& [key, value] : values) p.set(key, value);
  return p;
}

// The inputs record of the afterburning window with every field at its default.
inline Record turbojet_ab() {
  Record p;
  const std::pair<const char*, double> fields[] = {
      {"OPR", 10},
      {"T4_set", 1600},
      {"eta_inlet", 0.96},
      {"eta_diff", 0.95},
      {"eta_comp_p", 0.87},
      {"eta_comb", 0.99},
      {"pi_comb", 0.97},
      {"eta_turb_p", 0.90},
      {"eta_nozz", 0.98},
      {"eta_ab", 0.96},
      {"pi_ab", 0.97},
      {"Tt_ab_max", 2000},
      {"mach_start", 0.6},
      {"mach_step", 0.1},
      {"mach_end", 1.5},
      {"alt_start", 0},
      {"alt_step", 2000},
      {"alt_end", 12000},
      {"target_thrust_des", 70000},
      {"alt_des", 5000},
      {"mach_des", 0.8},
      {"area_ratio_A2A0", 1.1},
      {"area_ratio_A3A0", 0.5},
      {"area_ratio_A4A0", 0.45},
      {"area_ratio_A5A0", 0.5},
      {"area_ratio_A6A0", 0.75},
      {"tolerance", 1e-5},
      {"max_iter", 150},
      {"turbine_tol", 0.1},
      {"max_iter_turb", 150},
      {"max_area_ratio_mod_factor", 2.0},
      {"max_anti_choke_iters", 10},
      {"max_thrust_matching_iter", 10},
      {"thrust_matching_tolerance", 0.10},
      {"R", 287.0},
      {"LHV", 43e6},
  };
  for (const auto& [key, value] : fields) p.set(key, value);
  return p;
}

// The turbofan window's default inputs, in form order.
inline Record turbofan() {
  Record p;
  p.set("BPR", 10.0);
  p.set("FPR", 1.3);
  p.set("OPR", 35.0);
  p.set("T4_set", 1850.0);
  p.set("eta_diff", 0.95);
  p.set("eta_fan_p", 0.9);
  p.set("eta_comp_p", 0.85);
  p.set("eta_comb", 0.98);
  p.set("pi_comb", 0.96);
  p.set("eta_turb_p", 0.88);
  p.set("eta_nozz", 0.98);
  p.set("mach_start", 0.3);
  p.set("mach_step", 0.05);
  p.set("mach_end", 0.85);
  p.set("alt_start", 0.0);
  p.set("alt_step", 500.0);
  p.set("alt_end", 12000.0);
  p.set("target_thrust_des", 80000.0);
  p.set("alt_des", 0.0);
  p.set("mach_des", 0.8);
  p.set("area_ratio_A1A0", 1.2);
  p.set("area_ratio_A2A0", 1.0);
  p.set("area_ratio_A4A0", 0.5);
  p.set("area_ratio_A5A0", 0.5);
  p.set("area_ratio_A6A0", 0.7);
  p.set("tolerance", 1e-6);
  p.set("max_iter", 50.0);
  p.set("turbine_tol", 0.1);
  p.set("max_iter_turb", 100.0);
  p.set("R", 287.0);
  p.set("LHV", 43e6);
  return p;
}

// The turboprop window's default inputs, in form order.
inline Record turboprop() {
  Record p;
  const std::vector<std::pair<const char*, double>> defaults = {{"OPR", 20},
                                                                {"TPR", 5.0},
                                                                {"T4_set", 1650},
                                                                {"eta_prop", 0.85},
                                                                {"eta_gearbox", 0.98},
                                                                {"eta_diff", 0.97},
                                                                {"eta_comp_p", 0.88},
                                                                {"eta_comb", 0.99},
                                                                {"pi_comb", 0.97},
                                                                {"eta_turb_p", 0.90},
                                                                {"eta_nozz", 0.98},
                                                                {"mach_start", 0.1},
                                                                {"mach_step", 0.05},
                                                                {"mach_end", 0.7},
                                                                {"alt_start", 0},
                                                                {"alt_step", 500},
                                                                {"alt_end", 10000},
                                                                {"target_thrust_des", 20000},
                                                                {"alt_des", 5000},
                                                                {"mach_des", 0.5},
                                                                {"area_ratio_A1A0", 1.0},
                                                                {"area_ratio_A3A0", 0.5},
                                                                {"area_ratio_A4A0", 0.5},
                                                                {"area_ratio_A5A0", 0.6},
                                                                {"tolerance", 1e-6},
                                                                {"max_iter", 50},
                                                                {"turbine_tol", 0.1},
                                                                {"max_iter_turb", 50},
                                                                {"R", 287},
                                                                {"LHV", 43e6}};
  for (const auto& [key, value] : defaults) p.set(key, value);
  return p;
}

}  // namespace orv::solver_defaults
