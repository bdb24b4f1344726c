// Independent PDF readers for tests: poppler's pdfinfo, pdftotext, pdffonts, pdfimages and
// qpdf --check.
#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace orv::test {

struct Run {
  int status = -1;
  std::string out;
};

inline Run run_program(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return {};
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          p.readAllStandardOutput().toStdString()};
}

// The text of pages first..last (0: to the end), in reading layout.
inline std::string pdf_text(const std::string& path, int first = 1, int last = 0) {
  QStringList args = {"-layout", "-f", QString::number(first)};
  if (last > 0) args << "-l" << QString::number(last);
  args << QString::fromStdString(path) << "-";
  const Run r = run_program("pdftotext", args);
  EXPECT_EQ(r.status, 0) << "pdftotext " << path;
  return r.out;
}

// Text of each page, split at form feeds.
inline std::vector<std::string> pdf_pages(const std::string& path) {
  const std::string all = pdf_text(path);
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t ff = all.find('\f'); ff != std::string::npos; ff = all.find('\f', start)) {
    pages.push_back(all.substr(start, ff - start));
    start = ff + 1;
  }
  return pages;
}

// pdfinfo's "Pages:" value, or -1.
inline int pdf_page_count(const std::string& path) {
  const Run r = run_program("pdfinfo", {QString::fromStdString(path)});
  const auto at = r.out.find("Pages:");
  if (r.status != 0 || at == std::string::npos) return -1;
  return std::stoi(r.out.substr(at + 6));
}

// "W x H" in points of page `n` as pdfinfo gives it ("595.28 x 841.89").
inline std::string pdf_page_size(const std::string& path, int n) {
  const Run r = run_program("pdfinfo", {"-f", QString::number(n), "-l", QString::number(n),
                                        QString::fromStdString(path)});
  const std::string tag = "Page" +
                          std::string(n < 10    ? "    "
                                      : n < 100 ? "   "
                                                : "  ") +
                          std::to_string(n) + " size: ";
  const auto at = r.out.find(tag);
  if (at == std::string::npos) return r.out;
  auto start = at + tag.size();
  while (start < r.out.size() && r.out[start] == ' ') ++start;
  return r.out.substr(start, r.out.find(" pts", start) - start);
}

// True when qpdf finds no structural fault.
inline bool qpdf_check(const std::string& path, std::string* report = nullptr) {
  const Run r = run_program("qpdf", {"--check", QString::fromStdString(path)});
  if (report) *report = r.out;
  return r.status == 0 && r.out.find("No syntax or stream encoding errors") != std::string::npos;
}

// pdffonts' table.
inline std::string pdf_fonts(const std::string& path) {
  return run_program("pdffonts", {QString::fromStdString(path)}).out;
}

// One word of pdftotext -bbox: its page (from 1), text and box [pt from the top-left].
struct Word {
  int page;
  std::string text;
  double x_min, y_min, x_max, y_max;
};
inline std::vector<Word> pdf_words(const std::string& path) {
  const Run r = run_program("pdftotext", {"-bbox", QString::fromStdString(path), "-"});
  std::vector<Word> words;
  int page = 0;
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::size_t start = 0;
  for (std::size_t nl = r.out.find('\n'); nl != std::string::npos; nl = r.out.find('\n', start)) {
    const std::string line = r.out.substr(start, nl - start);
    start = nl + 1;
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word))
      words.push_back({page, m[5].str(), std::stod(m[1].str()), std::stod(m[2].str()),
                       std::stod(m[3].str()), std::stod(m[4].str())});
  }
  return words;
}

// How many images pdfimages -list finds on each page (index 0 for page 1), `pages` long.
inline std::vector<int> pdf_images_per_page(const std::string& path, int pages) {
  const Run r = run_program("pdfimages", {"-list", QString::fromStdString(path)});
  std::vector<int> counts(static_cast<std::size_t>(pages), 0);
  std::size_t start = 0;
  for (std::size_t nl = r.out.find('\n'); nl != std::string::npos; nl = r.out.find('\n', start)) {
    const std::string line = r.out.substr(start, nl - start);
    start = nl + 1;
    static const std::regex row(R"(^\s*([0-9]+)\s+[0-9]+\s+image\b)");
    std::smatch m;
    if (std::regex_search(line, m, row)) {
      const int page = std::stoi(m[1].str());
      if (page >= 1 && page <= pages) ++counts[static_cast<std::size_t>(page - 1)];
    }
  }
  return counts;
}

}  // namespace orv::test
