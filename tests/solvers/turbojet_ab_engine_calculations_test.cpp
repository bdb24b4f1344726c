// Tests of the afterburning turbojet cycle solver.
#include "solvers/turbojet_ab_engine_calculations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "default_inputs.h"
#include "support/expect_throw_msg.h"
#include "thermo/turbojet_ab_helpers.h"
#include "turbine_floor_inputs.h"

namespace {

namespace ab = orv::turbojet_ab_engine_calculations;
namespace gas = orv::turbojet_ab_helpers;
using orv::Key;
using orv::Record;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// NaN compares unequal to everything, itself included, so expectations about it go through
// std::isnan. In the tables below it also serves as a marker for "not given" or "NaN expected".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// First text of a run. Tests compare it with log.front() as a whole, so the trailing newline is
// part of the match.
const std::string kStart = "--- Engine Module: Starting Turbojet (AB) Analysis ---\n";

// The inputs record of the afterburning window with every field at its default.
Record default_params() { return orv::solver_defaults::turbojet_ab(); }

// Maps each station number to its slot along the last axis of the grids. The default list gives
// 0→0, 2→1, 3→2, 4→3, 5→4, 6→5 and 7→6, because there is no station 1. An index such as Tt(i, j,
// 3) therefore means station 4, and Tt(i, j, 5) means station 6. Passing a shorter list is how
// tests provoke a failed station lookup.
Record station_map(std::vector<int> stations = {0, 2, 3, 4, 5, 6, 7}) {
  Record m;
  for (std::size_t i = 0; i < stations.size(); ++i)
    m.set(Key{std::int64_t{stations[i]}}, static_cast<std::int64_t>(i));
  return m;
}

// Keeps the returned record next to the texts the writer saw, so a test can demand that both hold
// the same log.
struct Outcome {
  Record record;
  std::vector<std::string> forwarded;  // texts the console writer received
};

// The writer lambda appends to the Outcome being built, so forwarded texts keep their order of
// arrival. The slot count is independent of the map: the default 7 fits the seven stations of
// station_map(), and a caller that changes one has to think about the other.
Outcome run(const Record& p, const Record& map = station_map(), int slots = 7) {
  Outcome r;
  r.record = ab::perform_turbojet_ab_analysis(
      p, map, slots, [&](const std::string& t) { r.forwarded.push_back(t); });
  return r;
}

const std::vector<std::string>& log_of(const Record& r) { return r.texts("log_messages"); }

// Matches a whole log text exactly, newline included. A fragment or a text without its "\n" is not
// found; tests that know only part of a text search the log with starts_with or find instead.
bool logged(const Record& r, const std::string& line) {
  const auto& log = log_of(r);
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Gives log.size() when the text is absent, since std::find then returns end(). Callers must check
// the result against the size before using it as a position.
std::size_t index_of(const Record& r, const std::string& line) {
  const auto& log = log_of(r);
  return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

// Lists the keys in the record's own iteration order, so comparing the result checks order as well
// as content. It works for records with text keys only: std::get throws std::bad_variant_access on
// an integer key, such as those of the ratio records.
std::vector<std::string> text_keys(const Record& r) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : r) keys.push_back(std::get<std::string>(key));
  return keys;
}

// Reads one station's value from a nested record. The outer key is text while the inner one is a
// 64-bit integer, hence the explicit std::int64_t.
double ratio(const Record& r, const char* key, int station) {
  return r.record(key).number(Key{std::int64_t{station}});
}

// Returns a copy, so two ratio tables can be compared as whole records, keys and exact values
// together.
Record ratios_of(const Record& r, const char* key) { return r.record(key); }

// --- A run with the window's defaults ---

class TurbojetAbDefaultRun : public ::testing::Test {
 protected:
  // The full analysis runs once for the suite and its result is shared by the tests of this
  // fixture. They must treat it as read-only, since a change would leak into whichever test runs
  // next.
  static void SetUpTestSuite() { result_ = new Outcome(run(default_params())); }
  static void TearDownTestSuite() {
    delete result_;
    result_ = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite; outside that span result_ is null and
  // this would dereference it.
  static const Record& rec() { return result_->record; }
  static Outcome* result_;
};
Outcome* TurbojetAbDefaultRun::result_ = nullptr;

TEST_F(TurbojetAbDefaultRun, record_holds_the_26_keys_in_order_with_their_shapes) {
  // The order of this list is part of the expectation, because text_keys follows the record's
  // iteration order. A new result key has to be added here at its exact position, and the count of
  // 27 in the writer-failure test, which is these 26 plus "error", changes with it.
  const std::vector<std::string> expected = {"Mach_vec",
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
                                             "Station_Choked_Flags",
                                             "Nozzle_Choked_At_Throat",
                                             "Pt_loss_inlet_actual",
                                             "Initial_User_AxA0_Ratios",
                                             "Design_AxA0_Ratios_Used",
                                             "Final_A0_Engine_Scaled",
                                             "Final_Fixed_A_Throat_Engine_Scaled",
                                             "Overall_Design_AxA0_Modified_Flag",
                                             "Thrust_Matched_To_Target_Flag",
                                             "log_messages"};
  EXPECT_EQ(text_keys(rec()), expected);

  // The default sweep has ten Mach numbers from 0.6 to 1.5 and seven altitudes up to 12000. The
  // last Mach number gets a tolerance because a value reached through repeated steps of 0.1 need
  // not equal the literal 1.5 in binary.
  const auto& mach = rec().array("Mach_vec");
  ASSERT_EQ(mach.shape(), orv::Shape{10});
  EXPECT_DOUBLE_EQ(mach(0), 0.6);
  EXPECT_NEAR(mach(9), 1.5, 1e-12);
  const auto& alt = rec().array("Alt_vec");
  ASSERT_EQ(alt.shape(), orv::Shape{7});
  EXPECT_DOUBLE_EQ(alt(6), 12000.0);

  // One value per flight point: altitude is the first index and Mach number the second.
  for (const char* key : {"F_total", "TSFC", "mf", "ma_total", "AR_calc", "A_exit_calc",
                          "A_throat_calc", "Pt_loss_inlet_actual"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(rec().array(key).shape(), (orv::Shape{7, 10}));
  }
  // These hold a third axis of seven slots, addressed through the station map rather than by
  // station number.
  for (const char* key : {"M", "Ts", "Ps", "Tt", "Pt", "Cp", "Gamma"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(rec().array(key).shape(), (orv::Shape{7, 10, 7}));
  }
  // Flags exist for the internal stations 2 to 6 alone, keyed by the station number itself and not
  // by its slot.
  const Record& flags = rec().record("Station_Choked_Flags");
  ASSERT_EQ(flags.size(), 5u);
  for (int st = 2; st <= 6; ++st)
    EXPECT_EQ(flags.bools(Key{std::int64_t{st}}).shape(), (orv::Shape{7, 10}));
  const auto& noz = rec().bools("Nozzle_Choked_At_Throat");
  EXPECT_EQ(noz.shape(), (orv::Shape{7, 10}));
  EXPECT_TRUE(std::none_of(noz.data().begin(), noz.data().end(), [](auto b) { return b != 0; }));
}

TEST_F(TurbojetAbDefaultRun, log_shows_the_stages_in_order_and_the_writer_gets_every_text) {
  const auto& log = log_of(rec());
  // Equality of the two lists shows that each text is forwarded once, unchanged and in log order.
  EXPECT_EQ(result_->forwarded, log);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), kStart);
  EXPECT_EQ(log.back(), "--- Stage 4: Final Full Envelope Analysis Complete ---\n");
  const std::vector<std::string> stages = {
      "--- Stage 1: Calculating Initial Engine Scale ---\n",
      "--- Stage 2: Starting Global Anti-Choking Geometry Search ---\n",
      " Global Geometry Iteration 1/10. Current Ax/A0: {2: 1.1, 3: 0.5, 4: 0.45, 5: 0.5, 6: "
      "0.75}\n",
      "--- Stage 3: Starting Thrust Matching by Adjusting Engine Scale (A0) ---\n",
      "--- Stage 4: Performing Final Full Envelope Analysis ---\n",
  };
  // Position 0 belongs to the start text, so starting from 0 with a strict comparison also demands
  // that the first stage line comes after it. Each found position then becomes the lower bound for
  // the next, which proves the order of the stages and not just their presence.
  std::size_t previous = 0;
  for (const auto& line : stages) {
    SCOPED_TRACE(line);
    const std::size_t at = index_of(rec(), line);
    // index_of returns the log size for a missing line, so this turns "not found" into a clear
    // failure before the order check could pass on it.
    ASSERT_LT(at, log.size());
    EXPECT_GT(at, previous);
    previous = at;
  }
  // The expected log lines are rebuilt from the returned numbers at four decimals. This ties the
  // printed scale and throat to the values the record carries, without fixing either in the test.
  const double A0 = rec().number("Final_A0_Engine_Scaled");
  const double At = rec().number("Final_Fixed_A_Throat_Engine_Scaled");
  EXPECT_TRUE(logged(rec(), "--- Stage 3 Complete. Final A0_scaled=" + orv::text::fixed(A0, 4) +
                                ", At_fixed_scaled=" + orv::text::fixed(At, 4) + " ---\n"));
  EXPECT_TRUE(logged(rec(), "  Thrust matched. A0_scaled=" + orv::text::fixed(A0, 4) + "\n"));
  for (const auto& line : log) EXPECT_EQ(line.back(), '\n') << line;
}

TEST_F(TurbojetAbDefaultRun, thrust_at_the_design_point_meets_the_target_after_matching) {
  EXPECT_TRUE(rec().boolean("Thrust_Matched_To_Target_Flag"));
  // Recomputes the design point, altitude 5000 and Mach 0.8, from the scale, throat and ratios the
  // run returned. The result must lie within 10% of the 70000 target, so between 63000 and 77000.
  // This checks the matched flag against an independent cycle call instead of trusting the log.
  const double A0 = rec().number("Final_A0_Engine_Scaled");
  const auto sp =
      ab::detail::perform_single_point_analysis(5000, 0.8, default_params(), station_map(), 7, A0,
                                                rec().number("Final_Fixed_A_Throat_Engine_Scaled"),
                                                rec().record("Design_AxA0_Ratios_Used"), {});
  EXPECT_NEAR(sp.thrust, 70000.0, 0.1 * 70000.0);
}

TEST_F(TurbojetAbDefaultRun, anti_choking_search_enlarges_ratios_and_keeps_the_entered_ones) {
  EXPECT_TRUE(rec().boolean("Overall_Design_AxA0_Modified_Flag"));
  // Defaults for stations 2 to 6 in order, hence the index st - 2.
  const double entered[] = {1.1, 0.5, 0.45, 0.5, 0.75};
  bool any_changed = false;
  for (int st = 2; st <= 6; ++st) {
    SCOPED_TRACE(st);
    EXPECT_DOUBLE_EQ(ratio(rec(), "Initial_User_AxA0_Ratios", st), entered[st - 2]);
    const double used = ratio(rec(), "Design_AxA0_Ratios_Used", st);
    EXPECT_GE(used, entered[st - 2]);
    // A pass multiplies a ratio by 1.05 at most, and the last of the ten allowed passes checks
    // without enlarging, which leaves nine enlargements. 1.05^9 is about 1.551, so the entered 0.5
    // of station 3 can reach about 0.776. The small addend absorbs rounding from repeated
    // multiplication.
    EXPECT_LE(used, entered[st - 2] * std::pow(1.05, 9) + 1e-12);
    // An exact comparison is right here: a ratio that was not enlarged keeps the very same bits.
    any_changed |= used != entered[st - 2];
  }
  EXPECT_TRUE(any_changed);
}

TEST_F(TurbojetAbDefaultRun, station_grids_follow_the_march_relations) {
  const auto& Tt = rec().array("Tt");
  const auto& Pt = rec().array("Pt");
  const auto& Ts = rec().array("Ts");
  const auto& Ps = rec().array("Ps");
  const auto& Cp = rec().array("Cp");
  const auto& G = rec().array("Gamma");
  const auto& M = rec().array("M");
  const auto& loss = rec().array("Pt_loss_inlet_actual");
  const auto& F = rec().array("F_total");
  const auto& tsfc = rec().array("TSFC");
  const auto& mf = rec().array("mf");
  const auto& alt = rec().array("Alt_vec");
  const auto& mach = rec().array("Mach_vec");
  for (std::size_t i = 0; i < 7; ++i) {
    for (std::size_t j = 0; j < 10; ++j) {
      SCOPED_TRACE(testing::Message() << "point " << i << "," << j);
      // A NaN thrust marks an abandoned point whose later cells may be unset. Stopping here gives
      // one clear failure instead of a long series from the checks below.
      ASSERT_TRUE(std::isfinite(F(i, j)));
      const auto isa = gas::isa_atmosphere(alt(i));
      EXPECT_DOUBLE_EQ(Ts(i, j, 0), isa.T);
      EXPECT_DOUBLE_EQ(M(i, j, 0), mach(j));
      EXPECT_DOUBLE_EQ(Tt(i, j, 1), Tt(i, j, 0));
      // Total pressure at station 2 is the freestream value times the recorded inlet loss times a
      // further 0.95, while total temperature passes the inlet unchanged. The tolerance is
      // relative, since pressure varies strongly with altitude.
      EXPECT_NEAR(Pt(i, j, 1), Pt(i, j, 0) * loss(i, j) * 0.95, 1e-9 * Pt(i, j, 1));
      // Up to Mach 1 the inlet recovery is the constant 0.96; above it the shock loss lowers it
      // further. The grid contains a point at Mach 1 that may come out a rounding error above 1,
      // so the small margin keeps it on the subsonic side.
      if (mach(j) > 1.0 + 1e-9)
        EXPECT_LT(loss(i, j), 0.96);
      else
        EXPECT_DOUBLE_EQ(loss(i, j), 0.96);
      EXPECT_DOUBLE_EQ(Tt(i, j, 3), 1600.0);
      EXPECT_DOUBLE_EQ(Tt(i, j, 5), 2000.0);  // afterburner lit at its set temperature
      for (std::size_t s = 1; s <= 5; ++s) {
        // Slots 1 and 2 are stations 2 and 3, ahead of the combustor, and use the air properties;
        // slots 3 to 5 are stations 4 to 6 and use hot gas. Note the two temperatures: cp is taken
        // at the total temperature but gamma at the static one. Swapping them would break the
        // exact comparisons.
        const bool air = s <= 2;
        EXPECT_DOUBLE_EQ(Cp(i, j, s), gas::get_cp_gamma(Tt(i, j, s), air ? "air" : "hot").cp);
        EXPECT_DOUBLE_EQ(G(i, j, s), gas::get_cp_gamma(Ts(i, j, s), air ? "air" : "hot").gamma);
        // A choked duct is reported at Mach 1, so equality is allowed here.
        EXPECT_LE(M(i, j, s), 1.0);
        // Static values approach the total ones at low Mach number, so the slack keeps rounding
        // from failing the check.
        EXPECT_LT(Ts(i, j, s), Tt(i, j, s) + 1e-9);
        EXPECT_LT(Ps(i, j, s), Pt(i, j, s) + 1e-9);
      }
      EXPECT_DOUBLE_EQ(Ps(i, j, 6), isa.P);  // fully expanded nozzle exit
      EXPECT_DOUBLE_EQ(Pt(i, j, 6), Pt(i, j, 5));
      EXPECT_DOUBLE_EQ(G(i, j, 6), gas::get_cp_gamma(Ts(i, j, 6), "hot").gamma);
      // The factor 3600 turns fuel flow per second into consumption per hour.
      EXPECT_NEAR(tsfc(i, j), mf(i, j) * 3600.0 / F(i, j), 1e-12);
      EXPECT_NEAR(rec().array("A_exit_calc")(i, j),
                  rec().array("A_throat_calc")(i, j) * rec().array("AR_calc")(i, j), 1e-12);
    }
  }
}

TEST(TurbojetAbRun, final_sweep_thrust_equals_the_single_point_cycle_at_the_design_cell) {
  Record p = default_params();
  // With altitude 4000 the design point falls on cell (2, 2) of the sweep: altitude index 2 and
  // Mach 0.6 + 2 × 0.1 = 0.8. The two code paths can then be compared directly without
  // interpolation.
  p.set("alt_des", 4000.0);  // a grid altitude, so the design point is a sweep cell
  const Outcome r = run(p);
  const double A0 = r.record.number("Final_A0_Engine_Scaled");
  // The carried throat is passed as 0.0 although the run returned a real one. Agreement to one
  // part in a million shows that the single-point thrust does not depend on that argument.
  const auto sp = ab::detail::perform_single_point_analysis(
      4000, 0.8, p, station_map(), 7, A0, 0.0, r.record.record("Design_AxA0_Ratios_Used"), {});
  const auto& mach = r.record.array("Mach_vec");
  EXPECT_NEAR(mach(2), 0.8, 1e-12);
  EXPECT_NEAR(r.record.array("F_total")(2, 2), sp.thrust, 1e-6 * sp.thrust);
  EXPECT_TRUE(r.record.boolean("Thrust_Matched_To_Target_Flag"));
  EXPECT_NEAR(sp.thrust, 70000.0, 7000.0);
}

// --- Failure records ---

struct FailureCase {
  std::string name;
  // Edits a fresh default record, so a case states just its difference from the defaults and cases
  // cannot affect each other.
  std::function<void(Record&)> change;
  // Exact text of the record's "error" entry; the same text is also searched for in the last log
  // entry.
  std::string error;
  bool invalid_value;  // reported as "Engine Value Err" rather than the core-error block
  // Has a default so that most rows can leave it out; the last row sets 0 to hit the station count
  // check.
  int slots = 7;
};

TEST(TurbojetAbRun, failures_return_only_error_and_log) {
  // Both helpers return closures that capture the key pointer by value. This is sound because the
  // callers pass string literals, which outlive the closures; a pointer into a temporary string
  // would dangle by the time the case runs.
  const auto set = [](const char* key, double v) { return [=](Record& p) { p.set(key, v); }; };
  const auto drop = [](const char* key) { return [=](Record& p) { p.erase(key); }; };
  const std::vector<FailureCase> cases = {
      {"zero ratio", set("area_ratio_A4A0", 0.0), "Initial Ax/A0 must be positive.", true},
      {"negative ratio", set("area_ratio_A2A0", -1.0), "Initial Ax/A0 must be positive.", true},
      {"NaN ratio", set("area_ratio_A6A0", kNaN), "Initial Ax/A0 must be positive.", true},
      {"step away from end", set("alt_step", -1000.0), "Mach/Altitude vector construction failed.",
       true},
      {"missing R", drop("R"), "KeyError: 'R'", false},
      {"missing ratio", drop("area_ratio_A5A0"), "KeyError: 'area_ratio_A5A0'", false},
      {"missing sweep end", drop("mach_end"), "KeyError: 'mach_end'", false},
      {"sweep step read before its start",
       [](Record& p) {
         // With both keys gone the error names alt_step, which pins the order in which the sweep
         // inputs are read. A solver that read the start first would report 'alt_start' instead.
         p.erase("alt_start");
         p.erase("alt_step");
       },
       "KeyError: 'alt_step'", false},
      {"NaN anti-choke iterations", set("max_anti_choke_iters", kNaN),
       "Iteration limit 'max_anti_choke_iters' must be a finite number between -1,000,000 and "
       "1,000,000 (got nan).",
       true},
      {"huge older anti-choke iterations",
       [](Record& p) {
         // The older key is consulted only when the window's key is absent, so that one has to be
         // erased before the 2e6 in the older one can be rejected. The message must name the key
         // that was really read.
         p.erase("max_anti_choke_iters");
         p.set("max_global_geometry_iter", 2e6);
       },
       "Iteration limit 'max_global_geometry_iter' must be a finite number between -1,000,000 and "
       "1,000,000 (got "
       "2000000.0).",
       true},
      {"infinite thrust-matching iterations", set("max_thrust_matching_iter", -kInf),
       "Iteration limit 'max_thrust_matching_iter' must be a finite number between -1,000,000 and "
       "1,000,000 (got "
       "-inf).",
       true},
      {"zero compressor efficiency", set("eta_comp_p", 0.0),
       "ZeroDivisionError: float division by zero", false},
      {"negative nozzle efficiency", set("eta_nozz", -0.5), "ValueError: math domain error", false},
      {"no station slots", [](Record&) {}, "Station count must be between 1 and 64.", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record p = default_params();
    c.change(p);
    const Outcome r = run(p, station_map(), c.slots);
    // A failed run returns these two entries and no partial results, so a caller can recognise
    // failure by the presence of "error".
    EXPECT_EQ(text_keys(r.record), (std::vector<std::string>{"error", "log_messages"}));
    EXPECT_EQ(r.record.text("error"), c.error);
    const auto& log = log_of(r.record);
    EXPECT_EQ(r.forwarded, log);
    // At least the start text and the error block must be there before front() and back() can be
    // judged as two different entries.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), kStart);
    // Rejected input values get a one-line heading followed by a traceback that ends in
    // ValueError. Missing keys and arithmetic failures get the framed core-error block with a
    // closing rule. "ValueError: math domain error" belongs to the second group despite its name,
    // so the flag follows the heading, not the error type.
    if (c.invalid_value) {
      EXPECT_THAT(log.back(), StartsWith("Engine Value Err: " + c.error +
                                         "\nTraceback (most recent call last):\n"));
      EXPECT_THAT(log.back(), HasSubstr("\nValueError: " + c.error + "\n"));
    } else {
      EXPECT_THAT(log.back(),
                  StartsWith("\n--- ENGINE CORE ERROR ---\n" + c.error + "\nTraceback"));
      EXPECT_THAT(log.back(), HasSubstr("in perform_turbojet_ab_analysis"));
      EXPECT_THAT(log.back(), testing::EndsWith(c.error + "\n\n----------\n"));
    }
  }
}

TEST(TurbojetAbRun, checks_of_the_entered_inputs_come_before_any_stage) {
  Record p = default_params();
  p.set("area_ratio_A3A0", 0.0);
  const Outcome r = run(p);
  // Exactly two entries, the start text and the error, prove that no stage heading was logged
  // before the ratio was rejected.
  ASSERT_EQ(log_of(r.record).size(), 2u);
  // The first 50 characters are the heading line including its newline; the traceback that follows
  // is not compared.
  EXPECT_EQ(log_of(r.record)[1].substr(0, 50),
            "Engine Value Err: Initial Ax/A0 must be positive.\n");
}

TEST(TurbojetAbRun, console_writer_failures) {
  // A writer failing on the start text reaches the caller.
  try {
    // This writer throws on whatever it receives first, which is the start text. The exception
    // must escape to the caller instead of being turned into an error record.
    ab::perform_turbojet_ab_analysis(default_params(), station_map(), 7, [](const std::string&) {
      throw orv::RuntimeError("console gone");
    });
    // Reached only if no exception was thrown; without it the test would pass silently in that
    // case.
    ADD_FAILURE() << "expected the writer's error";
  } catch (const orv::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "console gone");
  }
  // A writer failing once on the completion text leaves the full record with the error.
  bool failed = false;
  const Record r = ab::perform_turbojet_ab_analysis(
      default_params(), station_map(), 7, [&](const std::string& t) {
        // By the time this text is sent the results have been stored, so the late failure adds an
        // "error" entry to a complete record. The flag limits the throw to one occurrence, so the
        // writer accepts whatever follows.
        if (!failed && t == "--- Stage 4: Final Full Envelope Analysis Complete ---\n") {
          failed = true;
          throw orv::RuntimeError("console gone");
        }
      });
  // The 26 regular keys plus "error". A record that has "error" can thus still hold results,
  // unlike the two-entry records of the failure table.
  EXPECT_EQ(r.size(), 27u);
  EXPECT_EQ(r.text("error"), "RuntimeError: console gone");
  EXPECT_TRUE(r.contains("F_total"));
  // Without a writer the log is the same.
  const Record quiet = ab::perform_turbojet_ab_analysis(default_params(), station_map(), 7);
  EXPECT_EQ(log_of(quiet), log_of(run(default_params()).record));
}

TEST(TurbojetAbRun, sweep_vectors) {
  struct Case {
    double start, step, end;
    std::vector<double> expected;
  };
  // A step of zero, or one as tiny as 1e-8, yields the start value alone instead of a huge or
  // endless sweep. In the third row 0.6 + 3 × 0.25 = 1.35 is kept, while the next value, 1.6, lies
  // beyond 1.55 and is dropped; the end is not added on its own.
  const std::vector<Case> cases = {
      {0.6, 0.0, 9.0, {0.6}},
      {0.6, 1e-8, 9.0, {0.6}},
      {0.6, 0.25, 1.55, {0.6, 0.85, 1.1, 1.35}},
      {0.6, 0.3, 1.5, {0.6, 0.9, 1.2, 1.5}},  // the end itself is in
      {1.5, -0.45, 0.6, {1.5, 1.05, 0.6}},    // a negative step sweeps downwards
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.step << " " << c.end);
    Record p = default_params();
    p.set("mach_start", c.start);
    p.set("mach_step", c.step);
    p.set("mach_end", c.end);
    // One altitude and no anti-choking pass keep each run small; neither affects how the Mach
    // vector is built.
    p.set("alt_step", 0.0);
    p.set("max_anti_choke_iters", 0.0);
    const Outcome r = run(p);
    // If the run failed there is no vector to read, so the test stops here and prints the record's
    // error text.
    ASSERT_TRUE(r.record.contains("Mach_vec")) << r.record.text("error");
    const auto& v = r.record.array("Mach_vec");
    ASSERT_EQ(v.size(), c.expected.size());
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v(k), c.expected[k], 1e-12);
    EXPECT_EQ(r.record.array("Alt_vec").size(), 1u);
  }
  Record p = default_params();
  // Moving the end to 1.55 adds no point: with steps of 0.1 the sweep still stops at 1.5, and 1.6
  // would overshoot.
  p.set("mach_end", 1.55);
  EXPECT_EQ(run(p).record.array("Mach_vec").size(), 10u);
}

