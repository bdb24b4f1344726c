// Turboprop cycle solver: default run, input errors, point protocol and station routines.
#include "solvers/turboprop_engine_calculations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "default_inputs.h"
#include "support/expect_throw_msg.h"
#include "thermo/turboprop_helpers.h"

namespace orv {
namespace {

namespace tp = turboprop_engine_calculations;

// Serves both as a bad input and, in the case tables, as the mark for "expect NaN". NaN is unequal
// to itself, so tests must ask std::isnan before comparing with an expected value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The turboprop window's default inputs, in form order.
Record default_params() { return solver_defaults::turboprop(); }

// Holds the record and the console text of the same run, so that a test can rebuild the expected
// text from the computed numbers.
struct RunOutput {
  Record results;
  std::vector<std::string> lines;
};

// Console text is captured in two ways. run() returns it together with the results, which suits
// runs that complete. When run_analysis throws, that local object is lost in the unwinding, so
// tests that inspect the output before an error pass writer_ instead and read lines_ afterwards.
class TurbopropRun : public ::testing::Test {
 protected:
  // The callback holds a reference to the local r, so it is valid only while this function is
  // executing.
  RunOutput run(const Record& p) {
    RunOutput r;
    r.results = tp::run_analysis(p, [&r](const std::string& s) { r.lines.push_back(s); });
    return r;
  }
  std::vector<std::string> lines_;
  // Appends to the fixture's own lines_, which keeps growing over several calls; tests that loop
  // over cases clear it first.
  ConsoleWriter writer_ = [this](const std::string& s) { lines_.push_back(s); };
};

// Finds a sweep value by tolerance, because a value such as 0.1 + 8 * 0.05 need not equal 0.5 bit
// for bit. A miss records a non-fatal failure and returns 0, so the caller carries on with the
// first sweep point.
std::size_t index_of(const Array& v, double x) {
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (std::abs(v(k) - x) < 1e-9) return k;
  }
  ADD_FAILURE() << "value " << x << " not in sweep";
  return 0;
}

// --- Default run ---

TEST_F(TurbopropRun, default_run_has_the_record_layout) {
  const RunOutput r = run(default_params());
  // The order counts as well as the names: the vectors are compared element by element, so an
  // added, dropped or moved key fails the test.
  const std::vector<std::string> keys = {"Mach_vec",
                                         "Alt_vec",
                                         "F_total",
                                         "TSFC",
                                         "mf",
                                         "ma_core",
                                         "F_prop",
                                         "F_core",
                                         "P_shaft",
                                         "PSFC",
                                         "M",
                                         "Ts",
                                         "Ps",
                                         "Tt",
                                         "Pt",
                                         "Cp",
                                         "Gamma",
                                         "AR_core_calc",
                                         "A_core_exit_calc",
                                         "A_core_throat_calc",
                                         "core_choked",
                                         "Areas",
                                         "Fixed_A_core_throat_design"};
  std::vector<std::string> got;
  for (const auto& [key, value] : r.results) got.push_back(std::get<std::string>(key));
  EXPECT_EQ(got, keys);

  const Array& mach = r.results.array("Mach_vec");
  const Array& alt = r.results.array("Alt_vec");
  // These are fatal checks because the loops below index by the fixed sizes. Mach runs from 0.1 to
  // 0.7 in steps of 0.05, which makes 13 points; altitude runs from 0 to 10000 m in steps of 500,
  // which makes 21.
  ASSERT_EQ(mach.shape(), Shape{13});
  ASSERT_EQ(alt.shape(), Shape{21});
  // Mach gets a tolerance since 0.05 has no exact binary form, while multiples of 500 are exact
  // and can be compared for equality below.
  for (std::size_t j = 0; j < 13; ++j) EXPECT_NEAR(mach(j), 0.1 + 0.05 * j, 1e-12);
  for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(alt(i), 500.0 * i);
  // The axes are altitude, Mach and station, in that order; the six stations are numbered 0 to 5.
  // The performance arrays checked next drop the station axis.
  for (const char* k : {"M", "Ts", "Ps", "Tt", "Pt", "Cp", "Gamma"}) {
    EXPECT_EQ(r.results.array(k).shape(), (Shape{21, 13, 6})) << k;
  }
  for (const char* k : {"F_total", "TSFC", "mf", "ma_core", "F_prop", "F_core", "P_shaft", "PSFC",
                        "AR_core_calc", "A_core_exit_calc", "A_core_throat_calc"}) {
    EXPECT_EQ(r.results.array(k).shape(), (Shape{21, 13})) << k;
  }
  EXPECT_EQ(r.results.bools("core_choked").shape(), (Shape{21, 13}));

  const Record& areas = r.results.record("Areas");
  std::vector<std::string> area_keys;
  for (const auto& [key, value] : areas) area_keys.push_back(std::get<std::string>(key));
  EXPECT_EQ(area_keys,
            (std::vector<std::string>{"A0", "A1", "A3", "A4", "A5", "A_core_throat_fixed"}));
  const double A0 = areas.number("A0");
  // The factors repeat the default area ratios, so a change to those defaults has to be carried
  // over here.
  EXPECT_DOUBLE_EQ(areas.number("A1"), 1.0 * A0);
  EXPECT_DOUBLE_EQ(areas.number("A3"), 0.5 * A0);
  EXPECT_DOUBLE_EQ(areas.number("A4"), 0.5 * A0);
  EXPECT_DOUBLE_EQ(areas.number("A5"), 0.6 * A0);
  // The design throat area is published in two places and must be the identical value, not just a
  // close one.
  EXPECT_EQ(areas.number("A_core_throat_fixed"), r.results.number("Fixed_A_core_throat_design"));

  // Console: banners, the two area lines, one progress line per altitude, closing line.
  std::vector<std::string> expected = {
      "--- Starting Turboprop Analysis Calculations ---\n",
      "--- Calculating Reference Area and Design Core Throat Area (Design Point) ---\n",
      " Calculated Ref Area A0: " + text::fixed(A0, 4) + " m^2\n",
      " Design Core Noz Throat: " + text::fixed(r.results.number("Fixed_A_core_throat_design"), 4) +
          " m^2\n",
      "--- Starting Main Analysis Loop ---\n"};
  for (int i = 0; i <= 20; ++i) expected.push_back(fmt::format("  Completed Alt: {} m\n", 500 * i));
  expected.push_back("--- Main Analysis Loop Completed ---\n");
  // Comparing the whole list also proves that the default run prints no warning: 5 opening lines,
  // 21 progress lines and 1 closing line, nothing else.
  EXPECT_EQ(r.lines, expected);
}

// Sizing at the design point and the sweep must agree: the area found for 20000 N has to give
// 20000 N back when the sweep reaches 5000 m and Mach 0.5, which are indices 10 and 8.
TEST_F(TurbopropRun, default_run_meets_the_design_thrust_at_the_design_point) {
  const RunOutput r = run(default_params());
  const std::size_t i = index_of(r.results.array("Alt_vec"), 5000.0);
  const std::size_t j = index_of(r.results.array("Mach_vec"), 0.5);
  EXPECT_NEAR(r.results.array("F_total")(i, j), 20000.0, 1e-6);
}

// Recomputes the outputs of each point from its stored station values, so a formula changed in the
// solver but not here shows up. Values that must be passed on unchanged use exact equality;
// recalculated ones use EXPECT_DOUBLE_EQ, which allows 4 units in the last place.
TEST_F(TurbopropRun, default_run_points_are_consistent) {
  const Record p = default_params();
  const RunOutput r = run(p);
  const Record& res = r.results;
  const Array &Tt = res.array("Tt"), &Pt = res.array("Pt"), &Ps = res.array("Ps"),
              &Ts = res.array("Ts"), &M = res.array("M");
  const Array &mf = res.array("mf"), &ma = res.array("ma_core"), &F = res.array("F_total"),
              &Fp = res.array("F_prop"), &Fc = res.array("F_core"), &tsfc = res.array("TSFC"),
              &psfc = res.array("PSFC"), &Psh = res.array("P_shaft");
  const Array &throat = res.array("A_core_throat_calc"), &exit_area = res.array("A_core_exit_calc"),
              &AR = res.array("AR_core_calc");
  const BoolArray& choked = res.bools("core_choked");
  const Array& mach = res.array("Mach_vec");
  for (std::size_t i = 0; i < 21; ++i) {
    for (std::size_t j = 0; j < 13; ++j) {
      SCOPED_TRACE(fmt::format("point [{}, {}]", i, j));
      // Stops the test at the first abandoned point, as the NaN values stored there would make the
      // comparisons below fail one after another.
      ASSERT_TRUE(std::isfinite(F(i, j)));
      EXPECT_EQ(M(i, j, 0), mach(j));
      EXPECT_EQ(Ps(i, j, 5), Ps(i, j, 0));  // ideally expanded to ambient
      EXPECT_EQ(Tt(i, j, 1), Tt(i, j, 0));
      // The diffuser lowers total pressure by the factor eta_diff and leaves total temperature
      // alone. Further down, 1650 is the default T4_set and 5 the default turbine pressure ratio.
      EXPECT_DOUBLE_EQ(Pt(i, j, 1), Pt(i, j, 0) * 0.97);
      EXPECT_EQ(Tt(i, j, 3), 1650.0);
      EXPECT_DOUBLE_EQ(Pt(i, j, 4), Pt(i, j, 3) / 5.0);
      EXPECT_EQ(Tt(i, j, 5), Tt(i, j, 4));
      EXPECT_EQ(Pt(i, j, 5), Pt(i, j, 4));
      EXPECT_GE(Ts(i, j, 5), 1.0);
      // Only the internal stations have to be subsonic. Station 0 carries the flight Mach number
      // and station 5 the nozzle exit, which may be supersonic.
      for (std::size_t s = 1; s <= 4; ++s) {
        EXPECT_GT(M(i, j, s), 0.0);
        EXPECT_LT(M(i, j, s), 1.0);
        EXPECT_LT(Ts(i, j, s), Tt(i, j, s));
        EXPECT_LT(Ps(i, j, s), Pt(i, j, s));
      }
      // Fuel flow from the combustor energy balance at the stored station temperatures.
      const double cp3 = turboprop_helpers::get_cp_gamma_hot(Tt(i, j, 3)).cp;
      const double cp2 = turboprop_helpers::get_cp_gamma_air(Tt(i, j, 2)).cp;
      // The fuel must heat the air to the turbine inlet temperature and be heated along with it,
      // hence the term subtracted in the denominator. At the design point this is about 1.23e6 /
      // (42.57e6 - 2.00e6), or roughly 0.030.
      const double f = (cp3 * Tt(i, j, 3) - cp2 * Tt(i, j, 2)) / (0.99 * 43e6 - cp3 * Tt(i, j, 3));
      EXPECT_GT(f, 0.0);
      EXPECT_DOUBLE_EQ(mf(i, j), f * ma(i, j));
      EXPECT_EQ(F(i, j), Fp(i, j) + Fc(i, j));
      EXPECT_DOUBLE_EQ(tsfc(i, j), mf(i, j) * 3600.0 / F(i, j));
      // Shaft power is stored in watts; dividing by 1000 and multiplying by 3600 gives kg per kWh.
      // The thrust-specific figure above is in kg per newton and hour.
      EXPECT_DOUBLE_EQ(psfc(i, j), mf(i, j) * 3600.0 / (Psh(i, j) / 1000.0));
      // Thrust is power times efficiency over flight speed, with the speed held at 30 m/s or more
      // so that it stays finite near standstill. The floor matters even in this sweep: Mach 0.1 at
      // 10000 m and 223.15 K is about 29.9 m/s.
      EXPECT_DOUBLE_EQ(
          Fp(i, j),
          Psh(i, j) * 0.85 / std::max(mach(j) * std::sqrt(1.4 * 287.0 * Ts(i, j, 0)), 30.0));

      // Core nozzle: choked throat for the gas flow, ideal expansion to ambient.
      const double g = turboprop_helpers::get_cp_gamma_hot(Tt(i, j, 4)).gamma;
      // The ratio uses ambient pressure from station 0, since the nozzle expands fully to ambient.
      // Station 4 supplies the total state, as the nozzle loses no total pressure here.
      const double NPR = Pt(i, j, 4) / Ps(i, j, 0);
      // The throat passes air plus fuel, so the air flow is multiplied by 1 + f. Leaving the fuel
      // out would make the throat about 3 % too small.
      EXPECT_DOUBLE_EQ(throat(i, j), tp::_calculate_throat_area(ma(i, j) * (1.0 + f), Pt(i, j, 4),
                                                                Tt(i, j, 4), g, 287.0));
      // The nozzle chokes once the pressure ratio reaches the critical one, about 1.85 for a gamma
      // of 1.33. The small slack counts a ratio equal to the critical one as choked despite
      // rounding.
      EXPECT_EQ(choked(i, j), NPR >= std::pow((g + 1.0) / 2.0, g / (g - 1.0)) - 1e-6);
      // Inverts the isentropic total-to-static pressure relation. Nozzle efficiency does not enter
      // this Mach number.
      EXPECT_NEAR(M(i, j, 5), std::sqrt(2.0 / (g - 1.0) * (std::pow(NPR, (g - 1.0) / g) - 1.0)),
                  1e-12);
      // The throat is the narrowest section, so the exit can at most be equal to it in size.
      EXPECT_GE(AR(i, j), 1.0);
      EXPECT_DOUBLE_EQ(exit_area(i, j), throat(i, j) * AR(i, j));
    }
  }
  // Every point reached the same turbine exit temperature.
  EXPECT_EQ(Tt(20, 12, 4), Tt(0, 0, 4));
}

// Below 30 m/s the propeller formula works with its floor speed, and the sizing and the sweep must
// both apply it. Mach 0.05 at sea level is about 17 m/s.
TEST_F(TurbopropRun, low_speed_design_points_are_reproduced_by_the_sweep) {
  // A static design and one slower than the propeller's 30 m/s floor.
  for (double mach : {0.0, 0.05}) {
    SCOPED_TRACE(mach);
    Record p = default_params();
    p.set("mach_des", mach);
    p.set("alt_des", 0.0);
    // Starting the Mach sweep at the design Mach number, with altitude starting at 0 m, makes
    // point (0, 0) the design point.
    p.set("mach_start", mach);
    const RunOutput r = run(p);
    EXPECT_NEAR(r.results.array("F_total")(0, 0), 20000.0, 1e-6);
  }
}

TEST_F(TurbopropRun, no_shaft_power_leaves_psfc_undefined) {
  // The jet alone sizes the engine; the propeller gets nothing through the gearbox, or the
  // turbine expands nothing and its exit stays at the inlet temperature.
  struct Case {
    const char* name;
    const char* key;
    double value;
    bool turbine_idle;  // TPR 1: Tt4 = Tt3 at every point
  };
  for (const Case& c : std::vector<Case>{{"no gearbox efficiency", "eta_gearbox", 0.0, false},
                                         {"turbine pressure ratio 1", "TPR", 1.0, true}}) {
    SCOPED_TRACE(c.name);
    Record p = default_params();
    p.set(c.key, c.value);
    const RunOutput r = run(p);
    const Record& res = r.results;
    for (std::size_t i = 0; i < 21; ++i) {
      for (std::size_t j = 0; j < 13; ++j) {
        SCOPED_TRACE(fmt::format("point [{}, {}]", i, j));
        EXPECT_EQ(res.array("P_shaft")(i, j), 0.0);
        EXPECT_EQ(res.array("F_prop")(i, j), 0.0);
        // Fuel flow over zero shaft power has no meaningful value, so NaN is stored rather than
        // infinity.
        EXPECT_TRUE(std::isnan(res.array("PSFC")(i, j)));
        EXPECT_EQ(res.array("F_total")(i, j), res.array("F_core")(i, j));
        // Without a propeller, ram drag can cancel or exceed the jet thrust. At or below 0.001 N,
        // a fuel consumption per newton would be huge or negative, so it is NaN as well.
        if (res.array("F_total")(i, j) > 0.001) {
          EXPECT_DOUBLE_EQ(res.array("TSFC")(i, j),
                           res.array("mf")(i, j) * 3600.0 / res.array("F_total")(i, j));
        } else {
          EXPECT_TRUE(std::isnan(res.array("TSFC")(i, j)));
        }
        if (c.turbine_idle) {
          EXPECT_EQ(res.array("Tt")(i, j, 4), res.array("Tt")(i, j, 3));
          EXPECT_EQ(res.array("Pt")(i, j, 4), res.array("Pt")(i, j, 3));
        }
      }
    }
    // Indices 10 and 8 are 5000 m and Mach 0.5. The design thrust is still met because the core is
    // sized up until the jet alone delivers it.
    EXPECT_NEAR(res.array("F_total")(10, 8), 20000.0, 1e-6);
  }
}

TEST_F(TurbopropRun, nozzle_pressure_ratio_within_the_margin_gives_no_jet) {
  // A tolerance of 10 puts every nozzle pressure ratio under 1 + tolerance: no expansion, an
  // unbounded exit-to-throat area ratio and pure ram drag on the core. The same tolerance lets
  // every station Mach iteration stop at its start value.
  Record p = default_params();
  p.set("tolerance", 10.0);
  const RunOutput r = run(p);
  const Record& res = r.results;
  const Array& mach = res.array("Mach_vec");
  for (std::size_t i = 0; i < 21; ++i) {
    for (std::size_t j = 0; j < 13; ++j) {
      SCOPED_TRACE(fmt::format("point [{}, {}]", i, j));
      for (std::size_t s = 1; s <= 4; ++s) EXPECT_EQ(res.array("M")(i, j, s), 0.5);
      // Without expansion the gas has no exit velocity, so its static temperature equals its total
      // temperature.
      EXPECT_EQ(res.array("M")(i, j, 5), 0.0);
      EXPECT_EQ(res.array("Ts")(i, j, 5), res.array("Tt")(i, j, 4));
      EXPECT_EQ(res.array("AR_core_calc")(i, j), kInf);
      EXPECT_EQ(res.array("A_core_exit_calc")(i, j), kInf);
      EXPECT_GT(res.array("A_core_throat_calc")(i, j), 0.0);
      // The flag stays true although there is no jet. A critical ratio near 1.85 less a slack of
      // 10 is negative, so a positive pressure ratio passes the test.
      EXPECT_TRUE(res.bools("core_choked")(i, j));
      const double V0 = mach(j) * std::sqrt(1.4 * 287.0 * res.array("Ts")(i, j, 0));
      // The tolerance is relative to the ram drag itself, which varies in size over the grid.
      EXPECT_NEAR(res.array("F_core")(i, j), -res.array("ma_core")(i, j) * V0,
                  1e-9 * res.array("ma_core")(i, j) * V0);
    }
  }
  // Station routines and the design point stay silent apart from the usual lines.
  EXPECT_EQ(r.lines.size(), 5u + 21u + 1u);
  // The propeller now has to provide the design thrust and make up for the ram drag of the core.
  EXPECT_NEAR(res.array("F_total")(10, 8), 20000.0, 1e-6);
}

// --- Sweeps ---

TEST_F(TurbopropRun, sweeps_are_built_from_start_step_end) {
  struct Case {
    const char* name;
    double start, step, end;
    std::vector<double> expected;
  };
  // In the first case the next value, 0.85, would pass the end, so the sweep stops at 0.6. A step
  // of 1e-9 counts as zero; taken literally it would ask for 5e8 points. In the fourth case 3 *
  // 0.1 comes out slightly above 0.3, and the end margin keeps that last point.
  const std::vector<Case> cases = {
      {"step 0.25", 0.1, 0.25, 0.7, {0.1, 0.35, 0.6}},
      {"zero step", 0.3, 0.0, 0.8, {0.3}},
      {"step within 1e-8 of zero", 0.3, 1e-9, 0.8, {0.3}},
      {"end reached within 1e-9", 0.0, 0.1, 0.3, {0.0, 0.1, 0.2, 0.3}},
      {"descending", 0.6, -0.2, 0.2, {0.6, 0.4, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record p = default_params();
    p.set("mach_start", c.start);
    p.set("mach_step", c.step);
    p.set("mach_end", c.end);
    // The altitude sweep descends through 10000, 5000 and 0 m in each case, so both directions are
    // tried on this axis while the Mach sweep varies.
    p.set("alt_start", 10000.0);
    p.set("alt_step", -5000.0);
    p.set("alt_end", 0.0);
    const RunOutput r = run(p);
    const Array& mach = r.results.array("Mach_vec");
    // Fatal, because the next loop indexes the expected list by the size of the computed one.
    ASSERT_EQ(mach.size(), c.expected.size());
    for (std::size_t k = 0; k < mach.size(); ++k) EXPECT_NEAR(mach(k), c.expected[k], 1e-12);
    const Array& alt = r.results.array("Alt_vec");
    ASSERT_EQ(alt.size(), 3u);
    EXPECT_EQ(alt(0), 10000.0);
    EXPECT_EQ(alt(2), 0.0);
    EXPECT_EQ(r.results.array("F_total").shape(), (Shape{3, mach.size()}));
  }
}

TEST_F(TurbopropRun, zero_step_with_the_start_a_hair_above_the_end_gives_the_start_value) {
  for (const char* axis : {"mach", "alt"}) {
    SCOPED_TRACE(axis);
    const std::string a = axis;
    const double end = a == "mach" ? 0.5 : 5000.0;
    // For Mach this is 0.5000001 and for altitude 5000.001 m: strictly above the end, so a plain
    // start <= end test would refuse it.
    const double start = end * (1.0 + 2e-7);  // within the closeness rule, above the end
    Record p = default_params();
    p.set(a + "_start", start);
    p.set(a + "_step", 0.0);
    p.set(a + "_end", end);
    const RunOutput r = run(p);
    const char* vec = a == "mach" ? "Mach_vec" : "Alt_vec";
    ASSERT_EQ(r.results.array(vec).size(), 1u);
    // The single point is the start as given, not the end it was judged close to.
    EXPECT_EQ(r.results.array(vec)(0), start);
    // Mach is axis 1 of the station arrays and altitude axis 0.
    EXPECT_EQ(r.results.array("M").shape()[a == "mach" ? 1 : 0], 1u);
    EXPECT_TRUE(std::isfinite(r.results.array("F_total")(0, 0)));
  }
  Record p = default_params();
  p.set("mach_start", 0.6);  // clearly above the end: refused
  p.set("mach_step", 0.0);
  p.set("mach_end", 0.5);
  EXPECT_THROW_MSG(run(p), orv::ValueError, "Mach vector construction failed.");
}

// --- Errors ---

TEST_F(TurbopropRun, setup_errors_are_raised_before_any_output) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> changes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"zero Mach step, start above end",
       {{"mach_start", 0.8}, {"mach_step", 0.0}, {"mach_end", 0.3}},
       "Mach vector construction failed."},
      {"positive Mach step, start above end",
       {{"mach_start", 0.8}, {"mach_end", 0.3}},
       "Mach vector construction failed."},
      {"negative Mach step, start below end",
       {{"mach_step", -0.05}},
       "Mach vector construction failed."},
      {"zero altitude step, start above end",
       {{"alt_start", 8000.0}, {"alt_step", 0.0}, {"alt_end", 3000.0}},
       "Altitude vector construction failed."},
      {"bad altitude sweep wins over negative Mach",
       {{"mach_start", -0.1}, {"alt_step", -500.0}},
       "Altitude vector construction failed."},
      {"negative Mach", {{"mach_start", -0.1}}, "Mach numbers cannot be negative."},
      {"zero area ratio", {{"area_ratio_A3A0", 0.0}}, "Area ratios must be positive."},
      {"negative area ratio", {{"area_ratio_A5A0", -0.6}}, "Area ratios must be positive."},
      // The end is checked even when a zero step would not use it.
      {"NaN Mach end with zero step",
       {{"mach_step", 0.0}, {"mach_end", kNaN}},
       "Sweep input 'mach_end' must be a finite number (got nan)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record p = default_params();
    for (const auto& [key, value] : c.changes) p.set(key, value);
    lines_.clear();
    EXPECT_THROW_MSG(tp::run_analysis(p, writer_), ValueError, c.message);
    // Not even the opening banner may appear, so these checks have to stay ahead of the first
    // write.
    EXPECT_TRUE(lines_.empty());
  }
}

TEST_F(TurbopropRun, missing_inputs_name_the_key) {
  struct Case {
    const char* removed;
    std::vector<std::pair<const char*, double>> changes;
    // Shows when the key is read: 0 means before the first banner, 5 means after both banners, the
    // two area lines and the main loop banner.
    std::size_t lines_before;
  };
  const std::vector<Case> cases = {
      {"mach_start", {}, 0},
      // All six sweep inputs are read before the first sweep check.
      {"alt_end", {{"mach_step", 0.0}, {"mach_start", 0.8}, {"mach_end", 0.3}}, 0},
      {"R", {}, 0},
      {"area_ratio_A4A0", {}, 0},
      // Read without a default at the first operating point, after the design point.
      {"max_iter_turb", {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    Record p = default_params();
    for (const auto& [key, value] : c.changes) p.set(key, value);
    // Removal comes after the changes, so that a change cannot put the key back.
    p.erase(c.removed);
    lines_.clear();
    // The message is just the key in single quotes, for example 'R'.
    EXPECT_THROW_MSG(tp::run_analysis(p, writer_), KeyError, std::string("'") + c.removed + "'");
    EXPECT_EQ(lines_.size(), c.lines_before);
  }
}

TEST_F(TurbopropRun, design_point_errors) {
  // Supplies the speed of sound for the message expected below. With no propeller and no jet, each
  // kg/s of air costs its flight speed in drag: 0.5 times about 320.5 m/s gives roughly -160 N per
  // kg/s.
  const IsaResult atm = turboprop_helpers::isa_atmosphere(5000.0);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> changes;
    std::string message;
  };
  // The heating value cases share one formula, with about 1.23e6 J/kg on top and 2.00e6 J/kg
  // subtracted below. An LHV of 1e6 gives 1.23 / (0.99 - 2.00), about -1.22; 15e6 gives 1.23 /
  // (14.85 - 2.00), about 0.096, just over the limit of 0.08. A T4_set of 500 K turns the
  // numerator negative instead.
  const std::vector<Case> cases = {
      {"zero compressor efficiency",
       {{"eta_comp_p", 0.0}},
       "Invalid g1_d or eta_comp_p for design St2."},
      {"zero target thrust",
       {{"target_thrust_des", 0.0}},
       "Target design thrust must be positive, got 0.0 N."},
      {"negative target thrust",
       {{"target_thrust_des", -5.0}},
       "Target design thrust must be positive, got -5.0 N."},
      // No propeller and no jet: only the ram drag is left.
      {"no thrust per unit air flow",
       {{"eta_prop", 0.0}, {"eta_nozz", 0.0}},
       "Design point cannot be sized for the target thrust: thrust per unit core air flow is " +
           text::fixed(-0.5 * atm.a, 4) + " N/(kg/s) at Alt=5000 m, M=0.50."},
      {"turbine inlet below compressor exit",
       {{"T4_set", 500.0}},
       "Design fuel-air ratio out of range (f=-0.0057, allowed 0 to 0.08) for T4_set=500.00 K "
       "after a compressor exit at 710.84 K."},
      {"heating value below the turbine inlet enthalpy",
       {{"LHV", 1e6}},
       "Design fuel-air ratio out of range (f=-1.2218, allowed 0 to 0.08) for T4_set=1650.00 K "
       "after a compressor exit at 710.84 K."},
      {"fuel-air ratio above 0.08",
       {{"LHV", 15e6}},
       "Design fuel-air ratio out of range (f=0.0960, allowed 0 to 0.08) for T4_set=1650.00 K "
       "after a compressor exit at 710.84 K."},
      {"negative nozzle efficiency",
       {{"eta_nozz", -0.5}},
       "math domain error: square root of eta_nozz=-0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record p = default_params();
    for (const auto& [key, value] : c.changes) p.set(key, value);
    lines_.clear();
    EXPECT_THROW_MSG(tp::run_analysis(p, writer_), ValueError, c.message);
    // The two banners were written; no area line was.
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1],
              "--- Calculating Reference Area and Design Core Throat Area (Design Point) ---\n");
  }
}

// A zero efficiency is refused as a ValueError, but a tiny positive one gets past that check and
// drives the compressor power beyond the range of a double, which must raise its own error type
// rather than carry infinity onwards.
TEST_F(TurbopropRun, compressor_power_overflow_raises) {
  Record p = default_params();
  p.set("eta_comp_p", 1e-5);
  EXPECT_THROW(tp::run_analysis(p, writer_), OverflowError);
}

TEST_F(TurbopropRun, design_turbine_warning_shows_the_estimate_in_use) {
  Record p = default_params();
  // Zero passes leave the turbine iteration at its first estimate. It is the same for the design
  // point and the sweep, so the value stored at point (0, 0) can stand in for the design value the
  // warning prints.
  p.set("max_iter_turb", 0.0);
  const RunOutput r = run(p);
  // No pass is made anywhere: design and operating points keep the first estimate.
  const double Tt4 = r.results.array("Tt")(0, 0, 4);
  // The warning comes third, after the two banners and ahead of the area lines.
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[2], "Warning (Design St4): Turbine Tt4_d iteration did not converge. Using " +
                            text::fixed(Tt4, 2) + "K.\n");
  // Finding the text at position 0 means that the line starts with it.
  EXPECT_EQ(r.lines[3].rfind(" Calculated Ref Area A0: ", 0), 0u);
}

