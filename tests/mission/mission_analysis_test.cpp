// Tests of the mission window: engine performance lookup, default mission, segment list and
// tree, segment editor, closing and the launcher.
#include "mission/mission_analysis.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTabWidget>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/log.h"
#include "figures/figure.h"
#include "figures/widgets/figure_window.h"
#include "support/expect_throw_msg.h"
#include "windows/window_test_support.h"

namespace orv::mission_analysis {
namespace {

// Checks the mission window by opening it over a plain parent widget with synthetic engine results
// and driving it through its own methods, its buttons and its dialogs. The lookup tests compare
// interpolated thrust and fuel consumption with the formulas that filled the grids. The mission
// tests change the segment list by a button or a call, then compare both the stored records and
// the rows drawn from them. The editor and scrolling tests must also wait for Qt to delete closed
// dialogs and lay out new rows before they look again. Each window belongs to its parent widget
// and is deleted some time after close(), so a test stops using the pointer there.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using I = std::int64_t;

// Multiplies the step instead of adding it up, so rounding errors do not build up along the sweep.
// range(0, 0.1, 10) gives ten values from 0 to about 0.9, and n = 0 gives an empty sweep.
std::vector<double> range(double first, double step, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * i);
  return v;
}

// A results record on the given sweeps with the grids f(alt, mach) and g(alt, mach).
RecordPtr results(const std::vector<double>& alt, const std::vector<double>& mach,
                  const std::function<double(double, double)>& f,
                  const std::function<double(double, double)>& g,
                  const std::string& type = "Turbojet") {
  // Altitude is the first index and Mach the second, the layout that the flat grids written out in
  // the tests below also follow. Empty sweeps give empty grids, which one of the refusal cases
  // needs.
  Array thrust({alt.size(), mach.size()}, kNan), tsfc({alt.size(), mach.size()}, kNan);
  for (std::size_t i = 0; i < alt.size(); ++i) {
    for (std::size_t j = 0; j < mach.size(); ++j) {
      thrust(i, j) = f(alt[i], mach[j]);
      tsfc(i, j) = g(alt[i], mach[j]);
    }
  }
  auto r = std::make_shared<Record>();
  r->set("Alt_vec", Array::vector(alt));
  r->set("Mach_vec", Array::vector(mach));
  r->set("F_total", std::move(thrust));
  r->set("TSFC", std::move(tsfc));
  r->set("analyzer_type", type);
  return r;
}

// A bilinear function, which a bilinear table reproduces exactly, and one TSFC [kg/(N·h)].
double thrust_of(double alt, double mach) {
  // The last term couples altitude and Mach, so swapped axes or two separate one-dimensional
  // lookups would give a wrong value. At 1500 m and Mach 0.25 it is 50000 - 3000 + 250 + 187.5 =
  // 47437.5.
  return 50000 - 2 * alt + 1000 * mach + 0.5 * alt * mach;
}
// Values are per hour, while the window returns them per second, so the expectations divide by
// 3600. At 0 m and Mach 0.01 this gives 0.0901, or about 2.5e-5 per second.
double tsfc_of(double alt, double mach) { return 0.09 + 1e-6 * alt + 0.01 * mach; }

// Covers 0 to 10000 m in 11 steps and Mach 0 to 0.9 in 10. The different counts let a transposed
// grid show up as a wrong shape.
RecordPtr standard_grid() {
  return results(range(0, 1000, 11), range(0, 0.1, 10), thrust_of, tsfc_of);
}

// Owns a master window and the mission windows opened over it.
struct Master {
  std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
  // The raw pointer does not pass ownership: the window is a Qt child of the widget and goes with
  // it at the latest. A constructor that throws leaves nothing to free here.
  MissionAnalysisApp* open(RecordPtr r) {
    return new MissionAnalysisApp(widget.get(), std::move(r));
  }
  // Counts visible windows and not children, because a closed window can remain a child until Qt
  // processes its deletion.
  std::size_t open_windows() const {
    std::size_t n = 0;
    for (auto* w : widget->findChildren<MissionAnalysisApp*>()) n += w->isVisible() ? 1 : 0;
    return n;
  }
};

// The order of the two passes matters. In the grid {1, -, 3} over {4, -, -}, filling along Mach
// first makes the second row {4, 4, 4}; filling along altitude first would put a 3 in its last
// place. A gap takes the value before it in its row, and a leading gap takes the first value
// found.
TEST(MissionLookup, hole_filling_runs_along_mach_then_altitude) {
  struct Case {
    const char* name;
    std::size_t na, nm;
    std::vector<double> grid, filled;
  };
  const std::vector<Case> cases = {
      {"row along Mach", 1, 6, {kNan, kNan, 5, kNan, 7, kNan}, {5, 5, 5, 5, 7, 7}},
      {"empty rows copy the nearest filled row before them, leading ones the first",
       4,
       2,
       {kNan, kNan, 1, 2, kNan, kNan, 3, 4},
       {1, 2, 1, 2, 1, 2, 3, 4}},
      {"a Mach column without values is filled along each row",
       2,
       3,
       {1, kNan, 3, 4, kNan, kNan},
       {1, 1, 3, 4, 4, 4}},
      {"infinity and zero are values", 1, 4, {kNan, kInf, kNan, 0}, {kInf, kInf, kInf, 0}},
      {"no value at all stays empty", 2, 2, {kNan, kNan, kNan, kNan}, {kNan, kNan, kNan, kNan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Array out = fill_grid_holes(Array::from_data({c.na, c.nm}, c.grid));
    ASSERT_EQ(out.size(), c.filled.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      // NaN compares unequal to itself, so an expected hole needs its own check. The other values
      // are compared exactly because filling copies numbers and does not compute them.
      if (std::isnan(c.filled[k])) {
        EXPECT_TRUE(std::isnan(out(k))) << k;
      } else {
        EXPECT_EQ(out(k), c.filled[k]) << k;
      }
    }
  }
}

TEST(MissionLookup, queries_are_clipped_floored_and_blended) {
  // results() evaluates the formulas at the sweep values it is given, so reversed sweeps come with
  // grids reversed to match. The record then describes the same engine in another order.
  const auto reversed = [](std::vector<double> v) {
    return std::vector<double>(v.rbegin(), v.rend());
  };
  struct Case {
    const char* name;
    RecordPtr record;
    // The lowest Mach number a query is raised to: 0.01 when the sweep starts at 0, otherwise the
    // lowest Mach of the sweep, such as 0.2 or 0.5 here.
    double min_mach;
    double alt, mach;
    double thrust, tsfc_per_hour;  // expected
  };
  const RecordPtr standard = standard_grid();
  const RecordPtr descending = results(reversed(range(0, 1000, 11)), reversed(range(0, 0.1, 10)),
                                       thrust_of, tsfc_of, "Turbofan");
  const RecordPtr from_mach_02 =
      results(range(0, 1000, 11), range(0.2, 0.1, 8), thrust_of, tsfc_of);
  const RecordPtr one_altitude =
      results({3000}, range(0, 0.1, 10), thrust_of, tsfc_of, "Turboprop");
  const RecordPtr one_mach = results(range(0, 1000, 11), {0.5}, thrust_of, tsfc_of);
  const RecordPtr one_point = results({3000}, {0.5}, thrust_of, tsfc_of);
  // In the first case -50 m is clipped to 0 m and Mach 0 is raised to 0.01, a tenth of the way to
  // the next column: 0.9 * 50000 + 0.1 * 50100 = 50010. In the second both inputs are clipped to
  // the last grid point, (10000 m, Mach 0.9), where the thrust is 35400. A sweep with a single
  // value has no second point to blend with and acts as a constant along its axis.
  const std::vector<Case> cases = {
      {"below the grid, Mach 0: at (0 m, Mach 0.01)", standard, 0.01, -50, 0.0,
       0.9 * thrust_of(0, 0) + 0.1 * thrust_of(0, 0.1), tsfc_of(0, 0.01)},
      {"above the grid: its far corner", standard, 0.01, 12000, 1.2, thrust_of(10000, 0.9),
       tsfc_of(10000, 0.9)},
      {"inside a cell: the bilinear blend", standard, 0.01, 1500, 0.25, thrust_of(1500, 0.25),
       tsfc_of(1500, 0.25)},
      {"on a grid point", standard, 0.01, 4000, 0.6, thrust_of(4000, 0.6), tsfc_of(4000, 0.6)},
      {"descending sweeps: the same engine", descending, 0.01, 1500, 0.25, thrust_of(1500, 0.25),
       tsfc_of(1500, 0.25)},
      {"descending sweeps: floor from the lowest Mach", descending, 0.01, -50, 0.0,
       thrust_of(0, 0.01), tsfc_of(0, 0.01)},
      {"Mach sweep from 0.2: Mach 0 looked up at 0.2", from_mach_02, 0.2, 2500, 0.0,
       thrust_of(2500, 0.2), tsfc_of(2500, 0.2)},
      {"one altitude: constant along altitude", one_altitude, 0.01, 8000, 0.45,
       thrust_of(3000, 0.45), tsfc_of(3000, 0.45)},
      {"one Mach number: constant along Mach", one_mach, 0.5, 2500, 0.1, thrust_of(2500, 0.5),
       tsfc_of(2500, 0.5)},
      {"one flight point", one_point, 0.5, 0, 0, thrust_of(3000, 0.5), tsfc_of(3000, 0.5)},
  };
  Master master;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MissionAnalysisApp* w = master.open(c.record);
    EXPECT_DOUBLE_EQ(w->min_mach_interp(), c.min_mach);
    const auto [thrust, tsfc] = w->_get_performance(c.alt, c.mach);
    EXPECT_NEAR(thrust, c.thrust, 1e-6);
    // The tolerance is this small because the values themselves are around 3e-5; the 1e-6 used for
    // thrust would let an error of several percent through.
    EXPECT_NEAR(tsfc, c.tsfc_per_hour / 3600.0, 1e-15);
    // Compares addresses: the window must keep the record it was given and not a copy.
    EXPECT_EQ(w->engine_results().get(), c.record.get());
    w->close();
  }
}

TEST(MissionLookup, holes_and_zero_thrust_points_of_every_engine_type) {
  // Thrust 0.001 N or less at (0 m, Mach 0): TSFC there is infinite in the jets' results and
  // NaN in the turboprop's; another point was not solved at all.
  struct Case {
    const char* type;
    double tsfc_at_zero_thrust;
  };
  const std::vector<Case> cases = {{"Turbojet", kInf},
                                   {"Turbojet with Afterburner", kInf},
                                   {"Turbofan", kInf},
                                   {"Turboprop", kNan}};
  Master master;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The zero grids only give the record its shape and type; both are replaced below with values
    // that no simple formula describes.
    auto r = results(
        {0, 1000}, {0.0, 0.5}, [](double, double) { return 0.0; },
        [](double, double) { return 0.0; }, c.type);
    // The record was created as a non-const object inside results(), so casting the const away is
    // well defined. It has to happen before the window is opened, since the window reads the grids
    // then.
    auto& rec = const_cast<Record&>(*r);
    // Row by row: 0 m at Mach 0 and 0.5, then 1000 m at the same two. The thrust hole is at (1000
    // m, Mach 0) and the TSFC hole at (1000 m, Mach 0.5), so each has a valid neighbour in its own
    // row.
    rec.set("F_total", Array::from_data({2, 2}, {0.0, 20000, kNan, 18000}));
    rec.set("TSFC", Array::from_data({2, 2}, {c.tsfc_at_zero_thrust, 0.1, 0.12, kNan}));
    MissionAnalysisApp* w = master.open(r);
    // The unsolved thrust point takes its row's value; the TSFC hole its row's.
    EXPECT_DOUBLE_EQ(w->_get_performance(1000, 0.0).first, 18000);
    EXPECT_DOUBLE_EQ(w->_get_performance(1000, 0.5).second, 0.12 / 3600);
    // On the Mach line of the point next to the zero-thrust corner, and inside the cell.
    const double on_line = w->_get_performance(0, 0.5).second;
    const double inside = w->_get_performance(500, 0.25).second;
    EXPECT_DOUBLE_EQ(on_line, 0.1 / 3600);
    EXPECT_TRUE(std::isfinite(inside)) << inside;
    // Infinity passes hole filling as a value and has to be handled in the blend, by dividing by
    // the weight that remains: 0.25 * 0.34 / 0.75 = 0.1133. The turboprop's NaN is filled with 0.1
    // from its row beforehand, so all four corners count and the average is 0.11.
    if (std::isinf(c.tsfc_at_zero_thrust)) {
      // Blend of the three finite corners, weighted 0.25 each.
      EXPECT_NEAR(inside, (0.1 + 0.12 + 0.12) / 3 / 3600, 1e-15);
      // Mach 0 is looked up at 0.01: the finite corner carries the blend. Only where every
      // weighted corner is infinite is the consumption infinite.
      EXPECT_DOUBLE_EQ(w->_get_performance(0, 0.0).second, 0.1 / 3600);
      // Calling the interpolator directly bypasses the Mach floor of 0.01. At exactly Mach 0 the
      // whole weight lies on the infinite corner, so no finite value is left to carry the result.
      EXPECT_EQ(w->tsfc_interp()(0, 0.0), kInf);
    } else {
      EXPECT_NEAR(inside, 0.25 * (0.1 + 0.1 + 0.12 + 0.12) / 3600, 1e-15);
    }
    w->close();
  }
}

TEST(MissionLookup, unusable_results_are_refused_when_the_window_opens) {
  // Works on a fresh copy of the standard record, so each case differs from usable results in one
  // key and its message can be traced to that key.
  const auto without = [](const char* key) {
    auto r = std::make_shared<Record>(*standard_grid());
    r->erase(key);
    return RecordPtr(r);
  };
  const auto with = [](const char* key, Value v) {
    auto r = std::make_shared<Record>(*standard_grid());
    r->set(key, std::move(v));
    return RecordPtr(r);
  };
  struct Case {
    const char* name;
    RecordPtr record;
    std::string message;
  };
  // The shape message names the size the sweeps call for, 11 by 10, and not the size found. Empty
  // sweeps give grids without elements and end in the same message as a grid full of NaN, because
  // neither holds a finite thrust.
  const std::vector<Case> cases = {
      {"no Alt_vec", without("Alt_vec"), "'Alt_vec'"},
      {"no TSFC", without("TSFC"), "'TSFC'"},
      {"grid of another shape", with("TSFC", Array({3, 3}, 0.1)),
       "'TSFC' does not fit the sweeps of 11 altitudes and 10 Mach numbers"},
      {"unordered sweep",
       with("Mach_vec", Array::vector({0, 0.2, 0.1, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9})),
       "'Mach_vec' must be strictly ascending or descending"},
      {"no finite thrust", with("F_total", Array({11, 10}, kNan)),
       "The engine results hold no finite thrust value ('F_total'): no mission can be flown on "
       "them. Run an engine analysis that solves at least one flight point."},
      {"empty sweeps", results({}, {}, thrust_of, tsfc_of),
       "The engine results hold no finite thrust value ('F_total'): no mission can be flown on "
       "them. Run an engine analysis that solves at least one flight point."},
  };
  Master master;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(launch_mission_analysis_gui(master.widget.get(), c.record), Error, c.message);
    // The exception must leave no half-built window behind as a child of the master, visible or
    // not, which is why this counts children and does not use open_windows().
    EXPECT_EQ(master.widget->findChildren<MissionAnalysisApp*>().size(), 0u);
  }
}

