// Turbojet cycle solver: design-point sizing and the altitude × flight-Mach sweep.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/cancel.h"
#include "core/record.h"
#include "thermo/cycle_kernel.h"

namespace orv::turbojet_engine_calculations {

// Sizes a single-spool turbojet at its design point and sweeps it over the altitude ×
// flight-Mach grid of the inputs `p` (the 28 turbojet inputs), reporting progress and
// warnings through `console_writer_callback` (may be empty: no console). Returns the
// turbojet results record (21 keys). Invalid inputs and a design point that cannot be
// sized throw ValueError; a missing input throws KeyError naming it.
Record run_analysis(const Record& p, const ConsoleWriter& console_writer_callback,
                    std::stop_token stop = {});

// Choked throat area [m²] that passes `mdot` [kg/s] at total pressure `Pt` [Pa] and total
// temperature `Tt` [K]; 0.0 below 1e-9 kg/s; NaN for an invalid argument or result.
double _calculate_throat_area(double mdot, double Pt, double Tt, double gamma, double R_gas_const);

// --- Duct Mach iteration of one sweep point ---

// Gas table of a duct station.
enum class DuctGas { air, hot };

// What the duct Mach iteration of a sweep point is bound to.
struct MachIterationContext {
  double R_const;                // Gas constant [J/(kg·K)].
  double tolerance;              // Choking band, convergence test and final cap [-].
  std::int64_t max_iter;         // Largest number of damped updates.
  const ConsoleWriter* console;  // Receives the non-convergence warning (may be null).
  double current_alt;            // Altitude of the point [m], for the warning only.
  double current_m0;             // Clamped flight Mach of the point, for the warning only.
};

// Static Mach number of a duct station and whether it is choked (A_star is not kept).
using StationMach = cycle_kernel::StationMach;

// Subsonic Mach number at which `mdot_val` [kg/s] passes the fixed area `target_A_val` [m²]
// at the totals `Pt_in_val` [Pa] and `Tt_in_val` [K], by damped fixed-point iteration on
// continuity; choked when the area is below the throat area of the flow (within tolerance).
StationMach iterate_mach_at_station(const MachIterationContext& ctx, double target_A_val,
                                    double mdot_val, double Pt_in_val, double Tt_in_val,
                                    std::string_view station_name_str,
                                    DuctGas gas_type_str = DuctGas::air);

}  // namespace orv::turbojet_engine_calculations