// --- Stage 2 ---

TEST(TurbojetAbRun, anti_choke_iteration_limit_reads_the_window_field_first) {
  struct Case {
    std::string name;
    // An empty optional leaves the key out of the record, which differs from setting it to zero:
    // absence triggers the fallback, zero means no passes.
    std::optional<double> window, legacy;
    std::string first_pass;
  };
  const std::vector<Case> cases = {
      {"window field", 1.0, 10.0, " Global Geometry Iteration 1/1."},
      {"legacy field", std::nullopt, 2.0, " Global Geometry Iteration 1/2."},
      {"default", std::nullopt, std::nullopt, " Global Geometry Iteration 1/10."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record p = default_params();
    // The default record already contains the window's key, so it must go first or the older key
    // and the built-in limit of 10 would never be reached.
    p.erase("max_anti_choke_iters");
    if (c.window) p.set("max_anti_choke_iters", *c.window);
    if (c.legacy) p.set("max_global_geometry_iter", *c.legacy);
    const Outcome r = run(p);
    const auto& log = log_of(r.record);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [&](const std::string& l) { return l.starts_with(c.first_pass); }));
  }
  // With a single pass the search detects choking and raises the flag, yet the ratios stay as
  // entered, since the last allowed pass does not enlarge. The flag therefore must not be read as
  // proof that a ratio changed.
  Record p = default_params();
  p.set("max_anti_choke_iters", 1.0);
  const Outcome r = run(p);
  EXPECT_TRUE(logged(r.record, "Global Geom Search: Max iters. Choking may persist.\n"));
  EXPECT_TRUE(r.record.boolean("Overall_Design_AxA0_Modified_Flag"));
  EXPECT_EQ(ratios_of(r.record, "Design_AxA0_Ratios_Used"),
            ratios_of(r.record, "Initial_User_AxA0_Ratios"));
}

