// Gas-dynamics kernel shared by the four cycle solvers.
#include "thermo/cycle_kernel.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/text.h"

namespace orv::cycle_kernel {

namespace {
// Sizes a sonic throat and guards arithmetic whose failure has to be noticed. The two groups
// report trouble differently: the throat area returns NaN for unusable input, while the division,
// power and root helpers throw. No function keeps state, so calls may come in any order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

double choked_throat_area(double mdot, double Pt, double Tt, double gamma, double R,
                          const ThroatAreaRules& rules) {
  if (rules.nonfinite_inputs_give_nan &&
      !(std::isfinite(mdot) && std::isfinite(Pt) && std::isfinite(Tt) && std::isfinite(gamma) &&
        std::isfinite(R))) {
    return kNaN;
  }
  // With the non-finite check switched off, a NaN makes these comparisons false and passes on; if
  // the flow itself is negligible, the result is then still 0.0.
  if (mdot < 0.0 || Pt <= 0.0 || Tt <= 0.0 || gamma <= 1.0 || R <= 0.0) return kNaN;
  const bool gamma_near_one = std::abs(gamma - 1.0) < rules.gamma_band;
  if (rules.band_before_zero_flow && gamma_near_one) return kNaN;
  if (std::abs(mdot) < 1e-9) return 0.0;
  if (gamma_near_one) return kNaN;
  // The exponent divides by gamma - 1, hence the band test first. For gamma = 1.4 it is 2.4 / 0.8
  // = 3, so powered = 1.2^3 = 1.728.
  const double powered = std::pow((gamma + 1.0) / 2.0, (gamma + 1.0) / (2.0 * (gamma - 1.0)));
  const double A_star = (mdot / Pt) * std::sqrt(R * Tt / gamma) * powered;
  return std::isfinite(A_star) && A_star >= 0.0 ? A_star : kNaN;
}

double checked_div(double a, double b) {
  if (b == 0.0) throw ZeroDivisionError("float division by zero");
  return a / b;
}

double checked_pow(double base, double exponent, const CheckedTexts& texts) {
  if (base == 0.0 && exponent < 0.0) throw ZeroDivisionError(std::string(texts.zero_power));
  const double r = std::pow(base, exponent);
  // An infinite operand may pass its infinity through; only finite operands make it an overflow.
  if (std::isinf(r) && std::isfinite(base) && std::isfinite(exponent)) {
    if (!texts.overflow_names_operands) throw OverflowError(std::string(texts.overflow));
    throw OverflowError(
        fmt::format("{} ({} ** {})", texts.overflow, text::repr(base), text::repr(exponent)));
  }
  return r;
}

double checked_sqrt(double x, const CheckedTexts& texts, std::string_view what) {
  if (x < 0.0) {
    if (!texts.sqrt_names_operand) throw ValueError(std::string(texts.sqrt_domain));
    throw ValueError(
        fmt::format("{}: square root of {}={}", texts.sqrt_domain, what, text::repr(x)));
  }
  return std::sqrt(x);
}

}  // namespace orv::cycle_kernel
