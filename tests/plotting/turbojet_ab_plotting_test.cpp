// The afterburning turbojet plot run's figure model and console, on records of the real solver.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/error.h"
#include "plotting/figure_summary.h"
#include "plotting/records.h"
#include "plotting/turbojet_ab_plotting.h"

namespace {

using namespace orv::plotting_test;
using orv::Array;
using orv::BoolArray;
using orv::Record;
namespace ab = orv::turbojet_ab_plotting;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The index is both the panel and the slot on the arrays' last axis. It is not the station number:
// station 1 is absent, so station 3 is at index 2. Choke flags, in contrast, are keyed by station
// number.
const std::vector<std::string> kLabels = {
    "0: Freestream", "2: Comp Inlet",          "3: MainComb Inlet",       "4: Turb Inlet",
    "5: AB Inlet",   "6: Nozz Inlet (AB Out)", "7: Nozz Exit (Ideal Exp)"};
const std::vector<std::string> kAllTitles = {"Turbojet (AB) - Engine Performance",
                                             "Turbojet (AB) - Local Mach Number",
                                             "Turbojet (AB) - Static Temperature",
                                             "Turbojet (AB) - Static Pressure",
                                             "Turbojet (AB) - Total Temperature",
                                             "Turbojet (AB) - Total Pressure",
                                             "Turbojet (AB) - Req. Variable Nozzle Geometry"};
// Sent once a record is accepted, before any figure is drawn. Refused records get their own line
// without this one.
const std::string kStart = "--- GUI: Generating Plots ---\n";
const std::string kNoResults = "No results available to plot. Run analysis first.\n";
// Mach number from, to and step, then altitude in metres: 0.6, 0.7, 0.8 by 0, 2000, 4000, hence
// the 3 x 3 arrays in the tests below.
const Sweep kGrid{0.6, 0.8, 0.1, 0, 4000, 2000};

const Record& grid_record() {
  // A function-local static, so the solver runs for this grid once, on first use. Callers get a
  // const reference and copy it before changing anything.
  static const Record r = turbojet_ab_record(kGrid);
  return r;
}

// Panel titles of a station figure when no duct or throat is choked.
std::vector<std::string> plain_panels(const std::string& kind, bool total_pressure) {
  std::vector<std::string> out;
  // The total pressure figure differs in its first panel alone, which is titled for the pressure
  // after the inlet instead of the freestream.
  for (std::size_t i = 0; i < kLabels.size(); ++i)
    out.push_back(kind + (i == 0 && total_pressure ? "0: Post-Inlet (Pt0_eff)" : kLabels[i]));
  return out;
}

// Takes the record by value, so the shared grid record stays as solved. The duct flags are
// replaced when present and are not added to a record that lacks them.
Record without_chokes(Record r) {
  Record flags;
  for (std::int64_t st : {2, 3, 4, 5, 6}) flags.set(st, BoolArray({3, 3}, false));
  if (r.contains("Station_Choked_Flags")) r.set("Station_Choked_Flags", flags);
  return r;
}

// Solves one sweep of each shape and checks titles, panels, sizes and colour ranges, with the duct
// flags cleared so that real choking cannot change the expected titles.
TEST(TurbojetAbPlotting, figures_follow_the_sweep_shape) {
  struct Case {
    const char* name;
    Sweep sweep;
    std::vector<std::string> perf_panels;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"full grid", kGrid, {"3d:Total Thrust (Pe=P0)", "3d:TSFC"}, "3d:"},
      {"single Mach",
       {0.8, 0.8, 0.1, 0, 4000, 2000},
       {"2d:Thrust at Mach 0.80", "2d:TSFC at Mach 0.80"},
       "2d:"},
      {"single altitude",
       {0.6, 0.8, 0.1, 11000, 11000, 2000},
       {"2d:Thrust at Alt 11.0 km", "2d:TSFC at Alt 11.0 km"},
       "2d:"},
      {"single point", {0.8, 0.8, 0.1, 5000, 5000, 2000}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = turbojet_ab_record(c.sweep);
    ASSERT_FALSE(r.contains("error"));
    // Altitude is the first axis and Mach number the second, so the flags are 3 x 1 for the
    // single-Mach sweep and 1 x 3 for the single altitude.
    const std::size_t na = r.array("Alt_vec").size(), nm = r.array("Mach_vec").size();
    Record flags;
    for (std::int64_t st : {2, 3, 4, 5, 6}) flags.set(st, BoolArray({na, nm}, false));
    r.set("Station_Choked_Flags", flags);
    Console console;
    const auto figs = ab::build_figures(r, console.writer());
    // A single point is accepted and then skipped, so the start line comes before the message,
    // unlike in the refusal test.
    if (c.kind.empty()) {
      EXPECT_TRUE(figs.empty());
      EXPECT_EQ(console.lines,
                (std::vector<std::string>{kStart,
                                          "Plotting skipped: Only a single data point was "
                                          "calculated for station/nozzle plots.\n"}));
      continue;
    }
    EXPECT_EQ(console.lines, std::vector<std::string>{kStart});
    ASSERT_EQ(titles(figs), kAllTitles);
    EXPECT_EQ(panels(*figs[0]), c.perf_panels);
    EXPECT_EQ(figs[0]->width_in, 11);
    EXPECT_EQ(figs[0]->height_in, 5.5);
    for (std::size_t f = 1; f <= 5; ++f) {
      // Figure 5 is total pressure, the one whose first panel has a different title.
      EXPECT_EQ(panels(*figs[f]), plain_panels(c.kind, f == 5)) << figs[f]->window_title;
      EXPECT_EQ(figs[f]->height_in, 10);
      EXPECT_EQ(figs[f]->axes()[6]->spec.nrows, 3);
      EXPECT_EQ(figs[f]->axes()[6]->spec.r0, 2);  // station 7 alone in the bottom row
    }
    EXPECT_EQ(panels(*figs[6]), (std::vector<std::string>{c.kind + "Req Nozzle Area Ratio (Ae/A*)",
                                                          c.kind + "Req Nozzle Exit Area (Ae)"}));
    ASSERT_TRUE(figs[0]->tight);
    if (c.kind == "3d:") {
      EXPECT_EQ(figs[0]->tight->pad, 2.0);
      ASSERT_EQ(figs[0]->colorbars().size(), 2u);
      EXPECT_EQ(figs[0]->colorbars()[0]->options.shrink, 0.6);
      EXPECT_EQ(figs[0]->colorbars()[0]->options.aspect, 10);
      // Area ratio from 1.0 to the larger of 1.1 and 1.05 x its largest value of at least 1.
      double largest = -kInf;
      // Ratios below 1 and non-finite ones are left out. If none remains, largest stays at minus
      // infinity and the expected top falls back to 1.1; a largest ratio of 2.0 would give 2.1.
      for (double v : r.array("AR_calc").data())
        if (std::isfinite(v) && v >= 1.0) largest = std::max(largest, v);
      const auto* ar = surface_of(*figs[6]->axes()[0]);
      EXPECT_DOUBLE_EQ(ar->vmin, 1.0);
      EXPECT_DOUBLE_EQ(ar->vmax, std::max(1.1, 1.05 * largest));
      EXPECT_EQ(surface_of(*figs[6]->axes()[1])->cmap->name(), "viridis");
      EXPECT_EQ(figs[6]->colorbars().at(1)->axis.label, "Ae (m^2)");
    } else {
      EXPECT_EQ(figs[0]->tight->pad, 1.5);
      const auto& tsfc = dynamic_cast<const orv::figures::Axes2D&>(*figs[0]->axes()[1]);
      // The TSFC axis of a line plot starts at zero rather than at the smallest value.
      EXPECT_EQ(tsfc.get_ylim().first, 0.0);
      // A dynamic_cast to a reference throws if the panel is not 2D, so the cast is itself a check
      // of the panel kind.
      const auto& st = dynamic_cast<const orv::figures::Axes2D&>(*figs[2]->axes()[0]);
      EXPECT_EQ(st.artists_of<orv::figures::Line2D>().at(0)->linestyle, "-");
      EXPECT_EQ(st.artists_of<orv::figures::Line2D>().at(0)->marker, ".");
    }
    EXPECT_EQ(figs[6]->tight->pad, 1.5);
  }
}

// Records that cannot be plotted give exactly one console line and no figures.
TEST(TurbojetAbPlotting, refusals_send_one_line_and_make_nothing) {
  Record failed;
  failed.set("error", "ValueError: the design point cannot be sized");
  failed.set("log_messages", std::vector<std::string>{"x"});
  Record none_thrust;
  // The key is present but holds a default-made Value instead of an array, which must be treated
  // like a missing thrust.
  none_thrust.set("F_total", orv::Value{});
  Record with_error = grid_record();
  with_error.set("error", "bad");
  Record empty_error = grid_record();
  empty_error.set("error", "");
  Record no_thrust = grid_record();
  no_thrust.erase("F_total");
  // The check for thrust comes before the check for an error: "failed" has an error but no F_total
  // and gets the "no results" line, while with_error still has its thrust and gets the error text.
  const std::vector<std::pair<Record, std::string>> cases = {
      {Record{}, kNoResults},
      {no_thrust, kNoResults},
      {none_thrust, kNoResults},
      {failed, kNoResults},
      {with_error, "Cannot plot: Engine analysis reported an error: bad\n"},
      {empty_error, "Cannot plot: Engine analysis reported an error: \n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Console console;
    EXPECT_TRUE(ab::build_figures(cases[i].first, console.writer()).empty());
    // Comparing the whole list also proves that the start line was not sent.
    EXPECT_EQ(console.lines, std::vector<std::string>{cases[i].second});
  }
}

// Each case edits a copy of the grid record whose choke flags are all false, then checks the
// console lines and figures that follow from that edit.
TEST(TurbojetAbPlotting, choke_notes_colour_rules_and_errors) {
  struct Case {
    const char* name;
    std::function<void(Record&)> change;
    std::function<void(const std::vector<std::string>&,
                       const std::vector<std::shared_ptr<orv::figures::Figure>>&)>
        check;
  };
  const std::vector<Case> cases = {
      {"duct of station 3 and the fixed throat choked",
       [](Record& r) {
         // Works on a copy of the nested flags and puts it back afterwards, so the other stations
         // keep their cleared flags.
         Record flags = r.record("Station_Choked_Flags");
         BoolArray c({3, 3}, false);
         // One choked point out of nine is enough for the note to appear in the title.
         c(1, 2) = true;
         flags.set(std::int64_t{3}, c);
         flags.set(std::int64_t{8}, BoolArray({3, 3}, true));  // no such station: skipped
         r.set("Station_Choked_Flags", flags);
         // The throat flag concerns two panels, stations 6 and 7, while a duct flag marks the
         // panel of its own station.
         r.set("Nozzle_Choked_At_Throat", c);
         Array m = r.array("M");
         for (std::size_t i = 0; i < 3; ++i)
           for (std::size_t j = 0; j < 3; ++j) m(i, j, 6) = kNaN;
         // Slot 6 is station 7, so the last panel of the Mach figure has both a choke note and no
         // data, which tests the order of the two in the title.
         r.set("M", m);
       },
       [](const auto& lines, const auto& figs) {
         EXPECT_EQ(lines.size(), 1u);
         for (std::size_t f = 1; f <= 5; ++f) {
           SCOPED_TRACE(figs[f]->window_title);
           const auto p = panels(*figs[f]);
           EXPECT_EQ(p[2], "3d:3: MainComb Inlet\n(Duct Choked)");
           EXPECT_EQ(p[3], "3d:4: Turb Inlet");
           EXPECT_EQ(p[5], "3d:6: Nozz Inlet (AB Out)\n(Fixed Throat Choked)");
           // Only M lost its values, so "(No Data)" belongs to figure 1; the other four keep the
           // choke note alone.
           EXPECT_EQ(p[6], f == 1 ? "3d:7: Nozz Exit (Ideal Exp)\n(Fixed Throat Choked) (No Data)"
                                  : "3d:7: Nozz Exit (Ideal Exp)\n(Fixed Throat Choked)");
         }
       }},
      {"area ratio all NaN, exit area infinite at one point",
       [](Record& r) {
         r.set("AR_calc", Array({3, 3}, kNaN));
         Array ae = r.array("A_exit_calc");
         // A corner point belongs to a single cell, hence one hole. The colour range must ignore
         // the infinite value as well, or its top would not be finite.
         ae(0, 0) = kInf;
         r.set("A_exit_calc", ae);
       },
       [](const auto&, const auto& figs) {
         // Without any ratio to draw, the panel falls back to an empty 2D one even in a grid run,
         // and its neighbour is still a surface.
         EXPECT_EQ(panels(*figs[6]),
                   (std::vector<std::string>{"2d:Req Nozzle Area Ratio (Ae/A*) (No Data)",
                                             "3d:Req Nozzle Exit Area (Ae)"}));
         const auto* ae = surface_of(*figs[6]->axes()[1]);
         EXPECT_EQ(ae->holes, 1u);  // the infinite corner leaves its cell out
         EXPECT_TRUE(std::isfinite(ae->vmax));
       }},
      {"area ratios below 1.05 keep the range at 1.0 to 1.1",
       [](Record& r) {
         Array ar({3, 3}, 0.9);
         // The one ratio above 1 gives 1.04 x 1.05 = 1.092, which is under the 1.1 minimum for the
         // top of the range.
         ar(2, 2) = 1.04;
         r.set("AR_calc", ar);
       },
       [](const auto&, const auto& figs) {
         const auto* ar = surface_of(*figs[6]->axes()[0]);
         EXPECT_DOUBLE_EQ(ar->vmin, 1.0);
         EXPECT_DOUBLE_EQ(ar->vmax, 1.1);
       }},
      {"static pressure that does not fit the sweep",
       [](Record& r) {
         // Two altitudes against the sweep's three: the key exists, so the run gets as far as
         // drawing, and the first surface fails.
         r.set("Ps", Array({2, 3, 7}, 1.0));
       },
       [](const auto& lines, const auto& figs) {
         ASSERT_EQ(lines.size(), 2u);
         EXPECT_EQ(lines[1],
                   "Error generating 'Static Pressure': shape mismatch: X, Y and Z must have the "
                   "same shape\n"
                   "Traceback (most recent call last):\n  in plot_station_data\n"
                   "ValueError: shape mismatch: X, Y and Z must have the same shape\n\n");
         EXPECT_EQ(titles(figs), kAllTitles);  // the failed figure stays, later ones are drawn
         // The failed figure keeps the one axes made before its surface was refused, and the next
         // figure has all seven.
         EXPECT_EQ(figs[3]->axes().size(), 1u);
         EXPECT_EQ(figs[4]->axes().size(), 7u);
       }},
      {"no recovery factor, no flags",
       [](Record& r) {
         // These three keys are optional: without them the run still draws every figure, with no
         // choke notes and no extra console line.
         r.erase("Pt_loss_inlet_actual");
         r.erase("Station_Choked_Flags");
         r.erase("Nozzle_Choked_At_Throat");
       },
       [](const auto& lines, const auto& figs) {
         EXPECT_EQ(lines.size(), 1u);
         EXPECT_EQ(panels(*figs[5]), plain_panels("3d:", true));
         const Array& pt = grid_record().array("Pt");
         double top = -kInf;
         for (std::size_t i = 0; i < 3; ++i)
           for (std::size_t j = 0; j < 3; ++j) top = std::max(top, pt(i, j, 0));
         // With no recovery factor in the record, the first panel shows the stored total pressure
         // of slot 0, converted to kPa and otherwise unscaled.
         EXPECT_DOUBLE_EQ(surface_of(*figs[5]->axes()[0])->extent[5], top / 1000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = without_chokes(grid_record());
    // Clears the throat flag too, before the case's own change, so that any choke note in a title
    // comes from that change.
    r.set("Nozzle_Choked_At_Throat", BoolArray({3, 3}, false));
    c.change(r);
    Console console;
    const auto figs = ab::build_figures(r, console.writer());
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], kStart);
    // Must stop on a mismatch, because the check functions index figures up to 6.
    ASSERT_EQ(figs.size(), 7u);
    c.check(console.lines, figs);
  }

  Record no_ps = grid_record();
  // Removing Ps is not the same as giving it a wrong shape: the KeyError leaves build_figures
  // instead of becoming a console line. The start line has already been sent by then.
  no_ps.erase("Ps");
  Console console;
  EXPECT_THROW(ab::build_figures(no_ps, console.writer()), orv::KeyError);
  EXPECT_EQ(console.lines, std::vector<std::string>{kStart});
}

}  // namespace
