// A requested stop ends each solver between grid points.
#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>

#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"

namespace orv {
namespace {

using Solver = std::function<Record(const ConsoleWriter&, std::stop_token)>;

Record ab_station_map() {
  Record m;
  const int stations[] = {0, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) m.set(Key{std::int64_t{stations[i]}}, std::int64_t{i});
  return m;
}

struct Case {
  const char* name;
  Solver run;
};

const Case kSolvers[] = {
    {"turbojet",
     [](const ConsoleWriter& w, std::stop_token s) {
       return turbojet_engine_calculations::run_analysis(solver_defaults::turbojet(), w, s);
     }},
    {"turbojet_ab",
     [](const ConsoleWriter& w, std::stop_token s) {
       return turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(
           solver_defaults::turbojet_ab(), ab_station_map(), 7, w, s);
     }},
    {"turbofan",
     [](const ConsoleWriter& w, std::stop_token s) {
       return turbofan_engine_calculations::run_analysis(solver_defaults::turbofan(), w, s);
     }},
    {"turboprop",
     [](const ConsoleWriter& w, std::stop_token s) {
       return turboprop_engine_calculations::run_analysis(solver_defaults::turboprop(), w, s);
     }},
};

TEST(cancellation, a_stop_requested_once_the_run_has_started_ends_it_before_the_sweep) {
  for (const Case& c : kSolvers) {
    SCOPED_TRACE(c.name);
    std::stop_source source;
    int rows_after_stop = 0;
    const ConsoleWriter writer = [&](const std::string& line) {
      if (line.find("Completed Alt") != std::string::npos) ++rows_after_stop;
      source.request_stop();
    };
    EXPECT_THROW(c.run(writer, source.get_token()), RunCancelled);
    EXPECT_EQ(rows_after_stop, 0);
  }
}

TEST(cancellation, a_stop_that_is_never_requested_changes_nothing) {
  for (const Case& c : kSolvers) {
    SCOPED_TRACE(c.name);
    std::stop_source source;
    const Record r = c.run([](const std::string&) {}, source.get_token());
    EXPECT_FALSE(r.contains("error"));
    EXPECT_TRUE(r.contains("F_total"));
  }
}

}  // namespace
}  // namespace orv
