// Turbojet cycle solver: record layout, console output, invariants, errors and the duct Mach
// iteration.
#include "solvers/turbojet_engine_calculations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "default_inputs.h"
#include "support/expect_throw_msg.h"
#include "thermo/turbojet_helpers.h"

namespace orv {
namespace {

namespace tj = turbojet_engine_calculations;

// NaN plays two parts here: a bad input value, and a table mark for "the result must be NaN". It
// compares unequal even to itself, so the tables are read with isnan and never with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The analysis window's default inputs, in form order.
Record default_params() { return solver_defaults::turbojet(); }

// One flight point: the default inputs at a single altitude and flight Mach number.
Record single_point(double alt, double mach) {
  // A zero step collapses a sweep to its start value, so the default mach_end and alt_end can stay
  // as they are, even when they lie below the start.
  Record p = default_params();
  p.set("alt_start", alt);
  p.set("alt_step", 0.0);
  p.set("mach_start", mach);
  p.set("mach_step", 0.0);
  return p;
}

// Result record of one run together with its console text, one entry per call of the writer,
// newline included.
struct RunOutput {
  Record r;
  std::vector<std::string> console;
};

RunOutput solve(const Record& p) {
  RunOutput out;
  // The writer captures out by reference and fills out.console while the solver is still running;
  // out.r is assigned only once the run returns. If the solver throws, the lines are lost with
  // out, so the error tests below pass their own vector.
  out.r = tj::run_analysis(p, [&](const std::string& t) { out.console.push_back(t); });
  return out;
}

std::vector<std::string> warnings(const std::vector<std::string>& console) {
  std::vector<std::string> w;
  for (const auto& line : console) {
    // rfind with start position 0 can match only at the beginning of the line, so this is a prefix
    // test and a "Warn" later in the text does not count.
    if (line.rfind("Warn", 0) == 0) w.push_back(line);
  }
  return w;
}

// The allowed error scales with the expected value: 80000 with rel 1e-6 allows 0.08. An expected
// value of zero leaves no tolerance at all.
void expect_rel(double actual, double expected, double rel) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * rel) << "expected " << expected;
}

// --- Default inputs end to end ---

class TurbojetDefaultRun : public ::testing::Test {
 protected:
  // The default grid has 13 x 15 = 195 points, so it is solved once and shared by the whole suite.
  // Tests reach it through const accessors, which keeps them independent of the order they run in.
  static void SetUpTestSuite() { result_ = new RunOutput(solve(default_params())); }
  static void TearDownTestSuite() {
    delete result_;
    result_ = nullptr;
  }
  const Record& r() const { return result_->r; }
  const std::vector<std::string>& console() const { return result_->console; }
  static RunOutput* result_;
};
RunOutput* TurbojetDefaultRun::result_ = nullptr;

// Pins the record as an interface: the names, their iteration order and the array shapes. Adding,
// renaming or moving a key in the solver must be matched here.
TEST_F(TurbojetDefaultRun, record_has_the_keys_shapes_and_areas_in_order) {
  const std::vector<std::string> keys = {"Mach_vec",
                                         "Alt_vec",
                                         "F_total",
                                         "TSFC",
                                         "mf",
                                         "ma_total",
                                         "M",
                                         "Ts",
                                         "Ps",
                                         "Tt",
                                         "Pt",
                                         "Cp",
                                         "Gamma",
                                         "AR_calc",
                                         "A_exit_calc",
                                         "A_throat_calc",
                                         "Station2_Choked",
                                         "Nozzle_Choked_At_Throat",
                                         "Pt_loss_inlet_actual",
                                         "Actual_Areas",
                                         "Fixed_A_throat_engine"};
  std::vector<std::string> got;
  // Record keys are variants. std::get throws on a key that is not a string, so such a key fails
  // the test as well.
  for (const auto& [key, value] : r()) got.push_back(std::get<std::string>(key));
  EXPECT_EQ(got, keys);

  const Array& mach = r().array("Mach_vec");
  // Mach runs from 0.5 to 1.2 in steps of 0.05, which gives 0.7 / 0.05 + 1 = 15 values. The ASSERT
  // stops the test before a shorter vector could be indexed at 14.
  ASSERT_EQ(mach.shape(), Shape{15});
  EXPECT_DOUBLE_EQ(mach(0), 0.5);
  EXPECT_NEAR(mach(14), 1.2, 1e-12);
  const Array& alt = r().array("Alt_vec");
  ASSERT_EQ(alt.shape(), Shape{13});
  // Multiples of 1000 are exact in binary, so the altitudes can be compared with EXPECT_EQ, while
  // the last Mach number needs a tolerance.
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(alt(i), 1000.0 * static_cast<double>(i));

  for (const char* k : {"F_total", "TSFC", "mf", "ma_total", "AR_calc", "A_exit_calc",
                        "A_throat_calc", "Pt_loss_inlet_actual"}) {
    EXPECT_EQ(r().array(k).shape(), (Shape{13, 15})) << k;
  }
  // The third axis holds six station slots: 0 is the freestream, 1 to 4 are the duct stations with
  // areas A2 to A5, and 5 is the nozzle exit.
  for (const char* k : {"M", "Ts", "Ps", "Tt", "Pt", "Cp", "Gamma"}) {
    EXPECT_EQ(r().array(k).shape(), (Shape{13, 15, 6})) << k;
  }
  EXPECT_EQ(r().bools("Station2_Choked").shape(), (Shape{13, 15}));
  EXPECT_EQ(r().bools("Nozzle_Choked_At_Throat").shape(), (Shape{13, 15}));

  const Record& areas = r().record("Actual_Areas");
  std::vector<std::string> area_keys;
  for (const auto& [key, value] : areas) area_keys.push_back(std::get<std::string>(key));
  EXPECT_EQ(area_keys, (std::vector<std::string>{"A0", "A2", "A3", "A4", "A5", "A_throat_fixed"}));
  const double A0 = areas.number("A0");
  EXPECT_GT(A0, 0.0);
  // The default area ratios show up here as plain factors of A0, so a changed default input must
  // be changed here too.
  EXPECT_DOUBLE_EQ(areas.number("A2"), 1.2 * A0);
  EXPECT_DOUBLE_EQ(areas.number("A3"), 0.5 * A0);
  EXPECT_DOUBLE_EQ(areas.number("A4"), 0.5 * A0);
  EXPECT_DOUBLE_EQ(areas.number("A5"), 0.85 * A0);
  EXPECT_EQ(areas.number("A_throat_fixed"), r().number("Fixed_A_throat_engine"));
}

