// Checks of a manual PDF with poppler-utils: contents page numbers, fonts, page size, rendering.
#pragma once

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_readers.h"

namespace orv::test {

// Runs command-line tools, splits their text output into lines and holds it against what a manual
// should contain. Headings read from the Markdown sources give the expected titles, which are
// matched with the contents pages and then with the page each entry points to. Other checks read
// tables printed by the poppler tools, or render pages to images whose pixels can be counted.
// Failures are recorded through gtest inside the helpers, so they are meant to be called from a
// running test.
struct Ran {
  int status = -1;
  std::string out, err;
};

inline Ran run_capture(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  // A program that does not start gives the defaults: status -1 and empty texts. A crash gives -1
  // too, but keeps the output written so far.
  if (!p.waitForStarted(10000)) return {};
  p.waitForFinished(300000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

inline std::string trimmed(const std::string& s) {
  // Form feed counts as blank, so a page break character beside a title does not spoil a
  // comparison. For "  ab \n" the first kept index is 2 and the last 3, so 3 - 2 + 1 = 2
  // characters remain.
  const auto a = s.find_first_not_of(" \t\r\n\f");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n\f") - a + 1);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // Blank lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::string first_line(const std::string& text) {
  for (const std::string& l : lines_of(text))
    if (!trimmed(l).empty()) return trimmed(l);
  return "";
}

struct Heading {
  int level;  // 1 chapter, 2 section
  std::string title;
};

// The chapters ("# ") and sections ("## ") of the "NN-name.md" files in `dir`, in order, as
// the PDF shows them (code and emphasis marks dropped).
inline std::vector<Heading> manual_headings(const QString& dir) {
  std::vector<Heading> out;
  // Sorting by name gives chapter order because the two-digit prefix puts 02 before 10.
  const QStringList names = QDir(dir).entryList({"[0-9][0-9]-*.md"}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    QFile f(dir + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    bool fence = false, first = true;
    for (const std::string& raw : lines_of(f.readAll().toStdString())) {
      const std::string line = trimmed(raw);
      // Inside a code fence a line such as "# build" is a shell comment, not a chapter, so
      // headings are skipped until the closing fence.
      if (line.rfind("```", 0) == 0) fence = !fence;
      // "### x" matches neither prefix and gets level 0, so deeper headings are left out.
      const int level = line.rfind("# ", 0) == 0 ? 1 : line.rfind("## ", 0) == 0 ? 2 : 0;
      if (first) {
        EXPECT_EQ(level, 1) << name.toStdString() << " opens with its title";
      }
      first = false;
      if (fence || level == 0) continue;
      std::string title;
      // Skips the hash marks and the space after them: "## Use `x`" has level 2, drops 3
      // characters and becomes "Use x".
      for (char c : line.substr(level + 1))
        if (c != '`' && c != '*') title += c;
      out.push_back({level, trimmed(title)});
    }
  }
  return out;
}

inline std::vector<std::string> chapter_titles(const std::vector<Heading>& headings) {
  std::vector<std::string> out;
  for (const Heading& h : headings)
    if (h.level == 1) out.push_back(h.title);
  return out;
}

// The contents list every chapter and section in order with the page each starts on: a
// chapter's page starts with its title alone (no running header on a chapter's first page),
// a section's page holds its title as a line of its own.
inline void expect_contents_pages_right(const std::string& pdf,
                                        const std::vector<Heading>& headings) {
  const int pages = pdf_page_count(pdf);
  ASSERT_GT(pages, 2);
  std::vector<std::pair<std::string, int>> listed;
  // An entry is a title, optional dot leaders and a number: "Fuel flow . . . 12" gives "Fuel flow"
  // and 12. A footer such as "Page 2 of 40" would also fit, as title "Page 2 of" on page 40, so
  // footers are ruled out first.
  const std::regex entry(R"(^(.*?\S)\s+(?:\.\s*)*(\d+)$)"), footer(R"(^Page \d+ of \d+$)");
  for (int n = 2; n <= pages; ++n) {
    const std::string text = pdf_text(pdf, n, n);
    // The contents begin on page 2 and may run over several pages, as long as each opens with
    // "Contents"; the first page that does not ends the list.
    if (first_line(text).rfind("Contents", 0) != 0) break;
    for (const std::string& line : lines_of(text)) {
      std::smatch m;
      const std::string t = trimmed(line);
      if (!std::regex_match(t, footer) && std::regex_match(t, m, entry))
        listed.emplace_back(m[1], std::stoi(m[2]));
    }
  }
  // Equal sizes make it valid to index both lists with the same i below.
  ASSERT_EQ(listed.size(), headings.size()) << "contents entries";
  int previous = 0;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    const auto& [title, page] = listed[i];
    SCOPED_TRACE(title);
    ASSERT_EQ(title, headings[i].title);
    // Sections may share a page with the entry before them, so equal numbers pass here; a chapter
    // must start on a later page, which is checked further down.
    ASSERT_GE(page, previous);
    ASSERT_LE(page, pages);
    const std::string text = pdf_text(pdf, page, page);
    if (headings[i].level == 1) {
      EXPECT_GT(page, previous);
      EXPECT_EQ(first_line(text), title) << "page " << page;
    } else {
      const auto ls = lines_of(text);
      EXPECT_TRUE(std::any_of(ls.begin(), ls.end(),
                              [&](const std::string& l) { return trimmed(l) == title; }))
          << "page " << page << ":\n"
          << text;
    }
    previous = page;
  }
}

// Every font is embedded and Liberation Sans is among them.
inline void expect_fonts_embedded(const std::string& pdf, const std::set<std::string>& needed) {
  const Run r = run_program("pdffonts", {QString::fromStdString(pdf)});
  ASSERT_EQ(r.status, 0);
  std::set<std::string> found;
  const auto rows = lines_of(r.out);
  ASSERT_GT(rows.size(), 2u);
  // The first two rows are the table's header and its dashed rule.
  for (std::size_t i = 2; i < rows.size(); ++i) {
    std::istringstream in(rows[i]);
    std::vector<std::string> cols;
    for (std::string c; in >> c;) cols.push_back(c);
    if (cols.size() < 6) continue;
    SCOPED_TRACE(rows[i]);
    // Counted from the end because a font type may contain a space. In "ABCDEF+Name CID TrueType
    // Identity-H yes yes yes 12 0" there are 9 fields, and index 4 is the embedded flag.
    EXPECT_EQ(cols[cols.size() - 5], "yes") << "font not embedded";
    // Drops the subset tag before '+'. Without a '+', npos + 1 wraps to 0 and the whole name is
    // kept.
    const std::string name = cols[0].substr(cols[0].find('+') + 1);
    found.insert(name);
  }
  for (const std::string& n : needed) EXPECT_TRUE(found.count(n)) << n << " in\n" << r.out;
}

inline void expect_all_pages_a4(const std::string& pdf, int pages) {
  const Run r = run_program("pdfinfo",
                            {"-f", "1", "-l", QString::number(pages), QString::fromStdString(pdf)});
  ASSERT_EQ(r.status, 0);
  int a4 = 0;
  // The file size line also contains " size:", so the A4 text is required as well; the count must
  // then equal the number of pages.
  for (const std::string& line : lines_of(r.out))
    if (line.find(" size:") != std::string::npos &&
        line.find("595 x 842 pts (A4)") != std::string::npos)
      ++a4;
  EXPECT_EQ(a4, pages) << r.out;
}

// Pages rendered by pdftoppm at `dpi`, first page first.
inline std::vector<QImage> render_pages(const std::string& pdf, int dpi) {
  QTemporaryDir dir;
  const Run r = run_program("pdftoppm", {"-r", QString::number(dpi), "-png",
                                         QString::fromStdString(pdf), dir.filePath("p")});
  EXPECT_EQ(r.status, 0);
  std::vector<QImage> out;
  // pdftoppm pads page numbers to equal width, so name order is page order. The images are loaded
  // here, before the temporary folder is removed on return.
  for (const QString& name : QDir(dir.path()).entryList({"p-*.png"}, QDir::Files, QDir::Name))
    out.emplace_back(dir.filePath(name));
  return out;
}

// Share of the page's pixels that `pick` selects.
template <class Pick>
double pixel_share(const QImage& page, Pick pick) {
  const QImage img = page.convertToFormat(QImage::Format_RGB32);
  long hit = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) hit += pick(QColor(img.pixel(x, y))) ? 1 : 0;
  // The result lies between 0 and 1, and the page must have at least one pixel.
  return double(hit) / (double(img.width()) * img.height());
}

// Near-white counts as paper: (250, 250, 250) is not ink, while (255, 255, 249) is.
inline bool ink(const QColor& c) { return c.red() < 250 || c.green() < 250 || c.blue() < 250; }

// Pages (1-based) holding an image, by pdfimages.
inline std::vector<int> image_pages(const std::string& pdf) {
  const Run r = run_program("pdfimages", {"-list", QString::fromStdString(pdf)});
  EXPECT_EQ(r.status, 0);
  std::vector<int> pages;
  const auto rows = lines_of(r.out);
  for (std::size_t i = 2; i < rows.size(); ++i) {
    std::istringstream in(rows[i]);
    int page = 0;
    // A page appears once for each image row, so a page with three images is listed three times.
    if (in >> page) pages.push_back(page);
  }
  return pages;
}

}  // namespace orv::test
