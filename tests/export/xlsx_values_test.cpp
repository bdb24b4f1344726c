// Cell values from their texts: numbers, truth values, indices, empty values, escapes and
// dates, each against what LibreOffice Calc and openpyxl read from the same text (noted where
// they differ).
#include "export/xlsx_values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace orv::xlsx_values {
namespace {

using xlsx_reader::CellError;
using xlsx_reader::CellValue;

// cell_value with the texts of a <v> and an <is> given by value, nothing where there is none.
CellValue value_of(std::string_view type, std::optional<std::string> v,
                   std::optional<std::string> inline_text, const SharedStrings& shared) {
  return cell_value(type, v ? &*v : nullptr, inline_text ? &*inline_text : nullptr, shared);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// The same double, the sign of a zero included.
bool same(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
}

TEST(XlsxValues, numbers_read_as_the_nearest_double_with_white_space_and_plus) {
  struct Case {
    const char* text;
    std::optional<double> value;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"1.5", 1.5},
      {"-1.5E-3", -1.5e-3},
      {".5", 0.5},
      {"1.", 1.0},
      {"1e5", 1e5},
      // XML Schema collapses white space around a double; LibreOffice and openpyxl read these.
      {" 1.5 ", 1.5},
      {"\n\t2.5\r\n", 2.5},
      {"+3", 3.0},
      {" +3e2 ", 300.0},
      // Beyond the range of a double: the nearest one, as LibreOffice (INF, 0, 5E-324) and
      // openpyxl (float()) read them. openpyxl writes the largest double with 16 digits, which
      // rounds to infinity.
      {"1.797693134862316e+308", kInf},
      {"-1.797693134862316e+308", -kInf},
      {"1.7976931348623157e308", DBL_MAX},
      {"1e309", kInf},
      {"-1e309", -kInf},
      {"1e99999999999999999999", kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2.4e-324", 0.0},
      {"3e-324", kMinSubnormal},
      {"4.940656458412465e-324", kMinSubnormal},
      {"2.225073858507201e-308", 2.2250738585072009e-308},
      {"INF", kInf},
      {"-INF", -kInf},
      {"NaN", kNan},
      {"inf", kInf},
      // Inner junk and other forms stay refused.
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
      {"1 5", std::nullopt},
      {"+-3", std::nullopt},
      {"++3", std::nullopt},
      {"-+3", std::nullopt},
      {"+", std::nullopt},
      {"+ 3", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {"1.5 x", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_number(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_TRUE(same(*v, *c.value)) << *v;
    }
  }
}

// Each cell type with an empty, blank or bad value: LibreOffice shows an empty cell for an
// empty or blank value of every type; a value that the type does not allow is refused.
TEST(XlsxValues, empty_values_read_empty_and_bad_ones_are_refused) {
  const SharedStrings shared = {"zero", "one"};
  struct Case {
    const char* type;
    std::optional<std::string> v;  // nothing: no <v>
    CellValue value;
    std::string refusal;  // what() of BadValue; empty when read
  };
  const std::vector<Case> cases = {
      // A formula without a stored result, <v></v> or <v/>, and a cell without <v>.
      {"n", "", {}, ""},
      {"n", std::nullopt, {}, ""},
      {"n", " \n ", {}, ""},
      {"s", "", {}, ""},
      {"s", "  ", {}, ""},
      {"b", "", {}, ""},
      {"b", "\t", {}, ""},
      {"e", "", {}, ""},
      {"str", "", {}, ""},
      {"d", "", {}, ""},
      {"d", " ", {}, ""},
      {"inlineStr", std::nullopt, {}, ""},
      {"zz", std::nullopt, {}, ""},
      // Values with white space around them.
      {"s", " 1 ", std::string("one"), ""},
      {"s", "+1", std::string("one"), ""},
      {"s", "1.0", std::string("one"), ""},
      {"b", " true ", true, ""},
      {"b", "\n1\n", true, ""},
      {"b", "false", false, ""},
      {"b", "0", false, ""},
      // Texts keep their blanks.
      {"str", "  ", std::string("  "), ""},
      {"e", "#N/A", CellError{"#N/A"}, ""},
      // Refusals.
      {"n", "abc", {}, "a bad number 'abc'"},
      {"n", " 1 5 ", {}, "a bad number ' 1 5 '"},
      {"s", "2", {}, "a shared string index '2' out of range"},
      {"s", "-1", {}, "a shared string index '-1' out of range"},
      {"s", "0.5", {}, "a shared string index '0.5' out of range"},
      {"s", "x", {}, "a shared string index 'x' out of range"},
      {"b", "2", {}, "a bad boolean '2'"},
      {"b", "yes", {}, "a bad boolean 'yes'"},
      {"b", "True", {}, "a bad boolean 'True'"},
      {"zz", "", {}, "an unknown cell type 'zz'"},
      {"zz", "1", {}, "an unknown cell type 'zz'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("t=\"{}\" v={}", c.type, c.v ? "'" + *c.v + "'" : "none"));
    try {
      const CellValue v = value_of(c.type, c.v, std::nullopt, shared);
      EXPECT_EQ(c.refusal, "") << "read";
      EXPECT_EQ(v, c.value);
    } catch (const BadValue& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
  }
  // An inline text is the cell's value, its <v> left aside; a formula's text result is
  // decoded like the texts.
  EXPECT_EQ(value_of("inlineStr", "9", std::string("text"), shared),
            CellValue(std::string("text")));
  EXPECT_EQ(value_of("inlineStr", std::nullopt, std::string(), shared), CellValue(std::string()));
  EXPECT_EQ(value_of("str", "a_x000D_b", std::nullopt, shared), CellValue(std::string("a\rb")));
}

// Escapes that LibreOffice 7.4 decodes and those it leaves, found by reading each one from a
// shared text of a workbook. openpyxl 3.0.9 decodes only "_x005F_" (in shared texts), Excel
// every escape.
TEST(XlsxValues, escapes_decode_as_libreoffice_decodes_them) {
  using namespace std::string_literals;
  struct Case {
    std::string text, decoded;
  };
  const std::vector<Case> cases = {
      {"a_x000D_b", "a\rb"},
      {"a_x001B_b",
       "a\x1b"
       "b"},
      {"_x0009__x000A_", "\t\n"},
      {"_x0000_", "\0"s},
      {"_x0001__x001F_", "\x01\x1f"},
      {"_x005F_x0041_", "_x0041_"},
      {"_x005F__x005F_", "__"},
      {"_x005F__x000D_", "_\r"},
      {"__x000D_", "_\r"},
      {"_x000D__x000A_", "\r\n"},
      // Hexadecimal digits of either case; only a lower-case "x".
      {"_x000d_", "\r"},
      {"_x005f_", "_"},
      {"_X000D_", "_X000D_"},
      // Non-characters, and surrogates: a pair is its character, a lone one U+FFFD.
      {"_xFFFE__xFFFF_", "\xef\xbf\xbe\xef\xbf\xbf"},
      {"_xD83D__xDE00_", "\xf0\x9f\x98\x80"},
      {"_xd83d__xde00_!", "\xf0\x9f\x98\x80!"},
      {"_xD800_", "\xef\xbf\xbd"},
      {"x_xDC00_y", "x\xef\xbf\xbdy"},
      {"_xDE00__xD83D_", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"_xD83D__x0041_", "\xef\xbf\xbd_x0041_"},
      // Characters that XML holds as they are stay escaped.
      {"_x0041_", "_x0041_"},
      {"a_x0020_b", "a_x0020_b"},
      {"_x00e9__x007F__x0085__xFDD0__xFFFD_", "_x00e9__x007F__x0085__xFDD0__xFFFD_"},
      // Not four hexadecimal digits between "_x" and "_".
      {"_x41_", "_x41_"},
      {"_x00410_", "_x00410_"},
      {"_x000D", "_x000D"},
      {"_xg00D_", "_xg00D_"},
      {"_x 00D_", "_x 00D_"},
      {"_x", "_x"},
      {"", ""},
      {"no escape at all", "no escape at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decoded(c.text), c.decoded);
    std::string out = "kept ";
    append_decoded(out, c.text);
    EXPECT_EQ(out, "kept " + c.decoded);
  }
}

// Serial numbers of ISO 8601 texts. LibreOffice Calc 7.4 reads each of these as here, except
// where noted: it leaves out the fraction of a second, reads a time alone or without seconds
// as a text, and counts the days before 1900-03-01 from 1899-12-30 (one more than here).
// openpyxl reads the dates and times it writes as here, but for days before 1899-12-31, which
// it counts from 1899-12-30.
TEST(XlsxValues, iso_dates_read_as_serial_numbers_of_the_1900_date_system) {
  const double day = 86400;
  const double t134510 = (13 * 3600 + 45 * 60 + 10) / day;
  struct Case {
    const char* text;
    std::optional<double> serial;  // nothing: no date
  };
  const std::vector<Case> cases = {
      {"2024-02-29T13:45:10", 45351 + t134510},
      {"2024-02-29", 45351},
      {" 2024-02-29T13:45:10\n", 45351 + t134510},
      {"2024-02-29t13:45:10", 45351 + t134510},
      {"2024-02-29T13:45:10.5", 45351 + (49510 + 0.5) / day},  // LibreOffice: no fraction
      {"2024-02-29T13:45:10,5", 45351 + (49510 + 0.5) / day},  // LibreOffice: no fraction
      {"2024-02-29T13:45:10.123456789", 45351 + (49510 + 0.123456789) / day},
      {"2024-02-29T13:45", 45351 + (49500) / day},  // LibreOffice: a text
      // Time zones, taken to UTC.
      {"2024-02-29T13:45:10Z", 45351 + t134510},
      {"2024-02-29T13:45:10z", 45351 + t134510},
      {"2024-02-29T13:45:10+02:00", 45351 + (49510 - 7200) / day},
      {"2024-02-29T13:45:10-05:00", 45351 + (49510 + 18000) / day},
      {"2024-02-29T23:00:00-05:00", 45351 + (82800 + 18000) / day},
      {"2024-02-29T13:45:10+14:00", 45351 + (49510 - 50400) / day},
      {"2024-02-29Z", 45351},
      {"2024-02-29+02:00", 45351 - 7200 / day},
      {"2024-02-29T24:00:00", 45352},
      {"9999-12-31T23:59:59", 2958465 + 86399 / day},
      // The 1900 date system counts a 29 February 1900.
      {"1900-03-01", 61},
      {"1900-02-28", 59},             // LibreOffice 60
      {"1900-02-28T12:00:00", 59.5},  // LibreOffice 60.5
      {"1900-01-01", 1},              // LibreOffice 2
      {"1899-12-31", 0},              // LibreOffice 1
      {"1899-12-30", -1},             // LibreOffice and openpyxl 0
      {"1800-01-01", -36523},         // LibreOffice and openpyxl -36522
      {"0001-01-01", -693594},        // LibreOffice -693593
      // Times alone (openpyxl writes them); LibreOffice reads them as texts.
      {"13:45:10", t134510},
      {"T13:45:10", t134510},
      {"00:00:00", 0},
      {"23:59:59.250", (86399 + 0.25) / day},
      // No dates: they stay texts.
      {"1900-02-29", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-01-00", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"-2024-02-29", std::nullopt},
      {"12024-02-29", std::nullopt},
      {"2024-2-9", std::nullopt},
      {"20240229", std::nullopt},
      {"2024-02-29 13:45:10", std::nullopt},
      {"2024-02-29T", std::nullopt},
      {"2024-02-29T1:45:10", std::nullopt},
      {"2024-02-29T13:45:60", std::nullopt},
      {"2024-02-29T13:60:00", std::nullopt},
      {"2024-02-29T25:00:00", std::nullopt},
      {"2024-02-29T24:00:01", std::nullopt},
      {"2024-02-29T13:45:10.", std::nullopt},
      {"2024-02-29T13:45:10+0200", std::nullopt},
      {"2024-02-29T13:45:10+02", std::nullopt},
      {"2024-02-29T13:45:10+15:00", std::nullopt},
      {"2024-02-29T13:45:10Zx", std::nullopt},
      {"2024-02-29x", std::nullopt},
      {"not a date", std::nullopt},
      {"T", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto serial = date_serial(c.text);
    ASSERT_EQ(serial.has_value(), c.serial.has_value()) << (serial ? *serial : 0.0);
    if (serial) {
      EXPECT_DOUBLE_EQ(*serial, *c.serial);
    }
    // In a date cell: the serial number, or the text as it stands.
    const CellValue cell = value_of("d", c.text, std::nullopt, {});
    if (serial) {
      EXPECT_EQ(cell, CellValue(*serial));
    } else if (*c.text != '\0') {
      EXPECT_EQ(cell, CellValue(std::string(c.text)));
    }
  }
  // A date and time as LibreOffice shows its serial number, to its 15 digits.
  EXPECT_EQ(fmt::format("{:.15g}", *date_serial("2024-02-29T13:45:10")), "45351.5730324074");
}

}  // namespace
}  // namespace orv::xlsx_values
