// Gas properties of the turbofan module.
#include "thermo/turbofan_helpers.h"

#include <gtest/gtest.h>

#include "thermo/thermo_test_support.h"

namespace orv {
namespace {

using thermo_test::expect_cases;
using thermo_test::expect_window;

TEST(turbofan_helpers, air_table_window) {
  expect_window(turbofan_helpers::get_cp_gamma_air, 200.0, 1000.0, {1005.0, 1.4});
  expect_cases(turbofan_helpers::get_cp_gamma_air,
               {{625.0, 1057.0, 1.373}, {1500.0, 1142.0, 1.336}, {950.0, 1131.5, 1.34}});
}

TEST(turbofan_helpers, hot_table_window) {
  expect_window(turbofan_helpers::get_cp_gamma_hot, 1000.0, 2500.0, {1150.0, 1.33});
  expect_cases(turbofan_helpers::get_cp_gamma_hot, {{700.0, 1142.0, 1.336},
                                                    {1750.0, 1220.0, 1.294},
                                                    {2450.0, 1259.0, 1.2725},
                                                    {3000.0, 1261.0, 1.271}});
}

}  // namespace
}  // namespace orv
