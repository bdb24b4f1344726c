// Separate-flow turbofan cycle: design-point sizing and the altitude × Mach off-design sweep.
#include "solvers/turbofan_engine_calculations.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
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
#include "thermo/turbofan_helpers.h"

namespace orv::turbofan_engine_calculations {

namespace {

namespace th = orv::turbofan_helpers;
namespace limits = solver_input_limits;
using cycle_kernel::Console;
using text::fixed;
using text::repr;

// Sizes a turbofan at one design point and then computes its performance for each altitude and
// Mach number of a sweep. run_analysis reads the inputs, lets design_point_cycle and design_sizing
// turn them into fixed areas, and has Sweep fill the Grids arrays with those areas before they are
// moved into the result record. Within a point the gas state passes by value from one component to
// the next; a component that returns nullopt ends the point, and cells not yet written keep NaN.
// iterate_mach_local finds the Mach number in each duct of given area. Design errors mostly throw,
// while sweep errors mostly cost one point.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const engine_layout::Layout& kLayout = engine_layout::kTurbofan;
// Number of station slots per sweep point. It is both the last dimension of the station grids and
// the stride in write_station, so the two must stay the same.
constexpr std::size_t kNumStations = kLayout.num_slots;
// Slots are looked up in the layout at compile time, so a station's position in the grids need not
// equal its station number.
constexpr std::size_t kSlot0 = engine_layout::slot(kLayout, 0);
constexpr std::size_t kSlot1 = engine_layout::slot(kLayout, 1);
constexpr std::size_t kSlot3 = engine_layout::slot(kLayout, 3);
constexpr std::size_t kSlot4 = engine_layout::slot(kLayout, 4);
constexpr std::size_t kSlot5 = engine_layout::slot(kLayout, 5);
constexpr std::size_t kSlot6 = engine_layout::slot(kLayout, 6);
constexpr std::size_t kSlot8 = engine_layout::slot(kLayout, 8);
constexpr std::size_t kSlot9 = engine_layout::slot(kLayout, 9);

const char* const kMachVectorMessage =
    "Mach vector construction failed or resulted in empty array. Ensure Start <= End for "
    "positive step, or Start >= End for negative step if allowed, or step is non-zero for "
    "ranges.";
const char* const kAltVectorMessage =
    "Altitude vector construction failed or resulted in empty array. Ensure Start <= End for "
    "positive step, or Start >= End for negative step if allowed, or step is non-zero for "
    "ranges.";

// a is close to b: |a − b| ≤ 1e-8 + 1e-5·|b|; NaN is close to nothing.
bool is_close(double a, double b) {
  if (a == b) return true;  // equal infinities
  // The relative part scales with b alone, so the order of the arguments matters. Against b = 0
  // the test is simply |a| ≤ 1e-8.
  return std::fabs(a - b) <= 1e-8 + 1e-5 * std::fabs(b);
}

// Counts values up to about 1.00001001 as one, because the formulas behind this test divide by
// gamma - 1. NaN answers false.
bool gamma_near_one(double gamma) { return gamma <= 1.0 || is_close(gamma, 1.0); }

// --- Powers that must fail where IEEE arithmetic would not ---

enum class PowStatus { ok, domain, overflow, zero_division };

// A power together with how it ended. The value is usable when the status is ok; a domain error
// leaves NaN in it, and an overflow or zero division leaves an infinity.
struct PowResult {
  double value;
  PowStatus status;
};

// Classifies the result of std::pow by comparing it with its inputs: NaN from inputs that are
// numbers is a domain error, and infinity from finite inputs is a zero division or an overflow. So
// (-8, 0.5) gives domain, (0, -1) gives zero_division and (10, 400) gives overflow. NaN or
// infinite inputs that merely carry through count as ok.
PowResult pow_checked(double base, double exponent) {
  const double v = std::pow(base, exponent);
  if (std::isnan(v) && !std::isnan(base) && !std::isnan(exponent)) return {v, PowStatus::domain};
  if (std::isinf(v) && std::isfinite(base) && std::isfinite(exponent))
    return {v, base == 0.0 ? PowStatus::zero_division : PowStatus::overflow};
  return {v, PowStatus::ok};
}

// Name of the error for console messages, used where a failed power is reported and not thrown, as
// in iterate_mach_local.
const char* pow_error_kind(PowStatus s) {
  switch (s) {
    case PowStatus::domain: return "ValueError";
    case PowStatus::overflow: return "OverflowError";
    case PowStatus::zero_division: return "ZeroDivisionError";
    case PowStatus::ok: break;
  }
  return "";
}

// Shared by the thrown errors and the console messages, so both describe one failure in the same
// words.
const char* pow_error_text(PowStatus s) {
  switch (s) {
    case PowStatus::domain: return "math domain error";
    case PowStatus::overflow: return "numerical result out of range";
    case PowStatus::zero_division: return "0.0 cannot be raised to a negative power";
    case PowStatus::ok: break;
  }
  return "";
}

// Call this with a failed status, since the default branch turns anything other than domain and
// zero_division into an OverflowError.
[[noreturn]] void throw_pow_error(PowStatus s) {
  switch (s) {
    case PowStatus::domain: throw ValueError(pow_error_text(s));
    case PowStatus::zero_division: throw ZeroDivisionError(pow_error_text(s));
    default: throw OverflowError(pow_error_text(s));
  }
}

// base^exponent; an invalid value, an overflow or a zero division throws.
double power(double base, double exponent) {
  PowResult r = pow_checked(base, exponent);
  if (r.status != PowStatus::ok) throw_pow_error(r.status);
  return r.value;
}

// x² as a product, failing like power(x, 2). Where the compiler inlines std::pow(x, 2.0) it
// turns it into x * x, and the library's pow can differ from that in the last bit, so a power
// would make results depend on optimisation.
double square(double x) {
  const double v = x * x;
  // Overflow is the one way a finite x can fail here. An infinite or NaN x passes through
  // unchanged.
  if (std::isinf(v) && std::isfinite(x)) throw_pow_error(PowStatus::overflow);
  return v;
}

// --- Inputs and sweep vectors ---

// Sweep values for (start, end, step); throws the vector's message when the sweep is empty and
// the shared input errors when it is not finite or too long.
std::vector<double> sweep(const char* start_key, double start, const char* end_key, double end,
                          const char* step_key, double step, const char* axis,
                          const char* empty_message) {
  // The three values are checked in this order, so the first one that is not finite is the one
  // reported. This must come before the comparisons below, which give no useful answer for NaN.
  limits::finite_sweep_input(start_key, start);
  limits::finite_sweep_input(end_key, end);
  limits::finite_sweep_input(step_key, step);
  // A step within 1e-8 of zero counts as zero, which keeps sweep_values from dividing by it. The
  // end then decides only whether the start is accepted: 0.2 to 0.8 with step 0 gives the single
  // value 0.2.
  if (is_close(step, 0.0)) {
    // A start a hair above the end still gives its single value.
    if (start <= end || is_close(start, end)) return {start};
    throw ValueError(empty_message);
  }
  std::vector<double> values = limits::sweep_values(start, end, step, axis);
  // The vector is empty when the step leads away from the end, for example from 0 to 1 with step
  // -0.1.
  if (values.empty()) throw ValueError(empty_message);
  return values;
}

// Values read once from the record and then shared by reference with the design calculation and
// the sweep. run_analysis moves the two vectors out before either starts, so code after that may
// rely on the scalars and the area ratios but not on Mach_vec and Alt_vec.
struct Inputs {
  std::vector<double> Mach_vec, Alt_vec;
  // Areas relative to A0. Positions 2 and 7 are fillers holding NaN, so position and area number
  // differ from A2 on: position 3 holds A2.
  std::array<double, 8> area_ratios_rel;
  double R_val, LHV, BPR, FPR, OPR, T4_set, eta_diff, eta_fan_p, eta_comp_p, eta_comb, pi_comb,
      eta_turb_p, eta_nozz, Target_Thrust_des, Alt_des, Mach_des, tolerance, turbine_tol;
  // Zero and negative limits are accepted. The turbine loops then make no update and go on with
  // their first estimate.
  std::int64_t max_iter, max_iter_turb;
};

// Reads and checks the inputs in their documented order; nothing is written before this ends.
Inputs read_inputs(const Record& p) {
  Inputs in{};
  const double mach_start = p.number("mach_start");
  const double mach_end = p.number("mach_end");
  const double mach_step = p.number("mach_step");
  const double alt_start = p.number("alt_start");
  const double alt_end = p.number("alt_end");
  const double alt_step = p.number("alt_step");

  // The axes are built before the remaining keys are read, so a bad sweep is reported ahead of a
  // missing engine parameter.
  in.Mach_vec = sweep("mach_start", mach_start, "mach_end", mach_end, "mach_step", mach_step,
                      "Mach", kMachVectorMessage);
  in.Alt_vec = sweep("alt_start", alt_start, "alt_end", alt_end, "alt_step", alt_step, "Altitude",
                     kAltVectorMessage);
  // Each axis can be within the limit while the grid is not: 2000 altitudes and 2000 Mach numbers
  // make 4,000,000 points. Refusing that here comes before Grids allocates its arrays.
  limits::check_grid_size(in.Alt_vec.size(), in.Mach_vec.size());

  const double a1 = p.number("area_ratio_A1A0");
  const double a2 = p.number("area_ratio_A2A0");
  const double a4 = p.number("area_ratio_A4A0");
  const double a5 = p.number("area_ratio_A5A0");
  const double a6 = p.number("area_ratio_A6A0");
  in.area_ratios_rel = {1.0, a1, kNaN, a2, a4, a5, a6, kNaN};
  for (double r : in.area_ratios_rel) {
    // The NaN test lets the two fillers through. A ratio that is itself NaN would pass here too
    // and be refused by the area check at the end of design_sizing.
    if (!std::isnan(r) && r <= 0) throw ValueError("Area ratios must be positive.");
  }

  in.R_val = p.number("R");
  in.LHV = p.number("LHV");
  in.BPR = p.number("BPR");
  in.FPR = p.number("FPR");
  in.OPR = p.number("OPR");
  in.T4_set = p.number("T4_set");
  in.eta_diff = p.number("eta_diff");
  in.eta_fan_p = p.number("eta_fan_p");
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
  return in;
}

// --- Design point ---

struct DesignState {
  // Result of the design cycle that design_sizing needs. Suffix 13 is the fan exit state of the
  // bypass stream and suffix 6 the turbine exit state of the core. P0_des_eff is the ambient
  // pressure with a floor of 0.001 Pa, so that the nozzle pressure ratios can divide by it.
  double P0_des_eff, rho0_des, V0_des, f_des;
  double Pt13_des, Tt13_des, gammat13_des;
  double Pt6_des, Tt6_des, gammat6_des;
};

// Follows the total temperature and pressure from free stream to turbine exit, with work counted
// per kilogram of core air. No area or mass flow is needed yet; design_sizing derives those from
// the result. Unusable gammas and efficiencies throw here, where the sweep would merely drop a
// point, because without a design state nothing can be sized.
DesignState design_point_cycle(const Inputs& in, Console write) {
  write("--- Calculating Reference Area and Fixed Throat Areas ---\n");

  const IsaResult isa = th::isa_atmosphere(in.Alt_des);
  const double T0_des = isa.T, a0_des = isa.a, P0_des = isa.P, rho0_des = isa.rho;
  const double gamma0_des = th::get_cp_gamma_air(T0_des).gamma;
  if (in.Mach_des < 0) {
    throw ValueError(fmt::format("Design Mach ({}) cannot be negative.", repr(in.Mach_des)));
  }
  // With gamma 1.4 and Mach 0.8 the term is 0.2 × 0.64 = 0.128, so Tt0 is 1.128 times T0 and Pt0
  // is 1.128^3.5, about 1.524, times P0.
  const double mach_term_0_des = (gamma0_des - 1) / 2 * square(in.Mach_des);
  const double Tt0_des = T0_des * (1 + mach_term_0_des);
  // At gamma 1 the exponent would divide by zero, so the ratio is then taken as 1.
  const double pressure_ratio_0_des_val =
      std::fabs(gamma0_des - 1) > 1e-9 ? power(1 + mach_term_0_des, gamma0_des / (gamma0_des - 1))
                                       : 1.0;
  const double Pt0_des = P0_des * pressure_ratio_0_des_val;
  const double V0_des = in.Mach_des * a0_des;

  // Inlet diffuser and fan; the bypass stream leaves with the fan exit state.
  const double Pt1_des = Pt0_des * in.eta_diff;
  // The inlet loses total pressure through eta_diff but exchanges no heat or work, so the total
  // temperature stays.
  const double Tt1_des = Tt0_des;
  const GasProperties g1 = th::get_cp_gamma_air(Tt1_des);
  const double Pt2_des = Pt1_des * in.FPR;
  if (gamma_near_one(g1.gamma)) throw ValueError("Invalid gamma_t1 for scaling (<=1)");
  if (in.eta_fan_p <= 0) throw ValueError("Invalid eta_fan_p for scaling (<=0)");
  // Polytropic compression exponent. With gamma 1.4 and efficiency 0.9 it is 0.4 / 1.26 = 0.3175,
  // so an FPR of 1.6 raises the total temperature by a factor of about 1.161. The two checks above
  // keep the divisor positive.
  const double exponent_fan_des = (g1.gamma - 1) / (g1.gamma * in.eta_fan_p);
  const PowResult fan = pow_checked(in.FPR, exponent_fan_des);
  // A negative FPR shows up as a domain error and gets a message that names the input. An FPR of
  // zero gives a power of 0 without an error and is left to the explicit check in the compressor
  // section.
  if (fan.status == PowStatus::domain) throw ValueError("FPR must be positive for scaling.");
  if (fan.status != PowStatus::ok) throw_pow_error(fan.status);
  const double Tt2_des = Tt1_des * fan.value;
  const GasProperties g2 = th::get_cp_gamma_air(Tt2_des);
  const double Tt13_des = Tt2_des, Pt13_des = Pt2_des, gammat13_des = g2.gamma;

  // Compressor.
  const double Pt3_des = Pt2_des, Tt3_des = Tt2_des;
  const GasProperties g3 = th::get_cp_gamma_air(Tt3_des);
  if (in.FPR <= 0) throw ValueError("FPR must be positive for scaling.");
  // OPR covers fan and compressor together, so the compressor provides what the fan has not: OPR
  // 30 with FPR 1.5 leaves a ratio of 20.
  const double CPR_des = in.FPR > 0 ? in.OPR / in.FPR : in.OPR;
  // A ratio below 1 is reported but still used, so the compressor then lowers the pressure.
  if (CPR_des < 1) {
    write(fmt::format("Warning (Scaling): CPR_des = {} < 1. Check OPR and FPR.\n",
                      fixed(CPR_des, 3)));
  }
  const double Pt4_des = Pt3_des * CPR_des;
  if (gamma_near_one(g3.gamma)) throw ValueError("Invalid gamma_t3 for scaling (<=1)");
  if (in.eta_comp_p <= 0) throw ValueError("Invalid eta_comp_p for scaling (<=0)");
  // The floor keeps the base positive. A zero or negative ratio therefore cannot cause a domain
  // error in the power, although Pt4 above still uses the ratio as it is.
  const double cpr_base_des = std::max(CPR_des, 1e-9);
  const double exponent_comp_des = (g3.gamma - 1) / (g3.gamma * in.eta_comp_p);
  const double Tt4_des = Tt3_des * power(cpr_base_des, exponent_comp_des);
  const double cpt4_des = th::get_cp_gamma_air(Tt4_des).cp;

  // Combustor.
  const double Pt5_des = Pt4_des * in.pi_comb;
  // The input T4_set is the turbine inlet temperature, which is station 5 in this numbering.
  const double Tt5_des = in.T4_set;
  if (Tt5_des <= Tt4_des) {
    write(fmt::format(
        "Warning (Scaling): Tt5 ({}K) <= Tt4 ({}K). Check T4_set or other efficiencies. Engine "
        "might not produce power.\n",
        fixed(Tt5_des, 1), fixed(Tt4_des, 1)));
  }
  const double cpt5_des = th::get_cp_gamma_hot(Tt5_des).cp;
  const double enthalpy_in_comb_des = cpt4_des * Tt4_des;
  const double enthalpy_out_comb_des = cpt5_des * Tt5_des;
  // Energy balance per kilogram of core air, with enthalpy taken as cp times total temperature.
  // With 840 kJ entering, 1,920 kJ leaving and 42,570 kJ released per kilogram of fuel, f is 1,080
  // / 40,650, about 0.0266.
  const double f_des_numerator = enthalpy_out_comb_des - enthalpy_in_comb_des;
  const double f_des_denominator = in.eta_comb * in.LHV - enthalpy_out_comb_des;
  double f_des;
  // The combustor inlet already holds more enthalpy than the outlet needs, so no fuel is burnt.
  if (f_des_numerator < 0) {
    f_des = 0.0;
  } else if (std::fabs(f_des_denominator) < 1e-6 || f_des_denominator <= 0) {
    f_des = 0.0;
    write(fmt::format(
        "Warning (Scaling): Combustor f_des denominator invalid ({}). f_des set to 0.\n",
        text::sci(f_des_denominator, 2)));
  } else {
    f_des = f_des_numerator / f_des_denominator;
  }
  // Zero passes this test and stays zero, so the lower clamp of 0.01 does not turn a case without
  // fuel into one with fuel.
  if (!(0 <= f_des && f_des <= 0.1 && std::isfinite(f_des))) {
    write(fmt::format(
        "Warning (Scaling): Calculated f_des = {} is unusual or invalid. Clamping/Using "
        "default.\n",
        fixed(f_des, 4)));
    // A ratio of 0.12 becomes 0.05. NaN skips the clamp and stays NaN.
    if (!std::isnan(f_des)) f_des = std::clamp(f_des, 0.01, 0.05);
  }

  // Turbine work balance: compressor work plus BPR times the fan work.
  const double work_comp_des = enthalpy_in_comb_des - g3.cp * Tt3_des;
  const double work_fan_des = g2.cp * Tt2_des - g1.cp * Tt1_des;
  // The turbine passes the core air plus its fuel, hence 1 + f kilograms per kilogram of core air.
  const double mass_factor_turb_des = 1 + f_des;
  if (mass_factor_turb_des <= 0) throw ValueError("1+f_des must be positive for scaling.");
  // With 400 kJ/kg of compressor work, 40 kJ/kg of fan work, BPR 5 and f 0.02, each kilogram of
  // turbine gas must give up (400 + 200) / 1.02, about 588 kJ.
  double delta_h_turb_req_des = (work_comp_des + in.BPR * work_fan_des) / mass_factor_turb_des;
  // With no work to deliver the turbine exit temperature equals the inlet temperature. The
  // pressure calculation below then finds no temperature drop and falls back to the ambient
  // pressure.
  if (delta_h_turb_req_des < 0) delta_h_turb_req_des = 0;

  // Turbine exit total temperature by fixed-point iteration on the mean cp.
  double Tt6_des =
      cpt5_des > 0 ? std::max(Tt5_des - delta_h_turb_req_des / cpt5_des, 1.0) : 0.8 * Tt5_des;
  // Setting the old value two tolerances away makes the loop run at least once when the tolerance
  // is positive and the limit allows it.
  double Tt6_des_old = Tt6_des + 2 * in.turbine_tol;
  std::int64_t iter_turb_scale = 0;
  const double cp5_turb_iter_des = th::get_cp_gamma_hot(Tt5_des).cp;
  // Each pass looks up cp at the latest exit temperature, averages it with the inlet cp and
  // recomputes the drop. With Tt5 1600 K, 588 kJ/kg and an inlet cp of 1200, the first estimate is
  // 1110 K; if cp there is 1150, the mean of 1175 moves it to about 1100 K.
  while (std::fabs(Tt6_des - Tt6_des_old) > in.turbine_tol) {
    if (iter_turb_scale >= in.max_iter_turb) break;
    Tt6_des_old = Tt6_des;
    const double cp6_turb_iter_des = th::get_cp_gamma_hot(Tt6_des_old).cp;
    double cp_avg = (cp5_turb_iter_des + cp6_turb_iter_des) / 2;
    // The fallbacks go from the mean cp to the inlet cp and then to a constant, so the division
    // below has a positive divisor.
    if (cp_avg <= 0) cp_avg = cp5_turb_iter_des;
    if (cp_avg <= 0) cp_avg = 1150.0;
    const double Tt6_des_new = Tt5_des - delta_h_turb_req_des / cp_avg;
    // An exit temperature must lie strictly between zero and the inlet temperature. A step outside
    // that range is dropped and the last accepted value is kept.
    if (Tt6_des_new <= 0 || Tt6_des_new >= Tt5_des || !std::isfinite(Tt6_des_new)) {
      Tt6_des = Tt6_des_old;
      break;
    }
    Tt6_des = Tt6_des_new;
    ++iter_turb_scale;
  }
  // Reaching the limit is reported but does not stop the calculation; the latest temperature is
  // used.
  if (iter_turb_scale >= in.max_iter_turb) {
    write(fmt::format("Warning (Scaling): Turbine Tt6 did not converge. Using Tt6_des = {} K.\n",
                      fixed(Tt6_des, 2)));
  }

  // Turbine exit total pressure.
  const double gammat6_des = th::get_cp_gamma_hot(Tt6_des).gamma;
  const double gamma5_turb_des_val = th::get_cp_gamma_hot(Tt5_des).gamma;
  // The expansion uses the mean of the inlet and exit gammas, in the same spirit as the mean cp
  // above.
  const double gamma_avg_turb_des = (gamma5_turb_des_val + gammat6_des) / 2;
  const double exponent_term_denom_turb_des = (gamma_avg_turb_des - 1) * in.eta_turb_p;
  double Pt6_des = P0_des;
  // The formula needs a real temperature drop and a gamma above 1. Otherwise Pt6 is set to the
  // ambient pressure, which leaves the core nozzle little or nothing to expand.
  if (Tt5_des > 0 && Tt6_des > 0 && Tt6_des < Tt5_des && exponent_term_denom_turb_des > 0 &&
      std::isfinite(gamma_avg_turb_des) && gamma_avg_turb_des > 1) {
    // Polytropic expansion exponent. With a mean gamma of 1.33 and efficiency 0.9 it is 1.33 /
    // 0.297 = 4.48, so a temperature ratio of 0.7 leaves about 0.20 of the inlet total pressure.
    const double exponent_term_turb_des = gamma_avg_turb_des / exponent_term_denom_turb_des;
    const double temp_ratio_base_turb_des = std::max(Tt6_des / Tt5_des, 1e-9);
    const PowResult r = pow_checked(temp_ratio_base_turb_des, exponent_term_turb_des);
    if (r.status == PowStatus::ok) {
      Pt6_des = Pt5_des * r.value;
    } else {
      write(fmt::format(
          "Warning (Scaling): Error calculating Pt6_des. Using default P0_des = {} Pa.\n",
          fixed(P0_des, 2)));
      Pt6_des = P0_des;
    }
  } else {
    write(fmt::format(
        "Warning (Scaling): Conditions for Pt6_des calculation not met. Using default P0_des = "
        "{} Pa.\n",
        fixed(P0_des, 2)));
    Pt6_des = P0_des;
  }
  // The turbine exit is held at or above ambient pressure, and at 1 Pa or more, so that the core
  // nozzle sees a pressure ratio of at least 1.
  Pt6_des = std::max(Pt6_des, P0_des);
  Pt6_des = std::max(Pt6_des, 1.0);

  DesignState d{};
  d.P0_des_eff = std::max(P0_des, 0.001);
  d.rho0_des = rho0_des;
  d.V0_des = V0_des;
  d.f_des = f_des;
  d.Pt13_des = Pt13_des;
  d.Tt13_des = Tt13_des;
  d.gammat13_des = gammat13_des;
  d.Pt6_des = Pt6_des;
  d.Tt6_des = Tt6_des;
  d.gammat6_des = gammat6_des;
  return d;
}

// --- Design sizing ---

struct AreaMap {
  // Areas in m², fixed for the whole sweep. A0 to A6 are the reference area times the input
  // ratios; the two throats come from the design mass flows.
  double A0, A1, A2, A4, A5, A6, A_bypass_throat, A_core_throat;
};

// Exit velocity [m/s] of a design nozzle expanded ideally to the ambient pressure.
double design_exit_velocity(double Pt, double Tt, double gamma_t, bool air, double P0_des_eff,
                            const Inputs& in, const char* gamma_message,
                            const char* denominator_message) {
  const double NPR = P0_des_eff > 0 ? Pt / P0_des_eff : kInf;
  // This must precede the exponent and the Mach formula, which divide by gamma_t - 1.
  if (gamma_near_one(gamma_t)) throw ValueError(gamma_message);
  double M_exit = 0.0;
  // Without excess pressure the jet stays at Mach 0 and the function returns 0.
  if (NPR > 1) {
    // Isentropic Mach number for the pressure ratio. For NPR 2 and gamma 1.4 the power is 1.219,
    // so the term is 0.219 and the exit Mach number is the square root of 5 × 0.219, about 1.05.
    const double term = power(NPR, (gamma_t - 1) / gamma_t) - 1;
    M_exit = std::sqrt(std::max(0.0, 2 / (gamma_t - 1) * term));
  }
  const double denominator = 1 + (gamma_t - 1) / 2 * M_exit * M_exit;
  if (denominator <= 0) throw ValueError(denominator_message);
  // The floor of 1 K keeps the property lookup and the sound speed away from zero temperature.
  const double Ts_exit = std::max(Tt / denominator, 1.0);
  // The speed of sound uses gamma at the static exit temperature, while the expansion above uses
  // gamma at the total temperature. Sweep::nozzle_stream makes the same distinction, so design and
  // sweep velocities agree for equal inputs.
  const double gamma_s =
      (air ? th::get_cp_gamma_air(Ts_exit) : th::get_cp_gamma_hot(Ts_exit)).gamma;
  const double a_exit = std::sqrt(std::max(0.0, gamma_s * in.R_val * Ts_exit));
  // eta_nozz acts on the kinetic energy, so the velocity gets its square root: an efficiency of
  // 0.98 keeps about 0.990 of the ideal velocity.
  return M_exit * a_exit * std::sqrt(in.eta_nozz);
}

// Turns the design state into areas in three steps: thrust per kilogram of core air gives the mass
// flow, continuity in the free stream gives A_ref, and choked flow at the nozzle totals gives the
// throats. A step that cannot be computed mostly warns and falls back to an estimate; the check at
// the end throws if an area is still unusable.
AreaMap design_sizing(const Inputs& in, const DesignState& d, Console write) {
  const double V_bypass_des =
      design_exit_velocity(d.Pt13_des, d.Tt13_des, d.gammat13_des, true, d.P0_des_eff, in,
                           "Invalid gamma_t13 for scaling (<=1).",
                           "Invalid denominator for Ts_exit_bypass_des calculation.");
  const double V_core_des =
      design_exit_velocity(d.Pt6_des, d.Tt6_des, d.gammat6_des, false, d.P0_des_eff, in,
                           "Invalid gamma_t6 for scaling (<=1).",
                           "Invalid denominator for Ts_exit_core_des calculation.");

  // Momentum leaving minus momentum entering. With f 0.02, a core jet at 500 m/s and flight at 240
  // m/s this is 510 - 240 = 270 N per kg/s.
  const double Thrust_per_mcore_des = (1 + d.f_des) * V_core_des - d.V0_des;
  const double Thrust_per_mbypass_des = V_bypass_des - d.V0_des;
  // A bypass jet at 320 m/s adds 80 N per kg/s, so with BPR 5 the total is 270 + 400 = 670 N per
  // kg/s of core air.
  const double Total_Thrust_per_mcore_des = Thrust_per_mcore_des + in.BPR * Thrust_per_mbypass_des;

  // NaN stands for a core flow that could not be derived from the thrust; core_flow_usable tests
  // for it below.
  double ma_core_req_des = kNaN;
  if (in.Target_Thrust_des > 0 && Total_Thrust_per_mcore_des > 1e-9 &&
      std::isfinite(Total_Thrust_per_mcore_des)) {
    // A target of 67,000 N at 670 N per kg/s needs 100 kg/s of core air.
    ma_core_req_des = in.Target_Thrust_des / Total_Thrust_per_mcore_des;
  } else {
    write(fmt::format(
        "Warning (Scaling): Cannot scale thrust (TargetThrust={}, ThrustPerMCore={}). Using "
        "A_ref=1.0.\n",
        repr(in.Target_Thrust_des), repr(Total_Thrust_per_mcore_des)));
  }

  const bool core_flow_usable = std::isfinite(ma_core_req_des) && ma_core_req_des > 0;
  double A_ref = 1.0;
  if (core_flow_usable) {
    const double ma_total_req_des = ma_core_req_des * (1 + in.BPR);
    if (d.rho0_des > 0 && d.V0_des > 1e-9) {
      // Free-stream tube that carries the total flow. With 600 kg/s, a density of 0.4 kg/m³ and
      // 240 m/s the area is 600 / 96 = 6.25 m².
      A_ref = ma_total_req_des / (d.rho0_des * d.V0_des);
      if (!std::isfinite(A_ref) || !(A_ref > 0)) {
        write(fmt::format(
            "Warning (Scaling): A_ref calculation resulted in non-positive or non-finite value "
            "({}). Using A_ref=1.0.\n",
            repr(A_ref)));
        A_ref = 1.0;
      }
    } else if (d.V0_des <= 1e-9 && in.Mach_des <= 1e-9) {
      // At rest there is no flight speed to divide by, so A_ref keeps its value of 1.0 m².
      write(
          "Warning (Scaling): Design condition is static (Mach_des=0). A_ref scaling might be "
          "less meaningful. Consider A0 input directly.\n");
    } else {
      write(
          fmt::format("Warning (Scaling): Invalid rho0_des ({}) or V0_des ({}). Using A_ref=1.0.\n",
                      repr(d.rho0_des), repr(d.V0_des)));
    }
  }
  // The floor keeps the areas derived from A_ref above zero for positive ratios.
  A_ref = std::max(A_ref, 1e-6);
  write(fmt::format("Scaled Reference Area A_ref (Inlet Area A0): {} m^2\n", fixed(A_ref, 4)));

  double ma_core_des_val;
  if (core_flow_usable) {
    // The flow found from the thrust is kept even when A_ref itself fell back to 1.0.
    ma_core_des_val = ma_core_req_des;
  } else if (d.V0_des > 1e-9) {
    // Floating-point division would quietly give an infinity or NaN for BPR -1, so the error is
    // raised explicitly.
    if (1 + in.BPR == 0) throw ZeroDivisionError("float division by zero");
    // With no thrust-based flow the calculation runs the other way: the stream through A_ref is
    // split by BPR to get the core share.
    ma_core_des_val = A_ref * d.rho0_des * d.V0_des / (1 + in.BPR);
  } else {
    // A static design without a usable thrust target has neither source, so a nominal 0.1 kg/s is
    // used.
    ma_core_des_val = 0.1;
  }
  const double ma_bypass_des_val = ma_core_des_val * in.BPR;
  const double ma_exit_turb_des = ma_core_des_val * (1 + d.f_des);

  // Both throats are sized as if choked at the design flow. The bypass uses the fan exit totals,
  // and the core uses the turbine exit totals with the fuel mass included.
  double Fixed_A_bypass_throat =
      calculate_throat_area(ma_bypass_des_val, d.Pt13_des, d.Tt13_des, d.gammat13_des, in.R_val);
  double Fixed_A_core_throat =
      calculate_throat_area(ma_exit_turb_des, d.Pt6_des, d.Tt6_des, d.gammat6_des, in.R_val);
  if (!std::isfinite(Fixed_A_bypass_throat) || !(Fixed_A_bypass_throat > 0)) {
    // Estimate from the bypass share of the total flow: A_ref 6 m² with BPR 5 gives 6 × 5/6 × 0.8
    // = 4.0 m². For BPR 0 the estimate is 0 and the floor of 1e-6 m² applies.
    const double bypass_ratio_factor = 1 + in.BPR > 0 ? in.BPR / (1 + in.BPR) : 0.0;
    Fixed_A_bypass_throat = std::max(A_ref * bypass_ratio_factor * 0.8, 1e-6);
    write(fmt::format(
        "Warning (Scaling): Bypass Throat Area calc failed or invalid. Using estimate: {} m^2\n",
        fixed(Fixed_A_bypass_throat, 4)));
  }
  if (!std::isfinite(Fixed_A_core_throat) || !(Fixed_A_core_throat > 0)) {
    // The core share is the counterpart of the bypass one: 6 m² with BPR 5 gives 6 × 1/6 × 0.4 =
    // 0.4 m².
    const double core_ratio_factor = 1 + in.BPR > 0 ? 1 / (1 + in.BPR) : 1.0;
    Fixed_A_core_throat = std::max(A_ref * core_ratio_factor * 0.4, 1e-6);
    write(fmt::format(
        "Warning (Scaling): Core Throat Area calc failed or invalid. Using estimate: {} m^2\n",
        fixed(Fixed_A_core_throat, 4)));
  }
  write(fmt::format(" Scaling: Fixed Bypass Throat Area = {} m^2\n",
                    fixed(Fixed_A_bypass_throat, 4)));
  write(
      fmt::format(" Scaling: Fixed Core Throat Area   = {} m^2\n", fixed(Fixed_A_core_throat, 4)));

  // Position 2 is a filler, so A2 is taken from position 3 and the later areas follow from there.
  const auto& r = in.area_ratios_rel;
  AreaMap areas{A_ref,        r[1] * A_ref, r[3] * A_ref,          r[4] * A_ref,
                r[5] * A_ref, r[6] * A_ref, Fixed_A_bypass_throat, Fixed_A_core_throat};
  const std::pair<const char*, double> entries[] = {{"A0", areas.A0},
                                                    {"A1", areas.A1},
                                                    {"A2", areas.A2},
                                                    {"A4", areas.A4},
                                                    {"A5", areas.A5},
                                                    {"A6", areas.A6},
                                                    {"A_bypass_throat", areas.A_bypass_throat},
                                                    {"A_core_throat", areas.A_core_throat}};
  // Last gate before the sweep. A NaN or infinite ratio ends up here, and the message names the
  // area concerned.
  for (const auto& [key, value] : entries) {
    if (!std::isfinite(value) || !(value >= 0)) {
      throw ValueError(fmt::format("Calculated area '{}' is invalid ({}). Check inputs/ratios.",
                                   key, repr(value)));
    }
  }
  return areas;
}

// Keys of the nested record that run_analysis stores under "Areas".
Record areas_record(const AreaMap& a) {
  Record r;
  r.set("A0", a.A0);
  r.set("A1", a.A1);
  r.set("A2", a.A2);
  r.set("A4", a.A4);
  r.set("A5", a.A5);
  r.set("A6", a.A6);
  r.set("A_bypass_throat", a.A_bypass_throat);
  r.set("A_core_throat", a.A_core_throat);
  return r;
}

// --- Off-design sweep ---

struct Grids {
  // Station arrays are indexed by altitude, Mach number and slot, the others by altitude and Mach
  // number. Numbers start as NaN and choking flags as false, so whatever a dropped point did not
  // reach can be told apart from a computed value, except for the flags.
  Grids(std::size_t na, std::size_t nm)
      : Tt({na, nm, kNumStations}, kNaN),
        Pt({na, nm, kNumStations}, kNaN),
        Ts({na, nm, kNumStations}, kNaN),
        Ps({na, nm, kNumStations}, kNaN),
        M({na, nm, kNumStations}, kNaN),
        Cp({na, nm, kNumStations}, kNaN),
        Gamma({na, nm, kNumStations}, kNaN),
        F_core({na, nm}, kNaN),
        F_bypass({na, nm}, kNaN),
        F_total({na, nm}, kNaN),
        TSFC({na, nm}, kNaN),
        mf({na, nm}, kNaN),
        ma_core({na, nm}, kNaN),
        ma_bypass({na, nm}, kNaN),
        A_core_exit_calc({na, nm}, kNaN),
        A_core_throat_calc({na, nm}, kNaN),
        A_bypass_exit_calc({na, nm}, kNaN),
        A_bypass_throat_calc({na, nm}, kNaN),
        AR_core_calc({na, nm}, kNaN),
        AR_bypass_calc({na, nm}, kNaN),
        bypass_choked({na, nm}, false),
        core_choked({na, nm}, false) {}

