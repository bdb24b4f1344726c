// Turbofan cycle solver: results record, console texts, input errors, throat area, Mach solve.
#include "solvers/turbofan_engine_calculations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "default_inputs.h"
#include "support/expect_throw_msg.h"

namespace orv::turbofan_engine_calculations {
namespace {

// Checks the turbofan solver through its results, its console text and its errors. Most tests take
// the default inputs, change a few, call run_analysis with a Console as the writer, and compare
// the returned Record and the collected lines. Result grids are indexed altitude first, then Mach,
// then station slot, and NaN marks a cell that was not solved. DefaultRun solves the whole default
// grid once and shares it, so its tests may only read it. The last two groups call
// calculate_throat_area and iterate_mach_local directly, with areas for the second derived from
// the first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The turbofan window's default inputs, in form order.
Record default_params() { return solver_defaults::turbofan(); }

// Takes the record by value, so the caller's copy keeps its sweep. Equal start and end with a zero
// step give one-element vectors, which puts the result at cell (0, 0).
Record single_point(Record p, double alt, double mach) {
  p.set("alt_start", alt);
  p.set("alt_end", alt);
  p.set("alt_step", 0.0);
  p.set("mach_start", mach);
  p.set("mach_end", mach);
  p.set("mach_step", 0.0);
  return p;
}

// Keeps the text in the order written, one entry per writer call, so tests can check order, count
// and absence as well as content.
struct Console {
  std::vector<std::string> lines;
  // The returned callable holds a pointer to this object, so the Console must stay alive and must
  // not be moved while a solver can still write to it.
  ConsoleWriter writer() {
    return [this](const std::string& s) { lines.push_back(s); };
  }
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // rfind with start position 0 can match only at the beginning of the line, so text further in
  // does not count.
  bool has_prefix(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  std::size_t count_prefix(const std::string& prefix) const {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

// Copies the elements into a plain vector, so that a whole sweep can be compared with == or walked
// by index.
std::vector<double> values(const Array& a) { return {a.data().begin(), a.data().end()}; }

// --- Default run ---

class DefaultRun : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the 300 points are solved a single time. The
  // console must exist before run_analysis is called, because the writer points into it.
  static void SetUpTestSuite() {
    console_ = new Console;
    results_ = new Record(run_analysis(default_params(), console_->writer()));
  }
  static void TearDownTestSuite() {
    delete results_;
    delete console_;
  }
  // Static because the suite-level set-up has no test object to store into; gtest builds a new
  // fixture object for each test.
  static Console* console_;
  static Record* results_;
};
Console* DefaultRun::console_ = nullptr;
Record* DefaultRun::results_ = nullptr;

TEST_F(DefaultRun, record_has_the_keys_in_order_and_the_grid_shapes) {
  const Record& r = *results_;
  const std::vector<std::string> keys = {"Mach_vec",
                                         "Alt_vec",
                                         "F_total",
                                         "TSFC",
                                         "F_bypass",
                                         "F_core",
                                         "ma_core",
                                         "ma_bypass",
                                         "mf",
                                         "M",
                                         "Ts",
                                         "Ps",
                                         "Tt",
                                         "Pt",
                                         "Cp",
                                         "Gamma",
                                         "AR_bypass_calc",
                                         "AR_core_calc",
                                         "A_bypass_exit_calc",
                                         "A_core_exit_calc",
                                         "A_bypass_throat_calc",
                                         "A_core_throat_calc",
                                         "bypass_choked",
                                         "core_choked",
                                         "Areas"};
  // Comparing whole vectors pins the order of the keys as well as their presence, so a key added
  // to or moved in the solver's record fails here.
  std::vector<Key> expected(keys.begin(), keys.end());
  EXPECT_EQ(r.keys(), expected);

  // Both ends are included: Mach 0.3 to 0.85 in steps of 0.05 is 11 steps and 12 values, and 0 to
  // 12000 m in steps of 500 is 24 steps and 25 values.
  EXPECT_EQ(r.array("Mach_vec").shape(), (Shape{12}));
  EXPECT_EQ(r.array("Alt_vec").shape(), (Shape{25}));
  EXPECT_DOUBLE_EQ(r.array("Mach_vec")(11), 0.85);
  EXPECT_DOUBLE_EQ(r.array("Alt_vec")(24), 12000.0);
  for (const char* k : {"M", "Ts", "Ps", "Tt", "Pt", "Cp", "Gamma"}) {
    SCOPED_TRACE(k);
    const Array& a = r.array(k);
    // Stops the test on a wrong shape, since the loops below index with these fixed bounds.
    ASSERT_EQ(a.shape(), (Shape{25, 12, 9}));
    // Slot 2 of the nine station slots stays NaN at all grid points, which is why the slot loop in
    // a later test leaves 2 out.
    for (std::size_t i = 0; i < 25; ++i)
      for (std::size_t j = 0; j < 12; ++j) EXPECT_TRUE(std::isnan(a(i, j, 2)));
  }
  for (const char* k : {"F_total", "TSFC", "F_bypass", "F_core", "ma_core", "ma_bypass", "mf",
                        "AR_bypass_calc", "AR_core_calc", "A_bypass_exit_calc", "A_core_exit_calc",
                        "A_bypass_throat_calc", "A_core_throat_calc"}) {
    EXPECT_EQ(r.array(k).shape(), (Shape{25, 12})) << k;
  }
  // The choke flags are read through bools() rather than array(); a flag has no NaN, so an
  // unsolved point shows false.
  EXPECT_EQ(r.bools("bypass_choked").shape(), (Shape{25, 12}));
  EXPECT_EQ(r.bools("core_choked").shape(), (Shape{25, 12}));

  // The areas come from the design sizing and hold one number per key for the whole sweep, not one
  // per grid point.
  const Record& areas = r.record("Areas");
  std::vector<Key> area_keys = {Key{"A0"},
                                Key{"A1"},
                                Key{"A2"},
                                Key{"A4"},
                                Key{"A5"},
                                Key{"A6"},
                                Key{"A_bypass_throat"},
                                Key{"A_core_throat"}};
  EXPECT_EQ(areas.keys(), area_keys);
  // A station area is its input ratio times A0, with default ratios 1.2 for A1 and 0.7 for A6.
  EXPECT_DOUBLE_EQ(areas.number("A1"), 1.2 * areas.number("A0"));
  EXPECT_DOUBLE_EQ(areas.number("A6"), 0.7 * areas.number("A0"));
}

TEST_F(DefaultRun, design_point_on_the_grid_gives_the_target_thrust) {
  const Record& r = *results_;
  // These two checks establish that cell (0, 10) is the design point, sea level at Mach 0.8. If
  // the default sweep changes, they fail before the thrust comparison can mislead.
  ASSERT_DOUBLE_EQ(r.array("Alt_vec")(0), 0.0);
  ASSERT_NEAR(r.array("Mach_vec")(10), 0.8, 1e-12);
  // The sweep captures the design flow through A0 and expands both streams fully, as the
  // design sizing does; only the duct and turbine iterations differ slightly.
  EXPECT_NEAR(r.array("F_total")(0, 10), 80000.0, 0.01 * 80000.0);
  // Total thrust is the plain sum of the two streams, so both parts must already carry their own
  // share of the ram drag.
  EXPECT_DOUBLE_EQ(r.array("F_total")(0, 10),
                   r.array("F_core")(0, 10) + r.array("F_bypass")(0, 10));
  // The default bypass ratio is 10, so the bypass takes ten times the core flow.
  EXPECT_NEAR(r.array("ma_bypass")(0, 10), 10.0 * r.array("ma_core")(0, 10), 1e-9);
}

TEST_F(DefaultRun, every_point_is_solved_with_consistent_cells) {
  const Record& r = *results_;
  const Array& F = r.array("F_total");
  const Array& tsfc = r.array("TSFC");
  const Array& mf = r.array("mf");
  const Array& M = r.array("M");
  const Array& Ts = r.array("Ts");
  const Array& Ps = r.array("Ps");
  const Array& Pt = r.array("Pt");
  const Array& Tt = r.array("Tt");
  const Record& areas = r.record("Areas");
  for (std::size_t i = 0; i < 25; ++i) {
    for (std::size_t j = 0; j < 12; ++j) {
      SCOPED_TRACE(testing::Message() << "point " << i << ", " << j);
      // Checked with ASSERT ahead of the rest because the specific consumption below divides by
      // the thrust; at 0.001 N or less the solver sets that value by another rule.
      ASSERT_TRUE(std::isfinite(F(i, j)));
      ASSERT_GT(F(i, j), 0.001);
      // Multiplying by 3600 turns fuel per second into fuel per hour, per unit of thrust.
      EXPECT_DOUBLE_EQ(tsfc(i, j), mf(i, j) * 3600.0 / F(i, j));
      EXPECT_DOUBLE_EQ(M(i, j, 0), r.array("Mach_vec")(j));
      // Slot 2 is left out because it is not filled.
      for (std::size_t s : {0, 1, 3, 4, 5, 6, 7, 8}) {
        EXPECT_TRUE(std::isfinite(M(i, j, s)) && std::isfinite(Ts(i, j, s)) &&
                    std::isfinite(Ps(i, j, s)))
            << "slot " << s;
      }
      // The throats are fixed by the design sizing, so the grid repeats the same two numbers at
      // all points. Exact equality holds because they are copied, not computed again.
      EXPECT_EQ(r.array("A_core_throat_calc")(i, j), areas.number("A_core_throat"));
      EXPECT_EQ(r.array("A_bypass_throat_calc")(i, j), areas.number("A_bypass_throat"));
      // Nozzles expand to the ambient pressure.
      EXPECT_EQ(Ps(i, j, 3), Ps(i, j, 0));
      EXPECT_EQ(Ps(i, j, 8), Ps(i, j, 0));
      // Slot layout: diffuser loss at the fan inlet, fan exit totals shared by the bypass
      // nozzle and the compressor inlet, T4_set at the turbine inlet, turbine exit totals
      // at the core nozzle.
      EXPECT_DOUBLE_EQ(Pt(i, j, 1), 0.95 * Pt(i, j, 0));
      // The inlet loses total pressure but exchanges no heat, so the total temperature carries
      // over unchanged.
      EXPECT_EQ(Tt(i, j, 1), Tt(i, j, 0));
      EXPECT_EQ(Tt(i, j, 3), Tt(i, j, 4));
      EXPECT_EQ(Pt(i, j, 3), Pt(i, j, 4));
      // The compressor supplies what the fan has not: OPR / FPR = 35 / 1.3, about 26.9, applied to
      // the fan exit pressure.
      EXPECT_DOUBLE_EQ(Pt(i, j, 5), 35.0 / 1.3 * Pt(i, j, 4));
      EXPECT_EQ(Tt(i, j, 6), 1850.0);
      EXPECT_DOUBLE_EQ(Pt(i, j, 6), 0.96 * Pt(i, j, 5));
      EXPECT_EQ(Tt(i, j, 8), Tt(i, j, 7));
      EXPECT_EQ(Pt(i, j, 8), Pt(i, j, 7));
      // The turbine takes work out of the gas, so its exit must be colder in total temperature
      // than its inlet.
      EXPECT_LT(Tt(i, j, 7), Tt(i, j, 6));
      // Fuel is burned in the core stream alone, so the ratio is formed with the core flow. The
      // upper bound agrees with the fuel test further down, where 0.1402 makes the solver abandon
      // the point.
      const double f = mf(i, j) / r.array("ma_core")(i, j);
      EXPECT_GT(f, 0.0);
      EXPECT_LE(f, 0.1);
    }
  }
}

TEST_F(DefaultRun, console_opens_with_the_banner_and_closes_with_the_loop_line) {
  const auto& lines = console_->lines;
  // Guards the indexed reads and the call to back() below.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "--- Starting Turbofan Analysis with GUI Parameters ---\n");
  EXPECT_EQ(lines[1], "--- Calculating Reference Area and Fixed Throat Areas ---\n");
  EXPECT_EQ(lines.back(), "--- Main Analysis Loop Completed ---\n");
  EXPECT_TRUE(console_->has_prefix("Scaled Reference Area A_ref (Inlet Area A0): "));
  EXPECT_TRUE(console_->has_prefix(" Scaling: Fixed Bypass Throat Area = "));
  EXPECT_TRUE(console_->has_prefix(" Scaling: Fixed Core Throat Area   = "));
  EXPECT_TRUE(console_->has("--- Starting Main Analysis Loop ---\n"));
  // Progress is reported once per altitude, not once per point: 25 altitudes give 25 lines,
  // whatever the number of Mach values.
  EXPECT_EQ(console_->count_prefix("Completed Altitude: "), 25u);
  EXPECT_TRUE(console_->has("Completed Altitude: 12000 m\n"));
  for (const auto& l : lines) EXPECT_EQ(l.back(), '\n');
}

// --- Sweep vectors ---

TEST(TurbofanSweep, vectors_follow_start_step_and_end) {
  struct Row {
    double start, end, step;
    std::vector<double> expected;
  };
  // The end is a limit, not a guaranteed member. From 0.3 in steps of 0.25 the values are 0.3,
  // 0.55 and 0.8; the next, 1.05, lies past 0.85 and is dropped. The last row, by contrast, must
  // keep its end of 0.4 in spite of rounding in the steps.
  const std::vector<Row> rows = {
      {0.3, 0.85, 0.25, {0.3, 0.55, 0.8}},
      {0.85, 0.3, -0.25, {0.85, 0.6, 0.35}},
      {0.5, 0.5, 0.0, {0.5}},
      {0.5, 0.9, 1e-9, {0.5}},               // a step close to zero gives the start alone
      {0.8 + 1e-9, 0.8, 0.0, {0.8 + 1e-9}},  // a start a hair above the end, not an empty sweep
      {0.3, 0.4, 0.05, {0.3, 0.35, 0.4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.start << " " << row.end << " " << row.step);
    // The altitude stays at one value, so the Mach vector alone sets the width of the result grid.
    Record p = single_point(default_params(), 0.0, 0.5);
    p.set("mach_start", row.start);
    p.set("mach_end", row.end);
    p.set("mach_step", row.step);
    Console c;
    Record r = run_analysis(p, c.writer());
    const std::vector<double> got = values(r.array("Mach_vec"));
    // Stops here on a wrong length, because the loop below reads the expected values with the same
    // index.
    ASSERT_EQ(got.size(), row.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], row.expected[k], 1e-12);
    EXPECT_EQ(r.array("F_total").shape(), (Shape{1, got.size()}));
  }

  // The default Mach range run backwards still gives 12 values, with 0.3 last. Combined with a
  // single altitude it shows that the two sweeps are built independently.
  Record p = default_params();
  p.set("mach_start", 0.85);
  p.set("mach_end", 0.3);
  p.set("mach_step", -0.05);
  p.set("alt_start", 5000.0);
  p.set("alt_end", 5000.0);
  p.set("alt_step", 0.0);
  Console c;
  Record r = run_analysis(p, c.writer());
  EXPECT_EQ(r.array("Mach_vec").size(), 12u);
  EXPECT_NEAR(r.array("Mach_vec")(11), 0.3, 1e-12);
  EXPECT_EQ(values(r.array("Alt_vec")), std::vector<double>{5000.0});
  EXPECT_EQ(c.count_prefix("Completed Altitude: 5000 m\n"), 1u);
}

// --- Input errors ---

TEST(TurbofanErrors, invalid_inputs_raise_value_errors_before_any_console_text) {
  const std::string mach_msg =
      "Mach vector construction failed or resulted in empty array. Ensure Start <= End for "
      "positive step, or Start >= End for negative step if allowed, or step is non-zero for "
      "ranges.";
  const std::string alt_msg =
      "Altitude vector construction failed or resulted in empty array. Ensure Start <= End for "
      "positive step, or Start >= End for negative step if allowed, or step is non-zero for "
      "ranges.";
  struct Row {
    std::vector<std::pair<std::string, double>> changes;
    std::string message;
  };
  // The rows lean on the default sweeps, which end at Mach 0.85 and 12000 m, so a start of 0.9 or
  // 13000 lies past the end. The row with both starts wrong pins the order of the checks. A ratio
  // of exactly zero is refused like a negative one.
  const std::vector<Row> rows = {
      {{{"mach_start", 0.9}}, mach_msg},                      // positive step, start > end
      {{{"mach_step", -0.05}}, mach_msg},                     // negative step, start < end
      {{{"mach_start", 0.9}, {"mach_step", 0.0}}, mach_msg},  // zero step, start > end
      {{{"alt_start", 13000.0}}, alt_msg},
      {{{"mach_start", 0.9}, {"alt_start", 13000.0}}, mach_msg},  // Mach reported first
      {{{"area_ratio_A4A0", 0.0}}, "Area ratios must be positive."},
      {{{"area_ratio_A1A0", -0.5}}, "Area ratios must be positive."},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that one row's bad value cannot cause the next row's error.
    Record p = default_params();
    for (const auto& [k, v] : row.changes) p.set(k, v);
    SCOPED_TRACE(row.message);
    Console c;
    EXPECT_THROW_MSG(run_analysis(p, c.writer()), ValueError, row.message);
    // An empty console shows that the check ran before the first banner was written.
    EXPECT_TRUE(c.lines.empty());
  }
}

TEST(TurbofanErrors, missing_key_is_named_after_the_checks_and_before_the_banner) {
  Record p = default_params();
  // The key stays erased for both calls below. The second call therefore has two faults at once,
  // and the ValueError it raises shows that the sweep is checked before the keys are read.
  p.erase("eta_nozz");
  Console c;
  EXPECT_THROW_MSG(run_analysis(p, c.writer()), KeyError, "'eta_nozz'");
  EXPECT_TRUE(c.lines.empty());

  p.set("mach_start", 0.9);  // the sweep check comes first
  EXPECT_THROW_MSG(run_analysis(p, c.writer()), ValueError,
                   std::string("Mach vector construction failed or resulted in empty array. "
                               "Ensure Start <= End for positive step, or Start >= End for "
                               "negative step if allowed, or step is non-zero for ranges."));
}

TEST(TurbofanErrors, design_point_errors_follow_the_banners) {
  struct Row {
    std::vector<std::pair<std::string, double>> changes;
    std::string message;
  };
  // These inputs get past the early checks and fail inside the design sizing. NaN is not caught as
  // a non-positive ratio, and 1e308 is a valid positive one, but multiplied by A0 it overflows to
  // infinity, so both surface only when the areas are computed.
  const std::vector<Row> rows = {
      {{{"mach_des", -0.1}}, "Design Mach (-0.1) cannot be negative."},
      {{{"mach_des", -2.0}}, "Design Mach (-2.0) cannot be negative."},
      {{{"eta_fan_p", 0.0}}, "Invalid eta_fan_p for scaling (<=0)"},
      {{{"FPR", 0.0}}, "FPR must be positive for scaling."},
      {{{"FPR", -1.3}}, "FPR must be positive for scaling."},
      {{{"eta_comp_p", -0.85}}, "Invalid eta_comp_p for scaling (<=0)"},
      {{{"area_ratio_A1A0", 1e308}}, "Calculated area 'A1' is invalid (inf). Check inputs/ratios."},
      {{{"area_ratio_A5A0", kNaN}}, "Calculated area 'A5' is invalid (nan). Check inputs/ratios."},
  };
  for (const Row& row : rows) {
    Record p = single_point(default_params(), 0.0, 0.8);
    for (const auto& [k, v] : row.changes) p.set(k, v);
    SCOPED_TRACE(row.message);
    Console c;
    EXPECT_THROW_MSG(run_analysis(p, c.writer()), ValueError, row.message);
    // Needed before the two indexed reads. At least two lines are expected, since sizing may write
    // more text before it fails.
    ASSERT_GE(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0], "--- Starting Turbofan Analysis with GUI Parameters ---\n");
    EXPECT_EQ(c.lines[1], "--- Calculating Reference Area and Fixed Throat Areas ---\n");
    // The sizing error leaves run_analysis before the sweep begins, so no point is solved.
    EXPECT_FALSE(c.has("--- Starting Main Analysis Loop ---\n"));
  }
}

// --- Design sizing fallbacks ---

TEST(TurbofanDesign, sizing_fallbacks_write_their_warnings) {
  {
    SCOPED_TRACE("static design point");
    Record p = single_point(default_params(), 0.0, 0.0);
    // The design Mach is set apart from the flight Mach: single_point changes the sweep, while
    // mach_des is what triggers the sizing warning.
    p.set("mach_des", 0.0);
    Console c;
    Record r = run_analysis(p, c.writer());
    EXPECT_TRUE(
        c.has("Warning (Scaling): Design condition is static (Mach_des=0). A_ref scaling might be "
              "less meaningful. Consider A0 input directly.\n"));
    EXPECT_TRUE(c.has("Scaled Reference Area A_ref (Inlet Area A0): 1.0000 m^2\n"));
    EXPECT_EQ(r.record("Areas").number("A0"), 1.0);
    // A standing engine still takes in air at 0.15 of the speed of sound.
    EXPECT_GT(r.array("ma_core")(0, 0), 0.0);
    // The assumed intake speed feeds the mass flow, while slot 0 still reports the real flight
    // Mach of 0.
    EXPECT_EQ(r.array("M")(0, 0, 0), 0.0);
  }
  {
    SCOPED_TRACE("target thrust 0");
    Record p = single_point(default_params(), 0.0, 0.8);
    p.set("target_thrust_des", 0.0);
    Console c;
    run_analysis(p, c.writer());
    // Matched by prefix because the text goes on with a computed thrust figure that this test does
    // not pin.
    EXPECT_TRUE(
        c.has_prefix("Warning (Scaling): Cannot scale thrust (TargetThrust=0.0, ThrustPerMCore="));
    EXPECT_TRUE(c.has("Scaled Reference Area A_ref (Inlet Area A0): 1.0000 m^2\n"));
  }
  {
    SCOPED_TRACE("BPR 0");
    Record p = single_point(default_params(), 0.0, 0.8);
    p.set("BPR", 0.0);
    Console c;
    Record r = run_analysis(p, c.writer());
    // With no bypass flow the throat calculation gives 0, which sizing does not accept as an area,
    // so it falls back to an estimate and goes on.
    EXPECT_TRUE(c.has(
        "Warning (Scaling): Bypass Throat Area calc failed or invalid. Using estimate: 0.0000 "
        "m^2\n"));
    EXPECT_TRUE(c.has(" Scaling: Fixed Bypass Throat Area = 0.0000 m^2\n"));
    // The stored area is a small positive floor. With four decimals 1e-6 prints as 0.0000, so only
    // the record can tell it from zero.
    EXPECT_EQ(r.record("Areas").number("A_bypass_throat"), 1e-6);
    EXPECT_EQ(r.array("ma_bypass")(0, 0), 0.0);
  }
  {
    SCOPED_TRACE("OPR below FPR");
    Record p = single_point(default_params(), 0.0, 0.8);
    p.set("OPR", 1.2);
    p.set("FPR", 1.5);
    Console c;
    run_analysis(p, c.writer());
    // The compressor ratio is 1.2 / 1.5 = 0.8. Sizing and sweep each write their own warning, and
    // neither one stops the run.
    EXPECT_TRUE(c.has("Warning (Scaling): CPR_des = 0.800 < 1. Check OPR and FPR.\n"));
    EXPECT_TRUE(c.has("Warning [St4, Alt=0, M=0.80]: CPR_val = 0.800 < 1. Check OPR/FPR.\n"));
  }
}

// --- Sweep points ---

TEST(TurbofanSweep, negative_flight_mach_points_are_skipped_and_left_nan) {
  Record p = single_point(default_params(), 1000.0, 0.0);
  // Replaces the single Mach value with the sweep -0.1, 0, 0.1, so index 0 is the negative point
  // and index 2 a valid one.
  p.set("mach_start", -0.1);
  p.set("mach_end", 0.1);
  p.set("mach_step", 0.1);
  Console c;
  Record r = run_analysis(p, c.writer());
  EXPECT_TRUE(
      c.has("Warning [Loop Start, Alt=1000m]: Invalid negative Mach0=-0.10. Skipping point.\n"));
  // The point is dropped before its first slot is written, so even the free stream Mach stays NaN.
  EXPECT_TRUE(std::isnan(r.array("M")(0, 0, 0)));
  EXPECT_TRUE(std::isnan(r.array("ma_core")(0, 0)));
  // A skipped point does not end the sweep; later points in the same row are still solved.
  EXPECT_TRUE(std::isfinite(r.array("F_total")(0, 2)));
}

TEST(TurbofanSweep, fuel_air_balance_that_cannot_be_formed_abandons_the_point) {
  struct Row {
    double LHV;
    std::string warning_start;
  };
  // Both values are too low for the set turbine inlet temperature. At 2.0e6 the denominator itself
  // turns negative, hence the minus sign that ends the expected text; at 1.0e7 a ratio exists, but
  // 0.1402 is too rich to be accepted.
  const std::vector<Row> rows = {
      {2.0e6, "Warning [St5, Alt=0, M=0.80]: Fuel-air ratio cannot be formed (denominator -"},
      {1.0e7, "Warning [St5, Alt=0, M=0.80]: f_ij_val = 0.1402 invalid/unusual."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.LHV);
    Record p = single_point(default_params(), 0.0, 0.8);
    p.set("LHV", row.LHV);
    Console c;
    Record r = run_analysis(p, c.writer());
    // Must be an ASSERT: it guarantees that the search below finds a line, so that the iterator
    // can be dereferenced.
    ASSERT_TRUE(c.has_prefix(row.warning_start));
    const auto it = std::find_if(c.lines.begin(), c.lines.end(), [&](const std::string& l) {
      return l.rfind(row.warning_start, 0) == 0;
    });
    EXPECT_TRUE(it->ends_with(". Skipping point.\n")) << *it;
    // Slots are filled in flow order. Those up to 5 keep their results, while slot 6, the fuel
    // flow and the thrust keep their initial NaN.
    EXPECT_TRUE(std::isfinite(r.array("M")(0, 0, 5)));  // compressor exit written
    EXPECT_TRUE(std::isnan(r.array("mf")(0, 0)));
    EXPECT_TRUE(std::isnan(r.array("M")(0, 0, 6)));
    EXPECT_TRUE(std::isnan(r.array("F_total")(0, 0)));
    EXPECT_TRUE(std::isnan(r.array("TSFC")(0, 0)));
    EXPECT_FALSE(r.bools("core_choked")(0, 0));
  }
}

TEST(TurbofanSweep, nan_enthalpy_balance_gives_zero_fuel_without_a_fuel_warning) {
  // A NaN turbine inlet temperature leaves the fuel-air numerator NaN: no fuel, no fuel
  // message, and the turbine inlet station then gives up on the NaN total temperature.
  Record p = single_point(default_params(), 0.0, 0.8);
  p.set("T4_set", kNaN);
  Console c;
  Record r = run_analysis(p, c.writer());
  // Exactly zero, unlike the abandoned points above, where the fuel flow stays NaN.
  EXPECT_EQ(r.array("mf")(0, 0), 0.0);
  EXPECT_TRUE(std::isfinite(r.array("M")(0, 0, 5)));
  EXPECT_TRUE(std::isnan(r.array("M")(0, 0, 6)));
  EXPECT_TRUE(std::isnan(r.array("F_total")(0, 0)));
  // The two prefixes come from different steps: "Warn" with M0= is written by the duct Mach
  // iteration, "Warning" with M= by the fuel balance. The first must appear and the second must
  // not.
  EXPECT_TRUE(c.has_prefix("Warn [St5, Alt=0, M0=0.80]: A* calc failed or invalid (nan). mdot="));
  EXPECT_FALSE(c.has_prefix("Warning [St5, Alt=0, M=0.80]: "));
}

TEST(TurbofanSweep, invalid_bypass_ratio_skips_with_the_mass_flow_warning) {
  Record p = single_point(default_params(), 0.0, 0.5);
  // At -1 the sum 1 + BPR is zero, so the total flow cannot be divided between core and bypass and
  // both shares are reported as NaN.
  p.set("BPR", -1.0);
  Console c;
  Record r = run_analysis(p, c.writer());
  EXPECT_TRUE(
      c.has("Warning [St0, Alt=0m, M=0.50]: Invalid mass flow (core=nan, bypass=nan). Skipping "
            "point.\n"));
  // The free stream slot is written before the mass flow is tested and slot 1 after it, which is
  // why one is finite and the other NaN.
  EXPECT_TRUE(std::isfinite(r.array("M")(0, 0, 0)));
  EXPECT_TRUE(std::isnan(r.array("ma_core")(0, 0)));
  EXPECT_TRUE(std::isnan(r.array("M")(0, 0, 1)));
}

TEST(TurbofanSweep, thrust_at_or_below_a_milli_newton_or_nan_sets_tsfc) {
  struct Row {
    double eta_nozz;
    bool thrust_nan;
    double tsfc;  // NaN: expect NaN
  };
  // A negative efficiency leaves no real exit velocity, so thrust and consumption are both NaN. At
  // zero the jet has no speed and the thrust is negative; the consumption is then set to infinity
  // instead of a meaningless negative figure.
  const std::vector<Row> rows = {
      {-0.5, true, kNaN},  // no exit velocity
      {0.0, false, kInf},  // ram drag only, fuel still flows
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.eta_nozz);
    Record p = single_point(default_params(), 0.0, 0.8);
    p.set("eta_nozz", row.eta_nozz);
    Console c;
    Record r = run_analysis(p, c.writer());
    const double F = r.array("F_total")(0, 0), tsfc = r.array("TSFC")(0, 0);
    // Shows that fuel is flowing, so the infinite consumption comes from the thrust and not from
    // an empty fuel flow.
    EXPECT_GT(r.array("mf")(0, 0), 1e-9);
    if (row.thrust_nan) {
      EXPECT_TRUE(std::isnan(F));
    } else {
      EXPECT_LT(F, 0.0);
    }
    // NaN compares unequal to itself, so a NaN in the row serves as a marker and needs its own
    // test.
    if (std::isnan(row.tsfc)) {
      EXPECT_TRUE(std::isnan(tsfc));
    } else {
      EXPECT_EQ(tsfc, row.tsfc);
    }
  }
}

// --- Throat area ---

TEST(TurbofanThroatArea, branches) {
  struct Row {
    double mdot, Pt, Tt, gamma, R, expected;
  };
  // First row traced: sqrt(1.4 / 287) = 0.069843, times (1 / 1.2)^3 = 0.5787, gives 0.040418;
  // times 101325 that is 4095.4, and sqrt(288.15) = 16.975 divided by it is 0.0041449. Twice the
  // flow needs twice the area. A flow of 5e-10 counts as none and gives exactly 0, while a
  // negative one gives NaN.
  const std::vector<Row> rows = {
      {1.0, 101325.0, 288.15, 1.4, 287.0, 0.0041449},
      {2.0, 101325.0, 288.15, 1.4, 287.0, 2 * 0.0041449},
      {0.0, 101325.0, 288.15, 1.4, 287.0, 0.0},
      {5e-10, 101325.0, 288.15, 1.4, 287.0, 0.0},
      {0.0, 0.0, 288.15, 1.4, 287.0, kNaN},  // Pt tested before the zero flow
      {-1.0, 101325.0, 288.15, 1.4, 287.0, kNaN},
      {1.0, 101325.0, 0.0, 1.4, 287.0, kNaN},
      {1.0, 101325.0, 288.15, 1.0, 287.0, kNaN},
      {1.0, 101325.0, 288.15, 1.000005, 287.0, kNaN},
      {1.0, 101325.0, 288.15, 1.4, 0.0, kNaN},
      {kNaN, 101325.0, 288.15, 1.4, 287.0, kNaN},
      {1.0, kNaN, 288.15, 1.4, 287.0, kNaN},
      {kInf, 101325.0, 288.15, 1.4, 287.0, kNaN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.mdot << " " << row.Pt << " " << row.Tt << " " << row.gamma << " " << row.R);
    const double a = calculate_throat_area(row.mdot, row.Pt, row.Tt, row.gamma, row.R);
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(a)) << a;
    } else {
      EXPECT_NEAR(a, row.expected, 1e-7);
    }
  }
  // Pairs with the rows for 1.0 and 1.000005: a gamma that close to 1 is refused because the
  // exponent divides by gamma - 1, while 1.0001 is far enough away to give a finite area.
  EXPECT_TRUE(std::isfinite(calculate_throat_area(1.0, 101325.0, 288.15, 1.0001, 287.0)));
}