// --- The window and its mission ---

struct Row {
  std::string title, summary;
  // In the order the buttons were created: Edit, X, ▲, ▼. The checks on the move buttons rely on
  // this and read them at indices 2 and 3.
  std::vector<std::pair<std::string, bool>> buttons;  // text, enabled
};

// Reads what the widgets really show instead of what the segment list says, so a tree that was not
// redrawn after a change is noticed. The labels are found by their object names, which the window
// must therefore keep.
std::vector<Row> tree(const MissionAnalysisApp& w) {
  std::vector<Row> rows;
  for (const auto& frame : w.tree_rows()) {
    Row r;
    r.title = frame->findChild<QLabel*>("title")->text().toStdString();
    r.summary = frame->findChild<QLabel*>("summary")->text().toStdString();
    for (auto* b : frame->findChildren<QPushButton*>())
      r.buttons.emplace_back(b->text().toStdString(), b->isEnabled());
    rows.push_back(std::move(r));
  }
  return rows;
}

// Returns null if the row has no such button, as with X on the Takeoff. Look the button up again
// after each operation: the rows are rebuilt from the list, and an old pointer may refer to a
// deleted widget.
QPushButton* row_button(const MissionAnalysisApp& w, std::size_t row, const char* text) {
  for (auto* b : w.tree_rows().at(row)->findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) return b;
  }
  return nullptr;
}

