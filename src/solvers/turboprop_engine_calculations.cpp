// Turboprop cycle solver: design-point sizing and the altitude × Mach operating sweep.
#include "solvers/turboprop_engine_calculations.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/error.h"
#include "core/text.h"
#include "solvers/engine_layout.h"
#include "solvers/solver_input_limits.h"
#include "thermo/cycle_kernel.h"
#include "thermo/turboprop_helpers.h"

namespace orv::turboprop_engine_calculations {

namespace {

namespace limits = solver_input_limits;
using turboprop_helpers::get_cp_gamma_air;
using turboprop_helpers::get_cp_gamma_hot;
using turboprop_helpers::isa_atmosphere;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr const engine_layout::Layout& kLayout = engine_layout::kTurboprop;
constexpr std::size_t kNumStations = kLayout.num_slots;
// Slots for the station index of the Grids arrays, taken from the shared layout that also drives
// the results record, so sweep code must index through these names and not through literal
// numbers.
constexpr std::size_t kSt0 = engine_layout::slot(kLayout, 0);
constexpr std::size_t kSt1 = engine_layout::slot(kLayout, 1);
constexpr std::size_t kSt2 = engine_layout::slot(kLayout, 2);
constexpr std::size_t kSt3 = engine_layout::slot(kLayout, 3);
constexpr std::size_t kSt4 = engine_layout::slot(kLayout, 4);
constexpr std::size_t kSt5 = engine_layout::slot(kLayout, 5);
// The station iteration evaluates continuity between these two bounds, strictly inside 0 to 1. The
// upper bound doubles as the choking probe: a flow that still asks for a higher Mach number at
// 0.9999 does not fit the area.
constexpr double kMachClipLow = 1e-6;
constexpr double kMachClipHigh = 0.9999;

GasProperties gas_props(bool hot, double T) {
  return hot ? get_cp_gamma_hot(T) : get_cp_gamma_air(T);
}

// --- Math on plain numbers: overflow and domain errors raise instead of leaving inf/NaN ---

// Failures name their operands.
constexpr cycle_kernel::CheckedTexts kTexts{.overflow_names_operands = true,
                                            .sqrt_names_operand = true};

double checked_pow(double base, double exponent) {
  return cycle_kernel::checked_pow(base, exponent, kTexts);
}

double checked_square(double x) { return checked_pow(x, 2.0); }

double checked_sqrt(std::string_view what, double x) {
  return cycle_kernel::checked_sqrt(x, kTexts, what);
}

// --- Sweep construction ---

bool is_close(double a, double b) { return std::abs(a - b) <= 1e-8 + 1e-5 * std::abs(b); }

// start, start + step, ... up to end (widened by 1e-9 in the step's direction); a step within
// 1e-8 of zero gives the single value start when start <= end or start is a hair above end.
std::vector<double> build_sweep(double start, double step, double end, const char* name) {
  // With a step of zero the end value is ignored: start 0.3, step 0, end 0.8 gives just {0.3}. A
  // start clearly above the end gives an empty list, which run_analysis turns into a ValueError.
  if (is_close(step, 0.0)) {
    if (start <= end || is_close(start, end)) return {start};
    return {};
  }
  return limits::sweep_values(start, end, step, name);
}

// --- Station Mach iteration ---

struct MachSettings {
  std::int64_t max_iter;  // pass limit
  double tolerance;       // convergence tolerance on the Mach number
};

MachSettings mach_settings(const Record& p) {
  // Both keys are optional and these are the defaults. The "tolerance" key is also read by
  // design_point, where it serves as the margin of the nozzle tests, so changing that input moves
  // both.
  MachSettings s{50, 1e-6};
  if (p.contains("max_iter")) s.max_iter = limits::iteration_limit(p, "max_iter");
  if (p.contains("tolerance")) s.tolerance = p.number("tolerance");
  return s;
}

std::string station_tag(int station, double alt, double mach0) {
  return fmt::format("St{} Mach, Alt={}, M0={}", station, text::fixed(alt, 0),
                     text::fixed(mach0, 2));
}

// One continuity pass at the clipped Mach number Mc: the Mach number at which the flow passes
// the area with the static state at Mc; nullopt when the pass breaks off. A result that is not
// finite (overflow, division by zero) breaks it off as well.
std::optional<double> continuity_mach(double Mc, double area, double mdot, double Pt, double Tt,
                                      double R, bool hot, double gamma_t) {
  // The total temperature stays fixed during the iteration, so gamma_t is passed in once, while
  // the gamma at the static temperature has to be looked up again for each trial Mach number.
  const auto static_gamma = [hot](double Ts) { return gas_props(hot, Ts).gamma; };
  const cycle_kernel::ContinuityPass pass =
      cycle_kernel::continuity_pass({area, mdot, Pt, Tt, R}, gamma_t, Mc, static_gamma, {});
  if (pass.end != cycle_kernel::PassEnd::ok) return std::nullopt;
  return pass.M;
}

// Results that need no iteration: NaN for inputs that give no Mach number, 0.0 for a
// negligible flow; nullopt when the iteration must run, with gamma_t the gamma at Tt.
std::optional<double> direct_station_mach(double area, double mdot, double Pt, double Tt, bool hot,
                                          double& gamma_t) {
  // Validity comes before the negligible-flow shortcut, so a zero area with zero flow yields NaN
  // and not 0.0. Solve_station abandons a point on NaN, whereas 0.0 is a solved station with gas
  // at rest.
  if (!std::isfinite(area) || !std::isfinite(mdot) || !std::isfinite(Pt) || !std::isfinite(Tt) ||
      area <= 0.0 || Pt <= 0.0 || Tt <= 0.0 || mdot < 0.0) {
    return kNaN;
  }
  if (std::abs(mdot) < 1e-9) return 0.0;
  // Written just before the last check: on the NaN and 0.0 returns above, gamma_t keeps the
  // caller's value and must not be used.
  gamma_t = gas_props(hot, Tt).gamma;
  if (gamma_t <= 1.0) return kNaN;
  return std::nullopt;
}

// Damped fixed-point iteration on continuity, for inputs that passed direct_station_mach.
double iterate_station_mach(double area, double mdot, double Pt, double Tt, double gamma_t,
                            int station, double alt, double mach0, double R, bool hot,
                            const MachSettings& settings, const ConsoleWriter& out) {
  const double tol = settings.tolerance;
  double guess = 0.5;
  // Starts a full Mach unit away from the guess so that the convergence test at the loop head does
  // not pass before the first continuity pass, given a tolerance below 1.
  double previous = guess + 1.0;
  std::int64_t passes = 0;
  bool converged = false;
  bool broken_off = false;
  bool choked = false;
  while (passes < settings.max_iter) {
    // Guess and previous differ by half of what continuity asked for, because of the damping
    // below. A tolerance of 1e-6 therefore accepts a continuity mismatch of up to 2e-6 in Mach
    // number.
    if (std::abs(guess - previous) <= tol) {
      converged = true;
      break;
    }
    const double Mc = std::max(kMachClipLow, std::min(guess, kMachClipHigh));
    previous = Mc;
    const std::optional<double> M_new = continuity_mach(Mc, area, mdot, Pt, Tt, R, hot, gamma_t);
    if (!M_new) {
      // Falls back to the last clipped Mach number, which is finite. The station then ends with
      // the non-convergence warning and a usable value, and the point carries on.
      guess = Mc;
      broken_off = true;
      break;
    }
    // Moves half way towards the continuity result, which damps oscillation. From Mc = 0.5 with a
    // result of 0.3 the next guess is 0.4, not 0.3.
    guess = Mc + 0.5 * (*M_new - Mc);
    ++passes;
    // Held at the upper clip while continuity asks for more: every further pass repeats this
    // one, so the station cannot pass the flow.
    if (Mc == kMachClipHigh && *M_new > Mc && !(std::abs(guess - Mc) <= tol)) {
      choked = true;
      break;
    }
  }
  // Needed for a flow that was still creeping towards the clip when the passes ran out: one extra
  // evaluation at the clip itself tells a choked station from a merely slow iteration. A pass that
  // broke off is excluded, since it says nothing about capacity.
  if (!converged && !broken_off && !choked && passes > 0) {
    // Pass limit reached: the flow is choked when it does not fit even at the upper clip,
    // however close to the clip continuity asks to be.
    const std::optional<double> M_top =
        continuity_mach(kMachClipHigh, area, mdot, Pt, Tt, R, hot, gamma_t);
    if (M_top && *M_top > kMachClipHigh) choked = true;
  }
  if (choked) {
    write_console(out, fmt::format("Warn [{}]: Choked, mass flow exceeds the station's capacity. "
                                   "Using M=1.0000.\n",
                                   station_tag(station, alt, mach0)));
    // A choked station is reported as exactly sonic and not as NaN, so solve_station still finds
    // its static state and the sweep goes on with the unreduced mass flow.
    return 1.0;
  }
  if (!converged) {
    write_console(out, fmt::format("Warn [{}]: Iteration did not converge (M~{}).\n",
                                   station_tag(station, alt, mach0), text::fixed(guess, 4)));
  }
  // Reached by converged and unconverged stations alike; the latter differ only by the warning
  // above. The floor keeps a negative Mach number from reaching the static-state formulas.
  return std::max(0.0, guess);
}

// --- Inputs, design point and sweep ---

struct Inputs {
  double R, LHV, OPR, TPR, T4_set, eta_prop, eta_gearbox, eta_diff, eta_comp_p, eta_comb, pi_comb,
      eta_turb_p, eta_nozz, target_thrust_des, alt_des, mach_des;
  // Index k here, in kAreaRatioKeys, in kDuctAreaKeys and in Design::duct means the same duct, so
  // the four must keep one order.
  std::array<double, 4> area_ratios;  // A1/A0, A3/A0, A4/A0, A5/A0
};

constexpr std::array<const char*, 4> kAreaRatioKeys = {"area_ratio_A1A0", "area_ratio_A3A0",
                                                       "area_ratio_A4A0", "area_ratio_A5A0"};
// The number in the key is not the station number: the sweep uses A1 at station 1, A3 at station 2
// (compressor exit), A4 at station 3 (combustor exit) and A5 at station 4 (turbine exit).
constexpr std::array<const char*, 4> kDuctAreaKeys = {"A1", "A3", "A4", "A5"};

// Result of design_point. The duct areas are held twice: in the record that goes out with the
// results and in an array the sweep indexes directly. The throat is reported but does not
// constrain the sweep, which works out the throat each operating point needs.
struct Design {
  Record areas;                // A0, A1, A3, A4, A5, A_core_throat_fixed [m²]
  double A0;                   // capture area [m²]
  std::array<double, 4> duct;  // A1, A3, A4, A5 [m²]
  double throat;               // design core-nozzle throat [m²]
  double tolerance;            // nozzle-test tolerance of the operating points
  double sqrt_eta_nozz;        // nozzle velocity factor
};

// Sizes the engine for the target thrust at the design altitude and Mach number.
Design design_point(const Inputs& in, const Record& p, const ConsoleWriter& out) {
  write_console(out,
                "--- Calculating Reference Area and Design Core Throat Area (Design Point) ---\n");
  // An altitude the atmosphere model rejects with a ValueError ends the whole run here, since
  // nothing catches it; in the sweep the same error costs one point.
  const IsaResult atm = isa_atmosphere(in.alt_des);
  const double V0 = in.mach_des * atm.a;
  // The operating points' speed floors: a static engine draws its air in at 5 % of the speed of
  // sound, and the propeller divides by at least 30 m/s.
  const double V_intake = V0 > 1e-6 ? V0 : 0.05 * atm.a;
  const double V_prop = std::max(V0, 30.0);

  // Stations 0 to 2.
  const double g0 = get_cp_gamma_air(atm.T).gamma;
  // Ratio of total to static temperature. With gamma 1.4 and Mach 0.5 it is 1 + 0.2 · 0.25 = 1.05,
  // and the total pressure below rises by 1.05^3.5, about 1.19.
  const double ram = 1.0 + (g0 - 1.0) / 2.0 * checked_square(in.mach_des);
  const double Tt0 = atm.T * ram;
  // The exponent divides by gamma - 1, so a gamma within 1e-9 of 1 skips the ram pressure rise.
  const double Pt0 = std::abs(g0 - 1.0) > 1e-9 ? atm.P * checked_pow(ram, g0 / (g0 - 1.0)) : atm.P;
  // The diffuser value multiplies the total pressure directly, so it acts as a pressure recovery
  // factor. Total temperature passes unchanged because no heat or work is exchanged.
  const double Pt1 = Pt0 * in.eta_diff;
  const double Tt1 = Tt0;
  const auto [cp1, g1] = get_cp_gamma_air(Tt1);
  if (g1 <= 1.0 || in.eta_comp_p <= 0.0) {
    throw ValueError("Invalid g1_d or eta_comp_p for design St2.");
  }
  // Keeps the base of the power positive; the pressure below still uses the OPR as given.
  const double opr_base = std::max(in.OPR, 1e-9);
  // Polytropic compression: dividing the exponent by the efficiency makes a lossy compressor
  // hotter. With OPR 10, gamma 1.4 and efficiency 0.9 the exponent is 0.4 / 1.26 = 0.317 and the
  // temperature ratio 2.08, against 1.93 without losses.
  const double Tt2 = Tt1 * checked_pow(opr_base, (g1 - 1.0) / (g1 * in.eta_comp_p));
  const double Pt2 = Pt1 * in.OPR;
  const double cp2 = get_cp_gamma_air(Tt2).cp;

  // Combustor, station 3.
  const double Pt3 = Pt2 * in.pi_comb;
  const double Tt3 = in.T4_set;
  const auto [cp3, g3] = get_cp_gamma_hot(Tt3);
  // Heat balance per kg of air: cp2·Tt2 + f·eta_comb·LHV = (1 + f)·cp3·Tt3, solved for f. With
  // 0.62 and 1.61 MJ/kg for the two gas states and 42.5 MJ/kg of released heat, f = 0.99 / 40.89,
  // about 0.024. Sweep::burner repeats this balance, so change both together.
  const double f_n = cp3 * Tt3 - cp2 * Tt2;
  const double f_d = in.eta_comb * in.LHV - cp3 * Tt3;
  const double f = f_n / f_d;
  // Written as a negated list of requirements so that NaN, which fails each comparison, is
  // rejected too. A negative numerator means the compressor exit already carries more heat than
  // the turbine inlet setting allows.
  if (!(f_n >= 0.0 && f_d > 0.001 && std::isfinite(f) && f >= 0.0 && f <= 0.08)) {
    throw ValueError(fmt::format(
        "Design fuel-air ratio out of range (f={}, allowed 0 to 0.08) for T4_set={} K after "
        "a compressor exit at {} K.",
        text::fixed(f, 4), text::fixed(Tt3, 2), text::fixed(Tt2, 2)));
  }

  // Turbine, station 4.
  const double Pt4 = Pt3 / in.TPR;
  // First estimate with the gamma at the turbine inlet, refined by the loop below. With TPR 8,
  // gamma 1.33 and efficiency 0.9 the exponent is 0.223 and the temperature ratio 0.63, so 1400 K
  // drops to about 880 K. Here the efficiency multiplies the exponent, so losses leave the exit
  // gas hotter.
  double Tt4 = (in.TPR > 0.0 && g3 > 1.0)
                   ? Tt3 * checked_pow(1.0 / in.TPR, (g3 - 1.0) * in.eta_turb_p / g3)
                   : Tt3 * 0.7;
  Tt4 = std::max(1.0, Tt4);
  const std::int64_t max_iter_turb =
      p.contains("max_iter_turb") ? limits::iteration_limit(p, "max_iter_turb") : 50;
  const double turbine_tol = p.contains("turbine_tol") ? p.number("turbine_tol") : 0.1;
  bool converged = false;
  // The exit temperature depends on the mean gamma, which depends on the exit temperature. Each
  // pass takes the mean of inlet and last exit and recomputes the exit, until the change falls
  // below turbine_tol in kelvin.
  for (std::int64_t pass = 0; pass < max_iter_turb; ++pass) {
    const double prev = Tt4;
    const GasProperties in_props = get_cp_gamma_hot(Tt3);
    const GasProperties out_props = get_cp_gamma_hot(prev);
    const double cp_avg = (in_props.cp + out_props.cp) / 2.0;
    const double g_avg = (in_props.gamma + out_props.gamma) / 2.0;
    // No expansion can be computed from these values. Leaving the loop keeps the estimate made so
    // far, and the warning after the loop reports it.
    if (cp_avg <= 0.0 || g_avg <= 1.0 || in.TPR <= 0.0 || in.eta_turb_p <= 0.0) break;
    const double exponent = (g_avg - 1.0) * in.eta_turb_p / g_avg;
    const double Tt4_new =
        (in.TPR > 0.0 && exponent > 0.0) ? Tt3 * checked_pow(1.0 / in.TPR, exponent) : Tt3 * 0.6;
    // An exit hotter than the inlet by more than the tolerance is no expansion, so the previous
    // estimate is restored.
    if (Tt4_new <= 0.0 || !std::isfinite(Tt4_new) || Tt4_new > Tt3 + turbine_tol) {
      Tt4 = prev;
      break;
    }
    Tt4 = Tt4_new;
    if (std::abs(Tt4 - prev) < turbine_tol) {
      converged = true;
      break;
    }
  }
  if (!converged) {
    write_console(
        out,
        fmt::format("Warning (Design St4): Turbine Tt4_d iteration did not converge. Using {}K.\n",
                    text::fixed(Tt4, 2)));
  }
  const auto [cp4, g4] = get_cp_gamma_hot(Tt4);

  // Work, shaft power and propeller, per unit core air flow.
  const double work_comp = cp2 * Tt2 - cp1 * Tt1;
  const double work_turb = cp3 * Tt3 - cp4 * Tt4;
  const double f_p1 = 1.0 + f;
  // Compressor work is per kg of air and turbine work per kg of gas, so the former is divided by 1
  // + f before subtracting. With 320 kJ/kg of air, f = 0.025 and 600 kJ/kg of gas this leaves
  // 287.8 kJ/kg of gas, and multiplying by 1 + f gives 295 kJ per kg of air. A turbine too weak
  // for its compressor gives zero shaft power, not a negative one.
  const double work_shaft_gas = std::max(0.0, work_turb - work_comp / f_p1);
  const double P_shaft_pm = work_shaft_gas * f_p1 * in.eta_gearbox;
  // Thrust is power times efficiency over speed. 200 kW at efficiency 0.8 gives 1600 N at 100 m/s,
  // and 5333 N at rest because the speed is then taken as 30 m/s; without that floor static thrust
  // would be infinite.
  const double F_prop_pm = P_shaft_pm > 0.0 ? P_shaft_pm * in.eta_prop / V_prop : 0.0;

  // Core nozzle, expanded fully to the ambient pressure.
  const double tol = p.contains("tolerance") ? p.number("tolerance") : 1e-6;
  // A turbine exit pressure at or below ambient gives a ratio of 1, which leaves M_exit at 0: the
  // jet stands still and no reverse flow is computed.
  const double NPR = std::max(1.0, Pt4 / std::max(atm.P, 0.001));
  double M_exit = 0.0;
  if (g4 > 1.0 && NPR > 1.0 + tol && std::abs(g4 - 1.0) > 1e-6) {
    // Isentropic expansion to ambient. With a pressure ratio of 2 and gamma 1.33, 2^0.248 - 1 =
    // 0.188 and M_exit is about 1.07. The Mach number may exceed 1, since the nozzle is taken as
    // fully expanding.
    const double term = std::pow(NPR, (g4 - 1.0) / g4) - 1.0;
    if (term >= -tol) M_exit = std::sqrt(std::max(0.0, 2.0 / (g4 - 1.0) * term));
  }
  const double Ts_exit = std::max(1.0, Tt4 / (1.0 + (g4 - 1.0) / 2.0 * (M_exit * M_exit)));
  const double g_exit = get_cp_gamma_hot(Ts_exit).gamma;
  const double a_exit = std::sqrt(std::max(0.0, g_exit * in.R * Ts_exit));
  // The efficiency applies to the jet's kinetic energy, so the velocity carries its square root:
  // 0.9 becomes 0.949. It is taken once here, where a negative input raises an error naming
  // eta_nozz, and the sweep reuses it.
  const double sqrt_eta_nozz = checked_sqrt("eta_nozz", in.eta_nozz);
  const double V_core = M_exit * a_exit * sqrt_eta_nozz;
  // Ram drag uses the true flight speed and not V_intake, so an engine at rest has none although
  // it draws in air. No pressure term is needed because the jet leaves at ambient pressure.
  const double F_core_pm = f_p1 * V_core - V0;
  const double F_total_pm = F_prop_pm + F_core_pm;

  // Sizing.
  if (!(in.target_thrust_des > 0.0)) {
    throw ValueError(fmt::format("Target design thrust must be positive, got {} N.",
                                 text::repr(in.target_thrust_des)));
  }
  // Divides before the checks: a zero thrust per unit flow gives infinity here, which the test
  // below rejects. Example: 10000 N at 2000 N/(kg/s) needs 5 kg/s, and with 1.225 kg/m³ and 100
  // m/s the capture area is 0.041 m².
  const double ma_core_req = in.target_thrust_des / F_total_pm;
  double A0 = ma_core_req / (atm.rho * V_intake);
  if (!(F_total_pm > 0.001 && std::isfinite(ma_core_req) && ma_core_req > 0.0 &&
        std::isfinite(A0) && A0 > 0.0)) {
    throw ValueError(fmt::format(
        "Design point cannot be sized for the target thrust: thrust per unit core air flow is "
        "{} N/(kg/s) at Alt={} m, M={}.",
        text::fixed(F_total_pm, 4), text::fixed(in.alt_des, 0), text::fixed(in.mach_des, 2)));
  }
  A0 = std::max(A0, 1e-6);
  write_console(out, fmt::format(" Calculated Ref Area A0: {} m^2\n", text::fixed(A0, 4)));

  const double ma_gas = ma_core_req * f_p1;
  double throat = _calculate_throat_area(ma_gas, Pt4, Tt4, g4, in.R);
  // If no positive, finite throat comes back, 15 % of the capture area is used, so the reported
  // design throat is a usable number in either case.
  if (!(std::isfinite(throat) && throat > 0.0)) throat = A0 * 0.15;
  throat = std::max(throat, 1e-6);
  write_console(out, fmt::format(" Design Core Noz Throat: {} m^2\n", text::fixed(throat, 4)));

  Design d;
  d.A0 = A0;
  d.areas.set("A0", A0);
  for (std::size_t k = 0; k < kDuctAreaKeys.size(); ++k) {
    d.duct[k] = in.area_ratios[k] * A0;
    d.areas.set(kDuctAreaKeys[k], d.duct[k]);
  }
  d.areas.set("A_core_throat_fixed", throat);
  d.throat = throat;
  d.tolerance = tol;
  d.sqrt_eta_nozz = sqrt_eta_nozz;
  return d;
}

// Result grids, filled in place by the sweep.
struct Grids {
  // Cells start as NaN, so whatever a skipped or abandoned point did not reach stays NaN in the
  // results. The choking flag has no such marker: false can mean unchoked or not solved, and is to
  // be read together with the other grids.
  Grids(std::size_t na, std::size_t nm)
      : Tt({na, nm, kNumStations}, kNaN),
        Pt({na, nm, kNumStations}, kNaN),
        Ts({na, nm, kNumStations}, kNaN),
        Ps({na, nm, kNumStations}, kNaN),
        M({na, nm, kNumStations}, kNaN),
        Cp({na, nm, kNumStations}, kNaN),
        Gamma({na, nm, kNumStations}, kNaN),
        F_core({na, nm}, kNaN),
        F_prop({na, nm}, kNaN),
        F_total({na, nm}, kNaN),
        P_shaft({na, nm}, kNaN),
        TSFC({na, nm}, kNaN),
        PSFC({na, nm}, kNaN),
        mf({na, nm}, kNaN),
        ma_core({na, nm}, kNaN),
        A_core_exit_calc({na, nm}, kNaN),
        A_core_throat_calc({na, nm}, kNaN),
        AR_core_calc({na, nm}, kNaN),
        core_choked({na, nm}, false) {}

