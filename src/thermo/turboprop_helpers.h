// Standard atmosphere and gas properties for the turboprop cycle.
#pragma once

#include "thermo/gas_types.h"

namespace orv::turboprop_helpers {

inline constexpr double R_GAS = 287.0;  // Gas constant of air [J/(kg·K)].

// Eight-layer standard atmosphere; the altitude [m] is clamped to [0, 84852].
// A NaN altitude raises ValueError.
IsaResult isa_atmosphere(double alt_m);
// Air, table 200–1000 K held at its ends; fallbacks 1005.0 and 1.4.
GasProperties get_cp_gamma_air(double T_input);
// Combustion gas, table 600–2500 K held at its ends; fallbacks 1150.0 and 1.33.
GasProperties get_cp_gamma_hot(double T_input);

}  // namespace orv::turboprop_helpers
