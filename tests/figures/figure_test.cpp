// Tests of the figure model: panels, artists, limits, colour scaling, layout requests.
#include "figures/figure.h"

#include "support/expect_throw_msg.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orv::figures;
using orv::Array;

namespace {

// Both kinds of non-finite value are used below, since data and limits have to treat NaN and
// infinity alike as missing.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_v = std::numeric_limits<double>::infinity();

// A 3 x 4 grid (altitudes x Mach numbers) and its coordinates.
struct Grid {
  std::vector<double> mach = {0.5, 0.7, 0.9, 1.1};
  std::vector<double> alt = {0.0, 5.0, 10.0};
  Array X, Y, Z;
  Grid() {
    // X and Y both get the shape 3 x 4: X repeats the Mach numbers along each row, Y holds one
    // altitude per row.
    std::tie(X, Y) = meshgrid(mach, alt);
    Z = Array({3, 4}, 0.0);
    // Each height names its own place, 10 * row + column, so Z runs from 0 to 23 and a swapped
    // index shows up at once: Z(2, 1) is 21, Z(1, 2) is 12.
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 4; ++j) Z(i, j) = 10.0 * double(i) + double(j);
  }
};

}  // namespace

TEST(FigureModel, figure_keeps_size_title_and_panel_grid) {
  Figure fig({.width = 12, .height = 7, .window_title = "Turbojet GUI - Static Temperature"});
  EXPECT_EQ(fig.window_title, "Turbojet GUI - Static Temperature");
  // Sizes are in inches at a default of 100 dots per inch, so 12 becomes 1200.
  EXPECT_DOUBLE_EQ(fig.width_px(), 1200);
  EXPECT_DOUBLE_EQ(fig.height_px(), 700);
  EXPECT_EQ(fig.facecolor, to_rgba("white"));
  fig.suptitle("Static Temperature", 14);
  ASSERT_TRUE(fig.suptitle_text);
  EXPECT_DOUBLE_EQ(fig.suptitle_text->fontsize, 14);
  for (int k = 1; k <= 6; ++k) fig.add_subplot_3d(2, 3, k);
  const auto axes = fig.axes();
  ASSERT_EQ(axes.size(), 6u);
  // Panels are numbered from 1 along the rows. Index 4 holds number 5, and with three columns (5 -
  // 1) / 3 = 1 and (5 - 1) % 3 = 1 give its row and column, counted from 0.
  EXPECT_EQ(axes[4]->spec.r0, 1);
  EXPECT_EQ(axes[4]->spec.c0, 1);
  EXPECT_THROW_MSG(fig.add_subplot_3d(2, 3, 7), orv::ValueError,
                   "num must be an integer with 1 <= num <= 6, not 7");
  EXPECT_THROW_MSG(fig.add_subplot(0, 3, 1), orv::ValueError,
                   "Number of rows and columns must be positive integers, not 0 and 3");
  // A three-digit number packs rows, columns and panel number: 122 is one row, two columns, second
  // panel.
  Axes2D& right = fig.add_subplot(122);
  EXPECT_EQ(right.spec.ncols, 2);
  EXPECT_EQ(right.spec.c0, 1);
  // The height left out shows up in the message as its default, 4.8.
  EXPECT_THROW_MSG(Figure({.width = 0}), orv::ValueError,
                   "figure size must be positive finite not (0, 4.8) at dpi 100");
}

TEST(FigureModel, panels_are_removed_and_replaced_in_place) {
  Figure fig({.width = 10, .height = 5});
  Axes2D& a1 = fig.add_subplot(1, 2, 1);
  Axes2D& a2 = fig.add_subplot(1, 2, 2);
  Grid g;
  ContourSet& cs = a2.contourf(g.X, g.Y, g.Z, 5);
  fig.colorbar(cs, a2);
  ASSERT_EQ(fig.colorbars().size(), 1u);
  // The new panel takes over both the grid cell and the place in the list of axes. The old panel
  // is no longer in the figure, so go on with the returned reference.
  Axes3D& b1 = fig.replace_with_3d(a1);
  EXPECT_EQ(fig.axes().front(), &b1);
  EXPECT_EQ(b1.spec.c0, 0);
  EXPECT_TRUE(b1.is_3d());
  Axes3D& b2 = fig.replace_with_3d(a2);
  EXPECT_EQ(fig.axes()[1], &b2);
  EXPECT_TRUE(fig.colorbars().empty());  // the bar of the replaced panel goes with it
  // The later panels move up: b2 was at index 1 and is now at 0.
  fig.remove(b1);
  ASSERT_EQ(fig.axes().size(), 1u);
  EXPECT_EQ(fig.axes()[0], &b2);
  fig.clear();
  EXPECT_TRUE(fig.axes().empty());
}