void expect_tree(const MissionAnalysisApp& w, const std::vector<Row>& expected) {
  const std::vector<Row> rows = tree(w);
  // A failed ASSERT in a helper leaves the helper but not the test that called it. Here it
  // prevents indexing past the shorter list.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(rows[i].title, expected[i].title);
    EXPECT_EQ(rows[i].summary, expected[i].summary);
    EXPECT_EQ(rows[i].buttons, expected[i].buttons);
  }
}

struct Seg {
  std::string type;
  Record properties;
};

void expect_mission(const MissionAnalysisApp& w, const std::vector<Seg>& expected) {
  ASSERT_EQ(w.mission_segments().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i) + " " + expected[i].type);
    EXPECT_EQ(w.mission_segments()[i]->type, expected[i].type);
    // The key order counts too, since the summaries and the generic editor list the fields in the
    // order of the record.
    EXPECT_EQ(w.mission_segments()[i]->properties.keys(), expected[i].properties.keys());
    // Value equality keeps integers and floats apart.
    EXPECT_TRUE(w.mission_segments()[i]->properties == expected[i].properties);
  }
}

Record props(std::vector<Record::Entry> e) { return Record::from_entries(std::move(e)); }

const std::vector<Seg>& default_mission() {
  // Integers and floats are mixed on purpose, because they are displayed differently ("10000"
  // against "50.0") and compared as different values. The altitudes form a chain: the Climb ends
  // at 10000, the Cruise flies there and the Descend starts there. Tests copy these segments
  // before changing them.
  static const std::vector<Seg> m = {
      {"Takeoff", props({{"rotation_speed_ms", 80.0}, {"friction_coeff", 0.02}})},
      {"Climb", props({{"start_altitude_m", 50.0},
                       {"end_altitude_m", I{10000}},
                       {"mach", 0.75},
                       {"climb_rate_ms", 15.0}})},
      {"Cruise", props({{"mach", 0.82},
                        {"cruise_mode", "distance"},
                        {"distance_km", I{3000}},
                        {"fuel_burn_kg", I{10000}},
                        {"altitude_m", I{10000}}})},
      {"Descend", props({{"end_altitude_m", I{500}},
                         {"mach", 0.7},
                         {"descent_rate_ms", -10.0},
                         {"start_altitude_m", I{10000}}})},
      {"Landing", props({{"braking_decel_ms2", -2.5}, {"friction_coeff", 0.04}})},
  };
  return m;
}

