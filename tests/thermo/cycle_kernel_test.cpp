// The shared gas-dynamics kernel: choked throat, checked operations and the console.
#include "thermo/cycle_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/expect_throw_msg.h"

namespace {

namespace k = orv::cycle_kernel;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The variants' rules, as the solvers pass them.
const k::ThroatAreaRules kDefault{};
const k::ThroatAreaRules kFan{false, std::nextafter(1.001e-5, 1.0), true};
const k::ThroatAreaRules kProp{true, 1e-9, false};

TEST(cycle_kernel, choked_throat_area_table) {
  struct Row {
    const char* name;
    double mdot, Pt, Tt, gamma, R;
    const k::ThroatAreaRules* rules;
    double expected;  // NaN: expect NaN; < 0: expect the closed form
  };
  const std::vector<Row> rows = {
      {"worked value", 1.0, 101325.0, 288.15, 1.4, 287.0, &kDefault, 0.0041449},
      {"worked value, fan rules", 1.0, 101325.0, 288.15, 1.4, 287.0, &kFan, 0.0041449},
      {"hot gas", 50.0, 1.5e6, 1600.0, 1.3, 287.0, &kProp, -1.0},
      {"no flow", 0.0, 101325.0, 288.15, 1.4, 287.0, &kDefault, 0.0},
      {"below 1e-9 kg/s", 5e-10, 101325.0, 288.15, 1.4, 287.0, &kDefault, 0.0},
      {"negative flow", -1.0, 101325.0, 288.15, 1.4, 287.0, &kDefault, kNaN},
      {"zero pressure", 1.0, 0.0, 288.15, 1.4, 287.0, &kDefault, kNaN},
      {"zero temperature", 1.0, 101325.0, 0.0, 1.4, 287.0, &kDefault, kNaN},
      {"gamma 1", 1.0, 101325.0, 288.15, 1.0, 287.0, &kDefault, kNaN},
      {"zero gas constant", 1.0, 101325.0, 288.15, 1.4, 0.0, &kDefault, kNaN},
      {"NaN flow", kNaN, 101325.0, 288.15, 1.4, 287.0, &kFan, kNaN},
      {"infinite pressure", 1.0, kInf, 288.15, 1.4, 287.0, &kDefault, kNaN},
      {"infinite pressure, fan rules", 1.0, kInf, 288.15, 1.4, 287.0, &kFan, 0.0},
      {"gamma in the fan band, no flow", 0.0, 101325.0, 288.15, 1.00001, 287.0, &kFan, kNaN},
      {"gamma in the prop band, no flow", 0.0, 101325.0, 288.15, 1.0 + 1e-10, 287.0, &kProp, 0.0},
      {"gamma in the prop band", 1.0, 101325.0, 288.15, 1.0 + 1e-10, 287.0, &kProp, kNaN},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const double A = k::choked_throat_area(r.mdot, r.Pt, r.Tt, r.gamma, r.R, *r.rules);
    if (std::isnan(r.expected)) {
      EXPECT_TRUE(std::isnan(A)) << A;
    } else if (r.expected < 0.0) {
      const double g = r.gamma;
      const double closed = r.mdot / r.Pt * std::sqrt(r.R * r.Tt / g) *
                            std::pow((g + 1.0) / 2.0, (g + 1.0) / (2.0 * (g - 1.0)));
      EXPECT_DOUBLE_EQ(A, closed);
      // Sonic flow through A*: mdot = rho* a* A* with the critical static state.
      const double Ts = r.Tt * 2.0 / (g + 1.0);
      const double Ps = r.Pt * std::pow(2.0 / (g + 1.0), g / (g - 1.0));
      EXPECT_NEAR(Ps / (r.R * Ts) * std::sqrt(g * r.R * Ts) * A, r.mdot, 1e-9 * r.mdot);
    } else if (r.expected == 0.0) {
      EXPECT_EQ(A, 0.0);
    } else {
      EXPECT_NEAR(A, r.expected, 5e-8);
    }
  }
}

TEST(cycle_kernel, checked_operations_raise_with_their_texts) {
  const k::CheckedTexts named{.overflow_names_operands = true, .sqrt_names_operand = true};
  EXPECT_EQ(k::checked_div(3.0, 2.0), 1.5);
  EXPECT_THROW_MSG(k::checked_div(1.0, 0.0), orv::ZeroDivisionError, "float division by zero");
  EXPECT_THROW_MSG(k::checked_div(1.0, -0.0), orv::ZeroDivisionError, "float division by zero");
  EXPECT_EQ(k::checked_pow(1.2, 3.0), std::pow(1.2, 3.0));
  EXPECT_EQ(k::checked_pow(kInf, 2.0), kInf);  // infinite operands pass through
  EXPECT_TRUE(std::isnan(k::checked_pow(-8.0, 1.0 / 3.0)));
  EXPECT_THROW_MSG(k::checked_pow(0.0, -1.0), orv::ZeroDivisionError,
                   "0.0 cannot be raised to a negative power");
  EXPECT_THROW_MSG(k::checked_pow(10.0, 400.0), orv::OverflowError, "Numerical result out of range");
  EXPECT_THROW_MSG(k::checked_pow(10.0, 400.0, named), orv::OverflowError,
                   "Numerical result out of range (10.0 ** 400.0)");
  EXPECT_EQ(k::checked_sqrt(2.25), 1.5);
  EXPECT_EQ(k::checked_sqrt(0.0), 0.0);
  EXPECT_TRUE(std::isnan(k::checked_sqrt(kNaN)));
  EXPECT_THROW_MSG(k::checked_sqrt(-0.5), orv::ValueError, "math domain error");
  EXPECT_THROW_MSG(k::checked_sqrt(-0.5, named, "eta_nozz"), orv::ValueError,
                   "math domain error: square root of eta_nozz=-0.5");
}

TEST(cycle_kernel, console_drops_texts_without_a_writer) {
  std::vector<std::string> got;
  const orv::ConsoleWriter writer = [&](const std::string& t) { got.push_back(t); };
  const orv::ConsoleWriter none;
  const k::Console to_writer{writer}, to_none{none};
  to_writer("a\n");
  to_none("b\n");
  EXPECT_TRUE(to_writer.enabled());
  EXPECT_FALSE(to_none.enabled());
  EXPECT_EQ(got, std::vector<std::string>{"a\n"});
}

}  // namespace