TEST(FigureModel, plot_parses_formats_and_takes_the_colour_cycle) {
  Figure fig;
  Axes2D& ax = fig.add_subplot(111);
  const std::vector<double> x = {1, 2, 3}, y = {4, 5, 6};
  Line2D& l1 = ax.plot(x, y, "o-");
  EXPECT_EQ(l1.marker, "o");
  EXPECT_EQ(l1.linestyle, "-");
  EXPECT_EQ(l1.color, to_rgba("#1f77b4"));  // the default colour
  EXPECT_DOUBLE_EQ(l1.linewidth, 1.5);
  EXPECT_DOUBLE_EQ(l1.markersize, 6);
  Line2D& l2 = ax.plot(x, y, "o-", {.color = "red"});
  EXPECT_EQ(l2.color, to_rgba("red"));
  // A marker without a line style means markers alone, so the line style becomes "none" and not
  // the default solid line.
  Line2D& l3 = ax.plot(x, y, ".");
  EXPECT_EQ(l3.marker, ".");
  EXPECT_EQ(l3.linestyle, "none");
  EXPECT_EQ(l3.color, to_rgba("#ff7f0e"));  // an explicit colour does not use up the cycle
  // A format may also begin with a colour letter, which here gives the same colour as the
  // specification "c".
  Line2D& l4 = ax.plot(x, y, "c-");
  EXPECT_EQ(l4.color, to_rgba("c"));
  Line2D& l5 = ax.plot(x, y, "r--", {.linewidth = 3, .label = "Available"});
  EXPECT_EQ(l5.linestyle, "--");
  EXPECT_DOUBLE_EQ(l5.linewidth, 3);
  EXPECT_EQ(l5.label, "Available");
  Line2D& l6 = ax.plot(x, y,
                       {.color = "orange",
                        .linestyle = "none",
                        .marker = "o",
                        .markersize = 8,
                        .markeredgecolor = "black"});
  EXPECT_EQ(l6.markeredgecolor, to_rgba("black"));
  // The marker's face was not given and follows the line's colour, while its edge keeps the colour
  // asked for.
  EXPECT_EQ(l6.markerfacecolor, to_rgba("orange"));
  EXPECT_THROW_MSG(ax.plot(x, y, "q-"), orv::ValueError,
                   "'q-' is not a valid format string (unrecognized character 'q')");
  EXPECT_THROW_MSG(ax.plot(x, std::vector<double>{1, 2}), orv::ValueError,
                   "x and y must have same first dimension, but have shapes (3,) and (2,)");
  EXPECT_THROW_MSG(ax.plot(x, y, {.linestyle = "~"}), orv::ValueError,
                   "'~' is not a valid value for ls");
  // New data may change the number of points, from 3 to 2 here, but x and y must still agree in
  // length, or the call throws.
  l1.set_data(std::vector<double>{1, 2}, std::vector<double>{3, 4});
  EXPECT_EQ(l1.x.size(), 2u);
  EXPECT_THROW(l1.set_data(std::vector<double>{1}, std::vector<double>{3, 4}), orv::ValueError);
}