// --- Duct Mach iteration ---

class MachIteration : public ::testing::Test {
 protected:
  // Altitude 1000.4 and Mach 0.505 serve the message label, where they appear rounded as Alt=1000
  // and M0=0.51.
  double solve(double area, double mdot, const std::string& station = "St1", double Pt = 101325.0,
               double Tt = 288.15, double gamma = 1.4, double tolerance = 1e-6,
               std::int64_t max_iter = 50) {
    // Held in a named local so that the writer lives as long as the settings built from it.
    ConsoleWriter w = console.writer();
    MachIterationSettings s{w, tolerance, max_iter};
    return iterate_mach_local(area, mdot, Pt, Tt, gamma, 287.0, station, 1000.4, 0.505, s);
  }
  // Uses the same gamma and gas constant as the defaults of solve, so a multiple of this area is
  // directly the ratio A/A* that the iteration sees.
  double sonic_area(double mdot, double Pt = 101325.0, double Tt = 288.15) {
    return calculate_throat_area(mdot, Pt, Tt, 1.4, 287.0);
  }
  Console console;
};

TEST_F(MachIteration, early_outcomes_and_their_messages) {
  const std::string P = "Warn [St1, Alt=1000, M0=0.51]: ";
  struct Row {
    double area, mdot, Pt;
    double expected;
    std::string message;  // empty: no message
  };
  const double A1 = sonic_area(1.0);
  // The tiny flows separate three outcomes. At 1e-8 the throat area is about 4.2e-11, which counts
  // as zero although the flow does not, so the state is inconsistent. At 1e-9 the flow counts as
  // zero too, and the duct area decides: 0.01 gives NaN with a warning, 1e-10 gives Mach 0. The
  // factor 0.9999989 lies just under the choking limit, yet its ratio prints as 1.0000.
  const std::vector<Row> rows = {
      {0.0, 1.0, 101325.0, kNaN, P + "Target area invalid (0.0).\n"},
      {-0.5, 1.0, 101325.0, kNaN, P + "Target area invalid (-0.5).\n"},
      {0.1, -1.0, 101325.0, kNaN,
       P + "A* calc failed or invalid (nan). mdot=-1.0, Pt=101325.0, Tt=288.15, gamma_t=1.4\n"},
      {0.1, 0.0, 101325.0, 0.0, ""},
      {0.1, 5e-10, 101325.0, 0.0, ""},
      {0.1, 0.0, 0.0, kNaN,
       P + "A* calc failed or invalid (nan). mdot=0.0, Pt=0.0, Tt=288.15, gamma_t=1.4\n"},
      {0.1, 1e-8, 100000.0, kNaN,
       "Err [St1, Alt=1000, M0=0.51]: A*=0 but mdot>0. Inconsistent flow conditions.\n"},
      {0.01, 1e-9, 100000.0, kNaN,
       P + "A*=0 with non-zero target_area (0.01). This state is problematic.\n"},
      {1e-10, 1e-9, 100000.0, 0.0, ""},
      {A1 * 0.9999989, 1.0, 101325.0, 1.0,
       P + "Target A/A* (1.0000) < 1. Flow cannot pass. Assuming M=1 (choked at throat, area "
           "mismatch).\n"},
      {A1 * 0.5, 1.0, 101325.0, 1.0,
       P + "Target A/A* (0.5000) < 1. Flow cannot pass. Assuming M=1 (choked at throat, area "
           "mismatch).\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message.empty() ? "no message" : row.message);
    // The console belongs to the fixture and is shared by the rows, so old text must go before the
    // exact comparisons below.
    console.lines.clear();
    const double M = solve(row.area, row.mdot, "St1", row.Pt);
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(M)) << M;
    } else {
      EXPECT_EQ(M, row.expected);
    }
    if (row.message.empty()) {
      EXPECT_TRUE(console.lines.empty());
    } else {
      // Comparing the whole vector also proves that no second message was written.
      EXPECT_EQ(console.lines, std::vector<std::string>{row.message});
    }
  }
}

