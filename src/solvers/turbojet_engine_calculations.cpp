// Turbojet cycle solver: design-point sizing and the altitude × flight-Mach sweep.
#include "solvers/turbojet_engine_calculations.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "solvers/engine_layout.h"
#include "solvers/solver_input_limits.h"
#include "thermo/cycle_kernel.h"
#include "thermo/turbojet_helpers.h"

namespace orv::turbojet_engine_calculations {

namespace {

namespace limits = solver_input_limits;
using turbojet_helpers::get_cp_gamma_air;
using turbojet_helpers::get_cp_gamma_hot;
using turbojet_helpers::isa_atmosphere;
using turbojet_helpers::normal_shock_relations;

// Marks a value that does not exist: most grid cells start as NaN and keep it where a point is
// abandoned, so readers of the results test for NaN rather than zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Station slots on the last axis of the station grids.
constexpr const engine_layout::Layout& kLayout = engine_layout::kTurbojet;
constexpr std::size_t kNumStations = kLayout.num_slots;
constexpr std::size_t kSlot0 = engine_layout::slot(kLayout, 0);
constexpr std::size_t kSlot2 = engine_layout::slot(kLayout, 2);
constexpr std::size_t kSlot3 = engine_layout::slot(kLayout, 3);
constexpr std::size_t kSlot4 = engine_layout::slot(kLayout, 4);
constexpr std::size_t kSlot5 = engine_layout::slot(kLayout, 5);
constexpr std::size_t kSlot6 = engine_layout::slot(kLayout, 6);

// A null console drops the text. run_analysis hands down the address of its callback, which is not
// null, so an empty callback is left to write_console.
void write(const ConsoleWriter* console, const std::string& text) {
  if (console != nullptr) write_console(*console, text);
}

// The march uses air up to the compressor exit and hot gas from the burner exit on. Whatever is
// not DuctGas::air gets the hot-gas properties.
GasProperties gas_properties(DuctGas gas, double T) {
  return gas == DuctGas::air ? get_cp_gamma_air(T) : get_cp_gamma_hot(T);
}

// --- Inputs ---

// Flight-Mach or altitude sweep: start + k·step up to the end value (inclusive within 1e-9);
// a step within 1e-8 of zero gives the start value alone.
std::vector<double> build_sweep(const char* start_key, const char* end_key, const char* step_key,
                                const char* name, double start, double end, double step) {
  limits::finite_sweep_input(start_key, start);
  limits::finite_sweep_input(end_key, end);
  limits::finite_sweep_input(step_key, step);
  // The end value is ignored here: start 0.5, end 2.0 and step 0 give the single value 0.5.
  if (std::abs(step) <= 1e-8) return {start};
  std::vector<double> values = limits::sweep_values(start, end, step, name);
  // An empty sweep ends the run here, because it would otherwise give grids without cells.
  if (values.empty()) throw ValueError(fmt::format("{} vector construction failed.", name));
  return values;
}

// PointMarch keeps a reference to this struct, and run_analysis moves the two sweep vectors out of
// it at the end. Code that needs them must run before that move.
struct Inputs {
  std::vector<double> Mach_vec;
  std::vector<double> Alt_vec;
  double R_const, LHV, OPR, T4_set, eta_inlet, eta_diff, eta_comp_p, eta_comb, pi_comb, eta_turb_p,
      eta_nozz, Target_Thrust_des, Alt_des, Mach_des, tolerance;
  std::int64_t max_iter;
  double turbine_tol;
  std::int64_t max_iter_turb;
  // The index order must stay the same as in Sizing::A and in kDuctNames of size_engine, which are
  // matched to it by position.
  double area_ratios_rel[4];  // Stations 2, 3, 4, 5.
};

// The order of the reads decides which problem is reported first when several inputs are bad. All
// of them are read before the start text is logged.
Inputs read_inputs(const Record& p) {
  Inputs in;
  const double mach_start = p.number("mach_start");
  const double mach_end = p.number("mach_end");
  const double mach_step = p.number("mach_step");
  const double alt_start = p.number("alt_start");
  const double alt_end = p.number("alt_end");
  const double alt_step = p.number("alt_step");

  in.Mach_vec =
      build_sweep("mach_start", "mach_end", "mach_step", "Mach", mach_start, mach_end, mach_step);
  in.Alt_vec =
      build_sweep("alt_start", "alt_end", "alt_step", "Altitude", alt_start, alt_end, alt_step);
  // Runs before run_analysis allocates its grids, whose memory grows with altitudes × Mach
  // numbers, times the slot count for the seven station grids.
  limits::check_grid_size(in.Alt_vec.size(), in.Mach_vec.size());

  in.R_const = p.number("R");
  in.LHV = p.number("LHV");
  in.OPR = p.number("OPR");
  in.T4_set = p.number("T4_set");
  in.eta_inlet = p.number("eta_inlet");
  in.eta_diff = p.number("eta_diff");
  in.eta_comp_p = p.number("eta_comp_p");
  in.eta_comb = p.number("eta_comb");
  in.pi_comb = p.number("pi_comb");
  in.eta_turb_p = p.number("eta_turb_p");
  in.eta_nozz = p.number("eta_nozz");
  in.Target_Thrust_des = p.number("target_thrust_des");
  in.Alt_des = p.number("alt_des");
  in.Mach_des = p.number("mach_des");
  in.tolerance = p.number("tolerance");
  in.max_iter = limits::iteration_limit(p, "max_iter");
  in.turbine_tol = p.number("turbine_tol");
  in.max_iter_turb = limits::iteration_limit(p, "max_iter_turb");
  in.area_ratios_rel[0] = p.number("area_ratio_A2A0");
  in.area_ratios_rel[1] = p.number("area_ratio_A3A0");
  in.area_ratios_rel[2] = p.number("area_ratio_A4A0");
  in.area_ratios_rel[3] = p.number("area_ratio_A5A0");

  // A NaN ratio passes here and is caught with the sized areas.
  for (double ratio : in.area_ratios_rel) {
    if (ratio <= 0.0) throw ValueError("All Ax/A0 must be positive.");
  }
  return in;
}

// --- Design point and sizing ---

// What the design-point cycle hands to the sizing.
struct DesignPoint {
  // Ambient pressure, density and flight speed come first, then the fuel-air ratio, then the total
  // state and gamma at station 5, from which size_engine expands the jet.
  double P0_d, rho0_d, V0_d, f_d, Tt5_d, Pt5_d, gammat5_d;
};

// Walks the engine once on total temperatures and pressures alone. No duct Mach number is solved,
// because the areas exist only after size_engine has used this result. Unlike the sweep, which
// skips a bad point, it replaces several unusable intermediate values and goes on, since sizing
// needs one complete state.
DesignPoint design_point(const Inputs& in, const ConsoleWriter* console) {
  write(console,
        "--- Calculating Reference Area A0 and Fixed Nozzle Throat Area (Design Point) ---\n");
  const IsaResult isa = isa_atmosphere(in.Alt_des);
  const double T0_d = isa.T, a0_d = isa.a, P0_d = isa.P, rho0_d = isa.rho;
  const double gamma0_d = get_cp_gamma_air(T0_d).gamma;
  const double Mach_des = in.Mach_des;
  if (Mach_des < 0.0) throw ValueError("Design Mach cannot be negative.");

  // With gamma 1.4 and Mach 2 the term is 0.2 × 4 = 0.8, so the total temperature is 1.8 times the
  // static one and the total pressure 1.8^3.5 ≈ 7.82 times the ambient one.
  const double mach_term_0_d = (gamma0_d - 1.0) / 2.0 * (Mach_des * Mach_des);
  const double Tt0_d = T0_d * (1.0 + mach_term_0_d);
  const double Pt0_freestream_d = P0_d * std::pow(1.0 + mach_term_0_d, gamma0_d / (gamma0_d - 1.0));
  const double V0_d = Mach_des * a0_d;

  double Pt_ratio_inlet_d;
  if (Mach_des > 1.0) {
    double Pt_ratio_shock_d = normal_shock_relations(Mach_des, gamma0_d).Pt_ratio;
    // A shock cannot raise total pressure, so a ratio above 1 or one that is not finite is
    // replaced by 0.9 before the inlet efficiency is applied.
    if (!std::isfinite(Pt_ratio_shock_d) || Pt_ratio_shock_d > 1.0) Pt_ratio_shock_d = 0.9;
    Pt_ratio_inlet_d = Pt_ratio_shock_d * in.eta_inlet;
  } else {
    Pt_ratio_inlet_d = 1.0 * in.eta_inlet;
  }
  const double Pt0_eff_inlet_d = Pt0_freestream_d * Pt_ratio_inlet_d;

  // Inlet and diffuser exchange no heat or work, so their losses appear only in the total
  // pressure.
  const double Tt2_d = Tt0_d;
  const double Pt2_d = Pt0_eff_inlet_d * in.eta_diff;
  const GasProperties props2 = get_cp_gamma_air(Tt2_d);
  const double cpt2_d = props2.cp, gammat2_d = props2.gamma;

  // The efficiency divides the exponent of the compressor temperature ratio below, so zero or less
  // has to stop the run first.
  if (in.eta_comp_p <= 0.0) throw ValueError("Invalid gamma_t2_d or eta_comp_p for design St3.");

  // The floor keeps the base of the power positive. With OPR 10, gamma 1.4 and efficiency 0.9 the
  // exponent is 0.4 / 1.26 ≈ 0.317 and the temperature ratio about 2.08. The pressure below uses
  // OPR without the floor.
  const double opr_base_d = std::max(in.OPR, 1e-9);
  const double Tt3_d =
      Tt2_d * std::pow(opr_base_d, (gammat2_d - 1.0) / (gammat2_d * in.eta_comp_p));
  const double Pt3_d = Pt2_d * in.OPR;
  const double cpt3_d = get_cp_gamma_air(Tt3_d).cp;

  const double Pt4_d = Pt3_d * in.pi_comb;
  const double Tt4_d = in.T4_set;
  const GasProperties props4 = get_cp_gamma_hot(Tt4_d);
  const double cpt4_d = props4.cp;

  // Energy balance per kg of air. With cp 1150 at 1600 K, cp 1050 at 750 K, burner efficiency 0.98
  // and LHV 43 MJ/kg, the numerator is 1.0525 MJ, the denominator 40.3 MJ and the ratio about
  // 0.026.
  const double f_d_numerator = cpt4_d * Tt4_d - cpt3_d * Tt3_d;
  const double f_d_denominator = in.eta_comb * in.LHV - cpt4_d * Tt4_d;
  double f_d = 0.0;
  if (f_d_numerator >= 0.0 && f_d_denominator > 0.001) f_d = f_d_numerator / f_d_denominator;
  // When the balance gave no ratio, f_d is still 0, which lies inside the range and is kept. A
  // ratio above 0.08 is cut to 0.05, so 0.09 becomes 0.05.
  if (!(0.0 <= f_d && f_d <= 0.08)) f_d = std::min(std::max(f_d, 0.01), 0.05);

  const double work_comp_spec_d = cpt3_d * Tt3_d - cpt2_d * Tt2_d;
  // The compressor works on 1 kg of air but the turbine expands 1 + f kg of gas, so each kg of gas
  // has to give up less.
  double delta_h_turb_req_d = work_comp_spec_d / (1.0 + f_d);
  if (delta_h_turb_req_d < 0.0) delta_h_turb_req_d = 0.0;

  const double cp_t4_for_Tt5_d = cpt4_d;
  const double Tt5_d_guess = std::max(1.0, Tt4_d - delta_h_turb_req_d / cp_t4_for_Tt5_d);
  double Tt5_d = Tt5_d_guess;
  // Seeds the old value ten tolerances away, so that with a positive tolerance the first test
  // fails and at least one update with the mean cp is made.
  double Tt5_d_old = Tt5_d + in.turbine_tol * 10.0;
  std::int64_t iter_turb_d = 0;
  bool converged_turb_d = false;
  while (iter_turb_d < in.max_iter_turb) {
    if (std::abs(Tt5_d - Tt5_d_old) <= in.turbine_tol) {
      converged_turb_d = true;
      break;
    }
    Tt5_d_old = Tt5_d;
    // The cp at the turbine inlet alone would misjudge the temperature drop, so each update uses
    // the mean of the inlet cp and the cp at the latest exit temperature.
    const double cp_avg_turb_d = (cpt4_d + get_cp_gamma_hot(Tt5_d_old).cp) / 2.0;
    const double Tt5_d_new = Tt4_d - delta_h_turb_req_d / cp_avg_turb_d;
    // An update outside the open range from 0 K to Tt4 is rejected. The last accepted temperature
    // is kept and the loop ends as not converged, which only logs a warning.
    if (Tt5_d_new <= 0.0 || Tt5_d_new >= Tt4_d || !std::isfinite(Tt5_d_new)) {
      Tt5_d = Tt5_d_old;
      break;
    }
    Tt5_d = Tt5_d_new;
    ++iter_turb_d;
  }
  if (!converged_turb_d) {
    write(console, fmt::format("Warn (Design Pt St5): Turbine Tt5_d not converged. Using {}K.\n",
                               text::fixed(Tt5_d, 2)));
  }

  const double gammat5_d = get_cp_gamma_hot(Tt5_d).gamma;
  const double g_avg_t_d = (props4.gamma + gammat5_d) / 2.0;
  double Pt5_d = P0_d;
  // Polytropic expansion: with mean gamma 1.33 and efficiency 0.9 the exponent is 1.33 / 0.297 ≈
  // 4.48, so a temperature ratio of 0.8 gives a pressure ratio of about 0.37. The guard keeps the
  // divisor away from zero.
  const double exp_term_den_pt5_d = (g_avg_t_d - 1.0) * in.eta_turb_p;
  if (exp_term_den_pt5_d > 1e-9 && Tt4_d > 0.0 && Tt5_d > 0.0 && Tt5_d < Tt4_d) {
    Pt5_d = Pt4_d * std::pow(std::max(1e-9, Tt5_d / Tt4_d), g_avg_t_d / exp_term_den_pt5_d);
  }
  // With this floor the nozzle pressure ratio in size_engine cannot fall below 1.
  Pt5_d = std::max(Pt5_d, P0_d);

  return {P0_d, rho0_d, V0_d, f_d, Tt5_d, Pt5_d, gammat5_d};
}

struct Sizing {
  // The march takes its captured air flow from this area, and its duct Mach numbers from A.
  double A0_engine;
  // Only reported in the record. The march works out the throat each point would need and does not
  // read this value.
  double Fixed_A_throat_engine;
  double A[4];  // Duct areas of stations 2, 3, 4, 5 [m²].
  // The same areas under their record names. run_analysis moves this out after the sweep.
  Record Actual_Areas;
};

// Works backwards from the thrust target: jet speed from an ideal expansion to ambient pressure,
// thrust per kg of air, air flow for the target, capture area, and last the throat and ducts.
Sizing size_engine(const Inputs& in, const DesignPoint& d, const ConsoleWriter* console) {
  const double P0_d_eff = std::max(d.P0_d, 0.001);
  const double NPR_d = std::max(1.0, d.Pt5_d / P0_d_eff);
  // With NPR 3 and gamma 1.33 the power is about 1.313, so the exit Mach number is sqrt(6.06 ×
  // 0.313) ≈ 1.38. NPR is at least 1, which keeps the root real.
  const double term_M_sqrt_base_d = std::pow(NPR_d, (d.gammat5_d - 1.0) / d.gammat5_d) - 1.0;
  const double M_exit_ideal_d = std::sqrt(2.0 / (d.gammat5_d - 1.0) * term_M_sqrt_base_d);
  const double Ts_exit_ideal_d = std::max(
      1.0, d.Tt5_d / (1.0 + (d.gammat5_d - 1.0) / 2.0 * (M_exit_ideal_d * M_exit_ideal_d)));
  const double gamma_s_exit_d = get_cp_gamma_hot(Ts_exit_ideal_d).gamma;
  const double a_s_exit_ideal_d =
      std::sqrt(std::max(0.0, gamma_s_exit_d * in.R_const * Ts_exit_ideal_d));
  const double V_exit_ideal_d = M_exit_ideal_d * a_s_exit_ideal_d;
  // The PointMarch constructor takes the square root of the same value and relies on this test
  // having run first.
  if (in.eta_nozz < 0.0) {
    throw ValueError(fmt::format("Nozzle efficiency eta_nozz cannot be negative ({}).",
                                 text::repr(in.eta_nozz)));
  }
  // The efficiency acts on kinetic energy, so the speed scales with its root: 0.95 leaves about
  // 97.5 % of the ideal speed.
  const double V_exit_actual_d = V_exit_ideal_d * std::sqrt(in.eta_nozz);

  // With f 0.025, jet speed 900 m/s and flight speed 250 m/s this is 922.5 − 250 = 672.5 N per
  // kg/s of air. A 50 kN target then needs about 74.3 kg/s. A target or specific thrust that is
  // not positive leaves the flow NaN.
  const double Thrust_per_kg_air_d = (1.0 + d.f_d) * V_exit_actual_d - d.V0_d;
  const double ma_total_d_req = (in.Target_Thrust_des > 0.0 && Thrust_per_kg_air_d > 1e-9)
                                    ? in.Target_Thrust_des / Thrust_per_kg_air_d
                                    : kNaN;
  const bool ma_sized = std::isfinite(ma_total_d_req) && ma_total_d_req > 0.0;
  // Stays 1 m² when the flow could not be sized or the design point stands still, because a flight
  // speed of zero gives no capture area.
  double A0_engine = 1.0;
  if (ma_sized && d.rho0_d > 0.0 && d.V0_d > 1e-9) A0_engine = ma_total_d_req / (d.rho0_d * d.V0_d);
  A0_engine = std::max(A0_engine, 1e-6);
  write(console,
        fmt::format(" Scaled Reference Engine Inlet Area A0: {} m^2\n", text::fixed(A0_engine, 4)));

  // The sized flow comes first, so the throat still matches the target when a standstill design
  // leaves A0 at 1 m². Without a sized flow, the capture area and flight speed give it, and at
  // standstill 0.1 kg/s of air is assumed.
  double ma_gas_at_St5_d;
  if (ma_sized) {
    ma_gas_at_St5_d = ma_total_d_req * (1.0 + d.f_d);
  } else if (d.V0_d > 1e-9) {
    ma_gas_at_St5_d = A0_engine * d.rho0_d * d.V0_d * (1.0 + d.f_d);
  } else {
    ma_gas_at_St5_d = 0.1 * (1.0 + d.f_d);
  }
  double throat =
      _calculate_throat_area(ma_gas_at_St5_d, d.Pt5_d, d.Tt5_d, d.gammat5_d, in.R_const);
  // An area that cannot be computed becomes a tenth of A0, so the sizing can still finish.
  if (!(std::isfinite(throat) && throat > 0.0)) throat = 0.1 * A0_engine;
  throat = std::max(throat, 1e-6);
  write(console, fmt::format(" Scaling: Fixed Engine Nozzle Throat Area (At_fixed): {} m^2\n",
                             text::fixed(throat, 4)));

  Sizing s;
  s.A0_engine = A0_engine;
  s.Fixed_A_throat_engine = throat;
  s.Actual_Areas.set("A0", A0_engine);
  static constexpr const char* kDuctNames[4] = {"A2", "A3", "A4", "A5"};
  for (int k = 0; k < 4; ++k) {
    s.A[k] = in.area_ratios_rel[k] * A0_engine;
    s.Actual_Areas.set(kDuctNames[k], s.A[k]);
  }
  s.Actual_Areas.set("A_throat_fixed", throat);
  // Catches the NaN or infinite area ratios that pass the sign test in read_inputs. Every entry
  // set so far must hold a double, since std::get throws on another type.
  for (const auto& [key, value] : s.Actual_Areas) {
    const double area = std::get<double>(value);
    if (!(std::isfinite(area) && area > 0.0)) {
      throw ValueError(fmt::format("Calculated area '{}' is invalid ({}).",
                                   std::get<std::string>(key), text::repr(area)));
    }
  }
  return s;
}

// --- Sweep ---

// Result grids of a run, filled point by point and moved into the record at the end.
struct Grids {
  std::size_t num_alt = 0, num_mach = 0;
  std::vector<double> Tt, Pt, Ts, Ps, M, Cp, Gamma;  // [alt, mach, slot]
  std::vector<double> Pt_loss_inlet_actual, F_total, TSFC, mf, ma_total, A_exit_calc, A_throat_calc,
      AR_calc;  // [alt, mach]
  std::vector<std::uint8_t> Station2_Choked, Nozzle_Choked_at_Throat;