TEST(FigureModel, limits_follow_finite_data_with_margins) {
  Figure fig;
  Axes2D& ax = fig.add_subplot(111);
  EXPECT_EQ(ax.get_xlim(), std::make_pair(0.0, 1.0));  // no data
  // A point counts only when both its coordinates are finite. The x value 10 is paired with NaN,
  // so it must not stretch the x range.
  ax.plot(std::vector<double>{0, 1, 2, nan_v, 10}, std::vector<double>{1, inf_v, 3, 4, nan_v});
  // Only the points (0, 1) and (2, 3) are finite in both coordinates.
  auto [x0, x1] = ax.get_xlim();
  // The margin is 5 % of the span on either side: x spans 0 to 2, so 0.1 is added at each end. Had
  // 10 counted, the upper end would be 10.5.
  EXPECT_DOUBLE_EQ(x0, -0.1);
  EXPECT_DOUBLE_EQ(x1, 2.1);
  auto [y0, y1] = ax.get_ylim();
  EXPECT_DOUBLE_EQ(y0, 0.9);
  EXPECT_DOUBLE_EQ(y1, 3.1);
  ax.set_ylim(0, std::nullopt);  // y from zero, top follows the data
  EXPECT_EQ(ax.get_ylim(), std::make_pair(0.0, 3.1));
  ax.set_xlim(-1, 5);
  EXPECT_EQ(ax.get_xlim(), std::make_pair(-1.0, 5.0));
  // Autoscaling drops the ends set by hand, so the lower x end goes back from -1 to the data's
  // -0.1.
  ax.autoscale();
  EXPECT_DOUBLE_EQ(ax.get_xlim().first, -0.1);
  // A set end that is not finite follows the data, in 2-D and 3-D panels.
  ax.set_xlim(nan_v, 5);
  EXPECT_EQ(ax.get_xlim(), std::make_pair(-0.1, 5.0));
  ax.set_ylim(0, inf_v);
  EXPECT_EQ(ax.get_ylim(), std::make_pair(0.0, 3.1));
  // NaN replaces the lower end of 0 set just before; it does not leave it in force.
  ax.set_ylim(nan_v, nan_v);
  EXPECT_DOUBLE_EQ(ax.get_ylim().first, 0.9);
  EXPECT_DOUBLE_EQ(ax.get_ylim().second, 3.1);
  Axes3D& a3 = fig.add_subplot_3d(111);
  a3.plot(std::vector<double>{0, 10}, std::vector<double>{0, 1}, std::vector<double>{0, 4});
  a3.set_zlim(-inf_v, nan_v);
  // z runs over its data without margin; x keeps 5 %.
  EXPECT_EQ(a3.get_zlim(), std::make_pair(0.0, 4.0));
  EXPECT_NEAR(a3.get_xlim().first, -0.5, 1e-12);
}

TEST(FigureModel, flat_data_gets_a_non_zero_range) {
  Figure fig;
  Axes2D& ax = fig.add_subplot(111);
  ax.plot(std::vector<double>{1, 2}, std::vector<double>{5, 5});
  const auto [y0, y1] = ax.get_ylim();
  // Only a strict widening is required, not its amount. With equal ends there would be no span to
  // scale the data by.
  EXPECT_LT(y0, 5.0);
  EXPECT_GT(y1, 5.0);
  Axes3D& a3 = fig.add_subplot_3d(111);
  Grid g;
  a3.plot_surface(g.X, g.Y, Array({3, 4}, 0.5), {.cmap = "viridis"});
  const auto [z0, z1] = a3.get_zlim();
  EXPECT_LT(z0, 0.5);
  EXPECT_GT(z1, 0.5);
}

TEST(FigureModel, surfaces_leave_holes_and_keep_colour_limits_apart_from_z) {
  Figure fig;
  Axes3D& ax = fig.add_subplot_3d(111);
  Grid g;
  // A 3 x 4 grid has 2 x 3 = 6 cells. The inner point (1, 1) is a corner of four of them and the
  // grid corner (0, 3) of one other, so five are lost and only the cell at row 1, column 2 is
  // left.
  g.Z(1, 1) = nan_v;  // touches four cells
  g.Z(0, 3) = inf_v;  // touches one cell
  Surface3D& s = ax.plot_surface(
      g.X, g.Y, g.Z, {.cmap = "jet", .vmin = 100, .vmax = 200, .rstride = 1, .cstride = 1});
  EXPECT_EQ(s.quads.size() + s.holes, 6u);
  EXPECT_EQ(s.holes, 5u);
  EXPECT_DOUBLE_EQ(s.vmin, 100);
  EXPECT_DOUBLE_EQ(s.vmax, 200);
  EXPECT_EQ(s.cmap->name(), "jet");
  // The z range follows the finite data, not the colour limits.
  const auto [z0, z1] = ax.get_zlim();
  EXPECT_LT(z0, 0.0 + 1e-9);
  // The finite heights end at 23, so a z range taken from the colour limits of 100 to 200 would
  // fail here.
  EXPECT_LT(z1, 30.0);
  Surface3D& auto_clim = ax.plot_surface(g.X, g.Y, Grid().Z, {.cmap = "viridis"});
  // Automatic limits: the range of the cell values (mean of four corners).
  EXPECT_DOUBLE_EQ(auto_clim.vmin, 5.5);
  EXPECT_DOUBLE_EQ(auto_clim.vmax, 17.5);
  // Both bad arrays hold 12 elements like the grid, so comparing element counts would let them
  // through. The shape has to be compared, and a wrong number of dimensions gets its own message.
  EXPECT_THROW_MSG(ax.plot_surface(g.X, g.Y, Array({4, 3}, 0.0)), orv::ValueError,
                   "shape mismatch: X, Y and Z must have the same shape");
  EXPECT_THROW_MSG(ax.plot_surface(g.X, g.Y, Array({12}, 0.0)), orv::ValueError,
                   "Argument Z must be 2-dimensional.");
  EXPECT_THROW(ax.plot_surface(g.X, g.Y, g.Z, {.cmap = "nonesuch"}), orv::ValueError);
}