  Array Tt, Pt, Ts, Ps, M, Cp, Gamma;
  Array F_core, F_bypass, F_total, TSFC, mf, ma_core, ma_bypass;
  Array A_core_exit_calc, A_core_throat_calc, A_bypass_exit_calc, A_bypass_throat_calc;
  Array AR_core_calc, AR_bypass_calc;
  BoolArray bypass_choked, core_choked;
};

// Static state of a station.
struct StationState {
  double M, Ts, Ps, cp, gamma;
};

// Nozzle cells of one stream: flag, throat, exit area and area ratio grids.
struct NozzleCells {
  // The pointers refer to the first cell of arrays owned by Grids and are indexed with the point's
  // cell number. The slot and the gas table differ between the streams, which lets nozzle_stream
  // serve both.
  std::uint8_t* choked;
  double* A_exit;
  double* A_throat;
  double* AR;
  std::size_t slot;
  bool air;
};

// Evaluates the grid point by point and writes straight into the arrays of a Grids object. It
// holds references and raw pointers and owns none of that data, so the inputs, areas and grids
// must outlive it and the arrays must not be moved or resized while run is working. The current
// point is kept in members, so one object can handle only one point at a time.
class Sweep {
 public:
  Sweep(const Inputs& in, const AreaMap& areas, Grids& g, const ConsoleWriter& writer)
      : in_(in),
        areas_(areas),
        write_(writer),
        settings_{writer, in.tolerance, in.max_iter},
        Tt_(g.Tt.data().data()),
        Pt_(g.Pt.data().data()),
        Ts_(g.Ts.data().data()),
        Ps_(g.Ps.data().data()),
        M_(g.M.data().data()),
        Cp_(g.Cp.data().data()),
        Gamma_(g.Gamma.data().data()),
        F_core_(g.F_core.data().data()),
        F_bypass_(g.F_bypass.data().data()),
        F_total_(g.F_total.data().data()),
        TSFC_(g.TSFC.data().data()),
        mf_(g.mf.data().data()),
        ma_core_(g.ma_core.data().data()),
        ma_bypass_(g.ma_bypass.data().data()),
        bypass_nozzle_{g.bypass_choked.data().data(),
                       g.A_bypass_exit_calc.data().data(),
                       g.A_bypass_throat_calc.data().data(),
                       g.AR_bypass_calc.data().data(),
                       kSlot8,
                       true},
        core_nozzle_{g.core_choked.data().data(),
                     g.A_core_exit_calc.data().data(),
                     g.A_core_throat_calc.data().data(),
                     g.AR_core_calc.data().data(),
                     kSlot9,
                     false} {}

