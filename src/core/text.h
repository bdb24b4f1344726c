// Locale-independent formatting and parsing of numbers the user sees or types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::text {

// Shortest text that reads back to the same double, with ".0" for whole numbers,
// exponent form below 1e-4 and from 1e16 ("1e-05", "1e+16"), "nan", "inf", "-inf".
std::string repr(double x);

// Fixed notation with n decimals, round half to even on the binary value;
// "nan", "inf", "-inf" for non-finite values (never "-nan").
std::string fixed(double x, int n);
// The same text written over `out`, whose storage is reused (for long tables).
void fixed_into(std::string& out, double x, int n);

// Exponent notation with n decimals ("1.235e+04"); never "-nan".
std::string sci(double x, int n);

// General notation with n significant digits, as "{:.ng}" ("0.0001", "1e+05"); never "-nan".
std::string general(double x, int n);

// Fixed notation with thousands separators ("22,500", "1,234.50").
std::string grouped(double x, int n);

// Parses a number as the user types it: blanks trimmed, optional sign, digits with single
// underscores between them, decimal point, exponent, "inf"/"infinity"/"nan" in any case.
// Rejects hexadecimal, commas, embedded blanks and trailing junk.
std::optional<double> parse_float(std::string_view s);

// Appends code point `cp` (at most U+10FFFF) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace orv::text