TEST(FigureModel, surface_strides_sample_large_grids) {
  Figure fig;
  Axes3D& ax = fig.add_subplot_3d(111);
  std::vector<double> x(201), y(51);
  for (std::size_t j = 0; j < x.size(); ++j) x[j] = double(j);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = double(i);
  auto [X, Y] = meshgrid(x, y);
  Surface3D& every = ax.plot_surface(X, Y, X, {.cmap = "viridis", .rstride = 1, .cstride = 1});
  EXPECT_EQ(every.quads.size(), 50u * 200u);
  // Without strides the grid is thinned. Its 50 rows of cells taken 2 at a time give 25, and its
  // 200 columns taken 5 at a time give 40, so 1000 cells are left of 10000.
  Surface3D& sampled = ax.plot_surface(X, Y, X, {.cmap = "viridis"});
  EXPECT_EQ(sampled.rstride, 2);
  EXPECT_EQ(sampled.cstride, 5);
  EXPECT_EQ(sampled.quads.size(), 25u * 40u);
}

TEST(FigureModel, surface_cells_are_made_from_the_grids_it_shares) {
  Figure fig;
  Axes3D& ax = fig.add_subplot_3d(111);
  Grid g;
  g.Z(1, 1) = nan_v;
  const orv::GridView X(g.X), Y(g.Y), Z(g.Z);
  Surface3D& s = ax.plot_surface(X, Y, Z, {.cmap = "viridis", .rstride = 1, .cstride = 1});
  // Equal origins mean that the surface reads the caller's storage, so drawing a large grid does
  // not double its memory.
  EXPECT_EQ(s.Z.origin(), Z.origin());  // the grid itself, not a copy
  EXPECT_EQ(s.X.origin(), X.origin());
  Surface3D& plain = ax.plot_surface(g.X, g.Y, g.Z, {.color = "red", .rstride = 1, .cstride = 1});
  // Each finite cell in row order: corners (r0, c0), (r0, c1), (r1, c1), (r1, c0); the colour
  // value is the mean height, the one-colour surface's value its shading within 0.3..1.0.
  std::size_t i = 0;
  for (std::size_t r = 0; r + 1 < 3; ++r) {
    for (std::size_t c = 0; c + 1 < 4; ++c) {
      // The corners run round the cell, not row by row; in row order the outline would cross
      // itself.
      const std::size_t at[4][2] = {{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}};
      double sum = 0;
      bool finite = true;
      for (const auto& p : at) {
        finite = finite && std::isfinite(g.Z(p[0], p[1]));
        sum += g.Z(p[0], p[1]);
      }
      // Skipping before i moves on keeps it in step with both surfaces, which have the same holes.
      if (!finite) continue;
      SCOPED_TRACE(i);
      ASSERT_LT(i, s.quads.size());
      const SurfaceQuad q = s.quads[i];
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q.p[k][0], g.X(at[k][0], at[k][1]));
        EXPECT_EQ(q.p[k][1], g.Y(at[k][0], at[k][1]));
        EXPECT_EQ(q.p[k][2], g.Z(at[k][0], at[k][1]));
      }
      // Exact comparison works because the heights are small whole numbers, whose sums and
      // quarters a double holds exactly: 2, 3, 13 and 12 give 7.5.
      EXPECT_EQ(q.value, sum / 4.0);
      EXPECT_GE(plain.quads[i].value, 0.3);
      EXPECT_LE(plain.quads[i].value, 1.0);
      ++i;
    }
  }
  EXPECT_EQ(i, s.quads.size());
  EXPECT_EQ(s.holes, 4u);
}

