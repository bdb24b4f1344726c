// Gas properties of the turboprop module.
#include "thermo/turboprop_helpers.h"

#include <gtest/gtest.h>

#include "thermo/thermo_test_support.h"

namespace orv {
namespace {

using thermo_test::expect_cases;
using thermo_test::expect_window;

// Checks the turboprop gas tables against fixed temperature, cp and gamma rows, using the same
// shared helpers for the air and the hot table.
TEST(turboprop_helpers, air_table_window) {
  expect_window(turboprop_helpers::get_cp_gamma_air, 200.0, 1000.0, {1005.0, 1.4});
  expect_cases(turboprop_helpers::get_cp_gamma_air,
               {{625.0, 1057.0, 1.373}, {1200.0, 1142.0, 1.336}});
}

// This window reaches 2500, so 2400 lies inside it and gives 1257, while 300 lies below it and
// still gives a finite pair.
TEST(turboprop_helpers, hot_table_window) {
  expect_window(turboprop_helpers::get_cp_gamma_hot, 600.0, 2500.0, {1150.0, 1.33});
  expect_cases(turboprop_helpers::get_cp_gamma_hot, {{2400.0, 1257.0, 1.274},
                                                     {625.0, 1057.0, 1.373},
                                                     {1750.0, 1220.0, 1.294},
                                                     {300.0, 1051.0, 1.376}});
}

}  // namespace
}  // namespace orv
