// Small results records for the noise and emissions estimator: a 2 × 4 sweep whose station
// grids hold a known state at the slots each engine type uses.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "core/record.h"
#include "solvers/engine_layout.h"

namespace orv::test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline Array vec(std::initializer_list<double> v) {
  Array a({v.size()}, 0.0);
  std::size_t k = 0;
  for (double x : v) a(k++) = x;
  return a;
}

// Station grids filled with markers that reveal the slot read: Ts = 100·(k+1) K,
// Ps = 1000·(k+1)² Pa (so ρ = 10·(k+1)/R), M = 1, Gamma = 1.4, Tt = 1000 + k K,
// Pt = 101325 Pa; slot 0 is the ambient state of row i (288.15 K / 101325 Pa at sea level,
// 216.65 K / 22632 Pa above). Areas 0.5 m², bypass flow 100 kg/s, fuel 2 kg/s.
inline Record marker_results(const std::string& analyzer_type, std::size_t num_slots) {
  const Shape grid{2, 4};
  const Shape stations{2, 4, num_slots};
  Array Ts(stations, 0.0), Ps(stations, 0.0), M(stations, 1.0), Gamma(stations, 1.4),
      Tt(stations, 0.0), Pt(stations, 101325.0);
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      for (std::size_t k = 0; k < num_slots; ++k) {
        const double n = static_cast<double>(k + 1);
        Ts(i, j, k) = k == 0 ? (i == 0 ? 288.15 : 216.65) : 100.0 * n;
        Ps(i, j, k) = k == 0 ? (i == 0 ? 101325.0 : 22632.0) : 1000.0 * n * n;
        Tt(i, j, k) = 1000.0 + static_cast<double>(k);
      }
  Record r;
  r.set("Alt_vec", vec({0.0, 11000.0}));
  r.set("Mach_vec", vec({0.2, 0.5, 0.8, 0.9}));
  r.set("M", M);
  r.set("Ts", Ts);
  r.set("Ps", Ps);
  r.set("Tt", Tt);
  r.set("Pt", Pt);
  r.set("Gamma", Gamma);
  r.set("A_exit_calc", Array(grid, 0.5));
  r.set("A_core_exit_calc", Array(grid, 0.5));
  r.set("ma_bypass", Array(grid, 100.0));
  r.set("mf", Array(grid, 2.0));
  Record p;
  p.set("eta_nozz", 0.98);
  p.set("alt_des", 0.0);
  p.set("mach_des", 0.8);
  p.set("FPR", 1.5);
  r.set("input_parameters", p);
  r.set("analyzer_type", analyzer_type);
  return r;
}

// A record of `layout`'s engine whose jet exit holds Mach 1.0, gamma 1.33, 800 K, 101325 Pa.
inline Record jet_exit_results(const engine_layout::Layout& layout, int jet_station) {
  Record r = marker_results(std::string(layout.type_tag), layout.num_slots);
  const std::size_t s = engine_layout::slot(layout, jet_station);
  Array Ts = r.array("Ts"), Ps = r.array("Ps"), Gamma = r.array("Gamma");
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      Ts(i, j, s) = 800.0;
      Ps(i, j, s) = 101325.0;
      Gamma(i, j, s) = 1.33;
    }
  r.set("Ts", Ts);
  r.set("Ps", Ps);
  r.set("Gamma", Gamma);
  return r;
}

}  // namespace orv::test