TEST(TurbojetAbRun, anti_choke_search_endings) {
  {  // no pass at all
    Record p = default_params();
    // Zero passes is a valid limit: the stage logs its heading and goes straight to its closing
    // line, which the check on start + 1 confirms. Nothing is examined, so the flag stays false.
    p.set("max_anti_choke_iters", 0.0);
    const Outcome r = run(p);
    EXPECT_FALSE(r.record.boolean("Overall_Design_AxA0_Modified_Flag"));
    EXPECT_TRUE(logged(r.record,
                       "--- Stage 2 Complete. Final relative Ax/A0: {2: 1.1, 3: 0.5, 4: 0.45, 5: "
                       "0.5, 6: 0.75} ---\n"));
    const std::size_t start =
        index_of(r.record, "--- Stage 2: Starting Global Anti-Choking Geometry Search ---\n");
    EXPECT_EQ(log_of(r.record)[start + 1].substr(0, 21), "--- Stage 2 Complete.");
  }
  {  // generous ducts: the first pass finds no choking
    Record p = default_params();
    for (const char* key : {"area_ratio_A2A0", "area_ratio_A3A0", "area_ratio_A4A0",
                            "area_ratio_A5A0", "area_ratio_A6A0"})
      p.set(key, 3.0);
    const Outcome r = run(p);
    EXPECT_TRUE(logged(r.record, "Global Geom Search: SUCCESS! Non-choking in iter 1.\n"));
    EXPECT_FALSE(r.record.boolean("Overall_Design_AxA0_Modified_Flag"));
  }
  {  // one enlargement of station 2 by the default factor, then the cap
    Record p = default_params();
    p.set("area_ratio_A2A0", 0.05);
    // The cap equals one enlargement step: 0.05 × 1.05 = 0.0525 is already the largest value
    // allowed for station 2. The second pass still finds it choked but can only report "no
    // change", and the third runs into the pass limit.
    p.set("max_area_ratio_mod_factor", 1.05);
    p.set("max_anti_choke_iters", 3.0);
    const Outcome r = run(p);
    EXPECT_TRUE(logged(r.record, "Global Geom (Iter 1): Mod A2/A0 from 0.0500 to 0.0525.\n"));
    EXPECT_TRUE(logged(r.record, "Global Geom (Iter 2): A2/A0 no change.\n"));
    EXPECT_TRUE(logged(r.record, "Global Geom Search: Max iters. Choking may persist.\n"));
    EXPECT_DOUBLE_EQ(ratio(r.record, "Design_AxA0_Ratios_Used", 2), 0.05 * 1.05);
  }
}

