// The shared xlsx writer: cells and title row as another reader sees them, the "C" numbers
// under any thread locale, and saves that fail without touching the target.
#include "export/workbook_writer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/cancel.h"
#include "core/error.h"
#include "export_test_support.h"
#include "support/expect_throw_msg.h"
#include "support/writer_targets.h"

namespace orv::workbook_writer {
namespace {

namespace fs = std::filesystem;
using test::Json;

// Reads the bytes as they are on disk, with no newline translation. A file that cannot be opened
// gives an empty string instead of an exception, so a lost target shows up as a failed comparison
// with "earlier workbook".
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted because directory_iterator promises no order. A missing folder throws, so a caller whose
// folder may be gone has to check for it first.
std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Covers each kind of cell: numbers, both truth values, text that looks like a spreadsheet error,
// text with umlauts and markup characters, empty cells, NaN and both infinities. kSampleRows is
// the same table as read back, so the two must be changed together.
Table sample_table() {
  Table t({"Value", "Flag", "Note"});
  std::vector<std::vector<Cell>> rows = {
      {Cell::num(101325.0), Cell::boolean(true), Cell::str("N/A")},
      {Cell::num(-2.25), Cell::boolean(false), Cell::str("Index Error")},
      {Cell::num(1.5e-7), Cell{}, Cell::str("Grüße & <tags>")},
      {Cell::num(NAN), Cell::boolean(true), Cell{}},
      {Cell::num(INFINITY), Cell::num(-INFINITY), Cell::num(1e300)},
  };
  for (auto& r : rows) t.add_row(r);
  return t;
}

// What sample_table() looks like once read back. NaN comes back as null, just as an empty cell
// does, while the infinities come back as the texts "inf" and "-inf". The JSON library compares
// integers and floating-point numbers by value, so 101325 here matches a 101325.0 from a reader.
const Json kSampleRows = Json::parse(R"([
  ["Value", "Flag", "Note"],
  [101325, true, "N/A"],
  [-2.25, false, "Index Error"],
  [1.5e-7, null, "Grüße & <tags>"],
  [null, true, null],
  ["inf", "-inf", 1e300]
])");

// A German numeric locale (decimal comma) for this thread, built with localedef.
class GermanNumbers {
 public:
  // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does
  // not allow. If the locale cannot be built, `de_` stays zero and the thread keeps the locale it
  // had.
  explicit GermanNumbers(const std::string& dir) {
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "localedef could not build de_DE.UTF-8";
    // LOCPATH tells glibc where to look for compiled locales. It belongs to the whole process, so
    // it is set only around the newlocale call.
    setenv("LOCPATH", dir.c_str(), 1);
    // Only the number format is German; with a zero base locale the other categories are those of
    // "C".
    de_ = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0));
    unsetenv("LOCPATH");
    EXPECT_NE(de_, locale_t(0));
    // uselocale changes the calling thread alone and returns the locale to go back to.
    if (de_) previous_ = uselocale(de_);
  }
  // The thread must leave the locale before it is freed, since freeing one still in use is
  // undefined.
  ~GermanNumbers() {
    if (!de_) return;
    uselocale(previous_);
    freelocale(de_);
  }

 private:
  locale_t de_ = locale_t(0);
  locale_t previous_ = locale_t(0);
};

TEST(WorkbookWriter, cells_and_title_row_read_back_as_written_under_any_thread_locale) {
  QTemporaryDir dir;
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "de_DE numbers on this thread" : "C numbers");
    // Lives until the end of the pass, so both the writing and our own reader's part of read_back
    // run under the decimal comma.
    std::unique_ptr<GermanNumbers> locale;
    if (german) {
      locale = std::make_unique<GermanNumbers>(dir.path().toStdString());
      char text[16];
      std::snprintf(text, sizeof text, "%.1f", 1.5);
      ASSERT_STREQ(text, "1,5");  // the locale really is in force
    }
    const std::string path = dir.filePath(german ? "de.xlsx" : "c.xlsx").toStdString();
    {
      WorkbookWriter w(path);
      w.add_sheet("First", sample_table());
      Table second({"Only"});
      std::vector<Cell> r = {Cell::num(0.5)};
      second.add_row(r);
      w.add_sheet("Second Sheet", second);
      w.close();
    }
    const Json book = test::read_back(path);
    EXPECT_EQ(test::sheet_names(book), (std::vector<std::string>{"First", "Second Sheet"}));
    // A reference into `book`, which therefore has to outlive it.
    const Json& first = test::sheet(book, "First");
    EXPECT_EQ(first["rows"], kSampleRows);
    for (const auto& style : first["header"]) {
      EXPECT_EQ(style["bold"], true);
      EXPECT_EQ(style["border"], Json::parse(R"(["thin", "thin", "thin", "thin"])"));
      EXPECT_EQ(style["horizontal"], "center");
      EXPECT_EQ(style["vertical"], "top");
    }
    EXPECT_EQ(first["other_styled"], false);
    EXPECT_EQ(test::sheet(book, "Second Sheet")["rows"], Json::parse(R"([["Only"], [0.5]])"));
  }
}

