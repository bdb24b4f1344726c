// Nozzle geometry kernel: areas, contour, surface of revolution, mesh.
#include "nozzle/nozzle_geometry.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "core/error.h"
#include "core/text.h"

namespace orv::nozzle_geometry {

// Turns the inlet, throat and exit areas of one flight point into a wall contour, a surface of
// revolution and a triangle mesh. radius_of and dimensions make radii and a length out of the
// areas, generate_nozzle_profile samples the contour, revolve turns it about the x axis and
// mesh_facets cuts the grid into triangles. length_factor tries the same contour beforehand, so
// that a bad length comes back as a sentence instead of an exception. No state is kept between
// calls: the result of one step is the input of the next.
bool usable(const Areas& a) {
  return std::isfinite(a.A_in) && std::isfinite(a.A_t) && std::isfinite(a.A_e);
}

std::string alt_text(double alt) { return text::fixed(alt, 0); }
std::string mach_text(double mach) { return text::fixed(mach, 2); }

const Array& sweep(const Record& results, const std::string& key) {
  const Array& v = results.array(key);
  if (v.ndim() != 1) throw ValueError(fmt::format("'{}' is not a one-dimensional sweep", key));
  return v;
}

double grid_cell(const Record& results, const std::string& key, std::size_t i, std::size_t j) {
  const Array& g = results.array(key);
  // The rank is tested first: || stops there for a vector, whose shape has no second entry to
  // read.
  if (g.ndim() != 2 || i >= g.shape()[0] || j >= g.shape()[1]) {
    throw IndexError(fmt::format("index [{}, {}] is out of bounds for '{}'", i, j, key));
  }
  return g(i, j);
}

double radius_of(double area) {
  const double q = area / std::numbers::pi;
  // NaN fails this comparison and comes out of sqrt as NaN.
  if (q < 0) throw ValueError("math domain error");
  return std::sqrt(q);
}

Dimensions dimensions(const Areas& a, double length_factor) {
  if (!std::isfinite(length_factor)) {
    throw ValueError(fmt::format("Length / Exit Radius must be a finite number, not {}.",
                                 text::repr(length_factor)));
  }
  Dimensions d;
  d.R_e = radius_of(a.A_e);
  d.L = length_factor * d.R_e;
  d.R_in = radius_of(a.A_in);
  d.R_t = radius_of(a.A_t);
  // Two finite factors can still overflow, as 1e308 × 20 does. A NaN or infinite exit area ends
  // here too, since L takes it over.
  if (!std::isfinite(d.L)) throw ValueError("The nozzle length is too large to compute.");
  return d;
}

namespace {

// x², refused where the square of a finite value overflows.
double checked_square(double x) {
  const double s = x * x;
  if (std::isfinite(x) && !std::isfinite(s))
    throw OverflowError("(34, 'Numerical result out of range')");
  return s;
}

}  // namespace

Profile generate_nozzle_profile(double R_in, double R_t, double R_e, double L,
                                double throat_pos_frac) {
  constexpr std::size_t n = kProfilePoints;
  Profile p;
  p.x.resize(n);
  p.y.assign(n, 0.0);
  const double step = L / static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) p.x[i] = static_cast<double>(i) * step;
  // i × step can miss L by a rounding error; the exit sample must sit exactly on L to get R_e.
  p.x[n - 1] = L;

  const double L_t = L * throat_pos_frac;
  const double conv_sq = checked_square(L_t);
  // Also met by a tiny throat position whose square underflows: 1e-170 squared is 0.
  if (conv_sq == 0.0) throw ZeroDivisionError("float division by zero");
  // With R_in 0.5, R_t 0.3 and L_t 0.3 this is 0.2 / 0.09 = 2.22, and at x = 0 the parabola gives
  // 2.22 × 0.09 + 0.3 = 0.5 again.
  const double k_conv = (R_in - R_t) / conv_sq;
  for (std::size_t i = 0; i < n; ++i) {
    // A sample right at the throat belongs to this half; the second loop takes x > L_t, so no
    // sample is written twice.
    if (p.x[i] <= L_t) p.y[i] = k_conv * ((p.x[i] - L_t) * (p.x[i] - L_t)) + R_t;
  }
  const double div_sq = checked_square(L - L_t);
  if (div_sq == 0.0) throw ZeroDivisionError("float division by zero");
  const double k_div = (R_e - R_t) / div_sq;
  for (std::size_t i = 0; i < n; ++i) {
    if (p.x[i] > L_t) p.y[i] = k_div * ((p.x[i] - L_t) * (p.x[i] - L_t)) + R_t;
  }
  return p;
}

