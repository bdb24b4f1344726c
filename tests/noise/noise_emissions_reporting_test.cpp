// The noise report and workbook, each read back by independent readers: poppler and qpdf for
// the PDF, openpyxl for the workbook.
#include "noise/noise_emissions_reporting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../export/export_test_support.h"
#include "../pdf/pdf_readers.h"
#include "noise_fixtures.h"

namespace orv {
namespace {

using noise_emissions_reporting::export_to_excel;
using noise_emissions_reporting::generate_pdf_report;
using test::kNaN;

// These tests build a small sweep and matching metric grids, run the PDF or Excel exporter on
// them, and compare the file and the progress lines with what the inputs predict. The number in
// each grid cell encodes its grid, altitude index and Mach index, so a swapped column or
// transposed row shows up as a wrong value. The sweep and the grids must be built with the same
// two sizes, except where a test wants the mismatch. The fixture points TMPDIR at its own folder
// before an exporter runs, which lets the tests see whether temporary files stay behind.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The position in this list sets the tens digit in grids(): total cells start at 10, jet at 20,
// fan at 30, einox at 40 and nox_flow at 50.
const char* const kGridKeys[] = {"total", "jet", "fan", "einox", "nox_flow"};

// A sweep of `n_alt` altitudes (0, 1000, ... m) and `n_mach` Mach numbers (0.1, 0.2, ...).
Record sweep(std::size_t n_alt, std::size_t n_mach, const char* type = "Turbofan") {
  // A size of zero is allowed: the axis is then an empty array and its fill loop does not run,
  // which the empty-workbook test relies on.
  Array alt({n_alt}, 0.0), mach({n_mach}, 0.0);
  for (std::size_t i = 0; i < n_alt; ++i) alt(i) = 1000.0 * static_cast<double>(i);
  for (std::size_t j = 0; j < n_mach; ++j) mach(j) = 0.1 * static_cast<double>(j + 1);
  Record r;
  r.set("analyzer_type", type);
  r.set("Alt_vec", alt);
  r.set("Mach_vec", mach);
  return r;
}

// Grid k holds 10·(k+1) + i + j/100 at [i, j].
Record grids(std::size_t n_alt, std::size_t n_mach) {
  // The last cell of the nox_flow grid in a 2 × 3 sweep is k = 4, i = 1, j = 2, so it holds 50 + 1
  // + 0.02 = 51.02.
  Record g;
  for (std::size_t k = 0; k < 5; ++k) {
    Array a({n_alt, n_mach}, 0.0);
    for (std::size_t i = 0; i < n_alt; ++i)
      for (std::size_t j = 0; j < n_mach; ++j)
        a(i, j) = 10.0 * static_cast<double>(k + 1) + static_cast<double>(i) +
                  static_cast<double>(j) / 100.0;
    g.set(kGridKeys[k], a);
  }
  return g;
}

// Collects what an exporter prints, one entry per call. The writer captures this object's address,
// so the Console must outlive it and stay where it is.
struct Console {
  std::vector<std::string> lines;
  ConsoleWriter writer() {
    return [this](const std::string& s) { lines.push_back(s); };
  }
};

// A file that cannot be opened reads as an empty string, so a comparison with "old content" also
// fails when the file has vanished.
std::string read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// WriteOnly truncates what was there, and the QFile destructor flushes and closes before the
// caller goes on. A failed ASSERT leaves this helper but not the calling test, and it needs the
// void return type.
void write_file(const QString& path, const std::string& content) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content.data(), static_cast<qint64>(content.size()));
}

// The page's lines with their blanks squeezed to one, empty lines dropped.
std::vector<std::string> lines_of(const std::string& page) {
  std::vector<std::string> lines;
  std::string line;
  bool blank = false;
  // The added newline flushes a last line that has no line end of its own.
  for (const char ch : page + "\n") {
    if (ch == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      blank = false;
    } else if (ch == ' ') {
      // A blank is only remembered here and written when the next visible character arrives.
      // Leading and trailing blanks therefore vanish: "  3000   0.40 " becomes "3000 0.40".
      blank = !line.empty();
    } else {
      if (blank) line += ' ';
      blank = false;
      line += ch;
    }
  }
  return lines;
}

