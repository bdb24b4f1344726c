// Afterburning turbojet cycle solver: dry design sizing, anti-choking duct search, thrust
// matching and the full altitude × Mach sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/record.h"
#include "thermo/cycle_kernel.h"

namespace orv::turbojet_ab_engine_calculations {

// Runs the four stages and returns the TurbojetABResults record (26 keys, `log_messages`
// last), or a record with only `error` and `log_messages` when the run fails. Every log text
// goes to `log_messages` and, when given, to `logger_callback` at once. Raises only when the
// callback itself fails on the start text or while a failure is being reported.
// `st_idx_map_definition`: station number → slot on the last axis of the station grids.
Record perform_turbojet_ab_analysis(const Record& params_from_gui,
                                    const Record& st_idx_map_definition,
                                    int num_stations_definition,
                                    const ConsoleWriter& logger_callback = {},
                                    std::stop_token stop = {});

// --- Building blocks of a run, exposed for tests ---
namespace detail {

// Outcome of the duct Mach solve: M is 1.0 when choked, 0.0 for zero flow and may be NaN;
// A_star is NaN when the inputs were rejected.
using MachSolveResult = cycle_kernel::StationMach;

// Subsonic Mach number that passes `mdot_val` [kg/s] through `target_A_val` [m²] at
// `Pt_in_val` [Pa] and `Tt_in_val` [K]; choked when the duct is not larger than A*.
// Diagnostics go to `log`; never raises for bad numbers.
MachSolveResult iterate_mach_at_station(double target_A_val, double mdot_val, double Pt_in_val,
                                        double Tt_in_val, const std::string& st_name_str,
                                        const std::string& gas_type_str, double iter_tolerance,
                                        std::int64_t max_iters_mach, const ConsoleWriter& log);

// What a caller of the Mach solve needs.
enum class MachUse {
  solve,         // The Mach number.
  choking_only,  // Only `choked` and `A_star`: M is NaN where the bisection surely converges.
};

// iterate_mach_at_station with its use; the choking-only form writes the same diagnostics.
MachSolveResult solve_station_mach(double target_A_val, double mdot_val, double Pt_in_val,
                                   double Tt_in_val, const std::string& st_name_str,
                                   const std::string& gas_type_str, double iter_tolerance,
                                   std::int64_t max_iters_mach, const ConsoleWriter& log,
                                   MachUse use);

// Net thrust [N] (NaN when the point fails) and the choked ducts in march order.
struct SinglePointResult {
  double thrust;
  std::vector<int> choked_stations;
};

// One flight point of the scaled engine with the afterburner at its set temperature.
// `design_AxA0_ratios`: station number → Ax/A0. Raises only for a missing input key or an
// iteration limit out of range; every other failure gives a NaN thrust and a log line.
SinglePointResult perform_single_point_analysis(double alt_sp, double mach_sp,
                                                const Record& p_const, const Record& st_idx_map_sp,
                                                int num_st_sp, double current_A0_scaled_sp,
                                                double current_At_fixed_scaled_sp,
                                                const Record& design_AxA0_ratios_sp,
                                                const ConsoleWriter& log);

// Choked nozzle throat [m²] that passes the design-point flow of capture area `current_A0_val`
// [m²] with the afterburner at its set temperature; 0.1 × A0 when it cannot be computed.
double recalculate_fixed_throat_for_scaling(double current_A0_val, const Record& p_const,
                                            double alt_des_val, double mach_des_val,
                                            const ConsoleWriter& log);

}  // namespace detail

}  // namespace orv::turbojet_ab_engine_calculations