TEST(TurbojetAbRun, anti_choke_pass_with_every_point_abandoned_is_not_a_success) {
  Record p = default_params();
  p.set("eta_diff", 0.0);  // no compressor-inlet pressure anywhere
  const Outcome r = run(p);
  // Losing every point is not an error of the run: it completes with a full record, NaN thrust and
  // warnings in the log.
  ASSERT_FALSE(r.record.contains("error"));
  EXPECT_TRUE(logged(r.record,
                     "Global Geom Search: WARNING! Every point of iter 1 was abandoned; choking "
                     "could not be checked.\n"));
  const auto& log = log_of(r.record);
  // A pass that saw no choked duct because it could check none must not be reported as a success.
  // Searching for the bare word covers any wording of that message.
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("SUCCESS") != std::string::npos;
  }));
  EXPECT_FALSE(r.record.boolean("Overall_Design_AxA0_Modified_Flag"));
  EXPECT_EQ(ratios_of(r.record, "Design_AxA0_Ratios_Used"),
            ratios_of(r.record, "Initial_User_AxA0_Ratios"));
  EXPECT_TRUE(logged(r.record, " Thrust Match: Fail to calc thrust at design pt. Abort.\n"));
  const auto& F = r.record.array("F_total");
  EXPECT_TRUE(
      std::all_of(F.data().begin(), F.data().end(), [](double f) { return std::isnan(f); }));
}

