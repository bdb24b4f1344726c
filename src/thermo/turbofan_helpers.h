// Standard atmosphere and gas properties for the turbofan cycle and the mission simulator.
#pragma once

#include "thermo/gas_types.h"

namespace orv::turbofan_helpers {

inline constexpr double R_GAS = 287.058;      // Gas constant of air [J/(kg·K)].
inline constexpr double GAMMA_AIR_STD = 1.4;  // Ratio of specific heats for the speed of sound.

// Eight-layer standard atmosphere; the altitude [m] is clamped to [0, 84852], NaN → 0 m.
IsaResult isa_atmosphere(double alt_m);
// Air, table 200–1000 K held at its ends; fallbacks 1005.0 and 1.4.
GasProperties get_cp_gamma_air(double T);
// Combustion gas, table 1000–2500 K held at its ends; fallbacks 1150.0 and 1.33.
GasProperties get_cp_gamma_hot(double T);

}  // namespace orv::turbofan_helpers