TEST(FigureModel, coarse_surface_cells_for_the_screen_keep_the_model_whole) {
  struct Case {
    std::size_t rows, cols, max_side, want_rows, want_cols;
  };
  // Each direction is thinned by itself, with the smallest step that brings its cells within the
  // bound. 162 row lines make 161 cells, so the step is 2 and 161 / 2 rounds up to 81; 999 cells
  // need a step of 7, and 999 / 7 rounds up to 143.
  const Case cases[] = {
      {3, 4, 160, 2, 3},          // small: the cells themselves
      {161, 161, 160, 160, 160},  // at the bound: unchanged
      {162, 20, 160, 81, 19},     // every 2nd row line
      {1000, 1000, 160, 143, 143},
      {1000, 7, 0, 999, 6},       // 0: every cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " at " << c.max_side);
    std::vector<double> x(c.cols), y(c.rows);
    for (std::size_t j = 0; j < x.size(); ++j) x[j] = double(j);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = double(i);
    auto [X, Y] = meshgrid(x, y);
    // Height equals x at each grid point, so the loop at the end can tell whether a corner's
    // height still belongs to its position.
    Array Z = X;
    Z(0, 0) = nan_v;  // one hole in the corner cell
    Figure fig;
    Surface3D& s = fig.add_subplot_3d(111).plot_surface(
        X, Y, Z, {.cmap = "viridis", .rstride = 1, .cstride = 1});
    const SurfaceQuads shown = s.quads.coarse(c.max_side);
    EXPECT_EQ(shown.cell_rows(), c.want_rows);
    EXPECT_EQ(shown.cell_cols(), c.want_cols);
    // The NaN sits in the grid's very corner and touches one cell at any step, hence one hole in
    // the coarse and in the full count.
    EXPECT_EQ(shown.size(), c.want_rows * c.want_cols - 1);
    EXPECT_EQ(s.quads.size(), (c.rows - 1) * (c.cols - 1) - 1);  // the model keeps every cell
    // Corners lie on the grid, the last cell reaching its far edge.
    const SurfaceQuad last = shown[shown.size() - 1];
    EXPECT_EQ(last.p[2][0], double(c.cols - 1));
    EXPECT_EQ(last.p[2][1], double(c.rows - 1));
    // A sample is enough, as the largest case has over 20000 cells.
    for (std::size_t i = 0; i < shown.size(); i += 97) {
      const SurfaceQuad q = shown[i];
      for (const auto& p : q.p) {
        // Grid coordinates are whole numbers here, so a fraction would mean an averaged corner and
        // not a sampled one.
        EXPECT_EQ(p[0], std::floor(p[0]));
        EXPECT_EQ(p[2], p[0]);
      }
    }
  }
}

TEST(FigureModel, three_d_view_limits_and_equal_spans) {
  Figure fig;
  Axes3D& ax = fig.add_subplot_3d(111);
  EXPECT_DOUBLE_EQ(ax.elev, 30);
  EXPECT_DOUBLE_EQ(ax.azim, -60);
  ax.view_init(20, -120);
  EXPECT_DOUBLE_EQ(ax.elev, 20);
  EXPECT_DOUBLE_EQ(ax.azim, -120);
  // view_init also moves the stored starting angle, not just the current one.
  EXPECT_DOUBLE_EQ(ax.initial_azim, -120);
  const std::vector<double> x = {0, 10}, y = {-1, 1}, z = {0, 4};
  ax.plot(x, y, z, {.color = "blue", .linewidth = 2});
  // These are copies taken before the spans change; the centres are compared with them below.
  const auto xl = ax.get_xlim(), yl = ax.get_ylim(), zl = ax.get_zlim();
  EXPECT_NEAR(xl.first, -0.5, 1e-12);  // 5 % margins
  EXPECT_NEAR(xl.second, 10.5, 1e-12);
  // Each axis takes the widest span about its own centre. That is x with 10 plus two margins of
  // 0.5, so 11: y becomes -5.5 to 5.5, and z, centred on 2, becomes -3.5 to 7.5.
  ax.set_equal_spans();
  for (const auto& [lo, hi] : {ax.get_xlim(), ax.get_ylim(), ax.get_zlim()})
    EXPECT_NEAR(hi - lo, 11.0, 1e-12);
  EXPECT_NEAR((ax.get_ylim().first + ax.get_ylim().second) / 2, (yl.first + yl.second) / 2, 1e-12);
  EXPECT_NEAR((ax.get_zlim().first + ax.get_zlim().second) / 2, (zl.first + zl.second) / 2, 1e-12);
  ax.set_zlim(0, 100);
  EXPECT_EQ(ax.get_zlim(), std::make_pair(0.0, 100.0));
  // An empty list is a setting of its own, no labels at all, and differs from labels never set,
  // where fixed_labels holds nothing.
  ax.zaxis.set_ticklabels({});
  ASSERT_TRUE(ax.zaxis.fixed_labels);
  EXPECT_TRUE(ax.zaxis.fixed_labels->empty());
}