  Array Tt, Pt, Ts, Ps, M, Cp, Gamma;
  Array F_core, F_prop, F_total, P_shaft, TSFC, PSFC, mf, ma_core, A_core_exit_calc,
      A_core_throat_calc, AR_core_calc;
  BoolArray core_choked;
};

// One operating point on its way through the engine.
struct Point {
  // Built from the indices, altitude and Mach number; free_stream fills in the remaining fields.
  // Later components receive it as const and rely on those values.
  std::size_t i = 0, j = 0;  // Altitude and Mach index.
  double alt = 0.0;          // Altitude [m].
  double mach0 = 0.0;        // Flight Mach number.
  double V0 = 0.0;           // Flight speed [m/s].
  double P0_eff = 0.0;       // Ambient pressure the nozzle expands to [Pa].
  double ma = 0.0;           // Core air flow [kg/s].
};

// Gas leaving a component.
struct Flow {
  double Tt = 0.0;         // Total temperature [K].
  double Pt = 0.0;         // Total pressure [Pa].
  double mdot = 0.0;       // Mass flow [kg/s].
  // Counted per kg of air, unlike the turbine work. Burner and turbine build a new Flow and have
  // to copy this value across; left at 0, the propeller would be credited with the power that
  // drives the compressor.
  double work_comp = 0.0;  // Specific compressor work [J/kg].
  double work_turb = 0.0;  // Specific turbine work [J/kg of gas].
};

// Jet leaving the core nozzle.
struct Jet {
  double mdot;  // Mass flow [kg/s].
  double V;     // Velocity [m/s].
};

// Solves the operating points of the sweep into the grids, one member per engine component.
// A component returns the gas it hands on, or nullopt when the point is abandoned; a point
// abandoned after the free stream ends its altitude row.
class Sweep {
 public:
  // Keeps references to its arguments, so they must outlive the march over the grid. Results go
  // straight into the caller's grids.
  Sweep(const Inputs& in, const Design& design, const Record& p, const ConsoleWriter& out, Grids& g,
        const std::vector<double>& alt_values, const std::vector<double>& mach_values)
      : in_(in),
        design_(design),
        p_(p),
        out_(out),
        g_(g),
        mach_(mach_settings(p)),
        alt_values_(alt_values),
        mach_values_(mach_values) {}

