// Shared standard-atmosphere and property-table algorithms of the gas-property modules.
#include "thermo/gas_tables.h"

#include "core/error.h"

namespace orv::gas_tables {

namespace {

// Pressure ratio across dh [m] of a layer with base temperature T_b [K], lapse rate L [K/m]
// and end temperature T_end [K].
double layer_pressure_ratio(double R, double T_b, double L, double dh, double T_end) {
  if (std::abs(L) < 1e-9) return std::exp(-kG0 * dh / (R * T_b));
  return std::pow(T_end / std::max(T_b, 1e-6), -kG0 / (R * L));
}

}  // namespace

StandardAtmosphere::StandardAtmosphere(double R, double gamma_for_a, NanAltitude nan_altitude)
    : R_(R), gamma_for_a_(gamma_for_a), nan_altitude_(nan_altitude) {
  double Pb = kP0;
  P_b_[0] = Pb;
  for (std::size_t k = 0; k + 1 < kLayers.size(); ++k) {
    const Layer& layer = kLayers[k];
    const double dh = kLayers[k + 1].h_b - layer.h_b;
    const double T_top = std::max(layer.T_b + layer.L * dh, 1e-6);
    Pb = Pb * layer_pressure_ratio(R_, layer.T_b, layer.L, dh, T_top);
    P_b_[k + 1] = Pb;
  }
}

IsaResult StandardAtmosphere::operator()(double alt_m) const {
  if (std::isnan(alt_m) && nan_altitude_ == NanAltitude::raise) {
    throw ValueError("ISA altitude is not a number: nan");
  }
  // std::min/std::max keep their first operand unless the second is strictly beyond it,
  // so a NaN altitude ends as 0 m here.
  const double alt = std::max(0.0, std::min(alt_m, kLayers.back().h_b));

  std::size_t k = kLayers.size() - 1;
  while (k > 0 && !(kLayers[k].h_b <= alt)) --k;
  const Layer& layer = kLayers[k];

  double T = layer.T_b + layer.L * (alt - layer.h_b);
  T = std::max(T, 1.0);

  const double dh = alt - layer.h_b;
  double P = P_b_[k] * layer_pressure_ratio(R_, layer.T_b, layer.L, dh, T);
  P = std::max(P, 0.001);

  const double rho = std::max(P / (R_ * T), 1e-5);
  const double a = std::max(std::sqrt(std::max(0.0, gamma_for_a_ * R_ * T)), 10.0);
  return {T, a, P, rho};
}

}  // namespace orv::gas_tables
