// Standard atmosphere, gas properties, normal shock and choked throat for the afterburning
// turbojet.
#pragma once

#include <string_view>

#include "thermo/gas_types.h"

namespace orv::turbojet_ab_helpers {

inline constexpr double R_GAS_CONST = 287.0;  // Gas constant of air [J/(kg·K)].

// Eight-layer standard atmosphere; the altitude [m] is clamped to [0, 84852], NaN → 0 m.
IsaResult isa_atmosphere(double alt_m);
// "air" exactly selects the air table (200–1200 K), any other text combustion gas (600–2200 K).
GasProperties get_cp_gamma(double T, std::string_view gas_type = "air");
// Total-pressure ratio across a normal shock at Mx; 1.0 when subsonic, NaN when invalid.
double normal_shock_relations(double Mx, double gamma);
// Choked throat area [m²] passing mdot [kg/s] at Pt [Pa], Tt [K]; NaN for invalid inputs.
double calculate_throat_area(double mdot, double Pt, double Tt, double gamma, double R_gas);

}  // namespace orv::turbojet_ab_helpers