TEST(MissionWindow, opens_with_its_layout_inputs_and_the_default_mission) {
  Master master;
  MissionAnalysisApp* w = master.open(standard_grid());
  EXPECT_EQ(w->windowTitle().toStdString(), "Mission Analysis Module - Mission Designer");
  EXPECT_TRUE(w->isVisible());
  // Tests one flag, because a window state can combine several.
  EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(w->parentWidget(), master.widget.get());
  ASSERT_EQ(w->tab_view()->count(), 3);
  EXPECT_EQ(w->tab_view()->tabText(0).toStdString(), "Live Mission View");
  EXPECT_EQ(w->tab_view()->tabText(1).toStdString(), "Mission Summary Plots");
  // As shown: "&&" is a literal "&", not a shortcut mark.
  EXPECT_EQ(w->tab_view()->tabText(2).replace("&&", "&").toStdString(),
            "Flight Envelope & 3D Path");
  // With the escaped pairs taken out, any "&" left over would be a shortcut mark, which Qt hides
  // from the visible text.
  EXPECT_FALSE(w->tab_view()->tabText(2).remove("&&").contains('&'));

  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"initial_weight", "75000"}, {"initial_fuel", "22500"}, {"ld_ratio", "17.0"},
      {"num_engines", "2"},        {"time_step", "5"},        {"takeoff_acceleration_g", "0.25"}};
  ASSERT_EQ(w->inputs().size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(w->inputs()[i].first, inputs[i].first);
    // Compares text and not numbers, so "17.0" turning into "17" would fail.
    EXPECT_EQ(w->inputs()[i].second->text().toStdString(), inputs[i].second);
  }
  EXPECT_TRUE(w->run_button()->isEnabled());
  // Nothing has been simulated yet, so there is nothing to export or pause. Running is possible at
  // once because the default mission is already complete.
  EXPECT_FALSE(w->export_pdf_button()->isEnabled());
  EXPECT_FALSE(w->export_excel_button()->isEnabled());
  EXPECT_FALSE(w->pause_button()->isEnabled());
  EXPECT_EQ(w->results_label()->text().toStdString(), "Define mission and run simulation.");

  // The figures: the gauge panel with its six cells, and four empty figures.
  EXPECT_EQ(w->axes_gauges().size(), 6u);
  EXPECT_EQ(w->fig_gauges()->axes().size(), 6u);
  for (const auto* fig :
       {w->fig_live().get(), w->fig_summary().get(), w->fig_envelope().get(), w->fig_3d().get()}) {
    EXPECT_TRUE(fig->axes().empty());
    EXPECT_DOUBLE_EQ(fig->dpi, 100);
  }
  // Compares addresses, so that drawing into the figure is sure to reach the canvas on screen.
  EXPECT_EQ(&w->canvas_live()->figure(), w->fig_live().get());
  EXPECT_EQ(&w->canvas_3d()->figure(), w->fig_3d().get());

  expect_mission(*w, default_mission());
  // Takeoff and Landing are fixed and offer only Edit. The Climb cannot move up past the Takeoff,
  // nor the Descend down past the Landing, so those two buttons are present but disabled.
  expect_tree(
      *w, {
              {"1: Takeoff", "V_rot: 80.0 m/s, Outcome: 50m Alt", {{"Edit", true}}},
              {"2: Climb",
               "start altitude m: 50.0, end altitude m: 10000, mach: 0.75, climb rate ms: 15.0",
               {{"Edit", true}, {"X", true}, {"▲", false}, {"▼", true}}},
              {"3: Cruise",
               "Mach: 0.82, Alt: 10000m, Limit: 3000 km",
               {{"Edit", true}, {"X", true}, {"▲", true}, {"▼", true}}},
              {"4: Descend",
               "end altitude m: 500, mach: 0.7, descent rate ms: -10.0, start altitude m: 10000",
               {{"Edit", true}, {"X", true}, {"▲", true}, {"▼", false}}},
              {"5: Landing", "Braking: -2.5 m/s²", {{"Edit", true}}},
          });
  w->close();
}

TEST(MissionWindow, segment_operations_keep_the_list_chained) {
  const auto& d = default_mission();
  // Takes the segment by value, so the shared default mission stays as it is while a case
  // describes its changed version.
  auto with = [](Seg s, const char* key, Value v) {
    s.properties.set(key, std::move(v));
    return s;
  };
  struct Case {
    const char* name;
    std::function<void(MissionAnalysisApp&)> act;
    std::vector<Seg> expected;
  };
  // A new segment starts where its predecessor ends and takes over the number type. After the
  // Descend's integer 500 a Climb of 3000 m ends at the integer 3500; with nothing before it, the
  // start is 50.0 and the end 3050.0. A Descend from 500 stops at 0 instead of going below ground.
  // After a removal or move, the Takeoff passes on 50.0, the height at which it ends.
  const std::vector<Case> cases = {
      {"Climb goes before the Landing, from the Descend's integer end",
       [](MissionAnalysisApp& w) { w._add_segment("Climb"); },
       {d[0],
        d[1],
        d[2],
        d[3],
        {"Climb", props({{"start_altitude_m", I{500}},
                         {"end_altitude_m", I{3500}},
                         {"mach", 0.7},
                         {"climb_rate_ms", 12.0}})},
        d[4]}},
      {"Descend below the ground ends at the integer 0",
       [](MissionAnalysisApp& w) { w._add_segment("Descend"); },
       {d[0],
        d[1],
        d[2],
        d[3],
        {"Descend", props({{"end_altitude_m", I{0}},
                           {"mach", 0.7},
                           {"descent_rate_ms", -10.0},
                           {"start_altitude_m", I{500}}})},
        d[4]}},
      {"Cruise gets its altitude from the chaining",
       [](MissionAnalysisApp& w) { w._add_segment("Cruise"); },
       {d[0],
        d[1],
        d[2],
        d[3],
        {"Cruise", props({{"mach", 0.8},
                          {"cruise_mode", "distance"},
                          {"distance_km", I{1000}},
                          {"fuel_burn_kg", I{5000}},
                          {"altitude_m", I{500}}})},
        d[4]}},
      {"removing the Climb re-chains the Cruise and the Descend",
       [](MissionAnalysisApp& w) { row_button(w, 1, "X")->click(); },
       {d[0], with(d[2], "altitude_m", 50.0), with(d[3], "start_altitude_m", 50.0), d[4]}},
      {"moving the Cruise up passes its altitude on",
       [](MissionAnalysisApp& w) { row_button(w, 2, "▲")->click(); },
       {d[0], with(d[2], "altitude_m", 50.0), with(d[1], "start_altitude_m", 50.0),
        with(d[3], "start_altitude_m", I{10000}), d[4]}},
      {"moving the Climb down",
       [](MissionAnalysisApp& w) { w._move_segment(1, 1); },
       {d[0], with(d[2], "altitude_m", 50.0), with(d[1], "start_altitude_m", 50.0),
        with(d[3], "start_altitude_m", I{10000}), d[4]}},
      {"nothing moves into the first or last place",
       [](MissionAnalysisApp& w) {
         // Index 1 moved up would displace the Takeoff, and index 3 moved down the Landing. Both
         // calls must leave the list as it was, even though they bypass the disabled buttons.
         w._move_segment(1, -1);
         w._move_segment(3, 1);
       },
       d},
      {"a changed end altitude travels through a Cruise",
       [](MissionAnalysisApp& w) {
         // Writing a property directly does not update the segments after it, so the sync call
         // must follow. It sets the Cruise's altitude to 9000.0, and the Descend then takes its
         // start from the Cruise.
         w.mission_segments()[1]->properties.set("end_altitude_m", 9000.0);
         w._sync_segment_altitudes();
       },
       {d[0], with(d[1], "end_altitude_m", 9000.0), with(d[2], "altitude_m", 9000.0),
        with(d[3], "start_altitude_m", 9000.0), d[4]}},
      {"a Climb on an empty list follows nothing",
       [](MissionAnalysisApp& w) {
         // Without a Landing there is no place to insert before, so the new segment simply becomes
         // the only one.
         w.mission_segments().clear();
         w._add_segment("Climb");
       },
       {{"Climb", props({{"start_altitude_m", 50.0},
                         {"end_altitude_m", 3050.0},
                         {"mach", 0.7},
                         {"climb_rate_ms", 12.0}})}}},
      {"given settings are kept as given, an empty record too",
       [](MissionAnalysisApp& w) { w._add_segment("Cruise", Record{}); },
       {d[0], d[1], d[2], d[3], {"Cruise", props({{"altitude_m", I{500}}})}, d[4]}},
  };
  Master master;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MissionAnalysisApp* w = master.open(standard_grid());
    // Copies the shared pointers, not the segments. This keeps the original objects alive during
    // the operation, so a new object cannot reuse the address of an old one and pass the identity
    // check below.
    const std::vector<SegmentPtr> before = w->mission_segments();
    c.act(*w);
    expect_mission(*w, c.expected);
    // The tree is redrawn from the list: one row per segment, numbered, and moves bounded.
    const std::vector<Row> rows = tree(*w);
    ASSERT_EQ(rows.size(), c.expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].title, std::to_string(i + 1) + ": " + c.expected[i].type);
      const bool fixed = c.expected[i].type == "Takeoff" || c.expected[i].type == "Landing";
      EXPECT_EQ(rows[i].buttons.size(), fixed ? 1u : 4u);
      if (!fixed) {
        // Index 1 is directly behind the Takeoff and has nowhere to go, so moving up starts at
        // index 2. For the lone Climb at index 0 both moves are off as well.
        EXPECT_EQ(rows[i].buttons[2].second, i > 1);
        EXPECT_EQ(rows[i].buttons[3].second,
                  i + 1 < rows.size() && c.expected[i + 1].type != "Landing");
      }
    }
    // Records are moved, never copied.
    for (const SegmentPtr& s : w->mission_segments()) {
      // Limited to the two end segments because no case replaces them, whereas an added segment
      // has no counterpart in the earlier list.
      if (s->type == "Takeoff" || s->type == "Landing") {
        EXPECT_TRUE(s == before.front() || s == before.back());
      }
    }
    w->close();
  }
}

