// Array views and tests shared by the turbofan and turboprop plotting: no-data tests,
// display copies, slices of sweep grids, and opening built figures in windows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "figures/figure.h"

namespace orv::plot_grids {

// True when the array has no element or only NaN elements (infinities count as data).
bool all_nan(const Array& a);
// True when the array has no finite element.
bool none_finite(const Array& a);

// A copy with every non-finite element as NaN.
Array finite_or_nan(const Array& a);
// A copy divided by `divisor` (display units: N to kN, Pa to kPa, m to km).
Array divided(const Array& a, double divisor);
// Row 0 (along Mach at the first altitude) and column 0 (along altitude at the first Mach
// number) of an [altitude, Mach] grid; IndexError when the grid has no such row or column.
Array row0(const Array& grid);
Array column0(const Array& grid);
// The [altitude, Mach] grid of one slot of an [altitude, Mach, slot] array; IndexError for a
// slot beyond the station axis.
Array station_slice(const Array& data, std::size_t slot);

// Smallest and largest non-NaN value; {NaN, NaN} when there is none.
std::pair<double, double> nan_range(const Array& a);
// |lo - hi| <= 1e-8 + 1e-5 |hi|.
bool limits_close(double lo, double hi);

// "Mach 0.80" for one Mach number, "Alt 5.0 km" for one altitude [m].
std::string mach_suffix(double mach);
std::string alt_suffix(double alt_m);

std::shared_ptr<figures::Figure> new_figure(const std::string& window_title, double width_in,
                                            double height_in);

// Opens a window for each figure through the registry, replacing an open window of the same
// title, and returns when the user has closed every window (at once when none is open).
void show_and_wait(const std::vector<std::shared_ptr<figures::Figure>>& figures);

}  // namespace orv::plot_grids