  void run(const Array& Alt_vec, const Array& Mach_vec, const std::stop_token& stop) {
    write_("--- Starting Main Analysis Loop ---\n");
    const std::size_t num_alt = Alt_vec.size(), num_mach = Mach_vec.size();
    cycle_kernel::march_grid(
        num_alt, num_mach, stop,
        [&](std::size_t i_alt, std::size_t j_mach) {
          // Flat row-major index, with the Mach number running fastest. With 5 Mach numbers,
          // altitude 2 and Mach 3 give cell 2 × 5 + 3 = 13.
          cell_ = i_alt * num_mach + j_mach;
          alt_val_ = Alt_vec(i_alt);
          mach0_val_ = Mach_vec(j_mach);
          evaluate_point();
        },
        [&](std::size_t i_alt) {
          write_(fmt::format("Completed Altitude: {} m\n", fixed(Alt_vec(i_alt), 0)));
        });
  }

 private:
  // Totals of the bypass stream at the fan exit.
  struct Stream {
    double Tt = 0.0, Pt = 0.0, gamma = 0.0;
  };

  // Core gas leaving a component, with what the components behind it need.
  struct Flow {
    double Tt = 0.0, Pt = 0.0;  // Total temperature [K] and pressure [Pa].
    double mdot = 0.0;          // Mass flow [kg/s].
    GasProperties gt{};         // cp and gamma at Tt.
    double f = 0.0;             // Fuel-air ratio.
    double work_fan = 0.0;      // Specific fan work [J/kg].
    double work_comp = 0.0;     // Specific compressor work [J/kg].
    Stream bypass{};            // Fan exit state of the bypass stream.
  };