// Compares whole lines, so a row starting "0 0.10" cannot match inside one starting "5000 0.10".
bool has_line(const std::string& page, const std::string& line) {
  const auto lines = lines_of(page);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Temporary folders the report left in `tmp`.
QStringList leftovers(const QTemporaryDir& tmp) {
  // The dot entries have to be filtered out, or the list would not be empty even for an empty
  // folder.
  return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

// Keeps the exported files and the temporary files in separate folders, so that the output itself
// does not count as a leftover.
class NoiseReport : public ::testing::Test {
 protected:
  void SetUp() override {
    old_tmpdir_ = qgetenv("TMPDIR");
    // This must happen before the exporter asks for a temporary folder, since Qt looks at TMPDIR
    // on Unix to choose the place.
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
  }
  void TearDown() override { qputenv("TMPDIR", old_tmpdir_); }
  QString out(const char* name) const { return dir_.filePath(name); }
  QTemporaryDir dir_, tmp_;
  QByteArray old_tmpdir_;
};

TEST_F(NoiseReport, workbook_read_back) {
  Record g = grids(2, 3);
  Array total = g.array("total"), fan({2, 3}, kNaN), einox = g.array("einox");
  // The three odd values land in known sheet rows: [0, 1] is data row 1 and so rows[2], [1, 0] is
  // rows[4], and [1, 2] is rows[6]. Infinities are expected as text, NaN as an empty cell.
  total(0, 1) = kInf;
  einox(1, 2) = -kInf;
  total(1, 0) = kNaN;
  g.set("total", total);
  g.set("fan", fan);
  g.set("einox", einox);
  const QString path = out("noise.xlsx");
  // The path already holds something that is no workbook, so the export has to replace it rather
  // than open and extend it.
  write_file(path, "not a workbook");
  Console console;
  export_to_excel(path.toStdString(), sweep(2, 3, "Turbojet"), g, console.writer());
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{"--- Exporting Noise & Emissions to Excel: noise.xlsx ---\n",
                                      "--- Excel Export Complete ---\n"}));

  const auto dump = test::read_back(path.toStdString());
  ASSERT_EQ(test::sheet_names(dump), (std::vector<std::string>{"Noise and Emissions Data"}));
  test::expect_titles_fit(dump);
  const auto& sheet = dump["sheets"][0];
  const auto& rows = sheet["rows"];
  // One header row plus 2 × 3 points.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], test::Json({"Altitude (m)", "Flight Mach", "Total Noise (OASPL dB)",
                                 "Jet Noise (OASPL dB)", "Fan Noise (OASPL dB)",
                                 "EINOx (g/kg fuel)", "NOx Mass Flow (g/s)"}));
  for (const auto& h : sheet["header"]) {
    EXPECT_TRUE(h["bold"].get<bool>());
    EXPECT_EQ(h["border"], test::Json({"thin", "thin", "thin", "thin"}));
    EXPECT_EQ(h["horizontal"], "center");
    EXPECT_EQ(h["vertical"], "top");
  }
  EXPECT_FALSE(sheet["other_styled"].get<bool>());
  for (std::size_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    // Mach number varies fastest: n = 4 gives i = 1 and j = 1, which is 1000 m at Mach 0.2.
    const std::size_t i = n / 3, j = n % 3;
    const auto& row = rows[n + 1];
    EXPECT_DOUBLE_EQ(row[0].get<double>(), 1000.0 * static_cast<double>(i));
    EXPECT_DOUBLE_EQ(row[1].get<double>(), 0.1 * static_cast<double>(j + 1));
    EXPECT_TRUE(row[4].is_null());  // fan: NaN everywhere
    const double jet = 20.0 + static_cast<double>(i) + static_cast<double>(j) / 100.0;
    // Exact equality works because jet is summed in the same order as in grids(), giving the same
    // double. A value rounded for display would fail here.
    EXPECT_EQ(row[3].get<double>(), jet);  // full precision
  }
  EXPECT_EQ(rows[2][2], "inf");
  EXPECT_EQ(rows[6][5], "-inf");
  EXPECT_TRUE(rows[4][2].is_null());
  EXPECT_EQ(rows[6][6].get<double>(), 51.02);

  SCOPED_TRACE("empty sweep: one sheet without rows");
  Console empty;
  export_to_excel(path.toStdString(), sweep(0, 3), grids(0, 3), empty.writer());
  const auto none = test::read_back(path.toStdString());
  ASSERT_EQ(test::sheet_names(none), (std::vector<std::string>{"Noise and Emissions Data"}));
  // Without points even the header row is missing, yet the sheet keeps its name and the export
  // still reports completion.
  EXPECT_TRUE(none["sheets"][0]["rows"].empty());
  EXPECT_EQ(empty.lines.back(), "--- Excel Export Complete ---\n");
}

