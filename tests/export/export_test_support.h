// Reading written workbooks back in the tests: through openpyxl (an independent reader, run
// with Debian's python3) and through our own reader, both as the same JSON form.
#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "export/xlsx_reader.h"

namespace orv::test {

using Json = nlohmann::json;

// {"sheets": [{"name", "rows": [[value...]...], "header": [style...], "other_styled",
//              "widths": [column width or null...]}]}.
// With `data_only`, formula cells give their stored results.
inline Json openpyxl_dump(const std::string& path, bool data_only = false) {
  QProcess p;
  QStringList args{ORV_OPENPYXL_DUMP};
  if (data_only) args << "--data-only";
  p.start(ORV_DEBIAN_PYTHON3, args << QString::fromStdString(path));
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "openpyxl could not read " << path << ": "
                  << p.readAllStandardError().toStdString();
    return Json::object({{"sheets", Json::array()}});
  }
  return Json::parse(p.readAllStandardOutput().toStdString());
}

// Numbers that are not finite as openpyxl_dump gives them: "inf", "-inf", "nan".
inline Json to_json(const xlsx_reader::CellValue& v) {
  if (const auto* d = std::get_if<double>(&v)) {
    if (std::isnan(*d)) return "nan";
    if (std::isinf(*d)) return *d > 0 ? "inf" : "-inf";
    return *d;
  }
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* e = std::get_if<xlsx_reader::CellError>(&v)) return e->code;
  return nullptr;
}

// Our reader's view in the form of openpyxl_dump (names and rows only).
inline Json our_dump(const std::string& path) {
  Json sheets = Json::array();
  for (const auto& s : xlsx_reader::read_workbook(path).sheets) {
    Json rows = Json::array();
    for (std::size_t r = 0; r < s.num_rows(); ++r) {
      Json row = Json::array();
      for (const auto& v : s.row(r)) row.push_back(to_json(v));
      rows.push_back(row);
    }
    sheets.push_back({{"name", s.name()}, {"rows", rows}});
  }
  return {{"sheets", sheets}};
}

// Reads `path` with both readers, checks that they agree on every cell, and returns
// openpyxl's view (of the stored formula results with `data_only`).
inline Json read_back(const std::string& path, bool data_only = false) {
  const Json theirs = openpyxl_dump(path, data_only);
  const Json ours = our_dump(path);
  EXPECT_EQ(ours["sheets"].size(), theirs["sheets"].size());
  for (std::size_t i = 0; i < std::min(ours["sheets"].size(), theirs["sheets"].size()); ++i) {
    EXPECT_EQ(ours["sheets"][i]["name"], theirs["sheets"][i]["name"]);
    EXPECT_EQ(ours["sheets"][i]["rows"], theirs["sheets"][i]["rows"])
        << "sheet " << theirs["sheets"][i]["name"];
  }
  return theirs;
}

inline std::vector<std::string> sheet_names(const Json& dump) {
  std::vector<std::string> names;
  for (const auto& s : dump["sheets"]) names.push_back(s["name"]);
  return names;
}

inline const Json& sheet(const Json& dump, const std::string& name) {
  for (const auto& s : dump["sheets"]) {
    if (s["name"] == name) return s;
  }
  static const Json none = {{"name", ""}, {"rows", Json::array()}};
  ADD_FAILURE() << "no sheet " << name;
  return none;
}

// Expects every column of every sheet of an openpyxl dump to be at least as wide as its
// title has characters, so that no title is cut on screen or in print.
inline void expect_titles_fit(const Json& book) {
  for (const Json& sheet : book["sheets"]) {
    if (sheet["rows"].empty()) continue;
    const Json& titles = sheet["rows"][0];
    ASSERT_EQ(sheet["widths"].size(), titles.size()) << sheet["name"];
    for (std::size_t c = 0; c < titles.size(); ++c) {
      const std::string title = titles[c].get<std::string>();
      std::size_t chars = 0;
      for (unsigned char ch : title) chars += (ch & 0xC0) != 0x80;
      const Json& width = sheet["widths"][c];
      ASSERT_TRUE(width.is_number()) << sheet["name"] << ": no width for '" << title << "'";
      EXPECT_GE(width.get<double>(), static_cast<double>(chars)) << sheet["name"] << ": " << title;
    }
  }
}

}  // namespace orv::test
