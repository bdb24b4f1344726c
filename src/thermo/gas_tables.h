// Shared standard-atmosphere and property-table algorithms of the gas-property modules.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "thermo/gas_types.h"

namespace orv::gas_tables {

// --- Standard atmosphere ---

// What a NaN altitude does.
enum class NanAltitude {
  sea_level,  // The clamp turns it into 0 m.
  raise,      // ValueError "ISA altitude is not a number: nan".
};

// One layer of the eight-layer standard atmosphere.
struct Layer {
  double h_b;  // Base altitude [m].
  double T_b;  // Base temperature [K].
  double L;    // Lapse rate [K/m].
};

inline constexpr std::array<Layer, 8> kLayers = {{
    {0.0, 288.15, -0.0065},
    {11000.0, 216.65, 0.0},
    {20000.0, 216.65, 0.001},
    {32000.0, 228.65, 0.0028},
    {47000.0, 270.65, 0.0},
    {51000.0, 270.65, -0.0028},
    {71000.0, 214.65, -0.002},
    {84852.0, 186.946, 0.0},
}};

inline constexpr double kP0 = 101325.0;  // Pressure at the base of the lowest layer [Pa].
inline constexpr double kG0 = 9.80665;   // Gravitational acceleration [m/s²].

// Standard atmosphere for one gas constant. The base pressure of every layer is carried
// layer by layer from sea level once, at construction.
class StandardAtmosphere {
 public:
  // R: gas constant [J/(kg·K)]; gamma_for_a: ratio of specific heats for the speed of sound.
  StandardAtmosphere(double R, double gamma_for_a, NanAltitude nan_altitude);

  // State at alt_m [m], clamped to [0, 84852].
  IsaResult operator()(double alt_m) const;

  // Pressure at the base of layer k [Pa].
  double base_pressure(std::size_t k) const { return P_b_[k]; }

 private:
  double R_;
  double gamma_for_a_;
  NanAltitude nan_altitude_;
  std::array<double, kLayers.size()> P_b_{};
};

// --- Property tables ---

// One row of the property curve.
struct CurveRow {
  double T;      // Temperature [K].
  double cp;     // [J/(kg·K)].
  double gamma;  // [-].
};

// The property curve every module table is a window of.
inline constexpr std::array<CurveRow, 30> kPropertyCurve = {{
    {200.0, 1003.0, 1.404},  {250.0, 1004.0, 1.401},  {300.0, 1005.0, 1.4},
    {350.0, 1008.0, 1.398},  {400.0, 1013.0, 1.395},  {450.0, 1020.0, 1.391},
    {500.0, 1029.0, 1.387},  {550.0, 1040.0, 1.381},  {600.0, 1051.0, 1.376},
    {650.0, 1063.0, 1.37},   {700.0, 1075.0, 1.364},  {750.0, 1087.0, 1.359},
    {800.0, 1099.0, 1.354},  {900.0, 1121.0, 1.344},  {1000.0, 1142.0, 1.336},
    {1100.0, 1155.0, 1.328}, {1200.0, 1167.0, 1.321}, {1300.0, 1179.0, 1.315},
    {1400.0, 1189.0, 1.31},  {1500.0, 1199.0, 1.305}, {1600.0, 1208.0, 1.3},
    {1700.0, 1216.0, 1.296}, {1800.0, 1224.0, 1.292}, {1900.0, 1231.0, 1.288},
    {2000.0, 1237.0, 1.285}, {2100.0, 1243.0, 1.282}, {2200.0, 1248.0, 1.279},
    {2300.0, 1253.0, 1.276}, {2400.0, 1257.0, 1.274}, {2500.0, 1261.0, 1.271},
}};

inline constexpr GasProperties kAirFallback{1005.0, 1.4};
inline constexpr GasProperties kHotFallback{1150.0, 1.33};

// Which curve rows a window takes.
enum class Rows {
  all,       // Every row in range (air tables).
  hundreds,  // Only whole hundreds of kelvin, no 650 K and 750 K rows (combustion-gas tables).
};

// Three parallel columns over ascending temperatures, and the values that replace
// an unusable cp or gamma.
template <std::size_t N>
struct PropertyTable {
  static_assert(N >= 2);
  std::array<double, N> T{};
  std::array<double, N> cp{};
  std::array<double, N> gamma{};
  GasProperties fallback{};
};

// The window [T_first, T_last] of the property curve; N must be its row count.
template <std::size_t N>
consteval PropertyTable<N> make_table(double T_first, double T_last, Rows rows,
                                      GasProperties fallback) {
  PropertyTable<N> table{};
  table.fallback = fallback;
  std::size_t n = 0;
  for (const CurveRow& row : kPropertyCurve) {
    if (row.T < T_first || row.T > T_last) continue;
    if (rows == Rows::hundreds && static_cast<long>(row.T) % 100 != 0) continue;
    if (n == N) throw "table window holds more rows than declared";
    table.T[n] = row.T;
    table.cp[n] = row.cp;
    table.gamma[n] = row.gamma;
    ++n;
  }
  if (n != N) throw "table window holds fewer rows than declared";
  return table;
}

// cp and gamma at T [K]: T clamped to the table ends (NaN stays NaN), linear interpolation
// in the bracketing interval, then a cp that is not finite and > 0 or a gamma that is not
// finite and > 1 replaced by the table's fallback.
template <std::size_t N>
inline GasProperties lookup(const PropertyTable<N>& table, double T) noexcept {
  double x = T;
  if (x < table.T[0]) {
    x = table.T[0];
  } else if (x > table.T[N - 1]) {
    x = table.T[N - 1];
  }
  double cp = std::numeric_limits<double>::quiet_NaN();
  double gamma = cp;
  if (!std::isnan(x)) {
    // Row i with T[i] <= x < T[i+1]; the top end falls in the last interval.
    const auto first = table.T.begin();
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(first + 1, table.T.end() - 1, x) - first) - 1;
    const double f = (x - table.T[i]) / (table.T[i + 1] - table.T[i]);
    // Exact row values at f = 0 and f = 1.
    cp = (1.0 - f) * table.cp[i] + f * table.cp[i + 1];
    gamma = (1.0 - f) * table.gamma[i] + f * table.gamma[i + 1];
  }
  if (!(std::isfinite(cp) && cp > 0.0)) cp = table.fallback.cp;
  if (!(std::isfinite(gamma) && gamma > 1.0)) gamma = table.fallback.gamma;
  return {cp, gamma};
}

}  // namespace orv::gas_tables