  // The loss ratio starts at 1 and the flags at 0, so these three grids do not show whether a
  // point was abandoned. F_total does, by staying NaN.
  Grids(std::size_t na, std::size_t nm) : num_alt(na), num_mach(nm) {
    const std::size_t cells = na * nm;
    for (auto* g : {&Tt, &Pt, &Ts, &Ps, &M, &Cp, &Gamma}) g->assign(cells * kNumStations, kNaN);
    Pt_loss_inlet_actual.assign(cells, 1.0);
    for (auto* g : {&F_total, &TSFC, &mf, &ma_total, &A_exit_calc, &A_throat_calc, &AR_calc}) {
      g->assign(cells, kNaN);
    }
    Station2_Choked.assign(cells, 0);
    Nozzle_Choked_at_Throat.assign(cells, 0);
  }

  // Station static state at flat station index k from its M, Tt and Pt: the static
  // temperature with the gamma at Tt, the static pressure with the gamma at Ts.
  void station_static_state(std::size_t k, DuctGas gas) {
    // M, Tt and Pt at k must be stored before the call. For gamma 1.4, Mach 0.5 and Tt 300 K the
    // term is 0.05 and Ts is 285.7 K. If gamma stays 1.4 there, Ps is Pt / 1.186.
    const double gamma_t = gas_properties(gas, Tt[k]).gamma;
    const double mach = M[k];
    const double mach_term_t = (gamma_t - 1.0) / 2.0 * (mach * mach);
    Ts[k] = Tt[k] / (1.0 + mach_term_t);
    const GasProperties s = gas_properties(gas, Ts[k]);
    Cp[k] = s.cp;
    Gamma[k] = s.gamma;
    const double mach_term_s = (s.gamma - 1.0) / 2.0 * (mach * mach);
    const double denom_Ps = std::pow(1.0 + mach_term_s, s.gamma / (s.gamma - 1.0));
    Ps[k] = Pt[k] / denom_Ps;
  }
};

// Common start of the point warnings, for example "Warn [St4 FAR, Alt=11000, M0=0.85]".
std::string point_tag(std::string_view what, double alt, double m0) {
  return fmt::format("Warn [{}, Alt={}, M0={}]", what, text::fixed(alt, 0), text::fixed(m0, 2));
}

// One grid point on its way through the engine.
struct Point {
  std::size_t c = 0;      // Cell in the [alt, mach] grids.
  std::size_t base = 0;   // Flat index of the cell's first station slot.
  double alt = 0.0;       // Altitude [m].
  double M0 = 0.0;        // Flight Mach number; a negative grid value flies at 0.
  double P0 = 0.0;        // Ambient pressure [Pa].
  double V0 = 0.0;        // Flight speed [m/s].
  double ma_total = 0.0;  // Captured air flow [kg/s].
  // Filled by inlet and then used for the Mach solves of the later ducts, so inlet has to run
  // first.
  MachIterationContext mach{};
};

// Gas leaving a component.
struct Flow {
  double Tt = 0.0;         // Total temperature [K].
  double Pt = 0.0;         // Total pressure [Pa].
  double mdot = 0.0;       // Mass flow [kg/s].
  double f = 0.0;          // Fuel-air ratio of the main burner.
  // Counted per kg of air and passed through the burner unchanged. The turbine divides it by 1 +
  // f.
  double work_comp = 0.0;  // Specific compressor work the turbine must deliver [J/kg].
};

// Jet leaving the nozzle.
struct Jet {
  double mdot;  // Mass flow [kg/s].
  double V;     // Velocity [m/s].
};

// The point march, one member per engine component. Each returns the gas it hands on, or
// nullopt when the point is abandoned; cells already written stay.
class PointMarch {
 public:
  // Keeps references, so the inputs, sizing and grids must outlive the object, and a copy of it
  // writes to the same grids. The nozzle efficiency root is taken once for the whole sweep.
  PointMarch(const Inputs& in, const Sizing& sz, const ConsoleWriter* console, Grids& g)
      : in_(in), sz_(sz), sqrt_eta_nozz_(std::sqrt(in.eta_nozz)), console_(console), g_(g) {}