// --- Point protocol ---

TEST_F(TurbopropRun, a_failed_point_ends_the_mach_sweep_of_its_altitude) {
  // With no diffuser pressure recovery every point fails at station 1.
  Record p = default_params();
  p.set("eta_diff", 0.0);
  const RunOutput r = run(p);
  const Record& res = r.results;
  const Array &Tt = res.array("Tt"), &Pt = res.array("Pt"), &M = res.array("M");
  for (std::size_t i = 0; i < 21; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::isfinite(Tt(i, 0, 0)));
    EXPECT_TRUE(std::isfinite(res.array("ma_core")(i, 0)));
    // Total temperature passes through the diffuser unchanged while total pressure becomes 0. Both
    // are stored before the Mach solution fails on the zero pressure.
    EXPECT_EQ(Tt(i, 0, 1), Tt(i, 0, 0));
    EXPECT_EQ(Pt(i, 0, 1), 0.0);
    EXPECT_TRUE(std::isnan(M(i, 0, 1)));
    EXPECT_TRUE(std::isnan(res.array("F_total")(i, 0)));
    for (std::size_t j = 1; j < 13; ++j) {
      for (std::size_t s = 0; s < 6; ++s) EXPECT_TRUE(std::isnan(Tt(i, j, s)));
      EXPECT_TRUE(std::isnan(res.array("ma_core")(i, j)));
      // A boolean array has no NaN, so a skipped point reads false here. Whether a point was
      // calculated has to be seen from the numeric arrays.
      EXPECT_FALSE(res.bools("core_choked")(i, j));
    }
  }
  // Each altitude still has its progress line.
  std::size_t progress = 0;
  // Adds 1 for each line that starts with the progress text, as the comparison result converts to
  // 0 or 1.
  for (const auto& line : r.lines) progress += line.rfind("  Completed Alt: ", 0) == 0;
  EXPECT_EQ(progress, 21u);
}