  // Flow-independent state of the point.
  struct Point {
    double V0 = 0.0, P0 = 0.0;              // Flight speed [m/s], ambient pressure [Pa].
    double ma_core = 0.0, ma_bypass = 0.0;  // Air flows [kg/s].
  };

  // Exit velocities of the two nozzles [m/s].
  struct Jets {
    double V_bypass, V_core;
  };

  // One sweep point, one member per engine component; a component returns the gas it hands
  // on, or nullopt to abandon the point with the cells written so far.
  void evaluate_point() {
    Point pt;
    std::optional<Flow> s = free_stream(pt);
    if (s) s = inlet(pt, *s);
    if (s) s = fan(pt, *s);
    if (s) s = compressor(pt, *s);
    if (s) s = burner(pt, *s);
    if (s) s = turbine(pt, *s);
    // The nozzles are evaluated as an argument, so their cells are written before the thrust is
    // formed.
    if (s) thrust(pt, *s, nozzles(pt, *s));
  }

  // Free stream, slot 0, and the captured air split into core and bypass.
  std::optional<Flow> free_stream(Point& pt) {
    const double alt_val = alt_val_, mach0_val = mach0_val_;
    // The sweep may start at a negative Mach number, since read_inputs does not refuse it. Such
    // points are dropped one by one, where a negative design Mach number throws.
    if (mach0_val < 0) {
      write_(
          fmt::format("Warning [Loop Start, Alt={}m]: Invalid negative Mach0={}. Skipping point.\n",
                      fixed(alt_val, 0), fixed(mach0_val, 2)));
      return std::nullopt;
    }
    IsaResult isa;
    // Only a ValueError is turned into a skipped point; other exceptions leave this function.
    try {
      isa = th::isa_atmosphere(alt_val);
    } catch (const ValueError& isa_e) {
      write_(fmt::format("Error [St0 ISA, Alt={}m]: {}. Skipping point.\n", fixed(alt_val, 0),
                         isa_e.what()));
      return std::nullopt;
    }
    const double T0_val = isa.T, a0_val = isa.a, P0_val = isa.P, rho0_val = isa.rho;
    // Written as a negated conjunction so that a NaN in one of the four values also drops the
    // point.
    if (!(a0_val > 0 && rho0_val > 0 && T0_val > 0 && P0_val > 0)) {
      write_(fmt::format(
          "Warning [St0, Alt={}m, M={}]: Invalid ISA output (T0={}, P0={}, rho0={}, a0={}). "
          "Skipping point.\n",
          fixed(alt_val, 0), fixed(mach0_val, 2), repr(T0_val), repr(P0_val), repr(rho0_val),
          repr(a0_val)));
      return std::nullopt;
    }
    const double V0_val = mach0_val * a0_val;
    const GasProperties g0 = th::get_cp_gamma_air(T0_val);
    const double mach_term_0_val = (g0.gamma - 1.0) / 2.0 * square(mach0_val);
    const double Tt0_val = T0_val * (1.0 + mach_term_0_val);
    double pressure_ratio_0_calc;
    if (std::fabs(g0.gamma - 1.0) < 1e-9) {
      write_(fmt::format(
          "Warning [St0, Alt={}, M={}]: gamma0 is 1. Pt0 calculation may be inaccurate.\n",
          fixed(alt_val, 0), fixed(mach0_val, 2)));
      pressure_ratio_0_calc = 1.0;
    } else {
      pressure_ratio_0_calc = power(1.0 + mach_term_0_val, g0.gamma / (g0.gamma - 1.0));
    }
    const double Pt0_val = P0_val * pressure_ratio_0_calc;
    // Downstream components need the properties at the total temperature, so gt0 travels on in the
    // Flow, while the static properties g0 go into the station's cells.
    const GasProperties gt0 = th::get_cp_gamma_air(Tt0_val);
    // Written before the mass flow is checked, so a point dropped below still shows its
    // free-stream state.
    write_station(kSlot0, T0_val, P0_val, mach0_val, Tt0_val, Pt0_val, g0.cp, g0.gamma);

    double ma_total_ij_val = kNaN;
    if (rho0_val > 0 && a0_val > 0) {
      // At rest the stream tube would carry no air, so the intake flow is taken at Mach 0.15: with
      // a0 340 m/s that is 51 m/s through A0. V0 itself stays as it is, so the thrust has no added
      // inlet drag.
      ma_total_ij_val =
          V0_val > 1e-6 ? rho0_val * V0_val * areas_.A0 : rho0_val * (0.15 * a0_val) * areas_.A0;
    }
    double ma_core_ij_val = kNaN, ma_bypass_ij_val = kNaN;
    // A BPR of -1 or less makes this zero or negative, and the test below then drops the point
    // before the division.
    const double bpr_denom_val = 1.0 + in_.BPR;
    bool analysis_point_failed = false;
    if (std::isfinite(ma_total_ij_val) && bpr_denom_val > 1e-9) {
      ma_core_ij_val = ma_total_ij_val / bpr_denom_val;
      ma_bypass_ij_val = ma_core_ij_val * in_.BPR;
    } else {
      analysis_point_failed = true;
    }
    // Flows down to -1e-9 kg/s are treated as rounding and raised to zero below.
    if (analysis_point_failed || !(std::isfinite(ma_core_ij_val) && ma_core_ij_val >= -1e-9 &&
                                   std::isfinite(ma_bypass_ij_val) && ma_bypass_ij_val >= -1e-9)) {
      write_(fmt::format(
          "Warning [St0, Alt={}m, M={}]: Invalid mass flow (core={}, bypass={}). Skipping "
          "point.\n",
          fixed(alt_val, 0), fixed(mach0_val, 2), repr(ma_core_ij_val), repr(ma_bypass_ij_val)));
      return std::nullopt;
    }
    ma_core_ij_val = std::max(0.0, ma_core_ij_val);
    ma_bypass_ij_val = std::max(0.0, ma_bypass_ij_val);
    // Recomputed from the clamped parts so that the inlet flow equals the sum of the two streams.
    ma_total_ij_val = ma_core_ij_val + ma_bypass_ij_val;
    ma_core_[cell_] = ma_core_ij_val;
    ma_bypass_[cell_] = ma_bypass_ij_val;
    pt = {V0_val, P0_val, ma_core_ij_val, ma_bypass_ij_val};
    Flow s0;
    s0.Tt = Tt0_val;
    s0.Pt = Pt0_val;
    s0.mdot = ma_total_ij_val;
    s0.gt = gt0;
    return s0;
  }