// --- Stage 3 ---

TEST(TurbojetAbRun, thrust_matching_without_passes_keeps_the_stage_1_scale) {
  Record p = default_params();
  // Without a pass the scale from stage 1 has to come through untouched, and the closing line
  // prints the error as nan because no thrust was ever compared with the target.
  p.set("max_thrust_matching_iter", 0.0);
  const Outcome r = run(p);
  const double A0 = r.record.number("Final_A0_Engine_Scaled");
  const double At = r.record.number("Final_Fixed_A_Throat_Engine_Scaled");
  EXPECT_TRUE(logged(r.record, " Base A0_scaled: " + orv::text::fixed(A0, 4) +
                                   " m^2, Base At_fixed_scaled: " + orv::text::fixed(At, 4) +
                                   " m^2\n"));
  EXPECT_TRUE(logged(r.record, "Max thrust matching iters. Final A0_scaled=" +
                                   orv::text::fixed(A0, 4) + ", Err=nan%\n"));
  EXPECT_FALSE(r.record.boolean("Thrust_Matched_To_Target_Flag"));
  // The returned throat must equal what the helper computes from the final scale at the design
  // point, so scale and throat stay a consistent pair.
  EXPECT_DOUBLE_EQ(At, ab::detail::recalculate_fixed_throat_for_scaling(A0, p, 5000, 0.8, {}));
}

TEST(TurbojetAbRun, thrust_matching_stops_on_a_negative_thrust_and_the_sweep_still_runs) {
  Record p = default_params();
  p.set("pi_ab", 1e-4);  // no nozzle pressure ratio left: only ram drag
  const Outcome r = run(p);
  ASSERT_FALSE(r.record.contains("error"));
  EXPECT_TRUE(logged(r.record, " Thrust Match: Calc thrust near zero. Abort.\n"));
  EXPECT_FALSE(r.record.boolean("Thrust_Matched_To_Target_Flag"));
  const auto& F = r.record.array("F_total");
  const auto& tsfc = r.record.array("TSFC");
  const auto& AR = r.record.array("AR_calc");
  const auto& M = r.record.array("M");
  const auto& Ts = r.record.array("Ts");
  const auto& Tt = r.record.array("Tt");
  std::size_t finite = 0;
  // Points with a result show how a nozzle without usable pressure is recorded. Exit Mach number
  // is 0 and the exit static temperature equals the total one, since nothing expands. Net thrust
  // is negative, consumption and area ratio are infinite, and the exit area is NaN rather than
  // infinite.
  for (std::size_t i = 0; i < 7; ++i) {
    for (std::size_t j = 0; j < 10; ++j) {
      if (std::isnan(F(i, j))) continue;  // points lost to choking or pressure tests
      ++finite;
      SCOPED_TRACE(testing::Message() << i << "," << j);
      EXPECT_LT(F(i, j), 0.0);
      EXPECT_EQ(tsfc(i, j), kInf);
      EXPECT_EQ(AR(i, j), kInf);
      EXPECT_TRUE(std::isnan(r.record.array("A_exit_calc")(i, j)));
      EXPECT_EQ(M(i, j, 6), 0.0);
      EXPECT_DOUBLE_EQ(Ts(i, j, 6), Tt(i, j, 6));
    }
  }
  // Without this the loop could skip every cell and the test would pass having checked nothing.
  EXPECT_GT(finite, 0u);
}

// --- Turbine that cannot drive the compressor ---

TEST(TurbojetAbRun, points_whose_turbine_cannot_drive_the_compressor_are_abandoned) {
  Record p = default_params();
  p.set("T4_set", 400.0);
  p.set("OPR", 20.0);
  // One pass is enough, as the later stages do the checking here.
  p.set("max_anti_choke_iters", 1.0);
  const Outcome r = run(p);
  ASSERT_FALSE(r.record.contains("error"));
  EXPECT_TRUE(
      logged(r.record,
             "WARNING: Turbine cannot deliver the compressor work at 70 point(s); their thrust and "
             "TSFC are NaN.\n"));
  EXPECT_TRUE(logged(r.record, " Thrust Match: Fail to calc thrust at design pt. Abort.\n"));
  const auto& log = log_of(r.record);
  // The scale in the middle of this text is a computed number, so the test matches the parts
  // before and after it and leaves the value open.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with("SP_Analysis (Alt=5000,M0=0.80,A0=") &&
           l.ends_with("): Turbine cannot deliver the compressor work.\n");
  }));
  const auto& F = r.record.array("F_total");
  const auto& tsfc = r.record.array("TSFC");
  const auto& Tt = r.record.array("Tt");
  // A single index walks the whole grid in storage order. All 70 points, 7 altitudes by 10 Mach
  // numbers, are abandoned, matching the count in the warning.
  for (std::size_t k = 0; k < F.size(); ++k) {
    EXPECT_TRUE(std::isnan(F(k)));
    EXPECT_TRUE(std::isnan(tsfc(k)));
  }
  EXPECT_DOUBLE_EQ(Tt(0, 0, 3), 400.0);  // station 4 recorded, station 5 not
  EXPECT_TRUE(std::isnan(Tt(0, 0, 4)));
}

TEST(TurbojetAbRun, a_turbine_exit_pass_at_or_below_zero_kelvin_abandons_the_point) {
  // The first estimate is above 1 K; a mean-cp pass then falls below 0 K.
  Record p = default_params();
  p.set("OPR", 40.0);
  p.set("T4_set", 1250.0);
  // Equal start and end together with zero steps shrink the grid to one point, Mach 2 at altitude
  // 0, so its results are in cell (0, 0) and the warning must count exactly 1.
  for (const char* k : {"mach_start", "mach_end"}) p.set(k, 2.0);
  for (const char* k : {"alt_start", "alt_end", "mach_step", "alt_step"}) p.set(k, 0.0);
  const Outcome r = run(p);
  ASSERT_FALSE(r.record.contains("error"));
  EXPECT_TRUE(std::isnan(r.record.array("F_total")(0, 0)));
  EXPECT_TRUE(std::isnan(r.record.array("TSFC")(0, 0)));
  EXPECT_TRUE(std::isnan(r.record.array("Tt")(0, 0, 4)));  // no turbine exit written
  EXPECT_TRUE(
      logged(r.record,
             "WARNING: Turbine cannot deliver the compressor work at 1 point(s); their thrust and "
             "TSFC are NaN.\n"));
  // Nothing chokes downstream, so the anti-choking stage keeps the entered nozzle ratio.
  EXPECT_EQ(ratio(r.record, "Design_AxA0_Ratios_Used", 6), 0.75);
  // An abandoned point gives no evidence of choking, so it must neither enlarge a ratio nor raise
  // the flag.
  EXPECT_FALSE(r.record.boolean("Overall_Design_AxA0_Modified_Flag"));
}