  // Handles one altitude i and Mach number j. It reads only shared constants and writes only the
  // cells of its own point, so no point depends on another's result. The first component to return
  // nullopt ends the march and leaves the thrust NaN.
  void operator()(std::size_t i, std::size_t j) {
    Point pt;
    // Row-major layout with Mach running fastest: with 4 Mach numbers, i = 2 and j = 1 give cell
    // 9, whose stations start at 9 × kNumStations.
    pt.c = i * g_.num_mach + j;
    pt.base = pt.c * kNumStations;
    pt.alt = in_.Alt_vec[i];
    pt.M0 = in_.Mach_vec[j];
    std::optional<Flow> s = inlet(pt);
    if (s) s = compressor(pt, *s);
    if (s) s = burner(pt, *s);
    if (s) s = turbine(pt, *s);
    if (!s) return;
    if (const std::optional<Jet> jet = nozzle(pt, *s)) thrust(pt, *jet);
  }

 private:
  // Free stream (station 0) and diffuser (station 2).
  std::optional<Flow> inlet(Point& pt) {
    const std::size_t k0 = pt.base + kSlot0, k2 = pt.base + kSlot2;
    const IsaResult isa = isa_atmosphere(pt.alt);
    const double T0_val = isa.T, a0_val = isa.a, P0_val = isa.P, rho0_val = isa.rho;
    // A negative grid Mach number flies at Mach 0: no negative ram drag.
    if (pt.M0 < 0.0) pt.M0 = 0.0;
    const double mach0_current = pt.M0;
    pt.P0 = P0_val;
    pt.V0 = mach0_current * a0_val;
    const GasProperties props0 = get_cp_gamma_air(T0_val);
    const double gamma0_val = props0.gamma;
    const double mach_term_0 = (gamma0_val - 1.0) / 2.0 * (mach0_current * mach0_current);
    const double Tt0_val = T0_val * (1.0 + mach_term_0);
    const double Pt0_freestream_val =
        P0_val * std::pow(1.0 + mach_term_0, gamma0_val / (gamma0_val - 1.0));
    g_.Ts[k0] = T0_val;
    g_.Ps[k0] = P0_val;
    g_.M[k0] = mach0_current;
    g_.Tt[k0] = Tt0_val;
    g_.Pt[k0] = Pt0_freestream_val;
    g_.Cp[k0] = props0.cp;
    g_.Gamma[k0] = gamma0_val;

    double Pt_ratio_inlet = 1.0;
    if (mach0_current > 1.0) {
      double Pt_ratio_shock = normal_shock_relations(mach0_current, gamma0_val).Pt_ratio;
      if (!(std::isfinite(Pt_ratio_shock) && Pt_ratio_shock <= 1.0)) Pt_ratio_shock = 0.9;
      Pt_ratio_inlet = Pt_ratio_shock * in_.eta_inlet;
    } else {
      Pt_ratio_inlet = 1.0 * in_.eta_inlet;
    }
    // Stored before the first possible exit, so even a point skipped at the inlet has its ratio.
    g_.Pt_loss_inlet_actual[pt.c] = Pt_ratio_inlet;
    const double Pt0_eff_after_inlet = Pt0_freestream_val * Pt_ratio_inlet;

    const double A0 = sz_.A0_engine;
    // At standstill the intake is taken to draw air at a tenth of the speed of sound: with density
    // 1.225 and 340 m/s that is 41.65 kg/s per m². pt.V0 stays as it is, so this assumed speed
    // adds no ram drag.
    const double ma = pt.V0 > 1e-6 ? (rho0_val * pt.V0) * A0 : (rho0_val * (0.1 * a0_val)) * A0;
    // Zero flow is allowed through; the test stops negative, infinite and NaN flows before they
    // reach the grid.
    if (!(std::isfinite(ma) && ma >= 0.0)) {
      write(console_, fmt::format("{}: Invalid mdot ({}). Skipping point.\n",
                                  point_tag("St0 Mdot", pt.alt, mach0_current), text::repr(ma)));
      return std::nullopt;
    }
    g_.ma_total[pt.c] = ma;
    pt.ma_total = ma;
    pt.mach = {in_.R_const, in_.tolerance, in_.max_iter, console_, pt.alt, mach0_current};

    g_.Tt[k2] = Tt0_val;
    g_.Pt[k2] = Pt0_eff_after_inlet * in_.eta_diff;
    // A NaN pressure passes this comparison, but the Mach solve below returns NaN for it and the
    // point ends there.
    if (g_.Pt[k2] <= 0.0) return std::nullopt;
    const StationMach st2 =
        iterate_mach_at_station(pt.mach, sz_.A[0], ma, g_.Pt[k2], g_.Tt[k2], "St2_CompInlet");
    // Only NaN ends the point. A choked duct returns Mach 1 and the march goes on with the full
    // captured flow. This is the one duct whose choking is recorded; the later ones use just the
    // Mach number.
    if (std::isnan(st2.M)) return std::nullopt;
    g_.M[k2] = st2.M;
    g_.Station2_Choked[pt.c] = st2.choked ? 1 : 0;
    g_.station_static_state(k2, DuctGas::air);
    return Flow{g_.Tt[k2], g_.Pt[k2], ma};
  }

