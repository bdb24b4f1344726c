// Gas properties, normal shock and choked throat of the afterburning turbojet module.
#include "thermo/turbojet_ab_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "thermo/thermo_test_support.h"
#include "thermo/turbojet_helpers.h"

namespace orv {
namespace {

using thermo_test::expect_cases;
using thermo_test::expect_window;
namespace ab = turbojet_ab_helpers;

TEST(turbojet_ab_helpers, gas_type_selects_the_table) {
  expect_window([](double T) { return ab::get_cp_gamma(T); }, 200.0, 1200.0, {1005.0, 1.4});
  expect_window([](double T) { return ab::get_cp_gamma(T, "air"); }, 200.0, 1200.0, {1005.0, 1.4});
  for (const std::string gas : {"hot", "Air", "AIR", "", "air ", "gas"}) {
    SCOPED_TRACE("gas_type '" + gas + "'");
    expect_window([&](double T) { return ab::get_cp_gamma(T, gas); }, 600.0, 2200.0,
                  {1150.0, 1.33});
  }
  expect_cases([](double T) { return ab::get_cp_gamma(T); },
               {{1750.0, 1167.0, 1.321}, {625.0, 1057.0, 1.373}});
  expect_cases([](double T) { return ab::get_cp_gamma(T, "hot"); },
               {{1750.0, 1220.0, 1.294}, {100.0, 1051.0, 1.376}});
}

TEST(turbojet_ab_helpers, lookups_match_the_turbojet_module) {
  for (double T = 100.0; T <= 2500.0; T += 17.0) {
    SCOPED_TRACE(T);
    const GasProperties air = ab::get_cp_gamma(T, "air");
    const GasProperties hot = ab::get_cp_gamma(T, "hot");
    EXPECT_EQ(air.cp, turbojet_helpers::get_cp_gamma_air(T).cp);
    EXPECT_EQ(air.gamma, turbojet_helpers::get_cp_gamma_air(T).gamma);
    EXPECT_EQ(hot.cp, turbojet_helpers::get_cp_gamma_hot(T).cp);
    EXPECT_EQ(hot.gamma, turbojet_helpers::get_cp_gamma_hot(T).gamma);
  }
}

TEST(turbojet_ab_helpers, normal_shock_total_pressure_ratio) {
  struct Case {
    double Mx, gamma, expected;
  };
  const std::vector<Case> cases = {
      {0.8, 1.4, 1.0},        {1.0, 1.4, 1.0},         {1.0000005, 1.4, 1.0}, {-3.0, 1.4, 1.0},
      {0.5, 1.0, 1.0},        {2.0, 1.4, 0.7208739},   {1.5, 1.4, 0.9297865}, {3.0, 1.3, 0.2821632},
      {2.0, 1.0, NAN},        {2.0, 1.0 + 1e-10, NAN},  // |gamma - 1| below 1e-9
      {2.0, 1.0 + 2e-9, NAN},                           // overflowing power
      {2.0, 0.5, NAN},                                  // zero denominator of the first base
      {2.0, -0.5, NAN},                                 // negative first base
      {NAN, 1.4, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Mx = " << c.Mx << ", gamma = " << c.gamma);
    thermo_test::expect_close(ab::normal_shock_relations(c.Mx, c.gamma), c.expected, 1e-6,
                              "Pt_ratio");
  }
  // Above the sonic band both modules give the same ratio.
  for (double gamma : {1.25, 1.33, 1.4}) {
    for (double Mx = 1.000002; Mx < 5.0; Mx += 0.29) {
      SCOPED_TRACE(testing::Message() << "Mx = " << Mx << ", gamma = " << gamma);
      EXPECT_DOUBLE_EQ(ab::normal_shock_relations(Mx, gamma),
                       turbojet_helpers::normal_shock_relations(Mx, gamma).Pt_ratio);
    }
  }
}

double closed_form_throat(double mdot, double Pt, double Tt, double gamma, double R) {
  return mdot * std::sqrt(R * Tt / gamma) / Pt *
         std::pow((gamma + 1.0) / 2.0, (gamma + 1.0) / (2.0 * (gamma - 1.0)));
}

TEST(turbojet_ab_helpers, throat_area_closed_form) {
  EXPECT_NEAR(ab::calculate_throat_area(10, 101325, 288.15, 1.4, 287.0), 0.04144893, 1e-8);
  EXPECT_NEAR(ab::calculate_throat_area(50, 500000, 1800, 1.3, 287.0), 0.1077161, 1e-7);
  struct Case {
    double mdot, Pt, Tt, gamma, R;
  };
  const std::vector<Case> cases = {
      {1.0, 1e5, 300.0, 1.4, 287.0},        {80.0, 2.5e6, 1650.0, 1.31, 287.0},
      {1e-8, 5e4, 250.0, 1.39, 287.058},    {300.0, 3e5, 2100.0, 1.28, 290.0},
      {5.0, 1e5, 800.0, 1.0 + 1e-6, 287.0}, {5.0, 1e5, 800.0, 3.0, 287.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mdot = " << c.mdot << ", gamma = " << c.gamma);
    const double expected = closed_form_throat(c.mdot, c.Pt, c.Tt, c.gamma, c.R);
    EXPECT_NEAR(ab::calculate_throat_area(c.mdot, c.Pt, c.Tt, c.gamma, c.R), expected,
                1e-12 * expected);
  }
}

TEST(turbojet_ab_helpers, throat_area_invalid_inputs) {
  struct Case {
    const char* what;
    double mdot, Pt, Tt, gamma, R, expected;
  };
  const std::vector<Case> cases = {
      {"zero flow", 0.0, 1e5, 300.0, 1.4, 287.0, 0.0},
      {"tiny flow", 1e-10, 1e5, 300.0, 1.4, 287.0, 0.0},
      {"negative zero flow", -0.0, 1e5, 300.0, 1.4, 287.0, 0.0},
      {"negative flow", -1.0, 1e5, 300.0, 1.4, 287.0, NAN},
      {"zero pressure", 10.0, 0.0, 300.0, 1.4, 287.0, NAN},
      {"negative pressure", 10.0, -1.0, 300.0, 1.4, 287.0, NAN},
      {"zero temperature", 10.0, 1e5, 0.0, 1.4, 287.0, NAN},
      {"gamma one", 10.0, 1e5, 300.0, 1.0, 287.0, NAN},
      {"gamma below one", 10.0, 1e5, 300.0, 0.9, 287.0, NAN},
      {"gamma nearly one", 10.0, 1e5, 300.0, 1.0 + 1e-13, 287.0, NAN},
      {"zero gas constant", 10.0, 1e5, 300.0, 1.4, 0.0, NAN},
      {"nan flow", NAN, 1e5, 300.0, 1.4, 287.0, NAN},
      {"nan pressure, zero flow", 0.0, NAN, 300.0, 1.4, 287.0, NAN},
      {"inf pressure, zero flow", 0.0, INFINITY, 300.0, 1.4, 287.0, NAN},
      {"inf flow", INFINITY, 1e5, 300.0, 1.4, 287.0, NAN},
      {"nan temperature", 10.0, 1e5, NAN, 1.4, 287.0, NAN},
      {"inf gamma", 10.0, 1e5, 300.0, INFINITY, 287.0, NAN},
      {"nan gas constant", 10.0, 1e5, 300.0, 1.4, NAN, NAN},
      {"overflowing area", 1e308, 1e-300, 300.0, 1.4, 287.0, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double area = ab::calculate_throat_area(c.mdot, c.Pt, c.Tt, c.gamma, c.R);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(area)) << area;
    } else {
      EXPECT_EQ(area, c.expected);
    }
  }
}

}  // namespace
}  // namespace orv
