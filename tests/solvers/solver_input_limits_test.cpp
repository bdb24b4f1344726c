// Shared sweep and iteration-limit guards, checked through each of the four cycle solvers.
#include "solvers/solver_input_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"
#include "support/expect_throw_msg.h"

namespace orv {
namespace {

namespace limits = solver_input_limits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Changes = std::vector<std::pair<const char*, double>>;

// One solver as the guards see it. `run` returns the text the solver refused the inputs with
// (after checking the solver's own failure form), or nothing when it accepted them. With
// `stop_after_checks` the inputs also carry a mistake the solver refuses right after the
// guards and before it allocates its grids: accepted then means "passed the guards".
struct Solver {
  // The name only labels failures. The defaults are fetched through a function, so every case
  // starts from a new record.
  const char* name;
  Record (*defaults)();
  std::function<std::optional<std::string>(Record p, bool stop_after_checks)> run;
};

// The three solvers that raise: a refusal comes before any console text.
template <class Run>
std::optional<std::string> raised(const Record& p, const std::string& stop_text, Run run) {
  // Collects console texts during the run, so the handler can check that a refusal came before the
  // solver printed anything.
  std::vector<std::string> console;
  try {
    // A default-made stop token has no stop source, so it can never ask the run to end early.
    run(
        p, [&](const std::string& t) { console.push_back(t); }, std::stop_token{});
  } catch (const ValueError& e) {
    // The message after << is evaluated only when the check fails, which means the console holds
    // at least one text, so front() is not called on an empty list.
    EXPECT_TRUE(console.empty()) << console.front();
    // Meeting the planted mistake means that the sweep and iteration guards let the inputs
    // through, so it counts as accepted. Any other message is passed on as the refusal.
    if (e.what() == stop_text) return std::nullopt;
    return std::string(e.what());
  }
  return std::nullopt;
}

std::optional<std::string> turbojet(Record p, bool stop) {
  // A zero area ratio is the planted mistake; the text given to raised must match the solver's own
  // message for it exactly.
  if (stop) p.set("area_ratio_A4A0", 0.0);
  return raised(p, stop ? "All Ax/A0 must be positive." : "",
                turbojet_engine_calculations::run_analysis);
}

std::optional<std::string> turbofan(Record p, bool stop) {
  if (stop) p.set("area_ratio_A4A0", 0.0);
  return raised(p, stop ? "Area ratios must be positive." : "",
                turbofan_engine_calculations::run_analysis);
}

std::optional<std::string> turboprop(Record p, bool stop) {
  // The zero goes into the A3A0 ratio here, where the turbojet and turbofan use A4A0.
  if (stop) p.set("area_ratio_A3A0", 0.0);
  return raised(p, stop ? "Area ratios must be positive." : "",
                turboprop_engine_calculations::run_analysis);
}

// The afterburning solver reports a refused input in its result record and log.
std::optional<std::string> turbojet_ab(Record p, bool stop) {
  Record map;
  // Maps stations to slots and skips station 1: key 0 gets slot 0, and i from 1 to 6 gets key i +
  // 1, so the keys 0, 2, 3, 4, 5, 6, 7 take slots 0 to 6.
  for (std::int64_t i = 0; i < 7; ++i) map.set(Key{std::int64_t{i == 0 ? 0 : i + 1}}, i);
  const int slots = stop ? 0 : 7;  // no station slots: refused after the sweep checks
  const Record r = turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(p, map, slots);
  if (!r.contains("error")) return std::nullopt;
  const std::string error = r.text("error");
  const auto& log = r.texts("log_messages");
  EXPECT_EQ(log.size(), 2u);  // the start text and the refusal: no stage ran
  // The size check above does not end the function when it fails, so back() still needs this guard
  // against an empty log.
  if (!log.empty()) {
    const std::string& last = log.back();
    // rfind with position 0 can match only at the very start, so this tests a prefix. The log
    // entry must open with the error and a traceback header, and the next check wants the line
    // naming ValueError further down.
    EXPECT_EQ(
        last.rfind("Engine Value Err: " + error + "\nTraceback (most recent call last):\n", 0), 0u)
        << last;
    EXPECT_NE(last.find("\nValueError: " + error + "\n"), std::string::npos) << last;
  }
  // Only a run that planted the mistake may treat this text as acceptance; in any other run it is
  // returned as a refusal.
  if (stop && error == "Station count must be between 1 and 64.") return std::nullopt;
  return error;
}

const std::vector<Solver>& solvers() {
  static const std::vector<Solver> all = {
      {"turbojet", solver_defaults::turbojet, turbojet},
      {"turbojet_ab", solver_defaults::turbojet_ab, turbojet_ab},
      {"turbofan", solver_defaults::turbofan, turbofan},
      {"turboprop", solver_defaults::turboprop, turboprop},
  };
  return all;
}

// The refusal must equal the solver's whole message, not just a part of it.
struct Case {
  const char* name;
  Changes changes;
  std::string refusal;  // empty: accepted
};

// Runs every case through all four solvers, so a row states behaviour they must share, down to the
// wording of the refusal.
void expect_cases(const std::vector<Case>& cases, bool stop_after_checks) {
  for (const Solver& solver : solvers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(solver.name) + ": " + c.name);
      Record p = solver.defaults();
      for (const auto& [key, value] : c.changes) p.set(key, value);
      const std::optional<std::string> refused = solver.run(p, stop_after_checks);
      if (c.refusal.empty()) {
        // The optional is dereferenced only when the check fails, and then it holds a text.
        EXPECT_FALSE(refused.has_value()) << *refused;
      } else {
        // The placeholder makes a wrongly accepted input show up as a readable mismatch and avoids
        // reading an empty optional.
        EXPECT_EQ(refused.value_or("<accepted>"), c.refusal);
      }
    }
  }
}