  // Compressor exit, station 3.
  std::optional<Flow> compressor(const Point& pt, const Flow& s2) {
    const std::size_t k3 = pt.base + kSlot3;
    const double gammat_s2_for_s3 = get_cp_gamma_air(s2.Tt).gamma;
    if (in_.eta_comp_p <= 0.0) return std::nullopt;
    const double opr_base = std::max(1e-9, in_.OPR);
    g_.Tt[k3] =
        s2.Tt * std::pow(opr_base, (gammat_s2_for_s3 - 1.0) / (gammat_s2_for_s3 * in_.eta_comp_p));
    // OPR is used here without the floor, so a value of zero or less gives a pressure that the
    // next test rejects.
    g_.Pt[k3] = s2.Pt * in_.OPR;
    if (g_.Pt[k3] <= 0.0 || g_.Tt[k3] <= 0.0) return std::nullopt;
    const double M3 =
        iterate_mach_at_station(pt.mach, sz_.A[1], s2.mdot, g_.Pt[k3], g_.Tt[k3], "St3_CombInlet")
            .M;
    if (std::isnan(M3)) return std::nullopt;
    g_.M[k3] = M3;
    g_.station_static_state(k3, DuctGas::air);
    Flow s3{g_.Tt[k3], g_.Pt[k3], s2.mdot};
    // Enthalpy rise with the cp at each end: 1060 × 700 K − 1005 × 288 K gives about 452.6 kJ/kg.
    // It matches the form used at the design point.
    s3.work_comp = get_cp_gamma_air(s3.Tt).cp * s3.Tt - get_cp_gamma_air(s2.Tt).cp * s2.Tt;
    return s3;
  }