TEST(WorkbookWriter, failed_or_empty_saves_leave_the_target_as_it_was) {
  struct Case {
    std::string name;
    std::function<void(WorkbookWriter&, const std::string& dir)> before_close;
    std::string error_kind;
    std::string message;  // with {path} for the target's path
  };
  const std::vector<Case> cases = {
      {"no sheet", [](WorkbookWriter&, const std::string&) {}, "ValueError",
       "Nothing to write: no sheet of the workbook has any rows, so '{path}' was not written"},
      {"folder gone",
       [](WorkbookWriter& w, const std::string& dir) {
         // The folder goes after the writer has opened, so this failure comes later than the one
         // for a folder that was never there.
         w.add_sheet("S", sample_table());
         fs::remove_all(dir);
       },
       "FileNotFoundError", "Cannot write '{path}': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir top;
    const std::string dir = top.filePath("out").toStdString();
    fs::create_directory(dir);
    const std::string path = dir + "/results.xlsx";
    std::ofstream(path) << "earlier workbook";
    std::string kind, message;
    {
      // The inner scope destroys the writer before the folder is listed, so anything it left
      // beside the target would be seen. If close() does not throw, `kind` stays empty and the
      // comparison below fails.
      WorkbookWriter w(path);
      c.before_close(w, dir);
      try {
        w.close();
      } catch (const Error& e) {
        kind = e.kind();
        message = e.what();
      }
    }
    std::string expected = c.message;
    // 6 is the length of "{path}". Every case's message must contain it, because replace throws
    // when find comes back with npos.
    expected.replace(expected.find("{path}"), 6, path);
    EXPECT_EQ(kind, c.error_kind);
    EXPECT_EQ(message, expected);
    // In the "folder gone" case there is nothing left to look at.
    if (fs::exists(dir)) {
      EXPECT_EQ(slurp(path), "earlier workbook");
      EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"results.xlsx"});
    }
  }
}

// A table of `rows` rows of ten numbers.
Table number_table(std::size_t rows) {
  Table t({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"});
  std::vector<Cell> row;
  for (std::size_t r = 0; r < rows; ++r) {
    row.clear();
    // Each value differs from the others: row 0 starts with 1/1, and column D of row 2 holds 1/(1
    // + 20 + 3) = 1/24.
    for (int c = 0; c < 10; ++c) row.push_back(Cell::num(1.0 / (1.0 + double(r) * 10 + c)));
    t.add_row(row);
  }
  return t;
}

// The size of the first file in `dir` other than `keep`, 0 when there is none.
std::uintmax_t temp_bytes(const std::string& dir, const std::string& keep) {
  // Polled from a second thread while the writer works, where an escaping exception would end the
  // process. A folder that cannot be opened counts as empty and gives 0.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename() != keep) return e.file_size(ec);
  }
  return 0;
}

// The cases do not fix which call notices the stop: RunCancelled may come from add_sheet or from
// close.
TEST(WorkbookWriter, a_stop_gives_the_workbook_up_and_leaves_the_earlier_file) {
  const Table big = number_table(20000);
  struct Case {
    std::string name;
    // Runs the writer; `stop` is requested where the case says.
    std::function<void(WorkbookWriter&, std::stop_source& stop, const std::string& dir)> run;
  };
  const std::vector<Case> cases = {
      {"before the first sheet",
       [](WorkbookWriter& w, std::stop_source& stop, const std::string&) {
         stop.request_stop();
         w.add_sheet("S", sample_table());
         w.close();
       }},
      {"between the sheets and the save",
       [](WorkbookWriter& w, std::stop_source& stop, const std::string&) {
         w.add_sheet("S", sample_table());
         stop.request_stop();
         w.close();
       }},
      {"while a sheet is written",
       [&big](WorkbookWriter& w, std::stop_source& stop, const std::string&) {
         // The request races with the loop, so it may land in any sheet; twenty sheets of 20,000
         // rows give it time to land. The jthread joins on the way out, also when add_sheet
         // throws.
         std::jthread stopper([&stop] { stop.request_stop(); });
         for (int i = 0; i < 20; ++i) w.add_sheet("S" + std::to_string(i), big);
         w.close();
       }},
      {"while the file is saved",
       [&big](WorkbookWriter& w, std::stop_source& stop, const std::string& dir) {
         for (int i = 0; i < 10; ++i) w.add_sheet("S" + std::to_string(i), big);
         // The temporary file gets its first bytes once the save has begun.
         std::jthread stopper([&stop, dir](std::stop_token done) {
           while (!done.stop_requested() && temp_bytes(dir, "results.xlsx") == 0) {
             std::this_thread::yield();
           }
           stop.request_stop();
         });
         w.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir top;
    const std::string dir = top.path().toStdString();
    const std::string path = dir + "/results.xlsx";
    std::ofstream(path) << "earlier workbook";
    std::stop_source stop;
    bool given_up = false;
    {
      WorkbookWriter w(path, stop.get_token());
      // Only RunCancelled counts as giving up; any other exception leaves the test and fails it.
      try {
        c.run(w, stop, dir);
      } catch (const RunCancelled&) {
        given_up = true;
      }
    }
    EXPECT_TRUE(given_up);
    EXPECT_EQ(slurp(path), "earlier workbook");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"results.xlsx"});
  }
}

// The constructor alone has to throw, before any sheet is added.
TEST(WorkbookWriter, a_folder_that_cannot_be_written_fails_at_open) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("missing/results.xlsx").toStdString();
  EXPECT_THROW_MSG(WorkbookWriter w(path), FileNotFoundError,
                   "Cannot write '" + path + "': No such file or directory");
}