// Each row spoils one of the six sweep inputs and leaves the rest at their defaults, so the key
// named in the message has to be the spoiled one. The mistake for later checks is not planted,
// since the guard itself must refuse.
TEST(SolverInputLimits, sweep_inputs_must_be_finite) {
  expect_cases(
      {
          {"NaN Mach start",
           {{"mach_start", kNaN}},
           "Sweep input 'mach_start' must be a finite number (got nan)."},
          {"infinite Mach end",
           {{"mach_end", kInf}},
           "Sweep input 'mach_end' must be a finite number (got inf)."},
          {"negative infinite Mach step",
           {{"mach_step", -kInf}},
           "Sweep input 'mach_step' must be a finite number (got -inf)."},
          {"negative infinite altitude start",
           {{"alt_start", -kInf}},
           "Sweep input 'alt_start' must be a finite number (got -inf)."},
          {"NaN altitude end",
           {{"alt_end", kNaN}},
           "Sweep input 'alt_end' must be a finite number (got nan)."},
          {"infinite altitude step",
           {{"alt_step", kInf}},
           "Sweep input 'alt_step' must be a finite number (got inf)."},
      },
      false);
}

TEST(SolverInputLimits, sweeps_of_more_than_a_million_points_are_refused_before_allocation) {
  // 1000 × 1001 is 1,001,000 points. Each axis alone is far below the limit, so only the check on
  // the product can refuse this sweep.
  const std::string grid_text =
      "Sweep of 1000 altitudes x 1001 Mach numbers would have more than 1,000,000 points.";
  // Both ends count as points: from 0 to 1,000,000 by 1 there are 1,000,001 values, one too many.
  expect_cases(
      {
          {"Mach axis one point over",
           {{"mach_start", 0.0}, {"mach_step", 1.0}, {"mach_end", 1'000'000.0}},
           "Mach sweep would have more than 1,000,000 points."},
          {"Mach axis of a tiny step",
           {{"mach_step", 1e-7}},
           "Mach sweep would have more than 1,000,000 points."},
          {"altitude axis one point over",
           {{"alt_step", 1.0}, {"alt_end", 1'000'000.0}},
           "Altitude sweep would have more than 1,000,000 points."},
          // Far more values than memory could hold: refused from the count alone.
          {"altitude axis of 1e300 points",
           {{"alt_step", 1.0}, {"alt_end", 1e300}},
           "Altitude sweep would have more than 1,000,000 points."},
          {"grid one row over",
           {{"mach_start", 0.0},
            {"mach_step", 1.0},
            {"mach_end", 1000.0},
            {"alt_start", 0.0},
            {"alt_step", 1.0},
            {"alt_end", 999.0}},
           grid_text},
      },
      false);
}

