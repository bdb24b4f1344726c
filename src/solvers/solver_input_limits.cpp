// Shared guards on sweep and iteration-limit inputs of the cycle solvers.
#include "solvers/solver_input_limits.h"

#include <fmt/format.h>

#include <cmath>

#include "core/error.h"
#include "core/text.h"

namespace orv::solver_input_limits {

// Refuses inputs that would make a solver allocate or loop without bound, throwing ValueError with
// the key or axis named in the message. The Record overloads fetch the number and hand it to the
// plain ones, and sweep_values has check_sweep_size judge its count before the vector exists.
double finite_sweep_input(const char* key, double value) {
  if (!std::isfinite(value)) {
    throw ValueError(
        fmt::format("Sweep input '{}' must be a finite number (got {}).", key, text::repr(value)));
  }
  return value;
}

double finite_sweep_input(const Record& p, const char* key) {
  return finite_sweep_input(key, p.number(key));
}

void check_sweep_size(double n, const char* axis_name) {
  if (n > static_cast<double>(kMaxSweepPoints)) {
    throw ValueError(fmt::format("{} sweep would have more than 1,000,000 points.", axis_name));
  }
}

std::vector<double> sweep_values(double start, double end, double step, const char* axis_name) {
  // From 0 to 1 by 0.25, stop is 1.000000001 and the count is ceil(4.000000004) = 5, so the end
  // value is included.
  const double stop = end + (step > 0.0 ? 1e-9 : -1e-9);
  const double n = std::ceil((stop - start) / step);
  // A step that leads away from the end gives a count of zero or less.
  if (!(n > 0.0)) return {};
  check_sweep_size(n, axis_name);
  std::vector<double> values(static_cast<std::size_t>(n));
  // Computing from the index keeps rounding from adding up along the axis.
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = start + static_cast<double>(k) * step;
  return values;
}

void check_grid_size(std::size_t na, std::size_t nm) {
  // na × nm > max, without forming a product that could wrap.
  if (na != 0 && nm > kMaxSweepPoints / na) {
    throw ValueError(fmt::format(
        "Sweep of {} altitudes x {} Mach numbers would have more than 1,000,000 points.", na, nm));
  }
}

std::int64_t iteration_limit(const char* key, double value) {
  if (!(std::abs(value) <= kMaxIterationLimit)) {  // NaN fails the comparison
    throw ValueError(fmt::format(
        "Iteration limit '{}' must be a finite number between -1,000,000 and 1,000,000 (got "
        "{}).",
        key, text::repr(value)));
  }
  // The range check above guarantees that the cast fits; -2.7 becomes -2.
  return static_cast<std::int64_t>(std::trunc(value));
}

std::int64_t iteration_limit(const Record& p, const char* key) {
  return iteration_limit(key, p.number(key));
}

}  // namespace orv::solver_input_limits
