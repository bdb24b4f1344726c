// Independent PDF readers for tests: poppler's pdfinfo, pdftotext, pdffonts and qpdf --check.
#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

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

}  // namespace orv::test
