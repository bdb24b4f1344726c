// Nozzle geometry kernel: the areas of a flight point, the convergent-divergent contour, the
// surface of revolution and its triangle mesh. No widgets, no files.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/record.h"

namespace orv::nozzle_geometry {

inline constexpr std::size_t kProfilePoints = 200;  // contour samples, inlet to exit
inline constexpr std::size_t kThetaPoints = 50;     // angles of the revolution, 0 to 2π
inline constexpr double kThroatPosFrac = 0.3;

// --- Areas of a flight point ---

// Inlet, throat and exit area of one nozzle at one flight point [m²].
struct Areas {
  double A_in = 0, A_t = 0, A_e = 0;
};

// False as soon as one area, taken inlet, throat, exit, is not a finite number.
bool usable(const Areas& a);

// Menu texts of the sweeps: altitude [m] without decimals, Mach number with two.
std::string alt_text(double alt);
std::string mach_text(double mach);

// Cell [i, j] of the grid `key` of `results`; IndexError outside the grid.
double grid_cell(const Record& results, const std::string& key, std::size_t i, std::size_t j);

// The sweep vector `key`; KeyError when missing.
const Array& sweep(const Record& results, const std::string& key);

// --- Contour ---

// Wall contour: axial positions from 0 to L and the wall radius at each [m].
struct Profile {
  std::vector<double> x, y;
};

// Radii and length of the nozzle of a flight point [m].
struct Dimensions {
  double R_in = 0, R_t = 0, R_e = 0, L = 0;
};

// Radius of the circle of `area` [m]; ValueError for a negative area.
double radius_of(double area);

// R_e, L = length_factor × R_e, R_in, R_t from the areas. A non-finite length factor, or a
// length that overflows, is a ValueError (such a nozzle has no coordinates).
Dimensions dimensions(const Areas& a, double length_factor);

// Two parabolas with their vertex at the throat (L × throat_pos_frac), through R_in at 0 and
// R_e at L, sampled at 200 points. ZeroDivisionError for a convergent or divergent section of
// zero length, OverflowError when a section's squared length overflows.
Profile generate_nozzle_profile(double R_in, double R_t, double R_e, double L,
                                double throat_pos_frac = kThroatPosFrac);

// --- Length factor ---

// The length factor typed as `text` for the nozzle of areas `a`, or why it is refused, as a
// sentence for the user: a text that is not a positive finite number, or a nozzle so long
// or so short that its contour has no finite coordinates. A nozzle that no length could
// make (a negative area, a zero exit area) is not judged here: its errors come from
// dimensions and generate_nozzle_profile.
struct LengthFactor {
  double value = 0;
  std::string refusal;  // empty when `value` may be used
};
LengthFactor length_factor(const std::string& text, const Areas& a);

// --- Surface of revolution and mesh ---

// The contour turned about the x axis: rows are the 50 angles 0 … 2π (step 2π/49), columns
// the contour points; y = cos θ · r, z = sin θ · r [m].
struct SurfaceGrid {
  Array x, y, z;
  std::size_t num_theta() const { return x.shape()[0]; }
  std::size_t num_x() const { return x.shape()[1]; }
};
SurfaceGrid revolve(const Profile& p, std::size_t num_theta = kThetaPoints);

using Vertex = std::array<float, 3>;
using Facet = std::array<Vertex, 3>;

// Two facets per grid cell, strip by strip of angle, cell by cell from inlet to exit:
// (P(i,j), P(i+1,j), P(i,j+1)) and (P(i,j+1), P(i+1,j), P(i+1,j+1)), in single precision.
// The last ring is welded onto the first, so the wall closes around the axis without a
// crack; the inlet and exit circles stay open. ValueError when a coordinate does not fit
// single precision (such a mesh cannot be written).
std::vector<Facet> mesh_facets(const SurfaceGrid& g);

// The unit vector of (V2 − V1) × (V3 − V1), worked out in double precision: outward for a
// nozzle of positive length. A facet of no area keeps the zero vector.
Vertex facet_normal(const Facet& f);

}  // namespace orv::nozzle_geometry