  // Combustor exit, station 4.
  std::optional<Flow> burner(const Point& pt, const Flow& s3) {
    const std::size_t k4 = pt.base + kSlot4;
    g_.Pt[k4] = s3.Pt * in_.pi_comb;
    // The burner exit temperature is prescribed, and the fuel flow follows from it.
    g_.Tt[k4] = in_.T4_set;
    if (g_.Pt[k4] <= 0.0 || g_.Tt[k4] <= 0.0) return std::nullopt;
    const double cpt4 = get_cp_gamma_hot(g_.Tt[k4]).cp;
    const double cpt3 = get_cp_gamma_air(s3.Tt).cp;
    const double f_num = cpt4 * g_.Tt[k4] - cpt3 * s3.Tt;
    const double f_den = in_.eta_comb * in_.LHV - cpt4 * g_.Tt[k4];
    // Divided before the check on purpose of the message: a zero denominator gives an infinite or
    // NaN value that is only printed, since the test below then skips the point.
    const double f_curr = f_num / f_den;
    // A ratio outside [0, 0.08], or one the energy balance cannot give, would leave a point
    // with thrust but no fuel: the point is skipped instead.
    if (!(f_num >= 0.0 && f_den > 0.001 && 0.0 <= f_curr && f_curr <= 0.08)) {
      write(console_,
            fmt::format("{}: No valid fuel-air ratio for Tt4={}K (f={}). Skipping point.\n",
                        point_tag("St4 FAR", pt.alt, pt.M0), text::fixed(g_.Tt[k4], 1),
                        text::fixed(f_curr, 4)));
      return std::nullopt;
    }
    // Stored before the Mach solve, so a point abandoned at this duct shows a fuel flow with a NaN
    // thrust.
    g_.mf[pt.c] = f_curr * s3.mdot;
    const double ma_gas_comb = s3.mdot * (1.0 + f_curr);
    const double M4 = iterate_mach_at_station(pt.mach, sz_.A[2], ma_gas_comb, g_.Pt[k4], g_.Tt[k4],
                                              "St4_TurbInlet", DuctGas::hot)
                          .M;
    if (std::isnan(M4)) return std::nullopt;
    g_.M[k4] = M4;
    g_.station_static_state(k4, DuctGas::hot);
    return Flow{g_.Tt[k4], g_.Pt[k4], ma_gas_comb, f_curr, s3.work_comp};
  }