// A turbine exit that converges below the 1 K floor is not lifted to it: the point is abandoned
// in the anti-choking search and in the final sweep, and counted in both warning lines.
TEST(TurbojetAbRun, a_turbine_exit_converging_below_one_kelvin_abandons_the_point) {
  namespace floor = orv::turbine_floor_inputs;
  struct Row {
    floor::FloorCase c;
    // Each text must appear in the log exactly. The point counts and the rounded ratios come from
    // the full calculation, so a change to the cycle or the search can shift them even when the
    // floor handling is intact.
    std::vector<std::string> lines;  // warning counts and the anti-choking outcome
  };
  const std::vector<Row> rows = {
      {floor::supersonic_12km(),
       {"Global Geom (Iter 10): WARNING: turbine cannot deliver the compressor work at 16 "
        "point(s); those points were skipped.\n",
        "--- Stage 2 Complete. Final relative Ax/A0: {2: 0.3154, 3: 0.3902, 4: 0.729, 5: 0.7401, "
        "6: 0.75} ---\n",
        "WARNING: Turbine cannot deliver the compressor work at 16 point(s); their thrust and "
        "TSFC are NaN.\n"}},
      {floor::mach_2_47_12km(),
       {"Global Geom (Iter 2): WARNING: turbine cannot deliver the compressor work at 7 "
        "point(s); those points were skipped.\n",
        "WARNING: Turbine cannot deliver the compressor work at 7 point(s); their thrust and "
        "TSFC are NaN.\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c.name);
    const Outcome r = run(floor::record_of(row.c));
    ASSERT_FALSE(r.record.contains("error"));
    // The case itself names the cell where the turbine exit falls below the floor, so the indices
    // follow its grid and not the default one.
    const std::size_t i = row.c.i_alt, j = row.c.j_mach;
    EXPECT_TRUE(std::isnan(r.record.array("F_total")(i, j)));
    EXPECT_TRUE(std::isnan(r.record.array("TSFC")(i, j)));
    const auto& Tt = r.record.array("Tt");
    EXPECT_TRUE(std::isnan(Tt(i, j, 4)));  // no turbine exit written
    for (const std::string& line : row.lines) EXPECT_TRUE(logged(r.record, line)) << line;
    // Written as "not at or below 1" on purpose: comparisons with NaN are false, so unset cells of
    // abandoned points pass. EXPECT_GT(T, 1.0) would fail on each of them.
    for (double T : Tt.data()) EXPECT_FALSE(T <= 1.0);  // nothing at the 1 K floor
  }
}

// --- Final sweep ---

TEST(TurbojetAbRun, static_point_and_a_map_without_the_nozzle_exit) {
  Record p = default_params();
  p.set("mach_start", 0.0);
  p.set("mach_step", 0.0);
  p.set("alt_step", 0.0);
  p.set("max_anti_choke_iters", 0.0);
  // The map has no station 7, so the nozzle lookup fails after stations 0 to 6 have been worked
  // out. This shows how much of a point survives a failure late in its march.
  const Outcome r = run(p, station_map({0, 2, 3, 4, 5, 6}));
  ASSERT_FALSE(r.record.contains("error"));
  const auto& M = r.record.array("M");
  const auto& Tt = r.record.array("Tt");
  const auto& Ts = r.record.array("Ts");
  const auto isa = gas::isa_atmosphere(0.0);
  EXPECT_EQ(M(0, 0, 0), 0.0);
  // At Mach 0 total and static temperature coincide. The air flow is nevertheless not zero: it is
  // computed as if the engine took in air at a tenth of the speed of sound. For sea-level density
  // 1.225 and sound speed 340.3 that gives about 41.7 per unit of A0.
  EXPECT_DOUBLE_EQ(Tt(0, 0, 0), isa.T);
  EXPECT_DOUBLE_EQ(r.record.array("ma_total")(0, 0),
                   isa.rho * r.record.number("Final_A0_Engine_Scaled") * 0.1 * isa.a);
  EXPECT_TRUE(std::isfinite(Tt(0, 0, 5)));  // station 6 done before the nozzle fails
  EXPECT_TRUE(std::isfinite(Ts(0, 0, 5)));
  EXPECT_TRUE(std::isnan(r.record.array("F_total")(0, 0)));
  EXPECT_TRUE(std::isnan(r.record.array("A_throat_calc")(0, 0)));
  const auto& log = log_of(r.record);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    // The "7" is the missing key, printed without quotes because it is an integer; text keys
    // appear quoted, as in 'turbine_tol'. Only the start is compared, which leaves the rest of the
    // traceback free.
    return l.starts_with(
        "FINAL (Alt=0,M0=0.00) ERR FINAL SWEEP: 7\nTraceback (most recent call last):\n");
  }));
}

TEST(TurbojetAbRun, errors_inside_points_are_logged_per_point_and_the_run_completes) {
  Record p = default_params();
  p.erase("turbine_tol");       // read by every point's turbine iteration
  p.set("max_iter_turb", 0.0);  // so the dry design point never reads it
  p.set("max_anti_choke_iters", 1.0);
  p.set("mach_step", 0.0);
  p.set("alt_step", 0.0);
  const Outcome r = run(p);
  // The same missing key fails in the search, in the single-point analysis and in the final sweep.
  // Each place catches it per point and logs it under its own prefix, so the run as a whole still
  // succeeds.
  ASSERT_FALSE(r.record.contains("error"));
  EXPECT_TRUE(logged(r.record, "Warn (Design Tt5_dry): Not converged. Use 1600.00K.\n"));
  // Without a usable dry thrust to scale from, the engine scale falls back to 1. The A0=1.000 in
  // the single-point message further down is this same value.
  EXPECT_DOUBLE_EQ(r.record.number("Final_A0_Engine_Scaled"), 1.0);  // no usable dry thrust
  EXPECT_TRUE(logged(
      r.record,
      "Alt=0,M0=0.60(GlobIt 1 ChkDet) ERR Stage2 ChkDet: 'turbine_tol'\n"
      "Traceback (most recent call last):\n  in stage 2 (global anti-choking geometry search)\n"
      "KeyError: 'turbine_tol'\n\n"));
  EXPECT_TRUE(
      logged(r.record, "SP_Analysis (Alt=5000,M0=0.80,A0=1.000): EXCEPTION SP: 'turbine_tol'\n"));
  EXPECT_TRUE(logged(r.record,
                     "FINAL (Alt=0,M0=0.60) ERR FINAL SWEEP: 'turbine_tol'\n"
                     "Traceback (most recent call last):\n  in stage 4 (final envelope sweep)\n"
                     "KeyError: 'turbine_tol'\n\n"));
  EXPECT_TRUE(std::isnan(r.record.array("F_total")(0, 0)));
  EXPECT_TRUE(std::isnan(r.record.array("TSFC")(0, 0)));
  // Results are written station by station, so a point that fails keeps the slots already filled:
  // station 4 at index 3 holds its temperature while station 5 at index 4 remains NaN. Readers of
  // the grids should use F_total, not Tt, to tell whether a point finished.
  EXPECT_DOUBLE_EQ(r.record.array("Tt")(0, 0, 3), 1600.0);  // cells written before the error stay
  EXPECT_TRUE(std::isfinite(r.record.array("ma_total")(0, 0)));
  EXPECT_TRUE(std::isnan(r.record.array("Tt")(0, 0, 4)));
}