// --- Segment editor ---

QDialog* open_editor(MissionAnalysisApp& w, std::size_t row) {
  // Depends on the dialog being opened without blocking: click() must return while the editor is
  // still open, or the test could not fill it in.
  row_button(w, row, "Edit")->click();
  // Finds an editor by name, including one that is closed but not yet deleted. Before opening a
  // second editor in the same window, wait until the first is gone, or this may return the old
  // one.
  auto* dialog = w.findChild<QDialog*>("segment_editor");
  return dialog && dialog->isVisible() ? dialog : nullptr;
}

TEST(MissionEditor, saves_every_field_or_none) {
  const auto& d = default_mission();
  // For a refused save, expected is the unchanged default mission and summary is null; the null is
  // not read in that branch.
  struct Case {
    const char* name;
    std::size_t row;
    std::vector<std::pair<const char*, const char*>> typed;  // field, text
    const char* mode;                                        // Cruise only, or nullptr
    bool refused;
    std::vector<Seg> expected;
    const char* summary;  // of the edited row after saving
  };
  // Saving reads each editable number from its text as a float, so an untouched 3000 turns into
  // 3000.0. The chained altitude is not editable and keeps its integer 10000. "nan" and "inf"
  // would parse as floating-point numbers but are refused all the same, while " -1e0 " is accepted
  // as -1.0.
  const std::vector<Case> cases = {
      {"Cruise: a bad disabled distance refuses the save",
       2,
       {{"mach", "0.9"}, {"distance_km", "abc"}},
       "fuel",
       true,
       d,
       nullptr},
      {"Cruise by fuel with unchanged numbers stores floats",
       2,
       {},
       "fuel",
       false,
       {d[0],
        d[1],
        {"Cruise", props({{"mach", 0.82},
                          {"cruise_mode", "fuel"},
                          {"distance_km", 3000.0},
                          {"fuel_burn_kg", 10000.0},
                          {"altitude_m", I{10000}}})},
        d[3],
        d[4]},
       "Mach: 0.82, Alt: 10000m, Limit: 10000.0 kg fuel"},
      {"Climb: a new end altitude reaches the segments after it",
       1,
       {{"end_altitude_m", "12000"}},
       nullptr,
       false,
       {d[0],
        {"Climb", props({{"start_altitude_m", 50.0},
                         {"end_altitude_m", 12000.0},
                         {"mach", 0.75},
                         {"climb_rate_ms", 15.0}})},
        {"Cruise", props({{"mach", 0.82},
                          {"cruise_mode", "distance"},
                          {"distance_km", I{3000}},
                          {"fuel_burn_kg", I{10000}},
                          {"altitude_m", 12000.0}})},
        {"Descend", props({{"end_altitude_m", I{500}},
                           {"mach", 0.7},
                           {"descent_rate_ms", -10.0},
                           {"start_altitude_m", 12000.0}})},
        d[4]},
       "start altitude m: 50.0, end altitude m: 12000.0, mach: 0.75, climb rate ms: 15.0"},
      {"Descend: an empty field refuses the save",
       3,
       {{"end_altitude_m", "400"}, {"mach", ""}},
       nullptr,
       true,
       d,
       nullptr},
      {"Climb: a rate that is not a number refuses the save",
       1,
       {{"climb_rate_ms", "nan"}},
       nullptr,
       true,
       d,
       nullptr},
      {"Cruise: an infinite distance refuses the save",
       2,
       {{"distance_km", "inf"}},
       nullptr,
       true,
       d,
       nullptr},
      {"Landing: blanks and exponent form convert",
       4,
       {{"braking_decel_ms2", " -1e0 "}},
       nullptr,
       false,
       {d[0],
        d[1],
        d[2],
        d[3],
        {"Landing", props({{"braking_decel_ms2", -1.0}, {"friction_coeff", 0.04}})}},
       "Braking: -1.0 m/s²"},
  };
  Master master;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingDialogs boxes;
    MissionAnalysisApp* w = master.open(standard_grid());
    QDialog* dialog = open_editor(*w, c.row);
    ASSERT_NE(dialog, nullptr);
    // Editing does not move segments, so the same index is valid in the expected list before and
    // after the save.
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Edit " + c.expected[c.row].type + " Segment");
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // The mode is chosen before the text is typed, so in the first case distance_km is already
    // disabled when it receives "abc". setText() works on disabled fields too, which lets the test
    // show that their content is still checked.
    if (c.mode) dialog->findChild<QComboBox*>("mode_menu")->setCurrentText(c.mode);
    for (const auto& [field, text] : c.typed) dialog->findChild<QLineEdit*>(field)->setText(text);
    dialog->findChild<QPushButton*>("save")->click();
    // In the refused cases this also covers the fields that were valid, such as the Mach 0.9 typed
    // beside the bad distance: nothing may be stored until all fields have converted.
    expect_mission(*w, c.expected);
    if (c.refused) {
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].kind, dialogs::MessageKind::Error);
      EXPECT_EQ(boxes.shown[0].title, "Invalid Input");
      EXPECT_EQ(boxes.shown[0].text, "All properties must be numbers.");
      // The editor stays open after a refusal, so the user can correct the entry without typing
      // the rest again.
      EXPECT_TRUE(dialog->isVisible());
      dialog->close();
    } else {
      EXPECT_TRUE(boxes.shown.empty());
      // The dialog is deleted by a later event and not inside the click, hence the wait instead of
      // a direct check.
      EXPECT_TRUE(test::wait_until([w] { return !w->findChild<QDialog*>("segment_editor"); }));
      EXPECT_EQ(tree(*w).at(c.row).summary, c.summary);
    }
    w->close();
  }
}