  // Diffuser to the fan inlet, slot 1.
  std::optional<Flow> inlet(const Point& pt, const Flow& s0) {
    // The copy keeps total temperature, gas properties and the full flow of both streams; only the
    // total pressure drops.
    Flow s1 = s0;
    s1.Pt = s0.Pt * in_.eta_diff;
    StationState st;
    if (!duct_station(kSlot1, areas_.A1, "St1", s1.mdot, s1.Pt, s1.Tt, s1.gt.gamma, true, pt.P0,
                      st)) {
      return std::nullopt;
    }
    return s1;
  }

  // Fan, whose exit state both streams leave with, and the compressor inlet duct, slot 3.
  std::optional<Flow> fan(const Point& pt, const Flow& s1) {
    const double Tt1_val = s1.Tt, Pt1_val = s1.Pt, gammat1_val = s1.gt.gamma;
    bool analysis_point_failed = false;
    double Tt2_val = Tt1_val, Pt2_val = Pt1_val;
    // The same relation as in design_point_cycle, but unusable values drop the point where the
    // design throws.
    if (gammat1_val > 1 && std::fabs(gammat1_val - 1) > 1e-9 && in_.eta_fan_p > 0 && in_.FPR > 0) {
      const double exponent_Tt2_val = (gammat1_val - 1.0) / (gammat1_val * in_.eta_fan_p);
      const PowResult r = pow_checked(in_.FPR, exponent_Tt2_val);
      if (r.status == PowStatus::domain) {
        analysis_point_failed = true;
      } else if (r.status != PowStatus::ok) {
        // An overflow leaves the function as an exception and is not treated as a skipped point.
        throw_pow_error(r.status);
      } else {
        Tt2_val = Tt1_val * r.value;
      }
      Pt2_val = Pt1_val * in_.FPR;
    } else {
      analysis_point_failed = true;
    }
    if (Tt2_val <= 0 || Pt2_val <= 0) analysis_point_failed = true;
    if (analysis_point_failed) return std::nullopt;
    const GasProperties gt2 = th::get_cp_gamma_air(Tt2_val);

    StationState st;
    // Only the core air enters this duct. The bypass air has no duct station and goes from the fan
    // exit straight to its nozzle.
    if (!duct_station(kSlot3, areas_.A2, "St3", pt.ma_core, Pt2_val, Tt2_val, gt2.gamma, true,
                      pt.P0, st)) {
      return std::nullopt;
    }
    // Starting from an empty Flow leaves the fuel ratio and compressor work at zero until the
    // burner and compressor set them.
    Flow s3;
    s3.Tt = Tt2_val;
    s3.Pt = Pt2_val;
    s3.mdot = pt.ma_core;
    s3.gt = gt2;
    // Formed here because the fan inlet state is not carried any further; the turbine needs the
    // result later.
    s3.work_fan = gt2.cp * Tt2_val - s1.gt.cp * Tt1_val;
    // The bypass state rides along unchanged in the copies made by the later components until
    // nozzles reads it.
    s3.bypass = {Tt2_val, Pt2_val, gt2.gamma};
    return s3;
  }