// --- Station Mach solve ---

struct MachCase {
  std::string name;
  double A_over_Astar = 0.0;  // duct area as a multiple of A* (ignored when A is given)
  // NaN means the area is derived from A_over_Astar; any other value is used as it stands.
  double A = kNaN;
  // Defaults for flow, total pressure and total temperature; a row overrides just the one it
  // probes.
  double mdot = 10.0, Pt = 1e5, Tt = 300.0;
  std::string gas = "air";
  double tol = 1e-5;
  std::int64_t iters = 150;
  double M = kNaN;  // expected Mach number; NaN means NaN, -1 means "solve A/A*"
  bool choked = false;
  std::string message{};  // expected log text, or a prefix ending in "…"
};

// The isentropic area relation, used to check the solver in the forward direction. At M = 1 it
// gives exactly the throat, ratio 1. For M = 0.5 and g = 1.4 the exponent is 3, so the result is 2
// × 0.875³, about 1.340. M must not be zero. Each ratio above 1 has a subsonic and a supersonic
// solution, so a caller has to check the branch separately.
double area_ratio(double M, double g) {
  return 1.0 / M *
         std::pow(2.0 / (g + 1.0) * (1.0 + (g - 1.0) / 2.0 * M * M), (g + 1.0) / (2.0 * (g - 1.0)));
}

TEST(TurbojetAbMachSolve, outcome_table) {
  // The rows follow the solver's exits: rejected input, no flow, vanishing throat, choked, solved,
  // no bracket and no convergence. With tolerance 1e-5 a ratio of 1 + 0.5e-5 still counts as
  // choked, while 1 + 2e-5 must be solved and lands near M = 0.995. The ratio 1e8 has no bracket
  // because M = 1e-6, the lower end of the search, reaches only about 5.8e5 in air.
  const std::vector<MachCase> cases = {
      {.name = "negative pressure",
       .A_over_Astar = 0,
       .A = 1.0,
       .Pt = -1.0,
       .message = "Debug (St2): Invalid inputs _iterate_mach. "
                  "A:1.00e+00,m:1.00e+01,Pt:-1.00e+00,Tt:3.00e+02\n"},
      {.name = "tiny duct",
       .A_over_Astar = 0,
       .A = 1e-9,
       .message = "Debug (St2): Invalid inputs _iterate_mach. "
                  "A:1.00e-09,m:1.00e+01,Pt:1.00e+05,Tt:3.00e+02\n"},
      {.name = "NaN temperature",
       .A_over_Astar = 0,
       .A = 1.0,
       .Tt = kNaN,
       .message =
           "Debug (St2): Invalid inputs _iterate_mach. A:1.00e+00,m:1.00e+01,Pt:1.00e+05,Tt:nan\n"},
      {.name = "zero flow", .A_over_Astar = 0, .A = 1.0, .mdot = 0.0, .M = 0.0},
      {.name = "tiny negative flow", .A_over_Astar = 0, .A = 1.0, .mdot = -1e-12, .M = 0.0},
      {.name = "negative flow", .A_over_Astar = 0, .A = 1.0, .mdot = -1.0},
      {.name = "vanishing A*",
       .A_over_Astar = 0,
       .A = 1.0,
       .mdot = 1e-8,
       .Pt = 1e7,
       .M = 1.0,
       .choked = true,
       .message = "Debug (St2): A*~0 (…"},
      {.name = "duct below A*", .A_over_Astar = 0.5, .M = 1.0, .choked = true},
      {.name = "duct at A* within tolerance",
       .A_over_Astar = 1.0 + 0.5e-5,
       .M = 1.0,
       .choked = true},
      {.name = "subsonic air", .A_over_Astar = 2.0, .M = -1},
      {.name = "subsonic hot gas", .A_over_Astar = 1.5, .Tt = 1600.0, .gas = "hot", .M = -1},
      {.name = "just above the band", .A_over_Astar = 1.0 + 2e-5, .M = -1},
      {.name = "huge duct",
       .A_over_Astar = 1e8,
       .M = 1e-6,
       .message = "WARN (St2): Bisect NO BRACKET. target_AR=1.000e+08.…"},
      {.name = "no iterations",
       .A_over_Astar = 2.0,
       .iters = 0,
       .M = 1e-6,
       .message = "Warn (St2): Bisect Mach NO CONVERGE. Target A/A*=2.000. Final M=0.0000, "
                  "f_mid=1.000e+09\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double g = gas::get_cp_gamma(c.Tt, c.gas).gamma;
    // The area at which this flow would just choke. Rows given as a multiple of it stay correct
    // when gas, temperature or flow change.
    const double A_star_ref = gas::calculate_throat_area(c.mdot, c.Pt, c.Tt, g, gas::R_GAS_CONST);
    const double A = std::isnan(c.A) ? c.A_over_Astar * A_star_ref : c.A;
    std::vector<std::string> log;
    const auto r =
        ab::detail::iterate_mach_at_station(A, c.mdot, c.Pt, c.Tt, "St2", c.gas, c.tol, c.iters,
                                            [&](const std::string& t) { log.push_back(t); });
    EXPECT_EQ(r.choked, c.choked);
    if (c.M == -1) {
      ASSERT_GT(r.M, 0.0);
      // Keeps the answer on the subsonic branch and just clear of 1: with tolerance 1e-5 the limit
      // is 0.999989. The next check puts the Mach number back through the area relation.
      EXPECT_LE(r.M, 1.0 - 1.1 * c.tol);
      EXPECT_NEAR(area_ratio(r.M, g), c.A_over_Astar, 1e-4);
    } else if (std::isnan(c.M)) {
      EXPECT_TRUE(std::isnan(r.M)) << r.M;
    } else {
      // Compared exactly, because the values expected here, 0, 1 and 1e-6, are fixed results and
      // not products of the bisection.
      EXPECT_EQ(r.M, c.M);
    }
    // A* is NaN when the inputs are rejected or the flow is negative, even by the tiny amount that
    // still yields M = 0. In the remaining rows it must equal the reference, including those that
    // end without a bracket or without convergence. Two rows are picked out by name, so renaming
    // them changes which expectation applies.
    const bool rejected = c.message.starts_with("Debug (St2): Invalid");
    if (rejected || (c.name == "negative flow"))
      EXPECT_TRUE(std::isnan(r.A_star));
    else if (c.name == "tiny negative flow")
      EXPECT_TRUE(std::isnan(r.A_star));
    else
      EXPECT_DOUBLE_EQ(r.A_star, A_star_ref);
    // An empty message is an expectation too: that outcome must log nothing. Otherwise exactly one
    // text is allowed.
    if (c.message.empty()) {
      EXPECT_TRUE(log.empty()) << log.front();
    } else {
      ASSERT_EQ(log.size(), 1u);
      // The ellipsis is a marker in the table and not part of the log text: what precedes it has
      // to match as a prefix and the rest is left open.
      const auto cut = c.message.find("…");
      if (cut == std::string::npos)
        EXPECT_EQ(log[0], c.message);
      else
        EXPECT_THAT(log[0], StartsWith(c.message.substr(0, cut)));
    }
  }
}

// --- Single-point cycle and fixed throat ---

Record ratio_table(std::vector<int> stations, double r = 1.0) {
  // Gives every listed station the same ratio. Leaving a station out of the list is how a test
  // makes its lookup fail.
  Record t;
  for (int st : stations) t.set(Key{std::int64_t{st}}, r);
  return t;
}

TEST(TurbojetAbMachSolve, choking_only_solve_keeps_the_flag_the_throat_and_every_diagnostic) {
  struct Row {
    double A_over_Astar, tol;
    std::int64_t iters;
    bool skipped;  // the bisection is left out and M is NaN
  };
  // The rows bracket the limits for leaving out the bisection. At tolerance 1e-5, 40 iterations
  // allow it and 39 do not; with 150 iterations a tolerance of 0.05 allows it and 0.2 does not.
  // Choked ducts, a missing bracket and a tolerance of zero keep the full solve. A shortcut taken
  // too early could swallow a convergence warning, which the log comparison below would reveal.
  const std::vector<Row> rows = {
      {2.0, 1e-5, 150, true},   {1.2, 1e-5, 40, true},   {2.0, 1e-5, 39, false},
      {2.0, 1e-5, 5, false},    {2.0, 1e-9, 150, false}, {2.0, 0.05, 150, true},
      {2.0, 0.2, 150, false},   {0.5, 1e-5, 150, false}, {1e8, 1e-5, 150, false},
      {1.0001, 1e-8, 50, true}, {50.0, 1e-8, 49, false}, {2.0, 0.0, 150, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.A_over_Astar << " tol " << row.tol << " iters " << row.iters);
    const double g = gas::get_cp_gamma(300.0, "air").gamma;
    const double A =
        row.A_over_Astar * gas::calculate_throat_area(10.0, 1e5, 300.0, g, gas::R_GAS_CONST);
    std::vector<std::string> full_log, check_log;
    const auto full =
        ab::detail::iterate_mach_at_station(A, 10.0, 1e5, 300.0, "St2", "air", row.tol, row.iters,
                                            [&](const std::string& t) { full_log.push_back(t); });
    // Same inputs through the choking-only mode, which may return NaN for M when just the flag is
    // wanted. Callers of this mode must not use M.
    const auto check = ab::detail::solve_station_mach(
        A, 10.0, 1e5, 300.0, "St2", "air", row.tol, row.iters,
        [&](const std::string& t) { check_log.push_back(t); }, ab::detail::MachUse::choking_only);
    // Flag, throat area and log must be identical in both modes, with no tolerance, whether or not
    // the bisection ran.
    EXPECT_EQ(check.choked, full.choked);
    EXPECT_EQ(check.A_star, full.A_star);
    EXPECT_EQ(check_log, full_log);
    EXPECT_EQ(std::isnan(check.M), row.skipped);
    if (!row.skipped) {
      EXPECT_EQ(check.M, full.M);
    }
  }
}

TEST(TurbojetAbSinglePoint, failures_end_the_point_with_a_message) {
  const Record p = default_params();
  std::vector<std::string> log;
  const orv::ConsoleWriter writer = [&](const std::string& t) { log.push_back(t); };
  // The ratio table has no station 3, so the point ends with NaN thrust and one message naming
  // 'A3'. The caller gets a result, not an exception.
  auto sp = ab::detail::perform_single_point_analysis(5000, 0.8, p, station_map(), 7, 0.4, 0.3,
                                                      ratio_table({2, 4, 5, 6}), writer);
  EXPECT_TRUE(std::isnan(sp.thrust));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "SP_Analysis (Alt=5000,M0=0.80,A0=0.400): EXCEPTION SP: 'A3'\n");

  log.clear();
  // Here the ratios are complete but the map has no nozzle exit. The small ratio 0.3 makes ducts
  // choke on the way, so the list of choked stations is already filled when the failure comes.
  sp = ab::detail::perform_single_point_analysis(5000, 0.8, p, station_map({0, 2, 3, 4, 5, 6}), 7,
                                                 0.4, 0.3, ratio_table({2, 3, 4, 5, 6}, 0.3),
                                                 writer);
  EXPECT_TRUE(std::isnan(sp.thrust));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "SP_Analysis (Alt=5000,M0=0.80,A0=0.400): EXCEPTION SP: 7\n");
  EXPECT_FALSE(sp.choked_stations.empty());  // the choked ducts found before the failure stay
  EXPECT_TRUE(std::is_sorted(sp.choked_stations.begin(), sp.choked_stations.end()));

  // A missing LHV is treated differently from the failures above: the KeyError reaches the caller
  // instead of becoming a NaN point with a log text.
  Record missing = p;
  missing.erase("LHV");
  EXPECT_THROW_MSG(
      ab::detail::perform_single_point_analysis(5000, 0.8, missing, station_map(), 7, 0.4, 0.3,
                                                ratio_table({2, 3, 4, 5, 6}), writer),
      orv::KeyError, "'LHV'");
}