TEST(FigureModel, scatter_maps_values_through_a_colour_map) {
  Figure fig;
  Axes3D& ax = fig.add_subplot_3d(111);
  const std::vector<double> x = {1, 2, 3}, y = {1, 2, 3}, z = {5, 6, 7};
  // The limits come from the values in c, here 5 to 7, so 5 takes the map's first colour and 7 its
  // last.
  Scatter& s = ax.scatter(x, y, z, {.c = z, .cmap = two_colour_map("custom_cmap", "blue", "red")});
  EXPECT_DOUBLE_EQ(s.vmin, 5);
  EXPECT_DOUBLE_EQ(s.vmax, 7);
  EXPECT_EQ(s.color_of(5), to_rgba("blue"));
  EXPECT_EQ(s.color_of(7), to_rgba("red"));
  EXPECT_THROW_MSG(
      ax.scatter(x, y, z, {.c = {1, 2}}), orv::ValueError,
      "'c' argument has 2 elements, which is inconsistent with 'x' and 'y' with size 3.");
}

TEST(FigureModel, contourf_picks_nice_levels_and_keeps_tight_limits) {
  Figure fig;
  Axes2D& ax = fig.add_subplot(111);
  Grid g;
  Array z({3, 4}, 0.0);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 4; ++j) z(i, j) = 95.0 * double(i * 4 + j) / 11.0;
  // Steps of 5 from 0 to 95 give exactly the 20 levels asked for, and so 19 bands between them.
  // Each band is coloured by its middle, (0 + 5) / 2 = 2.5 for the first.
  ContourSet& cs = ax.contourf(g.X, g.Y, z, 20, {.cmap = "viridis"});
  ASSERT_EQ(cs.levels.size(), 20u);
  EXPECT_DOUBLE_EQ(cs.levels.front(), 0);
  EXPECT_DOUBLE_EQ(cs.levels.back(), 95);
  EXPECT_DOUBLE_EQ(cs.levels[1], 5);
  EXPECT_EQ(cs.layers.size(), 19u);
  EXPECT_DOUBLE_EQ(cs.layers[0], 2.5);
  EXPECT_DOUBLE_EQ(cs.vmin, 0);
  EXPECT_DOUBLE_EQ(cs.vmax, 95);
  // A trace drawn over the contour keeps the limits at the grid's edges.
  ax.plot(std::vector<double>{0.55, 0.7}, std::vector<double>{0.0, 10.0},
          {.color = "white", .linewidth = 3});
  // The usual 5 % margin would give about 0.47 to 1.13 and leave an empty border round the filled
  // area.
  EXPECT_EQ(ax.get_xlim(), std::make_pair(0.5, 1.1));
  EXPECT_EQ(ax.get_ylim(), std::make_pair(0.0, 10.0));
  // A single row encloses no cell to fill. This refusal is a TypeError, unlike the ValueError of
  // the surfaces.
  EXPECT_THROW_MSG(ax.contourf(g.X, g.Y, Array({1, 4}, 0.0), 5), orv::TypeError,
                   "Input z must be at least a (2, 2) shaped array, but has shape (1, 4)");
  // 1-D coordinates: x along the columns, y along the rows.
  ContourSet& c1 =
      ax.contourf(Array::vector(g.mach), Array::vector(g.alt), z, std::vector<double>{0, 50, 100});
  // The vectors are spread to the shape of z: row 2, column 3 gets the last Mach number and the
  // last altitude.
  EXPECT_DOUBLE_EQ(c1.X(2, 3), 1.1);
  EXPECT_DOUBLE_EQ(c1.Y(2, 3), 10.0);
}