  // Compressor and its exit duct, slot 4 (air statics).
  std::optional<Flow> compressor(const Point& pt, const Flow& s3) {
    const double Pt3_val = s3.Pt, Tt3_val = s3.Tt, gammat3_val = s3.gt.gamma;
    const double CPR_val = in_.FPR > 1e-9 ? in_.OPR / in_.FPR : in_.OPR;
    if (CPR_val < 1.0) {
      write_(fmt::format("Warning [St4, Alt={}, M={}]: CPR_val = {} < 1. Check OPR/FPR.\n",
                         fixed(alt_val_, 0), fixed(mach0_val_, 2), fixed(CPR_val, 3)));
    }
    const double Pt4_val = Pt3_val * CPR_val;
    double Tt4_val = Tt3_val;
    bool analysis_point_failed = false;
    if (gammat3_val > 1 && std::fabs(gammat3_val - 1) > 1e-9 && in_.eta_comp_p > 0) {
      // The floor keeps the power's base positive. A negative ratio still drops the point, through
      // the pressure test below.
      const double cpr_base_4_val = std::max(CPR_val, 1e-9);
      const double exponent_Tt4_val = (gammat3_val - 1.0) / (gammat3_val * in_.eta_comp_p);
      const PowResult r = pow_checked(cpr_base_4_val, exponent_Tt4_val);
      if (r.status == PowStatus::domain) {
        analysis_point_failed = true;
      } else if (r.status != PowStatus::ok) {
        throw_pow_error(r.status);
      } else {
        Tt4_val = Tt3_val * r.value;
      }
    } else {
      analysis_point_failed = true;
    }
    if (Tt4_val <= 0 || Pt4_val <= 0) analysis_point_failed = true;
    if (analysis_point_failed) return std::nullopt;
    const GasProperties gt4 = th::get_cp_gamma_air(Tt4_val);

    StationState st;
    if (!duct_station(kSlot4, areas_.A4, "St4", pt.ma_core, Pt4_val, Tt4_val, gt4.gamma, true,
                      pt.P0, st)) {
      return std::nullopt;
    }
    // Copying keeps the core flow, the fan work and the bypass state for the components behind.
    Flow s4 = s3;
    s4.Tt = Tt4_val;
    s4.Pt = Pt4_val;
    s4.gt = gt4;
    s4.work_comp = gt4.cp * Tt4_val - s3.gt.cp * Tt3_val;
    return s4;
  }

  // Combustor and the turbine inlet duct, slot 5.
  std::optional<Flow> burner(const Point& pt, const Flow& s4) {
    const double alt_val = alt_val_, mach0_val = mach0_val_;
    const double Tt4_val = s4.Tt;
    const double Pt5_val = s4.Pt * in_.pi_comb;
    const double Tt5_val = in_.T4_set;
    const GasProperties gt5 = th::get_cp_gamma_hot(Tt5_val);
    if (Tt5_val <= Tt4_val) {
      write_(fmt::format(
          "Warning [St5, Alt={}, M={}]: Tt5_val ({}) <= Tt4_val ({}). Heat addition may be "
          "negative or zero.\n",
          fixed(alt_val, 0), fixed(mach0_val, 2), fixed(Tt5_val, 1), fixed(Tt4_val, 1)));
    }
    // Tested after the properties have been looked up and the warning written, so the console
    // shows the cause before the point is dropped.
    if (Tt5_val <= 0 || Pt5_val <= 0) return std::nullopt;
    const double enthalpy_in_5_val = s4.gt.cp * Tt4_val;
    const double enthalpy_out_5_val = gt5.cp * Tt5_val;
    const double f_num_val = enthalpy_out_5_val - enthalpy_in_5_val;
    // Heat released per kilogram of fuel, less the enthalpy that kilogram carries away at the
    // turbine inlet temperature.
    const double f_den_val = in_.eta_comb * in_.LHV - enthalpy_out_5_val;
    double f_ij_val;
    if (!(f_num_val >= 0)) {
      f_ij_val = 0.0;  // no heat to add (a NaN balance counts as none)
    } else if (!(f_den_val > 1e-6)) {
      // The fuel cannot reach the turbine inlet temperature: no thrust without fuel.
      write_(fmt::format(
          "Warning [St5, Alt={}, M={}]: Fuel-air ratio cannot be formed (denominator {}). "
          "Skipping point.\n",
          fixed(alt_val, 0), fixed(mach0_val, 2), text::sci(f_den_val, 2)));
      return std::nullopt;
    } else {
      f_ij_val = f_num_val / f_den_val;
    }
    // A ratio above 0.1 drops the point. The design calculation clamps it instead, because it must
    // deliver some state.
    if (!(0 <= f_ij_val && f_ij_val <= 0.1 && std::isfinite(f_ij_val))) {
      write_(fmt::format(
          "Warning [St5, Alt={}, M={}]: f_ij_val = {} invalid/unusual. Skipping point.\n",
          fixed(alt_val, 0), fixed(mach0_val, 2), fixed(f_ij_val, 4)));
      return std::nullopt;
    }
    // Stored before the duct is solved, so a point dropped at station 5 keeps its fuel flow. The
    // thrust step reads the value back from this cell.
    mf_[cell_] = f_ij_val * pt.ma_core;
    const double ma_exit_comb_val = pt.ma_core * (1.0 + f_ij_val);

    StationState st;
    if (!duct_station(kSlot5, areas_.A5, "St5", ma_exit_comb_val, Pt5_val, Tt5_val, gt5.gamma,
                      false, pt.P0, st)) {
      return std::nullopt;
    }
    Flow s5 = s4;
    s5.Tt = Tt5_val;
    s5.Pt = Pt5_val;
    s5.mdot = ma_exit_comb_val;
    s5.gt = gt5;
    s5.f = f_ij_val;
    return s5;
  }

  // Turbine, delivering the compressor work plus BPR times the fan work, and its exit duct,
  // slot 6.
  std::optional<Flow> turbine(const Point& pt, const Flow& s5) {
    const double alt_val = alt_val_, mach0_val = mach0_val_;
    const double Tt5_val = s5.Tt, Pt5_val = s5.Pt, P0_val = pt.P0;
    // The burner admits only ratios from 0 to 0.1, so the divisor lies between 1 and 1.1.
    double delta_h_turb_req_val = (s5.work_comp + in_.BPR * s5.work_fan) / (1.0 + s5.f);
    if (delta_h_turb_req_val < -1e-6) {
      write_(fmt::format(
          "Warning [St6, Alt={}, M={}]: Negative delta_h_turb_req_val ({}). Clamping to 0.\n",
          fixed(alt_val, 0), fixed(mach0_val, 2), fixed(delta_h_turb_req_val, 2)));
      delta_h_turb_req_val = 0.0;
    }

    // Exit total temperature.
    const double cp5_t_turb_val = s5.gt.cp;
    // The negated form also stops a NaN cp. The first estimate below divides by it.
    if (!(cp5_t_turb_val > 0)) return std::nullopt;
    double Tt6_val = std::max(Tt5_val - delta_h_turb_req_val / cp5_t_turb_val, 1.0);
    // The offset of two tolerances keeps the first test from reporting convergence when the
    // tolerance is positive.
    double Tt6_old_val = Tt6_val + in_.turbine_tol * 2.0;
    std::int64_t iter_turb_val = 0;
    bool calc_ok_turb = true, converged_turb_val = false;
    while (iter_turb_val < in_.max_iter_turb) {
      // Convergence is tested before an update, so an update made on the last allowed pass is used
      // but still reported as not converged.
      if (std::fabs(Tt6_val - Tt6_old_val) <= in_.turbine_tol) {
        converged_turb_val = true;
        break;
      }
      Tt6_old_val = Tt6_val;
      const double cp6_t_iter = th::get_cp_gamma_hot(Tt6_old_val).cp;
      const double cp_avg_turb_iter = (cp5_t_turb_val + cp6_t_iter) / 2.0;
      // This failure abandons the point, unlike a rejected temperature below, which only ends the
      // iteration.
      if (cp_avg_turb_iter <= 0 || std::isnan(delta_h_turb_req_val)) {
        calc_ok_turb = false;
        break;
      }
      const double Tt6_new_val = Tt5_val - delta_h_turb_req_val / cp_avg_turb_iter;
      // The last accepted temperature stays in use, and the point goes on after the warning below.
      if (Tt6_new_val <= 0 || Tt6_new_val >= Tt5_val || !std::isfinite(Tt6_new_val)) break;
      Tt6_val = Tt6_new_val;
      ++iter_turb_val;
    }
    if (!calc_ok_turb) return std::nullopt;
    if (!converged_turb_val) {
      write_(
          fmt::format("Warning [St6, Alt={}, M={}]: Turbine Tt6_val did not converge. Using {}K.\n",
                      fixed(alt_val, 0), fixed(mach0_val, 2), fixed(Tt6_val, 2)));
    }

    // Exit total pressure.
    const GasProperties gt6 = th::get_cp_gamma_hot(Tt6_val);
    const double g_avg_t_val = (s5.gt.gamma + gt6.gamma) / 2.0;
    const double exp_term_denom_val = (g_avg_t_val - 1.0) * in_.eta_turb_p;
    // Ambient pressure is the default when there is no temperature drop to expand over or the
    // power fails.
    double Pt6_val = P0_val;
    if (exp_term_denom_val > 1e-9 && Tt5_val > 0 && Tt6_val > 0 && Tt6_val < Tt5_val &&
        std::isfinite(g_avg_t_val) && g_avg_t_val > 1) {
      const double turb_exponent_val = g_avg_t_val / exp_term_denom_val;
      const double temp_ratio_base_val = std::max(Tt6_val / Tt5_val, 1e-9);
      const PowResult r = pow_checked(temp_ratio_base_val, turb_exponent_val);
      // The exponent works as in the design calculation: a temperature ratio of 0.7 with exponent
      // 4.48 leaves about 0.20 of Pt5.
      Pt6_val = r.status == PowStatus::ok ? Pt5_val * r.value : P0_val;
    }
    // The two floors give the core nozzle a total pressure of at least ambient and at least 1 Pa.
    Pt6_val = std::max(Pt6_val, P0_val);
    Pt6_val = std::max(Pt6_val, 1.0);
    if (Tt6_val <= 0 || Pt6_val <= 0) return std::nullopt;

    StationState st;
    if (!duct_station(kSlot6, areas_.A6, "St6", s5.mdot, Pt6_val, Tt6_val, gt6.gamma, false, P0_val,
                      st)) {
      return std::nullopt;
    }
    Flow s6 = s5;
    s6.Tt = Tt6_val;
    s6.Pt = Pt6_val;
    s6.gt = gt6;
    return s6;
  }

