// Helpers shared by the engines' plotting modules: sweep shape, display conversions, the
// drawable-value filters and the tick settings of station panels.
#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/record.h"
#include "figures/figure.h"
#include "solvers/engine_layout.h"

namespace orv::plotting {

// The shape of an altitude x Mach sweep.
struct Sweep {
  std::size_t num_alt = 0, num_mach = 0;
  bool is_single_mach = false;  // one Mach number, several altitudes
  bool is_single_alt = false;   // one altitude, several Mach numbers
  bool is_3d_plot = false;      // several of both
  bool has_multiple_points = false;
};
Sweep sweep_shape(const Array& alt_vec, const Array& mach_vec);

// A 1-D array's values; altitudes in km.
std::vector<double> values(const Array& a);
std::vector<double> km(const Array& alt_m);

// The record itself when a shared pointer holds it (a RecordPtr), else a shared copy; figures
// look at its arrays through it instead of copying them.
RecordPtr shared_record(const Record& results);

// An array for the figures with what keeps it alive: the shared record that holds it, or the
// array itself when it was made for display. Panels look at it; none copies it.
class Held {
 public:
  Held(RecordPtr record, const Array& a) : owner_(std::move(record)), a_(&a) {}
  explicit Held(Array a);
  const Array& operator*() const { return *a_; }
  const Array* operator->() const { return a_; }
  // The whole 2-D array.
  GridView grid() const { return GridView(owner_, *a_); }
  // The [altitude, Mach] slice of a station grid at `slot`; IndexError for a slot beyond the
  // station axis.
  GridView slice(std::size_t slot) const { return GridView::slice(owner_, *a_, slot); }

 private:
  std::shared_ptr<const void> owner_;
  const Array* a_;
};

// True when the array has no elements or every element is NaN.
bool all_nan(const Array& a);
bool all_nan(const GridView& a);
// True when the array holds no finite value.
bool none_finite(const Array& a);
// A copy with every non-finite element as NaN, times `scale`.
Array finite_or_nan(const Array& a, double scale = 1.0);
// A copy with every element that is not finite and above zero as NaN.
Array positive_or_nan(const Array& a);
// A copy times `scale` (NaN and infinities kept).
Array scaled(const Array& a, double scale);

// Smallest and largest finite value; the array must hold one.
std::pair<double, double> finite_range(const Array& a);
// Colour limits lo..hi are close: |lo - hi| <= 1e-8 + 1e-5 |hi|.
bool limits_close(double lo, double hi);
// Colour limits of a fuel-consumption panel: 0.95 and 1.05 times the extremes of the finite
// positive cells (0 to 1 when there is none); close limits are spread to lo + 0.1.
std::pair<double, double> consumption_limits(const Array& grid);

// The x axis of a 2-D figure: the Mach numbers with "Flight Mach" when there is one altitude,
// else the altitudes in km with "Altitude (km)"; the title suffix names the fixed value
// ("Alt 10.0 km", "Mach 0.80").
struct SweepAxis {
  std::vector<double> x;
  std::string label, title_suffix;
};
SweepAxis sweep_axis(const Array& alt_vec, const Array& mach_vec);

// Row 0 (values along Mach) when there is one altitude, else column 0 (along altitude).
std::vector<double> sweep_line(const Array& grid, std::size_t num_alt);
std::vector<double> sweep_line(const GridView& grid, std::size_t num_alt);

// The engine's station slots in ascending order and the panel label of each slot.
struct StationTables {
  std::vector<std::size_t> plot_indices;
  std::map<std::size_t, std::string> labels;
};
StationTables station_tables(const engine_layout::Layout& layout);

// Coordinate grids over the flight envelope: Mach along the columns, altitude in km along
// the rows; made once per run and shared by its panels.
struct EnvelopeGrid {
  GridView mach, alt_km;
};
EnvelopeGrid envelope_grid(const Array& mach_vec, const Array& alt_vec);

std::shared_ptr<figures::Figure> new_figure(const std::string& title, double width_in,
                                            double height_in);

// Tick labels of 8 pt on x and y (and z in 3-D), and in 3-D at most 3 bins per axis with
// both end ticks dropped.
void station_ticks(figures::Axes& ax, bool is_3d);

// "Traceback (most recent call last):", at most `levels` context frames counted inward from
// the frame `from` (from the outermost when no frame reads so), then "<kind>: <message>";
// ends in "\n".
std::string short_trace(const std::exception& e, const std::string& from, std::size_t levels);

}  // namespace orv::plotting

namespace orv::plotting {

// Closes every figure window of the process, opens one for each figure and returns when the
// user has closed them all (at once when there are none). GUI thread only.
void show_and_wait(const std::vector<std::shared_ptr<figures::Figure>>& figures);
// The same, closing only the open windows that have the title of a new figure; the other open
// windows are shown with the new ones.
void show_new_and_wait(const std::vector<std::shared_ptr<figures::Figure>>& figures);

}  // namespace orv::plotting