TEST(WorkbookWriter, a_saved_workbook_replaces_the_earlier_file_and_leaves_nothing_beside_it) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("results.xlsx").toStdString();
  std::ofstream(path) << "earlier workbook";
  {
    WorkbookWriter w(path);
    w.add_sheet("S", sample_table());
    w.close();
  }
  EXPECT_EQ(folder_entries(dir.path().toStdString()), std::vector<std::string>{"results.xlsx"});
  // The earlier content is plain text and no workbook, so reading the rows back also proves that
  // it was replaced.
  EXPECT_EQ(test::sheet(test::read_back(path), "S")["rows"], kSampleRows);
}

TEST(WorkbookWriter, columns_are_as_wide_as_their_titles_and_values_need) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("widths.xlsx").toStdString();
  const std::string note = "a note of exactly thirty-one ch";
  Table t({"Total Thrust (N)", "x", "n", "long", "Grüße"});
  // The 31-character note stands in the middle row, so a width taken from the first or last row
  // alone would be too small for it.
  for (int k = 0; k < 3; ++k) {
    std::vector<Cell> r = {Cell::num(1.5), Cell::str(k == 1 ? note : "ab"), Cell::num(7),
                           Cell::str(std::string(300, 'w')), Cell::str("ü")};
    t.add_row(r);
  }
  {
    WorkbookWriter w(path);
    w.add_sheet("S", t);
    w.close();
  }
  const Json book = test::read_back(path);
  test::expect_titles_fit(book);
  const Json& widths = test::sheet(book, "S")["widths"];
  // ASSERT, because the lines below index up to 4 and reading past the end of a const JSON array
  // is undefined.
  ASSERT_EQ(widths.size(), 5u);
  EXPECT_GE(widths[1].get<double>(), double(note.size()));  // the longest value
  EXPECT_LT(widths[2].get<double>(), 10.0);                 // short values: about the default
  EXPECT_GE(widths[2].get<double>(), 8.43);
  EXPECT_LT(widths[3].get<double>(), 100.0);  // a long text does not run on
  EXPECT_LT(widths[4].get<double>(), 10.0);   // characters, not bytes
}

TEST(WorkbookWriter, hostile_targets_fail_with_their_cause_and_links_are_written_through) {
  // Runs a writer's whole life in one call, so an error leaves it the same way whether opening,
  // adding or closing raised it.
  const test::Save save = [](const std::string& path) {
    WorkbookWriter w(path);
    w.add_sheet("S", sample_table());
    w.close();
  };
  test::expect_refused_targets(save, "results.xlsx");
  test::expect_written_through_links(save, "results.xlsx", [](const std::string& written) {
    EXPECT_EQ(test::sheet(test::read_back(written), "S")["rows"], kSampleRows);
  });
}

TEST(WorkbookWriter, names_up_to_the_folders_limit_are_saved) {
  test::expect_long_names_accepted(
      [](const std::string& path) {
        WorkbookWriter w(path);
        w.add_sheet("S", sample_table());
        w.close();
      },
      ".xlsx",
      [](const std::string& written) {
        // Compares the content too, so a file that merely exists under the long name is not
        // enough.
        EXPECT_EQ(test::sheet(test::read_back(written), "S")["rows"], kSampleRows);
      });
}

}  // namespace
}  // namespace orv::workbook_writer