TEST_F(TurbopropRun, fuel_air_ratio_out_of_range_abandons_the_point_with_a_warning) {
  // The design point needs a little fuel; sea level at Mach 0.1 leaves the compressor hotter
  // than the turbine inlet temperature.
  Record p = default_params();
  // At the design point the compressor exit is at 710.84 K, so 720 K leaves about 9 K for the fuel
  // to supply. Sea-level air enters the compressor some 20 K warmer and leaves it well above 720
  // K.
  p.set("T4_set", 720.0);
  const RunOutput r = run(p);
  const Record& res = r.results;
  // The minus sign belongs to the prefix, so only a negative ratio matches. The digits after it
  // are left open.
  const std::string prefix = "Warn [St3 Comb, Alt=0, M0=0.10]: Fuel-air ratio out of range (f=-";
  const std::string suffix = "). Point abandoned.\n";
  bool found = false;
  for (const auto& line : r.lines) {
    if (line.rfind(prefix, 0) == 0) {
      found = true;
      EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_GT(res.array("Tt")(0, 0, 2), 720.0);
  // Station 3 totals are stored before the fuel-air ratio is checked; fuel flow and the station
  // Mach number come after it and stay NaN.
  EXPECT_EQ(res.array("Tt")(0, 0, 3), 720.0);
  EXPECT_TRUE(std::isfinite(res.array("Pt")(0, 0, 3)));
  EXPECT_TRUE(std::isnan(res.array("mf")(0, 0)));
  EXPECT_TRUE(std::isnan(res.array("M")(0, 0, 3)));
  // The next Mach number at sea level is skipped, since the abandoned point ends the row.
  EXPECT_TRUE(std::isnan(res.array("ma_core")(0, 1)));
  // The design point itself is still met.
  const std::size_t i = index_of(res.array("Alt_vec"), 5000.0);
  const std::size_t j = index_of(res.array("Mach_vec"), 0.5);
  EXPECT_NEAR(res.array("F_total")(i, j), 20000.0, 1e-6);
}

TEST_F(TurbopropRun, a_choked_duct_gives_mach_one_and_the_point_goes_on) {
  Record p = default_params();
  // The duct at station 2 takes its size from A3, so this ratio leaves far too little area for the
  // flow. Unlike a failed point, a choked one goes on with Mach 1.
  p.set("area_ratio_A3A0", 0.005);
  const RunOutput r = run(p);
  const Array& M = r.results.array("M");
  EXPECT_EQ(M(0, 0, 2), 1.0);
  EXPECT_TRUE(std::isfinite(r.results.array("Ps")(0, 0, 2)));
  EXPECT_TRUE(std::isfinite(r.results.array("F_total")(0, 0)));
  const std::string warning =
      "Warn [St2 Mach, Alt=0, M0=0.10]: Choked, mass flow exceeds the station's capacity. "
      "Using M=1.0000.\n";
  // Other points choke too and add their own warnings, so the line is searched for rather than
  // expected at a fixed place.
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), warning), r.lines.end());
}

