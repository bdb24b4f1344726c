// Cell values of xlsx sheets from their texts.
#include "export/xlsx_values.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/text.h"

namespace orv::xlsx_values {
namespace {

using xlsx_reader::CellError;
using xlsx_reader::CellValue;

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `s` without the XML white space at its ends.
std::string_view collapsed(std::string_view s) {
  while (!s.empty() && xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xml_space(s.back())) s.remove_suffix(1);
  return s;
}

// The correctly rounded value of a decimal number that from_chars found out of range: an
// infinity or zero of its sign. strtod in the "C" locale rounds as from_chars does and takes
// the same text.
double beyond_range(std::string_view number) {
  // Built on the first call and kept for the life of the process, so later calls don't create a
  // locale each time. Naming the locale keeps the process locale out of it, where the decimal mark
  // may be a comma.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  // strtod_l needs a terminating NUL, which a string_view doesn't promise. "-1e999" comes back as
  // minus infinity, "1e-400" as 0.
  const std::string text(number);
  return strtod_l(text.c_str(), nullptr, c_locale);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" at the start of `s`, or -1.
long escape_at(std::string_view s) {
  // The size test comes first, so the fixed positions read below exist. Text after the seventh
  // character is not looked at.
  if (s.size() < 7 || s[0] != '_' || s[1] != 'x' || s[6] != '_') return -1;
  long unit = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int d = hex_digit(s[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

bool escaped_unit(long u) {
  return u < 0x20 || u == 0x5F || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF;
}

// `n` decimal digits at s[pos], or -1.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
  // Callers pass positions that may lie past the end and rely on the -1, so a result of 0 or more
  // also proves that those characters exist.
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must already be 1 to 12, as it indexes the table; date_serial tests the month before it
  // calls this.
  return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long days_from_civil(int y, int m, int d) {
  // Counts years from March, so that a leap day falls at the end of its year and the month lengths
  // follow one formula. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Seconds east of UTC of a time zone "Z", "+hh:mm" or "-hh:mm" (at most 14 hours) that fills
// `s` from `pos`, 0 where `s` ends at `pos`; nothing when it is no such zone.
std::optional<int> zone_seconds(std::string_view s, std::size_t pos) {
  if (pos == s.size()) return 0;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size() ? std::optional(0) : std::nullopt;
  if (s[pos] != '+' && s[pos] != '-') return std::nullopt;
  const int h = digits(s, pos + 1, 2), m = digits(s, pos + 4, 2);
  // The digit tests must stay ahead of s[pos + 3]: a valid `m` shows that the text reaches that
  // far. "+05:30" gives 60 * 330 = 19800.
  if (h < 0 || m < 0 || s[pos + 3] != ':' || pos + 6 != s.size() || m > 59 ||
      h * 60 + m > 14 * 60) {
    return std::nullopt;
  }
  return (s[pos] == '-' ? -60 : 60) * (h * 60 + m);
}

// Seconds of a time "hh:mm[:ss[.f]]" with a time zone that fills `s` from `pos`, taken to UTC
// (24:00:00 is 86400); nothing when it is no such time.
std::optional<double> day_seconds(std::string_view s, std::size_t pos) {
  const int h = digits(s, pos, 2), m = digits(s, pos + 3, 2);
  // As in zone_seconds, a valid `m` proves that s[pos + 2] exists before it is read.
  if (h < 0 || m < 0 || s[pos + 2] != ':' || h > 24 || m > 59) return std::nullopt;
  pos += 5;
  int sec = 0;
  double fraction = 0;
  if (pos < s.size() && s[pos] == ':') {
    sec = digits(s, pos + 1, 2);
    if (sec < 0 || sec > 59) return std::nullopt;
    pos += 3;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      std::size_t end = ++pos;
      while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
      if (end == pos) return std::nullopt;
      const std::string decimal = "0." + std::string(s.substr(pos, end - pos));
      // The result needs no check, as "0." with at least one digit is well formed; a fraction too
      // small for a double leaves `fraction` at 0.
      std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
      pos = end;
    }
  }
  if (h == 24 && (m != 0 || sec != 0 || fraction != 0)) return std::nullopt;
  const auto zone = zone_seconds(s, pos);
  if (!zone) return std::nullopt;
  // May be negative or exceed 86400, which moves the date to a neighbouring day: "00:30+02:00"
  // gives 1800 - 7200 = -5400, that is 22:30 of the day before.
  return (h * 3600 + m * 60 + sec - *zone) + fraction;
}

constexpr std::size_t kQuotedCharacters = 80;

// Continuation bytes of UTF-8 have the form 10xxxxxx; any other byte starts a character.
bool utf8_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string in_quotes(std::string_view value) {
  std::size_t characters = 0, cut = value.size();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!utf8_lead(value[i])) continue;
    // Reached at the first byte of character 81, so the cut never splits a character. Counting
    // goes on to the end because the message gives the full length.
    if (characters == kQuotedCharacters) cut = std::min(cut, i);
    ++characters;
  }
  if (cut == value.size()) return fmt::format("'{}'", value);
  return fmt::format("'{}\u2026' ({} characters)", value.substr(0, cut), characters);
}

void append_decoded(std::string& out, std::string_view text) {
  for (;;) {
    const std::size_t at = text.find("_x");
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at));
    text.remove_prefix(at);
    const long unit = escape_at(text);
    // Drops just the underscore, since the rest may hold another escape that shares the closing
    // one: "_x0041_x000A_" becomes "_x0041" and a line feed.
    if (unit < 0 || !escaped_unit(unit)) {
      out += '_';
      text.remove_prefix(1);
      continue;
    }
    char32_t cp = static_cast<char32_t>(unit);
    std::size_t used = 7;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A high surrogate looks for its partner directly behind it: "_xD83D__xDE00_" gives 0x10000
      // + 0xF400 + 0x200 = U+1F600. If what follows is no low surrogate, it is left for the next
      // round.
      const long low = unit <= 0xDBFF ? escape_at(text.substr(7)) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
        used = 14;
      } else {
        cp = 0xFFFD;
      }
    }
    text::append_utf8(out, cp);
    // Takes the closing underscore along, so decoded output is not scanned again: "_x005F_x000A_"
    // yields the literal text "_x000A_".
    text.remove_prefix(used);
  }
  out.append(text);
}