TEST(FigureModel, shared_x_axes_share_limits_and_hide_inner_tick_labels) {
  Figure fig({.width = 10, .height = 6});
  auto axs = fig.subplots(4, 1, {.sharex = true});
  ASSERT_EQ(axs.size(), 4u);
  axs[0]->plot(std::vector<double>{0, 1}, std::vector<double>{0, 1});
  axs[3]->plot(std::vector<double>{0, 3}, std::vector<double>{0, 1});
  EXPECT_EQ(axs[1]->get_xlim(), axs[3]->get_xlim());
  // The shared range covers the data of all panels, 0 to 3, plus 5 %, although this panel's own
  // data ends at 1.
  EXPECT_DOUBLE_EQ(axs[0]->get_xlim().second, 3.15);
  axs[2]->set_xlim(0, 2);
  EXPECT_EQ(axs[0]->get_xlim(), std::make_pair(0.0, 2.0));
  EXPECT_FALSE(axs[0]->xaxis.tick_labels_visible);
  EXPECT_TRUE(axs[3]->xaxis.tick_labels_visible);
  fig.remove(*axs[1]);
  // The group counts the asked panel itself, so three of four are left. A removed panel has to
  // leave it, or the others would go on taking limits from it.
  EXPECT_EQ(axs[0]->xshared().size(), 3u);
}

TEST(FigureModel, patches_hold_their_geometry) {
  Figure fig;
  Axes2D& ax = fig.add_subplot(111);
  Patch& c = ax.add_patch(
      Patch::circle({0, 0}, 1.0, {.facecolor = "#222222", .edgecolor = "white", .linewidth = 2}));
  EXPECT_EQ(c.kind, Patch::Kind::Circle);
  EXPECT_NEAR(c.path.boundingRect().width(), 2.0, 1e-9);
  EXPECT_EQ(c.facecolor, to_rgba("#222222"));
  Patch& w =
      ax.add_patch(Patch::wedge({0, 0}, 0.85, 180, 225, 0.1, {.facecolor = "green", .alpha = 0.7}));
  EXPECT_EQ(w.kind, Patch::Kind::Wedge);
  EXPECT_TRUE(w.edgecolor.transparent());  // no outline unless asked
  EXPECT_DOUBLE_EQ(w.alpha, 0.7);
  // The ring runs from radius 0.75 to 0.85 between 180 and 225 degrees.
  EXPECT_TRUE(w.path.contains(QPointF(-0.8, -0.01)));
  EXPECT_FALSE(w.path.contains(QPointF(-0.7, -0.01)));
  EXPECT_FALSE(w.path.contains(QPointF(-0.8, 0.3)));
  // Increasing angles make the ring run counter-clockwise the long way round.
  Patch& rest = ax.add_patch(Patch::wedge({0, 0}, 0.85, 225, 180, 0.1));
  EXPECT_TRUE(rest.path.contains(QPointF(0.8, 0.0)));
  Patch& needle = ax.add_patch(Patch::arrow(0, 0, 0.9, 0, 0.03, 0.08, 0.1, {.color = "white"}));
  // The head is added beyond the shaft: 0.9 + 0.1 puts the tip at 1.0.
  EXPECT_NEAR(needle.path.boundingRect().right(), 1.0, 1e-9);
  const auto [x0, x1] = ax.get_xlim();
  EXPECT_LT(x0, -1.0);
  EXPECT_GT(x1, 1.0);
}