  // Bypass and core nozzles.
  Jets nozzles(const Point& pt, const Flow& s6) {
    // The same floor as in the design state, so the nozzle pressure ratio has a positive divisor
    // even at vanishing ambient pressure.
    const double P0_eff_val = std::max(pt.P0, 0.001);
    const double V_bypass = nozzle_stream(bypass_nozzle_, s6.bypass.Pt, s6.bypass.Tt,
                                          s6.bypass.gamma, areas_.A_bypass_throat, P0_eff_val);
    const double V_core =
        nozzle_stream(core_nozzle_, s6.Pt, s6.Tt, s6.gt.gamma, areas_.A_core_throat, P0_eff_val);
    return {V_bypass, V_core};
  }

  // Thrust of both streams and fuel consumption.
  void thrust(const Point& pt, const Flow& s6, const Jets& jets) {
    // Net thrust is jet momentum minus inlet momentum. No pressure term appears because
    // nozzle_stream expands to the ambient pressure. For 500 kg/s, 320 m/s and 240 m/s this gives
    // 40,000 N.
    const double F_bypass = pt.ma_bypass * jets.V_bypass - pt.ma_bypass * pt.V0;
    // The jet carries the fuel but the inlet momentum does not: 102 kg/s at 500 m/s minus 100 kg/s
    // at 240 m/s gives 27,000 N.
    const double F_core = s6.mdot * jets.V_core - pt.ma_core * pt.V0;
    F_bypass_[cell_] = F_bypass;
    F_core_[cell_] = F_core;
    // One stream that is not finite makes the total NaN, while both parts stay visible in their
    // own arrays.
    const double F = std::isfinite(F_bypass) && std::isfinite(F_core) ? F_core + F_bypass : kNaN;
    F_total_[cell_] = F;
    const double mf = mf_[cell_];
    double TSFC = kNaN;
    if (std::isfinite(F) && F > 0.001 && std::isfinite(mf) && mf >= 0) {
      // Fuel per newton and hour: 2 kg/s at 67,000 N gives 7200 / 67,000, about 0.107 kg/(N·h).
      TSFC = mf * 3600.0 / F;
    } else if (F <= 0.001 && mf >= 0) {
      // Without useful thrust, burning fuel counts as infinite consumption and burning none as
      // zero. A NaN thrust fails both comparisons and leaves NaN.
      TSFC = mf > 1e-9 ? kInf : 0.0;
    }
    TSFC_[cell_] = TSFC;
  }
  void write_station(std::size_t slot, double Ts, double Ps, double M, double Tt, double Pt,
                     double cp, double gamma) {
    // The slot runs fastest, so the stations of one point lie next to each other, matching the
    // dimensions given in Grids.
    const std::size_t k = cell_ * kNumStations + slot;
    Ts_[k] = Ts;
    Ps_[k] = Ps;
    M_[k] = M;
    Tt_[k] = Tt;
    Pt_[k] = Pt;
    Cp_[k] = cp;
    Gamma_[k] = gamma;
  }

  // Duct station of fixed area: Mach number, static state and its slot. False skips the point.
  bool duct_station(std::size_t slot, double area, std::string_view name, double mdot, double Pt,
                    double Tt, double gamma_t, bool air_statics, double P0_val, StationState& out) {
    const double M = iterate_mach_local(area, mdot, Pt, Tt, gamma_t, in_.R_val, name, alt_val_,
                                        mach0_val_, settings_);
    // Returning before write_station leaves the station's cells at NaN, and out is not touched.
    if (std::isnan(M)) return false;
    // The static temperature uses gamma at the total temperature; the pressure below uses gamma at
    // the static temperature just found. At Mach 0.5 with both at 1.4, Ts is Tt / 1.05 and Ps is
    // Pt / 1.05^3.5, about 0.843 Pt.
    const double mach_term = (gamma_t - 1.0) / 2.0 * M * M;
    const double denominator = 1.0 + mach_term;
    const double Ts = denominator > 0 ? Tt / denominator : Tt;
    const GasProperties gs = air_statics ? th::get_cp_gamma_air(Ts) : th::get_cp_gamma_hot(Ts);
    const double base = 1.0 + (gs.gamma - 1.0) / 2.0 * M * M;
    // Ambient pressure remains when the isentropic relation cannot be evaluated.
    double Ps = P0_val;
    if (base > 0 && Pt > 0 && gs.gamma > 1 && std::fabs(gs.gamma - 1) > 1e-9) {
      const PowResult r = pow_checked(base, gs.gamma / (gs.gamma - 1.0));
      if (r.status == PowStatus::ok) Ps = Pt / r.value;
    }
    write_station(slot, Ts, Ps, M, Tt, Pt, gs.cp, gs.gamma);
    out = {M, Ts, Ps, gs.cp, gs.gamma};
    return true;
  }

  // Nozzle expanded ideally to the ambient pressure behind a fixed throat; writes the stream's
  // cells and slot and returns the exit velocity [m/s].
  double nozzle_stream(const NozzleCells& c, double Pt_in, double Tt_in, double gamma_t, double A_t,
                       double P0_eff_val) {
    const bool gamma_valid = gamma_t > 1 && std::fabs(gamma_t - 1) > 1e-9;
    // A total pressure at or below ambient counts as a ratio of 1, which gives no jet.
    const double NPR = Pt_in > P0_eff_val ? Pt_in / P0_eff_val : 1.0;
    // Pressure ratio at which the throat reaches Mach 1: 1.2^3.5, about 1.893, for gamma 1.4. An
    // unusable gamma gives infinity, so a finite pressure ratio is not marked as choked.
    const double NPR_crit =
        gamma_valid ? power((gamma_t + 1.0) / 2.0, gamma_t / (gamma_t - 1.0)) : kInf;
    // The small margin counts a ratio that misses the critical one through rounding as choked.
    c.choked[cell_] = NPR >= NPR_crit - 1e-6;

    double M_e = 0.0;
    if (NPR > 1.0 && gamma_valid) {
      const double x = power(NPR, (gamma_t - 1.0) / gamma_t) - 1.0;
      // A slightly negative x is rounding at a pressure ratio near 1 and is treated as zero.
      if (x >= -1e-9) M_e = std::sqrt(std::max(0.0, 2.0 / (gamma_t - 1.0) * x));
    }

    double A_e = kNaN, AR = kNaN;
    if (M_e > 1e-6 && gamma_valid) {
      const double t1 = (gamma_t + 1.0) / 2.0;
      const double d = 2.0 * (gamma_t - 1.0);
      if (std::fabs(d) > 1e-9) {
        // Exponent of the isentropic area relation A/A*. At Mach 2 and gamma 1.4 the base is 1.8 /
        // 1.2 = 1.5, the exponent is 3 and the ratio is 3.375 / 2 = 1.6875.
        const double e = (gamma_t + 1.0) / d;
        const double m = (gamma_t - 1.0) / 2.0 * M_e * M_e;
        const double den = 1.0 + m;
        if (t1 > 0 && den > 0 && std::isfinite(e)) {
          const PowResult r = pow_checked(den / t1, e);
          const double AR_req = (1.0 / M_e) * r.value;
          // The ratio cannot be below 1 in theory; the margin admits rounding at Mach 1. Otherwise
          // both cells stay NaN.
          if (r.status == PowStatus::ok && std::isfinite(AR_req) && AR_req >= 0.999999) {
            AR = AR_req;
            A_e = A_t * AR;
          }
        }
      }
    } else if (M_e <= 1e-6) {
      // A jet at rest would need an unbounded exit, so the ratio is infinite while the exit area
      // stays NaN.
      AR = kInf;
    }
    c.A_exit[cell_] = A_e;
    // The throat is fixed by the design, so each point that gets this far records the same area
    // for the stream.
    c.A_throat[cell_] = A_t;
    c.AR[cell_] = AR;

    const double den = 1.0 + (gamma_t - 1.0) / 2.0 * M_e * M_e;
    // The floor of 1 K matches design_exit_velocity, as do the sound speed and efficiency steps
    // that follow.
    const double Ts_e = std::max(den > 0 ? Tt_in / den : Tt_in, 1.0);
    const GasProperties ge = c.air ? th::get_cp_gamma_air(Ts_e) : th::get_cp_gamma_hot(Ts_e);
    const double a = std::sqrt(std::max(0.0, ge.gamma * in_.R_val * Ts_e));
    const double V_e = M_e * a * std::sqrt(in_.eta_nozz);
    // The static pressure at the exit is the ambient one, since the expansion is ideal.
    write_station(c.slot, Ts_e, P0_eff_val, M_e, Tt_in, Pt_in, ge.cp, ge.gamma);
    return V_e;
  }