TEST(MissionEditor, fields_follow_the_segment_and_the_cruise_mode) {
  Master master;
  MissionAnalysisApp* w = master.open(standard_grid());
  // Has to be set before the editor opens, because the dialog takes its starting mode from the
  // record.
  w->mission_segments()[2]->properties.set("cruise_mode", "fuel");
  QDialog* cruise = open_editor(*w, 2);
  ASSERT_NE(cruise, nullptr);
  auto field = [](QDialog* dialog, const char* key) { return dialog->findChild<QLineEdit*>(key); };
  EXPECT_EQ(field(cruise, "altitude_m")->text().toStdString(), "10000");
  EXPECT_FALSE(field(cruise, "altitude_m")->isEnabled());
  auto* mode = cruise->findChild<QComboBox*>("mode_menu");
  EXPECT_EQ(mode->currentText().toStdString(), "fuel");
  // The first "fuel" is already selected and changes nothing, so that round checks the state the
  // dialog opened in. The next two check the switch in both directions.
  for (const char* choice : {"fuel", "distance", "fuel"}) {
    SCOPED_TRACE(choice);
    mode->setCurrentText(choice);
    EXPECT_EQ(field(cruise, "distance_km")->isEnabled(), std::string(choice) == "distance");
    EXPECT_EQ(field(cruise, "fuel_burn_kg")->isEnabled(), std::string(choice) == "fuel");
  }
  cruise->close();
  // Without this wait, open_editor() below could find the Cruise editor that is still waiting to
  // be deleted.
  ASSERT_TRUE(test::wait_until([w] { return !w->findChild<QDialog*>("segment_editor"); }));

  // Generic editor: one labelled row per key in the record's order; the chained start shown only.
  QDialog* descend = open_editor(*w, 3);
  ASSERT_NE(descend, nullptr);
  std::vector<std::string> labels;
  // The labels come from the keys, with underscores turned into spaces, each word capitalised and
  // a colon added: descent_rate_ms becomes "Descent Rate Ms:".
  for (auto* l : descend->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "End Altitude M:", "Mach:", "Descent Rate Ms:", "Start Altitude M:"}));
  // An integer is shown without decimals and a float with them, so opening the editor reveals
  // which type is stored.
  EXPECT_EQ(field(descend, "end_altitude_m")->text().toStdString(), "500");
  EXPECT_EQ(field(descend, "descent_rate_ms")->text().toStdString(), "-10.0");
  EXPECT_FALSE(field(descend, "start_altitude_m")->isEnabled());
  EXPECT_TRUE(field(descend, "mach")->isEnabled());
  descend->close();
  w->close();
}

// --- Rows are shown whole ---

// Whether `row` is shown whole: its summary label as tall as its wrapped text at its width and
// inside the row, the row inside the list and within the width of the list's view.
testing::AssertionResult is_shown_whole(const QFrame* row, const QWidget* list, bool* wraps) {
  const auto* summary = row->findChild<QLabel*>("summary");
  if (!summary || !summary->isVisible()) return testing::AssertionFailure() << "no summary shown";
  const QString text = summary->text();
  const int width = summary->contentsRect().width();
  // Measures the text in a rectangle as wide as the label's contents and far taller than any
  // summary, so only the width determines where it wraps.
  const int wrapped = summary->fontMetrics()
                          .boundingRect(QRect(0, 0, width, 100000),
                                        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
                          .height();
  // Takes the larger of the font's measurement and the label's own. The second is given the full
  // label width because it accounts for the margins itself.
  const int need = std::max(wrapped, summary->heightForWidth(summary->width()));
  *wraps = wrapped > summary->fontMetrics().lineSpacing();
  if (summary->height() < need) {
    return testing::AssertionFailure()
           << "\"" << text.toStdString() << "\" is " << summary->height() << " px tall at " << width
           << " px, its text needs " << need;
  }
  if (!row->rect().contains(summary->geometry())) {
    return testing::AssertionFailure() << "the summary runs out of its row";
  }
  // Row coordinates are converted to those of the list first. mapTo() requires the target to be an
  // ancestor of the row, so the row must still be inside the list.
  if (!list->rect().contains(QRect(row->mapTo(list, QPoint(0, 0)), row->size()))) {
    return testing::AssertionFailure() << "the row runs out of the list";
  }
  // The list scrolls only up and down: a row is never wider than what it shows.
  const QWidget* shown = list->parentWidget();
  const QRect in_view(row->mapTo(shown, QPoint(0, 0)), row->size());
  // QRect::right() is the last pixel inside, left + width - 1. A row of 300 px in a view of 300 px
  // ends at 299 and fits; 300 would already be cut off.
  if (in_view.left() < 0 || in_view.right() >= shown->width()) {
    return testing::AssertionFailure()
           << "the row (" << in_view.left() << " to " << in_view.right()
           << ") is cut by the list's view, " << shown->width() << " px wide";
  }
  return testing::AssertionSuccess();
}

TEST(MissionTree, every_row_is_shown_whole_after_every_redraw_at_every_size) {
  // Values whose summaries wrap, for every kind of row; a second Cruise limited by fuel.
  auto lengthen = [](MissionAnalysisApp& w) {
    // The new Cruise goes in before the Landing, so the list is now Takeoff, Climb, Cruise,
    // Descend, Cruise, Landing. Index 4 is the Cruise limited by fuel and index 5 the Landing,
    // both here and in the actions below.
    w._add_segment("Cruise");
    auto& s = w.mission_segments();
    s[0]->properties.set("rotation_speed_ms", 80.123456789);
    s[2]->properties.set("distance_km", 15000.0);
    s[4]->properties.set("cruise_mode", "fuel");
    s[4]->properties.set("fuel_burn_kg", 123456.789);
    s[5]->properties.set("braking_decel_ms2", -1.2345678901234567e-300);
    w._sync_segment_altitudes();
  };
  // Clicks the first button with this text anywhere in the window. That is enough for the Add
  // buttons, whose texts differ from those in the rows.
  auto click = [](MissionAnalysisApp& w, const char* text) {
    for (auto* b : w.findChildren<QPushButton*>()) {
      if (b->text() == text) return b->click();
    }
    FAIL() << "no button " << text;
  };
  auto save_editor = [](MissionAnalysisApp& w, std::size_t row,
                        std::vector<std::pair<const char*, const char*>> typed) {
    QDialog* dialog = open_editor(w, row);
    ASSERT_NE(dialog, nullptr);
    for (const auto& [field, text] : typed) dialog->findChild<QLineEdit*>(field)->setText(text);
    dialog->findChild<QPushButton*>("save")->click();
  };
  struct Action {
    const char* name;
    std::function<void(MissionAnalysisApp&)> act;
  };
  // Each action starts from a new window with the lengthened mission. The added Cruise is what
  // allows "move down" on the Descend at index 3: in the default mission the Landing follows it
  // and the button is disabled, so the click would do nothing.
  const std::vector<Action> actions = {
      {"add Climb", [&](MissionAnalysisApp& w) { click(w, "Climb"); }},
      {"add Cruise", [&](MissionAnalysisApp& w) { click(w, "Cruise"); }},
      {"add Descend", [&](MissionAnalysisApp& w) { click(w, "Descend"); }},
      {"move up", [](MissionAnalysisApp& w) { row_button(w, 2, "▲")->click(); }},
      {"move down", [](MissionAnalysisApp& w) { row_button(w, 3, "▼")->click(); }},
      {"remove", [](MissionAnalysisApp& w) { row_button(w, 3, "X")->click(); }},
      {"save Cruise",
       [&](MissionAnalysisApp& w) {
         save_editor(w, 2, {{"distance_km", "15000"}});
       }},
      {"save Cruise by fuel",
       [&](MissionAnalysisApp& w) {
         save_editor(w, 4, {{"fuel_burn_kg", "1e5"}});
       }},
      {"save Takeoff",
       [&](MissionAnalysisApp& w) {
         save_editor(w, 0, {{"rotation_speed_ms", "80.123456789"}});
       }},
      {"save Climb",
       [&](MissionAnalysisApp& w) {
         save_editor(w, 1, {{"end_altitude_m", "12000"}});
       }},
      {"save Descend",
       [&](MissionAnalysisApp& w) {
         save_editor(w, 3, {{"mach", "0.7"}});
       }},
      {"save Landing",
       [&](MissionAnalysisApp& w) {
         save_editor(w, 5, {{"braking_decel_ms2", "-1.2345678901234567e-300"}});
       }},
  };
  const std::vector<QSize> sizes = {{1920, 1080}, {1366, 768}, {1280, 1024}};
  // Collected over all sizes and actions. The check at the end proves that each type of row did
  // wrap at least once; otherwise the test could pass on single-line rows without having tried the
  // difficult case.
  std::set<std::string> wrapped;  // the types of the rows seen on more than one line
  Master master;
  for (const QSize& size : sizes) {
    for (const Action& a : actions) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", a.name, size.width(), size.height()));
      MissionAnalysisApp* w = master.open(standard_grid());
      // The window opens maximised, and that state has to be cleared before a size of its own can
      // be given to it.
      w->setWindowState(Qt::WindowNoState);
      w->resize(size);
      lengthen(*w);
      a.act(*w);
      ASSERT_TRUE(test::wait_until([w] { return !w->findChild<QDialog*>("segment_editor"); }));
      // Once the window has its size and the new rows are shown, every pending layout runs.
      ASSERT_TRUE(test::wait_until([w, size] {
        if (w->size() != size) return false;
        for (const auto& row : w->tree_rows()) {
          // An entry can be null when its frame has been deleted, so it is tested before use.
          if (!row || !row->isVisible()) return false;
        }
        return true;
      }));
      // Laying out one widget can post a request to the widget around it, so one pass may not
      // reach the outermost layout. Several passes let the sizes work their way from the labels up
      // to the list.
      for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      }
      const auto* list = w->findChild<QWidget*>("mission_tree_frame");
      ASSERT_EQ(w->tree_rows().size(), w->mission_segments().size());
      for (std::size_t i = 0; i < w->tree_rows().size(); ++i) {
        const std::string type = w->mission_segments()[i]->type;
        // Reset for each row, because is_shown_whole() returns before setting it when the row has
        // no visible summary.
        bool wraps = false;
        EXPECT_TRUE(is_shown_whole(w->tree_rows()[i], list, &wraps))
            << "row " << i + 1 << ": " << type;
        if (wraps) wrapped.insert(type);
      }
      w->close();
    }
  }
  EXPECT_EQ(wrapped, (std::set<std::string>{"Takeoff", "Climb", "Cruise", "Descend", "Landing"}));
}

