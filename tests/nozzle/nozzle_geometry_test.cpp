// Tests of the nozzle geometry kernel and of the four variants' area look-ups.
#include "nozzle/nozzle_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "core/error.h"
#include "nozzle/turbofan_nozzle_generator.h"
#include "nozzle/turbojet_ab_nozzle_generator.h"
#include "nozzle/turbojet_nozzle_generator.h"
#include "nozzle/turboprop_nozzle_generator.h"
#include "nozzle_fixtures.h"
#include "solvers/engine_layout.h"
#include "support/expect_throw_msg.h"

namespace orv {
namespace {

namespace geo = nozzle_geometry;

// With the default throat position, 0.3 of the length, the throat stands at x = 0.3 · 1.2 = 0.36,
// and each section is a parabola with its vertex there. The two therefore meet at the throat
// radius with zero slope.
TEST(NozzleContour, matches_the_worked_example) {
  const geo::Profile p = geo::generate_nozzle_profile(0.5, 0.3, 0.4, 1.2);
  // The sizes are asserted, not just expected, because the fixed indices below would read past the
  // end of shorter vectors.
  ASSERT_EQ(p.x.size(), 200u);
  ASSERT_EQ(p.y.size(), 200u);
  EXPECT_EQ(p.x[0], 0.0);
  // Exact on purpose: the last position has to be the length itself, without the rounding a sum of
  // steps could leave.
  EXPECT_EQ(p.x[199], 1.2);
  EXPECT_DOUBLE_EQ(p.x[100], 100 * 1.2 / 199);
  EXPECT_DOUBLE_EQ(p.y[0], 0.5);
  EXPECT_DOUBLE_EQ(p.y[199], 0.4);
  // Radius difference over the squared section length: 0.5 − 0.3 over 0.36², and 0.4 − 0.3 over
  // 0.84².
  const double k_conv = 0.2 / 0.1296, k_div = 0.1 / 0.7056;
  for (std::size_t i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    const double k = i <= 59 ? k_conv : k_div;  // the last convergent sample is number 59
    EXPECT_NEAR(p.y[i], k * (p.x[i] - 0.36) * (p.x[i] - 0.36) + 0.3, 1e-15);
  }
  // The samples on either side of the throat show which parabola each one uses. Sample 59 is at
  // 0.35578, so its share of the 0.2 is (0.00422 / 0.36)² = 1.3748e-4; sample 60 is at 0.36181,
  // with (0.00181 / 0.84)² = 4.638e-6 of the 0.1.
  EXPECT_NEAR(p.y[59] - 0.3, 1.3748e-4 * 0.2, 1e-8);
  EXPECT_NEAR(p.y[60] - 0.3, 4.6381e-6 * 0.1, 1e-10);
}

TEST(NozzleContour, limits_of_its_arguments) {
  struct Case {
    const char* what;
    double R_in, R_t, R_e, L, frac;
    double y0, y199;  // expected end radii
  };
  const double nan = test::kNaN;
  const std::vector<Case> cases = {
      {"cylinder", 0.3, 0.3, 0.3, 2.0, 0.3, 0.3, 0.3},
      {"inlet below the throat", 0.1, 0.3, 0.4, 1.0, 0.3, 0.1, 0.4},
      {"zero inlet and throat", 0.0, 0.0, 0.4, 1.0, 0.3, 0.0, 0.4},
      {"negative length", 0.5, 0.3, 0.4, -1.2, 0.3, 0.3 + 9.0 / 49 * 0.1, 0.3 + 49.0 / 9 * 0.2},
      {"throat at mid-length", 0.5, 0.3, 0.4, 1.0, 0.5, 0.5, 0.4},
  };
  // The negative length swaps the sections: the throat is at −0.36, so x = 0 lies beyond it and
  // takes the divergent curve, 0.3 + 0.1 · (0.36 / 0.84)² = 0.318. The far end at −1.2 takes the
  // convergent one, 0.3 + 0.2 · (0.84 / 0.36)² = 1.389.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const geo::Profile p = geo::generate_nozzle_profile(c.R_in, c.R_t, c.R_e, c.L, c.frac);
    EXPECT_NEAR(p.y[0], c.y0, 1e-12);
    EXPECT_NEAR(p.y[199], c.y199, 1e-12);
  }
  // A length of NaN: NaN positions belong to no section and keep the radius 0.
  const geo::Profile p = geo::generate_nozzle_profile(0.5, 0.3, 0.4, nan);
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_TRUE(std::isnan(p.x[i]));
    EXPECT_EQ(p.y[i], 0.0);
  }

