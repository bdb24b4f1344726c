// Turboprop cycle solver: design-point sizing and the altitude × Mach operating sweep.
#pragma once

#include <string_view>

#include "core/cancel.h"
#include "core/record.h"

namespace orv::turboprop_engine_calculations {

// Sizes the engine at its design point and sweeps every altitude and flight Mach number of a
// TurbopropParams record; returns the TurbopropResults record (23 entries). Invalid inputs and a
// design point that cannot be sized raise ValueError; a missing input raises KeyError.
Record run_analysis(const Record& p, const ConsoleWriter& console_writer_callback,
                    std::stop_token stop = {});

// Choked throat area [m²] that passes mdot_in [kg/s] of a perfect gas at total pressure
// Pt_in [Pa] and total temperature Tt_in [K]; NaN for inputs that give no physical area,
// 0.0 for a negligible flow.
double _calculate_throat_area(double mdot_in, double Pt_in, double Tt_in, double gamma_in,
                              double R_gas_in_val);

// Static state at a station.
struct StaticProps {
  double Ts;     // Static temperature [K].
  double Ps;     // Static pressure [Pa].
  double cp;     // Specific heat at the static temperature [J/(kg·K)].
  double gamma;  // Ratio of specific heats at the static temperature [-].
};

// Static state at Mach number M_st_in_calc from the total temperature [K] and total pressure
// [Pa]; "air" selects the air table, any other text the combustion-gas table. States that
// cannot be formed come back as NaN in the affected places.
StaticProps calculate_static_props(double M_st_in_calc, double Tt_st_in_calc, double Pt_st_in_calc,
                                   std::string_view gas_type_calc = "air");

// Mach number at which mdot_st_in [kg/s] at Pt_st_in [Pa] and Tt_st_in [K] passes the area
// "A<target_area_idx_in>" of Areas_local [m²]; NaN when it cannot be formed. Reads `max_iter`
// (50) and `tolerance` (1e-6) from p_params_local. A station that cannot pass the flow is
// reported as choked and gives 1.0. Messages go to console_writer_callback.
double iterate_mach_station(int target_area_idx_in, double mdot_st_in, double Pt_st_in,
                            double Tt_st_in, int station_num_in, const Record& p_params_local,
                            const Record& Areas_local, double alt_local, double mach0_local,
                            double R_local, const ConsoleWriter& console_writer_callback,
                            std::string_view gas_type_local = "air");

}  // namespace orv::turboprop_engine_calculations
