// Locale-independent number formatting and parsing.
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orv::text {

namespace {

// NaN is tested first because every comparison with NaN is false, so it would otherwise come out
// as "-inf". Its sign bit is dropped.
std::string non_finite(double x) {
  if (std::isnan(x)) return "nan";
  return x > 0 ? "inf" : "-inf";
}

std::string chars(double x, std::chars_format format, int precision) {
  std::array<char, 512> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, format, precision);
  return std::string(buf.data(), res.ptr);
}

// Moves a printf-style exponent to at least two digits: "1e+5" → "1e+05".
std::string pad_exponent(std::string s) {
  // general() also yields text without an exponent, such as "0.0001", which goes back unchanged.
  // After an 'e' a sign must follow, as std::to_chars writes it.
  auto e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  char sign = s[e + 1];
  std::string digits = s.substr(e + 2);
  while (digits.size() < 2) digits.insert(digits.begin(), '0');
  return mant + 'e' + sign + digits;
}

}  // namespace

// Takes the shortest digits and the decimal exponent from std::to_chars and then lays the text out
// itself. 1234.5 gives "1.2345e+03", so digits is "12345", exponent is 3, and the point goes in
// after four digits.
std::string repr(double x) {
  if (!std::isfinite(x)) return non_finite(x);
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
  std::string sci_text(buf.data(), res.ptr);  // "-d.ddde±XX", shortest round trip
  // The sign is read from the text, not from a comparison with zero, so negative zero keeps it and
  // gives "-0.0".
  bool negative = sci_text[0] == '-';
  if (negative) sci_text.erase(0, 1);
  auto e = sci_text.find('e');
  int exponent = std::atoi(sci_text.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci_text[i] != '.') digits += sci_text[i];

  std::string out;
  // 1.5e-5 has digits "15" and exponent -5 and becomes "1.5e-05". The exponent gets at least two
  // digits, and three where needed, as in "1e+100".
  if (exponent < -4 || exponent >= 16) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
  } else if (exponent < 0) {
    // For 0.00012 the exponent is -4, so three zeros go between the point and "12".
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    auto int_len = static_cast<std::size_t>(exponent) + 1;
    // Too few digits to reach the point are filled up with zeros: 1500 has digits "15" and int_len
    // 4, which gives "15" + "00" + ".0".
    if (digits.size() <= int_len) {
      out = digits + std::string(int_len - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  }
  return negative ? "-" + out : out;
}

std::string fixed(double x, int n) {
  if (!std::isfinite(x)) return non_finite(x);
  return chars(x, std::chars_format::fixed, std::max(n, 0));
}

void fixed_into(std::string& out, double x, int n) {
  if (std::isfinite(x)) {
    // Left uninitialised on purpose to be cheap in long tables: only the part that std::to_chars
    // wrote is read.
    std::array<char, 400> buf;  // room for DBL_MAX with the decimals of a table
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, n);
    // When the text does not fit, control falls through to fixed(), which has a larger buffer and
    // also handles the non-finite values.
    if (res.ec == std::errc()) {
      out.assign(buf.data(), res.ptr);
      return;
    }
  }
  out = fixed(x, n);
}

std::string sci(double x, int n) {
  if (!std::isfinite(x)) return non_finite(x);
  return pad_exponent(chars(x, std::chars_format::scientific, std::max(n, 0)));
}

std::string general(double x, int n) {
  if (!std::isfinite(x)) return non_finite(x);
  return pad_exponent(chars(x, std::chars_format::general, std::max(n, 1)));
}

std::string grouped(double x, int n) {
  std::string s = fixed(x, n);
  if (!std::isfinite(x)) return s;
  std::size_t start = (s[0] == '-') ? 1 : 0;
  std::size_t end = s.find('.');
  if (end == std::string::npos) end = s.size();
  // Works from the right, so an insertion never shifts a position still to come: "1234567.5"
  // becomes "1234,567.5" and then "1,234,567.5". Comparing with start + 3 keeps a comma from
  // landing right after the sign, so "-123" stays as it is.
  for (std::size_t pos = end; pos > start + 3;) {
    pos -= 3;
    s.insert(pos, ",");
  }
  return s;
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a is folded to lower case, so b must be passed in lower case already.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char ca = a[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (ca != b[i]) return false;
  }
  return true;
}