// The view of the mission profile list, and `row`'s rectangle in it.
QWidget* list_view(const MissionAnalysisApp& w) {
  // A scroll area places its content widget inside a viewport, so the list's parent is the visible
  // part. The viewport's own parent is the scroll area, which the next helper uses to reach the
  // scroll bar.
  return w.findChild<QWidget*>("mission_tree_frame")->parentWidget();
}
QScrollBar* list_scroll_bar(const MissionAnalysisApp& w) {
  return qobject_cast<QScrollArea*>(list_view(w)->parentWidget())->verticalScrollBar();
}
QRect rect_in_view(const MissionAnalysisApp& w, const QWidget* row) {
  return {row->mapTo(list_view(w), QPoint(0, 0)), row->size()};
}

// Every row shown and every pending layout run.
bool settle(MissionAnalysisApp& w) {
  // Yields false if the rows do not appear in time, so callers must assert the result. Positions
  // read before the layouts have run would be those of rows not yet arranged.
  const bool shown = test::wait_until([&w] {
    for (const auto& row : w.tree_rows()) {
      if (!row || !row->isVisible()) return false;
    }
    return true;
  });
  for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  test::pump(30);
  return shown;
}

// A user scrolls a long list to a row and clicks one of its buttons (or an Add button, or edits
// the row and saves it unchanged): the row moved, or the one that takes the removed row's
// place, stays in view; adding and editing keep the list where it was.
TEST(MissionTree, the_row_acted_on_stays_in_view) {
  enum class Place { top, bottom };  // the clicked row at the top or bottom edge of the view
  struct Case {
    const char* action;  // a row button, "Edit", an Add button, or "remove last"
    std::size_t row;     // the row scrolled to (and clicked) [0-based]
    std::size_t length;  // segments in the list
    QSize screen;
    Place place;
    // Rows are counted after the action. Moving row 10 up makes the target 9 and moving it down
    // 11, while removing it leaves 10, now held by its successor. Editing and adding have no
    // target, and there the scroll position itself must not change.
    std::optional<std::size_t> target;  // the row to be in view; none: the view is kept
  };
  const QSize hd{1366, 768}, fhd{1920, 1080}, sxga{1280, 1024};
  // Long lists are needed so that the chosen row can be brought to either edge with room left to
  // scroll. Added Climbs go in before the Landing, so in a list of 20 the Landing is row 19 and
  // the last movable segment row 18.
  const std::vector<Case> cases = {
      {"▲", 10, 20, hd, Place::top, 9},
      {"▲", 10, 20, hd, Place::bottom, 9},
      {"▼", 10, 20, hd, Place::bottom, 11},
      {"▼", 10, 20, hd, Place::top, 11},
      {"X", 10, 20, hd, Place::top, 10},
      {"X", 10, 20, hd, Place::bottom, 10},
      {"X", 18, 20, hd, Place::bottom, 18},  // the Landing takes the place
      {"▲", 2, 20, fhd, Place::top, 1},
      {"▼", 17, 20, fhd, Place::bottom, 18},
      {"X", 1, 30, fhd, Place::top, 1},
      {"▲", 15, 30, sxga, Place::bottom, 14},
      {"▼", 3, 30, sxga, Place::top, 4},
      {"X", 28, 30, sxga, Place::bottom, 28},
      {"remove last", 19, 20, hd, Place::bottom, 18},
      {"Edit", 10, 20, hd, Place::top, std::nullopt},
      {"Edit", 12, 20, sxga, Place::bottom, std::nullopt},
      {"Climb", 10, 20, hd, Place::top, std::nullopt},
      {"Descend", 14, 20, fhd, Place::bottom, std::nullopt},
  };
  constexpr int kTitleBar = 19;  // the window manager's title bar over a maximised window
  Master master;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} on row {} of {} at the {} of the view at {}x{}", c.action,
                             c.row + 1, c.length, c.place == Place::top ? "top" : "bottom",
                             c.screen.width(), c.screen.height()));
    MissionAnalysisApp* w = master.open(standard_grid());
    w->setWindowState(Qt::WindowNoState);
    w->resize(c.screen.width(), c.screen.height() - kTitleBar);
    while (w->mission_segments().size() < c.length) w->_add_segment("Climb");
    w->activateWindow();
    ASSERT_TRUE(test::wait_until([w] { return w->isActiveWindow(); }));
    ASSERT_TRUE(settle(*w));
    QScrollBar* bar = list_scroll_bar(*w);
    const QWidget* view = list_view(*w);
    // The geometry is relative to the list and does not depend on the scroll position, so its y
    // values can be used directly as scroll values.
    const QRect row = w->tree_rows().at(c.row)->geometry();
    // For the bottom edge the last pixel of the row must be the last of the view. With a row from
    // 400 to 459 and a view 300 px high, the value is 459 - 300 + 1 = 160, which shows 160 to 459.
    bar->setValue(c.place == Place::top ? row.top() : row.bottom() - view->height() + 1);
    ASSERT_TRUE(view->rect().contains(rect_in_view(*w, w->tree_rows()[c.row])))
        << "the list is not long enough to scroll to the row";
    // The list must not rest at either end. There the bar could not move further in one direction,
    // and an unwanted jump that way would go unnoticed.
    ASSERT_GT(bar->value(), 0);
    ASSERT_LT(bar->value(), bar->maximum());
    const int value = bar->value();

    const std::string action = c.action;
    if (action == "remove last") {
      // Called directly because the last row is the Landing, which has no X button. The list gets
      // shorter and the new last row, 18, has to be shown instead.
      w->_remove_segment(c.row);
    } else if (action == "Climb" || action == "Descend") {
      for (auto* b : w->findChildren<QPushButton*>()) {
        if (b->text() == c.action) QTest::mouseClick(b, Qt::LeftButton);
      }
    } else {
      QPushButton* b = row_button(*w, c.row, c.action);
      ASSERT_NE(b, nullptr);
      // Sends press and release events to the button as a user's mouse would, so focus changes
      // caused by the click can take part in the scrolling. click() would skip them.
      QTest::mouseClick(b, Qt::LeftButton);
      if (action == "Edit") {
        auto* dialog = w->findChild<QDialog*>("segment_editor");
        ASSERT_NE(dialog, nullptr);
        // Nothing was typed, so the save rewrites the same numbers but still refreshes the tree.
        // It is this redraw that must not scroll the list.
        QTest::mouseClick(dialog->findChild<QPushButton*>("save"), Qt::LeftButton);
        ASSERT_TRUE(test::wait_until([w] { return !w->findChild<QDialog*>("segment_editor"); }));
      }
    }
    ASSERT_TRUE(settle(*w));
    if (c.target) {
      ASSERT_LT(*c.target, w->tree_rows().size());
      // Looks the row up again, since the rows are rebuilt by the action and the earlier pointers
      // may no longer be valid.
      const QRect target = rect_in_view(*w, w->tree_rows()[*c.target]);
      EXPECT_TRUE(view->rect().contains(target))
          << "row " << *c.target + 1 << " at " << target.top() << ".." << target.bottom()
          << " of a view 0.." << view->height() - 1 << " scrolled to " << bar->value() << " of "
          << bar->maximum() << " (was " << value << ")";
    } else {
      // Exact equality: with no target row, even a shift of one pixel counts as a jump.
      EXPECT_EQ(bar->value(), value);
    }
    w->close();
  }
}

