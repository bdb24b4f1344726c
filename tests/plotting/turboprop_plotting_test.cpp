// Turboprop figures: the figure model per sweep shape, colour ranges, "No Data" panels,
// station figures and their errors, errors that leave the run.
#include "plotting/turboprop_plotting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.h"
#include "plotting/plot_model.h"

namespace orv::turboprop_plotting {
namespace {

using namespace plotting_test;
using figures::Axes2D;
using figures::Axes3D;
using figures::Figure;
using figures::Line2D;
using figures::Surface3D;
using figures::Text;
using Strings = std::vector<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const char* kSkipped =
    "Plotting skipped: Only a single data point or no plottable range defined.\n";

const Strings kLabels = {"0: Ambient",    "1: Comp Inlet", "2: Comp Exit",
                         "3: Turb Inlet", "4: Turb Exit",  "5: Core Noz Exit"};

// Returns a const reference, so the tests below change data through with_array or a Record of
// their own.
const Record& record_of(const Sweep& s) { return solved<turboprop_record>(s); }

// Joins the parts as they are. The bases end in a blank, so "2d:" + "TSFC " + "Mach 0.80" reads
// "2d:TSFC Mach 0.80"; on a grid the suffix is empty and the blank stays at the end of the title.
Strings panel_list(const std::string& kind, const Strings& bases, const std::string& suffix) {
  Strings out;
  for (const auto& b : bases) out.push_back(kind + b + suffix);
  return out;
}

// Checks each figure against parallel lists of titles, headings, sizes and layout rectangles, so
// an entry's position must be the same in all of them. An empty kind marks the sweep that draws
// nothing.
TEST(TurbopropPlotting, figure_set_follows_the_sweep_shape) {
  struct Case {
    const char* name;
    const Sweep* sweep;
    std::string kind, suffix;
  };
  const std::vector<Case> cases = {
      {"single point", &kSinglePoint, "", ""},
      {"single Mach", &kSingleMach, "2d:", "Mach 0.80"},
      {"single altitude", &kSingleAlt, "2d:", "Alt 5.0 km"},
      {"grid", &kGrid, "3d:", ""},
  };
  const Strings titles = {
      "Turboprop GUI - Performance Overview", "Turboprop GUI - Thrust Components",
      "Turboprop GUI - Local Mach Number",    "Turboprop GUI - Static Temperature",
      "Turboprop GUI - Static Pressure",      "Turboprop GUI - Total Temperature",
      "Turboprop GUI - Total Pressure",       "Turboprop GUI - Core Nozzle Geometry"};
  const Strings headings = {"Turboprop Performance Metrics",
                            "Thrust Component Distribution",
                            "Local Mach Number",
                            "Static Temperature",
                            "Static Pressure",
                            "Total Temperature",
                            "Total Pressure",
                            "Core Nozzle Dynamic Geometry"};
  const std::vector<std::pair<double, double>> sizes = {{11, 9}, {10, 5}, {12, 7}, {12, 7},
                                                        {12, 7}, {12, 7}, {12, 7}, {10, 5}};
  const std::vector<std::array<double, 4>> rects = {
      {0, 0.03, 1, 0.95}, {0, 0.03, 1, 0.93}, {0, 0.03, 1, 0.95}, {0, 0.03, 1, 0.95},
      {0, 0.03, 1, 0.95}, {0, 0.03, 1, 0.95}, {0, 0.03, 1, 0.95}, {0, 0.03, 1, 0.93}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Record& results = record_of(*c.sweep);
    // Kept to show that drawing leaves the caller's record unchanged, units included: several
    // panels show kN or kW where the record stores N or W.
    const Record before = results;
    Console console;
    const Figures figs = build_figures(results, console.writer());
    EXPECT_TRUE(identical(results, before));
    if (c.kind.empty()) {
      EXPECT_TRUE(figs.empty());
      EXPECT_EQ(console.lines, Strings{kSkipped});
      continue;
    }
    // A normal run prints nothing here; there is no start line as in the turbojet run.
    EXPECT_TRUE(console.lines.empty());
    // Qualified because the local list of the same name hides the function. A mismatch is fatal,
    // since the loop below indexes eight-entry lists by figure number.
    ASSERT_EQ(plotting_test::titles(figs), titles);
    // Performance and nozzle titles carry the fixed flight condition as a suffix; the station
    // panels never do, so they pass an empty one.
    const std::vector<Strings> expected = {
        panel_list(c.kind, {"Total Thrust ", "TSFC ", "Shaft Power ", "PSFC "}, c.suffix),
        panel_list(c.kind, {"Propeller Thrust ", "Core Nozzle Thrust "}, c.suffix),
        panel_list(c.kind, kLabels, ""),
        panel_list(c.kind, kLabels, ""),
        panel_list(c.kind, kLabels, ""),
        panel_list(c.kind, kLabels, ""),
        panel_list(c.kind, kLabels, ""),
        panel_list(c.kind, {"Area Ratio (Ae/At) ", "Throat Area (At) "}, c.suffix),
    };
    for (std::size_t f = 0; f < figs.size(); ++f) {
      const Figure& fig = *figs[f];
      SCOPED_TRACE(fig.window_title);
      EXPECT_EQ(panels(fig), expected[f]);
      EXPECT_EQ(fig.suptitle_text->text, headings[f]);
      EXPECT_EQ(fig.suptitle_text->fontsize, 14);
      EXPECT_EQ(std::make_pair(fig.width_in, fig.height_in), sizes[f]);
      ASSERT_TRUE(fig.tight.has_value());
      EXPECT_EQ(fig.tight->rect, rects[f]);
      // Every drawn 3-D panel has its own colour bar; 2-D panels have none.
      EXPECT_EQ(fig.colorbars().size(), c.kind == "3d:" ? fig.axes().size() : 0u);
    }
  }
}

// Looks inside the panels: first the line of a one-Mach sweep, then the surfaces of a grid with
// their colour maps, axis labels and bars.
TEST(TurbopropPlotting, panels_draw_lines_or_surfaces) {
  {
    // An empty writer is enough when the messages do not matter.
    const Figures figs = build_figures(record_of(kSingleMach), {});
    // The static_cast is not checked at run time. It holds because a single-Mach sweep draws 2-D
    // axes.
    const auto& ax = static_cast<const Axes2D&>(*figs[0]->axes()[2]);  // shaft power
    const auto* line = first_of<Line2D>(ax);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->marker, ".");
    ASSERT_EQ(line->x.size(), 3u);
    // x is in kilometres, so the third and last altitude of this sweep is 4000 m.
    EXPECT_NEAR(line->x[2], 4.0, 1e-12);
    // The arrays are indexed altitude first, then Mach. With one Mach number the column is 0, and
    // the stored watts are divided by 1000 for the kW axis.
    EXPECT_DOUBLE_EQ(line->y[1], record_of(kSingleMach).array("P_shaft")(1, 0) / 1000.0);
    EXPECT_EQ(ax.xaxis.label, "Altitude (km)");
    EXPECT_EQ(ax.yaxis.label, "Power (kW)");
    EXPECT_TRUE(ax.grid_x && ax.grid_y);
    // Station panels in 2-D: no 3-D tick settings.
    const auto& st = static_cast<const Axes2D&>(*figs[3]->axes()[1]);
    EXPECT_FALSE(st.xaxis.locator.has_value());
    EXPECT_EQ(st.yaxis.label, "Ts (K)");
  }
  const Figures figs = build_figures(record_of(kGrid), {});
  struct Case {
    std::size_t figure, panel;
    std::string cmap, zlabel;
  };
  // One row per panel looked at: figure index, panel index, colour map, z label. The station
  // figures are 2 to 6; each of the five uses one map of its own for its panels, sampled here in
  // three of them.
  const std::vector<Case> cases = {{0, 0, "viridis", "Thrust (kN)"},
                                   {0, 1, "magma", "TSFC (kg/N·h)"},
                                   {0, 2, "plasma", "Power (kW)"},
                                   {0, 3, "cividis", "PSFC (kg/kW·h)"},
                                   {1, 0, "viridis", "Thrust (kN)"},
                                   {1, 1, "plasma", "Thrust (kN)"},
                                   {2, 4, "jet", "Mach"},
                                   {3, 0, "hot", "Ts (K)"},
                                   {4, 5, "coolwarm", "Ps (kPa)"},
                                   {7, 0, "plasma", "Ae/At (Ideal)"},
                                   {7, 1, "viridis", "At (m^2)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zlabel + " " + c.cmap);
    const Figure& fig = *figs[c.figure];
    const auto& ax = static_cast<const Axes3D&>(*fig.axes()[c.panel]);
    const auto* surf = first_of<Surface3D>(ax);
    ASSERT_TRUE(surf);
    EXPECT_EQ(surf->cmap->name(), c.cmap);
    EXPECT_FALSE(surf->antialiased);
    EXPECT_EQ((std::array<std::string, 3>{ax.xaxis.label, ax.yaxis.label, ax.zaxis.label}),
              (std::array<std::string, 3>{"Flight Mach", "Altitude (km)", c.zlabel}));
    EXPECT_EQ(ax.elev, 20);
    EXPECT_EQ(ax.azim, -120);
    // The bar has the same index as the panel only because each panel of the full grid is drawn. A
    // panel without data has no bar and would shift the ones after it.
    const auto* bar = fig.colorbars()[c.panel];
    // The bar must point at this very surface, as it takes its colours and limits from there.
    EXPECT_EQ(bar->mappable, surf);
    EXPECT_EQ(bar->parent, &ax);
    EXPECT_EQ(bar->options.shrink, 0.6);
    EXPECT_EQ(bar->options.aspect, 10);
    EXPECT_EQ(bar->axis.label, c.zlabel);
    // Figures 2 to 6 hold six small panels each, so they alone get few ticks (3 bins, both ends
    // pruned) and smaller tick labels.
    const bool station = c.figure >= 2 && c.figure <= 6;
    EXPECT_EQ(ax.zaxis.locator.has_value(), station);
    if (station) {
      EXPECT_EQ(ax.zaxis.tick_labelsize, 8);
      for (const auto* axis : {&ax.xaxis, &ax.yaxis, &ax.zaxis}) {
        EXPECT_EQ(axis->locator->nbins(), 3);
        EXPECT_EQ(axis->locator->prune(), figures::Prune::Both);
      }
    }
  }
  // Thrust in kN, as stored otherwise.
  const auto* thrust = first_of<Surface3D>(*figs[0]->axes()[0]);
  // Starts at -inf so that the first number wins. A NaN is passed over, because std::max(f_max, v)
  // returns f_max when the comparison with NaN is false.
  double f_max = -kInf;
  for (double v : record_of(kGrid).array("F_total").data()) f_max = std::max(f_max, v);
  EXPECT_DOUBLE_EQ(thrust->extent[5], f_max / 1000.0);
}

// A 3 x 3 grid from nine values.
Array grid_of(const std::vector<double>& v) {
  // Cells beyond the given values stay NaN. The copy does not check the length, so v must hold
  // nine values at most.
  Array a({3, 3}, kNaN);
  std::copy(v.begin(), v.end(), a.data().begin());
  return a;
}

// Puts nine chosen values in place of one solver array and reads the colour limits of the
// resulting surface, with the same flight grid throughout.
TEST(TurbopropPlotting, colour_ranges) {
  struct Case {
    const char* name;
    const char* key;
    std::vector<double> values;
    std::size_t figure, panel;
    double vmin, vmax;  // NaN: a "No Data" panel
  };
  // The usual range is 0.95 min to 1.05 max of the valid values, so 0.2 to 0.4 gives 0.19 to 0.42.
  // For values all at 1e-8 that range is nearly empty, and the top becomes the bottom plus 0.1.
  // Area ratios below 1 are ignored and the bottom never goes under 1: with a minimum of 1.0, 0.95
  // is raised to 1.0, while 1.2 gives 1.14.
  const std::vector<Case> cases = {
      {"TSFC range",
       "TSFC",
       {0.2, 0.3, 0.4, 0.25, 0.35, 0.3, 0.2, 0.3, 0.4},
       0,
       1,
       0.95 * 0.2,
       1.05 * 0.4},
      {"TSFC close",
       "TSFC",
       {1e-8, 1e-8, 1e-8, kNaN, kNaN, 1e-8, 1e-8, 1e-8, 1e-8},
       0,
       1,
       0.95e-8,
       0.95e-8 + 0.1},
      {"TSFC ignores zero, negative, infinite",
       "TSFC",
       {0.2, 0.0, -1.0, kInf, 0.4, 0.3, 0.2, 0.3, 0.4},
       0,
       1,
       0.19,
       0.42},
      {"TSFC none valid",
       "TSFC",
       {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
       0,
       1,
       kNaN,
       kNaN},
      {"PSFC range", "PSFC", {0.3, 0.3, 0.3, 0.3, 0.6, 0.3, 0.3, 0.3, 0.3}, 0, 3, 0.285, 0.63},
      {"area ratio floor",
       "AR_core_calc",
       {1.0, 1.2, 1.5, 1.1, 1.3, 1.4, 1.2, 1.1, 0.5},
       7,
       0,
       1.0,
       1.575},
      {"area ratio above",
       "AR_core_calc",
       {1.2, 1.4, 2.0, 1.3, 1.5, 1.6, 1.7, 1.8, kInf},
       7,
       0,
       0.95 * 1.2,
       2.1},
      {"area ratio none from one",
       "AR_core_calc",
       {0.5, 0.6, 0.7, 0.8, 0.9, 0.99, kNaN, 0.1, 0.2},
       7,
       0,
       kNaN,
       kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Figures figs = build_figures(with_array(record_of(kGrid), c.key, grid_of(c.values)), {});
    const auto& ax = *figs[c.figure]->axes()[c.panel];
    const auto* surf = first_of<Surface3D>(ax);
    // NaN is unequal to itself, so the marker for a panel without data can only be found with
    // isnan.
    if (std::isnan(c.vmin)) {
      EXPECT_EQ(surf, nullptr);
      // The note with its leading blank is 16 characters long.
      EXPECT_EQ(ax.get_title().substr(ax.get_title().size() - 16), " (No Valid Data)");
      continue;
    }
    ASSERT_TRUE(surf);
    // The bottom can be as small as 0.95e-8, hence the very tight absolute tolerance; at that size
    // it still compares about seven digits.
    EXPECT_NEAR(surf->vmin, c.vmin, 1e-15);
    EXPECT_NEAR(surf->vmax, c.vmax, 1e-12);
  }
}

// Follows one empty quantity through the figures: a figure with something else to show keeps the
// empty panel and writes a note in it, while one without its main quantities is not made.
TEST(TurbopropPlotting, panels_without_valid_values) {
  const Record& grid = record_of(kGrid);
  const Array nan_grid = filled_like(grid.array("F_total"), kNaN);
  Record no_throat;
  // Copies each entry but one, which leaves a record without the key. That is a different input
  // from an array full of NaN.
  for (const auto& [key, value] : grid) {
    if (key != Key(std::string("A_core_throat_calc"))) no_throat.set(key, value);
  }
  Record no_components = with_array(grid, "F_prop", nan_grid);
  no_components.set("F_core", nan_grid);
  // Only thrust and shaft power are blanked. TSFC and PSFC keep their values, and the performance
  // figure is still left out.
  Record no_performance = with_array(grid, "F_total", nan_grid);
  no_performance.set("P_shaft", nan_grid);
  Array throat = grid.array("A_core_throat_calc");
  throat(0, 0) = 0.0;
  throat(2, 2) = -1.0;
  struct Case {
    const char* name;
    Record results;
    // Empty when all eight figures are made.
    std::string missing_title;  // a figure that is not made
    // Counted in the list as returned. Without the performance figure, index 0 is the thrust
    // components figure, whose first panel is the propeller thrust.
    std::size_t figure, panel;  // a panel with the note, in the figures made
    std::string title;
  };
  // Infinite Mach numbers leave the figure in place with notes in its panels and print nothing. A
  // station array that is all NaN is treated otherwise: its figure is dropped with a warning, as
  // the next test shows.
  const std::vector<Case> cases = {
      {"no thrust", with_array(grid, "F_total", nan_grid), "", 0, 0,
       "Total Thrust  (No Valid Data)"},
      {"no performance", no_performance, "Turboprop GUI - Performance Overview", 0, 0,
       "Propeller Thrust "},
      {"no components", no_components, "Turboprop GUI - Thrust Components", 0, 1, "TSFC "},
      {"no throat area", no_throat, "", 7, 1, "Throat Area (At)  (No Valid Data)"},
      {"infinite Mach numbers", with_array(grid, "M", filled_like(grid.array("M"), kInf)), "", 2, 3,
       "3: Turb Inlet (No Valid Data)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    const Figures figs = build_figures(c.results, console.writer());
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(figs.size(), c.missing_title.empty() ? 8u : 7u);
    if (!c.missing_title.empty()) {
      EXPECT_EQ(find_figure(figs, c.missing_title), nullptr);
    }
    const auto& ax = *figs[c.figure]->axes()[c.panel];
    EXPECT_EQ(ax.get_title(), c.title);
    // The note ends in ")", a normal grid title in a blank. The rows about a dropped figure only
    // check which panel moved into its place, so they stop here.
    if (c.title.back() != ')') continue;
    EXPECT_EQ(first_of<Surface3D>(ax), nullptr);
    const auto* note = first_of<Text>(ax);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "No Data");
    EXPECT_EQ(note->coords, figures::Coords::Axes);
    // In axes coordinates (0.5, 0.5) is the middle of the panel, whatever the data range.
    EXPECT_EQ(std::make_tuple(note->x, note->y, note->ha, note->va),
              std::make_tuple(0.5, 0.5, "center", "center"));
    EXPECT_EQ(ax.artists.size(), 1u);
  }
  // Throat areas of zero or less are holes.
  const Figures figs = build_figures(with_array(grid, "A_core_throat_calc", throat), {});
  // The two cells set to 0 and -1 above are the only ones left out of the surface.
  EXPECT_EQ(first_of<Surface3D>(*figs[7]->axes()[1])->holes, 2u);
}

// A station figure can end in three ways: not made, complete with one panel marked, or broken off
// part way. The other figures are drawn in each case.
TEST(TurbopropPlotting, station_figures_report_their_own_failures) {
  const Record& grid = record_of(kGrid);
  // Holds the first five of the six slots with their real values, so slots 0 to 4 draw as usual
  // and only the read of slot 5 fails.
  Array five({3, 3, 5}, 0.0);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 5; ++k) five(i, j, k) = grid.array("Tt")(i, j, k);
  struct Case {
    const char* name;
    Record results;
    // Beginnings of the expected lines, not whole lines.
    Strings console;
    std::string title;
    std::size_t panels;
    // Whether the figure got as far as its final tight layout.
    bool laid_out;
  };
  // A short slot axis costs one panel: six are made and the layout is done. A wrong grid shape
  // throws while the first panel is drawn, so that figure stays in the list with one panel and no
  // layout. For the first row no figure exists, and its last two values are not used.
  const std::vector<Case> cases = {
      {"no values",
       with_array(grid, "Ps", filled_like(grid.array("Ps"), kNaN)),
       {"Warn: No data for 'Static Pressure'.\n"},
       "Turboprop GUI - Static Pressure",
       0,
       false},
      {"five slots",
       with_array(grid, "Tt", five),
       {},
       "Turboprop GUI - Total Temperature",
       6,
       true},
      {"grid of another shape",
       with_array(grid, "Ts", Array({2, 3, 6}, 300.0)),
       {"Error generating 'Static Temperature': "},
       "Turboprop GUI - Static Temperature",
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    const Figures figs = build_figures(c.results, console.writer());
    ASSERT_EQ(console.lines.size(), c.console.size());
    for (std::size_t i = 0; i < c.console.size(); ++i) {
      // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
      // error text is left open.
      EXPECT_EQ(console.lines[i].rfind(c.console[i], 0), 0u) << console.lines[i];
      EXPECT_EQ(console.lines[i].back(), '\n');
    }
    const Figure* fig = find_figure(figs, c.title);
    EXPECT_EQ(figs.size(), fig ? 8u : 7u);
    // Null for the case without values, which has no figure to look at.
    if (!fig) continue;
    EXPECT_EQ(fig->axes().size(), c.panels);
    EXPECT_EQ(fig->tight.has_value(), c.laid_out);
  }
  // Row 1 is the five-slot case; keep it there when adding rows.
  const Figures figs = build_figures(cases[1].results, {});
  const auto& err = static_cast<const Axes3D&>(
      *find_figure(figs, "Turboprop GUI - Total Temperature")->axes()[5]);
  EXPECT_EQ(err.get_title(), "5: Core Noz Exit (Index Err)");
  EXPECT_EQ(err.title.fontsize, 9);
  EXPECT_TRUE(err.artists.empty());
  // The marked panel is left bare: neither artists nor the tick settings of a normal station
  // panel.
  EXPECT_FALSE(err.zaxis.locator.has_value());
}

// Marks the limit of the handling seen above. These errors reach the caller and leave no line on
// the console.
TEST(TurbopropPlotting, errors_outside_the_station_figures_leave_the_run) {
  const Record& grid = record_of(kGrid);
  Record no_pt;
  for (const auto& [key, value] : grid) {
    if (key != Key(std::string("Pt"))) no_pt.set(key, value);
  }
  Console console;
  // Pt feeds a station figure, yet its absence throws: only errors met while a station figure is
  // drawn are turned into console lines, not the lookup of its array.
  EXPECT_THROW(build_figures(no_pt, console.writer()), KeyError);
  // The same kind of shape error that a station figure reports by itself ends the run when it
  // occurs in the thrust components figure.
  EXPECT_THROW(build_figures(with_array(grid, "F_core", Array({2, 2}, 100.0)), console.writer()),
               ValueError);
  EXPECT_TRUE(console.lines.empty());
}

// An empty record ends with its refusal alone. A single point prints the skip message and still
// completes, and neither opens a window to wait for.
TEST(TurbopropPlotting, plot_all_results_without_windows_returns_at_once) {
  struct Case {
    Record results;
    Strings console;
  };
  for (const Case& c : {Case{Record{}, {"No results to plot.\n"}},
                        Case{record_of(kSinglePoint), {kSkipped, "--- Plotting Complete ---\n"}}}) {
    Console console;
    plot_all_results(c.results, console.writer());
    EXPECT_EQ(console.lines, c.console);
  }
}

}  // namespace
}  // namespace orv::turboprop_plotting