  // Turbine exit, station 5, delivering the compressor work.
  std::optional<Flow> turbine(const Point& pt, const Flow& s4) {
    const std::size_t k5 = pt.base + kSlot5;
    double delta_h_turb_req = s4.work_comp / (1.0 + s4.f);
    if (delta_h_turb_req < 0.0) delta_h_turb_req = 0.0;
    const double Tt4_turb_in = s4.Tt;
    const GasProperties props_t4 = get_cp_gamma_hot(Tt4_turb_in);
    const double Tt5_start = Tt4_turb_in - delta_h_turb_req / props_t4.cp;
    // The turbine cannot supply the compressor work when the exit temperature it needs is not
    // above 1 K (the floor of the start value) or a mean-cp update falls to 0 K or below.
    double Tt5_unreachable = Tt5_start > 1.0 ? kNaN : Tt5_start;
    double Tt5_iter = std::max(1.0, Tt5_start);
    double Tt5_old = Tt5_iter + in_.turbine_tol * 10.0;
    std::int64_t iter_turb = 0;
    bool converged_turb = false;
    // NaN in Tt5_unreachable means that the work can still be met. A number there is the
    // temperature the turbine would need; it stops the loop, or keeps it from starting, and is
    // shown in the warning.
    while (std::isnan(Tt5_unreachable) && iter_turb < in_.max_iter_turb) {
      if (std::abs(Tt5_iter - Tt5_old) <= in_.turbine_tol) {
        converged_turb = true;
        break;
      }
      Tt5_old = Tt5_iter;
      const double cp_avg_iter = (props_t4.cp + get_cp_gamma_hot(Tt5_old).cp) / 2.0;
      const double Tt5_new = Tt4_turb_in - delta_h_turb_req / cp_avg_iter;
      if (Tt5_new <= 0.0) {
        Tt5_unreachable = Tt5_new;
        break;
      }
      // With no compressor work the start value is already the inlet temperature and the first
      // update equals it. The loop then ends here and the point goes on with that temperature.
      if (Tt5_new >= Tt4_turb_in) {
        Tt5_iter = Tt5_old;
        break;
      }
      Tt5_iter = Tt5_new;
      ++iter_turb;
    }
    if (!std::isnan(Tt5_unreachable)) {
      write(console_,
            fmt::format("{}: Turbine cannot supply the compressor work (Tt5 would be {}K). "
                        "Skipping point.\n",
                        point_tag("St5 Tt Iter", pt.alt, pt.M0), text::fixed(Tt5_unreachable, 1)));
      return std::nullopt;
    }
    if (!converged_turb) {
      write(console_,
            fmt::format("{}: Turbine Tt5 did not converge. Using {}K\n",
                        point_tag("St5 Tt Iter", pt.alt, pt.M0), text::fixed(Tt5_iter, 1)));
    }
    g_.Tt[k5] = Tt5_iter;
    const double g_avg_Pt5 = (props_t4.gamma + get_cp_gamma_hot(g_.Tt[k5]).gamma) / 2.0;
    g_.Pt[k5] = pt.P0;
    const double exp_den_Pt5 = (g_avg_Pt5 - 1.0) * in_.eta_turb_p;
    if (exp_den_Pt5 > 1e-9 && g_.Tt[k5] < Tt4_turb_in) {
      g_.Pt[k5] =
          s4.Pt * std::pow(std::max(1e-9, g_.Tt[k5] / Tt4_turb_in), g_avg_Pt5 / exp_den_Pt5);
    }
    // Keeps the nozzle from receiving gas below ambient pressure, however much the turbine has
    // expanded it.
    g_.Pt[k5] = std::max(g_.Pt[k5], pt.P0);
    const double M5 = iterate_mach_at_station(pt.mach, sz_.A[3], s4.mdot, g_.Pt[k5], g_.Tt[k5],
                                              "St5_NozzInlet", DuctGas::hot)
                          .M;
    if (std::isnan(M5)) return std::nullopt;
    g_.M[k5] = M5;
    g_.station_static_state(k5, DuctGas::hot);
    return Flow{g_.Tt[k5], g_.Pt[k5], s4.mdot, s4.f, s4.work_comp};
  }