// Copies a digit run with single underscores between digits into out; false on a bad underscore.
// Returns the number of digits read through count.
bool take_digits(std::string_view s, std::size_t& i, std::string& out, int& count) {
  count = 0;
  while (i < s.size()) {
    if (is_digit(s[i])) {
      out += s[i++];
      ++count;
    } else if (s[i] == '_') {
      // Refuses "_1" (no digit yet in this run), "1_" and "1__0". A good underscore is skipped,
      // not copied, because std::from_chars would stop at it.
      if (count == 0 || i + 1 >= s.size() || !is_digit(s[i + 1])) return false;
      ++i;
    } else {
      break;
    }
  }
  return true;
}

}  // namespace

// Checks the syntax by hand while copying it without sign and underscores into clean, and only
// then lets std::from_chars convert it.
std::optional<double> parse_float(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;

  bool negative = false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (iequals(body, "nan")) return negative ? -NAN : NAN;

  std::string clean;
  std::size_t i = 0;
  int int_digits = 0, frac_digits = 0, exp_digits = 0;
  if (!take_digits(body, i, clean, int_digits)) return std::nullopt;
  if (i < body.size() && body[i] == '.') {
    clean += body[i++];
    if (!take_digits(body, i, clean, frac_digits)) return std::nullopt;
  }
  // One side of the point may be empty, so "5." and ".5" pass while "." alone does not. A second
  // sign, as in "+-1", also ends here with no digits read.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    clean += 'e';
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) clean += body[i++];
    if (!take_digits(body, i, clean, exp_digits) || exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0.0;
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (res.ptr != clean.data() + clean.size()) return std::nullopt;
  // std::from_chars reports overflow and underflow with the same code and leaves value alone, so
  // the text itself must tell which of the two it was.
  if (res.ec == std::errc::result_out_of_range) {
    // Decimal magnitude estimate: position of the first significant digit plus the exponent.
    // Both are clamped far beyond the double range so that their sum cannot overflow.
    constexpr long long kClamp = 1'000'000'000'000LL;
    long long magnitude = 0;
    auto e = clean.find('e');
    std::string_view mant = std::string_view(clean).substr(0, e);
    long long exp10 = 0;
    if (e != std::string::npos) {
      std::size_t k = e + 1;
      const bool exp_negative = clean[k] == '-';
      if (clean[k] == '+' || clean[k] == '-') ++k;
      // Clamping at each digit keeps the next multiplication by ten within long long, however long
      // the exponent is.
      for (; k < clean.size(); ++k) exp10 = std::min(exp10 * 10 + (clean[k] - '0'), kClamp);
      if (exp_negative) exp10 = -exp10;
    }
    auto point = mant.find('.');
    std::string_view int_part = mant.substr(0, point);
    std::size_t first = int_part.find_first_not_of('0');
    if (first != std::string::npos) {
      // Leading zeros do not count: "0012" has magnitude 2.
      magnitude = std::min(static_cast<long long>(int_part.size() - first), kClamp);
    } else if (point != std::string::npos) {
      std::string_view frac = mant.substr(point + 1);
      std::size_t nz = frac.find_first_not_of('0');
      magnitude = nz == std::string::npos ? -kClamp : -std::min(static_cast<long long>(nz), kClamp);
    }
    // "1e400" has magnitude 1 and exponent 400, and 401 is above zero, hence infinity.
    // "0.001e-400" gives -2 - 400 and becomes zero.
    value = (magnitude + exp10 > 0) ? HUGE_VAL : 0.0;
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The first byte carries the length and the top bits, each later byte six more: U+20AC becomes E2
// 82 AC. Surrogates are not refused here, so a caller must filter them first, as
// QuickXml::reference does with taken().
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace orv::text
