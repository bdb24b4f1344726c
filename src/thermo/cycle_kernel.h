// Gas-dynamics kernel shared by the four cycle solvers: console texts, checked operations,
// the choked-throat area and the station Mach solve.
#pragma once

#include <cstddef>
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
