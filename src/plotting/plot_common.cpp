/*
 * Turns the altitude and Mach vectors of a sweep and its result arrays into what the panels draw:
 * axes in km, coordinate grids, colour limits and station labels. The filters work on copies and
 * mark cells that cannot be drawn as NaN, which the range functions then skip. Large results are
 * not copied where a shared owner can keep them alive for the views. The last two functions hand
 * finished figures to the process-wide figure registry and block until it returns.
 */
#include "plotting/plot_common.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.h"
#include "core/text.h"

namespace orv::plotting {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

Sweep sweep_shape(const Array& alt_vec, const Array& mach_vec) {
  Sweep s;
  s.num_alt = alt_vec.size();
  s.num_mach = mach_vec.size();
  // A single point (1 x 1) or an empty vector leaves all the flags false; 5 altitudes at 1 Mach
  // number set is_single_mach and has_multiple_points.
  s.is_single_mach = s.num_mach == 1 && s.num_alt > 1;
  s.is_single_alt = s.num_alt == 1 && s.num_mach > 1;
  s.is_3d_plot = s.num_alt > 1 && s.num_mach > 1;
  s.has_multiple_points = s.is_single_mach || s.is_single_alt || s.is_3d_plot;
  return s;
}

std::vector<double> values(const Array& a) { return {a.data().begin(), a.data().end()}; }

std::vector<double> km(const Array& alt_m) {
  std::vector<double> out = values(alt_m);
  for (double& v : out) v /= 1000.0;
  return out;
}

RecordPtr shared_record(const Record& results) {
  // The lock yields null when no shared pointer owns the record, for instance one on the stack;
  // only then is it copied.
  if (RecordPtr owner = results.weak_from_this().lock()) return owner;
  return std::make_shared<const Record>(results);
}

Held::Held(Array a) {
  auto held = std::make_shared<const Array>(std::move(a));
  // Taken before the move, which empties `held`; the array itself stays where it is, so the
  // pointer remains valid.
  a_ = held.get();
  owner_ = std::move(held);
}

bool all_nan(const Array& a) {
  // An infinity is not NaN: an array of infinities alone gives false here but true in
  // none_finite().
  return std::all_of(a.data().begin(), a.data().end(), [](double v) { return std::isnan(v); });
}

bool all_nan(const GridView& a) {
  for (std::size_t i = 0; i < a.rows(); ++i)
    for (std::size_t j = 0; j < a.cols(); ++j)
      if (!std::isnan(a(i, j))) return false;
  return true;
}

bool none_finite(const Array& a) {
  return std::none_of(a.data().begin(), a.data().end(), [](double v) { return std::isfinite(v); });
}

Array finite_or_nan(const Array& a, double scale) {
  Array out = a;
  for (double& v : out.data()) v = std::isfinite(v) ? v * scale : kNaN;
  return out;
}

Array positive_or_nan(const Array& a) {
  Array out = a;
  for (double& v : out.data()) v = std::isfinite(v) && v > 0 ? v : kNaN;
  return out;
}

Array scaled(const Array& a, double scale) {
  Array out = a;
  for (double& v : out.data()) v *= scale;
  return out;
}

std::pair<double, double> finite_range(const Array& a) {
  // Inverted start values, so the first finite element sets both ends; with no finite element they
  // come back as (inf, -inf), hence the all_nan() check in consumption_limits().
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : a.data()) {
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return {lo, hi};
}

// The tolerance scales with `hi` alone, so swapping the arguments can change the answer near the
// threshold.
bool limits_close(double lo, double hi) { return std::abs(lo - hi) <= 1e-8 + 1e-5 * std::abs(hi); }

std::pair<double, double> consumption_limits(const Array& grid) {
  const Array positive = positive_or_nan(grid);
  double lo = 0.0, hi = 1.0;
  // What is left in `positive` is NaN or finite and above zero, so one cell that is not NaN is
  // enough for finite_range(). Extremes of 20 and 40 give limits 19 and 42.
  if (!all_nan(positive)) {
    const auto [mn, mx] = finite_range(positive);
    lo = 0.95 * mn;
    hi = 1.05 * mx;
  }
  // The 5 % margins already part the limits of a uniform grid (20 gives 19 to 21), so this acts
  // only on tiny values: 1e-8 gives limits 1e-9 apart, within the 1e-8 tolerance.
  if (limits_close(lo, hi)) hi = lo + 0.1;
  return {lo, hi};
}

SweepAxis sweep_axis(const Array& alt_vec, const Array& mach_vec) {
  // The same test as in sweep_line(), so x and y run along the same axis; a 1 x 1 sweep counts as
  // one altitude and is drawn over Mach.
  if (alt_vec.size() == 1)
    return {values(mach_vec), "Flight Mach", "Alt " + text::fixed(alt_vec(0) / 1000.0, 1) + " km"};
  return {km(alt_vec), "Altitude (km)",
          mach_vec.empty() ? "" : "Mach " + text::fixed(mach_vec(0), 2)};
}

namespace {

template <class Grid>
std::vector<double> sweep_line_of(const Grid& grid, std::size_t num_alt) {
  const std::size_t rows = grid.shape().at(0), cols = grid.shape().at(1);
  std::vector<double> out;
  // The emptiness check covers the axis that is indexed with 0; an empty axis along the line gives
  // an empty result instead.
  if (num_alt == 1) {
    if (rows == 0) throw IndexError("index 0 is out of bounds for axis 0 with size 0");
    for (std::size_t j = 0; j < cols; ++j) out.push_back(grid(0, j));
  } else {
    if (cols == 0) throw IndexError("index 0 is out of bounds for axis 1 with size 0");
    for (std::size_t i = 0; i < rows; ++i) out.push_back(grid(i, 0));
  }
  return out;
}

}  // namespace

std::vector<double> sweep_line(const Array& grid, std::size_t num_alt) {
  return sweep_line_of(grid, num_alt);
}

std::vector<double> sweep_line(const GridView& grid, std::size_t num_alt) {
  return sweep_line_of(grid, num_alt);
}

StationTables station_tables(const engine_layout::Layout& layout) {
  StationTables t;
  for (const engine_layout::Station& st : layout.stations) {
    t.plot_indices.push_back(st.slot);
    // If two stations share a slot, the later label wins while plot_indices lists the slot twice.
    t.labels[st.slot] = std::string(st.label);
  }
  std::sort(t.plot_indices.begin(), t.plot_indices.end());
  return t;
}

EnvelopeGrid envelope_grid(const Array& mach_vec, const Array& alt_vec) {
  const std::vector<double> mach = values(mach_vec), alt = km(alt_vec);
  // Mach goes first so that it varies along the columns: 3 Mach numbers and 2 altitudes give 2 x 3
  // grids, indexed [altitude, Mach] like the result slices.
  auto [X, Y] = figures::meshgrid(mach, alt);
  return {GridView(std::move(X)), GridView(std::move(Y))};
}

std::shared_ptr<figures::Figure> new_figure(const std::string& title, double width_in,
                                            double height_in) {
  return std::make_shared<figures::Figure>(
      figures::FigureOptions{.width = width_in, .height = height_in, .window_title = title});
}

void station_ticks(figures::Axes& ax, bool is_3d) {
  ax.tick_params({.axis = "x", .labelsize = 8});
  ax.tick_params({.axis = "y", .labelsize = 8});
  if (!is_3d) return;
  // A reference cast, so `is_3d` must match the axes: plain 2-D axes passed with true throw
  // std::bad_cast.
  auto& a3 = dynamic_cast<figures::Axes3D&>(ax);
  a3.tick_params({.axis = "z", .labelsize = 8});
  for (figures::Axis* axis : {&a3.xaxis, &a3.yaxis, &a3.zaxis})
    axis->set_major_locator(figures::MaxNLocator(3, figures::Prune::Both));
}

std::string short_trace(const std::exception& e, const std::string& from, std::size_t levels) {
  std::string out = "Traceback (most recent call last):\n";
  // Only an Error carries context frames; other exceptions get just the heading and the message
  // line. With frames a, b, c, d, `from` b and 2 levels, b and c are listed.
  if (const auto* err = dynamic_cast<const Error*>(&e)) {
    const auto& frames = err->frames();
    auto start = std::find(frames.begin(), frames.end(), from);
    if (start == frames.end()) start = frames.begin();
    for (auto it = start; it != frames.end() && std::size_t(it - start) < levels; ++it)
      out += "  " + *it + "\n";
  }
  out += error_kind(e) + ": " + e.what() + "\n";
  return out;
}

}  // namespace orv::plotting

#include "figures/widgets/figure_window.h"

namespace orv::plotting {

void show_and_wait(const std::vector<std::shared_ptr<figures::Figure>>& figures) {
  auto& registry = figures::FigureRegistry::instance();
  registry.close_all();
  for (const auto& fig : figures) registry.add(fig);
  registry.show_all_and_wait();
}

void show_new_and_wait(const std::vector<std::shared_ptr<figures::Figure>>& figures) {
  auto& registry = figures::FigureRegistry::instance();
  for (const auto& fig : figures) {
    // Closed by title before the add, because the new figure carries the same title as the window
    // it replaces.
    registry.close(fig->window_title);
    registry.add(fig);
  }
  registry.show_all_and_wait();
}

}  // namespace orv::plotting