  // Nozzle exit, station 6: ideal expansion to ambient pressure.
  std::optional<Jet> nozzle(const Point& pt, const Flow& s5) {
    const std::size_t c = pt.c, k6 = pt.base + kSlot6;
    const double Pt_noz_in = s5.Pt;
    const double Tt_noz_in = s5.Tt;
    const double gam = get_cp_gamma_hot(Tt_noz_in).gamma;
    const double P0_eff = std::max(pt.P0, 0.001);
    const double NPR = std::max(1.0, Pt_noz_in / P0_eff);
    // Pressure ratio at which the throat becomes sonic: for gamma 1.33 it is 1.165^4.03 ≈ 1.85, so
    // a ratio of 3 sets the flag. The tolerance counts a point just below the limit as choked.
    const double NPR_crit_choke = std::pow((gam + 1.0) / 2.0, gam / (gam - 1.0));
    g_.Nozzle_Choked_at_Throat[c] = NPR >= NPR_crit_choke - in_.tolerance ? 1 : 0;

    double M_exit = 0.0;
    if (NPR > 1.0) {
      const double term_M_base = std::pow(NPR, (gam - 1.0) / gam) - 1.0;
      M_exit = std::sqrt((2.0 / (gam - 1.0)) * term_M_base);
    }
    // The throat this point's flow would need when sonic, found anew for each point from its own
    // mass flow and total state.
    g_.A_throat_calc[c] = _calculate_throat_area(s5.mdot, Pt_noz_in, Tt_noz_in, gam, in_.R_const);
    double AR_calc_curr;
    // A jet at rest would need an endless exit area. The infinite ratio is stored, but the finite
    // test below keeps the exit area NaN.
    if (M_exit <= 1e-9) {
      AR_calc_curr = kInf;
    } else if (std::abs(M_exit - 1.0) < in_.tolerance) {
      AR_calc_curr = 1.0;
    } else {
      // Isentropic area ratio between exit and sonic throat. For gamma 1.4 and Mach 2 it is (1.8 /
      // 1.2)³ / 2 = 1.6875.
      const double r_b_ar = (1.0 + (gam - 1.0) / 2.0 * (M_exit * M_exit)) / ((gam + 1.0) / 2.0);
      const double powered = std::pow(r_b_ar, (gam + 1.0) / (2.0 * (gam - 1.0)));
      AR_calc_curr = std::isinf(powered) ? kNaN : (1.0 / M_exit) * powered;  // NaN on overflow
    }
    // The area relation has its minimum of 1 at Mach 1, so a ratio clearly below 1 at a sonic or
    // faster exit is raised to 1.
    if (std::isfinite(AR_calc_curr) && AR_calc_curr < 1.0 - in_.tolerance * 100.0 &&
        M_exit >= 1.0 - in_.tolerance) {
      AR_calc_curr = std::max(1.0, AR_calc_curr);
    }
    g_.AR_calc[c] = AR_calc_curr;
    const double throat = g_.A_throat_calc[c];
    if (std::isfinite(throat) && throat > 0.0 && std::isfinite(AR_calc_curr) &&
        AR_calc_curr > 0.0) {
      g_.A_exit_calc[c] = throat * AR_calc_curr;
    }

    const double mach_term_exit = (gam - 1.0) / 2.0 * (M_exit * M_exit);
    const double Ts_exit_ideal = std::max(1.0, Tt_noz_in / (1.0 + mach_term_exit));
    const GasProperties props6 = get_cp_gamma_hot(Ts_exit_ideal);
    const double a2_exit = props6.gamma * in_.R_const * Ts_exit_ideal;
    const double a_s_exit_ideal = a2_exit >= 0.0 ? std::sqrt(a2_exit) : 0.0;
    // Nozzle loss is charged to the speed alone; the total pressure and temperature stored for
    // station 6 are those of station 5.
    const double V_exit_actual = M_exit * a_s_exit_ideal * sqrt_eta_nozz_;
    g_.Ts[k6] = Ts_exit_ideal;
    g_.Ps[k6] = P0_eff;
    g_.M[k6] = M_exit;
    g_.Tt[k6] = Tt_noz_in;
    g_.Pt[k6] = Pt_noz_in;
    g_.Cp[k6] = props6.cp;
    g_.Gamma[k6] = props6.gamma;
    // The station 6 cells are already written at this point, so they can hold values while the
    // thrust stays NaN.
    if (!std::isfinite(V_exit_actual)) return std::nullopt;
    return Jet{s5.mdot, V_exit_actual};
  }

  // Net thrust and fuel consumption of the point.
  void thrust(const Point& pt, const Jet& jet) {
    const std::size_t c = pt.c;
    // There is no pressure term because the jet leaves at ambient pressure. With 50 kg/s of air,
    // 51.25 kg/s of gas at 900 m/s and flight at 250 m/s, the net thrust is 46125 − 12500 = 33625
    // N.
    double thrust = jet.mdot * jet.V - pt.ma_total * pt.V0;
    if (!std::isfinite(thrust)) thrust = kNaN;
    g_.F_total[c] = thrust;
    const double fuel = g_.mf[c];
    double tsfc = kNaN;
    if (std::isfinite(thrust) && thrust > 0.001 && std::isfinite(fuel) && fuel >= 0.0) {
      // Gives kg per newton and hour: 1.25 kg/s of fuel at 33625 N is about 0.134.
      tsfc = fuel * 3600.0 / thrust;
    } else if (thrust <= 0.001 && fuel >= 0.0 && fuel <= 1e-9) {
      // No thrust and practically no fuel counts as zero consumption. Fuel burnt without useful
      // thrust, or a NaN thrust, leaves the value NaN.
      tsfc = 0.0;
    }
    g_.TSFC[c] = std::isfinite(tsfc) ? tsfc : kNaN;
  }