// A report or workbook that fails leaves the file at the path as it was.
TEST_F(NoiseReport, failures_report_the_error_block_and_leave_the_file) {
  Record no_einox = grids(2, 3);
  no_einox.erase("einox");
  Record no_flow = grids(2, 3);
  no_flow.erase("nox_flow");
  Record small = grids(2, 3);
  // This grid is one Mach column short of the 2 × 3 sweep. The workbook meets that as an index
  // error, the report as a shape mismatch.
  small.set("jet", Array({2, 2}, 1.0));
  Record no_mach = sweep(2, 3);
  no_mach.erase("Mach_vec");
  // The pdf flag selects the exporter, the expected title and the expected number of printed
  // lines. kind_and_text is compared as a prefix, so "IndexError: " leaves the rest of the message
  // open.
  struct Case {
    const char* name;
    bool pdf;
    Record results, noise;
    std::string kind_and_text;
  };
  const Case cases[] = {
      {"workbook without einox", false, sweep(2, 3), no_einox, "KeyError: 'einox'"},
      {"workbook over a small grid", false, sweep(2, 3), small, "IndexError: "},
      {"report without nox_flow", true, sweep(2, 3), no_flow, "KeyError: 'nox_flow'"},
      {"report without Mach_vec", true, no_mach, grids(2, 3), "KeyError: 'Mach_vec'"},
      {"report over a small grid", true, sweep(2, 3), small, "ValueError: shape mismatch"},
  };
  const QString path = out("kept.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so damage done by one case cannot make the next one fail.
    write_file(path, "old content");
    Console console;
    const auto call = [&] {
      (c.pdf ? generate_pdf_report : export_to_excel)(path.toStdString(), c.results, c.noise,
                                                      console.writer());
    };
    // The exporter has to do both: print the error block and let the exception reach the caller.
    EXPECT_ANY_THROW(call());
    EXPECT_EQ(read_file(path), "old content");
    // The error block comes last, after two progress lines from the report or one from the
    // workbook.
    ASSERT_EQ(console.lines.size(), c.pdf ? 3u : 2u);
    const std::string& block = console.lines.back();
    const std::string title = c.pdf ? "--- PDF EXPORT ERROR ---\n" : "--- EXCEL EXPORT ERROR ---\n";
    EXPECT_TRUE(block.starts_with(title + c.kind_and_text)) << block;
    EXPECT_NE(block.find("\nTraceback (most recent call last):"), std::string::npos) << block;
    EXPECT_TRUE(block.ends_with("\n\n--------------------\n")) << block;
    EXPECT_TRUE(leftovers(tmp_).isEmpty()) << leftovers(tmp_).join(", ").toStdString();
  }
}

