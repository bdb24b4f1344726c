// Cell values of xlsx sheets from their texts: numbers, truth values, shared-text indices,
// ISO 8601 dates and the _xHHHH_ escapes of texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "export/xlsx_reader.h"

namespace orv::xlsx_values {

// A value that its cell type does not allow; what() says which, without the cell ("a bad
// number 'abc'", the value quoted as in_quotes() quotes it), for the reader to add where it stands.
class BadValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `value` in single quotes, as a refusal quotes it; one of more than 80 characters cut to its
// first 80, with its length: "'zzz…' (31457280 characters)".
std::string in_quotes(std::string_view value);

// The shared texts of a workbook, in their order, held one after another in one buffer: some
// millions of short ones take little more than their bytes.
class SharedStrings {
 public:
  SharedStrings() = default;
  SharedStrings(std::initializer_list<std::string_view> texts);
  void push_back(std::string_view text);
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;  // of each text in bytes_
};

// The value of a cell of type `type` ("n" where the cell names none), from the text of its
// <v> and of its <is> (its escapes decoded), each null where the cell has none; a text value
// is moved out of them. `shared` are the workbook's shared texts. An empty <v> reads as an
// empty cell, as does a formula without a stored result: formulas are not computed. Numbers,
// truth values and indices may have XML white space around them, numbers and indices a
// leading "+"; a formula's text result ("str") is decoded; a date ("d") is its serial number,
// or its text when it is no date. Throws BadValue for a value that the type does not allow and
// for an unknown type with a value.
xlsx_reader::CellValue cell_value(std::string_view type, std::string* v, std::string* inline_text,
                                  const SharedStrings& shared);

// Appends `text` to `out` with its _xHHHH_ escapes decoded as LibreOffice decodes them: those
// of a control character (below U+0020), a surrogate, U+FFFE, U+FFFF or "_" (U+005F), with a
// lower-case "x" and four hexadecimal digits of either case; two escapes of a surrogate pair
// give its character, a lone surrogate U+FFFD. Every other text, "_x0041_" among them, stays
// as it is.
void append_decoded(std::string& out, std::string_view text);
std::string decoded(std::string_view text);

// A number as XML Schema reads a double, and "inf", "infinity" and "nan" in any case: XML
// white space around it and a leading "+" allowed; beyond the range of a double, the nearest
// one (an infinity, zero or a subnormal number). Nothing when it is no number.
std::optional<double> parse_number(std::string_view text);

// "1", "true", "0" or "false", with XML white space around it.
std::optional<bool> parse_boolean(std::string_view text);

// The serial number in the 1900 date system of an ISO 8601 date ("2024-02-29"), date and
// time ("2024-02-29T13:45:10", seconds optional, with a decimal fraction of a second) or time
// alone ("13:45:10", a fraction of a day), as XML Schema writes them, with XML white space
// around and a time zone ("Z", "+02:00") taken to UTC: days from 1899-12-30 with the fraction
// of the day, and before 1900-03-01 one day less, for the 29 February 1900 that the system
// counts. Nothing when the text is no such date.
std::optional<double> date_serial(std::string_view text);

}  // namespace orv::xlsx_values