TEST_F(MachIteration, converges_to_the_subsonic_root_of_the_area_ratio) {
  // Isentropic A/A* = 2 at M = 0.30590 for gamma 1.4.
  const double M = solve(2.0 * sonic_area(10.0), 10.0);
  EXPECT_NEAR(M, 0.3059, 2e-3);
  EXPECT_TRUE(console.lines.empty());

  // A ratio of 0.999999 is not below the limit: the iteration runs and stays in [0, 5].
  console.lines.clear();
  const double M1 = solve(0.9999995 * sonic_area(10.0), 10.0);
  // Exactly 1.0 would mean that the choked shortcut was taken instead of the iteration.
  EXPECT_NE(M1, 1.0);
  EXPECT_GE(M1, 0.0);
  EXPECT_LE(M1, 5.0);
}

TEST_F(MachIteration, iteration_limits_and_tolerance) {
  const std::string P = "Warn [St1, Alt=1000, M0=0.51]: ";
  const double area = 2.0 * sonic_area(10.0);
  struct Row {
    double tolerance;
    std::int64_t max_iter;
    std::string message;
  };
  // A negative iteration limit behaves like 0 and is reported as 0. A negative tolerance cannot be
  // met by an absolute difference, so that row uses up its 7 iterations.
  const std::vector<Row> rows = {
      {1.0, 50, ""},  // converged at the first test, no step
      {1e-6, 0, P + "M did not converge (M=0.5000) after 0 iterations.\n"},
      {1e-6, -3, P + "M did not converge (M=0.5000) after 0 iterations.\n"},
      {-1.0, 7, ""},  // never converges: message with 7 iterations, checked below
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.tolerance << " " << row.max_iter);
    console.lines.clear();
    const double M = solve(area, 10.0, "St1", 101325.0, 288.15, 1.4, row.tolerance, row.max_iter);
    // In these rows the solver takes no step, so what comes back is its starting guess of 0.5.
    if (row.max_iter <= 0 || row.tolerance >= 1.0) {
      EXPECT_EQ(M, 0.5);
    }
    // Must be tested before the empty message: this row has no text in the table, because its
    // final Mach number is not pinned, but it does write one line.
    if (row.tolerance < 0) {
      ASSERT_EQ(console.lines.size(), 1u);
      EXPECT_TRUE(console.lines[0].starts_with(P + "M did not converge (M="));
      EXPECT_TRUE(console.lines[0].ends_with(") after 7 iterations.\n"));
    } else if (row.message.empty()) {
      EXPECT_TRUE(console.lines.empty());
    } else {
      EXPECT_EQ(console.lines, std::vector<std::string>{row.message});
    }
  }
}