TEST_F(NoiseReport, turbofan_report_of_six_by_eight) {
  Record g = grids(6, 8);
  Array total = g.array("total");
  // NaN and infinity both become N/A in the report's table, whereas the workbook spells infinity
  // out.
  total(0, 0) = kNaN;
  total(0, 1) = kInf;
  g.set("total", total);
  // The distance reaches the reader through the sentence about the observer on the overview page,
  // checked further down.
  g.set("distance", 300.0);
  const QString path = out("noise.pdf");
  write_file(path, "old");
  Console console;
  generate_pdf_report(path.toStdString(), sweep(6, 8), g, console.writer());
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{"--- Starting PDF Report Generation ---\n",
                                      "  Generating and embedding all plots for PDF...\n",
                                      "  Saving PDF file...\n",
                                      "--- PDF Report successfully saved to noise.pdf ---\n"}));
  EXPECT_TRUE(leftovers(tmp_).isEmpty());

  const std::string p = path.toStdString();
  std::string qpdf;
  EXPECT_TRUE(test::qpdf_check(p, &qpdf)) << qpdf;
  ASSERT_EQ(test::pdf_page_count(p), 9);  // cover, overview, 5 metrics, 28 + 20 rows
  const auto pages = test::pdf_pages(p);
  ASSERT_EQ(pages.size(), 9u);
  const char* const titles[] = {"Total Noise (OASPL)", "Jet Noise (OASPL)", "Fan Noise (OASPL)",
                                "NOx Emissions Index", "NOx Mass Flow Rate"};
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    const std::string& text = pages[n - 1];
    EXPECT_NE(text.find("Noise & Emissions Analysis Report"), std::string::npos);
    EXPECT_NE(text.find("Page " + std::to_string(n)), std::string::npos);
    EXPECT_EQ(text.find("Page " + std::to_string(n) + " of"), std::string::npos);
    const bool landscape = n >= 3 && n <= 7;
    EXPECT_EQ(test::pdf_page_size(p, n), landscape ? "841.89 x 595.28" : "595.28 x 841.89");
  }
  EXPECT_NE(pages[0].find("Orvalis"), std::string::npos);
  EXPECT_NE(pages[0].find("Noise & Emissions Module Report"), std::string::npos);
  // Matching just the century keeps the check independent of the day the test runs.
  EXPECT_NE(pages[0].find("Report Generated: 20"), std::string::npos);
  EXPECT_NE(pages[0].find("Engine Type: Turbofan"), std::string::npos);
  EXPECT_NE(pages[1].find("Report Overview"), std::string::npos);
  const std::string overview = test::pdf_text(p, 2, 2);
  EXPECT_NE(overview.find("unweighted overall"), std::string::npos) << overview;
  EXPECT_EQ(overview.find("A-weighted"), std::string::npos);
  EXPECT_EQ(overview.find("human hearing"), std::string::npos) << overview;
  std::string flat;  // the overview's words on one line
  // Folds each run of blanks and line ends into one space, because the sentences checked below may
  // wrap anywhere on the page.
  for (char c : overview)
    if (!(c == ' ' || c == '\n') || (!flat.empty() && flat.back() != ' '))
      flat += c == '\n' ? ' ' : c;
  EXPECT_NE(flat.find("energy of the engine noise. It is a critical factor"), std::string::npos)
      << flat;
  EXPECT_NE(flat.find("All noise levels in this report are computed for an observer 300 m from "
                      "the engine."),
            std::string::npos)
      << flat;
  EXPECT_NE(overview.find("Minimizing EINOx"), std::string::npos);
  for (int k = 0; k < 5; ++k) EXPECT_NE(pages[2 + k].find(titles[k]), std::string::npos);

  const std::string& first = pages[7];
  EXPECT_NE(first.find("Calculated Data Summary"), std::string::npos);
  for (const char* h : {"Altitude (m)", "Mach", "Total Noise (dB)", "Jet Noise (dB)",
                        "Fan Noise (dB)", "EINOx (g/kg)"}) {
    EXPECT_NE(first.find(h), std::string::npos) << h;
  }
  EXPECT_EQ(pages[8].find("Altitude (m)"), std::string::npos);  // header row not repeated
  // Row 28 (altitude 3000 m, Mach 0.4) ends the first page; row 29 opens the second.
  const auto rows1 = lines_of(first), rows2 = lines_of(pages[8]);
  // The page number is the last line, so the last table row is one before it. Its zero-based index
  // is 27 = 3 · 8 + 3, hence i = 3, j = 3 and a total of 10 + 3 + 0.03 = 13.03.
  EXPECT_EQ(rows1[rows1.size() - 2], "3000 0.40 13.03 23.03 33.03 43.030");
  EXPECT_EQ(rows2[1], "3000 0.50 13.04 23.04 33.04 43.040");
  EXPECT_EQ(rows2.size(), 1u + 20u + 1u);  // header, 20 rows, page number
  EXPECT_TRUE(has_line(pages[8], "5000 0.80 15.07 25.07 35.07 45.070")) << pages[8];
  EXPECT_TRUE(has_line(first, "0 0.10 N/A 20.00 30.00 40.000")) << first;
  EXPECT_TRUE(has_line(first, "0 0.20 N/A 20.01 30.01 40.010"));
}

TEST_F(NoiseReport, turbojet_report_without_fan_or_engine_type) {
  Record g = grids(2, 3);
  g.set("fan", Array({2, 3}, kNaN));
  Record r = sweep(2, 3);
  // A missing engine type is tolerated and printed as N/A, unlike a missing Mach_vec, which makes
  // the report fail.
  r.erase("analyzer_type");
  const QString path = out("jet.pdf");
  Console console;
  generate_pdf_report(path.toStdString(), r, g, console.writer());
  // The four usual lines plus the one for the skipped plot.
  ASSERT_EQ(console.lines.size(), 5u);
  EXPECT_EQ(console.lines[2], "  Skipping 'Fan Noise (OASPL)' plot (no valid data).\n");
  const std::string p = path.toStdString();
  // Cover, overview, four metric pages and one table page for the six rows.
  ASSERT_EQ(test::pdf_page_count(p), 7);
  const auto pages = test::pdf_pages(p);
  EXPECT_NE(pages[0].find("Engine Type: N/A"), std::string::npos);
  // The skipped metric's title must be gone from the overview as well; the table keeps its fan
  // column and fills it with N/A.
  for (const auto& page : pages) EXPECT_EQ(page.find("Fan Noise (OASPL)"), std::string::npos);
  EXPECT_TRUE(has_line(pages[6], "0 0.10 10.00 20.00 N/A 40.000")) << pages[6];
  EXPECT_TRUE(leftovers(tmp_).isEmpty());
}

}  // namespace
}  // namespace orv