  const Inputs& in_;
  const Sizing& sz_;
  const double sqrt_eta_nozz_;  // eta_nozz >= 0 or NaN here
  const ConsoleWriter* console_;
  Grids& g_;
};
}  // namespace

// The sizing, the nozzle and the Mach solve all take their sonic area from here. They check the
// result themselves before building on it.
double _calculate_throat_area(double mdot, double Pt, double Tt, double gamma, double R_gas_const) {
  return cycle_kernel::choked_throat_area(mdot, Pt, Tt, gamma, R_gas_const);
}

StationMach iterate_mach_at_station(const MachIterationContext& ctx, double target_A_val,
                                    double mdot_val, double Pt_in_val, double Tt_in_val,
                                    std::string_view station_name_str, DuctGas gas_type_str) {
  // The two outcomes differ for the march: NaN makes the component give the point up, while Mach 0
  // lets it go on.
  constexpr StationMach kUnusable{kNaN, false};
  constexpr StationMach kNoFlow{0.0, false};
  if (!(std::isfinite(target_A_val) && std::isfinite(mdot_val) && std::isfinite(Pt_in_val) &&
        std::isfinite(Tt_in_val)) ||
      target_A_val <= 0.0 || Pt_in_val <= 0.0 || Tt_in_val <= 0.0) {
    return kUnusable;
  }
  const double gamma_t = gas_properties(gas_type_str, Tt_in_val).gamma;
  if (gamma_t <= 1.0) return kUnusable;

  // Smallest area that can pass this flow at the given total state; comparing the duct with it
  // decides on choking before any iteration.
  const double A_star =
      _calculate_throat_area(mdot_val, Pt_in_val, Tt_in_val, gamma_t, ctx.R_const);
  const bool no_flow = std::abs(mdot_val) < 1e-9;
  if (!std::isfinite(A_star) || A_star < 0.0) {
    // Without flow, a sonic area that is NaN or close to zero is expected and means a gas at rest.
    // Any other bad area makes the duct unusable.
    return no_flow && (std::isnan(A_star) || std::abs(A_star) <= 1e-8) ? kNoFlow : kUnusable;
  }
  if (no_flow) return kNoFlow;
  if (A_star < 1e-12) return kUnusable;
  if (!(A_star > 1e-9)) {
    return std::abs(target_A_val) < 1e-9 && std::abs(A_star) < 1e-9 ? kNoFlow : kUnusable;
  }
  const double AR = target_A_val / A_star;
  // A duct of 0.30 m² against a sonic area of 0.32 m² gives 0.9375 and is choked. The next line
  // also counts ratios up to one tolerance above 1 as choked, so the iteration only sees ducts
  // with a subsonic solution.
  if (AR < 1.0 - ctx.tolerance) return {1.0, true};
  if (std::abs(AR - 1.0) < ctx.tolerance) return {1.0, true};

  // Damped fixed point on continuity; a failed guard or an arithmetic fault (a result
  // that is not finite) ends the loop unconverged with M unchanged.
  const cycle_kernel::DuctFlow flow{target_A_val, mdot_val, Pt_in_val, Tt_in_val, ctx.R_const};
  // Lets each continuity pass take gamma at the static temperature it has reached, from the table
  // for the duct's own gas.
  const auto static_gamma = [gas_type_str](double Ts) {
    return gas_properties(gas_type_str, Ts).gamma;
  };
  const cycle_kernel::FixedPointMach fp = cycle_kernel::damped_fixed_point_mach(
      ctx.tolerance, ctx.max_iter, 0.9999, [&](double M) -> std::optional<double> {
        const cycle_kernel::ContinuityPass pass =
            cycle_kernel::continuity_pass(flow, gamma_t, M, static_gamma, {});
        if (pass.end != cycle_kernel::PassEnd::ok) return std::nullopt;
        return pass.M;
      });
  // An unconverged solve is not a failure: the last Mach number is logged and used.
  if (!fp.converged) {
    write(ctx.console, fmt::format("{}: M-Iter did not converge. Using {}\n",
                                   point_tag(station_name_str, ctx.current_alt, ctx.current_m0),
                                   text::fixed(fp.M, 4)));
  }
  // Caps the result just below sonic, at 0.9999 for a tolerance of 0.001, so a positive tolerance
  // keeps an exact 1.0 for choked ducts.
  const double final_M = std::max(0.0, std::min(fp.M, 1.0 - ctx.tolerance * 0.1));
  return std::isfinite(final_M) && final_M >= 0.0 ? StationMach{final_M, false} : kUnusable;
}

// Reads the inputs, sizes the engine at the design point, marches the grid and packs the record,
// in that order because each stage needs the one before. Errors are not caught here, so bad inputs
// or areas reach the caller as exceptions.
Record run_analysis(const Record& p, const ConsoleWriter& console_writer_callback,
                    std::stop_token stop) {
  const ConsoleWriter* console = &console_writer_callback;
  Inputs in = read_inputs(p);

  write(console, "--- Starting Turbojet Analysis Calculations ---\n");
  const std::size_t num_alt = in.Alt_vec.size();
  const std::size_t num_mach = in.Mach_vec.size();
  Grids g(num_alt, num_mach);

  const DesignPoint design = design_point(in, console);
  Sizing sizing = size_engine(in, design, console);

  write(console, "--- Starting Main Off-Design Analysis Loop ---\n");
  // The march object refers to the inputs, sizing and grids, so none of them may be moved from
  // until this call has returned. The callback logs the altitude whose index it receives.
  cycle_kernel::march_grid(
      num_alt, num_mach, stop, PointMarch(in, sizing, console, g), [&](std::size_t i) {
        write(console, fmt::format("Completed Altitude: {} m\n", text::fixed(in.Alt_vec[i], 0)));
      });
  write(console, "--- Main Analysis Loop Completed ---\n");

  const Shape grid{num_alt, num_mach};
  const Shape stations{num_alt, num_mach, kNumStations};
  // These helpers empty the grid they are given, so each grid can go into the record once and must
  // not be read afterwards.
  auto grid2 = [&](std::vector<double>& v) { return Array::from_data(grid, std::move(v)); };
  auto grid3 = [&](std::vector<double>& v) { return Array::from_data(stations, std::move(v)); };
  auto flags = [&](std::vector<std::uint8_t>& v) {
    return BoolArray::from_data(grid, std::move(v));
  };

  engine_layout::RecordBuilder r(kLayout);
  // From here on the sweep vectors are spent. The shapes above were built from sizes saved before
  // the move.
  r.set("Mach_vec", Array::vector(std::move(in.Mach_vec)));
  r.set("Alt_vec", Array::vector(std::move(in.Alt_vec)));
  r.set("F_total", grid2(g.F_total));
  r.set("TSFC", grid2(g.TSFC));
  r.set("mf", grid2(g.mf));
  r.set("ma_total", grid2(g.ma_total));
  r.set("M", grid3(g.M));
  r.set("Ts", grid3(g.Ts));
  r.set("Ps", grid3(g.Ps));
  r.set("Tt", grid3(g.Tt));
  r.set("Pt", grid3(g.Pt));
  r.set("Cp", grid3(g.Cp));
  r.set("Gamma", grid3(g.Gamma));
  r.set("AR_calc", grid2(g.AR_calc));
  r.set("A_exit_calc", grid2(g.A_exit_calc));
  r.set("A_throat_calc", grid2(g.A_throat_calc));
  r.set("Station2_Choked", flags(g.Station2_Choked));
  // The key is spelled with a capital "At", unlike the grid member, so a search for one does not
  // find the other.
  r.set("Nozzle_Choked_At_Throat", flags(g.Nozzle_Choked_at_Throat));
  r.set("Pt_loss_inlet_actual", grid2(g.Pt_loss_inlet_actual));
  // Moving the areas out leaves the separate throat member intact for the next line.
  r.set("Actual_Areas", std::move(sizing.Actual_Areas));
  r.set("Fixed_A_throat_engine", sizing.Fixed_A_throat_engine);
  return r.take();
}

}  // namespace orv::turbojet_engine_calculations