std::string decoded(std::string_view text) {
  std::string out;
  append_decoded(out, text);
  return out;
}

std::optional<double> parse_number(std::string_view text) {
  std::string_view s = collapsed(text);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // from_chars takes a minus but no plus. Without this test "+-5" would read as -5 once its plus
    // is gone.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  double v = 0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v);
  // Trailing characters are refused before the range is considered, so "1e999x" is no number
  // rather than an infinity. Empty text passes here and fails on `ec` below.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return beyond_range(s);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

std::optional<bool> parse_boolean(std::string_view text) {
  const std::string_view s = collapsed(text);
  if (s == "1" || s == "true") return true;
  if (s == "0" || s == "false") return false;
  return std::nullopt;
}

std::optional<double> date_serial(std::string_view text) {
  const std::string_view s = collapsed(text);
  const bool time_mark = !s.empty() && (s[0] == 'T' || s[0] == 't');
  // Text without a date's hyphens is tried as a time, with or without a leading "T". The size test
  // guards s[4] and s[7].
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') {
    const auto seconds = day_seconds(s, time_mark ? 1 : 0);  // a time alone
    if (!seconds) return std::nullopt;
    return *seconds / 86400.0;
  }
  const int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  long days = days_from_civil(y, m, d) - days_from_civil(1899, 12, 30);
  // 1900-03-01 is 61 days after the base and stays 61; 1900-02-28 is 60 and becomes 59, leaving 60
  // for the day that the system counts in between.
  if (days < 61) --days;  // before 1900-03-01
  std::optional<double> seconds;
  if (s.size() > 10 && (s[10] == 'T' || s[10] == 't')) {
    seconds = day_seconds(s, 11);
  } else if (const auto zone = zone_seconds(s, 10)) {
    // A date alone means midnight in its zone, so "+02:00" takes 7200 seconds off. A space and a
    // time after the date is no zone, and the whole text is refused.
    seconds = -*zone;
  }
  if (!seconds) return std::nullopt;
  return static_cast<double>(days) + *seconds / 86400.0;
}

SharedStrings::SharedStrings(std::initializer_list<std::string_view> texts) {
  for (const std::string_view t : texts) push_back(t);
}

void SharedStrings::push_back(std::string_view text) {
  // Ends are kept as 32-bit offsets, so the buffer must not outgrow them; the test precedes any
  // change. Texts "ab", "" and "cde" give ends 2, 2 and 5, and the equal ends mark the empty one.
  if (bytes_.size() + text.size() > UINT32_MAX) throw std::length_error("shared texts too long");
  bytes_ += text;
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

CellValue cell_value(std::string_view type, std::string* v, std::string* inline_text,
                     const SharedStrings& shared) {
  if (type == "inlineStr") return inline_text ? CellValue(std::move(*inline_text)) : CellValue();
  if (!v) return {};  // a styled cell without a value, or a formula without its result
  const bool empty = collapsed(*v).empty();
  if (type == "n") {
    if (empty) return {};
    const auto number = parse_number(*v);
    if (!number) throw BadValue(fmt::format("a bad number {}", in_quotes(*v)));
    return *number;
  }
  if (type == "s") {
    if (empty) return {};
    const auto index = parse_number(*v);
    // parse_number also accepts "nan", "inf" and fractions. The finite and range tests must come
    // before the cast, which is undefined for a double that size_t can't hold. "2.0" is index 2,
    // while "1.5" is refused because it differs from its truncated value.
    if (!index || !std::isfinite(*index) || *index < 0 ||
        *index >= static_cast<double>(shared.size()) ||
        *index != static_cast<double>(static_cast<std::size_t>(*index))) {
      throw BadValue(fmt::format("a shared string index {} out of range", in_quotes(*v)));
    }
    return std::string(shared[static_cast<std::size_t>(*index)]);
  }
  if (type == "b") {
    if (empty) return {};
    const auto truth = parse_boolean(*v);
    if (!truth) throw BadValue(fmt::format("a bad boolean {}", in_quotes(*v)));
    return *truth;
  }
  if (type == "e") {
    // Tests the raw text, not `empty`: for errors and formula texts, white space counts as
    // content.
    if (v->empty()) return {};
    return CellError{std::move(*v)};
  }
  if (type == "str") {
    if (v->empty()) return {};
    // Without "_x" there is nothing to decode, so the string is moved instead of copied.
    if (v->find("_x") == std::string::npos) return std::move(*v);
    return decoded(*v);
  }
  if (type == "d") {
    if (empty) return {};
    if (const auto serial = date_serial(*v)) return *serial;
    return std::move(*v);
  }
  // A cell of unknown type that has a <v> ends here even if that is blank; one without a <v> has
  // already returned empty.
  throw BadValue(fmt::format("an unknown cell type {}", in_quotes(type)));
}

}  // namespace orv::xlsx_values