  // The order is fixed by more than the Flow passed along: propeller reads the fuel flow that
  // burner stored in the grids, and thrust reads the fuel flow, shaft power and propeller thrust.
  // A point that fails part way keeps what earlier components have written.
  cycle_kernel::PointEnd operator()(std::size_t i, std::size_t j) {
    constexpr auto ends = cycle_kernel::PointEnd::end_row;
    Point pt{i, j, alt_values_[i], mach_values_[j]};
    std::optional<Flow> s = free_stream(pt);
    if (!s) return cycle_kernel::PointEnd::next_point;
    s = inlet(pt, *s);
    if (s) s = compressor(pt, *s);
    if (s) s = burner(pt, *s);
    if (s) s = turbine(pt, *s);
    if (s) s = propeller(pt, *s);
    if (!s) return ends;
    const std::optional<Jet> jet = nozzle(pt, *s);
    if (!jet) return ends;
    thrust(pt, *jet);
    return cycle_kernel::PointEnd::next_point;
  }

 private:
  std::optional<Flow> free_stream(Point& pt);
  std::optional<Flow> inlet(const Point& pt, const Flow& s0);
  std::optional<Flow> compressor(const Point& pt, const Flow& s1);
  std::optional<Flow> burner(const Point& pt, const Flow& s2);
  std::optional<Flow> turbine(const Point& pt, const Flow& s3);
  std::optional<Flow> propeller(const Point& pt, const Flow& s4);
  std::optional<Jet> nozzle(const Point& pt, const Flow& s4);
  void thrust(const Point& pt, const Jet& jet);