// From 0 to 999,999 by 1 there are exactly 1,000,000 values, and the other axis is held to one
// point so the product stays at the limit. The grid row reaches the same total as 1000 × 1000. The
// planted mistake ends each run before a million points are computed.
TEST(SolverInputLimits, sweeps_of_exactly_a_million_points_pass) {
  expect_cases(
      {
          {"Mach axis of a million points",
           {{"mach_start", 0.0},
            {"mach_step", 1.0},
            {"mach_end", 999'999.0},
            {"alt_step", 0.0},
            {"alt_end", 0.0}},
           ""},
          {"altitude axis of a million points",
           {{"mach_step", 0.0},
            {"mach_end", 0.5},
            {"mach_start", 0.5},
            {"alt_start", 0.0},
            {"alt_step", 1.0},
            {"alt_end", 999'999.0}},
           ""},
          {"grid of a million points",
           {{"mach_start", 0.0},
            {"mach_step", 1.0},
            {"mach_end", 999.0},
            {"alt_start", 0.0},
            {"alt_step", 1.0},
            {"alt_end", 999.0}},
           ""},
      },
      true);
}

// The range applies to the value as given, before truncation: 1,000,000.5 is refused although it
// would truncate to 1,000,000. The message also fixes the number format, such as -10000000.0 and
// 1e+300.
TEST(SolverInputLimits, iteration_limits_must_be_finite_and_within_a_million) {
  const auto text = [](const char* key, const char* got) {
    return std::string("Iteration limit '") + key +
           "' must be a finite number between -1,000,000 and 1,000,000 (got " + got + ").";
  };
  expect_cases(
      {
          {"NaN Mach limit", {{"max_iter", kNaN}}, text("max_iter", "nan")},
          {"infinite Mach limit", {{"max_iter", kInf}}, text("max_iter", "inf")},
          {"negative infinite turbine limit",
           {{"max_iter_turb", -kInf}},
           text("max_iter_turb", "-inf")},
          {"Mach limit just over a million",
           {{"max_iter", 1'000'000.5}},
           text("max_iter", "1000000.5")},
          {"turbine limit far below",
           {{"max_iter_turb", -1e7}},
           text("max_iter_turb", "-10000000.0")},
          {"Mach limit beyond any integer", {{"max_iter", 1e300}}, text("max_iter", "1e+300")},
      },
      false);
}

TEST(SolverInputLimits, iteration_limits_up_to_a_million_either_way_run) {
  // One flight point, so that each run is short; zero and negative limits mean no passes.
  const Changes one_point = {{"mach_start", 0.8},   {"mach_step", 0.0}, {"mach_end", 0.8},
                             {"alt_start", 5000.0}, {"alt_step", 0.0},  {"alt_end", 5000.0}};
  // Appends the limits to a copy of one_point, so the rows do not affect each other.
  const auto with = [&](Changes limits) {
    Changes c = one_point;
    c.insert(c.end(), limits.begin(), limits.end());
    return c;
  };
  expect_cases(
      {
          {"a million passes", with({{"max_iter", 1'000'000.0}, {"max_iter_turb", 1'000'000.0}}),
           ""},
          {"fractional limits", with({{"max_iter", 99.9}, {"max_iter_turb", 0.5}}), ""},
          {"minus a million passes",
           with({{"max_iter", -1'000'000.0}, {"max_iter_turb", -1'000'000.0}}), ""},
      },
      false);
}

// --- The guards on their own ---

TEST(SolverInputLimitsHelpers, values_pass_through_and_limits_truncate_toward_zero) {
  // Truncation differs from rounding down for negative values: -7.9 gives -7, not -8. A fraction
  // below one, such as 0.99, gives 0. A missing key raises KeyError and no default is filled in.
  Record p;
  p.set("mach_start", -0.25);
  p.set("max_iter", -7.9);
  EXPECT_EQ(limits::finite_sweep_input(p, "mach_start"), -0.25);
  EXPECT_EQ(limits::iteration_limit(p, "max_iter"), -7);
  EXPECT_EQ(limits::iteration_limit("max_iter", 1'000'000.0), 1'000'000);
  EXPECT_EQ(limits::iteration_limit("max_iter", -1'000'000.0), -1'000'000);
  EXPECT_EQ(limits::iteration_limit("max_iter", 0.99), 0);
  EXPECT_THROW_MSG(limits::finite_sweep_input(p, "alt_end"), KeyError, "'alt_end'");
  EXPECT_THROW_MSG(limits::iteration_limit(p, "max_iter_turb"), KeyError, "'max_iter_turb'");
}

TEST(SolverInputLimitsHelpers, grid_size_is_compared_without_overflow) {
  // Zero altitudes make zero points, whatever the other count is. These bare calls pass by not
  // throwing.
  limits::check_grid_size(0, std::numeric_limits<std::size_t>::max());
  limits::check_grid_size(1, 1'000'000);
  limits::check_grid_size(1'000'000, 1);
  // The second count is 2^63, so a 64-bit product with 2 would wrap to 0 and look like an empty
  // grid. Only a comparison that avoids multiplying the raw counts can refuse it.
  EXPECT_THROW_MSG(limits::check_grid_size(2, std::numeric_limits<std::size_t>::max() / 2 + 1),
                   ValueError,
                   "Sweep of 2 altitudes x 9223372036854775808 Mach numbers would have more than "
                   "1,000,000 points.");
  EXPECT_THROW_MSG(limits::check_grid_size(1'000'001, 1), ValueError,
                   "Sweep of 1000001 altitudes x 1 Mach numbers would have more than 1,000,000 "
                   "points.");
  // The count is passed as a floating-point value, so one like 1e300 can be judged before any
  // conversion to an integer.
  limits::check_sweep_size(1'000'000.0, "Mach");
  EXPECT_THROW_MSG(limits::check_sweep_size(1'000'001.0, "Altitude"), ValueError,
                   "Altitude sweep would have more than 1,000,000 points.");
}

TEST(SolverInputLimitsHelpers, sweep_values_reach_the_end_from_either_side) {
  struct Row {
    const char* name;
    double start, end, step;
    std::vector<double> values;
  };
  // Three steps of 0.1 give 0.30000000000000004, just past 0.3, and the point is kept because it
  // is within 1e-9 of the end. With the end at 0.25 the third step is dropped. A step leading away
  // from the end gives an empty list, not an error.
  const std::vector<Row> rows = {
      {"end reached within 1e-9", 0.0, 0.3, 0.1, {0.0, 0.1, 0.2, 0.30000000000000004}},
      {"end between two steps", 0.0, 0.25, 0.1, {0.0, 0.1, 0.2}},
      {"negative step", 1000.0, 0.0, -500.0, {1000.0, 500.0, 0.0}},
      {"start past the end", 1.0, 0.0, 0.5, {}},
      {"negative step away from the end", 0.0, 1.0, -0.5, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The values are compared exactly, so a different way of adding up the steps could fail here
    // through rounding alone.
    EXPECT_EQ(limits::sweep_values(row.start, row.end, row.step, "Mach"), row.values);
  }
  // The count has to be checked before the list is filled, since 1e300 values could not be stored.
  EXPECT_THROW_MSG(limits::sweep_values(0.0, 1e300, 1.0, "Altitude"), ValueError,
                   "Altitude sweep would have more than 1,000,000 points.");
}

}  // namespace
}  // namespace orv