// --- Closing and launching ---

TEST(MissionWindow, closing_releases_the_figures_and_a_late_raise_is_reported) {
  test::pump(150);  // the raises of earlier tests' windows are done
  log::Capture out;
  Master master;
  MissionAnalysisApp* w = master.open(standard_grid());
  // Becomes null by itself when Qt deletes the window, so it can be tested safely where the plain
  // pointer w could not.
  QPointer<MissionAnalysisApp> alive(w);
  // Weak pointers, so the test does not keep the figures alive itself. If one has not expired
  // after the window is gone, something else still holds it, and each closed window would leave
  // its figures in memory.
  const std::vector<std::weak_ptr<figures::Figure>> figures = {
      w->fig_gauges(), w->fig_live(), w->fig_summary(), w->fig_envelope(), w->fig_3d()};
  w->close();
  ASSERT_TRUE(test::wait_until([&] { return !alive; }));
  for (const auto& f : figures) EXPECT_TRUE(f.expired());
  // The window asks to be raised a little after opening, and here it is closed before that
  // happens. The late attempt must find the window gone and print the message, which may come some
  // time after the deletion, so the test waits for it.
  EXPECT_TRUE(test::wait_until(
      [&] { return out.out().find("Could not force window to front.\n") != std::string::npos; }));
}

TEST(MissionLauncher, opens_a_window_only_on_results) {
  struct Case {
    const char* name;
    RecordPtr record;
    bool opens;
  };
  // Null and an empty record both mean that no analysis was run, and they get a message box. A
  // record that has data but cannot be used raises an exception instead, as the lookup test on
  // refused results shows.
  const std::vector<Case> cases = {
      {"no results", nullptr, false},
      {"an empty record", std::make_shared<Record>(), false},
      {"results", standard_grid(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new master for each case, so windows from an earlier case are not counted.
    Master master;
    test::RecordingDialogs boxes;
    launch_mission_analysis_gui(master.widget.get(), c.record);
    EXPECT_EQ(master.open_windows(), c.opens ? 1u : 0u);
    if (c.opens) {
      EXPECT_TRUE(boxes.shown.empty());
      EXPECT_EQ(master.widget->findChild<MissionAnalysisApp*>()->engine_results().get(),
                c.record.get());
    } else {
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].kind, dialogs::MessageKind::Error);
      EXPECT_EQ(boxes.shown[0].title, "Error");
      EXPECT_EQ(boxes.shown[0].text,
                "No engine analysis results found. Please run an engine analysis first.");
    }
  }
  // Two launches: two independent windows; closing one leaves the other.
  Master master;
  const RecordPtr r = standard_grid();
  // Both launches receive the same record. The second must open a window of its own and not bring
  // the first one forward or replace it.
  launch_mission_analysis_gui(master.widget.get(), r);
  launch_mission_analysis_gui(master.widget.get(), r);
  ASSERT_EQ(master.open_windows(), 2u);
  master.widget->findChildren<MissionAnalysisApp*>().front()->close();
  // Checked straight after close(), without waiting: the closed window is hidden at once, even if
  // it is deleted later.
  EXPECT_EQ(master.open_windows(), 1u);
}

}  // namespace
}  // namespace orv::mission_analysis