TEST(FigureModel, texts_legends_and_titles) {
  Figure fig;
  Axes2D& ax = fig.add_subplot(111);
  Text& t = ax.text(0.02, 0.95, "",
                    {.coords = Coords::Axes,
                     .va = "top",
                     .fontsize = 9,
                     .bbox = TextBox{.boxstyle = "round", .facecolor = "wheat", .alpha = 0.8}});
  EXPECT_TRUE(t.has_box);
  EXPECT_TRUE(t.round_box);
  EXPECT_NEAR(t.box_facecolor.a, 0.8, 1e-12);
  t.set_text("INSUFFICIENT THRUST");
  t.set_box_facecolor("red");
  // A new face colour keeps the box's alpha; otherwise recolouring would turn the box opaque.
  EXPECT_EQ(t.box_facecolor, to_rgba("red", 0.8));
  EXPECT_THROW_MSG(ax.text(0, 0, "x", {.ha = "middle"}), orv::ValueError,
                   "'middle' is not a valid value for horizontalalignment");
  ax.set_title("St1 Example\n(May Choke)", {.fontsize = 9});
  EXPECT_EQ(ax.get_title(), "St1 Example\n(May Choke)");
  EXPECT_DOUBLE_EQ(ax.title.fontsize, 9);
  ax.legend({.loc = "upper right"});
  ASSERT_TRUE(ax.legend_spec);
  // Clearing takes the title and the legend as well as the artists, so they have to be set again
  // for a redraw.
  ax.clear();
  EXPECT_TRUE(ax.artists.empty());
  EXPECT_EQ(ax.get_title(), "");
  EXPECT_FALSE(ax.legend_spec);
}

TEST(FigureModel, colour_bars_show_the_colour_limits_or_the_bands) {
  Figure fig;
  Axes3D& ax = fig.add_subplot_3d(121);
  Grid g;
  Surface3D& s = ax.plot_surface(g.X, g.Y, g.Z, {.cmap = "magma", .vmin = 0.12, .vmax = 0.165});
  Colorbar& cb = fig.colorbar(s, {.shrink = 0.5, .aspect = 5, .label = "TSFC (kg/N·h)"});
  // The call names no panel, so the bar finds its parent through the surface.
  EXPECT_EQ(cb.parent, &ax);
  EXPECT_EQ(cb.axis.label, "TSFC (kg/N·h)");
  // The heights run from 0 to 23, so this range can come only from the given colour limits.
  EXPECT_EQ(cb.range(), std::make_pair(0.12, 0.165));
  Axes2D& a2 = fig.add_subplot(122);
  ContourSet& cs = a2.contourf(g.X, g.Y, g.Z, std::vector<double>{0, 10, 20, 30});
  // For bands the bar spans the outer levels, up to 30, even though the data ends at 23.
  EXPECT_EQ(fig.colorbar(cs, a2).range(), std::make_pair(0.0, 30.0));
  EXPECT_THROW(fig.colorbar(s, ax, {.shrink = 0}), orv::ValueError);
}

TEST(FigureModel, styles_apply_to_new_figures) {
  use_style("dark_background");
  Figure dark;
  // The current style is shared by the whole program, and a figure takes it over when it is made.
  // Setting it back keeps later figures light, while the dark one keeps its colours.
  use_style("default");
  Figure light;
  EXPECT_EQ(dark.facecolor, to_rgba("black"));
  EXPECT_EQ(dark.style.text_color, to_rgba("white"));
  EXPECT_EQ(light.facecolor, to_rgba("white"));
  EXPECT_EQ(current_style().name, "default");
  // A style given to the constructor applies to this figure, and its panels take it over.
  Figure explicit_dark({.style = "dark_background"});
  EXPECT_EQ(explicit_dark.add_subplot(111).facecolor, to_rgba("black"));
  EXPECT_THROW(use_style("seaborn-pastel"), orv::ValueError);
}

TEST(FigureModel, removing_a_mapped_artist_removes_its_colour_bar) {
  Figure fig;
  Axes3D& ax = fig.add_subplot_3d(111);
  auto [X, Y] = meshgrid(std::vector<double>{0, 1}, std::vector<double>{0, 1});
  Surface3D& s = ax.plot_surface(X, Y, X, {.cmap = "viridis"});
  Surface3D& kept = ax.plot_surface(X, Y, Y, {.cmap = "magma"});
  fig.colorbar(s, ax);
  fig.colorbar(kept, ax);
  ax.remove(s);
  ASSERT_EQ(fig.colorbars().size(), 1u);
  // The bar is tied to its own artist, not to the panel, so the second surface's bar stays until
  // the panel is cleared.
  EXPECT_EQ(fig.colorbars()[0]->mappable, &kept);
  ax.clear();
  EXPECT_TRUE(fig.colorbars().empty());
  // A line may start empty and grow a point at a time, with x and y growing together.
  Line2D& live = fig.add_subplot(111).plot(std::vector<double>{}, std::vector<double>{});
  live.append(1, 2);
  live.append(2, 3);
  EXPECT_EQ(live.y, (std::vector<double>{2, 3}));
}