TEST_F(TurbojetDefaultRun, console_shows_banners_sizing_and_every_altitude_in_order) {
  const Record& areas = r().record("Actual_Areas");
  // The whole console is compared, so this also pins that the default run prints no warning: one
  // extra line anywhere breaks the match.
  std::vector<std::string> expected = {
      "--- Starting Turbojet Analysis Calculations ---\n",
      "--- Calculating Reference Area A0 and Fixed Nozzle Throat Area (Design Point) ---\n",
      " Scaled Reference Engine Inlet Area A0: " + text::fixed(areas.number("A0"), 4) + " m^2\n",
      " Scaling: Fixed Engine Nozzle Throat Area (At_fixed): " +
          text::fixed(areas.number("A_throat_fixed"), 4) + " m^2\n",
      "--- Starting Main Off-Design Analysis Loop ---\n"};
  for (int alt = 0; alt <= 12000; alt += 1000) {
    expected.push_back("Completed Altitude: " + std::to_string(alt) + " m\n");
  }
  expected.push_back("--- Main Analysis Loop Completed ---\n");
  EXPECT_EQ(console(), expected);
}

// The grid point at 5000 m and Mach 0.9 repeats the design cycle with the capture area sized
// for it, so it delivers the target thrust.
TEST_F(TurbojetDefaultRun, design_point_on_the_grid_delivers_the_target_thrust) {
  // Row 5 is 5 * 1000 = 5000 m and column 8 is 0.5 + 8 * 0.05 = 0.9. The two ASSERTs catch a
  // change of the default grid that would move the design point to other indices.
  const std::size_t i = 5, j = 8;
  ASSERT_EQ(r().array("Alt_vec")(i), 5000.0);
  ASSERT_NEAR(r().array("Mach_vec")(j), 0.9, 1e-12);
  expect_rel(r().array("F_total")(i, j), 80000.0, 1e-6);
  const IsaResult isa = turbojet_helpers::isa_atmosphere(5000.0);
  expect_rel(r().array("ma_total")(i, j),
             isa.rho * 0.9 * isa.a * r().record("Actual_Areas").number("A0"), 1e-9);
}

