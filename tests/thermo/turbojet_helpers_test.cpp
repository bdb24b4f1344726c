// Gas properties and normal-shock relations of the turbojet module.
#include "thermo/turbojet_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "thermo/thermo_test_support.h"

namespace orv {
namespace {

using thermo_test::expect_cases;
using thermo_test::expect_close;
using thermo_test::expect_window;

// Pins the turbojet gas tables to known temperature, cp and gamma triples, and the normal-shock
// relations to tabulated and closed-form results. The table tests hand the lookup function itself
// to shared helpers together with the expected rows. The shock tests go from fixed cases, checked
// field by field through expect_shock, to inputs whose powers or divisions break down, and end
// with a sweep that recomputes the physics independently. The tests share no state, so they can
// run in any order.
TEST(turbojet_helpers, air_table_window) {
  expect_window(turbojet_helpers::get_cp_gamma_air, 200.0, 1200.0, {1005.0, 1.4});
  expect_cases(turbojet_helpers::get_cp_gamma_air, {
                                                       {625.0, 1057.0, 1.373},
                                                       {150.0, 1003.0, 1.404},
                                                       {1250.0, 1167.0, 1.321},
                                                       {225.0, 1003.5, 1.4025},
                                                       {850.0, 1110.0, 1.349},
                                                       {1150.0, 1161.0, 1.3245},
                                                   });
}

// The rows at 100 and 2400 lie outside the 600 to 2200 window and must still give finite values,
// not an error.
TEST(turbojet_helpers, hot_table_window) {
  expect_window(turbojet_helpers::get_cp_gamma_hot, 600.0, 2200.0, {1150.0, 1.33});
  expect_cases(turbojet_helpers::get_cp_gamma_hot, {
                                                       {625.0, 1057.0, 1.373},
                                                       {1750.0, 1220.0, 1.294},
                                                       {100.0, 1051.0, 1.376},
                                                       {2400.0, 1248.0, 1.279},
                                                   });
  // Where the air and the combustion-gas tables overlap they agree.
  for (double T = 600.0; T <= 1200.0; T += 12.5) {
    // The step of 12.5 is exact in binary, so T collects no rounding error and the loop really
    // reaches 1200, the upper end of the air window.
    SCOPED_TRACE(T);
    EXPECT_NEAR(turbojet_helpers::get_cp_gamma_hot(T).cp, turbojet_helpers::get_cp_gamma_air(T).cp,
                1e-9);
    EXPECT_NEAR(turbojet_helpers::get_cp_gamma_hot(T).gamma,
                turbojet_helpers::get_cp_gamma_air(T).gamma, 1e-12);
  }
}

// The brace lists below fill expected by position, in the order My, Py_Px, Ty_Tx, rho_y_rhox,
// Pt_ratio, P0y_Px. Reordering the fields of NormalShockResult would silently shift the expected
// numbers.
struct ShockCase {
  double Mx, gamma;
  NormalShockResult expected;
};

// rel is a relative tolerance applied to each field. Some cases expect NAN, which no ordinary
// difference test can match, so these rows rely on expect_close accepting NaN for NaN.
void expect_shock(const ShockCase& c, double rel) {
  SCOPED_TRACE(testing::Message() << "Mx = " << c.Mx << ", gamma = " << c.gamma);
  const NormalShockResult r = turbojet_helpers::normal_shock_relations(c.Mx, c.gamma);
  expect_close(r.My, c.expected.My, rel, "My");
  expect_close(r.Py_Px, c.expected.Py_Px, rel, "Py_Px");
  expect_close(r.Ty_Tx, c.expected.Ty_Tx, rel, "Ty_Tx");
  expect_close(r.rho_y_rhox, c.expected.rho_y_rhox, rel, "rho_y_rhox");
  expect_close(r.Pt_ratio, c.expected.Pt_ratio, rel, "Pt_ratio");
  expect_close(r.P0y_Px, c.expected.P0y_Px, rel, "P0y_Px");
}

TEST(turbojet_helpers, normal_shock_three_regimes) {
  // The row at 1.000002 lies just above the sonic band. Its My of 0.999998 differs from 1 by 2e-6,
  // more than the tolerance of 1e-6, so the row fails if the band is widened to include it.
  const std::vector<ShockCase> cases = {
      // Supersonic.
      {2.0, 1.4, {0.5773503, 4.5, 1.6875, 2.666667, 0.7208739, 5.640441}},
      {1.5, 1.4, {0.7010887, 2.458333, 1.320216, 1.862069, 0.9297865, 3.413275}},
      {3.0, 1.3, {0.451069, 10.04348, 2.280403, 4.404255, 0.2821632, 11.44092}},
      {1.000002, 1.4, {0.999998, 1.000004667, 1.000001333, 1.000003333, 1.0, 1.892933576}},
      // Subsonic: the Mach number passes through, P0y_Px is isentropic.
      {0.5, 1.4, {0.5, 1.0, 1.0, 1.0, 1.0, 1.186213}},
      {0.0, 1.4, {0.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
      {-0.5, 1.4, {-0.5, 1.0, 1.0, 1.0, 1.0, 1.186213}},
      // Sonic band [1, 1 + 1e-6): My is exactly 1.
      {1.0, 1.4, {1.0, 1.0, 1.0, 1.0, 1.0, 1.892929}},
      {1.0000005, 1.4, {1.0, 1.0, 1.0, 1.0, 1.0, 1.892929}},
      // gamma = 1: no total-pressure relation.
      {0.5, 1.0, {0.5, 1.0, 1.0, 1.0, 1.0, NAN}},
      {1.0, 1.0, {1.0, 1.0, 1.0, 1.0, 1.0, NAN}},
      {2.0, 1.0, {0.5, 4.0, 1.0, 4.0, NAN, NAN}},
      // gamma below 1.
      {0.5, 0.9, {0.5, 1.0, 1.0, 1.0, 1.0, NAN}},
  };
  for (const ShockCase& c : cases) expect_shock(c, 1e-6);
  // The table cannot prove this: the shock formula would give about 0.9999995 here, which a
  // tolerance of 1e-6 also accepts. Only an exact comparison shows that the band returns 1 itself.
  EXPECT_EQ(turbojet_helpers::normal_shock_relations(1.0000005, 1.4).My, 1.0);
}

TEST(turbojet_helpers, normal_shock_degenerate_inputs_give_nan) {
  // Overflowing powers become NaN, never inf or an error.
  const NormalShockResult sub = turbojet_helpers::normal_shock_relations(-1000.0, 1.001);
  EXPECT_EQ(sub.My, -1000.0);
  // The base is 1 + 0.0005 * 1e6 = 501 and the exponent 1.001 / 0.001 = 1001, far beyond the range
  // of a double.
  EXPECT_TRUE(std::isnan(sub.P0y_Px));
  const NormalShockResult near_one = turbojet_helpers::normal_shock_relations(2.0, 1.0 + 2e-9);
  EXPECT_TRUE(std::isnan(near_one.Pt_ratio));
  // With My² = 0.25 the power is (1 + 1e-9 * 0.25) to about 5e8, which tends to exp(0.125), and
  // Py_Px is 4.
  EXPECT_NEAR(near_one.P0y_Px, 4.0 * std::exp(0.125), 1e-5);  // no overflow behind the shock
  const NormalShockResult sonic = turbojet_helpers::normal_shock_relations(1.0, 1.0 + 1e-12);
  EXPECT_TRUE(std::isnan(sonic.P0y_Px));
  // A NaN Mach number takes the supersonic branch and leaves My at 0.
  const NormalShockResult nan_m = turbojet_helpers::normal_shock_relations(NAN, 1.4);
  // My alone does not reveal a bad input: it is an ordinary 0 while the pressure ratios are NaN.
  EXPECT_EQ(nan_m.My, 0.0);
  EXPECT_TRUE(std::isnan(nan_m.Py_Px));
  EXPECT_TRUE(std::isnan(nan_m.Pt_ratio));
  EXPECT_TRUE(std::isnan(nan_m.P0y_Px));
  // Zero density-ratio denominator: (gamma - 1) Mx² + 2 = 0.
  const NormalShockResult zero_den = turbojet_helpers::normal_shock_relations(2.0, 0.5);
  // The density ratio is 1.5 * 4 / 0, hence infinity, and Ty_Tx is Py_Px over it, 3 / inf = 0. The
  // comparison has to be exact, because a tolerance test would compute inf - inf, which is NaN.
  EXPECT_EQ(zero_den.rho_y_rhox, INFINITY);
  EXPECT_EQ(zero_den.Ty_Tx, 0.0);
  EXPECT_TRUE(std::isnan(zero_den.Pt_ratio));
  EXPECT_TRUE(std::isnan(zero_den.P0y_Px));
}

// Closed-form identities across the supersonic range.
TEST(turbojet_helpers, normal_shock_identities) {
  for (double gamma : {1.2, 1.3, 1.4, 1.67}) {
    // The sweep starts above the sonic band. Inside it My is exactly 1 and the strict comparison
    // at the end of the loop would fail.
    for (double Mx = 1.01; Mx < 6.0; Mx += 0.37) {
      SCOPED_TRACE(testing::Message() << "Mx = " << Mx << ", gamma = " << gamma);
      const NormalShockResult r = turbojet_helpers::normal_shock_relations(Mx, gamma);
      const double Mx2 = Mx * Mx;
      // For Mx = 2 and gamma = 1.4 this is 3.6 / 10.8 = 1/3, so My is 0.57735.
      const double My2 = ((gamma - 1.0) * Mx2 + 2.0) / (2.0 * gamma * Mx2 - (gamma - 1.0));
      EXPECT_NEAR(r.My, std::sqrt(My2), 1e-12);
      // The ideal gas law ties the three ratios together: 1.6875 * 2.666667 = 4.5 at Mx = 2, gamma
      // = 1.4. The tolerance grows with Py_Px to stay relative.
      EXPECT_NEAR(r.Ty_Tx * r.rho_y_rhox, r.Py_Px, 1e-12 * r.Py_Px);
      // Pt_y/Pt_x = (P0y/Px) / (Pt_x/Px).
      const double Ptx_Px = std::pow(1.0 + (gamma - 1.0) / 2.0 * Mx2, gamma / (gamma - 1.0));
      // At Mx = 2 and gamma = 1.4 this is 5.640441 / 7.824449 = 0.720874.
      EXPECT_NEAR(r.Pt_ratio, r.P0y_Px / Ptx_Px, 1e-10);
      EXPECT_LT(r.Pt_ratio, 1.0);
      EXPECT_LT(r.My, 1.0);
      // Energy: Tt is the same on both sides.
      EXPECT_NEAR(r.Ty_Tx * (1.0 + (gamma - 1.0) / 2.0 * My2), 1.0 + (gamma - 1.0) / 2.0 * Mx2,
                  1e-10 * Mx2);
    }
  }
}

}  // namespace
}  // namespace orv