// --- Station routines ---

TEST(turboprop_throat_area, choked_area_and_invalid_inputs) {
  struct Case {
    const char* name;
    double mdot, Pt, Tt, gamma, R;
    double expected;  // NaN: expect NaN
    double tol;
  };
  const double big = std::numeric_limits<double>::max();
  // The reference is mdot * sqrt(R * Tt / gamma) / Pt * 1.2^3 = 243.04 / 101325 * 1.728, about
  // 0.0041448. Area grows in proportion to flow and falls with pressure, which gives the next two
  // values. Zero flow with zero pressure expects NaN, so the state must be checked before the
  // shortcut for negligible flow. The last case has finite inputs whose quotient overflows.
  const std::vector<Case> cases = {
      {"reference", 1.0, 101325.0, 288.15, 1.4, 287.0, 0.0041449, 1e-7},
      {"double flow", 2.0, 101325.0, 288.15, 1.4, 287.0, 0.0082898, 2e-7},
      {"double pressure", 1.0, 202650.0, 288.15, 1.4, 287.0, 0.00207245, 1e-7},
      {"zero flow", 0.0, 101325.0, 288.15, 1.4, 287.0, 0.0, 0.0},
      {"negligible flow", 5e-10, 101325.0, 288.15, 1.4, 287.0, 0.0, 0.0},
      {"negative flow", -0.001, 101325.0, 288.15, 1.4, 287.0, kNaN, 0.0},
      {"zero flow, zero pressure", 0.0, 0.0, 288.15, 1.4, 287.0, kNaN, 0.0},
      {"zero temperature", 1.0, 101325.0, 0.0, 1.4, 287.0, kNaN, 0.0},
      {"zero gas constant", 1.0, 101325.0, 288.15, 1.4, 0.0, kNaN, 0.0},
      {"gamma 1", 1.0, 101325.0, 288.15, 1.0, 287.0, kNaN, 0.0},
      {"gamma 1 + 5e-10", 1.0, 101325.0, 288.15, 1.0 + 5e-10, 287.0, kNaN, 0.0},
      {"NaN flow", kNaN, 101325.0, 288.15, 1.4, 287.0, kNaN, 0.0},
      {"infinite pressure", 1.0, kInf, 288.15, 1.4, 287.0, kNaN, 0.0},
      {"minus infinite temperature", 1.0, 101325.0, -kInf, 1.4, 287.0, kNaN, 0.0},
      {"NaN gamma", 1.0, 101325.0, 288.15, kNaN, 287.0, kNaN, 0.0},
      {"infinite gas constant", 1.0, 101325.0, 288.15, 1.4, kInf, kNaN, 0.0},
      {"flow over pressure overflows", big, 1e-300, 288.15, 1.4, 287.0, kNaN, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double a = tp::_calculate_throat_area(c.mdot, c.Pt, c.Tt, c.gamma, c.R);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(a)) << a;
    } else {
      EXPECT_NEAR(a, c.expected, c.tol);
    }
  }
  // The exponent grows without limit as gamma nears 1, yet the power tends to sqrt(e), about 1.65.
  // A gamma of 1 + 1e-6 must therefore still give an area, while the table refuses 1 + 5e-10.
  const double near_one = tp::_calculate_throat_area(1.0, 101325.0, 288.15, 1.0 + 1e-6, 287.0);
  EXPECT_TRUE(std::isfinite(near_one));
  EXPECT_GT(near_one, 0.0);
}