TEST_F(TurbojetDefaultRun, every_point_is_complete_and_consistent) {
  const Array& alt = r().array("Alt_vec");
  const Array& mach = r().array("Mach_vec");
  const Array& F = r().array("F_total");
  const Array& tsfc = r().array("TSFC");
  const Array& mf = r().array("mf");
  const Array& ma = r().array("ma_total");
  const Array& M = r().array("M");
  const Array& Ts = r().array("Ts");
  const Array& Ps = r().array("Ps");
  const Array& Tt = r().array("Tt");
  const Array& Pt = r().array("Pt");
  const Array& Cp = r().array("Cp");
  const Array& Gamma = r().array("Gamma");
  const Array& AR = r().array("AR_calc");
  const Array& Ae = r().array("A_exit_calc");
  const Array& At = r().array("A_throat_calc");
  const Array& loss = r().array("Pt_loss_inlet_actual");
  const BoolArray& choked2 = r().bools("Station2_Choked");
  const Record& areas = r().record("Actual_Areas");
  // Entry s - 1 belongs to station slot s. Slot 0 is left out because the freestream is not held
  // to a duct area.
  const double duct_area[4] = {areas.number("A2"), areas.number("A3"), areas.number("A4"),
                               areas.number("A5")};
  // Must equal the gas constant of the default inputs, or the continuity and thrust checks below
  // drift away from the solver.
  const double R = 287.0;

  for (std::size_t i = 0; i < 13; ++i) {
    for (std::size_t j = 0; j < 15; ++j) {
      SCOPED_TRACE(testing::Message() << "alt " << alt(i) << " mach " << mach(j));
      ASSERT_TRUE(std::isfinite(F(i, j)));
      EXPECT_GT(F(i, j), 0.0);
      // Fuel flow per second times 3600 gives fuel per hour for each unit of thrust.
      EXPECT_DOUBLE_EQ(tsfc(i, j), mf(i, j) * 3600.0 / F(i, j));

      // Slot 0 is the freestream state, with the Mach term (gamma - 1)/2 · M² bit for bit.
      const IsaResult isa = turbojet_helpers::isa_atmosphere(alt(i));
      const GasProperties air0 = turbojet_helpers::get_cp_gamma_air(isa.T);
      // Mach is squared first, in its own parentheses. Floating-point products depend on grouping,
      // so (gamma - 1) / 2 * M * M could differ in the last bit and break the exact comparisons of
      // Tt and Pt.
      const double mt = (air0.gamma - 1.0) / 2.0 * (mach(j) * mach(j));
      EXPECT_EQ(Ts(i, j, 0), isa.T);
      EXPECT_EQ(Ps(i, j, 0), isa.P);
      EXPECT_EQ(M(i, j, 0), mach(j));
      EXPECT_EQ(Tt(i, j, 0), isa.T * (1.0 + mt));
      EXPECT_EQ(Pt(i, j, 0), isa.P * std::pow(1.0 + mt, air0.gamma / (air0.gamma - 1.0)));
      EXPECT_EQ(Cp(i, j, 0), air0.cp);
      EXPECT_EQ(Gamma(i, j, 0), air0.gamma);
      EXPECT_DOUBLE_EQ(ma(i, j), isa.rho * mach(j) * isa.a * areas.number("A0"));

      // Inlet recovery, with the normal-shock loss above Mach 1.
      const double shock =
          mach(j) > 1.0 ? turbojet_helpers::normal_shock_relations(mach(j), air0.gamma).Pt_ratio
                        : 1.0;
      // The recorded loss holds the shock ratio and the 0.96 factor only. The further 0.95 enters
      // the station total pressure on the next line and is not part of the recorded value.
      EXPECT_DOUBLE_EQ(loss(i, j), shock * 0.96);
      EXPECT_DOUBLE_EQ(Pt(i, j, 1), Pt(i, j, 0) * loss(i, j) * 0.95);
      EXPECT_EQ(Tt(i, j, 3), 1700.0);

      // Duct stations: continuity through the fixed areas.
      const double f = mf(i, j) / ma(i, j);
      EXPECT_GT(f, 0.0);
      // 0.08 is the largest fuel-air ratio the solver accepts; beyond it the point is skipped with
      // a warning.
      EXPECT_LE(f, 0.08);
      // Fuel joins between slots 2 and 3, so the compressor stations carry the air flow alone and
      // the turbine stations carry air plus fuel, ma * (1 + f).
      const double flow[4] = {ma(i, j), ma(i, j), ma(i, j) * (1 + f), ma(i, j) * (1 + f)};
      for (std::size_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE(testing::Message() << "slot " << s);
        ASSERT_GE(M(i, j, s), 0.0);
        ASSERT_LE(M(i, j, s), 1.0);
        // Static state: Ts with the gamma at Tt, Ps with the gamma at Ts.
        const auto props = [&](double T) {
          // Slots 1 and 2 lie ahead of the burner and use air properties; slots 3 and 4 use those
          // of the hot gas.
          return s <= 2 ? turbojet_helpers::get_cp_gamma_air(T)
                        : turbojet_helpers::get_cp_gamma_hot(T);
        };
        // The order matters for the exact comparisons: gamma at Tt gives Ts, and only then does
        // gamma at Ts give Ps. Using one gamma for both would change the result.
        const double gt = props(Tt(i, j, s)).gamma;
        const double m2 = M(i, j, s) * M(i, j, s);
        EXPECT_EQ(Ts(i, j, s), Tt(i, j, s) / (1.0 + (gt - 1.0) / 2.0 * m2));
        EXPECT_EQ(Gamma(i, j, s), props(Ts(i, j, s)).gamma);
        EXPECT_EQ(Cp(i, j, s), props(Ts(i, j, s)).cp);
        const double gs = Gamma(i, j, s);
        EXPECT_EQ(Ps(i, j, s),
                  Pt(i, j, s) / std::pow(1.0 + (gs - 1.0) / 2.0 * m2, gs / (gs - 1.0)));
        // At a choked inlet Mach is set to 1 instead of being solved from the flow, so the fixed
        // area need not pass the full flow and continuity is not checked. The continue skips only
        // this slot; its static state is already checked, and the nozzle checks still follow.
        if (s == 1 && choked2(i, j)) {
          EXPECT_EQ(M(i, j, s), 1.0);
          continue;
        }
        const double rho = Ps(i, j, s) / (R * Ts(i, j, s));
        const double V = M(i, j, s) * std::sqrt(Gamma(i, j, s) * R * Ts(i, j, s));
        // The half-percent margin is needed because the station Mach number comes from an
        // iteration that stops at a tolerance, not from a closed formula.
        expect_rel(rho * V * duct_area[s - 1], flow[s - 1], 5e-3);
      }

      // Nozzle: totals pass unchanged, exit at ambient pressure, exit area from the throat.
      EXPECT_EQ(Tt(i, j, 5), Tt(i, j, 4));
      EXPECT_EQ(Pt(i, j, 5), Pt(i, j, 4));
      EXPECT_EQ(Ps(i, j, 5), isa.P);
      EXPECT_GE(Pt(i, j, 4), isa.P);
      EXPECT_DOUBLE_EQ(Ae(i, j), At(i, j) * AR(i, j));
      // The throat chokes once total over ambient pressure reaches ((g + 1) / 2)^(g / (g - 1)),
      // about 1.83 for g = 1.3. Gamma is taken at the nozzle total temperature, and the comparison
      // allows 1e-4 below the limit, so a ratio just short of it counts as choked.
      const double g5 = turbojet_helpers::get_cp_gamma_hot(Tt(i, j, 4)).gamma;
      const double npr_crit = std::pow((g5 + 1.0) / 2.0, g5 / (g5 - 1.0));
      EXPECT_EQ(r().bools("Nozzle_Choked_At_Throat")(i, j),
                std::max(1.0, Pt(i, j, 4) / isa.P) >= npr_crit - 1e-4);
      // The stored exit Mach number and temperature describe the flow before the nozzle loss. The
      // 0.98 scales the kinetic energy, so the velocity takes its square root.
      const double V_exit =
          M(i, j, 5) * std::sqrt(Gamma(i, j, 5) * R * Ts(i, j, 5)) * std::sqrt(0.98);
      // Net thrust is the exit momentum of air and fuel minus the ram drag of the incoming air.
      // There is no pressure term because the exit is at ambient pressure.
      expect_rel(F(i, j), ma(i, j) * (1 + f) * V_exit - ma(i, j) * mach(j) * isa.a, 1e-9);
    }
  }
}