  auto call = [](double L, double frac) { geo::generate_nozzle_profile(0.5, 0.3, 0.4, L, frac); };
  // Each section's length is squared and divided by, so either one being zero is an error: both
  // are zero for a zero length, the convergent one for a fraction of 0, the divergent one for a
  // fraction of 1.
  EXPECT_THROW_MSG(call(0.0, 0.3), ZeroDivisionError, "float division by zero");
  EXPECT_THROW_MSG(call(1.0, 0.0), ZeroDivisionError, "float division by zero");
  EXPECT_THROW_MSG(call(1.0, 1.0), ZeroDivisionError, "float division by zero");
  EXPECT_THROW(call(1e-170, 0.3), ZeroDivisionError);  // L_t² underflows to 0
  // L_t is 3e154, whose square, 9e308, is above the largest double, about 1.8e308.
  EXPECT_THROW(call(1e155, 0.3), OverflowError);
  // Here L_t is only 1.5e144 and its square fits, while (1.5e154)² = 2.25e308 does not, so the
  // divergent section needs its own overflow check.
  EXPECT_THROW(call(1.5e154, 1e-10), OverflowError);  // only L − L_t overflows when squared
}

TEST(NozzleDimensions, radii_length_and_refusals) {
  const geo::Areas a{0.5, 0.2, 0.25};
  const geo::Dimensions d = geo::dimensions(a, 3.0);
  EXPECT_DOUBLE_EQ(d.R_in, std::sqrt(0.5 / std::numbers::pi));
  EXPECT_DOUBLE_EQ(d.R_t, std::sqrt(0.2 / std::numbers::pi));
  EXPECT_DOUBLE_EQ(d.R_e, std::sqrt(0.25 / std::numbers::pi));
  EXPECT_EQ(d.L, 3.0 * d.R_e);
  EXPECT_EQ(geo::dimensions(a, -2.0).L, -2.0 * d.R_e);  // a negative length is allowed
  // An exit of no area is not refused here: it gives a zero length, which the contour then rejects
  // as a division by zero.
  EXPECT_EQ(geo::dimensions({0.5, 0.2, 0.0}, 3.0).L, 0.0);

  EXPECT_THROW_MSG(geo::dimensions({0.5, -0.2, 0.25}, 3.0), ValueError, "math domain error");
  for (double f : {test::kNaN, double(INFINITY), -double(INFINITY)}) {
    SCOPED_TRACE(f);
    EXPECT_THROW(geo::dimensions(a, f), ValueError);
  }
  // The factor is finite but the product is not: R_e = √(20 / π) = 2.52, and 2.52 · 1e308 exceeds
  // the range of a double.
  EXPECT_THROW_MSG(geo::dimensions({0.5, 0.2, 20.0}, 1e308), ValueError,
                   "The nozzle length is too large to compute.");
}

// The length factor as typed: a positive finite number whose contour is finite; else the
// sentence that refuses it. Areas no length could make a nozzle of are left to dimensions.
TEST(NozzleLengthFactor, positive_finite_numbers_with_a_finite_contour) {
  const geo::Areas a{0.5, 0.2, 0.25};  // R_e = 0.282 m
  // The refusal quotes the typed text without its surrounding spaces, as the " NaN " case shows.
  const std::string positive = "Length / Exit Radius must be a positive number, not ";
  struct Case {
    std::string typed;
    geo::Areas areas;
    double value;  // when accepted
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"3.0", a, 3.0, ""},
      {" 2.5e0 ", a, 2.5, ""},
      {"1e-150", a, 1e-150, ""},
      {"4e154", a, 4e154, ""},
      {"-1", a, 0, positive + "\"-1\"."},
      {"0", a, 0, positive + "\"0\"."},
      {"-0.0", a, 0, positive + "\"-0.0\"."},
      {" NaN ", a, 0, positive + "\"NaN\"."},
      {"inf", a, 0, positive + "\"inf\"."},
      {"-Infinity", a, 0, positive + "\"-Infinity\"."},
      {"abc", a, 0, positive + "\"abc\"."},
      {"", a, 0, positive + "\"\"."},
      {"1e308", a, 1e308, "Length / Exit Radius \"1e308\" makes the nozzle too long to compute."},
      {"1e155", a, 1e155, "Length / Exit Radius \"1e155\" makes the nozzle too long to compute."},
      {"1e-160", a, 1e-160,
       "Length / Exit Radius \"1e-160\" makes the nozzle too short to compute."},
      {"5e-324", a, 5e-324,
       "Length / Exit Radius \"5e-324\" makes the nozzle too short to compute."},
      // No length makes these nozzles: their errors come from dimensions and the contour.
      {"1e308", {0.5, -0.2, 0.25}, 1e308, ""},
      {"1e308", {0.5, 0.2, 0.0}, 1e308, ""},
      {"1e308", {0.5, test::kNaN, 0.25}, 1e308, ""},
  };
  // The bounds follow from squaring the section lengths. At 1e155, L is 2.82e154 and (0.7 L)² is
  // about 3.9e308, too large; at 4e154 it is about 6e307 and fits. At 1e-160, (0.3 L)² is about
  // 7e-323, not yet zero, so looking for a zero divisor would not be enough to refuse it. At
  // 5e-324 the length itself rounds to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.typed + "'");
    const geo::LengthFactor f = geo::length_factor(c.typed, c.areas);
    EXPECT_EQ(f.refusal, c.refusal);
    if (c.refusal.empty()) EXPECT_EQ(f.value, c.value);
  }
  // Where it is accepted, the contour is finite; just past it, it is not.
  for (const char* typed : {"1e-150", "4e154"}) {
    const geo::Dimensions d = geo::dimensions(a, geo::length_factor(typed, a).value);
    const geo::Profile p = geo::generate_nozzle_profile(d.R_in, d.R_t, d.R_e, d.L);
    for (std::size_t k = 0; k < p.x.size(); ++k) {
      ASSERT_TRUE(std::isfinite(p.x[k]) && std::isfinite(p.y[k])) << typed << " " << k;
    }
  }
  // The rounded radii and length of the same areas at a factor of 1e155, passed straight to the
  // contour, confirm that the refusal matches a real overflow.
  EXPECT_THROW(geo::generate_nozzle_profile(0.4, 0.25, 0.28, 1e155 * 0.282), OverflowError);
}

