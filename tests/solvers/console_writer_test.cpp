// An empty console writer means no console: every solver runs the same without one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "solvers/default_inputs.h"
#include "solvers/engine_layout.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"

namespace orv {
namespace {

using Solver = std::function<Record(const Record&, const ConsoleWriter&)>;

// Inputs that make the design point, the sweep and the station Mach solve write warnings.
Record noisy(Record p) {
  p.set("max_iter", 2.0);
  p.set("tolerance", 1e-12);
  p.set("max_iter_turb", 0.0);
  p.set("alt_step", 6000.0);
  return p;
}

struct Case {
  const char* name;
  Record inputs;
  Solver run;
};

bool same_bits(const Array& a, const Array& b) {
  return a.shape() == b.shape() &&
         std::memcmp(a.data().data(), b.data().data(), a.size() * sizeof(double)) == 0;
}

TEST(console_writer, an_empty_writer_runs_the_same_without_a_console) {
  const std::vector<Case> cases = {
      {"turbojet", noisy(solver_defaults::turbojet()),
       [](const Record& p, const ConsoleWriter& w) {
         return turbojet_engine_calculations::run_analysis(p, w);
       }},
      {"turbojet_ab", noisy(solver_defaults::turbojet_ab()),
       [](const Record& p, const ConsoleWriter& w) {
         return turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(
             p, engine_layout::station_index_map(engine_layout::kTurbojetAb), 7, w);
       }},
      {"turbofan", noisy(solver_defaults::turbofan()),
       [](const Record& p, const ConsoleWriter& w) {
         return turbofan_engine_calculations::run_analysis(p, w);
       }},
      {"turboprop", noisy(solver_defaults::turboprop()),
       [](const Record& p, const ConsoleWriter& w) {
         return turboprop_engine_calculations::run_analysis(p, w);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    const Record with = c.run(c.inputs, [&](const std::string& t) { texts.push_back(t); });
    EXPECT_GT(texts.size(), 8u);  // banners plus warnings: the writer had something to drop
    Record without;
    ASSERT_NO_THROW(without = c.run(c.inputs, ConsoleWriter{}));
    ASSERT_EQ(without.keys(), with.keys());
    for (const auto& [key, value] : with) {
      if (const auto* a = std::get_if<Array>(&value.base())) {
        EXPECT_TRUE(same_bits(*a, without.array(key))) << std::get<std::string>(key);
      } else if (const auto* d = std::get_if<double>(&value.base())) {
        EXPECT_EQ(std::memcmp(d, &std::get<double>(without.at(key).base()), sizeof *d), 0)
            << std::get<std::string>(key);
      } else {
        EXPECT_TRUE(value == without.at(key)) << std::get<std::string>(key);
      }
    }
    if (with.contains("log_messages")) {
      EXPECT_EQ(without.texts("log_messages"), texts);
    }
  }
}

}  // namespace
}  // namespace orv