TEST(TurbojetAbSinglePoint, static_engine_and_carried_throat) {
  const Record p = default_params();
  const Record ratios = ratio_table({2, 3, 4, 5, 6}, 3.0);
  // Two calls that differ only in the carried throat, 0.3 against 99.0. The thrusts must be equal
  // to the last bit, which shows that the argument has no influence on the thrust. Ducts of three
  // times A0 keep all stations free of choking.
  const auto a =
      ab::detail::perform_single_point_analysis(0, 0.0, p, station_map(), 7, 0.4, 0.3, ratios, {});
  const auto b =
      ab::detail::perform_single_point_analysis(0, 0.0, p, station_map(), 7, 0.4, 99.0, ratios, {});
  EXPECT_GT(a.thrust, 0.0);
  EXPECT_EQ(a.thrust, b.thrust);
  EXPECT_TRUE(a.choked_stations.empty());
  // At a twentieth of A0 all five ducts choke, yet the thrust is still finite: the single-point
  // analysis records choking and carries on, leaving the reaction to its caller.
  const auto tight = ab::detail::perform_single_point_analysis(
      0, 0.8, p, station_map(), 7, 0.4, 0.3, ratio_table({2, 3, 4, 5, 6}, 0.05), {});
  EXPECT_EQ(tight.choked_stations, (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_TRUE(std::isfinite(tight.thrust));
}

TEST(TurbojetAbFixedThroat, scale_fallbacks_and_errors) {
  const Record p = default_params();
  std::vector<std::string> log;
  const orv::ConsoleWriter writer = [&](const std::string& t) { log.push_back(t); };
  const double a1 = ab::detail::recalculate_fixed_throat_for_scaling(0.5, p, 5000, 0.8, writer);
  const double a2 = ab::detail::recalculate_fixed_throat_for_scaling(1.0, p, 5000, 0.8, writer);
  EXPECT_GT(a1, 1e-6);
  // The throat grows in proportion to the scale, so doubling A0 from 0.5 to 1.0 must double it.
  EXPECT_NEAR(a2, 2.0 * a1, 1e-12);
  // At Mach 0 the function falls back to a tenth of the scale, 0.1 × 0.5 = 0.05, and does so
  // without logging, as the next line checks.
  EXPECT_EQ(ab::detail::recalculate_fixed_throat_for_scaling(0.5, p, 5000, 0.0, writer), 0.05);
  EXPECT_TRUE(log.empty());
  Record missing = p;
  missing.erase("turbine_tol");
  // An error inside gives the same tenth of the scale but leaves one log text. The value alone
  // does not tell a caller that something failed, so the writer is the only sign of it.
  EXPECT_EQ(ab::detail::recalculate_fixed_throat_for_scaling(0.5, missing, 5000, 0.8, writer),
            0.05);
  EXPECT_EQ(log, (std::vector<std::string>{"ERROR in _recalculate_fixed_throat: 'turbine_tol'\n"}));
  // With no turbine pass the tolerance is never read.
  missing.set("max_iter_turb", 0.0);
  // Emptied so that the final check sees only what the last call logs.
  log.clear();
  EXPECT_GT(ab::detail::recalculate_fixed_throat_for_scaling(0.5, missing, 5000, 0.8, writer),
            1e-6);
  EXPECT_TRUE(log.empty());
}

}  // namespace
