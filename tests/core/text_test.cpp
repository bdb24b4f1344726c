// Number formatting and parsing: the awkward cases.
#include "core/text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orv::text {
namespace {

// Compares number formatting and parsing with tables of exact texts and values, chosen where
// implementations tend to differ: ties, signed zeros, NaN, infinities and exponents beyond the
// range of a double. Formatting is checked by comparing strings, parsing by value and sign. The
// last test has no table; it uses the fixed function checked earlier as the reference for the
// variant that writes into an existing string.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Text, repr_matches_shortest_round_trip_forms) {
  struct Row {
    double x;
    const char* text;
  };
  // The notation changes with size: 1e15 and 0.0001 are written out, 1e16 and 1e-05 get an
  // exponent. Whole numbers written out end in ".0", and NaN loses its sign.
  const Row rows[] = {
      {100.0, "100.0"},
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {1.5e16, "1.5e+16"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123456.789, "123456.789"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.5e-07, "2.5e-07"},
      {1e300, "1e+300"},
      {kNaN, "nan"},
      {-kNaN, "nan"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(repr(r.x), r.text);
  }
}

TEST(Text, fixed_rounds_half_to_even_on_the_binary_value) {
  struct Row {
    double x;
    int n;
    const char* text;
  };
  // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit, 0.12 and
  // 0.38. 0.855 and 1.005 are stored slightly below their decimal form, so they round down and are
  // no ties at all.
  const Row rows[] = {
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {0.855, 2, "0.85"},
      {1.005, 2, "1.00"},
      {-0.0, 2, "-0.00"},
      {1234.5678, 1, "1234.6"},
      {1e20, 0, "100000000000000000000"},
      {kNaN, 2, "nan"},
      {-kNaN, 2, "nan"},
      {kInf, 1, "inf"},
      {-kInf, 0, "-inf"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(fixed(r.x, r.n), r.text);
  }
}

TEST(Text, sci_general_and_grouped_forms) {
  EXPECT_EQ(sci(12345.678, 4), "1.2346e+04");
  EXPECT_EQ(sci(1e-300, 2), "1.00e-300");
  EXPECT_EQ(sci(-kNaN, 3), "nan");
  EXPECT_EQ(general(0.0001, 4), "0.0001");
  // The second argument counts significant digits: the exponent 5 is not below 3, so the exponent
  // form is used. 1234.5 has exponent 3, below 6, and is written out.
  EXPECT_EQ(general(100000.0, 3), "1e+05");
  EXPECT_EQ(general(1234.5, 6), "1234.5");
  EXPECT_EQ(general(-kNaN, 6), "nan");
  EXPECT_EQ(grouped(22500.0, 0), "22,500");
  EXPECT_EQ(grouped(-1234567.891, 2), "-1,234,567.89");
  EXPECT_EQ(grouped(999.0, 0), "999");
  EXPECT_EQ(grouped(kInf, 0), "inf");
}

TEST(Text, parse_float_accepts_what_users_type) {
  struct Row {
    std::string s;
    double value;
  };
  // This text is 1e-401, too small for a double on its own, yet with e401 it is exactly 1.
  // Mantissa and exponent must be combined before deciding on zero or infinity.
  const std::string tiny_mantissa = "0." + std::string(400, '0') + "1";
  const Row rows[] = {
      {"1_000", 1000.0},
      {" -0 ", -0.0},
      {"+3.5", 3.5},
      {"1e3", 1000.0},
      {"2.5E-2", 0.025},
      {".5", 0.5},
      {"5.", 5.0},
      {"\t42\n", 42.0},
      {"1_0.2_5", 10.25},
      {"1e1_0", 1e10},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"Infinity", kInf},
      {"-inf", -kInf},
      // Exponents beyond any integer give inf or zero.
      {"1e99999999999999999999", kInf},
      {"-1e99999999999999999999", -kInf},
      {"0.01e-99999999999999999999", 0.0},
      {"-0.01e-99999999999999999999", -0.0},
      {"1e+9223372036854775808", kInf},
      {"1e-9223372036854775809", 0.0},
      {"12_345e9_999_999_999_999_999_999", kInf},
      {"5.e-18446744073709551616", 0.0},
      {tiny_mantissa + "e99999999999999999999", kInf},
      {tiny_mantissa + "e-99999999999999999999", 0.0},
      {"0.0e99999999999999999999", 0.0},
      {"-0e-99999999999999999999", -0.0},
      {"1.5e308", 1.5e308},
      {tiny_mantissa + "e401", 1.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.s);
    auto v = parse_float(r.s);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, r.value);
    // 0.0 == -0.0 holds, so the value check alone would miss a lost minus sign.
    EXPECT_EQ(std::signbit(*v), std::signbit(r.value));
  }
  auto n = parse_float("NaN");
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(std::isnan(*n));
}

TEST(Text, parse_float_rejects_junk) {
  // An underscore is accepted only between two digits, so "1__0", "_1", "1_" and "1_.5" fail.
  // "0x10" and "nan(1)" are forms that the C function strtod would take.
  const char* rows[] = {"",   "  ", "1,5", "0x10",  "12 m", "1__0", "_1",     "1_",  "1_.5", "1e",
                        "e5", ".",  "-",   "1.2.3", "inf1", "1 0",  "nan(1)", "--1", "1e+"};
  for (const char* s : rows) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(parse_float(s).has_value());
  }
}

TEST(Text, fixed_into_writes_the_text_of_fixed_over_its_string) {
  std::vector<double> values = {
      0.0,        -0.0,   0.5,    1.5,      2.5,       -2.5,   0.125, 0.375,
      1.0005,     2.0015, 1e-300, -1e-300,  1e300,     -1e300, 1e22,  1.7976931348623157e308,
      5e-324,     NAN,    -NAN,   INFINITY, -INFINITY, 0.1,    0.7,   123456.789,
      99999.99995};
  for (int k = -4000; k <= 4000; ++k) {
    values.push_back(k / 8.0);             // halves, quarters and eighths: ties on the binary value
    values.push_back(k * 0.001 + 0.0005);  // near-ties
    // k / 40 is an integer division, so the scale runs from 2^-100 to 2^100.
    values.push_back(std::ldexp(1.0 + k / 4096.0, k / 40));
  }
  // One string serves all calls, so text left from a longer number would show: the largest double,
  // with 309 digits, is followed by 5e-324, which prints as a plain zero.
  std::string cell;
  for (double v : values) {
    for (int n : {0, 2, 3, 4}) {
      SCOPED_TRACE(fmt::format("{} .{}f", repr(v), n));
      fixed_into(cell, v, n);
      ASSERT_EQ(cell, fixed(v, n));
    }
  }
}

}  // namespace
}  // namespace orv::text