TEST(turbojet_run, choked_compressor_inlet_is_flagged_and_the_point_goes_on) {
  Record p = default_params();
  // The default ratio is 1.2, so 0.3 leaves a quarter of the area for the same capture flow, too
  // little at some grid points.
  p.set("area_ratio_A2A0", 0.3);
  const RunOutput out = solve(p);
  const BoolArray& choked = out.r.bools("Station2_Choked");
  std::size_t count = 0;
  for (std::size_t c = 0; c < choked.size(); ++c) {
    if (!choked(c)) continue;
    ++count;
    // Flat indexing: point c owns the six values from c * 6 onward, so c * 6 + 1 is its slot 1.
    // This relies on the station axis being the last and fastest one.
    EXPECT_EQ(out.r.array("M")(c * 6 + 1), 1.0);
    EXPECT_TRUE(std::isfinite(out.r.array("F_total")(c)));
  }
  // Without a choked point the loop above would check nothing and still pass.
  EXPECT_GT(count, 0u);
}

// --- Inputs ---

TEST(turbojet_run, sweep_vectors_follow_start_step_and_end) {
  struct Row {
    const char* name;
    const char* prefix;  // "mach" or "alt"
    double start, end, step;
    std::vector<double> expected;
  };
  // The end value limits the sweep but need not be hit: from 0 in steps of 300 the values are 0,
  // 300, 600 and 900, since 1200 would pass 1000. A descending sweep includes its end in the same
  // way as a rising one.
  const std::vector<Row> rows = {
      {"zero step ignores a lower end", "mach", 0.8, 0.2, 0.0, {0.8}},
      {"step of 5e-9 counts as zero", "mach", 0.8, 1.2, 5e-9, {0.8}},
      {"start equal to end", "mach", 0.7, 0.7, 0.1, {0.7}},
      {"uneven step stops before the end", "alt", 0.0, 1000.0, 300.0, {0, 300, 600, 900}},
      {"negative step descends",
       "alt",
       12000,
       0,
       -1000,
       {12000, 11000, 10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both axes start as single values, and the row then replaces start, end and step of one of
    // them. The other stays at length 1, which keeps the run small.
    Record p = single_point(5000.0, 0.8);
    const std::string pre = row.prefix;
    p.set(pre + "_start", row.start);
    p.set(pre + "_end", row.end);
    p.set(pre + "_step", row.step);
    const Record r = tj::run_analysis(p, ConsoleWriter{});  // an empty writer is allowed
    const Array& v = r.array(pre == "mach" ? "Mach_vec" : "Alt_vec");
    ASSERT_EQ(v.shape(), Shape{row.expected.size()});
    for (std::size_t k = 0; k < row.expected.size(); ++k) EXPECT_DOUBLE_EQ(v(k), row.expected[k]);
    EXPECT_EQ(r.array("F_total").shape(),
              (Shape{r.array("Alt_vec").size(), r.array("Mach_vec").size()}));
  }

  Record p = default_params();
  // The step 0.05 is not exact in binary, yet the end value 1.2 has to survive rounding as the
  // fifteenth point.
  p.set("mach_end", 1.2);
  const Record r = tj::run_analysis(p, ConsoleWriter{});
  EXPECT_EQ(r.array("Mach_vec").size(), 15u);
}

TEST(turbojet_run, single_point_gives_one_by_one_grids) {
  const RunOutput out = solve(single_point(3000.0, 0.7));
  EXPECT_EQ(out.r.array("Mach_vec").shape(), Shape{1});
  EXPECT_EQ(out.r.array("Alt_vec").shape(), Shape{1});
  EXPECT_EQ(out.r.array("F_total").shape(), (Shape{1, 1}));
  EXPECT_EQ(out.r.array("Pt").shape(), (Shape{1, 1, 6}));
  EXPECT_GT(out.r.array("F_total")(0, 0), 0.0);
  // The altitude line is second from last because the closing banner of the main loop always
  // follows it.
  EXPECT_EQ(out.console.at(out.console.size() - 2), "Completed Altitude: 3000 m\n");
}

TEST(turbojet_run, refuses_invalid_inputs_with_their_texts) {
  // Tells how far the run came before the error: empty means it was refused before the first line
  // was written, design_only means it failed after the opening banners but before the off-design
  // loop.
  enum class Console { empty, design_only };
  struct Row {
    const char* text;
    std::function<void(Record&)> change;
    Console console;
  };
  // A negative step from a lower start to a higher end yields no values, hence the vector errors.
  // Ratios of NaN and infinity get past the positivity check and are refused only once the area
  // itself has been computed, so those rows expect design_only.
  const std::vector<Row> rows = {
      {"Mach vector construction failed.", [](Record& p) { p.set("mach_step", -0.05); },
       Console::empty},
      {"Altitude vector construction failed.", [](Record& p) { p.set("alt_step", -1000.0); },
       Console::empty},
      {"All Ax/A0 must be positive.", [](Record& p) { p.set("area_ratio_A4A0", 0.0); },
       Console::empty},
      {"All Ax/A0 must be positive.", [](Record& p) { p.set("area_ratio_A2A0", -1.0); },
       Console::empty},
      {"Design Mach cannot be negative.", [](Record& p) { p.set("mach_des", -0.1); },
       Console::design_only},
      {"Invalid gamma_t2_d or eta_comp_p for design St3.",
       [](Record& p) { p.set("eta_comp_p", 0.0); }, Console::design_only},
      {"Nozzle efficiency eta_nozz cannot be negative (-0.5).",
       [](Record& p) { p.set("eta_nozz", -0.5); }, Console::design_only},
      {"Calculated area 'A3' is invalid (nan).", [](Record& p) { p.set("area_ratio_A3A0", kNaN); },
       Console::design_only},
      {"Calculated area 'A5' is invalid (inf).", [](Record& p) { p.set("area_ratio_A5A0", kInf); },
       Console::design_only},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Record p = default_params();
    row.change(p);
    std::vector<std::string> console;
    // The console vector lives outside the call, so the lines written before the throw can still
    // be inspected.
    EXPECT_THROW_MSG(tj::run_analysis(p, [&](const std::string& t) { console.push_back(t); }),
                     ValueError, row.text);
    if (row.console == Console::empty) {
      EXPECT_TRUE(console.empty());
    } else {
      ASSERT_GE(console.size(), 2u);
      EXPECT_EQ(console[0], "--- Starting Turbojet Analysis Calculations ---\n");
      for (const auto& line : console) EXPECT_EQ(line.find("Off-Design"), std::string::npos);
    }
  }
}

// Exactly one of the two expected texts is set in each row, and it selects both the exception type
// and the message.
TEST(turbojet_run, missing_input_names_the_key_after_the_vector_checks) {
  struct Row {
    const char* missing;
    std::function<void(Record&)> change;
    const char* key_error;    // expected KeyError text, or null
    const char* value_error;  // expected ValueError text, or null
  };
  // The last row carries two errors at once: R is missing and the Mach step is negative. The
  // vector error must win, which fixes the order of the checks. KeyError texts carry the key in
  // single quotes.
  const std::vector<Row> rows = {
      {"tolerance", [](Record&) {}, "'tolerance'", nullptr},
      {"mach_start", [](Record&) {}, "'mach_start'", nullptr},
      {"area_ratio_A5A0", [](Record&) {}, "'area_ratio_A5A0'", nullptr},
      {"R", [](Record& p) { p.set("mach_step", -0.05); }, nullptr,
       "Mach vector construction failed."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.missing);
    Record p = default_params();
    p.erase(row.missing);
    row.change(p);
    std::vector<std::string> console;
    const auto call = [&] {
      tj::run_analysis(p, [&](const std::string& t) { console.push_back(t); });
    };
    if (row.key_error != nullptr) {
      EXPECT_THROW_MSG(call(), KeyError, row.key_error);
    } else {
      EXPECT_THROW_MSG(call(), ValueError, row.value_error);
    }
    // Missing keys are found before the first banner, even those such as tolerance that matter
    // only deep in the calculation.
    EXPECT_TRUE(console.empty());
  }
}

// --- Fallbacks and points that cannot be finished ---

// With no diffuser pressure every point stops after its station-2 totals.
TEST(turbojet_run, abandoned_points_keep_nan_after_their_last_written_cell) {
  Record p = default_params();
  p.set("eta_diff", 0.0);
  const RunOutput out = solve(p);
  // The design point cannot size the engine: the capture area falls back to 1 m².
  EXPECT_EQ(out.console.at(2), " Scaled Reference Engine Inlet Area A0: 1.0000 m^2\n");
  // These points are dropped silently, unlike a rejected fuel-air ratio, which prints a warning.
  EXPECT_TRUE(warnings(out.console).empty());
  // An abandoned point ends neither its altitude row nor the sweep, so all 13 altitudes still
  // report completion.
  EXPECT_EQ(
      std::count_if(out.console.begin(), out.console.end(),
                    [](const std::string& l) { return l.rfind("Completed Altitude", 0) == 0; }),
      13);
  const Record& r = out.r;
  for (std::size_t c = 0; c < 13 * 15; ++c) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(std::isfinite(r.array("ma_total")(c)));
    const double loss = r.array("Pt_loss_inlet_actual")(c);
    // Up to Mach 1 there is no shock and the loss is exactly 0.96; above it the normal-shock ratio
    // lowers the value further. eta_diff does not enter this number, so it stays finite and
    // positive here.
    if (r.array("M")(c * 6) <= 1.0) {
      EXPECT_EQ(loss, 0.96);
    } else {
      EXPECT_LT(loss, 0.96);
    }
    for (const char* k : {"M", "Ts", "Ps", "Tt", "Pt", "Cp", "Gamma"}) {
      EXPECT_TRUE(std::isfinite(r.array(k)(c * 6))) << k << " slot 0";
      for (std::size_t s = 1; s < 6; ++s) {
        // The only cells written beyond the freestream are the totals of slot 1. Every other cell
        // must still hold its initial NaN, which lets a reader of the record tell "not computed"
        // from a real zero.
        const bool written = s == 1 && (std::string(k) == "Tt" || std::string(k) == "Pt");
        EXPECT_EQ(std::isnan(r.array(k)(c * 6 + s)), !written) << k << " slot " << s;
      }
    }
    EXPECT_EQ(r.array("Pt")(c * 6 + 1), 0.0);
    for (const char* k : {"F_total", "TSFC", "mf", "AR_calc", "A_exit_calc", "A_throat_calc"}) {
      EXPECT_TRUE(std::isnan(r.array(k)(c))) << k;
    }
    // A flag cannot hold NaN, so false also stands for a point that was never computed.
    EXPECT_FALSE(r.bools("Station2_Choked")(c));
    EXPECT_FALSE(r.bools("Nozzle_Choked_At_Throat")(c));
  }
}

TEST(turbojet_run, no_nozzle_velocity_gives_ram_drag_and_nan_tsfc) {
  Record p = single_point(2000.0, 0.6);
  // Zero efficiency is accepted, while a negative one is refused. It removes the exit velocity,
  // leaving only the ram drag -ma * V0 as thrust, and the design point cannot size the engine
  // either, so A0 falls back to 1.
  p.set("eta_nozz", 0.0);
  const RunOutput out = solve(p);
  EXPECT_EQ(out.console.at(2), " Scaled Reference Engine Inlet Area A0: 1.0000 m^2\n");
  const IsaResult isa = turbojet_helpers::isa_atmosphere(2000.0);
  const double ma = out.r.array("ma_total")(0, 0);
  EXPECT_DOUBLE_EQ(out.r.array("F_total")(0, 0), -ma * 0.6 * isa.a);
  // Fuel still burns at this point, so the NaN in TSFC below comes from the thrust not being
  // positive, not from a lack of fuel flow.
  EXPECT_GT(out.r.array("mf")(0, 0), 1e-9);
  EXPECT_TRUE(std::isnan(out.r.array("TSFC")(0, 0)));
}

// Without compressor work the turbine exit stays at the turbine inlet, with the warning.
TEST(turbojet_run, zero_compressor_work_keeps_the_turbine_inlet_state) {
  Record p = single_point(0.0, 0.5);
  p.set("OPR", 1.0);
  const RunOutput out = solve(p);
  const Record& r = out.r;
  // Both passes warn, first the sizing at the design point and then the grid point. Their texts
  // differ in wording and in the number of decimals, 1700.00 against 1700.0.
  EXPECT_EQ(warnings(out.console),
            (std::vector<std::string>{
                "Warn (Design Pt St5): Turbine Tt5_d not converged. Using 1700.00K.\n",
                "Warn [St5 Tt Iter, Alt=0, M0=0.50]: Turbine Tt5 did not converge. Using "
                "1700.0K\n"}));
  EXPECT_EQ(r.array("Tt")(0, 0, 4), 1700.0);
  EXPECT_EQ(r.array("Pt")(0, 0, 4), turbojet_helpers::isa_atmosphere(0.0).P);
}

// --- Mended faults ---

TEST(turbojet_run, negative_grid_mach_flies_at_mach_zero) {
  const RunOutput negative = solve(single_point(1000.0, -0.3));
  const RunOutput zero = solve(single_point(1000.0, 0.0));
  EXPECT_EQ(negative.r.array("M")(0, 0, 0), 0.0);
  // The reported sweep vector keeps the value that was entered; only the flight state used in the
  // cycle is raised to zero.
  EXPECT_EQ(negative.r.array("Mach_vec")(0), -0.3);
  for (const char* k : {"F_total", "TSFC", "mf", "ma_total", "M", "Tt", "Pt"}) {
    EXPECT_EQ(negative.r.array(k), zero.r.array(k)) << k;
  }
  // Positive thrust needs air flow, which the default grid's rho * M * a * A0 cannot give at Mach
  // 0, so the static point must get its flow in another way.
  EXPECT_GT(zero.r.array("F_total")(0, 0), 0.0);
}

TEST(turbojet_run, rejected_fuel_air_ratio_skips_the_point) {
  struct Row {
    const char* name;
    const char* key;
    double value;
    const char* warning;
  };
  // The ratio comes from an energy balance, heat needed over heat left per unit of fuel. A 500 K
  // turbine inlet makes the heat needed negative (-0.0026). A falling LHV shrinks the divisor: at
  // 5e6 the ratio is 0.4968, above 0.08, and at 1e6 the divisor itself turns negative and gives
  // -1.3296.
  const std::vector<Row> rows = {
      {"turbine inlet below the compressor exit", "T4_set", 500.0,
       "Warn [St4 FAR, Alt=0, M0=0.50]: No valid fuel-air ratio for Tt4=500.0K (f=-0.0026). "
       "Skipping point.\n"},
      {"ratio above 0.08", "LHV", 5e6,
       "Warn [St4 FAR, Alt=0, M0=0.50]: No valid fuel-air ratio for Tt4=1700.0K (f=0.4968). "
       "Skipping point.\n"},
      {"heating value below the turbine inlet enthalpy", "LHV", 1e6,
       "Warn [St4 FAR, Alt=0, M0=0.50]: No valid fuel-air ratio for Tt4=1700.0K (f=-1.3296). "
       "Skipping point.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Record p = single_point(0.0, 0.5);
    p.set(row.key, row.value);
    const RunOutput out = solve(p);
    const std::vector<std::string> w = warnings(out.console);
    ASSERT_FALSE(w.empty());
    // The same input also goes through the design pass, which may warn first, so the grid point's
    // message is taken from the end of the list.
    EXPECT_EQ(w.back(), row.warning);
    const Record& r = out.r;
    EXPECT_TRUE(std::isfinite(r.array("M")(0, 0, 2)));  // station 3 complete
    // Total temperature and pressure of slot 3 are stored before the ratio is judged, so they
    // survive the skip, whereas Mach needs the fuel flow and stays NaN.
    EXPECT_EQ(r.array("Tt")(0, 0, 3), p.number("T4_set"));
    EXPECT_TRUE(std::isfinite(r.array("Pt")(0, 0, 3)));
    EXPECT_TRUE(std::isnan(r.array("M")(0, 0, 3)));
    for (const char* k : {"mf", "F_total", "TSFC"}) EXPECT_TRUE(std::isnan(r.array(k)(0, 0))) << k;
  }
}

TEST(turbojet_run, turbine_short_of_compressor_work_skips_the_point) {
  Record p = single_point(11000.0, 0.5);
  // Extreme inputs on purpose: the pressure ratio of 12000 asks for more work than gas at 5000 K
  // can give up, so the energy balance ends below absolute zero, at -84.5 K.
  p.set("T4_set", 5000.0);
  p.set("OPR", 12000.0);
  const RunOutput out = solve(p);
  EXPECT_EQ(warnings(out.console).back(),
            "Warn [St5 Tt Iter, Alt=11000, M0=0.50]: Turbine cannot supply the compressor work "
            "(Tt5 would be -84.5K). Skipping point.\n");
  const Record& r = out.r;
  // The fuel flow and slot 3 are complete by the time the turbine fails; everything from slot 4
  // onward stays NaN.
  EXPECT_TRUE(std::isfinite(r.array("mf")(0, 0)));
  EXPECT_TRUE(std::isfinite(r.array("M")(0, 0, 3)));
  for (const char* k : {"Tt", "Pt", "M"}) EXPECT_TRUE(std::isnan(r.array(k)(0, 0, 4))) << k;
  EXPECT_TRUE(std::isnan(r.array("F_total")(0, 0)));
  EXPECT_TRUE(std::isnan(r.array("TSFC")(0, 0)));
}

// --- Throat area and duct Mach iteration ---

TEST(turbojet_throat_area, choked_area_and_invalid_arguments) {
  struct Row {
    double mdot, Pt, Tt, gamma, R, expected;
  };
  // First row traced: sqrt(287 * 288.15 / 1.4) = 243.05, times 1.2^3 = 1.728, over 101325 gives
  // 0.0041449, and ten times the flow gives ten times the area. A flow of 5e-10 counts as zero.
  // Zero flow with a NaN pressure still gives NaN, so bad values are screened before the zero-flow
  // shortcut. Gamma within 2e-13 of 1 is refused because the exponent divides by gamma - 1.
  const std::vector<Row> rows = {
      {1.0, 101325.0, 288.15, 1.4, 287.0, 0.0041449},
      {10.0, 101325.0, 288.15, 1.4, 287.0, 0.04144893},
      {50.0, 500000.0, 1800.0, 1.3, 287.0, 0.1077161},
      {0.0, 101325.0, 288.15, 1.4, 287.0, 0.0},
      {5e-10, 101325.0, 288.15, 1.4, 287.0, 0.0},
      {-1.0, 101325.0, 288.15, 1.4, 287.0, kNaN},
      {1.0, 0.0, 288.15, 1.4, 287.0, kNaN},
      {1.0, 101325.0, 0.0, 1.4, 287.0, kNaN},
      {1.0, 101325.0, 288.15, 1.0, 287.0, kNaN},
      {1.0, 101325.0, 288.15, 1.0 + 2e-13, 287.0, kNaN},
      {1.0, 101325.0, 288.15, 1.4, 0.0, kNaN},
      {kNaN, 101325.0, 288.15, 1.4, 287.0, kNaN},
      {0.0, kNaN, 288.15, 1.4, 287.0, kNaN},
      {1.0, 101325.0, kInf, 1.4, 287.0, kNaN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.mdot << " " << row.Pt << " " << row.Tt << " " << row.gamma << " " << row.R);
    const double a = tj::_calculate_throat_area(row.mdot, row.Pt, row.Tt, row.gamma, row.R);
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(a)) << a;
    } else if (row.expected == 0.0) {
      EXPECT_EQ(a, 0.0);
    } else {
      expect_rel(a, row.expected, 1e-5);
    }
  }
}