TEST(NozzleTexts, menu_texts_and_usability) {
  // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4.
  const std::vector<std::pair<double, std::string>> alts = {
      {0.0, "0"},     {99.6, "100"},  {2.5, "2"},          {3.5, "4"},
      {152.6, "153"}, {152.4, "152"}, {10000.05, "10000"}, {-250.0, "-250"}};
  for (const auto& [v, t] : alts) EXPECT_EQ(geo::alt_text(v), t) << v;
  // 0.125 is an exact tie and goes to the even digit, 0.12. The double nearest to 0.855 lies
  // slightly below it, so 0.85 is plain rounding down.
  const std::vector<std::pair<double, std::string>> machs = {{0.8, "0.80"},
                                                             {0.855, "0.85"},
                                                             {0.30000000000000004, "0.30"},
                                                             {0.125, "0.12"},
                                                             {2.0, "2.00"}};
  for (const auto& [v, t] : machs) EXPECT_EQ(geo::mach_text(v), t) << v;

  // Only NaN and infinities make areas unusable. Zero and negative areas pass, and it is left to
  // the later steps to raise their errors.
  const std::vector<std::pair<geo::Areas, bool>> usable = {
      {{0.5, 0.2, 0.3}, true},       {{0.0, 0.0, 0.0}, true},
      {{-1, 0.2, 0.3}, true},        {{test::kNaN, 0.2, 0.3}, false},
      {{0.5, INFINITY, 0.3}, false}, {{0.5, 0.2, -INFINITY}, false}};
  for (const auto& [a, ok] : usable) {
    EXPECT_EQ(geo::usable(a), ok) << a.A_in << " " << a.A_t << " " << a.A_e;
  }
}

TEST(NozzleSurface, revolution_grid_closes_at_the_seam) {
  const geo::Profile p = geo::generate_nozzle_profile(0.5, 0.3, 0.4, 1.2);
  const geo::SurfaceGrid g = geo::revolve(p);
  ASSERT_EQ(g.num_theta(), 50u);
  ASSERT_EQ(g.num_x(), 200u);
  for (std::size_t i = 0; i < 50; ++i) {
    for (std::size_t j = 0; j < 200; ++j) {
      ASSERT_EQ(g.x(i, j), p.x[j]);
      ASSERT_NEAR(std::hypot(g.y(i, j), g.z(i, j)), p.y[j], 1e-15);
    }
  }
  // The 50 angles include both 0 and 2π, which leaves 49 intervals.
  const double step = 2 * std::numbers::pi / 49;
  EXPECT_DOUBLE_EQ(g.y(1, 0), 0.5 * std::cos(step));
  EXPECT_DOUBLE_EQ(g.z(1, 0), 0.5 * std::sin(step));
  for (std::size_t j = 0; j < 200; ++j) {
    // The cosine of the rounded 2π is exactly 1, so y can be compared without a tolerance.
    EXPECT_EQ(g.y(49, j), g.y(0, j));
    EXPECT_NEAR(g.z(49, j), 0.0, 1e-15);  // sin 2π, not exactly 0
  }
  // The last row ends a hair below zero in z, so it is not bitwise equal to row 0. A mesh that
  // needs shared vertices at the seam has to reuse row 0 instead of this row.
  EXPECT_LT(g.z(49, 0), 0.0);
}

// --- The variants' look-ups ---

struct Lookup {
  const char* what;
  std::function<nozzle::NozzleVariant()> variant;
  // Picks the core or the bypass stream of the turbofan; the cases of the other engines leave it
  // empty.
  std::string type;
  std::size_t i, j;
  // A cell without data is expected to give NaN for throat and exit, while the inlet area is still
  // filled in.
  geo::Areas expected;
};

