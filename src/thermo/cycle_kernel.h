// Gas-dynamics kernel shared by the four cycle solvers: console texts, checked operations,
// the choked-throat area and the station Mach solve.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/cancel.h"
#include "core/record.h"

namespace orv::cycle_kernel {

// --- Console ---

// Hands console texts to the caller's writer; an empty writer means no console.
class Console {
 public:
  explicit Console(const ConsoleWriter& writer) : writer_(&writer) {}
  void operator()(const std::string& text) const { write_console(*writer_, text); }
  bool enabled() const { return static_cast<bool>(*writer_); }

 private:
  const ConsoleWriter* writer_;
};

// --- Choked throat ---

// Where the variants' throat-area guards differ.
struct ThroatAreaRules {
  bool nonfinite_inputs_give_nan = true;  // Else a non-finite input only fails through the result.
  double gamma_band = 5e-13;              // NaN when |gamma - 1| < gamma_band ...
  bool band_before_zero_flow = false;     // ... tested before (else after) the zero-flow 0.0.
};

// Sonic throat area A* [m²] passing `mdot` [kg/s] at total pressure `Pt` [Pa], total
// temperature `Tt` [K], `gamma` and gas constant `R` [J/(kg·K)]: 0.0 below 1e-9 kg/s, NaN for
// a negative flow, non-positive Pt, Tt or R, gamma <= 1 or a result that is not finite.
double choked_throat_area(double mdot, double Pt, double Tt, double gamma, double R,
                          const ThroatAreaRules& rules = {});

// --- Station Mach number ---

// Mach number of a duct station, whether it is choked, and the sonic area of its flow.
struct StationMach {
  double M;     // 1.0 when choked, 0.0 without flow, NaN when none is found [-].
  bool choked;  // True only together with M = 1.0.
  double A_star = std::numeric_limits<double>::quiet_NaN();  // Sonic area [m²]; NaN: not formed.
};

// The flow a duct of fixed area must pass.
struct DuctFlow {
  double area;  // Duct area [m²], positive.
  double mdot;  // Mass flow [kg/s].
  double Pt;    // Total pressure [Pa], positive.
  double Tt;    // Total temperature [K], positive.
  double R;     // Gas constant [J/(kg·K)], positive.
};

// Where the variants' continuity passes differ.
struct ContinuityRules {
  bool finite_statics = true;          // A non-finite Ts, Ps, rho or a² breaks the pass off.
  double min_flow_area = 1e-12;        // |rho·A| below it: M = inf with flow, 0 without; with
                                       // 0.0 only rho·A = 0 ends the pass, as a zero division.
  double min_sound_speed = 1e-9;       // A sound speed at or below it breaks the pass off ...
  bool slow_sound_gives_rest = false;  // ... or, when set, gives M = 0 for |V| < 1e-6, else inf.
};

enum class PassEnd { ok, broken_off, overflow, zero_flow_area, invalid_mach };

struct ContinuityPass {
  double M;  // Mach number continuity asks for; the offending value for invalid_mach.
  PassEnd end;
};

// One pass of the mass-flow function: the Mach number at which `flow` passes its area with the
// static state at Mach number M (total gamma `gamma_t`, static gamma `static_gamma(Ts)` from the
// variant's gas table).
template <class StaticGamma>
ContinuityPass continuity_pass(const DuctFlow& flow, double gamma_t, double M,
                               const StaticGamma& static_gamma, const ContinuityRules& rules) {
  constexpr ContinuityPass kBroken{0.0, PassEnd::broken_off};
  const double M2 = M * M;
  const double mach_term_t = 1.0 + (gamma_t - 1.0) / 2.0 * M2;
  if (mach_term_t <= 0.0) return kBroken;
  const double Ts = flow.Tt / mach_term_t;
  if (rules.finite_statics && (!(Ts > 0.0) || !std::isfinite(Ts))) return kBroken;
  const double gamma_s = static_gamma(Ts);
  const double mach_term_s = 1.0 + (gamma_s - 1.0) / 2.0 * M2;
  if (mach_term_s <= 0.0 || gamma_s <= 1.0 || std::abs(gamma_s - 1.0) < 1e-9) return kBroken;
  const double D = std::pow(mach_term_s, gamma_s / (gamma_s - 1.0));
  if (std::isinf(D)) return {0.0, PassEnd::overflow};
  const double Ps = flow.Pt / D;
  if (rules.finite_statics && (!(Ps > 0.0) || !std::isfinite(Ps))) return kBroken;
  if (flow.R <= 0.0 || Ts <= 0.0) return kBroken;
  const double rho = Ps / (flow.R * Ts);
  if (rho <= 0.0 || (rules.finite_statics && !std::isfinite(rho))) return kBroken;
  const double a_sq = gamma_s * flow.R * Ts;
  if (a_sq < 0.0 || (rules.finite_statics && !std::isfinite(a_sq))) return kBroken;
  const double a = std::sqrt(a_sq);
  const bool slow_sound = a <= rules.min_sound_speed;
  if (slow_sound && !rules.slow_sound_gives_rest) return kBroken;
  const double flow_area = rho * flow.area;
  double M_new;
  if (rules.min_flow_area > 0.0 && std::abs(flow_area) < rules.min_flow_area) {
    M_new = std::abs(flow.mdot) > 1e-9 ? HUGE_VAL : 0.0;
  } else {
    if (flow_area == 0.0) return {0.0, PassEnd::zero_flow_area};
    const double V = flow.mdot / flow_area;
    M_new = slow_sound ? (std::abs(V) < 1e-6 ? 0.0 : HUGE_VAL) : V / a;
  }
  if (!std::isfinite(M_new) || M_new < 0.0) return {M_new, PassEnd::invalid_mach};
  return {M_new, PassEnd::ok};
}

// Damped fixed point on continuity from M = 0.5: M ← clip(M + (M_new − M) / 2) into
// [0, M_high] until two iterates agree within `tol` or `max_iter` updates are spent. `pass(M)`
// gives M_new, or nullopt to end the iteration unconverged with M unchanged.
struct FixedPointMach {
  double M;
  std::int64_t iterations;
  bool converged;
};

template <class Pass>
FixedPointMach damped_fixed_point_mach(double tol, std::int64_t max_iter, double M_high,
                                       Pass&& pass) {
  FixedPointMach r{0.5, 0, false};
  double M_old = r.M + 1.0;
  while (r.iterations < max_iter) {
    if (std::abs(r.M - M_old) <= tol) {
      r.converged = true;
      break;
    }
    M_old = r.M;
    const auto M_new = pass(r.M);
    if (!M_new) break;
    r.M = std::max(0.0, std::min(r.M + 0.5 * (*M_new - r.M), M_high));
    ++r.iterations;
  }
  return r;
}

// --- Operations that raise where a cycle relies on them failing ---

// The texts of the failures, and whether they name the operands.
struct CheckedTexts {
  std::string_view overflow = "Numerical result out of range";
  bool overflow_names_operands = false;  // "Numerical result out of range (2.0 ** 10000.0)"
  std::string_view zero_power = "0.0 cannot be raised to a negative power";
  std::string_view sqrt_domain = "math domain error";
  bool sqrt_names_operand = false;  // "math domain error: square root of eta_nozz=-0.5"
};

// a / b; ZeroDivisionError "float division by zero" when b is zero.
double checked_div(double a, double b);

// base ** exponent; ZeroDivisionError for 0 to a negative power, OverflowError when finite
// operands give an infinite result.
double checked_pow(double base, double exponent, const CheckedTexts& texts = {});

// Square root; ValueError for a negative argument (`what` names it where the text does).
double checked_sqrt(double x, const CheckedTexts& texts = {}, std::string_view what = {});

// --- Sweep march ---

// What a grid point asks of the march: go on, or leave the rest of its altitude row.
enum class PointEnd { next_point, end_row };

// Visits the altitude × Mach grid row by row, ending the run with RunCancelled when `stop` is
// requested before a point. `point(i, j)` returns void or a PointEnd; `row_done(i)` follows
// each altitude row.
template <class Point, class RowDone>
void march_grid(std::size_t num_alt, std::size_t num_mach, const std::stop_token& stop,
                Point&& point, RowDone&& row_done) {
  for (std::size_t i = 0; i < num_alt; ++i) {
    for (std::size_t j = 0; j < num_mach; ++j) {
      throw_if_stopped(stop);
      if constexpr (std::is_void_v<std::invoke_result_t<Point&, std::size_t, std::size_t>>) {
        point(i, j);
      } else if (point(i, j) == PointEnd::end_row) {
        break;
      }
    }
    row_done(i);
  }
}

template <class Point>
void march_grid(std::size_t num_alt, std::size_t num_mach, const std::stop_token& stop,
                Point&& point) {
  march_grid(num_alt, num_mach, stop, std::forward<Point>(point), [](std::size_t) {});
}

}  // namespace orv::cycle_kernel