class TurbojetMachIteration : public ::testing::Test {
 protected:
  tj::MachIterationContext ctx(double tolerance = 1e-4, std::int64_t max_iter = 500) {
    // Filled by position, so the order must match the struct: gas constant, tolerance, iteration
    // limit, writer, altitude and flight Mach. The last two appear in the warnings as Alt=11000
    // and M0=0.85. The context only points to writer_, so it must not outlive the fixture.
    return {287.0, tolerance, max_iter, &writer_, 11000.0, 0.85};
  }
  // Choked-throat area of an air flow at the station totals.
  static double a_star(double mdot, double Pt, double Tt, tj::DuctGas gas = tj::DuctGas::air) {
    // Gamma is taken at the total temperature, with the property function that matches the gas, so
    // that area ratios in the tests refer to the proper sonic area.
    const double gamma = gas == tj::DuctGas::air ? turbojet_helpers::get_cp_gamma_air(Tt).gamma
                                                 : turbojet_helpers::get_cp_gamma_hot(Tt).gamma;
    return tj::_calculate_throat_area(mdot, Pt, Tt, gamma, 287.0);
  }
  std::vector<std::string> lines_;
  // Captures this, so the lines land in the fixture object of the running test. Each test gets a
  // new one and starts with an empty list.
  ConsoleWriter writer_ = [this](const std::string& t) { lines_.push_back(t); };
};