TEST(turboprop_static_props, branches) {
  // Reference state of air at Mach 0.5.
  const tp::StaticProps ref = tp::calculate_static_props(0.5, 288.15, 101325.0);
  EXPECT_NEAR(ref.Ts, 274.42, 0.01);
  EXPECT_NEAR(ref.Ps / 101325.0, 0.84297, 1e-5);
  EXPECT_NEAR(ref.gamma, 1.40051, 1e-5);
  // Exact equality ties the returned cp to the returned static temperature, not to the total
  // temperature or an earlier estimate.
  EXPECT_EQ(ref.cp, turboprop_helpers::get_cp_gamma_air(ref.Ts).cp);

  // Mach 0 returns the total state with the properties at the total temperature.
  for (const char* gas : {"air", "hot"}) {
    SCOPED_TRACE(gas);
    const tp::StaticProps s = tp::calculate_static_props(0.0, 1200.0, 5e5, gas);
    const GasProperties g = std::string(gas) == "air" ? turboprop_helpers::get_cp_gamma_air(1200.0)
                                                      : turboprop_helpers::get_cp_gamma_hot(1200.0);
    // No tolerance here: at Mach 0 the totals must come back bit for bit.
    EXPECT_EQ(s.Ts, 1200.0);
    EXPECT_EQ(s.Ps, 5e5);
    EXPECT_EQ(s.cp, g.cp);
    EXPECT_EQ(s.gamma, g.gamma);
  }
  // Any text other than "air" selects the combustion-gas table.
  const tp::StaticProps hot = tp::calculate_static_props(0.5, 1500.0, 5e5, "hot");
  const tp::StaticProps other = tp::calculate_static_props(0.5, 1500.0, 5e5, "gas");
  const tp::StaticProps air = tp::calculate_static_props(0.5, 1500.0, 5e5);
  EXPECT_EQ(hot.Ts, other.Ts);
  // At 1500 K the two tables differ enough to change the static temperature, which shows that the
  // gas argument takes effect.
  EXPECT_NE(hot.Ts, air.Ts);

  // Supersonic Mach numbers use the same relations.
  const tp::StaticProps sup = tp::calculate_static_props(1.5, 288.15, 101325.0);
  EXPECT_TRUE(std::isfinite(sup.Ps));
  EXPECT_LT(sup.Ts, ref.Ts);

  // Inputs that give no state.
  struct Bad {
    const char* name;
    double M, Tt, Pt;
  };
  for (const Bad& b : std::vector<Bad>{{"NaN Mach", kNaN, 288.15, 101325.0},
                                       {"infinite Mach", kInf, 288.15, 101325.0},
                                       {"negative Mach", -0.1, 288.15, 101325.0},
                                       {"zero temperature", 0.5, 0.0, 101325.0},
                                       {"NaN pressure", 0.5, 288.15, kNaN},
                                       {"zero pressure", 0.5, 288.15, 0.0}}) {
    SCOPED_TRACE(b.name);
    const tp::StaticProps s = tp::calculate_static_props(b.M, b.Tt, b.Pt);
    // The four fields become NaN together, so a caller can test one of them to learn that there is
    // no state.
    EXPECT_TRUE(std::isnan(s.Ts) && std::isnan(s.Ps) && std::isnan(s.cp) && std::isnan(s.gamma));
  }
  // A total temperature above the table stays finite.
  const tp::StaticProps hotter = tp::calculate_static_props(0.5, 4000.0, 101325.0, "hot");
  EXPECT_TRUE(std::isfinite(hotter.Ts) && std::isfinite(hotter.Ps));
}

