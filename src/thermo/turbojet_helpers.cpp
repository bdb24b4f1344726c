// Standard atmosphere, gas properties and normal-shock relations for the turbojet cycle.
#include "thermo/turbojet_helpers.h"

#include <cmath>
#include <limits>

#include "thermo/gas_tables.h"

namespace orv::turbojet_helpers {

namespace {

// Wraps the shared atmosphere and table lookup with fixed settings and works out the change of
// state across a normal shock. The shock splits into three cases: subsonic, within 1e-6 of sonic,
// and a true shock, where the static pressure ratio and the downstream Mach number are found first
// because the total pressure behind the shock is built from them. Powers that overflow become NaN,
// so they spoil only the fields that use them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr auto kAirTable =
    gas_tables::make_table<17>(200.0, 1200.0, gas_tables::Rows::all, gas_tables::kAirFallback);
constexpr auto kHotTable =
    gas_tables::make_table<17>(600.0, 2200.0, gas_tables::Rows::hundreds, gas_tables::kHotFallback);

const gas_tables::StandardAtmosphere& atmosphere() {
  static const gas_tables::StandardAtmosphere model(R_GAS, 1.4, gas_tables::NanAltitude::sea_level);
  return model;
}

// base^exponent, NaN when it overflows.
double power(double base, double exponent) {
  const double value = std::pow(base, exponent);
  return std::isinf(value) ? kNaN : value;
}

}  // namespace

IsaResult isa_atmosphere(double alt_m) { return atmosphere()(alt_m); }

GasProperties get_cp_gamma_air(double T) { return gas_tables::lookup(kAirTable, T); }

GasProperties get_cp_gamma_hot(double T) { return gas_tables::lookup(kHotTable, T); }

NormalShockResult normal_shock_relations(double Mx, double gamma) {
  const double gamma_p1 = gamma + 1.0;
  const double gamma_m1 = gamma - 1.0;
  const double Mx2 = Mx * Mx;
  const bool gamma_ok = gamma > 1.0 && std::abs(gamma - 1.0) > 1e-9;

  // Without a shock the flow is unchanged, and P0y_Px is the plain isentropic total-to-static
  // ratio: Mx = 0.5 at gamma = 1.4 gives 1.05^3.5, about 1.186.
  if (Mx < 1.0) {
    const double P0y_Px =
        gamma_ok ? power(1.0 + (gamma - 1.0) / 2.0 * Mx2, gamma / (gamma - 1.0)) : kNaN;
    return {Mx, 1.0, 1.0, 1.0, 1.0, P0y_Px};
  }
  if (std::abs(Mx - 1.0) < 1e-6) {
    const double P0y_Px_val = gamma_ok ? power((gamma + 1.0) / 2.0, gamma / (gamma - 1.0)) : kNaN;
    return {1.0, 1.0, 1.0, 1.0, 1.0, P0y_Px_val};
  }

  // Worked case for the steps below, with Mx = 2 and gamma = 1.4: Py_Px = 1 + 2.8 / 2.4 * 3 = 4.5,
  // rho_y_rhox = 9.6 / 3.6 = 2.667, Ty_Tx = 1.6875 and My = sqrt(1.8 / 5.4) = 0.577.
  const double Py_Px = 1.0 + (2.0 * gamma / gamma_p1) * (Mx2 - 1.0);

  const double rho_y_rhox_den = gamma_m1 * Mx2 + 2.0;
  const double rho_y_rhox = std::abs(rho_y_rhox_den) > 1e-9
                                ? gamma_p1 * Mx2 / rho_y_rhox_den
                                : std::numeric_limits<double>::infinity();
  const double Ty_Tx =
      std::abs(rho_y_rhox) > 1e-9 ? Py_Px / rho_y_rhox : std::numeric_limits<double>::infinity();

  const double My2_num = 1.0 + (gamma_m1 / 2.0) * Mx2;
  const double My2_den = gamma * Mx2 - gamma_m1 / 2.0;
  const double My = (My2_num >= 0.0 && My2_den > 0.0) ? std::sqrt(My2_num / My2_den) : 0.0;
  const double My2 = My * My;

  double Pt_ratio = kNaN;
  // The exponents divide by gamma - 1, so at gamma = 1 this ratio stays NaN while the static
  // ratios above still have values.
  if (std::abs(gamma_m1) > 1e-9) {
    const double term1_den = gamma_m1 * Mx2 + 2.0;
    const double Pt_ratio_term1_base = term1_den != 0.0 ? gamma_p1 * Mx2 / term1_den : kNaN;
    const double Pt_ratio_term2_den = 2.0 * gamma * Mx2 - gamma_m1;
    if (Pt_ratio_term1_base > 0.0 && std::abs(Pt_ratio_term2_den) > 1e-9) {
      const double Pt_ratio_term2_base = gamma_p1 / Pt_ratio_term2_den;
      if (Pt_ratio_term2_base > 0.0) {
        Pt_ratio = power(Pt_ratio_term1_base, gamma / gamma_m1) *
                   power(Pt_ratio_term2_base, 1.0 / gamma_m1);
      }
    }
  }
  if (!(std::isfinite(Pt_ratio) && Pt_ratio > 0.0 && Pt_ratio <= 1.0001)) Pt_ratio = kNaN;

  double P0y_Px = kNaN;
  if (gamma > 1.0 && std::abs(gamma_m1) > 1e-9) {
    // Isentropic rise from static to total pressure behind the shock: My2 = 1/3 at gamma = 1.4
    // gives 1.0667^3.5, about 1.253, so with Py_Px = 4.5 the result P0y_Px is about 5.64.
    const double Pty_Py = power(1.0 + (gamma_m1 / 2.0) * My2, gamma / gamma_m1);
    if (std::isfinite(Pty_Py) && std::isfinite(Py_Px)) {
      P0y_Px = Py_Px * Pty_Py;
      if (!std::isfinite(P0y_Px)) P0y_Px = kNaN;
    }
  }

  return {My, Py_Px, Ty_Tx, rho_y_rhox, Pt_ratio, P0y_Px};
}

}  // namespace orv::turbojet_helpers