TEST_F(TurbojetMachIteration, screening_branches) {
  const double Pt = 101325.0, Tt = 288.15;
  const double As = a_star(10.0, Pt, Tt);
  // At these totals a flow of 1 needs 0.0041449 m², so 1.2e-7 needs about 5e-10. The ASSERTs below
  // confirm that it lies between 1e-12 and 1e-9, which the tiny-throat rows depend on.
  const double tiny_flow = 1.2e-7;  // throat area about 5e-10 m²
  ASSERT_GT(a_star(tiny_flow, Pt, Tt), 1e-12);
  ASSERT_LT(a_star(tiny_flow, Pt, Tt), 1e-9);
  struct Row {
    const char* name;
    double A, mdot, Pt, Tt;
    double M;  // expected; NaN for unusable
    bool choked;
  };
  // With tolerance 1e-4, areas within that fraction of the throat count as choked, so 1 + 5e-5 is
  // choked although slightly larger. Flows up to 5e-10 in either direction count as none. In the
  // last row the throat is about 4e-14 m², too small to form a ratio, although the flow itself is
  // not treated as zero.
  const std::vector<Row> rows = {
      {"NaN area", kNaN, 10.0, Pt, Tt, kNaN, false},
      {"infinite flow", 1.0, kInf, Pt, Tt, kNaN, false},
      {"zero area", 0.0, 10.0, Pt, Tt, kNaN, false},
      {"zero total pressure", 1.0, 10.0, 0.0, Tt, kNaN, false},
      {"negative total temperature", 1.0, 10.0, Pt, -5.0, kNaN, false},
      {"no flow", 1.0, 5e-10, Pt, Tt, 0.0, false},
      {"tiny reverse flow", 1.0, -5e-10, Pt, Tt, 0.0, false},
      {"reverse flow", 1.0, -1.0, Pt, Tt, kNaN, false},
      {"area well below the throat", 0.5 * As, 10.0, Pt, Tt, 1.0, true},
      {"area just above the throat", As * (1.0 + 5e-5), 10.0, Pt, Tt, 1.0, true},
      {"area just below the throat", As * (1.0 - 5e-5), 10.0, Pt, Tt, 1.0, true},
      {"area below the choking band", As * (1.0 - 1.5e-4), 10.0, Pt, Tt, 1.0, true},
      {"tiny area and tiny throat", 1e-10, tiny_flow, Pt, Tt, 0.0, false},
      {"large area and tiny throat", 1.0, tiny_flow, Pt, Tt, kNaN, false},
      {"throat below 1e-12", 1.0, 1e-9, 1e7, Tt, kNaN, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const tj::StationMach m =
        tj::iterate_mach_at_station(ctx(), row.A, row.mdot, row.Pt, row.Tt, "St2_CompInlet");
    if (std::isnan(row.M)) {
      EXPECT_TRUE(std::isnan(m.M)) << m.M;
    } else {
      EXPECT_EQ(m.M, row.M);
    }
    EXPECT_EQ(m.choked, row.choked);
  }
  // All of these cases are settled before any iteration, so none of them may print a convergence
  // warning.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(TurbojetMachIteration, subsonic_solution_satisfies_continuity) {
  struct Row {
    const char* name;
    double area_ratio, mdot, Pt, Tt;
    tj::DuctGas gas;
    double M_isentropic;  // area-Mach relation at gamma 1.4, for air only
  };
  // For A/A* = 2 at gamma 1.4 the subsonic root is 0.3059: (1 / 0.3059) * ((1 + 0.2 * 0.3059²) /
  // 1.2)^3 = 2.00. The other rows rely on the continuity check alone, and their NaN switches this
  // comparison off.
  const std::vector<Row> rows = {
      {"air, A/A* = 2", 2.0, 10.0, 101325.0, 288.15, tj::DuctGas::air, 0.30590},
      {"air, A/A* = 1.2", 1.2, 30.0, 250000.0, 400.0, tj::DuctGas::air, kNaN},
      {"hot gas, A/A* = 1.5", 1.5, 50.0, 500000.0, 1500.0, tj::DuctGas::hot, kNaN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double A = row.area_ratio * a_star(row.mdot, row.Pt, row.Tt, row.gas);
    const tj::StationMach m =
        tj::iterate_mach_at_station(ctx(), A, row.mdot, row.Pt, row.Tt, "St4_TurbInlet", row.gas);
    EXPECT_FALSE(m.choked);
    ASSERT_GT(m.M, 0.0);
    ASSERT_LT(m.M, 1.0);
    if (!std::isnan(row.M_isentropic)) {
      EXPECT_NEAR(m.M, row.M_isentropic, 1e-3);
    }
    // Continuity with the static state the iteration uses.
    const auto props = [&](double T) {
      return row.gas == tj::DuctGas::air ? turbojet_helpers::get_cp_gamma_air(T)
                                         : turbojet_helpers::get_cp_gamma_hot(T);
    };
    // Repeats the two-step static state, Ts with gamma at Tt and Ps with gamma at Ts. A single
    // gamma would give a slightly different flow and blur the check.
    const double gt = props(row.Tt).gamma;
    const double Ts = row.Tt / (1.0 + (gt - 1.0) / 2.0 * m.M * m.M);
    const double gs = props(Ts).gamma;
    const double Ps = row.Pt / std::pow(1.0 + (gs - 1.0) / 2.0 * m.M * m.M, gs / (gs - 1.0));
    const double flow = Ps / (287.0 * Ts) * m.M * std::sqrt(gs * 287.0 * Ts) * A;
    expect_rel(flow, row.mdot, 1e-3);
  }
  EXPECT_TRUE(lines_.empty());
}

TEST_F(TurbojetMachIteration, unconverged_iteration_warns_and_returns_the_last_iterate) {
  const double Pt = 101325.0, Tt = 288.15;
  const double A = 2.0 * a_star(10.0, Pt, Tt);

  // With no iterations allowed, the result is the starting guess itself, which pins it at 0.5.
  tj::StationMach m = tj::iterate_mach_at_station(ctx(1e-4, 0), A, 10.0, Pt, Tt, "St2_CompInlet");
  EXPECT_EQ(m.M, 0.5);
  EXPECT_FALSE(m.choked);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "Warn [St2_CompInlet, Alt=11000, M0=0.85]: M-Iter did not converge. Using 0.5000\n");

  // Drops the first warning so that the count below belongs to the second call alone.
  lines_.clear();
  m = tj::iterate_mach_at_station(ctx(1e-4, 1), A, 10.0, Pt, Tt, "St3_CombInlet");
  EXPECT_LT(m.M, 0.5);  // one damped step toward about 0.306
  EXPECT_GT(m.M, 0.306);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Warn [St3_CombInlet, Alt=11000, M0=0.85]: M-Iter did not converge. Using " +
                           text::fixed(m.M, 4) + "\n");
}

