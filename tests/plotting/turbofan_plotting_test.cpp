// Turbofan figures: the figure model per sweep shape, colour ranges, no-data panels, station
// panel settings, errors that a figure reports and errors that leave the run.
#include "plotting/turbofan_plotting.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cmath>
#include <limits>

#include "core/error.h"
#include "figures/widgets/figure_window.h"
#include "plotting/plot_model.h"

namespace orv::turbofan_plotting {
namespace {

using namespace plotting_test;
using figures::Axes3D;
using figures::Figure;
using figures::Line2D;
using figures::Surface3D;
using Strings = std::vector<std::string>;

// NaN has two uses here: a cell value that counts as no data, and an expected colour limit meaning
// that no surface may be drawn.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The order matters: the shape test compares the whole title list with it and takes figures 1 to 5
// of a run as the station figures.
const Strings kStationTitles = {"GUI - Local Mach Number", "GUI - Static Temperature",
                                "GUI - Static Pressure", "GUI - Total Temperature",
                                "GUI - Total Pressure"};
// Listed in panel order. The number in a label is the station, not the slot on the last axis of
// the record's arrays: the panel labelled 8 (index 6) reads slot 3, and the one labelled 9 (index
// 7) reads slot 8.
const Strings kStationLabels = {"0: Amb",        "1: Fan Inlet", "3: Comp Inlet",  "4: Comp Exit",
                                "5: Turb Inlet", "6: Turb Exit", "8: Bypass Exit", "9: Core Exit"};
const char* kAreaRatios = "GUI - Calc Nozzle Area Ratios (Ideal Exp)";

// Builds the strings that panels() gives for a figure whose panels are all of one kind, such as
// "2d:" before "0: Amb" giving "2d:0: Amb".
Strings prefixed(const std::string& prefix, const Strings& names) {
  Strings out;
  for (const auto& n : names) out.push_back(prefix + n);
  return out;
}

// The reference is const, so a test that needs other values works on its own Record or goes
// through with_array.
const Record& record_of(const Sweep& s) { return solved<turbofan_record>(s); }

// Runs one sweep of each shape and checks the window order, panel kinds, sizes, colour bars and
// layout, and that the record comes out unchanged.
TEST(TurbofanPlotting, figure_set_follows_the_sweep_shape) {
  struct Case {
    const char* name;
    const Sweep* sweep;
    Strings titles;
    Strings performance_panels;
    std::string kind;  // panel kind of the station and area-ratio figures
    Strings console;
  };
  // The order is tied to performance_titles, which is read with the same index. An empty kind
  // stands for a sweep that gives no figures, and the figure checks are skipped for it.
  const std::vector<Case> cases = {
      {"single point",
       &kSinglePoint,
       {},
       {},
       "",
       {"Plotting skipped: Only a single data point (or no data range) was calculated.\n"}},
      {"single Mach",
       &kSingleMach,
       {},
       {"2d:Thrust at Mach 0.80", "2d:TSFC at Mach 0.80"},
       "2d:",
       {}},
      {"single altitude",
       &kSingleAlt,
       {},
       {"2d:Thrust at Alt 5.0 km", "2d:TSFC at Alt 5.0 km"},
       "2d:",
       {}},
      {"grid",
       &kGrid,
       {},
       {"3d:Total Thrust Distribution", "3d:Thrust Specific Fuel Consumption"},
       "3d:",
       {}},
  };
  // Entry 0 belongs to the single point, which has no performance figure, so that entry is never
  // added to the expected titles.
  const Strings performance_titles = {"", "GUI - Engine Performance (Single Mach)",
                                      "GUI - Engine Performance (Single Alt)",
                                      "GUI - Engine Performance Overview"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Record& results = record_of(*c.sweep);
    // Taken before the run, so that the comparison after it can show that plotting did not alter
    // the record's contents.
    const Record before = results;
    Console console;
    const Figures figs = build_figures(results, console.writer());
    EXPECT_EQ(console.lines, c.console);
    EXPECT_TRUE(identical(results, before));
    Strings titles;
    // A sweep with a range gives seven windows: performance first, then the five station figures,
    // then the area ratios.
    if (!c.kind.empty()) {
      titles.push_back(performance_titles[i]);
      titles.insert(titles.end(), kStationTitles.begin(), kStationTitles.end());
      titles.push_back(kAreaRatios);
    }
    // This has to stop the test on a mismatch, because the checks below index figures 1 to 5 and
    // use the first and the last.
    ASSERT_EQ(plotting_test::titles(figs), titles);
    if (c.kind.empty()) continue;

    const Figure& perf = *figs.front();
    EXPECT_EQ(panels(perf), c.performance_panels);
    EXPECT_EQ(perf.width_in, c.kind == "3d:" ? 12 : 10);
    EXPECT_EQ(perf.height_in, 5);
    // A grid gives each of the two performance surfaces its own colour bar; line plots have none.
    EXPECT_EQ(perf.colorbars().size(), c.kind == "3d:" ? 2u : 0u);
    for (std::size_t f = 1; f <= 5; ++f) {
      const Figure& st = *figs[f];
      SCOPED_TRACE(st.window_title);
      EXPECT_EQ(panels(st), prefixed(c.kind, kStationLabels));
      // Dropping six characters removes "GUI - ", so the window "GUI - Static Pressure" must carry
      // the heading "Static Pressure".
      EXPECT_EQ(st.suptitle_text->text, st.window_title.substr(6));
      EXPECT_EQ(st.suptitle_text->fontsize, 14);
      EXPECT_EQ(st.width_in, 12);
      EXPECT_EQ(st.height_in, 8);
      ASSERT_TRUE(st.tight.has_value());
      EXPECT_EQ(st.tight->rect, (std::array<double, 4>{0, 0.03, 1, 0.95}));
      // Unlike the performance and area-ratio figures, station figures have no colour bars even
      // when their panels are surfaces.
      EXPECT_TRUE(st.colorbars().empty());
    }
    const Figure& ar = *figs.back();
    EXPECT_EQ(panels(ar), (Strings{c.kind + "Bypass Ae/A*", c.kind + "Core Ae/A*"}));
    EXPECT_EQ(ar.colorbars().size(), c.kind == "3d:" ? 2u : 0u);
    EXPECT_EQ(ar.width_in, 11);
  }
}

// With one variable fixed, the lines must run along the other one: altitude in km for a single
// Mach number, Mach number for a single altitude.
TEST(TurbofanPlotting, one_swept_variable_draws_lines_along_it) {
  struct Case {
    const Sweep* sweep;
    std::string x_label;
    std::vector<double> x;
  };
  for (const Case& c : {Case{&kSingleMach, "Altitude (km)", {0, 2, 4}},
                        Case{&kSingleAlt, "Flight Mach", {0.4, 0.6, 0.8}}}) {
    SCOPED_TRACE(c.x_label);
    const Record& results = record_of(*c.sweep);
    const Figures figs = build_figures(results, {});
    const auto perf = figs.front()->axes();
    const auto* thrust = first_of<Line2D>(*perf[0]);
    const auto* tsfc = first_of<Line2D>(*perf[1]);
    ASSERT_TRUE(thrust && tsfc);
    ASSERT_EQ(thrust->x.size(), 3u);
    // The tolerance allows for rounding in the swept values; the thrust below is a single division
    // of a stored number and is held to a tighter match.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(thrust->x[k], c.x[k], 1e-12);
    const Array& f_total = results.array("F_total");
    // Index 2 of the flat data is the last of the three points whether the array is 3 x 1 (single
    // Mach) or 1 x 3 (single altitude), so one check serves both sweeps.
    EXPECT_DOUBLE_EQ(thrust->y[2], f_total.data()[2] / 1000.0);
    EXPECT_EQ(thrust->marker, "o");
    EXPECT_EQ(tsfc->marker, "o");
    EXPECT_EQ(tsfc->color, (figures::Rgba{1, 0, 0, 1}));
    // The cast is unchecked; it holds because a sweep over one variable draws 2D panels.
    const auto& left = static_cast<const figures::Axes2D&>(*perf[0]);
    EXPECT_EQ(left.xaxis.label, c.x_label);
    EXPECT_EQ(left.yaxis.label, "Total Thrust (kN)");
    EXPECT_TRUE(left.grid_x && left.grid_y);
    // A station panel and an area-ratio panel: point markers over the same x.
    for (const Figure* f : {figs[1].get(), figs.back().get()}) {
      const auto* line = first_of<Line2D>(*f->axes()[0]);
      ASSERT_TRUE(line);
      EXPECT_EQ(line->marker, ".");
      // Exact equality is intended: the panels must use the same x values as the performance line,
      // not merely close ones.
      EXPECT_EQ(line->x, thrust->x);
      EXPECT_EQ(static_cast<const figures::Axes2D&>(*f->axes()[0]).xaxis.label, c.x_label);
    }
  }
}

// Replaces TSFC in the grid record and checks which cells count and how the colour limits follow
// from them.
TEST(TurbofanPlotting, tsfc_colour_range_and_validity) {
  struct Case {
    const char* name;
    std::vector<double> tsfc;  // one value per cell of the 3 x 3 grid
    double vmin, vmax;         // NaN: no valid value, no surface
  };
  // A cell counts when it is finite and above 1e-9. The upper limit is 1.1 times the largest such
  // value, 0.09 giving 0.099. When the spread is negligible, the smallest value plus 0.1 replaces
  // the largest: 0.06 gives 0.16 x 1.1 = 0.176. In "threshold" the values 2e-9 and 3e-9 remain,
  // close enough to be treated as constant.
  const std::vector<Case> cases = {
      {"constant", std::vector<double>(9, 0.06), 0.06, (0.06 + 0.1) * 1.1},
      {"range", {0.05, 0.06, 0.07, 0.08, 0.09, 0.07, 0.06, 0.05, 0.09}, 0.05, 0.09 * 1.1},
      {"threshold",
       {1e-9, 2e-9, 3e-9, kNaN, kInf, 0.0, -1.0, 2e-9, 2e-9},
       2e-9,
       (2e-9 + 0.1) * 1.1},
      {"none valid", {kInf, 0.0, kNaN, kInf, 0.0, kNaN, -2.0, 1e-9, kNaN}, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array tsfc({3, 3}, 0.0);
    std::copy(c.tsfc.begin(), c.tsfc.end(), tsfc.data().begin());
    const Figures figs = build_figures(with_array(record_of(kGrid), "TSFC", tsfc), {});
    const auto& right = *figs.front()->axes()[1];
    const auto* surf = first_of<Surface3D>(right);
    // NaN compares unequal to itself, so the marker for "no surface" has to be found with isnan.
    if (std::isnan(c.vmin)) {
      EXPECT_EQ(right.get_title(), "TSFC (No Valid Data)");
      EXPECT_EQ(surf, nullptr);
      // The remaining bar is the thrust surface's. An empty TSFC panel costs neither its own
      // figure nor another one, so seven windows remain.
      EXPECT_EQ(figs.front()->colorbars().size(), 1u);
      EXPECT_EQ(titles(figs).size(), 7u);
      continue;
    }
    ASSERT_TRUE(surf);
    EXPECT_DOUBLE_EQ(surf->vmin, c.vmin);
    EXPECT_DOUBLE_EQ(surf->vmax, c.vmax);
    EXPECT_EQ(surf->cmap->name(), "magma");
    const auto& ax = static_cast<const Axes3D&>(right);
    EXPECT_EQ(ax.elev, 20);
    EXPECT_EQ(ax.azim, -120);
    // Bars come in panel order: index 0 is thrust, index 1 is TSFC.
    EXPECT_EQ(figs.front()->colorbars()[1]->axis.label, "TSFC (kg/N·h)");
  }
}

// Both panels start their colours at 1.0. The top is 1.05 times the largest finite ratio of at
// least 1, and a largest ratio that is practically 1 is replaced by 1.1 first.
TEST(TurbofanPlotting, area_ratio_panels_colour_from_one) {
  struct Case {
    const char* name;
    double bypass_fill;        // every bypass cell
    std::vector<double> core;  // the 9 core cells
    Strings panels;
    double core_vmax;  // NaN: no core surface
    double bypass_vmax;
  };
  // Worked limits: a largest core ratio of 2.0 gives 2.0 x 1.05 = 2.1. Bypass ratios of 1.0 or
  // 1.000005 are too close to 1 for a usable range, so 1.1 x 1.05 = 1.155 is expected. Infinite,
  // NaN and below-one cells do not count towards the range.
  const std::vector<Case> cases = {
      {"flat bypass",
       1.0,
       {1.2, 1.4, 1.6, 1.8, 2.0, 1.3, 1.5, 1.7, 1.9},
       {"3d:Bypass Ae/A*", "3d:Core Ae/A*"},
       2.0 * 1.05,
       1.155},
      {"near one",
       1.000005,
       {0.5, 0.9, 0.9999999, kInf, kNaN, 1.0, 1.0, 1.0, 1.0},
       {"3d:Bypass Ae/A*", "3d:Core Ae/A*"},
       1.155,
       1.155},
      {"bypass empty",
       kNaN,
       {1.2, 1.4, 1.6, 1.8, 2.0, 1.3, 1.5, 1.7, 1.9},
       {"3d:Bypass Ae/A* (No Valid Data)", "3d:Core Ae/A*"},
       2.1,
       kNaN},
      {"only infinite and below one",
       kInf,
       {0.5, 0.9, kInf, kNaN, 0.2, 0.3, 0.4, 0.6, 0.7},
       {"3d:Bypass Ae/A* (No Valid Data)", "3d:Core Ae/A* (No Valid Data)"},
       kNaN,
       kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array core({3, 3}, 0.0);
    std::copy(c.core.begin(), c.core.end(), core.data().begin());
    Record r = with_array(record_of(kGrid), "AR_core_calc", core);
    // The bypass array takes the shape of core, so both fit the 3 x 3 sweep and a missing surface
    // can come from the values alone.
    r.set("AR_bypass_calc", filled_like(core, c.bypass_fill));
    Console console;
    const Figures figs = build_figures(r, console.writer());
    // Even the last case, where neither panel can be drawn, gives no warning and keeps its figure.
    // The warning is for two arrays that are NaN throughout, as the missing-data test shows.
    EXPECT_TRUE(console.lines.empty());
    const Figure* ar = find_figure(figs, kAreaRatios);
    ASSERT_TRUE(ar);
    EXPECT_EQ(panels(*ar), c.panels);
    // Counts the panels that have a surface, since a panel without valid data must not get a
    // colour bar.
    std::size_t bars = 0;
    for (std::size_t p = 0; p < 2; ++p) {
      // Panel 0 is bypass and panel 1 is core, the reverse of the order of the two limits in Case.
      const double vmax = p == 0 ? c.bypass_vmax : c.core_vmax;
      const auto* surf = first_of<Surface3D>(*ar->axes()[p]);
      ASSERT_EQ(surf != nullptr, !std::isnan(vmax));
      if (!surf) continue;
      ++bars;
      EXPECT_DOUBLE_EQ(surf->vmin, 1.0);
      EXPECT_NEAR(surf->vmax, vmax, 1e-12);
      EXPECT_EQ(surf->cmap->name(), "plasma");
      // A core that starts below 1.0 and still has a surface is the "near one" case. Its centre
      // point is NaN, and in a 3 x 3 grid that point is a corner of all four cells, so four holes
      // are expected. The last case also starts below 1.0 but has no surface and was skipped
      // above.
      EXPECT_EQ(surf->holes, 0u + (p == 1 && c.core[0] < 1.0 ? 4u : 0u));
      const auto& ax = static_cast<const Axes3D&>(*ar->axes()[p]);
      EXPECT_EQ(ax.yaxis.label, "Alt");
      EXPECT_EQ(ax.zaxis.label, p == 0 ? "Bypass Ae/A*" : "Core Ae/A*");
    }
    ASSERT_EQ(ar->colorbars().size(), bars);
    for (const auto* cb : ar->colorbars()) {
      EXPECT_EQ(cb->axis.label, "Ae/A*");
      EXPECT_EQ(cb->options.shrink, 0.5);
      EXPECT_EQ(cb->options.aspect, 5);
    }
  }
}

// Data that is NaN throughout costs one warning and the figure concerned, leaving six of seven; an
// empty record gives one line and no figures.
TEST(TurbofanPlotting, missing_data_gives_warnings_and_skips_figures) {
  const Record& grid = record_of(kGrid);
  const Array nan_grid = filled_like(grid.array("F_total"), kNaN);
  struct Case {
    const char* name;
    Record results;
    Strings console;
    std::size_t figures;
  };
  Record no_ar = with_array(grid, "AR_core_calc", nan_grid);
  // Both ratios must be NaN for the figure to be dropped. With one of them left, the figure stays
  // and the empty panel says so in its title, as in "bypass empty" above.
  no_ar.set("AR_bypass_calc", nan_grid);
  const std::vector<Case> cases = {
      {"no thrust",
       with_array(grid, "F_total", nan_grid),
       {"Warning: No valid Total Thrust data to plot.\n"},
       6},
      {"no area ratio", no_ar, {"Warning: No valid Area Ratio data to plot.\n"}, 6},
      {"no static pressure",
       with_array(grid, "Ps", filled_like(grid.array("Ps"), kNaN)),
       {"Warning: No valid data for 'Static Pressure'. Skipping plot.\n"},
       6},
      {"empty record", Record{}, {"No results available to plot.\n"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    const Figures figs = build_figures(c.results, console.writer());
    EXPECT_EQ(console.lines, c.console);
    EXPECT_EQ(figs.size(), c.figures);
  }
  Console console;
  // Index 2 is the static pressure case, so the order of cases matters here. The run is repeated
  // to show that the skipped window is the right one and that a later one is still made.
  const Figures figs = build_figures(cases[2].results, console.writer());
  EXPECT_EQ(find_figure(figs, "GUI - Static Pressure"), nullptr);
  EXPECT_NE(find_figure(figs, "GUI - Total Temperature"), nullptr);
}

// Compares two station figures panel by panel, one of them with an emptied panel, then checks the
// unit and slot of the total pressure.
TEST(TurbofanPlotting, station_panels_on_a_grid) {
  Record r = record_of(kGrid);
  Array mach = r.array("M");
  for (std::size_t i = 0; i < 3; ++i) {
    // Slot 3 feeds the panel with index 6. The first index is altitude and the second Mach number,
    // so the loops clear that slot over the whole sweep.
    for (std::size_t j = 0; j < 3; ++j) mach(i, j, 3) = kNaN;  // bypass exit without values
  }
  r.set("M", mach);
  const Figures figs = build_figures(r, {});
  const Figure& m = *find_figure(figs, "GUI - Local Mach Number");
  const Figure& ts = *find_figure(figs, "GUI - Static Temperature");
  EXPECT_EQ(panels(m)[6], "3d:8: Bypass Exit (No Data)");
  for (const Figure* f : {&m, &ts}) {
    for (std::size_t p = 0; p < 8; ++p) {
      SCOPED_TRACE(f->window_title + " panel " + std::to_string(p));
      const auto& ax = static_cast<const Axes3D&>(*f->axes()[p]);
      // Only M was changed, so the same panel of the static temperature figure must still show its
      // surface.
      const bool empty = f == &m && p == 6;
      EXPECT_EQ(ax.title.fontsize, 9);
      EXPECT_EQ(ax.xaxis.tick_labelsize, 8);
      EXPECT_EQ(ax.yaxis.tick_labelsize, 8);
      // The tick locator is set on drawn panels alone; an empty panel gets an empty list of z tick
      // labels instead.
      EXPECT_EQ(ax.zaxis.locator.has_value(), !empty);
      if (empty) {
        // An empty panel has longer axis labels than a drawn one, which uses "M" and "Alt".
        EXPECT_EQ(ax.xaxis.label, "Mach");
        EXPECT_EQ(ax.yaxis.label, "Alt (km)");
        EXPECT_EQ(ax.zaxis.fixed_labels, Strings{});
        EXPECT_EQ(first_of<Surface3D>(ax), nullptr);
        continue;
      }
      const auto* surf = first_of<Surface3D>(ax);
      ASSERT_TRUE(surf);
      EXPECT_EQ(surf->cmap->name(), f == &m ? "jet" : "hot");
      EXPECT_EQ((std::array<std::string, 3>{ax.xaxis.label, ax.yaxis.label, ax.zaxis.label}),
                (std::array<std::string, 3>{"M", "Alt", f == &m ? "Mach" : "Ts (K)"}));
      EXPECT_EQ(ax.zaxis.tick_labelsize, 8);
      for (const auto* axis : {&ax.xaxis, &ax.yaxis, &ax.zaxis}) {
        EXPECT_EQ(axis->locator->nbins(), 3);
        EXPECT_EQ(axis->locator->prune(), figures::Prune::Both);
      }
      // Of the two figures compared, static temperature turns the axis offset off, so its ticks
      // show full values rather than differences from a common number.
      EXPECT_EQ(ax.zaxis.use_offset, f != &ts);
      EXPECT_EQ(ax.elev, 20);
      EXPECT_EQ(ax.azim, -120);
    }
  }
  // Pressures in kPa; the total pressure of every slot as stored.
  const Array& pt = r.array("Pt");
  // Starting from minus infinity lets the first stored pressure replace it. Slot 1 is the one
  // shown by panel 1, whose surface is fetched below.
  double pt_max = -kInf;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) pt_max = std::max(pt_max, pt(i, j, 1));
  const auto* pt_surf = first_of<Surface3D>(*find_figure(figs, "GUI - Total Pressure")->axes()[1]);
  ASSERT_TRUE(pt_surf);
  // Entry 5 of the extent is the upper z bound, so it must equal the largest stored pressure
  // divided by 1000, with no other scaling.
  EXPECT_DOUBLE_EQ(pt_surf->extent[5], pt_max / 1000.0);
}

TEST(TurbofanPlotting, station_panels_of_a_line_sweep_without_data) {
  Record r = record_of(kSingleAlt);
  Array ts = r.array("Ts");
  // A single altitude leaves one row, index 0, so three Mach numbers cover all of slot 0.
  for (std::size_t j = 0; j < 3; ++j) ts(0, j, 0) = kNaN;
  r.set("Ts", ts);
  const Figures figs = build_figures(r, {});
  const auto& ax = static_cast<const figures::Axes2D&>(
      *find_figure(figs, "GUI - Static Temperature")->axes()[0]);
  EXPECT_EQ(ax.get_title(), "0: Amb (No Data)");
  EXPECT_EQ(ax.xaxis.label, "Flight Mach");
  // The empty 2D panel keeps its x label and tick size but hides the y ticks, as there are no
  // values to scale them by.
  EXPECT_FALSE(ax.yaxis.ticks_visible || ax.yaxis.tick_labels_visible);
  EXPECT_TRUE(ax.yaxis.label.empty());
  EXPECT_TRUE(ax.artists.empty());
  EXPECT_EQ(ax.xaxis.tick_labelsize, 8);
}

// An exception while drawing becomes one console line and the run goes on. What the figure had
// built before the failure stays in it.
TEST(TurbofanPlotting, drawing_errors_are_reported_by_their_figure) {
  const Record& grid = record_of(kGrid);
  // Eight slots instead of nine: the eighth panel (slot 8) fails.
  const Array& m = grid.array("M");
  // Slots 0 to 7 keep their real values, so the first seven panels draw normally and the failure
  // falls on the last one, which reads slot 8.
  Array short_m({3, 3, 8}, 0.0);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 8; ++k) short_m(i, j, k) = m(i, j, k);
  Console console;
  Figures figs = build_figures(with_array(grid, "M", short_m), console.writer());
  ASSERT_EQ(console.lines.size(), 1u);
  // rfind with position 0 tests for a prefix, which leaves the wording of the exception itself
  // open.
  EXPECT_EQ(console.lines[0].rfind("Error generating station plot 'Local Mach Number': ", 0), 0u);
  EXPECT_EQ(console.lines[0].back(), '\n');
  const Figure& mach = *find_figure(figs, "GUI - Local Mach Number");
  // The eighth axes already exists when its data is read, so it is counted but has no title or
  // artists. The layout step comes after the panels and is never reached.
  ASSERT_EQ(mach.axes().size(), 8u);
  EXPECT_TRUE(mach.axes()[7]->artists.empty());
  EXPECT_EQ(mach.axes()[7]->get_title(), "");
  EXPECT_FALSE(mach.tight.has_value());
  EXPECT_EQ(figs.size(), 7u);

  // Area ratios of another shape than the sweep: the surface fails, the figure stays.
  console.lines.clear();
  figs = build_figures(with_array(grid, "AR_bypass_calc", Array({2, 2}, 1.5)), console.writer());
  ASSERT_EQ(console.lines.size(), 1u);
  EXPECT_EQ(console.lines[0].rfind("Error generating area ratio plot: ", 0), 0u);
  const Figure* ar = find_figure(figs, kAreaRatios);
  ASSERT_TRUE(ar);
  // Bypass is drawn first and its 2 x 2 array does not fit the 3 x 3 sweep, so the core panel is
  // never added.
  EXPECT_EQ(ar->axes().size(), 1u);
  EXPECT_FALSE(ar->tight.has_value());

  // A thrust line of another length than the sweep: the performance figure fails.
  console.lines.clear();
  // Two thrust values stand against three altitudes. The performance figure still counts among the
  // seven, and the six after it are made as usual.
  figs = build_figures(with_array(record_of(kSingleMach), "F_total", Array({2, 1}, 1000.0)),
                       console.writer());
  ASSERT_EQ(console.lines.size(), 1u);
  EXPECT_EQ(console.lines[0].rfind("Error generating performance overview plot: ", 0), 0u);
  EXPECT_EQ(figs.size(), 7u);
}

// A missing array is treated differently from one that cannot be drawn: KeyError passes out to the
// caller and no console line is sent.
TEST(TurbofanPlotting, missing_key_leaves_the_run) {
  Record r;
  // Builds the record key by key and leaves one out, so that every other array is present and the
  // exception can be put down to the core area ratio.
  for (const auto& [key, value] : record_of(kGrid)) {
    if (key != Key(std::string("AR_core_calc"))) r.set(key, value);
  }
  Console console;
  EXPECT_THROW(build_figures(r, console.writer()), KeyError);
  EXPECT_TRUE(console.lines.empty());
}

TEST(TurbofanPlotting, plot_all_results_returns_when_the_windows_are_closed) {
  auto& registry = figures::FigureRegistry::instance();
  Console console;
  plot_all_results(record_of(kSinglePoint), console.writer());  // no window: returns at once
  EXPECT_EQ(registry.size(), 0u);
  // The timer must be set before the grid run, because that call does not return until the windows
  // are closed. The callback runs from the event loop inside it, sees all seven windows and closes
  // them, which lets the call return.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(registry.size(), 7u);
    ASSERT_NE(registry.find(kAreaRatios), nullptr);
    EXPECT_TRUE(registry.find(kAreaRatios)->isVisible());
    registry.close_all();
  });
  plot_all_results(record_of(kGrid), console.writer());
  EXPECT_EQ(registry.size(), 0u);
  // The one line is the skip message of the single-point run; the grid run adds none.
  EXPECT_EQ(console.lines.size(), 1u);
}

}  // namespace
}  // namespace orv::turbofan_plotting
