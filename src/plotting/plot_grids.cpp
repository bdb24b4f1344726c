/*
 * Tests arrays for missing data, makes display copies and cuts lower-dimensional pieces out of
 * sweep arrays, with NaN as the mark for a missing value. The functions keep no state of their own
 * and leave their input arrays unchanged; the slicing ones check dimensions and sizes first and
 * throw IndexError before they read an element. A figure starts in new_figure, outside the
 * registry, and reaches it through show_and_wait, which then blocks until the windows are closed.
 */
#include "plotting/plot_grids.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.h"
#include "core/text.h"
#include "figures/widgets/figure_window.h"

namespace orv::plot_grids {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void need_grid(const Array& grid) {
  if (grid.ndim() != 2) {
    throw IndexError(fmt::format("too many indices for array: array is {}-dimensional, but 2 were indexed",
                                 grid.ndim()));
  }
}
}  // namespace

bool all_nan(const Array& a) {
  return std::all_of(a.data().begin(), a.data().end(), [](double v) { return std::isnan(v); });
}

bool none_finite(const Array& a) {
  return std::none_of(a.data().begin(), a.data().end(), [](double v) { return std::isfinite(v); });
}

Array finite_or_nan(const Array& a) {
  Array out = a;
  for (double& v : out.data()) {
    if (!std::isfinite(v)) v = kNaN;
  }
  return out;
}

Array divided(const Array& a, double divisor) {
  Array out = a;
  for (double& v : out.data()) v /= divisor;
  return out;
}

Array row0(const Array& grid) {
  need_grid(grid);
  const std::size_t rows = grid.shape()[0], cols = grid.shape()[1];
  // Only a missing row is an error: a grid with rows but no columns gives an empty result.
  if (rows == 0) throw IndexError("index 0 is out of bounds for axis 0 with size 0");
  Array out({cols}, kNaN);
  for (std::size_t j = 0; j < cols; ++j) out(j) = grid(0, j);
  return out;
}

Array column0(const Array& grid) {
  need_grid(grid);
  const std::size_t rows = grid.shape()[0], cols = grid.shape()[1];
  if (cols == 0) throw IndexError("index 0 is out of bounds for axis 1 with size 0");
  Array out({rows}, kNaN);
  for (std::size_t i = 0; i < rows; ++i) out(i) = grid(i, 0);
  return out;
}

Array station_slice(const Array& data, std::size_t slot) {
  if (data.ndim() != 3) {
    throw IndexError(fmt::format("too many indices for array: array is {}-dimensional, but 3 were indexed",
                                 data.ndim()));
  }
  const std::size_t na = data.shape()[0], nm = data.shape()[1], ns = data.shape()[2];
  if (slot >= ns) throw IndexError(fmt::format("index {} is out of bounds for axis 2 with size {}", slot, ns));
  Array out({na, nm}, kNaN);
  for (std::size_t i = 0; i < na; ++i) {
    for (std::size_t j = 0; j < nm; ++j) out(i, j) = data(i, j, slot);
  }
  return out;
}

std::pair<double, double> nan_range(const Array& a) {
  double lo = kNaN, hi = kNaN;
  for (double v : a.data()) {
    if (std::isnan(v)) continue;
    // The NaN start value lets the first number set both limits. Infinities are not skipped, so
    // {NaN, 2, inf} gives {2, inf}.
    if (std::isnan(lo) || v < lo) lo = v;
    if (std::isnan(hi) || v > hi) hi = v;
  }
  return {lo, hi};
}

// The tolerance grows with hi alone, so the order of the arguments matters slightly. Two limits of
// 0.2 give 0 <= 2.01e-6, which is true; a NaN limit gives false, as comparisons with NaN do.
bool limits_close(double lo, double hi) { return std::abs(lo - hi) <= 1e-8 + 1e-5 * std::abs(hi); }

std::string mach_suffix(double mach) { return "Mach " + text::fixed(mach, 2); }

std::string alt_suffix(double alt_m) { return "Alt " + text::fixed(alt_m / 1000.0, 1) + " km"; }

std::shared_ptr<figures::Figure> new_figure(const std::string& window_title, double width_in,
                                            double height_in) {
  return std::make_shared<figures::Figure>(
      figures::FigureOptions{.width = width_in, .height = height_in, .window_title = window_title});
}

void show_and_wait(const std::vector<std::shared_ptr<figures::Figure>>& figures) {
  auto& registry = figures::FigureRegistry::instance();
  for (const auto& fig : figures) {
    // The close goes by title, so it must come before the add, or it would hit the new figure
    // instead of the older window.
    registry.close(fig->window_title);
    registry.add(fig);
  }
  registry.show_all_and_wait();
}

}  // namespace orv::plot_grids