TEST_F(TurbojetMachIteration, near_sonic_results_stay_below_the_caps) {
  struct Row {
    double tolerance, area_ratio, cap;
  };
  // Each area ratio lies just outside the choking band of its tolerance, for example 1.0101
  // against 1.01 and 1.00011 against 1.0001, so the iteration really runs close to Mach 1 instead
  // of returning the choked result.
  const std::vector<Row> rows = {
      {0.01, 1.0101, 0.999},
      {0.01, 1.02, 0.999},
      {1e-4, 1.00011, 0.9999},
      {1e-4, 1.001, 0.9999},
  };
  const double Pt = 101325.0, Tt = 288.15;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.tolerance << " " << row.area_ratio);
    const double A = row.area_ratio * a_star(10.0, Pt, Tt);
    const tj::StationMach m =
        tj::iterate_mach_at_station(ctx(row.tolerance), A, 10.0, Pt, Tt, "St5_NozzInlet");
    EXPECT_FALSE(m.choked);
    // The ratio 1.02 has the lowest root of these rows, about 0.85 at gamma 1.4. The bound of 0.75
    // leaves room for the coarse tolerance of 0.01 and still rules out a result stuck near the
    // starting guess of 0.5.
    EXPECT_GT(m.M, 0.75);
    EXPECT_LE(m.M, row.cap);
  }
}

}  // namespace
}  // namespace orv