  // Station pattern for a duct station whose totals are already in the grids.
  bool solve_station(std::size_t i, std::size_t j, std::size_t slot, std::size_t area_idx,
                     double mdot, bool hot, double alt, double mach0);
  bool solve_station(const Point& pt, std::size_t slot, std::size_t area_idx, double mdot,
                     bool hot) {
    return solve_station(pt.i, pt.j, slot, area_idx, mdot, hot, pt.alt, pt.mach0);
  }
  std::int64_t max_iter_turb() {
    // Looked up when the first point reaches the turbine and then kept for the remaining points.
    // The turbine tolerance works the same way.
    if (!max_iter_turb_) max_iter_turb_ = limits::iteration_limit(p_, "max_iter_turb");
    return *max_iter_turb_;
  }
  double turbine_tol() {
    if (!turbine_tol_) turbine_tol_ = p_.number("turbine_tol");
    return *turbine_tol_;
  }

  const Inputs& in_;
  const Design& design_;
  const Record& p_;
  const ConsoleWriter& out_;
  Grids& g_;
  MachSettings mach_;
  const std::vector<double>& alt_values_;
  const std::vector<double>& mach_values_;
  std::optional<std::int64_t> max_iter_turb_;
  std::optional<double> turbine_tol_;
};

// The caller must have written Tt and Pt of this slot first, since they are read back from the
// grids. The slot number also serves as the station number in warnings. Results are stored before
// the return value is formed, so a failed station still shows how far it got; false makes the
// component abandon the point.
bool Sweep::solve_station(std::size_t i, std::size_t j, std::size_t slot, std::size_t area_idx,
                          double mdot, bool hot, double alt, double mach0) {
  const double Tt = g_.Tt(i, j, slot);
  const double Pt = g_.Pt(i, j, slot);
  const double area = design_.duct[area_idx];
  double gamma_t = kNaN;
  const std::optional<double> direct = direct_station_mach(area, mdot, Pt, Tt, hot, gamma_t);
  const double M = direct
                       ? *direct
                       : iterate_station_mach(area, mdot, Pt, Tt, gamma_t, static_cast<int>(slot),
                                              alt, mach0, in_.R, hot, mach_, out_);
  g_.M(i, j, slot) = M;
  if (std::isnan(M)) return false;
  const StaticProps s = calculate_static_props(M, Tt, Pt, hot ? "hot" : "air");
  g_.Ts(i, j, slot) = s.Ts;
  g_.Ps(i, j, slot) = s.Ps;
  g_.Cp(i, j, slot) = s.cp;
  g_.Gamma(i, j, slot) = s.gamma;
  return !std::isnan(s.Ts) && !std::isnan(s.Ps);
}

// Station 0: free stream and captured air flow.
std::optional<Flow> Sweep::free_stream(Point& pt) {
  const std::size_t i = pt.i, j = pt.j;
  const double alt = pt.alt, mach0 = pt.mach0;
  IsaResult atm;
  // A ValueError from the atmosphere model is turned into a console line and one skipped point, so
  // the other Mach numbers of the row are still tried. Other exceptions pass through.
  try {
    atm = isa_atmosphere(alt);
  } catch (const ValueError& e) {
    write_console(out_, fmt::format("Error [St0 ISA, Alt={}m]: {}. Skipping point.\n",
                                    text::fixed(alt, 0), e.what()));
    return std::nullopt;
  }
  if (!(atm.a > 0.0 && atm.rho > 0.0 && atm.T > 0.0 && atm.P > 0.0)) {
    write_console(out_,
                  fmt::format("Warn [St0, Alt={}, M0={}]: Invalid ISA output. Skipping point.\n",
                              text::fixed(alt, 0), text::fixed(mach0, 2)));
    return std::nullopt;
  }
  pt.V0 = mach0 * atm.a;
  // The floor keeps the nozzle pressure ratio from dividing by zero. Station 0 records the
  // pressure without it, station 5 records this value.
  pt.P0_eff = std::max(atm.P, 0.001);
  const auto [cp0, g0] = get_cp_gamma_air(atm.T);
  const double Tt0 = atm.T * (1.0 + (g0 - 1.0) / 2.0 * (mach0 * mach0));
  const double Pt0 =
      std::abs(g0 - 1.0) > 1e-9
          ? atm.P * std::pow(1.0 + (g0 - 1.0) / 2.0 * (mach0 * mach0), g0 / (g0 - 1.0))
          : atm.P;
  g_.Ts(i, j, kSt0) = atm.T;
  g_.Ps(i, j, kSt0) = atm.P;
  g_.M(i, j, kSt0) = mach0;
  g_.Tt(i, j, kSt0) = Tt0;
  g_.Pt(i, j, kSt0) = Pt0;
  g_.Cp(i, j, kSt0) = cp0;
  g_.Gamma(i, j, kSt0) = g0;
  // Must match the intake speed rule in design_point, so that the sweep meets the design air flow
  // again at design conditions. At rest with a speed of sound of 340 m/s the intake speed is 17
  // m/s; at 1.225 kg/m³ and 0.05 m² that is about 1.04 kg/s.
  const double V_intake = pt.V0 > 1e-6 ? pt.V0 : 0.05 * atm.a;
  const double ma = atm.rho * V_intake * design_.A0;
  if (!std::isfinite(ma)) {
    write_console(out_, fmt::format("Warn St0 [Alt={}, M0={}]: Invalid mdot. Skip.\n",
                                    text::fixed(alt, 0), text::fixed(mach0, 2)));
    return std::nullopt;
  }
  g_.ma_core(i, j) = ma;
  pt.ma = ma;
  return Flow{Tt0, Pt0, ma};
}

// Station 1: compressor inlet behind the diffuser.
std::optional<Flow> Sweep::inlet(const Point& pt, const Flow& s0) {
  const std::size_t i = pt.i, j = pt.j;
  g_.Tt(i, j, kSt1) = s0.Tt;
  g_.Pt(i, j, kSt1) = s0.Pt * in_.eta_diff;
  if (g_.Pt(i, j, kSt1) <= 0.0) return std::nullopt;
  if (!solve_station(pt, kSt1, 0, s0.mdot, false)) return std::nullopt;
  return Flow{g_.Tt(i, j, kSt1), g_.Pt(i, j, kSt1), s0.mdot};
}

// Station 2: compressor exit.
std::optional<Flow> Sweep::compressor(const Point& pt, const Flow& s1) {
  const std::size_t i = pt.i, j = pt.j;
  const double g_in_c = get_cp_gamma_air(s1.Tt).gamma;
  const double opr_base = std::max(in_.OPR, 1e-9);
  if (g_in_c <= 1.0 || in_.eta_comp_p <= 0.0) return std::nullopt;
  g_.Tt(i, j, kSt2) = s1.Tt * checked_pow(opr_base, (g_in_c - 1.0) / (g_in_c * in_.eta_comp_p));
  g_.Pt(i, j, kSt2) = s1.Pt * in_.OPR;
  if (g_.Pt(i, j, kSt2) <= 0.0 || g_.Tt(i, j, kSt2) <= 0.0) return std::nullopt;
  if (!solve_station(pt, kSt2, 1, s1.mdot, false)) return std::nullopt;
  Flow s2{g_.Tt(i, j, kSt2), g_.Pt(i, j, kSt2), s1.mdot};
  // Enthalpy difference taken as cp·T at each end with the cp of that end, the same convention as
  // the design point. Using one cp for both ends would break the match with the design
  // calculation.
  s2.work_comp = get_cp_gamma_air(s2.Tt).cp * s2.Tt - get_cp_gamma_air(s1.Tt).cp * s1.Tt;
  return s2;
}

// Station 3: combustor exit, turbine inlet.
std::optional<Flow> Sweep::burner(const Point& pt, const Flow& s2) {
  const std::size_t i = pt.i, j = pt.j;
  g_.Pt(i, j, kSt3) = s2.Pt * in_.pi_comb;
  // The turbine inlet temperature is held at its setting for each operating point, so the fuel
  // flow is what varies with altitude and Mach number.
  g_.Tt(i, j, kSt3) = in_.T4_set;
  if (g_.Pt(i, j, kSt3) <= 0.0 || g_.Tt(i, j, kSt3) <= 0.0) return std::nullopt;
  const double Tt2 = s2.Tt;
  const double Tt3 = g_.Tt(i, j, kSt3);
  const double cp3 = get_cp_gamma_hot(Tt3).cp;
  const double cp2 = get_cp_gamma_air(Tt2).cp;
  const double f_n = cp3 * Tt3 - cp2 * Tt2;
  const double f_d = in_.eta_comb * in_.LHV - cp3 * Tt3;
  const double f = f_n / f_d;
  if (!(f_n >= 0.0 && f_d > 0.001 && std::isfinite(f) && f >= 0.0 && f <= 0.08)) {
    // No fuel flow can hold the turbine inlet at T4_set here.
    write_console(out_,
                  fmt::format("Warn [St3 Comb, Alt={}, M0={}]: Fuel-air ratio out of range "
                              "(f={}). Point abandoned.\n",
                              text::fixed(pt.alt, 0), text::fixed(pt.mach0, 2), text::fixed(f, 4)));
    // A mixture outside 0 to 0.08 stops the run at the design point, but here it costs the rest of
    // the altitude row.
    return std::nullopt;
  }
  // Stored as kg/s of fuel; propeller recovers the fuel-air ratio from it and thrust uses it for
  // both specific consumptions.
  g_.mf(i, j) = f * s2.mdot;
  const double mass_flow_st3 = s2.mdot * (1.0 + f);
  if (!solve_station(pt, kSt3, 2, mass_flow_st3, true)) return std::nullopt;
  Flow s3{Tt3, g_.Pt(i, j, kSt3), mass_flow_st3};
  s3.work_comp = s2.work_comp;
  return s3;
}

// Station 4: turbine exit.
std::optional<Flow> Sweep::turbine(const Point& pt, const Flow& s3) {
  const std::size_t i = pt.i, j = pt.j;
  g_.Pt(i, j, kSt4) = s3.Pt / in_.TPR;
  const double Tt_in = s3.Tt;
  double Tt4 = Tt_in * 0.7;
  if (in_.TPR > 0.0) {
    const double g_in = get_cp_gamma_hot(Tt_in).gamma;
    Tt4 = Tt_in * checked_pow(1.0 / in_.TPR, (g_in - 1.0) * in_.eta_turb_p / g_in);
  }
  Tt4 = std::max(1.0, Tt4);
  const std::int64_t passes = max_iter_turb();
  // Same refinement as in design_point, with the gamma averaged between inlet and last exit
  // estimate. When the pass limit is reached the latest estimate is used and no message is
  // written.
  for (std::int64_t pass = 0; pass < passes; ++pass) {
    const double prev = Tt4;
    const double g_avg = (get_cp_gamma_hot(Tt_in).gamma + get_cp_gamma_hot(prev).gamma) / 2.0;
    if (in_.TPR <= 0.0 || g_avg <= 1.0 || in_.eta_turb_p <= 0.0) break;
    const double exponent = (g_avg - 1.0) * in_.eta_turb_p / g_avg;
    const double Tt4_new =
        exponent > 0.0 ? Tt_in * checked_pow(1.0 / in_.TPR, exponent) : Tt_in * 0.6;
    if (Tt4_new <= 0.0 || !std::isfinite(Tt4_new) || Tt4_new > Tt_in + turbine_tol()) {
      Tt4 = prev;
      break;
    }
    Tt4 = Tt4_new;
    if (std::abs(Tt4 - prev) < turbine_tol()) break;
  }
  g_.Tt(i, j, kSt4) = Tt4;
  if (g_.Pt(i, j, kSt4) <= 0.0 || g_.Tt(i, j, kSt4) <= 0.0) return std::nullopt;
  if (!solve_station(pt, kSt4, 3, s3.mdot, true)) return std::nullopt;
  Flow s4{Tt4, g_.Pt(i, j, kSt4), s3.mdot};
  s4.work_comp = s3.work_comp;
  s4.work_turb = get_cp_gamma_hot(Tt_in).cp * Tt_in - get_cp_gamma_hot(Tt4).cp * Tt4;
  return s4;
}

// Shaft power and propeller thrust; hands on the core gas to the nozzle.
std::optional<Flow> Sweep::propeller(const Point& pt, const Flow& s4) {
  const std::size_t i = pt.i, j = pt.j;
  const double ma = pt.ma;
  // Recovers 1 + f from the stored flows: 0.12 kg/s of fuel in 5 kg/s of air gives 1.024. With a
  // negligible air flow the division is avoided and the gas counts as pure air.
  const double f_p1 = ma > 1e-9 ? 1.0 + g_.mf(i, j) / ma : 1.0;
  if (f_p1 <= 1e-9) return std::nullopt;
  const double work_shaft = std::max(0.0, s4.work_turb - s4.work_comp / f_p1);
  const double P_shaft = work_shaft * f_p1 * ma * in_.eta_gearbox;
  g_.P_shaft(i, j) = std::isfinite(P_shaft) ? P_shaft : 0.0;
  const double V0_prop = std::max(pt.V0, 30.0);
  const double F_prop = g_.P_shaft(i, j) > 0.0 ? g_.P_shaft(i, j) * in_.eta_prop / V0_prop : 0.0;
  g_.F_prop(i, j) = std::isfinite(F_prop) ? F_prop : 0.0;
  // The shaft has already taken its power through the turbine temperature drop, so the core gas
  // keeps its turbine-exit totals and just its mass flow is set again.
  Flow core = s4;
  core.mdot = ma * f_p1;
  return core;
}

// Core nozzle: throat, choking, ideal exit Mach number and station 5, the jet expanded to
// ambient pressure.
std::optional<Jet> Sweep::nozzle(const Point& pt, const Flow& s4) {
  const std::size_t i = pt.i, j = pt.j;
  const double Pt_noz = s4.Pt;
  const double Tt_noz = s4.Tt;
  const double m_noz = s4.mdot;
  const double g = get_cp_gamma_hot(Tt_noz).gamma;
  // Throat this point's own gas flow would need when choked, computed afresh and independent of
  // the design throat.
  g_.A_core_throat_calc(i, j) = _calculate_throat_area(m_noz, Pt_noz, Tt_noz, g, in_.R);
  double A_throat = g_.A_core_throat_calc(i, j);
  if (!std::isfinite(A_throat) || A_throat < 0.0) {
    // With no flow to pass, an unusable area simply means no throat is needed. With real flow the
    // point cannot be continued.
    if (std::abs(m_noz) < 1e-9 && (!std::isfinite(A_throat) || std::abs(A_throat) > 1e-9)) {
      A_throat = 0.0;
    } else {
      return std::nullopt;
    }
  }
  if (m_noz > 1e-9 && A_throat <= 1e-9) return std::nullopt;

  // Pressure ratio and choking.
  const double tol = design_.tolerance;
  const double NPR = std::max(1.0, Pt_noz / pt.P0_eff);
  // Pressure ratio at which the throat turns sonic, about 1.85 for gamma 1.33. For a gamma next to
  // 1 the exponent blows up, so infinity is used and the nozzle counts as unchoked.
  const double NPR_crit =
      std::abs(g - 1.0) > 1e-6 ? checked_pow((g + 1.0) / 2.0, g / (g - 1.0)) : kInf;
  g_.core_choked(i, j) = std::abs(m_noz) > 1e-9 && NPR >= NPR_crit - tol;

  // Ideal exit Mach number and the area ratio it needs.
  double M_exit = 0.0;
  if (g > 1.0 && NPR > 1.0 + tol && std::abs(g - 1.0) > 1e-6) {
    const double term = std::pow(NPR, (g - 1.0) / g) - 1.0;
    if (term >= -tol) M_exit = std::sqrt(std::max(0.0, 2.0 / (g - 1.0) * term));
  }
  double AR = kNaN;
  if (M_exit > 1e-9 && g > 1.0 && std::abs(g - 1.0) > 1e-6) {
    if (std::abs(M_exit - 1.0) < tol) {
      AR = 1.0;
    } else {
      const double ratio = (1.0 + (g - 1.0) / 2.0 * (M_exit * M_exit)) / ((g + 1.0) / 2.0);
      // Exit area over sonic throat area. For M_exit 2 and gamma 1.4 the ratio is 1.8 / 1.2 = 1.5,
      // cubed 3.375, halved 1.69. A subsonic exit also gives more than 1 (1.34 at Mach 0.5),
      // because the reference is the sonic area and not a real throat.
      AR = (1.0 / M_exit) * std::pow(ratio, (g + 1.0) / (2.0 * (g - 1.0)));
    }
    if (!std::isfinite(AR)) {
      AR = kNaN;  // overflow or 0 × inf
    } else if (AR < 1.0 - tol * 100.0 && M_exit >= 1.0 - tol) {
      AR = std::max(1.0, AR);
    }
  } else {
    // A flow without exit velocity would need an unbounded exit area; without flow the ratio is
    // set to 1.
    AR = std::abs(m_noz) > 1e-9 ? kInf : 1.0;
  }
  g_.AR_core_calc(i, j) = AR;

  if (std::isfinite(A_throat) && std::isfinite(AR)) {
    g_.A_core_exit_calc(i, j) = A_throat * AR;
  } else if (AR == kInf && A_throat > 0.0) {
    // Infinite ratios are handled apart from the product, because zero throat times infinity would
    // give NaN where the exit area is 0.
    g_.A_core_exit_calc(i, j) = kInf;
  } else if (A_throat == 0.0) {
    g_.A_core_exit_calc(i, j) = 0.0;
  } else {
    g_.A_core_exit_calc(i, j) = kNaN;
  }
  const double mach_term = std::abs(g - 1.0) > 1e-6 ? (g - 1.0) / 2.0 * (M_exit * M_exit) : 0.0;
  const double Ts_exit = std::max(1.0, Tt_noz / (1.0 + mach_term));
  const auto [cp_exit, g_exit] = get_cp_gamma_hot(Ts_exit);
  const double a_sq = g_exit * in_.R * Ts_exit;
  const double a_exit = a_sq >= 0.0 ? std::sqrt(std::max(0.0, a_sq)) : 0.0;
  const double V_exit = M_exit * a_exit * design_.sqrt_eta_nozz;
  g_.Ts(i, j, kSt5) = Ts_exit;
  g_.Ps(i, j, kSt5) = pt.P0_eff;
  g_.M(i, j, kSt5) = M_exit;
  // Totals are those of the turbine exit: nozzle losses show up in the jet velocity through the
  // efficiency factor, not as a drop in total pressure.
  g_.Tt(i, j, kSt5) = Tt_noz;
  g_.Pt(i, j, kSt5) = Pt_noz;
  g_.Cp(i, j, kSt5) = cp_exit;
  g_.Gamma(i, j, kSt5) = g_exit;
  // Tested after station 5 is stored, so a point abandoned here still shows its nozzle state but
  // has no core or total thrust.
  if (!std::isfinite(V_exit)) return std::nullopt;
  return Jet{m_noz, V_exit};
}

// Core and total thrust and the specific fuel consumptions.
void Sweep::thrust(const Point& pt, const Jet& jet) {
  const std::size_t i = pt.i, j = pt.j;
  // Momentum of the jet minus that of the captured air: 5.12 kg/s at 500 m/s less 5 kg/s at 100
  // m/s is 2060 N. The result may be negative, when the core drags more than it pushes.
  const double F_core = jet.mdot * jet.V - pt.ma * pt.V0;
  g_.F_core(i, j) = std::isfinite(F_core) ? F_core : 0.0;
  double F_total = g_.F_prop(i, j) + g_.F_core(i, j);
  if (!std::isfinite(F_total)) F_total = kNaN;
  g_.F_total(i, j) = F_total;
  const double mf = g_.mf(i, j);
  // Fuel in kg/h per newton: 0.12 kg/s is 432 kg/h, so at 10000 N the value is 0.0432. Thrust at
  // or below 0.001 N gives NaN, which avoids huge or negative figures.
  double TSFC = (F_total > 0.001 && mf >= 0.0) ? (mf * 3600.0) / F_total : kNaN;
  const double P_shaft_kW = g_.P_shaft(i, j) / 1000.0;
  // The same fuel flow per kW of shaft power: 432 kg/h at 1500 kW gives 0.288 kg/(kW·h).
  double PSFC = (P_shaft_kW > 0.001 && mf >= 0.0) ? (mf * 3600.0) / P_shaft_kW : kNaN;
  if (!std::isfinite(TSFC)) TSFC = kNaN;
  if (!std::isfinite(PSFC)) PSFC = kNaN;
  g_.TSFC(i, j) = TSFC;
  g_.PSFC(i, j) = PSFC;
}

}  // namespace

double _calculate_throat_area(double mdot_in, double Pt_in, double Tt_in, double gamma_in,
                              double R_gas_in_val) {
  static constexpr cycle_kernel::ThroatAreaRules rules{true, 1e-9, false};
  return cycle_kernel::choked_throat_area(mdot_in, Pt_in, Tt_in, gamma_in, R_gas_in_val, rules);
}

StaticProps calculate_static_props(double M_st_in_calc, double Tt_st_in_calc, double Pt_st_in_calc,
                                   std::string_view gas_type_calc) {
  const double M = M_st_in_calc;
  const double Tt = Tt_st_in_calc;
  const double Pt = Pt_st_in_calc;
  // Any text other than "air" selects the hot-gas table.
  const bool hot = gas_type_calc != "air";
  if (!std::isfinite(M) || !std::isfinite(Tt) || !std::isfinite(Pt) || Tt <= 0.0 || Pt <= 0.0 ||
      M < 0.0) {
    return {kNaN, kNaN, kNaN, kNaN};
  }
  const auto [cpt, gamma_t] = gas_props(hot, Tt);
  if (gamma_t <= 1.0) return {kNaN, kNaN, cpt, kNaN};
  const double mt = (gamma_t - 1.0) / 2.0 * (M * M);
  if (1.0 + mt <= 0.0) return {kNaN, kNaN, cpt, gamma_t};
  // Two steps: the static temperature uses the gamma at the total temperature, then cp and gamma
  // are looked up again at that static temperature and used for the pressure. With Mach 0.5, gamma
  // 1.4 and 300 K this gives 285.7 K and about 0.84 of the total pressure. Failure part way
  // returns the values found so far and NaN for the rest.
  const double Ts = Tt / (1.0 + mt);
  if (Ts <= 0.0) return {kNaN, kNaN, cpt, gamma_t};
  const auto [cps, gamma_s] = gas_props(hot, Ts);
  if (gamma_s <= 1.0) return {Ts, kNaN, cps, kNaN};
  const double base = 1.0 + (gamma_s - 1.0) / 2.0 * (M * M);
  double Ps = kNaN;
  if (base > 1e-9 && std::abs(gamma_s - 1.0) > 1e-9) {
    Ps = Pt / std::pow(base, gamma_s / (gamma_s - 1.0));
  }
  if (!std::isfinite(Ps) || Ps <= 0.0) Ps = kNaN;
  return {Ts, Ps, cps, gamma_s};
}

// Runs the same two steps as Sweep::solve_station but returns the Mach number alone. The area
// number forms the record key, so 3 means "A3" and is not an index into Design::duct. A missing
// key gives a console line and NaN, not an exception.
double iterate_mach_station(int target_area_idx_in, double mdot_st_in, double Pt_st_in,
                            double Tt_st_in, int station_num_in, const Record& p_params_local,
                            const Record& Areas_local, double alt_local, double mach0_local,
                            double R_local, const ConsoleWriter& console_writer_callback,
                            std::string_view gas_type_local) {
  const std::string key = fmt::format("A{}", target_area_idx_in);
  if (!Areas_local.contains(key)) {
    write_console(console_writer_callback,
                  fmt::format("Error [{}]: Area key '{}' not found in Areas_local dict.\n",
                              station_tag(station_num_in, alt_local, mach0_local), key));
    return kNaN;
  }
  const double area = Areas_local.number(key);
  const bool hot = gas_type_local != "air";
  double gamma_t = kNaN;
  if (const std::optional<double> direct =
          direct_station_mach(area, mdot_st_in, Pt_st_in, Tt_st_in, hot, gamma_t)) {
    return *direct;
  }
  return iterate_station_mach(area, mdot_st_in, Pt_st_in, Tt_st_in, gamma_t, station_num_in,
                              alt_local, mach0_local, R_local, hot, mach_settings(p_params_local),
                              console_writer_callback);
}

// Checks the sweep ranges and cycle inputs first, then sizes the engine once, marches the grid
// with the resulting areas and finally moves the grids into the record. Errors in the inputs or
// the design point propagate to the caller; failures of single operating points stay inside the
// sweep as NaN cells and console lines.
Record run_analysis(const Record& p, const ConsoleWriter& console_writer_callback,
                    std::stop_token stop) {
  const ConsoleWriter& out = console_writer_callback;

  // Sweeps.
  const double mach_start = p.number("mach_start");
  const double mach_step = p.number("mach_step");
  const double mach_end = p.number("mach_end");
  const double alt_start = p.number("alt_start");
  const double alt_step = p.number("alt_step");
  const double alt_end = p.number("alt_end");

  limits::finite_sweep_input("mach_start", mach_start);
  limits::finite_sweep_input("mach_step", mach_step);
  limits::finite_sweep_input("mach_end", mach_end);
  std::vector<double> mach_values = build_sweep(mach_start, mach_step, mach_end, "Mach");
  if (mach_values.empty() && !(is_close(mach_start, mach_end) && is_close(mach_step, 0.0))) {
    throw ValueError("Mach vector construction failed.");
  }
  limits::finite_sweep_input("alt_start", alt_start);
  limits::finite_sweep_input("alt_step", alt_step);
  limits::finite_sweep_input("alt_end", alt_end);
  std::vector<double> alt_values = build_sweep(alt_start, alt_step, alt_end, "Altitude");
  if (alt_values.empty() && !(is_close(alt_start, alt_end) && is_close(alt_step, 0.0))) {
    throw ValueError("Altitude vector construction failed.");
  }
  // Has to come before the grids are allocated, since their size is the product of both counts
  // and, for station data, the number of stations.
  limits::check_grid_size(alt_values.size(), mach_values.size());
  for (double m : mach_values) {
    if (m < 0.0) throw ValueError("Mach numbers cannot be negative.");
  }

  // Cycle inputs.
  Inputs in{};
  in.R = p.number("R");
  in.LHV = p.number("LHV");
  in.OPR = p.number("OPR");
  in.TPR = p.number("TPR");
  in.T4_set = p.number("T4_set");
  in.eta_prop = p.number("eta_prop");
  in.eta_gearbox = p.number("eta_gearbox");
  in.eta_diff = p.number("eta_diff");
  in.eta_comp_p = p.number("eta_comp_p");
  in.eta_comb = p.number("eta_comb");
  in.pi_comb = p.number("pi_comb");
  in.eta_turb_p = p.number("eta_turb_p");
  in.eta_nozz = p.number("eta_nozz");
  in.target_thrust_des = p.number("target_thrust_des");
  in.alt_des = p.number("alt_des");
  in.mach_des = p.number("mach_des");
  for (std::size_t k = 0; k < kAreaRatioKeys.size(); ++k) {
    in.area_ratios[k] = p.number(kAreaRatioKeys[k]);
  }
  for (double ratio : in.area_ratios) {
    if (ratio <= 0.0) throw ValueError("Area ratios must be positive.");
  }
  // The returned limits are discarded: the calls are made so that a bad value is rejected before
  // the design point and the sweep start.
  for (const char* key : {"max_iter", "max_iter_turb"}) {
    if (p.contains(key)) limits::iteration_limit(p, key);
  }

  write_console(out, "--- Starting Turboprop Analysis Calculations ---\n");

  const std::size_t na = alt_values.size();
  const std::size_t nm = mach_values.size();
  Grids g(na, nm);

  const Design design = design_point(in, p, out);

  write_console(out, "--- Starting Main Analysis Loop ---\n");
  cycle_kernel::march_grid(
      na, nm, stop, Sweep(in, design, p, out, g, alt_values, mach_values), [&](std::size_t i) {
        write_console(out, fmt::format("  Completed Alt: {} m\n", text::fixed(alt_values[i], 0)));
      });
  write_console(out, "--- Main Analysis Loop Completed ---\n");

  engine_layout::RecordBuilder r(kLayout);
  // The vectors may be moved out at this point because the march has ended; until then the sweep
  // and the row message refer to them.
  r.set("Mach_vec", Array::vector(std::move(mach_values)));
  r.set("Alt_vec", Array::vector(std::move(alt_values)));
  r.set("F_total", std::move(g.F_total));
  r.set("TSFC", std::move(g.TSFC));
  r.set("mf", std::move(g.mf));
  r.set("ma_core", std::move(g.ma_core));
  r.set("F_prop", std::move(g.F_prop));
  r.set("F_core", std::move(g.F_core));
  r.set("P_shaft", std::move(g.P_shaft));
  r.set("PSFC", std::move(g.PSFC));
  r.set("M", std::move(g.M));
  r.set("Ts", std::move(g.Ts));
  r.set("Ps", std::move(g.Ps));
  r.set("Tt", std::move(g.Tt));
  r.set("Pt", std::move(g.Pt));
  r.set("Cp", std::move(g.Cp));
  r.set("Gamma", std::move(g.Gamma));
  r.set("AR_core_calc", std::move(g.AR_core_calc));
  r.set("A_core_exit_calc", std::move(g.A_core_exit_calc));
  r.set("A_core_throat_calc", std::move(g.A_core_throat_calc));
  r.set("core_choked", std::move(g.core_choked));
  r.set("Areas", design.areas);
  r.set("Fixed_A_core_throat_design", design.throat);
  return r.take();
}

}  // namespace orv::turboprop_engine_calculations
