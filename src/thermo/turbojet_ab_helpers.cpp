// Standard atmosphere, gas properties, normal shock and choked throat for the afterburning
// turbojet.
#include "thermo/turbojet_ab_helpers.h"

#include <cmath>
#include <limits>

#include "thermo/cycle_kernel.h"
#include "thermo/gas_tables.h"

namespace orv::turbojet_ab_helpers {

namespace {

// Wraps the shared atmosphere, table lookup and throat kernel with fixed settings, and works out
// the total-pressure loss of a shock itself. The two gas tables overlap from 600 to 1200 K, so the
// caller's gas type, not the temperature, decides which one answers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr auto kAirTable =
    gas_tables::make_table<17>(200.0, 1200.0, gas_tables::Rows::all, gas_tables::kAirFallback);
constexpr auto kHotTable =
    gas_tables::make_table<17>(600.0, 2200.0, gas_tables::Rows::hundreds, gas_tables::kHotFallback);

const gas_tables::StandardAtmosphere& atmosphere() {
  static const gas_tables::StandardAtmosphere model(R_GAS_CONST, 1.4,
                                                    gas_tables::NanAltitude::sea_level);
  return model;
}

}  // namespace

IsaResult isa_atmosphere(double alt_m) { return atmosphere()(alt_m); }

GasProperties get_cp_gamma(double T, std::string_view gas_type) {
  return gas_type == "air" ? gas_tables::lookup(kAirTable, T) : gas_tables::lookup(kHotTable, T);
}

double normal_shock_relations(double Mx, double gamma) {
  // Tested before gamma, so a subsonic Mach number gives 1.0 even when gamma is unusable.
  if (Mx < 1.0 || std::abs(Mx - 1.0) < 1e-6) return 1.0;
  const double g_p1 = gamma + 1.0;
  const double g_m1 = gamma - 1.0;
  const double Mx2 = Mx * Mx;
  if (std::abs(g_m1) < 1e-9) return kNaN;

  const double term1_den = g_m1 * Mx2 + 2.0;
  if (term1_den == 0.0) return kNaN;
  const double Pt_ratio_term1_base = g_p1 * Mx2 / term1_den;
  const double Pt_ratio_term2_den = 2.0 * gamma * Mx2 - g_m1;
  if (Pt_ratio_term1_base <= 0.0 || std::abs(Pt_ratio_term2_den) < 1e-9) return kNaN;

  const double Pt_ratio_term2_base = g_p1 / Pt_ratio_term2_den;
  if (Pt_ratio_term2_base <= 0.0) return kNaN;

  // For Mx = 2 and gamma = 1.4 the bases are 9.6 / 3.6 = 2.667 and 2.4 / 10.8 = 0.222; 2.667^3.5
  // times 0.222^2.5 gives about 0.721.
  const double p1 = std::pow(Pt_ratio_term1_base, gamma / g_m1);
  const double p2 = std::pow(Pt_ratio_term2_base, 1.0 / g_m1);
  if (!std::isfinite(p1) || !std::isfinite(p2)) return kNaN;
  const double Pt_ratio = p1 * p2;
  // A shock cannot raise total pressure; the small margin above 1 admits rounding for very weak
  // shocks.
  return (std::isfinite(Pt_ratio) && Pt_ratio > 0.0 && Pt_ratio <= 1.0001) ? Pt_ratio : kNaN;
}

// The default rules answer a non-finite argument with NaN even at zero flow.
double calculate_throat_area(double mdot, double Pt, double Tt, double gamma, double R_gas) {
  return cycle_kernel::choked_throat_area(mdot, Pt, Tt, gamma, R_gas);
}

}  // namespace orv::turbojet_ab_helpers