// Calls the station solver directly with a small area record. A3 is left out of it, which the
// missing-key test relies on.
class TurbopropMachStation : public ::testing::Test {
 protected:
  TurbopropMachStation() {
    areas_.set("A0", 0.02);
    areas_.set("A1", 0.01);
    params_ = default_params();
  }
  // The defaults describe sea-level air through A1. Altitude 5000 and Mach 0.5 are fixed in the
  // call and show up in the warning texts, so the expected messages contain them too.
  double solve(double mdot, double Pt = 101325.0, double Tt = 288.15, double R = 287.0,
               int area_idx = 1, const char* gas = "air") {
    return tp::iterate_mach_station(area_idx, mdot, Pt, Tt, 1, params_, areas_, 5000.0, 0.5, R,
                                    writer_, gas);
  }
  // Air flow [kg/s] through A1 at Mach M with sea-level totals.
  static double flow_at(double M) {
    const tp::StaticProps s = tp::calculate_static_props(M, 288.15, 101325.0);
    return s.Ps / (287.0 * s.Ts) * std::sqrt(s.gamma * 287.0 * s.Ts) * M * 0.01;
  }
  Record areas_;
  Record params_;
  std::vector<std::string> lines_;
  ConsoleWriter writer_ = [this](const std::string& s) { lines_.push_back(s); };
};

