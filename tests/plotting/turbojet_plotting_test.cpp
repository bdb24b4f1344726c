// The turbojet plot run's figure model and console, on records of the real solver.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/error.h"
#include "figures/widgets/figure_window.h"
#include "plotting/figure_summary.h"
#include "plotting/records.h"
#include "plotting/turbojet_plotting.h"

namespace {

using namespace orv::plotting_test;
using orv::Array;
using orv::BoolArray;
using orv::Record;
namespace tp = orv::turbojet_plotting;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A label's position is the panel index and the slot in the station arrays, while the number
// inside the text is the station. They differ after the first entry: slot 1 is labelled "2: Comp
// Inlet".
const std::vector<std::string> kLabels = {"0: Freestream", "2: Comp Inlet", "3: Comb Inlet",
                                          "4: Turb Inlet", "5: Nozz Inlet", "6: Nozz Exit (Ideal)"};
// The order matters, because the tests index figures by position: 0 is performance, 1 to 5 are the
// station figures and 6 is the nozzle. A figure that is left out moves the later ones down by one.
const std::vector<std::string> kAllTitles = {"Turbojet GUI - Engine Performance",
                                             "Turbojet GUI - Local Mach Number",
                                             "Turbojet GUI - Static Temperature",
                                             "Turbojet GUI - Static Pressure",
                                             "Turbojet GUI - Total Temperature",
                                             "Turbojet GUI - Total Pressure (Post-Recov at St0)",
                                             "Turbojet GUI - Calc Nozzle Geometry (Ideal Exp)"};
const std::string kStart = "--- Generating Plots ---\n";
const std::string kSingle =
    "Plotting skipped: Only a single data point (or no data range) was calculated for "
    "station/nozzle plots.\n";

// Mach 0.5, 0.6, 0.7 by altitude 0, 1000, 2000 m, which gives the 3 x 3 grids that the edge cases
// build by hand. Changing a bound here breaks those hard-coded shapes.
const Sweep kGrid{0.5, 0.7, 0.1, 0, 2000, 1000};

// The solver runs once, on the first call, and later calls get the same record. It is const, so a
// test that needs other data copies it first and changes the copy.
const Record& grid_record() {
  static const Record r = turbojet_record(kGrid);
  return r;
}

// Takes the labels by value, so the caller's list stays as it was. Kind "3d:" turns "0:
// Freestream" into "3d:0: Freestream", the form that panels() reports.
std::vector<std::string> station_panels(const std::string& kind, std::vector<std::string> labels) {
  for (auto& l : labels) l = kind + l;
  return labels;
}

// Smallest and largest finite value above zero. For {0, inf, NaN, 0.1, 0.2} it gives {0.1, 0.2};
// with no such value it returns {inf, -inf}, so a caller needs data with at least one.
std::pair<double, double> positive_range(const Array& a) {
  double lo = kInf, hi = -kInf;
  for (double v : a.data()) {
    if (std::isfinite(v) && v > 0) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return {lo, hi};
}

// Runs one real solution per sweep shape: two swept variables give surfaces, one gives lines, and
// none gives no figure at all. An empty kind marks the last shape.
TEST(TurbojetPlotting, figures_follow_the_sweep_shape) {
  struct Case {
    const char* name;
    Sweep sweep;
    std::vector<std::string> perf_panels;
    std::string kind;  // of station and nozzle panels
  };
  const std::vector<Case> cases = {
      {"full grid", kGrid, {"3d:Total Thrust", "3d:Thrust Specific Fuel Consumption"}, "3d:"},
      {"single Mach",
       {0.8, 0.8, 0.1, 0, 2000, 1000},
       {"2d:Thrust at Mach 0.80", "2d:TSFC at Mach 0.80"},
       "2d:"},
      {"single altitude",
       {0.5, 0.7, 0.1, 10000, 10000, 1000},
       {"2d:Thrust at Alt 10.0 km", "2d:TSFC at Alt 10.0 km"},
       "2d:"},
      {"single point", {0.8, 0.8, 0.1, 5000, 5000, 1000}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Record r = turbojet_record(c.sweep);
    Console console;
    const auto figs = tp::build_figures(r, console.writer());
    if (c.kind.empty()) {
      EXPECT_TRUE(figs.empty());
      EXPECT_EQ(console.lines, (std::vector<std::string>{kStart, kSingle}));
      // With no figures there is nothing to index, so the case ends here.
      continue;
    }
    // Exactly the start line: a warning or a figure's own error would add a second one.
    EXPECT_EQ(console.lines, std::vector<std::string>{kStart});
    // Fatal on a mismatch, because the checks below index figures 0 to 6.
    ASSERT_EQ(titles(figs), kAllTitles);
    EXPECT_EQ(panels(*figs[0]), c.perf_panels);
    EXPECT_EQ(figs[0]->width_in, 10);
    EXPECT_EQ(figs[0]->height_in, 5);
    // Read from the solved record, so the expected Mach title follows what the solver found for
    // this sweep and is not fixed in the table.
    const bool any_choke =
        std::ranges::any_of(r.bools("Station2_Choked").data(), [](auto b) { return b != 0; });
    for (std::size_t f = 1; f <= 5; ++f) {
      std::vector<std::string> labels = kLabels;
      // Only the total pressure figure renames slot 0, where the plotted value is the pressure
      // after inlet recovery.
      if (f == 5) labels[0] = "0: Post-Inlet Recov.";
      // The choke note belongs to the Mach figure alone; the other station figures keep the plain
      // label even when a point chokes.
      if (f == 1 && any_choke) labels[1] += "\n(May Choke)";
      EXPECT_EQ(panels(*figs[f]), station_panels(c.kind, labels)) << figs[f]->window_title;
      EXPECT_EQ(figs[f]->width_in, 12);
      EXPECT_EQ(figs[f]->height_in, 7);
      ASSERT_TRUE(figs[f]->suptitle_text);
      EXPECT_EQ(figs[f]->suptitle_text->fontsize, 14);
      EXPECT_EQ(figs[f]->axes()[3]->title.fontsize, 9);
    }
    EXPECT_EQ(panels(*figs[6]), (std::vector<std::string>{c.kind + "Nozzle Ae/A* (Ideal Exp)",
                                                          c.kind + "Nozzle Ae (Ideal Exp)"}));
    const auto* mach_axes = figs[1]->axes()[0];
    if (c.kind == "3d:") {
      // Performance: thrust follows its data, TSFC 0.95 min .. 1.05 max; colour bars on both.
      const auto* tsfc = surface_of(*figs[0]->axes()[1]);
      ASSERT_NE(tsfc, nullptr);
      // The limits are worked out again from the raw TSFC array. A range of 0.10 to 0.20 would
      // give colour limits of 0.095 and 0.21.
      const auto [lo, hi] = positive_range(r.array("TSFC"));
      EXPECT_DOUBLE_EQ(tsfc->vmin, 0.95 * lo);
      EXPECT_DOUBLE_EQ(tsfc->vmax, 1.05 * hi);
      EXPECT_EQ(tsfc->cmap->name(), "magma");
      // Fatal, since both bars are indexed just below.
      ASSERT_EQ(figs[0]->colorbars().size(), 2u);
      EXPECT_EQ(figs[0]->colorbars()[0]->options.shrink, 0.5);
      EXPECT_EQ(figs[0]->colorbars()[1]->options.aspect, 5);
      EXPECT_EQ(figs[0]->colorbars()[1]->axis.label, "TSFC (kg/N·h)");
      // A cast to a reference throws std::bad_cast when the axes are of another kind, so a wrong
      // projection fails here.
      const auto& a3 = dynamic_cast<const orv::figures::Axes3D&>(*mach_axes);
      EXPECT_EQ(a3.elev, 20);
      EXPECT_EQ(a3.azim, -120);
      ASSERT_TRUE(a3.zaxis.locator);
      EXPECT_EQ(a3.zaxis.locator->nbins(), 3);
      EXPECT_EQ(a3.zaxis.locator->prune(), orv::figures::Prune::Both);
      EXPECT_EQ(a3.zaxis.tick_labelsize, 8);
      EXPECT_EQ(surface_of(*mach_axes)->cmap->name(), "jet");
      EXPECT_EQ(surface_of(*figs[3]->axes()[0])->cmap->name(), "coolwarm");
      EXPECT_EQ(figs[6]->colorbars().size(), 2u);
    } else {
      // 2-D: the line runs over the swept variable, TSFC in red.
      const auto& perf = dynamic_cast<const orv::figures::Axes2D&>(*figs[0]->axes()[1]);
      EXPECT_EQ(perf.artists_of<orv::figures::Line2D>().at(0)->color.to_qcolor(),
                QColor(255, 0, 0));
      const auto& st = dynamic_cast<const orv::figures::Axes2D&>(*mach_axes);
      // The x axis is whichever variable moves. Equal altitude bounds leave Mach as the swept one;
      // otherwise, in this branch, Mach is fixed and altitude runs. The bounds are the same
      // literal, so exact comparison holds.
      const std::string want_x = c.sweep.alt0 == c.sweep.alt1 ? "Flight Mach" : "Altitude (km)";
      EXPECT_EQ(st.xaxis.label, want_x);
      EXPECT_EQ(st.artists_of<orv::figures::Line2D>().at(0)->marker, ".");
      EXPECT_EQ(st.xaxis.tick_labelsize, 8);
      // The tick locator set on the 3-D station panels is absent in 2-D, although the small tick
      // labels are kept.
      EXPECT_EQ(st.xaxis.locator, std::nullopt);
      EXPECT_TRUE(figs[6]->colorbars().empty());
    }
  }
}

// Each case changes a copy of the grid record, then compares the console and looks at the figures.
// The theme is how far a gap in the data reaches: one label, one panel or a whole figure.
TEST(TurbojetPlotting, edge_records_keep_the_run_going) {
  struct Case {
    const char* name;
    std::function<void(Record&)> change;
    std::vector<std::string> console;  // after the start line
    std::function<void(const std::vector<std::shared_ptr<orv::figures::Figure>>&)> check;
  };
  const auto grid = [](double v) { return Array({3, 3}, v); };
  const std::vector<Case> cases = {
      {"static temperature all NaN",
       [](Record& r) {
         r.set("Ts", Array({3, 3, 6}, kNaN));
       },
       {"Warning: No valid data for 'Static Temperature'. Skipping plot.\n"},
       [](const auto& figs) {
         // Six of seven remain, so Static Pressure takes index 2, where Static Temperature stood.
         EXPECT_EQ(figs.size(), 6u);
         EXPECT_EQ(figs[2]->window_title, "Turbojet GUI - Static Pressure");
       }},
      {"one choked compressor-inlet point",
       [](Record& r) {
         // Replaces the whole solver array, so exactly one of the nine points is choked; one is
         // enough for the note.
         BoolArray c({3, 3}, false);
         c(2, 1) = true;
         r.set("Station2_Choked", c);
       },
       {},
       [](const auto& figs) {
         EXPECT_EQ(figs[1]->axes()[1]->get_title(), "2: Comp Inlet\n(May Choke)");
         EXPECT_EQ(figs[2]->axes()[1]->get_title(), "2: Comp Inlet");
       }},
      {"area ratio without valid values, flat exit area",
       [&](Record& r) {
         // Eight NaN and one infinity: neither counts as valid, so the area ratio panel has only a
         // note. The exit area still has values, which keeps the figure.
         Array ar = grid(kNaN);
         ar(0, 0) = kInf;
         r.set("AR_calc", ar);
         r.set("A_exit_calc", grid(0.5));
       },
       {},
       [](const auto& figs) {
         EXPECT_EQ(panels(*figs[6]),
                   (std::vector<std::string>{"3d:Nozzle Ae/A* (Ideal Exp) (No Valid Data)",
                                             "3d:Nozzle Ae (Ideal Exp)"}));
         const auto* ae = surface_of(*figs[6]->axes()[1]);
         // A constant 0.5 would leave a colour range of no width, so the top is expected at 0.5 +
         // 0.1 = 0.6.
         EXPECT_DOUBLE_EQ(ae->vmin, 0.5);
         EXPECT_DOUBLE_EQ(ae->vmax, 0.6);
         EXPECT_EQ(figs[6]->colorbars().size(), 1u);
       }},
      {"TSFC infinite or zero everywhere",
       [&](Record& r) {
         // Infinity and zero are both outside the valid TSFC values. Thrust is untouched, so the
         // figure stays and only its second panel is empty.
         Array t = grid(kInf);
         t(1, 1) = 0.0;
         r.set("TSFC", t);
       },
       {},
       [](const auto& figs) {
         EXPECT_EQ(panels(*figs[0]),
                   (std::vector<std::string>{"3d:Total Thrust", "3d:TSFC (No Valid Data)"}));
         EXPECT_EQ(figs[0]->colorbars().size(), 1u);
       }},
      {"thrust and nozzle arrays all NaN",
       [&](Record& r) {
         // TSFC is still valid here, yet the performance figure is dropped: absent thrust removes
         // it, whereas absent TSFC in the case above only blanks a panel. Two figures go, so 7 - 2
         // = 5 remain and Mach becomes figure 0.
         r.set("F_total", grid(kNaN));
         r.set("AR_calc", grid(kNaN));
         r.set("A_exit_calc", grid(kNaN));
       },
       {"Warning: No valid Performance data to plot.\n",
        "Warning: No valid Nozzle Geometry data to plot.\n"},
       [](const auto& figs) {
         ASSERT_EQ(figs.size(), 5u);
         EXPECT_EQ(figs[0]->window_title, "Turbojet GUI - Local Mach Number");
       }},
      {"inlet recovery halves the slot-0 total pressure",
       [&](Record& r) { r.set("Pt_loss_inlet_actual", grid(0.5)); },
       {},
       [](const auto& figs) {
         // The peak comes from the unchanged record, and the factor is applied by hand below. A
         // slot-0 peak of 60000 Pa would give 60000 * 0.5 / 1000 = 30 kPa as the surface's upper z
         // bound.
         const Array& pt = grid_record().array("Pt");
         double top = -kInf;
         for (std::size_t i = 0; i < 3; ++i)
           for (std::size_t j = 0; j < 3; ++j) top = std::max(top, pt(i, j, 0));
         EXPECT_DOUBLE_EQ(surface_of(*figs[5]->axes()[0])->extent[5], top * 0.5 / 1000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one case's change out of the next.
    Record r = grid_record();
    c.change(r);
    Console console;
    const auto figs = tp::build_figures(r, console.writer());
    std::vector<std::string> want = {kStart};
    want.insert(want.end(), c.console.begin(), c.console.end());
    EXPECT_EQ(console.lines, want);
    c.check(figs);
  }
}

// Three outcomes of unusable input: an empty record is refused with a message, an absent key
// throws out of the run, and a wrong station shape is reported while the run goes on.
TEST(TurbojetPlotting, refusals_and_escaping_errors) {
  Console empty;
  EXPECT_TRUE(tp::build_figures(Record{}, empty.writer()).empty());
  EXPECT_EQ(empty.lines,
            std::vector<std::string>{"No results available to plot. Run analysis first.\n"});

  Record r = grid_record();
  r.erase("Station2_Choked");
  Console console;
  EXPECT_THROW(tp::build_figures(r, console.writer()), orv::KeyError);
  // The start line is already printed when the key lookup throws; no error line follows it.
  EXPECT_EQ(console.lines, std::vector<std::string>{kStart});

  // A station grid whose slice does not fit the sweep fails inside its own figure only.
  Record bad = grid_record();
  // The slice for one slot is 2 x 3, while the sweep's X and Y are 3 x 3.
  bad.set("Ps", Array({2, 3, 6}, 1.0));
  Console c2;
  const auto figs = tp::build_figures(bad, c2.writer());
  ASSERT_EQ(c2.lines.size(), 2u);
  EXPECT_EQ(
      c2.lines[1],
      "Error generating 'Static Pressure': shape mismatch: X, Y and Z must have the same shape\n");
  // The failed figure stays in the list, so all seven titles are present and the indices do not
  // move.
  EXPECT_EQ(titles(figs), kAllTitles);
}

// Both records yield no figure, so no window is opened and the call does not block the test.
TEST(TurbojetPlotting, plot_all_results_returns_at_once_without_windows) {
  Console console;
  tp::plot_all_results(turbojet_record({0.8, 0.8, 0.1, 5000, 5000, 1000}), console.writer());
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{kStart, kSingle, "--- Plotting Complete ---\n"}));
  EXPECT_EQ(orv::figures::FigureRegistry::instance().size(), 0u);
  Console none;
  tp::plot_all_results(Record{}, none.writer());
  // An empty record ends after its refusal, without the start or completion line.
  EXPECT_EQ(none.lines.size(), 1u);
}

}  // namespace