namespace {

// `text` without the blanks around it.
std::string trimmed(const std::string& text) {
  constexpr const char* kBlanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

}  // namespace

LengthFactor length_factor(const std::string& text, const Areas& a) {
  const std::optional<double> v = text::parse_float(text);
  const std::string shown = trimmed(text);
  // !(*v > 0) refuses zero, negative numbers and NaN in one test; infinity needs its own.
  if (!v || !(*v > 0) || !std::isfinite(*v)) {
    return {0, fmt::format("Length / Exit Radius must be a positive number, not \"{}\".", shown)};
  }
  // This name hides the function usable, hence the qualified call in the next line.
  const LengthFactor usable{*v, {}};
  // The sign tests also keep radius_of from throwing a ValueError, which the catches below do not
  // handle.
  if (!nozzle_geometry::usable(a) || a.A_in < 0 || a.A_t < 0 || a.A_e <= 0) return usable;
  const auto too = [&](const char* what) {
    return LengthFactor{
        *v, fmt::format("Length / Exit Radius \"{}\" makes the nozzle too {} to compute.", shown,
                        what)};
  };
  // The contour that dimensions and generate_nozzle_profile will make of this length.
  const double R_e = radius_of(a.A_e), L = *v * R_e;
  // Has to come before the profile: checked_square throws only for finite values, so an infinite L
  // would pass it.
  if (!std::isfinite(L)) return too("long");
  Profile p;
  try {
    p = generate_nozzle_profile(radius_of(a.A_in), radius_of(a.A_t), R_e, L);
  } catch (const OverflowError&) {
    return too("long");
  } catch (const ZeroDivisionError&) {
    return too("short");
  }
  for (std::size_t k = 0; k < p.x.size(); ++k) {
    // A very short nozzle can pass the zero test and still overflow: L_t = 3e-161 squares to about
    // 9e-322, and 0.2 divided by that is infinite. The size of L tells which end of the range was
    // left.
    if (!std::isfinite(p.x[k]) || !std::isfinite(p.y[k])) return too(L < 1 ? "short" : "long");
  }
  return usable;
}

SurfaceGrid revolve(const Profile& p, std::size_t num_theta) {
  const std::size_t nx = p.x.size();
  SurfaceGrid g{Array({num_theta, nx}, 0.0), Array({num_theta, nx}, 0.0),
                Array({num_theta, nx}, 0.0)};
  const double two_pi = 2.0 * std::numbers::pi;
  const double step = two_pi / static_cast<double>(num_theta - 1);
  for (std::size_t i = 0; i < num_theta; ++i) {
    // The last angle is set to 2π itself, free of the rounding in i × step. It also serves
    // num_theta = 1, where step is infinite.
    const double theta = i + 1 == num_theta ? two_pi : static_cast<double>(i) * step;
    const double c = std::cos(theta), s = std::sin(theta);
    for (std::size_t j = 0; j < nx; ++j) {
      g.x(i, j) = p.x[j];
      g.y(i, j) = c * p.y[j];
      g.z(i, j) = s * p.y[j];
    }
  }
  return g;
}

std::vector<Facet> mesh_facets(const SurfaceGrid& g) {
  const std::size_t nt = g.num_theta(), nx = g.num_x();
  std::vector<Facet> facets;
  // Without two rings and two columns there is no cell, and the unsigned subtractions below could
  // wrap around. The default 50 × 200 grid gives 2 × 49 × 199 = 19502 facets.
  if (nt < 2 || nx < 2) return facets;
  facets.reserve(2 * (nt - 1) * (nx - 1));
  auto vertex = [&](std::size_t i, std::size_t j) {
    // In double precision sin(2π) is about -2.4e-16, so the computed last ring would miss the
    // first by a hair.
    if (i + 1 == nt) i = 0;  // the ring at 2π is the ring at 0
    return Vertex{static_cast<float>(g.x(i, j)), static_cast<float>(g.y(i, j)),
                  static_cast<float>(g.z(i, j))};
  };
  for (std::size_t i = 0; i + 1 < nt; ++i) {
    for (std::size_t j = 0; j + 1 < nx; ++j) {
      const Vertex p1 = vertex(i, j), p2 = vertex(i + 1, j), p3 = vertex(i, j + 1),
                   p4 = vertex(i + 1, j + 1);
      // The two facets run their common edge p2–p3 in opposite directions, which keeps both
      // normals on the same side of the wall.
      facets.push_back({p1, p2, p3});
      facets.push_back({p3, p2, p4});
    }
  }
  auto finite = [](const Vertex& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
  };
  for (const Facet& f : facets) {
    if (!finite(f[0]) || !finite(f[1]) || !finite(f[2]))
      throw ValueError("The nozzle is too large for the single-precision coordinates of STL.");
  }
  return facets;
}

Vertex facet_normal(const Facet& f) {
  double a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    // The cast makes the subtraction run in double, so that close vertices do not lose digits to
    // float rounding.
    a[k] = static_cast<double>(f[1][k]) - f[0][k];
    b[k] = static_cast<double>(f[2][k]) - f[0][k];
  }
  const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  const double length = std::hypot(n[0], n[1], n[2]);
  // Where the contour has radius 0 a whole ring shrinks to one point, two vertices coincide and
  // the division would give NaN.
  if (!(length > 0) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
  return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
          static_cast<float>(n[2] / length)};
}

}  // namespace orv::nozzle_geometry
