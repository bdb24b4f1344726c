// Separate-flow turbofan cycle: design-point sizing and the altitude × Mach off-design sweep.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/cancel.h"
#include "core/record.h"

namespace orv::turbofan_engine_calculations {

// Sizes the engine at its design point and sweeps every altitude × Mach point of the
// TurbofanParams record `p` into a TurbofanResults record (25 keys; station grids
// [altitude, Mach, 9]). Reports through the console writer; invalid inputs and a design point
// that cannot be sized throw ValueError, a missing input throws KeyError naming the key.
Record run_analysis(const Record& p, const ConsoleWriter& console_writer_callback,
                    std::stop_token stop = {});

// Sonic throat area A* [m²] that passes `mdot` [kg/s] at total pressure [Pa], total
// temperature [K], gamma and gas constant [J/(kg·K)]: 0.0 for a flow below 1e-9 kg/s,
// NaN for invalid inputs or a non-finite result. Writes nothing, throws nothing.
double calculate_throat_area(double mdot, double Pt_val_func, double Tt_val_func,
                             double gamma_val_func, double R_gas_val_func);

// What the duct Mach iteration takes from its run.
struct MachIterationSettings {
  const ConsoleWriter& console_writer_callback;
  double tolerance;       // Convergence tolerance on the Mach number [-].
  std::int64_t max_iter;  // Iteration limit.
};

// Mach number of a duct station of fixed area [m²] for its mass flow [kg/s], total pressure
// [Pa], total temperature [K], total-state gamma and gas constant [J/(kg·K)]: 0.0 without
// flow, 1.0 when the area is below the sonic area, NaN when none can be found, otherwise a
// value in [0, 5]. The station name selects the gas table of the static gamma and, with the
// altitude [m] and flight Mach number, opens every console message.
double iterate_mach_local(double target_area_local, double mdot_st_local, double Pt_st_local,
                          double Tt_st_local, double gamma_t_st_local, double R_gas_local,
                          std::string_view station_name_local, double current_alt_local,
                          double current_mach0_local, const MachIterationSettings& settings);

}  // namespace orv::turbofan_engine_calculations
