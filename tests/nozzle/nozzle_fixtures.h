// Small results records for the four nozzle variants: a 2 × 3 sweep with known areas.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "core/record.h"

namespace orv::test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline Array vec(std::initializer_list<double> v) {
  Array a({v.size()}, 0.0);
  std::size_t k = 0;
  for (double x : v) a(k++) = x;
  return a;
}

// Grid [2 altitudes, 3 Mach numbers] from row-major values.
inline Array grid(std::initializer_list<double> v) {
  Array a({2, 3}, 0.0);
  std::size_t k = 0;
  for (double x : v) a.data()[k++] = x;
  return a;
}

// Altitudes 0 and 5000 m, Mach 0.2, 0.5, 0.8. Throat cell [i][j] = 0.1 + 0.01·(3i + j),
// exit = 2 × throat; cell [1][2] has no data. Grids of every engine under their own keys.
inline Record nozzle_results() {
  Record r;
  r.set("Alt_vec", vec({0.0, 5000.0}));
  r.set("Mach_vec", vec({0.2, 0.5, 0.8}));
  const Array throat = grid({0.10, 0.11, 0.12, 0.13, 0.14, kNaN});
  const Array exit = grid({0.20, 0.22, 0.24, 0.26, 0.28, kNaN});
  for (const char* k : {"A_throat_calc", "A_core_throat_calc"}) r.set(k, throat);
  for (const char* k : {"A_exit_calc", "A_core_exit_calc"}) r.set(k, exit);
  r.set("A_bypass_throat_calc", grid({0.5, 0.5, 0.5, 0.5, kNaN, 0.5}));
  r.set("A_bypass_exit_calc", grid({0.6, 0.7, 0.8, 0.9, kNaN, 1.0}));
  r.set("ma_core", grid({10, 10, 10, 20, 20, 20}));
  r.set("ma_bypass", grid({30, 30, 30, 60, 60, 60}));
  Record actual;
  actual.set("A5", 0.3);
  r.set("Actual_Areas", actual);
  Record areas;
  areas.set("A1", 2.0);
  areas.set("A5", 0.35);
  areas.set("A6", 0.4);
  r.set("Areas", areas);
  Record ratios;
  ratios.set(std::int64_t{6}, 0.5);
  r.set("Design_AxA0_Ratios_Used", ratios);
  r.set("Final_A0_Engine_Scaled", 0.9);
  return r;
}

}  // namespace orv::test