  const Inputs& in_;
  const AreaMap& areas_;
  Console write_;
  // Carries the console callback, tolerance and limit for the duct solves. The turbine iteration
  // has its own pair in the inputs.
  MachIterationSettings settings_;
  double* Tt_;
  double* Pt_;
  double* Ts_;
  double* Ps_;
  double* M_;
  double* Cp_;
  double* Gamma_;
  double* F_core_;
  double* F_bypass_;
  double* F_total_;
  double* TSFC_;
  double* mf_;
  double* ma_core_;
  double* ma_bypass_;
  NozzleCells bypass_nozzle_;
  NozzleCells core_nozzle_;
  // The current point. run sets these three before evaluate_point; the components use the cell for
  // writing and the other two for warnings and the duct solves.
  std::size_t cell_ = 0;
  double alt_val_ = 0.0;
  double mach0_val_ = 0.0;
};

// Stations whose Mach solve takes the static gamma from the air table.
bool is_air_station(std::string_view name) {
  // Sweep passes St1, St3 and St4 as air and St5 and St6 as hot gas. A name missing from this list
  // selects the hot gas table, so a new or renamed air station must be added here and its
  // air_statics argument must agree.
  static constexpr std::string_view kAirStations[] = {"St1",      "St3",       "St4",
                                                      "St13",     "Ambient",   "DiffExit",
                                                      "FanInlet", "CompInlet", "BypassNozzleExit"};
  return std::find(std::begin(kAirStations), std::end(kAirStations), name) !=
         std::end(kAirStations);
}

}  // namespace

// Area at which the flow would be choked for the given totals. It sizes the throats in
// design_sizing and supplies A* in iterate_mach_local. The gamma limit equals that of is_close
// against 1, since 1e-8 + 1e-5 = 1.001e-5.
double calculate_throat_area(double mdot, double Pt_val_func, double Tt_val_func,
                             double gamma_val_func, double R_gas_val_func) {
  // |gamma - 1| <= 1.001e-5 is refused before the zero-flow test; infinite inputs fail
  // through the result alone.
  static const cycle_kernel::ThroatAreaRules rules{false, std::nextafter(1.001e-5, 1.0), true};
  return cycle_kernel::choked_throat_area(mdot, Pt_val_func, Tt_val_func, gamma_val_func,
                                          R_gas_val_func, rules);
}

// Settles the cases that need no iteration first: no flow returns 0, an area too small for the
// flow returns 1, and unusable inputs return NaN. Otherwise it iterates on continuity. Callers
// must test for NaN, which duct_station takes as the signal to drop the point.
double iterate_mach_local(double target_area_local, double mdot_st_local, double Pt_st_local,
                          double Tt_st_local, double gamma_t_st_local, double R_gas_local,
                          std::string_view station_name_local, double current_alt_local,
                          double current_mach0_local, const MachIterationSettings& settings) {
  const Console write(settings.console_writer_callback);
  // Builds the location text on demand, so nothing is formatted for it unless a message is
  // written.
  const auto where = [&] {
    return fmt::format("{}, Alt={}, M0={}", station_name_local, fixed(current_alt_local, 0),
                       fixed(current_mach0_local, 2));
  };
  const auto warn = [&](const std::string& message) {
    write(fmt::format("Warn [{}]: {}\n", where(), message));
  };

  if (target_area_local <= 0) {
    warn(fmt::format("Target area invalid ({}).", repr(target_area_local)));
    return kNaN;
  }
  const double A_star_st_local =
      calculate_throat_area(mdot_st_local, Pt_st_local, Tt_st_local, gamma_t_st_local, R_gas_local);
  if (!std::isfinite(A_star_st_local) || A_star_st_local < 0) {
    warn(fmt::format("A* calc failed or invalid ({}). mdot={}, Pt={}, Tt={}, gamma_t={}",
                     repr(A_star_st_local), repr(mdot_st_local), repr(Pt_st_local),
                     repr(Tt_st_local), repr(gamma_t_st_local)));
    return kNaN;
  }
  // Tested after A*, so a station with unusable totals fails even when it carries no flow.
  if (std::fabs(mdot_st_local) < 1e-9) return 0.0;
  if (A_star_st_local < 1e-9 && std::fabs(mdot_st_local) > 1e-9) {
    write(fmt::format("Err [{}]: A*=0 but mdot>0. Inconsistent flow conditions.\n", where()));
    return kNaN;
  }
  double target_AR_local;
  if (A_star_st_local > 1e-9) {
    // How much wider the duct is than the flow's critical area. Values above 1 allow a Mach number
    // other than 1.
    target_AR_local = target_area_local / A_star_st_local;
  } else if (std::fabs(target_area_local) < 1e-9 && std::fabs(A_star_st_local) < 1e-9) {
    return 0.0;
  } else {
    warn(fmt::format("A*=0 with non-zero target_area ({}). This state is problematic.",
                     repr(target_area_local)));
    return kNaN;
  }
  // An area of 0.4 m² against an A* of 0.5 m² gives 0.8, so the flow does not fit. The point still
  // goes on with Mach 1 after the warning; the margin keeps rounding at exactly 1 from triggering
  // it.
  if (target_AR_local < 0.999999) {
    warn(
        fmt::format("Target A/A* ({}) < 1. Flow cannot pass. Assuming M=1 (choked at throat, area "
                    "mismatch).",
                    fixed(target_AR_local, 4)));
    return 1.0;
  }

  // Damped fixed-point iteration on continuity with the station's own static state.
  const bool air = is_air_station(station_name_local);
  // Upper Mach bound handed to the iteration.
  const double M_high = 5.0;
  const cycle_kernel::DuctFlow flow{target_area_local, mdot_st_local, Pt_st_local, Tt_st_local,
                                    R_gas_local};
  // Called with the static temperature of each trial Mach number, so gamma follows the iteration
  // while gamma_t_st_local stays fixed.
  const auto static_gamma = [air](double Ts) {
    return (air ? th::get_cp_gamma_air(Ts) : th::get_cp_gamma_hot(Ts)).gamma;
  };
  // Only signs are tested; a zero flow area and an overflowing power are reported.
  static constexpr cycle_kernel::ContinuityRules kRules{false, 0.0, 1e-6, true};
  // Reports an arithmetic failure on the console under its error name, without throwing, so that
  // the sweep can go on.
  const auto arithmetic_failure = [&](const char* kind, const char* message) {
    write(fmt::format("Err {} M-Iter ({}) [Alt={}, M0={}]: {}.\n", station_name_local, kind,
                      fixed(current_alt_local, 0), fixed(current_mach0_local, 2), message));
  };
  // The lambda maps a trial Mach number to the next one through one continuity pass. Returning
  // nullopt tells the iteration that the pass gave no usable value; the reason has been written by
  // then, except for broken_off.
  const cycle_kernel::FixedPointMach fp = cycle_kernel::damped_fixed_point_mach(
      settings.tolerance, settings.max_iter, M_high, [&](double M) -> std::optional<double> {
        const cycle_kernel::ContinuityPass pass =
            cycle_kernel::continuity_pass(flow, gamma_t_st_local, M, static_gamma, kRules);
        switch (pass.end) {
          case cycle_kernel::PassEnd::ok: return pass.M;
          case cycle_kernel::PassEnd::overflow:
            arithmetic_failure(pow_error_kind(PowStatus::overflow),
                               pow_error_text(PowStatus::overflow));
            break;
          case cycle_kernel::PassEnd::zero_flow_area:
            arithmetic_failure("ZeroDivisionError", "float division by zero");
            break;
          case cycle_kernel::PassEnd::invalid_mach:
            warn(fmt::format("M iter invalid ({}). Reverting.", repr(pass.M)));
            break;
          case cycle_kernel::PassEnd::broken_off: break;
        }
        return std::nullopt;
      });
  const double M_iter_local = fp.M;
  const std::int64_t iter_count_M_local = fp.iterations;
  const bool converged_local = fp.converged;
  // Failing to converge is only a warning. The last Mach number is still returned if it passes the
  // test below.
  if (!converged_local) {
    warn(fmt::format("M did not converge (M={}) after {} iterations.", fixed(M_iter_local, 4),
                     iter_count_M_local));
  }
  if (!std::isfinite(M_iter_local) || M_iter_local < 0) {
    warn(fmt::format("Final M invalid ({}). Returning NaN.", repr(M_iter_local)));
    return kNaN;
  }
  return M_iter_local;
}

// Reads and checks all inputs before the first console line, so an input error leaves no output
// behind. The design must precede the sweep, which works with its areas, and the grids are handed
// over once the sweep is done. Design errors leave as exceptions.
Record run_analysis(const Record& p, const ConsoleWriter& console_writer_callback,
                    std::stop_token stop) {
  const Console write(console_writer_callback);
  Inputs in = read_inputs(p);
  // Takes the axes out of the inputs; from here on these arrays hold them.
  Array Mach_vec = Array::vector(std::move(in.Mach_vec));
  Array Alt_vec = Array::vector(std::move(in.Alt_vec));
  write("--- Starting Turbofan Analysis with GUI Parameters ---\n");
  Grids g(Alt_vec.size(), Mach_vec.size());

  const DesignState design = design_point_cycle(in, write);
  const AreaMap areas = design_sizing(in, design, write);

  // The Sweep is a temporary that ends with this statement, so its raw pointers are gone before
  // the grids are moved out below.
  Sweep(in, areas, g, console_writer_callback).run(Alt_vec, Mach_vec, stop);
  write("--- Main Analysis Loop Completed ---\n");

  engine_layout::RecordBuilder results(kLayout);
  results.set("Mach_vec", std::move(Mach_vec));
  results.set("Alt_vec", std::move(Alt_vec));
  // Moving hands over the large arrays without copying them, so g must not be read afterwards.
  results.set("F_total", std::move(g.F_total));
  results.set("TSFC", std::move(g.TSFC));
  results.set("F_bypass", std::move(g.F_bypass));
  results.set("F_core", std::move(g.F_core));
  results.set("ma_core", std::move(g.ma_core));
  results.set("ma_bypass", std::move(g.ma_bypass));
  results.set("mf", std::move(g.mf));
  results.set("M", std::move(g.M));
  results.set("Ts", std::move(g.Ts));
  results.set("Ps", std::move(g.Ps));
  results.set("Tt", std::move(g.Tt));
  results.set("Pt", std::move(g.Pt));
  results.set("Cp", std::move(g.Cp));
  results.set("Gamma", std::move(g.Gamma));
  results.set("AR_bypass_calc", std::move(g.AR_bypass_calc));
  results.set("AR_core_calc", std::move(g.AR_core_calc));
  results.set("A_bypass_exit_calc", std::move(g.A_bypass_exit_calc));
  results.set("A_core_exit_calc", std::move(g.A_core_exit_calc));
  results.set("A_bypass_throat_calc", std::move(g.A_bypass_throat_calc));
  results.set("A_core_throat_calc", std::move(g.A_core_throat_calc));
  results.set("bypass_choked", std::move(g.bypass_choked));
  results.set("core_choked", std::move(g.core_choked));
  // The areas go in as a nested record, since they belong to the engine and not to a sweep point.
  results.set("Areas", areas_record(areas));
  return results.take();
}

}  // namespace orv::turbofan_engine_calculations
