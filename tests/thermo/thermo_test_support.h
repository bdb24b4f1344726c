// Shared data and checks of the gas-property tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "thermo/gas_types.h"

namespace orv::thermo_test {

struct CurveRow {
  double T;
  double cp;
  double gamma;
};

// The published property curve, written out independently of the code.
inline const std::vector<CurveRow> kCurve = {
    {200, 1003, 1.404},  {250, 1004, 1.401},  {300, 1005, 1.4},    {350, 1008, 1.398},
    {400, 1013, 1.395},  {450, 1020, 1.391},  {500, 1029, 1.387},  {550, 1040, 1.381},
    {600, 1051, 1.376},  {650, 1063, 1.37},   {700, 1075, 1.364},  {750, 1087, 1.359},
    {800, 1099, 1.354},  {900, 1121, 1.344},  {1000, 1142, 1.336}, {1100, 1155, 1.328},
    {1200, 1167, 1.321}, {1300, 1179, 1.315}, {1400, 1189, 1.31},  {1500, 1199, 1.305},
    {1600, 1208, 1.3},   {1700, 1216, 1.296}, {1800, 1224, 1.292}, {1900, 1231, 1.288},
    {2000, 1237, 1.285}, {2100, 1243, 1.282}, {2200, 1248, 1.279}, {2300, 1253, 1.276},
    {2400, 1257, 1.274}, {2500, 1261, 1.271},
};

using Lookup = std::function<GasProperties(double)>;

struct LookupCase {
  double T;
  double cp;
  double gamma;
};

// Every curve row inside [T_first, T_last] comes back as itself; temperatures outside the
// window, ±inf among them, hold the end rows; NaN gives the fallback pair.
inline void expect_window(const Lookup& lookup, double T_first, double T_last,
                          GasProperties fallback) {
  const CurveRow* first = nullptr;
  const CurveRow* last = nullptr;
  for (const CurveRow& row : kCurve) {
    if (row.T < T_first || row.T > T_last) continue;
    if (first == nullptr) first = &row;
    last = &row;
    SCOPED_TRACE(testing::Message() << "T = " << row.T);
    const GasProperties g = lookup(row.T);
    EXPECT_DOUBLE_EQ(g.cp, row.cp);
    EXPECT_DOUBLE_EQ(g.gamma, row.gamma);
  }
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->T, T_first);
  ASSERT_EQ(last->T, T_last);
  const std::vector<LookupCase> held = {
      {T_first - 1.0, first->cp, first->gamma},
      {-1e9, first->cp, first->gamma},
      {-INFINITY, first->cp, first->gamma},
      {T_last + 1.0, last->cp, last->gamma},
      {1e9, last->cp, last->gamma},
      {INFINITY, last->cp, last->gamma},
      {NAN, fallback.cp, fallback.gamma},
  };
  for (const LookupCase& c : held) {
    SCOPED_TRACE(testing::Message() << "held, T = " << c.T);
    const GasProperties g = lookup(c.T);
    EXPECT_DOUBLE_EQ(g.cp, c.cp);
    EXPECT_DOUBLE_EQ(g.gamma, c.gamma);
  }
}

inline void expect_cases(const Lookup& lookup, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "T = " << c.T);
    const GasProperties g = lookup(c.T);
    EXPECT_NEAR(g.cp, c.cp, 1e-9);
    EXPECT_NEAR(g.gamma, c.gamma, 1e-12);
  }
}

// Relative comparison that also accepts NaN where NaN is expected.
inline void expect_close(double actual, double expected, double rel, const char* what) {
  SCOPED_TRACE(what);
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_NEAR(actual, expected, rel * std::max(1.0, std::abs(expected)));
  }
}

}  // namespace orv::thermo_test
