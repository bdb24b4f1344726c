// Gas-dynamics kernel shared by the four cycle solvers: console texts, checked operations,
// the choked-throat area and the station Mach solve.
#pragma once

#include <string>
#include <string_view>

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

// --- Operations that raise where a cycle relies on them failing ---

// The texts of the failures; `{}` in `overflow` takes "base ** exponent" when the text wants it.
struct CheckedTexts {
  std::string_view overflow = "Numerical result out of range";
  bool overflow_names_operands = false;   // "Numerical result out of range (2.0 ** 10000.0)"
  std::string_view zero_power = "0.0 cannot be raised to a negative power";
  std::string_view sqrt_domain = "math domain error";
  bool sqrt_names_operand = false;        // "math domain error: square root of eta_nozz=-0.5"
};

// a / b; ZeroDivisionError "float division by zero" when b is zero.
double checked_div(double a, double b);

// base ** exponent; ZeroDivisionError for 0 to a negative power, OverflowError when finite
// operands give an infinite result.
double checked_pow(double base, double exponent, const CheckedTexts& texts = {});

// Square root; ValueError for a negative argument (`what` names it where the text does).
double checked_sqrt(double x, const CheckedTexts& texts = {}, std::string_view what = {});

}  // namespace orv::cycle_kernel
