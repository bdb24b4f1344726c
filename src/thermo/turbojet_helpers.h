// Standard atmosphere, gas properties and normal-shock relations for the turbojet cycle.
#pragma once

#include "thermo/gas_types.h"

namespace orv::turbojet_helpers {

inline constexpr double R_GAS = 287.0;  // Gas constant of air [J/(kg·K)].

// Eight-layer standard atmosphere; the altitude [m] is clamped to [0, 84852], NaN → 0 m.
IsaResult isa_atmosphere(double alt_m);
// Air, table 200–1200 K held at its ends; fallbacks 1005.0 and 1.4.
GasProperties get_cp_gamma_air(double T);
// Combustion gas, table 600–2200 K held at its ends; fallbacks 1150.0 and 1.33.
GasProperties get_cp_gamma_hot(double T);
// Normal-shock ratios at upstream Mach number Mx; invalid cases give NaN, never an error.
NormalShockResult normal_shock_relations(double Mx, double gamma);

}  // namespace orv::turbojet_helpers
