// The shared gas-dynamics kernel: choked throat, checked operations and the console.
#include "thermo/cycle_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stop_token>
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
  EXPECT_THROW_MSG(k::checked_pow(10.0, 400.0), orv::OverflowError,
                   "Numerical result out of range");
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

namespace {

constexpr double kGamma = 1.4;
constexpr double kR = 287.05;

double constant_gamma(double) { return kGamma; }

// Mass flow [kg/s] of a perfect gas through `area` at Mach M, from the compressible
// mass-flow parameter (independent of the kernel's static-state route).
double isentropic_mass_flow(double area, double Pt, double Tt, double M) {
  const double g = kGamma;
  return area * Pt / std::sqrt(kR * Tt) * std::sqrt(g) * M *
         std::pow(1.0 + (g - 1.0) / 2.0 * M * M, -(g + 1.0) / (2.0 * (g - 1.0)));
}

TEST(cycle_kernel, continuity_pass_returns_the_mach_number_that_passes_the_flow) {
  for (double M : {0.05, 0.3, 0.5, 0.8, 0.95}) {
    SCOPED_TRACE(M);
    const double area = 0.2, Pt = 250000.0, Tt = 600.0;
    const k::DuctFlow flow{area, isentropic_mass_flow(area, Pt, Tt, M), Pt, Tt, kR};
    const k::ContinuityPass pass = k::continuity_pass(flow, kGamma, M, constant_gamma, {});
    EXPECT_EQ(pass.end, k::PassEnd::ok);
    EXPECT_NEAR(pass.M, M, 1e-12);

    const k::FixedPointMach fp =
        k::damped_fixed_point_mach(1e-10, 500, 0.9999, [&](double m) -> std::optional<double> {
          const k::ContinuityPass p = k::continuity_pass(flow, kGamma, m, constant_gamma, {});
          if (p.end != k::PassEnd::ok) return std::nullopt;
          return p.M;
        });
    EXPECT_TRUE(fp.converged);
    EXPECT_NEAR(fp.M, M, 1e-8);
  }
}

TEST(cycle_kernel, continuity_pass_ends_table) {
  const k::ContinuityRules signs_only{false, 0.0, 1e-6, true};
  const auto near_one = [](double) { return 1.0 + 2e-9; };
  struct Case {
    const char* name;
    k::DuctFlow flow;
    bool near_one_gamma;
    k::ContinuityRules rules;
    k::PassEnd end;
    double M;  // Expected M_new where it is a number.
    double M_in = 0.5;
  };
  const Case cases[] = {
      {"power overflows", {0.1, 10.0, 1e5, 300.0, kR}, true, {}, k::PassEnd::overflow, 0.0, 40.0},
      {"rho·A below the limit, with flow",
       {1e-300, 10.0, 1e5, 300.0, kR},
       false,
       {},
       k::PassEnd::invalid_mach,
       HUGE_VAL},
      {"rho·A below the limit, without flow",
       {1e-300, 1e-12, 1e5, 300.0, kR},
       false,
       {},
       k::PassEnd::ok,
       0.0},
      {"rho·A exactly zero",
       {1e-320, 10.0, 1e-10, 300.0, kR},
       false,
       signs_only,
       k::PassEnd::zero_flow_area,
       0.0},
      {"sound speed too low",
       {0.1, 1e-20, 1e5, 300.0, 1e-22},
       false,
       {},
       k::PassEnd::broken_off,
       0.0},
      {"sound speed too low, at rest",
       {0.1, 1e-20, 1e5, 300.0, 1e-22},
       false,
       signs_only,
       k::PassEnd::ok,
       0.0},
      {"negative gas constant",
       {0.1, 10.0, 1e5, 300.0, -kR},
       false,
       {},
       k::PassEnd::broken_off,
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const k::ContinuityPass pass =
        c.near_one_gamma ? k::continuity_pass(c.flow, kGamma, c.M_in, near_one, c.rules)
                         : k::continuity_pass(c.flow, kGamma, c.M_in, constant_gamma, c.rules);
    EXPECT_EQ(pass.end, c.end);
    if (c.end == k::PassEnd::ok || c.end == k::PassEnd::invalid_mach) {
      EXPECT_EQ(pass.M, c.M);
    }
  }
}

TEST(cycle_kernel, fixed_point_stops_unconverged_where_the_pass_breaks_off_or_the_limit_is_spent) {
  int passes = 0;
  const k::FixedPointMach broken =
      k::damped_fixed_point_mach(1e-9, 50, 0.9999, [&](double) -> std::optional<double> {
        ++passes;
        return std::nullopt;
      });
  EXPECT_FALSE(broken.converged);
  EXPECT_EQ(broken.M, 0.5);
  EXPECT_EQ(passes, 1);

  // Continuity asking for more than M_high holds M at the clip, where two iterates agree.
  const k::FixedPointMach held = k::damped_fixed_point_mach(
      1e-12, 50, 0.9999, [](double) -> std::optional<double> { return 3.0; });
  EXPECT_TRUE(held.converged);
  EXPECT_EQ(held.iterations, 2);
  EXPECT_EQ(held.M, 0.9999);

  const k::FixedPointMach spent = k::damped_fixed_point_mach(
      1e-12, 1, 0.9999, [](double) -> std::optional<double> { return 0.1; });
  EXPECT_FALSE(spent.converged);
  EXPECT_EQ(spent.iterations, 1);
  EXPECT_EQ(spent.M, 0.3);
}

TEST(cycle_kernel, grid_march_visits_rows_in_order_and_stops_between_points) {
  std::string trace;
  k::march_grid(
      2, 3, {},
      [&](std::size_t i, std::size_t j) {
        trace += std::to_string(i) + std::to_string(j) + " ";
        return i == 0 && j == 1 ? k::PointEnd::end_row : k::PointEnd::next_point;
      },
      [&](std::size_t i) { trace += "row" + std::to_string(i) + " "; });
  EXPECT_EQ(trace, "00 01 row0 10 11 12 row1 ");

  std::stop_source source;
  int points = 0;
  EXPECT_THROW(k::march_grid(3, 3, source.get_token(),
                             [&](std::size_t, std::size_t) {
                               if (++points == 4) source.request_stop();
                             }),
               orv::RunCancelled);
  EXPECT_EQ(points, 4);
}

}  // namespace