TEST_F(TurbopropMachStation, converged_mach_number_satisfies_continuity) {
  for (double mdot : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(mdot);
    lines_.clear();
    const double M = solve(mdot);
    EXPECT_TRUE(lines_.empty());
    ASSERT_GT(M, 0.0);
    ASSERT_LT(M, 1.0);
    // The Mach number is put back into continuity and must return the requested flow within 5
    // parts in 100000.
    EXPECT_NEAR(flow_at(M) / mdot, 1.0, 5e-5);
  }
  // The hot table gives another Mach number for the same state.
  EXPECT_NE(solve(1.0, 101325.0, 1500.0, 287.0, 1, "hot"), solve(1.0, 101325.0, 1500.0));
}

TEST_F(TurbopropMachStation, early_results_are_silent) {
  struct Case {
    const char* name;
    double mdot, Pt;
    double expected;  // NaN: expect NaN
  };
  for (const Case& c : std::vector<Case>{{"zero flow", 0.0, 101325.0, 0.0},
                                         {"negligible flow", 5e-10, 101325.0, 0.0},
                                         {"negative flow", -0.001, 101325.0, kNaN},
                                         {"NaN pressure", 1.0, kNaN, kNaN},
                                         {"infinite pressure", 1.0, kInf, kNaN},
                                         {"zero pressure", 1.0, 0.0, kNaN}}) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    const double M = solve(c.mdot, c.Pt);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(M));
    } else {
      EXPECT_EQ(M, c.expected);
    }
    EXPECT_TRUE(lines_.empty());
  }
  // The early results need no iteration settings.
  params_.set("max_iter", kNaN);
  EXPECT_EQ(solve(0.0), 0.0);
}