TEST_F(MachIteration, station_name_selects_the_gas_table_of_the_static_gamma) {
  // Hot total state: the air table clamps at 1000 K, the combustion-gas table does not.
  const double Tt = 1800.0, Pt = 2.0e6;
  // One and a half times the throat area keeps the duct clear of the choked shortcut, so the gas
  // table has an influence on the result.
  const double area = 1.5 * calculate_throat_area(20.0, Pt, Tt, 1.3, 287.0);
  // The tight tolerance and high limit bring the calls to convergence, so a difference between two
  // stations comes from the table and not from an unfinished iteration.
  auto at = [&](const char* station) {
    ConsoleWriter w = console.writer();
    MachIterationSettings s{w, 1e-9, 200};
    return iterate_mach_local(area, 20.0, Pt, Tt, 1.3, 287.0, station, 0.0, 0.8, s);
  };
  const double air = at("St1");
  // Exact equality is right here: the same table and the same inputs repeat the same arithmetic.
  EXPECT_EQ(at("St3"), air);
  EXPECT_EQ(at("St4"), air);
  const double hot = at("St5");
  EXPECT_EQ(at("St6"), hot);
  EXPECT_NE(air, hot);
  // Covers all five calls above: none of them failed to converge or took a fallback.
  EXPECT_TRUE(console.lines.empty());
}

}  // namespace
}  // namespace orv::turbofan_engine_calculations
