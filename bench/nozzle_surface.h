// The benchmarks' 3-D figure: a nozzle-like surface of revolution, 51 x 201 grid points
// (50 x 200 cells), in one 8 x 6 in panel.
#pragma once

#include "figures/figure.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace orv::bench {

// The caller owns the figure, and the figure owns the panel. The pointer written to `out` is
// therefore valid only while the figure lives; pass null when the panel is not needed.
inline std::unique_ptr<figures::Figure> nozzle_surface_figure(figures::Axes3D** out,
                                                              bool antialiased) {
  auto fig = std::make_unique<figures::Figure>(figures::FigureOptions{.width = 8, .height = 6});
  figures::Axes3D& ax = fig->add_subplot_3d(1, 1, 1);
  const std::size_t rows = 51, cols = 201;
  Array X({rows, cols}, 0.0), Y({rows, cols}, 0.0), Z({rows, cols}, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    // Dividing by rows - 1 takes the angle from 0 to a full 2 pi, so the last row falls on the
    // first and closes the surface; 51 rows make 50 cells around.
    const double th = 2 * std::numbers::pi * double(i) / double(rows - 1);
    for (std::size_t j = 0; j < cols; ++j) {
      const double x = double(j) / double(cols - 1);
      // The radius is 0.5 at both ends and narrows to 0.1 at x = 0.5, so it never reaches zero.
      const double r = 0.3 + 0.2 * std::cos(2 * std::numbers::pi * x);
      X(i, j) = x;
      Y(i, j) = r * std::cos(th);
      Z(i, j) = r * std::sin(th);
    }
  }
  // Strides of 1 use every grid row and column, which keeps all 50 x 200 = 10,000 cells.
  ax.plot_surface(X, Y, Z,
                  {.cmap = "viridis", .rstride = 1, .cstride = 1, .antialiased = antialiased});
  ax.set_xlabel("Axial (m)");
  ax.set_ylabel("Y (m)");
  ax.set_zlabel("Z (m)");
  ax.set_title("Nozzle 3D Surface");
  fig->tight_layout();
  if (out) *out = &ax;
  return fig;
}

}  // namespace orv::bench