TEST(NozzleVariants, areas_of_a_flight_point) {
  const Record r = test::nozzle_results();
  const double nan = test::kNaN;
  const std::vector<Lookup> cases = {
      {"turbojet", turbojet_nozzle_generator::variant, "", 0, 0, {0.3, 0.10, 0.20}},
      {"turbojet", turbojet_nozzle_generator::variant, "", 1, 1, {0.3, 0.14, 0.28}},
      {"turbojet, no data", turbojet_nozzle_generator::variant, "", 1, 2, {0.3, nan, nan}},
      {"turboprop", turboprop_nozzle_generator::variant, "", 0, 2, {0.35, 0.12, 0.24}},
      {"afterburner", turbojet_ab_nozzle_generator::variant, "", 1, 0, {0.45, 0.13, 0.26}},
      {"turbofan core", turbofan_nozzle_generator::variant, "Core", 0, 1, {0.4, 0.11, 0.22}},
      {"turbofan bypass", turbofan_nozzle_generator::variant, "Bypass", 1, 2, {1.5, 0.5, 1.0}},
      {"turbofan bypass, no data",
       turbofan_nozzle_generator::variant,
       "Bypass",
       1,
       1,
       {1.5, nan, nan}},
  };
  // NaN compares unequal even to itself, so a plain equality would fail the cells without data.
  auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.what);
    const geo::Areas a = c.variant().areas(r, c.i, c.j, c.type);
    EXPECT_TRUE(same(a.A_in, c.expected.A_in)) << a.A_in;
    EXPECT_TRUE(same(a.A_t, c.expected.A_t)) << a.A_t;
    EXPECT_TRUE(same(a.A_e, c.expected.A_e)) << a.A_e;
  }

  // A grid cell outside the grid, and a record of a failed run.
  for (const auto& v :
       {turbojet_nozzle_generator::variant(), turboprop_nozzle_generator::variant(),
        turbojet_ab_nozzle_generator::variant(), turbofan_nozzle_generator::variant()}) {
    SCOPED_TRACE(v.window_title);
    // Row 2 is the first one past the grid, whose rows are 0 and 1.
    EXPECT_THROW(v.areas(r, 2, 0, "Core"), IndexError);
    Record failed;
    failed.set("error", "boom");
    // The record holds nothing but the error text, so the look-up has to report an absent key, not
    // a bad index.
    EXPECT_THROW(v.areas(failed, 0, 0, "Core"), KeyError);
  }
}

// Every key a tool reads is a result key of its engine, of the form it expects.
TEST(NozzleVariants, read_only_keys_of_their_engine) {
  using engine_layout::Form;
  struct Case {
    const engine_layout::Layout& layout;
    std::vector<std::pair<std::string, Form>> keys;
  };
  // These lists are written by hand: a key that a variant newly reads is checked only once it is
  // added here.
  const std::vector<Case> cases = {
      {engine_layout::kTurbojet,
       {{"Alt_vec", Form::axis},
        {"Mach_vec", Form::axis},
        {"Actual_Areas", Form::named_values},
        {"A_throat_calc", Form::grid},
        {"A_exit_calc", Form::grid}}},
      {engine_layout::kTurboprop,
       {{"Alt_vec", Form::axis},
        {"Mach_vec", Form::axis},
        {"Areas", Form::named_values},
        {"A_core_throat_calc", Form::grid},
        {"A_core_exit_calc", Form::grid}}},
      {engine_layout::kTurbojetAb,
       {{"Alt_vec", Form::axis},
        {"Mach_vec", Form::axis},
        {"Design_AxA0_Ratios_Used", Form::station_values},
        {"Final_A0_Engine_Scaled", Form::number},
        {"A_throat_calc", Form::grid},
        {"A_exit_calc", Form::grid}}},
      {engine_layout::kTurbofan,
       {{"Alt_vec", Form::axis},
        {"Mach_vec", Form::axis},
        {"Areas", Form::named_values},
        {"A_core_throat_calc", Form::grid},
        {"A_core_exit_calc", Form::grid},
        {"A_bypass_throat_calc", Form::grid},
        {"A_bypass_exit_calc", Form::grid},
        {"ma_core", Form::grid},
        {"ma_bypass", Form::grid}}},
  };
  for (const Case& c : cases) {
    for (const auto& [name, form] : c.keys) {
      SCOPED_TRACE(std::string(c.layout.type_tag) + " " + name);
      const auto* key = engine_layout::find_key(c.layout, name);
      // Asserted because the next line dereferences the pointer; a failure ends the whole test, so
      // the keys after it go unchecked.
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key->form, form);
    }
  }
}

}  // namespace
}  // namespace orv