TEST_F(TurbopropMachStation, missing_area_key_is_reported) {
  // The first argument picks the area, A3, and the fifth is the station number printed, St2. The
  // missing key gives a message and NaN instead of an exception.
  const double M = tp::iterate_mach_station(3, 1.0, 101325.0, 288.15, 2, params_, areas_, 5000.0,
                                            0.5, 287.0, writer_);
  EXPECT_TRUE(std::isnan(M));
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "Error [St2 Mach, Alt=5000, M0=0.50]: Area key 'A3' not found in "
                        "Areas_local dict.\n"});
}

TEST_F(TurbopropMachStation, iteration_settings_and_non_convergence) {
  const std::string warn_half =
      "Warn [St1 Mach, Alt=5000, M0=0.50]: Iteration did not converge (M~0.5000).\n";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> settings;
    double R;
    double expected;  // NaN: only a finite value is expected
    std::vector<std::string> lines;
  };
  // The iteration starts at 0.5, so that is what comes back if no pass is completed. With a
  // tolerance of 1 the first check already accepts the start value, which counts as converged and
  // prints nothing.
  const std::vector<Case> cases = {
      {"no passes", {{"max_iter", 0.0}}, 287.0, 0.5, {warn_half}},
      {"negative pass limit", {{"max_iter", -3.0}}, 287.0, 0.5, {warn_half}},
      {"tolerance of 1 converges at once", {{"tolerance", 1.0}}, 287.0, 0.5, {}},
      {"zero gas constant breaks off the first pass", {}, 0.0, 0.5, {warn_half}},
      {"negative gas constant breaks off the first pass", {}, -287.0, 0.5, {warn_half}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the defaults so that settings from one case do not leak into the next.
    params_ = default_params();
    for (const auto& [key, value] : c.settings) params_.set(key, value);
    lines_.clear();
    EXPECT_EQ(solve(1.0, 101325.0, 288.15, c.R), c.expected);
    EXPECT_EQ(lines_, c.lines);
  }

  // Defaults when the settings are absent: 50 passes, tolerance 1e-6.
  params_.erase("max_iter");
  params_.erase("tolerance");
  lines_.clear();
  const double M_default = solve(1.0);
  EXPECT_TRUE(lines_.empty());
  params_ = default_params();
  EXPECT_EQ(solve(1.0), M_default);

  // A negative tolerance never converges: the pass limit is reached with a warning.
  params_.set("tolerance", -1.0);
  lines_.clear();
  const double M_neg = solve(1.0);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Warn [St1 Mach, Alt=5000, M0=0.50]: Iteration did not converge (M~" +
                           text::fixed(M_neg, 4) + ").\n");
  EXPECT_NEAR(M_neg, M_default, 1e-5);
}

TEST_F(TurbopropMachStation, flow_beyond_capacity_is_choked_at_mach_one) {
  const std::string choked =
      "Warn [St1 Mach, Alt=5000, M0=0.50]: Choked, mass flow exceeds the station's capacity. "
      "Using M=1.0000.\n";
  // About 2.4 kg/s fit through 0.01 m² at sea-level totals.
  for (double limit : {1.0, 3.0, 50.0, 1000.0}) {
    SCOPED_TRACE(limit);
    params_.set("max_iter", limit);
    lines_.clear();
    EXPECT_EQ(solve(5.0), 1.0);
    EXPECT_EQ(lines_, std::vector<std::string>{choked});
  }
  // Just inside the capacity the iteration still converges below 1.
  params_.set("max_iter", 200.0);
  lines_.clear();
  // The capacity is 0.01 m² over the 0.0041449 m² needed per kg/s, about 2.41 kg/s, so this flow
  // uses some 95 % of it.
  const double M = solve(2.3);
  EXPECT_LT(M, 1.0);
  EXPECT_GT(M, 0.7);

  // A flow a hair beyond what passes at the upper clip, at a moderate tolerance: the pass limit
  // comes while the iterate creeps up near 0.965; continuity at the clip still asks for more.
  const double capacity = flow_at(0.9999);
  params_.set("tolerance", 1e-3);
  for (double limit : {20.0, 50.0}) {
    for (double excess : {1.001, 1.002}) {
      SCOPED_TRACE(fmt::format("{} passes, {} x capacity", limit, excess));
      params_.set("max_iter", limit);
      lines_.clear();
      // Running out of passes below Mach 1 must not be reported as plain non-convergence here; the
      // expected outcome is Mach 1 with the choked warning alone.
      EXPECT_EQ(solve(capacity * excess), 1.0);
      EXPECT_EQ(lines_, std::vector<std::string>{choked});
    }
  }
}

}  // namespace
}  // namespace orv
