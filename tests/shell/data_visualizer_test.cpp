// The 3-D data visualizer: workbooks read as tables (xlsx by openpyxl, xls by xlwt, and our
// exporter's), row pairing and sampling, and the window from import to an exported image
// that ImageMagick reads back.
#include "shell/data_visualizer.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "core/allocation_meter.h"
#include "core/error.h"
#include "core/text.h"
#include "export/export_test_support.h"
#include "export/turbojet_excel_export.h"
#include "figures/figure.h"
#include "figures/widgets/figure_window.h"
#include "shell/engine_selector_gui2.h"
#include "solvers/turbojet_engine_calculations.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/window_test_support.h"

namespace orv::data_visualizer {
namespace {

namespace dt = data_tables;
using C = dt::CellValue;
using dialogs::MessageKind;

// ORV_TEST_DATA_DIR has to expand to a string literal, because the path is made by joining
// adjacent literals at compile time. The tests below expect this file and the xls one to hold the
// same four sheets with the same cells.
const std::string kXlsx = ORV_TEST_DATA_DIR "/visualizer/sheets.xlsx";
const std::string kXls = ORV_TEST_DATA_DIR "/visualizer/sheets.xls";

// Keeps the order of the sheets in the workbook, so comparisons with a list of names check the
// order as well.
std::vector<std::string> names_of(const dt::Workbook& book) {
  std::vector<std::string> names;
  for (const auto& s : book) names.push_back(s.name);
  return names;
}

// Turns the three parallel vectors into one array per point, so that a mismatch prints whole
// points and a value that slipped to a neighbouring row shows up.
std::vector<std::array<double, 3>> as_rows(const dt::Points& p) {
  std::vector<std::array<double, 3>> rows;
  for (std::size_t i = 0; i < p.size(); ++i) rows.push_back({p.x[i], p.y[i], p.z[i]});
  return rows;
}

// A cell as text for comparing two readings: numbers through to_number, texts as they are.
std::string cell_text(const dt::CellValue& v) {
  // Texts are tested first because to_number also reads numeric texts: a text cell "2" must come
  // out as '2' with quotes, not as the number 2.0. What gives no number, such as an empty cell, an
  // error value or an infinity, becomes "-", and TRUE reads like 1.0.
  if (std::holds_alternative<std::string>(v)) return "'" + std::get<std::string>(v) + "'";
  if (const auto n = dt::to_number(v)) return text::repr(*n);
  return "-";
}

// --- Reading workbooks ---

TEST(DataTables, reads_every_sheet_of_an_xlsx_and_an_xls_workbook_alike) {
  const dt::Workbook xlsx = dt::read_workbook(kXlsx);
  const dt::Workbook xls = dt::read_workbook(kXls);
  for (const auto* book : {&xlsx, &xls}) {
    SCOPED_TRACE(book == &xlsx ? "xlsx" : "xls");
    ASSERT_EQ(names_of(*book), (std::vector<std::string>{"Sweep", "Two", "Sparse", "Empty"}));
    const dt::Table& sweep = (*book)[0].table;
    EXPECT_EQ(sweep.columns, (std::vector<std::string>{"Alt (m)", "Mach", "Thrust (N)", "Note"}));
    // Six data rows, header not counted. Three of them survive the pairing of the first three
    // columns below.
    EXPECT_EQ(sweep.rows.size(), 6u);
    // Rows with a text that is no number or an empty cell among the three are left out.
    EXPECT_EQ(as_rows(dt::paired_points(sweep, 0, 1, 2)),
              (std::vector<std::array<double, 3>>{
                  {0, 0.5, 1000.5}, {1000, 0.6, 980.25}, {5000, 1.0, 900}}));
    // The arguments are the columns for x, y and z in that order. Here the Note column supplies x,
    // and just one row has a note that reads as a number, 12.5, next to numbers in the other two
    // columns.
    EXPECT_EQ(as_rows(dt::paired_points(sweep, 3, 0, 2)),
              (std::vector<std::array<double, 3>>{{12.5, 5000, 900}}));
    const dt::Table& two = (*book)[1].table;
    EXPECT_EQ(two.columns, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(two.rows.size(), 2u);
    const dt::Table& sparse = (*book)[2].table;
    // The names show how a header is completed: an empty header cell is named by its column
    // letter, the number 7 becomes "7" and not "7.0", and the second "X" gets a counter.
    EXPECT_EQ(sparse.columns,
              (std::vector<std::string>{"X", "Column B", "7", "X (2)", "Column E", "Column F"}));
    // Asserted rather than expected, since the lines below index row 3.
    ASSERT_EQ(sparse.rows.size(), 4u);
    EXPECT_EQ(cell_text(sparse.rows[3][0]), "1.5");
    // The digit was stored as text and stays text. It becomes a number when points are paired, not
    // when the sheet is read.
    EXPECT_EQ(cell_text(sparse.rows[3][3]), "'2'");
    EXPECT_EQ(cell_text(sparse.rows[3][5]), "3.0");
    EXPECT_EQ(cell_text(sparse.rows[0][0]), "-");
    EXPECT_EQ(sparse.column_index("X (2)"), 3u);
    // A sheet without cells is still listed in the workbook, with neither columns nor rows.
    EXPECT_TRUE((*book)[3].table.columns.empty());
    EXPECT_TRUE((*book)[3].table.rows.empty());
  }
  // Cell by cell, both files read the same.
  for (std::size_t s = 0; s < xlsx.size(); ++s) {
    // The loops take their bounds from the xlsx table and use the same indices on the xls one, so
    // the row counts must agree before any cell is touched. The column lists were held against the
    // same expected names above.
    ASSERT_EQ(xlsx[s].table.rows.size(), xls[s].table.rows.size()) << xlsx[s].name;
    for (std::size_t r = 0; r < xlsx[s].table.rows.size(); ++r) {
      for (std::size_t c = 0; c < xlsx[s].table.columns.size(); ++c) {
        EXPECT_EQ(cell_text(xlsx[s].table.rows[r][c]), cell_text(xls[s].table.rows[r][c]))
            << xlsx[s].name << " row " << r << " column " << c;
      }
    }
  }
}

// Small turbojet results through the solver and our exporter.
void write_exporter_workbook(const std::string& path) {
  Record p;
  // The defaults are texts, as in the entry fields. The parsed value is dereferenced without a
  // check, so a default that is no number must not be among them.
  for (const auto& [key, text] : windows::turbojet_variant().defaults) {
    p.set(key, *text::parse_float(text));
  }
  // Set after the loop, so that a default under the same key cannot overwrite these smaller ends
  // of the sweep.
  p.set("mach_end", 0.7);
  p.set("alt_end", 2000.0);
  const Record results = turbojet_engine_calculations::run_analysis(p, {});
  // The exporter wants a callback that takes a text; nothing here needs those texts, so they are
  // dropped.
  turbojet_excel_export::export_results_to_excel(path, results, [](const std::string&) {});
}

// Uses openpyxl's dump of the same file as the reference. Sheet names, headers and cells are
// compared by position, so a row or column that is shifted by one fails as surely as a wrong
// value.
TEST(DataTables, reads_a_workbook_of_our_exporter_as_openpyxl_does) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("turbojet.xlsx").toStdString();
  write_exporter_workbook(path);
  const test::Json theirs = test::openpyxl_dump(path);
  const dt::Workbook ours = dt::read_workbook(path);
  ASSERT_EQ(names_of(ours), test::sheet_names(theirs));
  ASSERT_GE(ours.size(), 2u);
  for (std::size_t s = 0; s < ours.size(); ++s) {
    SCOPED_TRACE(ours[s].name);
    const auto& rows = theirs["sheets"][s]["rows"];
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> header;
    // The conversion throws for a header cell that is no text, so the comparison relies on the
    // exporter writing a text above each column.
    for (const auto& v : rows[0]) header.push_back(v.get<std::string>());
    EXPECT_EQ(ours[s].table.columns, header);
    // The dump counts the header as row 0 and our table does not: dump row r is table row r - 1,
    // which is the index used in the loop below.
    ASSERT_EQ(ours[s].table.rows.size() + 1, rows.size());
    // Counts the numeric cells met, so that the test cannot pass on a sheet where the loop
    // compared no number at all.
    std::size_t numbers = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < header.size(); ++c) {
        const auto& cell = ours[s].table.rows[r - 1][c];
        if (rows[r][c].is_number()) {
          ++numbers;
          // Compared without a tolerance: both readers must arrive at the same double.
          EXPECT_EQ(dt::to_number(cell), rows[r][c].get<double>()) << "row " << r;
        } else if (rows[r][c].is_string()) {
          // std::get throws if our cell holds something other than a text, so a cell of the wrong
          // type fails the test too.
          EXPECT_EQ(std::get<std::string>(cell), rows[r][c].get<std::string>());
        }
      }
    }
    EXPECT_GT(numbers, 0u);
  }
}

// A sheet with one cell far off stays small: its rows keep only the cells that hold a value.
TEST(DataTables, a_far_off_cell_makes_no_dense_table) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("corner.xlsx").toStdString();
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Corner");
  worksheet_write_string(ws, 0, 0, "x", nullptr);
  // Indices count from zero, so this is the last cell an xlsx sheet can have: row 1048576, column
  // XFD. A dense table of that extent would need about 17 billion cells.
  worksheet_write_number(ws, 1048575, 16383, 2.5, nullptr);
  // libxlsxwriter writes the file when the workbook is closed and frees it with its sheets. The
  // file cannot be read before this call, and wb and ws must not be used after it.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const dt::Workbook book = dt::read_workbook(path);
  ASSERT_EQ(book.size(), 1u);
  const dt::Table& t = book[0].table;
  ASSERT_EQ(t.columns.size(), 16384u);
  EXPECT_EQ(t.columns[0], "x");
  EXPECT_EQ(t.columns[16383], "Column XFD");
  // The header takes one of the 1048576 rows, so the far cell lands in table row 1048574.
  ASSERT_EQ(t.rows.size(), 1048575u);
  // A row without cells still reports the full width, so callers may index any column in it
  // without asking whether the row holds something.
  EXPECT_EQ(t.rows[0].size(), 16384u);
  EXPECT_EQ(cell_text(t.rows[0][16383]), "-");
  EXPECT_EQ(cell_text(t.rows[1048574][16383]), "2.5");
  EXPECT_EQ(cell_text(t.rows[1048574][0]), "-");
  // The last row has a number in column 16383 but nothing in columns 0 and 1, so no row offers
  // three numbers.
  EXPECT_TRUE(dt::paired_points(t, 0, 1, 16383).x.empty());
}

// Many sheets that each span every row with two cells: the tables keep the rows that hold a
// cell and read every row between them as empty, so that memory follows the filled cells.
TEST(DataTables, tall_sheets_store_only_their_filled_rows) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("tall.xlsx").toStdString();
  lxw_workbook* wb = workbook_new(path.c_str());
  // Goes exactly up to the reader's limit, which makes the test also check that MAX_SHEETS itself
  // is still accepted.
  for (std::size_t s = 0; s < xlsx_reader::MAX_SHEETS; ++s) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, fmt::format("S{}", s).c_str());
    worksheet_write_string(ws, 0, 0, "x", nullptr);
    // The value is the sheet's own index, so sheets that were mixed up or read twice would show in
    // the comparison below.
    worksheet_write_number(ws, 1048575, 0, double(s), nullptr);
  }
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const dt::Workbook book = dt::read_workbook(path);
  ASSERT_EQ(book.size(), xlsx_reader::MAX_SHEETS);
  for (std::size_t s = 0; s < book.size(); ++s) {
    SCOPED_TRACE(book[s].name);
    const dt::Table& t = book[s].table;
    EXPECT_EQ(t.columns, std::vector<std::string>{"x"});
    ASSERT_EQ(t.rows.size(), 1048575u);
    // stored() lists pairs of row index and row. The header is not among them, which leaves one
    // entry for a sheet that spans 1048575 data rows.
    ASSERT_EQ(t.rows.stored().size(), 1u);
    EXPECT_EQ(t.rows.stored()[0].first, 1048574u);
    EXPECT_EQ(cell_text(t.rows[1048574][0]), text::repr(double(s)));
    EXPECT_EQ(t.rows[0].size(), 1u);
    // A row about halfway down, far from the stored one, must read as empty like the first.
    EXPECT_EQ(cell_text(t.rows[524287][0]), "-");
  }
}

// Making the table of a sheet holds no more than the sheet's cells and the table: its rows
// are not copied as they grow.
TEST(DataTables, making_a_table_holds_no_more_than_the_cells_and_the_table) {
#if defined(__SANITIZE_ADDRESS__)
  // The bound is of glibc's chunks; AddressSanitizer's allocator sizes blocks otherwise.
  GTEST_SKIP() << "memory bound measured with glibc's allocator only";
#endif
  constexpr std::size_t kRows = 200000;
  std::vector<xlsx_reader::Cell> cells;
  // The cell in row 0 becomes the header, so the kRows cells after it make exactly kRows table
  // rows, with the value kRows in the last.
  cells.push_back({0, 0, std::string("x")});
  for (std::size_t r = 1; r <= kRows; ++r) cells.push_back({r, 0, double(r)});
  // Moved, so that the sheet takes over this buffer and no second copy of the cells is counted in
  // the measurement.
  xlsx_reader::Sheet sheet("S", std::move(cells));
  // Taken once the sheet exists, so this figure already includes its cells. The peak below is
  // therefore what comes on top of them.
  const std::size_t before = test::allocated_bytes();
  // Must be read before the sheet is moved from. Capacity is used instead of size because the
  // vector grew by push_back and may hold more memory than its elements fill.
  const std::size_t cell_bytes = sheet.cells().capacity() * sizeof(xlsx_reader::Cell);
  test::reset_peak_allocation();
  const dt::Table table = dt::to_table(std::move(sheet));
  // Read straight after the conversion, before the checks below allocate anything of their own.
  const std::size_t peak = test::peak_allocated_bytes() - before;
  // The cells are expected to be gone by now, so their bytes are added back to find the table's
  // size. With 100 bytes before, 60 of them cells, and a table of 30, 70 are left: 70 + 60 - 100 =
  // 30.
  const std::size_t table_bytes = test::allocated_bytes() + cell_bytes - before;
  ASSERT_EQ(table.rows.size(), kRows);
  EXPECT_EQ(cell_text(table.rows[kRows - 1][0]), text::repr(double(kRows)));
  // The bound allows the finished table plus a twentieth of the cells. Growing the rows by copying
  // would hold an old and a new block at the same time and push the peak above it.
  EXPECT_LT(peak, table_bytes + cell_bytes / 20) << "table " << table_bytes;
}

// The rows of a table read as the sheet's rows, stored or not.
TEST(DataTables, rows_between_stored_rows_read_as_empty) {
  dt::Rows rows;
  rows.put(2, dt::Row{1.0, C{}, std::string("a")});
  rows.put(5, dt::Row{C{}, 2.0});
  // Adds rows 6 and 7 at the end without storing them, as for a sheet whose last rows hold
  // nothing.
  rows.extend_to(8);
  ASSERT_EQ(rows.size(), 8u);
  // Rows that were not put come out three cells wide, while row 5 keeps the two cells it was
  // given. Code that walks a row should therefore take its size from the row itself.
  const std::vector<std::string> expected[] = {
      {"-", "-", "-"}, {"-", "-", "-"}, {"1.0", "-", "'a'"}, {"-", "-", "-"},
      {"-", "-", "-"}, {"-", "2.0"},    {"-", "-", "-"},     {"-", "-", "-"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    std::vector<std::string> got;
    for (std::size_t c = 0; c < rows[r].size(); ++c) got.push_back(cell_text(rows[r][c]));
    EXPECT_EQ(got, expected[r]);
  }
  // Rows given one by one are all stored, empty ones included.
  const dt::Rows given{{1.0}, {C{}}, {2.0, 3.0}};
  // The row in the middle holds just an empty cell and still counts as stored: an initializer list
  // is taken as it stands.
  EXPECT_EQ(given.size(), 3u);
  EXPECT_EQ(given.stored().size(), 3u);
  EXPECT_EQ(cell_text(given[2][1]), "3.0");
}

// Names of empty header cells, made for every column, meet the header's own names as before.
TEST(DataTables, names_of_empty_header_cells_stay_unique) {
  using xlsx_reader::Cell;
  struct Case {
    const char* name;
    std::vector<Cell> header;
    std::vector<std::string> columns;
  };
  // Names are settled from left to right. In the second case the first column already owns "Column
  // C", so the empty third column becomes "Column C (2)" and the fourth "Column C (3)". In the
  // third case "Column A (2)" is taken by the time the last header asks for it, and the counter is
  // added to its whole text: "Column A (2) (2)".
  const std::vector<Case> cases = {
      {"no header", {{0, 2, C{}}, {1, 2, 1.0}}, {"Column A", "Column B", "Column C"}},
      {"a header named like an empty column before it",
       {{0, 0, std::string("Column C")}, {0, 3, std::string("Column C")}},
       {"Column C", "Column B", "Column C (2)", "Column C (3)"}},
      {"a header named like an empty column after it",
       {{0, 1, std::string("Column A")}, {0, 2, std::string("Column A (2)")}},
       {"Column A", "Column A (2)", "Column A (2) (2)"}},
      {"numbers and texts of the same name",
       {{0, 0, 7.0}, {0, 1, std::string("7")}, {0, 3, 7.0}},
       {"7", "7 (2)", "Column C", "7 (3)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is copied into the sheet because the cases are const; to_table then gets a
    // temporary it may consume.
    EXPECT_EQ(dt::to_table(xlsx_reader::Sheet("S", c.header)).columns, c.columns);
  }
}

TEST(DataTables, damaged_and_foreign_files_give_a_clear_error) {
  QTemporaryDir dir;
  // Writes a file and returns its path, so the table of cases creates its files while it is being
  // built. The stream is a temporary and is closed at the end of its statement, before anything
  // reads the file.
  auto write = [&](const char* name, const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  std::ifstream in(kXls, std::ios::binary);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string xls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    std::string path;
    std::string message_part;
  };
  // The contents decide, not the extension: comma-separated text named .xlsx is refused as neither
  // format. The cut xls and the bytes that start like a zip archive get past or fail that check
  // later, so for them just the common start of the message is expected.
  const std::vector<Case> cases = {
      {dir.filePath("missing.xlsx").toStdString(), "No such file"},
      {write("notes.xlsx", "Alt,Mach\n0,0.5\n"), "neither an xlsx nor an xls workbook"},
      {write("empty.xls", ""), "neither an xlsx nor an xls workbook"},
      {write("cut.xls", xls.substr(0, 700)), "Cannot read the workbook"},
      {write("zip.xlsx", std::string("PK\x03\x04", 4) + "garbage"), "Cannot read the workbook"},
      {dir.path().toStdString(), "it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      dt::read_workbook(c.path);
      // Reached only when read_workbook returned normally. An exception of another type than Error
      // is not caught here and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
      // The message must also name the file, so that a user can tell which one failed.
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

// --- Row pairing and sampling ---

TEST(DataTables, pairs_only_rows_whose_three_cells_are_numbers) {
  // Infinity is tried twice below, as the text "inf" and as a double, since the two reach the
  // pairing by different alternatives of the cell type.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::vector<C>> rows;
    std::vector<std::array<double, 3>> points;
  };
  // A row counts as a whole or not at all: if one value were dropped alone, the later ones would
  // move up and pair with the wrong partners. Blanks around a number are accepted, so " 3 " is 3,
  // but a comma is no decimal sign and "1,5" drops its row.
  const std::vector<Case> cases = {
      {"a text cell drops its whole row",
       {{1.0, 10.0, 5.0}, {std::string("text"), 20.0, 6.0}, {3.0, 30.0, 7.0}},
       {{1, 10, 5}, {3, 30, 7}}},
      {"an empty cell drops its row", {{1.0, C{}, 5.0}, {2.0, 20.0, 6.0}}, {{2, 20, 6}}},
      {"texts that read as numbers count",
       {{std::string("12.5"), std::string(" 3 "), std::string("-1e3")}},
       {{12.5, 3, -1000}}},
      {"commas, junk, error values and infinities do not",
       {{std::string("1,5"), 1.0, 1.0},
        {std::string("2x"), 1.0, 1.0},
        {xlsx_reader::CellError{"#DIV/0!"}, 1.0, 1.0},
        {std::string("inf"), 1.0, 1.0},
        {inf, 1.0, 1.0},
        {4.0, 4.0, 4.0}},
       {{4, 4, 4}}},
      {"TRUE and FALSE are 1 and 0", {{true, false, 2.0}}, {{1, 0, 2}}},
      {"nothing left", {{C{}, C{}, C{}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const dt::Table table{{"x", "y", "z"}, {c.rows.begin(), c.rows.end()}};
    EXPECT_EQ(as_rows(dt::paired_points(table, 0, 1, 2)), c.points);
  }
  // Columns in any order.
  const dt::Table table{{"a", "b", "c"}, {{1.0, 2.0, 3.0}}};
  // The column indices set the order of the coordinates: column 2 gives x, 0 gives y and 1 gives
  // z, so the row 1, 2, 3 becomes 3, 1, 2.
  EXPECT_EQ(as_rows(dt::paired_points(table, 2, 0, 1)),
            (std::vector<std::array<double, 3>>{{3, 1, 2}}));
}

TEST(DataTables, samples_at_most_2000_points_from_first_to_last) {
  auto upto = [](std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
  };
  // With one row too many, positions 0 to 1998 are kept, 1999 is skipped and 2000 closes the list.
  std::vector<std::size_t> of_2001 = upto(1999);
  of_2001.push_back(2000);
  // The positions match 2000 evenly spaced ones rounded down. For 4000 rows, i * 3999 / 1999 is 2i
  // plus a fraction below one for i up to 1998, which gives 0, 2, ..., 3996, and exactly 3999 for
  // the last i.
  std::vector<std::size_t> of_4000;
  for (std::size_t i = 0; i < 1999; ++i) of_4000.push_back(2 * i);
  of_4000.push_back(3999);
  struct Case {
    std::size_t n;
    std::vector<std::size_t> kept;
  };
  const std::vector<Case> cases = {
      {0, {}}, {1, {0}}, {2000, upto(2000)}, {2001, of_2001}, {4000, of_4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(dt::sample_positions(c.n), c.kept);
    dt::Points p;
    for (std::size_t i = 0; i < c.n; ++i) {
      // The coordinates are different multiples of the position, so the checks below can tell that
      // x and z were thinned to the same rows.
      p.x.push_back(double(i));
      p.y.push_back(2.0 * i);
      p.z.push_back(3.0 * i);
    }
    // The result tells whether points were removed: false for exactly 2000, true from 2001 on.
    EXPECT_EQ(dt::downsample(p), c.n > 2000);
    ASSERT_EQ(p.size(), c.kept.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      // An assertion stops at the first wrong position instead of reporting up to 2000 of them.
      ASSERT_EQ(p.x[i], double(c.kept[i]));
      ASSERT_EQ(p.z[i], 3.0 * c.kept[i]);
    }
  }
  // A million points: the last is kept.
  EXPECT_EQ(dt::sample_positions(1000000).back(), 999999u);
}

// --- The window ---

// Records every box with its owner; file dialogs take their answers from a queue.
class Boxes : public dialogs::Provider {
 public:
  struct Shown {
    QWidget* parent;
    MessageKind kind;
    std::string title;
    std::string text;
  };
  // Installing the object hands back the provider that was active, and the destructor puts that
  // one in place again. Several of these objects must therefore be destroyed in the reverse order
  // of their construction.
  Boxes() : previous_(dialogs::set_provider(this)) {}
  ~Boxes() override { dialogs::set_provider(previous_); }
  void message(QWidget* parent, MessageKind kind, const std::string& title,
               const std::string& text) override {
    shown.push_back({parent, kind, title, text});
  }
  bool ask_yes_no(QWidget*, const std::string&, const std::string&) override { return false; }
  std::optional<std::string> save_file(QWidget* parent, const dialogs::FileRequest& r) override {
    return answer(parent, r);
  }
  std::optional<std::string> open_file(QWidget* parent, const dialogs::FileRequest& r) override {
    return answer(parent, r);
  }
  // Returns the boxes recorded so far and empties the list, so each call sees just what was shown
  // since the one before.
  std::vector<Shown> take() { return std::exchange(shown, {}); }

  std::vector<Shown> shown;
  // Shared by open and save dialogs and used up in order. An entry without a value stands for a
  // cancelled dialog, and so does an empty queue.
  std::deque<std::optional<std::string>> answers;
  // Not emptied by take(), so its indices count from the start of the test.
  std::vector<dialogs::FileRequest> requests;

 private:
  std::optional<std::string> answer(QWidget* parent, const dialogs::FileRequest& r) {
    // The file dialogs are expected to come without an owner, unlike the message boxes that name
    // the window.
    EXPECT_EQ(parent, nullptr);
    requests.push_back(r);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  dialogs::Provider* previous_;
};

QStringList items(const QComboBox* menu) {
  QStringList list;
  for (int i = 0; i < menu->count(); ++i) list << menu->itemText(i);
  return list;
}

// The user picks `text` in `menu`.
void choose(QComboBox* menu, const QString& text) {
  // The index is set first so that a slot reading the menu finds the new choice. Qt sends
  // textActivated for a user's action and not for setCurrentIndex, hence the explicit signal. A
  // text that is not in the menu gives index -1 and clears the choice.
  menu->setCurrentIndex(menu->findText(text));
  emit menu->textActivated(text);
}

// What a menu shows: its chosen item, or the text it was left showing.
QString shown(const QComboBox* menu) {
  // The window can list new items and still show an older text that is not among them; the index
  // is then -1 and the text sits in the placeholder.
  return menu->currentIndex() >= 0 ? menu->currentText() : menu->placeholderText();
}

// Returns the first scatter of the axes, or null. The axes own it, so the pointer must be fetched
// again after plotting or clearing.
const figures::Scatter* scatter_of(const figures::Axes3D& ax) {
  for (const auto& a : ax.artists) {
    if (auto* s = dynamic_cast<const figures::Scatter*>(a.get())) return s;
  }
  return nullptr;
}

// ImageMagick's reading of an image file: "PNG 500 400".
std::string identify(const std::string& path) {
  QProcess p;
  p.start(ORV_IDENTIFY, {"-format", "%m %w %h", QString::fromStdString(path)});
  // Also false if the program could not be started. The error text is returned in place of the
  // format, so a failed comparison shows the reason.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    return "unreadable: " + p.readAllStandardError().toStdString();
  }
  return p.readAllStandardOutput().toStdString();
}

class VisualizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = std::make_unique<QWidget>();
    master->show();
    // The callback only counts its calls; TearDown expects that none of the window's actions made
    // one.
    app = launch_3d_data_visualizer_gui(
        master.get(), [this](const RecordPtr&, const std::string&) { ++callbacks; });
    ASSERT_TRUE(test::wait_until([&] { return app->isVisible(); }));
  }
  void TearDown() override {
    // A test may have closed the window itself, in which case the pointer is already null.
    // Otherwise closing starts the window's deletion, and the wait lets the event loop finish it
    // while the master still exists.
    if (app) app->close();
    test::wait_until([&] { return app.isNull(); });
    EXPECT_EQ(callbacks, 0);
  }
  void import(const std::string& path) {
    // Queued before the click, because the dialog asks for its answer while the click is being
    // handled.
    boxes.answers.push_back(path);
    app->button("Import Excel File")->click();
  }

  // Declared first and so destroyed last: the recording provider stays installed for as long as
  // the master and the window live.
  Boxes boxes;
  std::unique_ptr<QWidget> master;
  // Becomes null by itself when the window is deleted, which is how the tests notice that closing
  // has destroyed it.
  QPointer<DataVisualizerApp> app;
  int callbacks = 0;
  QTemporaryDir dir;
};

TEST_F(VisualizerTest, opens_modal_over_its_master_with_empty_menus) {
  EXPECT_EQ(app->windowTitle(), "3D Data Visualizer");
  EXPECT_EQ(app->parentWidget(), master.get());
  // It has a parent and is still a window of its own, not a widget embedded in the master.
  EXPECT_TRUE(app->isWindow());
  EXPECT_EQ(app->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(QApplication::activeModalWidget(), app.data());
  EXPECT_EQ(app->figure().axes().size(), 1u);
  EXPECT_EQ(app->figure().dpi, 100);
  EXPECT_EQ(app->canvas()->parentWidget(), app->data_viewer_frame());
  EXPECT_EQ(app->toolbar()->parentWidget(), app->data_viewer_frame());
  const std::pair<QComboBox*, const char*> menus[] = {{app->sheet_selector(), "No file loaded"},
                                                      {app->x_axis_selector(), "X-Axis"},
                                                      {app->y_axis_selector(), "Y-Axis"},
                                                      {app->z_axis_selector(), "Z-Axis"}};
  for (const auto& [menu, placeholder] : menus) {
    // Before an import the placeholder is a real item of the menu, the sole one, and not just a
    // text shown in its place.
    EXPECT_EQ(items(menu), QStringList{placeholder});
    EXPECT_EQ(shown(menu), placeholder);
  }
  EXPECT_EQ(app->low_color_entry()->text(), "blue");
  EXPECT_EQ(app->high_color_entry()->placeholderText(), "e.g., red, #FF0000");
  EXPECT_EQ(app->high_color_entry()->text(), "red");
  EXPECT_EQ(app->plot_title_entry()->text(), "");
  EXPECT_EQ(app->plot_title_entry()->placeholderText(), "Enter plot title...");

  // Plotting before an import only warns; so does plotting after a reset.
  app->button("Plot Data")->click();
  import(kXls);
  app->button("New Plot (Clear All)")->click();
  app->button("Plot Data")->click();
  const auto shown_boxes = boxes.take();
  // A warning, the notice of the reset and a second warning. The import between them shows no box.
  ASSERT_EQ(shown_boxes.size(), 3u);
  for (std::size_t i : {0, 2}) {
    EXPECT_EQ(shown_boxes[i].kind, MessageKind::Warning);
    EXPECT_EQ(shown_boxes[i].parent, app.data());
    EXPECT_EQ(shown_boxes[i].title, "Input Missing");
    EXPECT_EQ(shown_boxes[i].text,
              "Please load a file and select the sheet and axes for plotting.");
  }
  EXPECT_EQ(shown_boxes[1].title, "Ready for New Plot");
  EXPECT_EQ(shown_boxes[1].text, "All fields have been cleared. Please import a new Excel file.");
  EXPECT_EQ(shown_boxes[1].parent, app.data());
  EXPECT_TRUE(scatter_of(app->ax()) == nullptr);

  // Closing gives input back.
  app->close();
  ASSERT_TRUE(test::wait_until([&] { return app.isNull(); }));
  // If the modal state outlived the window, the master would stay blocked.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(VisualizerTest, imports_plots_exports_and_clears) {
  import(kXlsx);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].filter, "Excel files (*.xlsx *.xls)");
  ASSERT_TRUE(app->df_dict().has_value());
  EXPECT_EQ(items(app->sheet_selector()), (QStringList{"Sweep", "Two", "Sparse", "Empty"}));
  EXPECT_EQ(shown(app->sheet_selector()), "Sweep");
  EXPECT_EQ(items(app->x_axis_selector()), (QStringList{"Alt (m)", "Mach", "Thrust (N)", "Note"}));
  // An import selects the first sheet and puts its first three columns on x, y and z.
  EXPECT_EQ(shown(app->x_axis_selector()), "Alt (m)");
  EXPECT_EQ(shown(app->y_axis_selector()), "Mach");
  EXPECT_EQ(shown(app->z_axis_selector()), "Thrust (N)");

  // A sheet of two columns lists them but leaves the shown columns as they were.
  choose(app->sheet_selector(), "Two");
  EXPECT_EQ(items(app->z_axis_selector()), (QStringList{"A", "B"}));
  EXPECT_EQ(shown(app->x_axis_selector()), "Alt (m)");
  EXPECT_EQ(shown(app->z_axis_selector()), "Thrust (N)");
  choose(app->sheet_selector(), "Sweep");
  EXPECT_EQ(items(app->z_axis_selector()), (QStringList{"Alt (m)", "Mach", "Thrust (N)", "Note"}));

  app->plot_title_entry()->setText("Sweep points");
  app->low_color_entry()->setText("");  // plots with blue
  app->button("Plot Data")->click();
  EXPECT_TRUE(boxes.take().empty());
  const figures::Scatter* sc = scatter_of(app->ax());
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->x, (std::vector<double>{0, 1000, 5000}));
  EXPECT_EQ(sc->y, (std::vector<double>{0.5, 0.6, 1.0}));
  EXPECT_EQ(sc->z, (std::vector<double>{1000.5, 980.25, 900}));
  // The points are coloured by their z value, so the colour range below is the range of z, 900 to
  // 1000.5.
  EXPECT_EQ(sc->values, sc->z);
  EXPECT_EQ(sc->vmin, 900);
  EXPECT_EQ(sc->vmax, 1000.5);
  // The low and high colour sit exactly at the ends of the range. Blue also shows that the emptied
  // low colour entry fell back to its default.
  EXPECT_EQ(sc->color_of(900), figures::to_rgba("blue"));
  EXPECT_EQ(sc->color_of(1000.5), figures::to_rgba("red"));
  ASSERT_NE(app->colorbar(), nullptr);
  EXPECT_EQ(app->figure().colorbars().size(), 1u);
  EXPECT_EQ(app->colorbar()->axis.label, "Value of Thrust (N)");
  EXPECT_EQ(app->colorbar()->options.shrink, 0.6);
  EXPECT_EQ(app->colorbar()->options.aspect, 10);
  EXPECT_EQ(app->ax().xaxis.label, "Alt (m)");
  EXPECT_EQ(app->ax().yaxis.label, "Mach");
  EXPECT_EQ(app->ax().zaxis.label, "Thrust (N)");
  EXPECT_EQ(app->ax().get_title(), "Sweep points");

  // Plotting again replaces the colour bar; cancelling the export changes nothing.
  app->button("Plot Data")->click();
  EXPECT_EQ(app->figure().colorbars().size(), 1u);
  // No answer is queued, so this save dialog counts as cancelled: no box appears, yet the request
  // is recorded.
  app->button("Export View")->click();
  EXPECT_TRUE(boxes.take().empty());
  ASSERT_EQ(boxes.requests.size(), 2u);
  EXPECT_EQ(boxes.requests[1].filter, "PNG files (*.png);;JPEG files (*.jpg);;All files (*.*)");
  EXPECT_EQ(boxes.requests[1].default_suffix, "png");

  // The exported images are expected to have the canvas's size in pixels.
  const QSize canvas = app->canvas()->size();
  const std::string png = dir.filePath("view.png").toStdString();
  const std::string jpg = dir.filePath("view.jpg").toStdString();
  const std::string bmp = dir.filePath("view.bmp").toStdString();
  for (const auto& path : {png, jpg, bmp}) {
    boxes.answers.push_back(path);
    app->button("Export View")->click();
  }
  const auto shown_boxes = boxes.take();
  ASSERT_EQ(shown_boxes.size(), 3u);
  EXPECT_EQ(shown_boxes[0].title, "Export Successful");
  EXPECT_EQ(shown_boxes[0].text, "View exported to " + png);
  EXPECT_EQ(shown_boxes[0].parent, nullptr);
  EXPECT_EQ(shown_boxes[1].text, "View exported to " + jpg);
  EXPECT_EQ(shown_boxes[2].kind, MessageKind::Error);
  EXPECT_EQ(shown_boxes[2].title, "Export Error");
  // rfind from position 0 checks just the start of the text, leaving the rest of the message free.
  EXPECT_EQ(shown_boxes[2].text.rfind("Failed to export view: Format 'bmp' is not supported", 0),
            0u)
      << shown_boxes[2].text;
  // A refused format must not leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(bmp));
  const std::string size = std::to_string(canvas.width()) + " " + std::to_string(canvas.height());
  EXPECT_EQ(identify(png), "PNG " + size);
  EXPECT_EQ(identify(jpg), "JPEG " + size);
  // The highest point is red and the lowest blue, in the picture as written.
  const QImage image(QString::fromStdString(png));
  // Counts clearly red and clearly blue pixels. The thresholds leave room for blended edges, and
  // more than 20 of each are required so that a few stray pixels do not satisfy the check.
  int reddish = 0, bluish = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      reddish += c.red() > 200 && c.green() < 60 && c.blue() < 60;
      bluish += c.blue() > 200 && c.red() < 60 && c.green() < 60;
    }
  }
  EXPECT_GT(reddish, 20);
  EXPECT_GT(bluish, 20);

  app->button("New Plot (Clear All)")->click();
  EXPECT_EQ(boxes.take().size(), 1u);
  EXPECT_EQ(app->colorbar(), nullptr);
  EXPECT_TRUE(app->figure().colorbars().empty());
  EXPECT_EQ(scatter_of(app->ax()), nullptr);
  EXPECT_EQ(app->ax().xaxis.label, "X-Axis");
  EXPECT_EQ(app->ax().zaxis.label, "Z-Axis");
  EXPECT_EQ(app->ax().get_title(), "");
  EXPECT_FALSE(app->df_dict().has_value());
  EXPECT_EQ(items(app->sheet_selector()), QStringList{"No file loaded"});
  EXPECT_EQ(items(app->y_axis_selector()), QStringList{"Y-Axis"});
  // The entry was emptied before plotting, so "blue" here shows that the reset restores the
  // default and does not merely leave the field alone.
  EXPECT_EQ(app->low_color_entry()->text(), "blue");
  EXPECT_EQ(app->plot_title_entry()->text(), "");
}

TEST_F(VisualizerTest, failures_leave_workbook_menus_and_plot_usable) {
  import(kXls);
  app->button("Plot Data")->click();
  ASSERT_NE(scatter_of(app->ax()), nullptr);
  const std::string damaged = dir.filePath("damaged.xlsx").toStdString();
  std::ofstream(damaged) << "not a workbook";

  boxes.answers.push_back(std::nullopt);  // cancelled
  app->button("Import Excel File")->click();
  EXPECT_TRUE(boxes.take().empty());
  import(damaged);
  auto shown_boxes = boxes.take();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].kind, MessageKind::Error);
  EXPECT_EQ(shown_boxes[0].title, "Error");
  EXPECT_EQ(shown_boxes[0].parent, nullptr);
  EXPECT_EQ(shown_boxes[0].text, "Failed to read Excel file: Cannot read the workbook '" + damaged +
                                     "': it is neither an xlsx nor an xls workbook");
  // A failed import leaves the earlier workbook, its menus and its plot in place.
  ASSERT_TRUE(app->df_dict().has_value());
  EXPECT_EQ(app->df_dict()->size(), 4u);
  EXPECT_EQ(items(app->sheet_selector()).size(), 4);
  EXPECT_EQ(shown(app->z_axis_selector()), "Thrust (N)");
  EXPECT_NE(scatter_of(app->ax()), nullptr);

  // A colour the plotting does not know: no new plot, the colour bar is gone.
  app->high_color_entry()->setText("reddish");
  app->button("Plot Data")->click();
  shown_boxes = boxes.take();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].title, "Color Error");
  EXPECT_EQ(shown_boxes[0].parent, app.data());
  EXPECT_EQ(shown_boxes[0].text,
            "Invalid color name provided: Invalid RGBA argument: 'reddish'.\nPlease use valid "
            "color names (e.g., 'blue', 'red', '#FF0000').");
  // The earlier plot is already cleared when the colour is refused, so the view is left without
  // points and without a colour bar.
  EXPECT_EQ(scatter_of(app->ax()), nullptr);
  EXPECT_EQ(app->colorbar(), nullptr);

  // Columns of an earlier sheet that this one lacks.
  app->high_color_entry()->setText("#FF0000");
  // This sheet has just two columns, so the axis menus keep showing those of "Sweep". Plotting
  // then looks for "Alt (m)" in a table without it, and the message carries that name.
  choose(app->sheet_selector(), "Two");
  app->button("Plot Data")->click();
  shown_boxes = boxes.take();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].title, "Plotting Error");
  EXPECT_EQ(shown_boxes[0].text, "Failed to plot data: 'Alt (m)'");

  // No point left after cleaning still plots an empty view.
  choose(app->sheet_selector(), "Sparse");
  app->button("Plot Data")->click();
  EXPECT_TRUE(boxes.take().empty());
  ASSERT_NE(scatter_of(app->ax()), nullptr);
  // An empty result is no error: the scatter exists with no points, and the canvas must still be
  // able to draw it although there is no range of values to scale by.
  EXPECT_TRUE(scatter_of(app->ax())->x.empty());
  EXPECT_FALSE(app->canvas()->grab_figure().isNull());
}

// A workbook that openpyxl writes with formulas (no stored results) and with its largest
// double, which reads as infinity: imported, and plotted without the rows whose cell is
// empty or not finite.
TEST_F(VisualizerTest, plots_an_openpyxl_workbook_without_its_formulas_and_infinities) {
  import(ORV_TEST_DATA_DIR "/xlsx_values/formulas_openpyxl.xlsx");
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(items(app->sheet_selector()), (QStringList{"Formulas", "Extremes"}));
  app->button("Plot Data")->click();
  EXPECT_TRUE(boxes.take().empty());
  const figures::Scatter* sc = scatter_of(app->ax());
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->x, (std::vector<double>{0, 3000}));  // rows 3 and 4 hold formulas
  EXPECT_EQ(sc->z, (std::vector<double>{1000.5, 950}));

  choose(app->sheet_selector(), "Extremes");
  app->button("Plot Data")->click();
  EXPECT_TRUE(boxes.take().empty());
  sc = scatter_of(app->ax());
  ASSERT_NE(sc, nullptr);
  // The rows with odd numbers in this column are absent from the plot; the finite rows around them
  // keep their own partners.
  EXPECT_EQ(sc->x, (std::vector<double>{2, 4, 6}));
  // Extreme but finite values must survive reading unchanged: the smallest positive double, the
  // largest subnormal one, and one about a tenth of the largest double.
  EXPECT_EQ(sc->y, (std::vector<double>{std::numeric_limits<double>::denorm_min(),
                                        2.2250738585072009e-308, 1.797693134862316e+307}));
  EXPECT_EQ(sc->vmin, 2);
  EXPECT_EQ(sc->vmax, 6);
}

TEST_F(VisualizerTest, samples_large_sheets_after_a_warning) {
  const std::string path = dir.filePath("large.xlsx").toStdString();
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Points");
  for (int c = 0; c < 3; ++c)
    worksheet_write_string(sheet, 0, c, std::string(1, 'a' + c).c_str(), nullptr);
  for (int r = 1; r <= 4001; ++r) {
    // Row 2 holds a text: 4000 numeric rows remain.
    if (r == 2) {
      // The text stands in the first column alone. The row still has numbers in the other two, and
      // they must go with it.
      worksheet_write_string(sheet, r, 0, "gap", nullptr);
    } else {
      worksheet_write_number(sheet, r, 0, r, nullptr);
    }
    worksheet_write_number(sheet, r, 1, 10.0 * r, nullptr);
    worksheet_write_number(sheet, r, 2, 100.0 * r, nullptr);
  }
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  import(path);
  app->button("Plot Data")->click();
  const auto shown_boxes = boxes.take();
  // The one box is about the sampling; dropping the row with the text is not reported.
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].kind, MessageKind::Warning);
  EXPECT_EQ(shown_boxes[0].title, "Performance Optimization");
  EXPECT_EQ(shown_boxes[0].text,
            "Dataset exceeds 2000 points.\nData has been downsampled to maintain 3D rotation "
            "performance.");
  const figures::Scatter* sc = scatter_of(app->ax());
  ASSERT_NE(sc, nullptr);
  ASSERT_EQ(sc->x.size(), 2000u);
  // The 4000 kept rows are 1, 3, 4, ..., 4001; every second of them is plotted, and the last.
  EXPECT_EQ(sc->x[0], 1);
  // Sampling works on the rows left after cleaning. Position 2 among 1, 3, 4 is row 4, and from
  // there on position p is row p + 2.
  EXPECT_EQ(sc->x[1], 4);
  EXPECT_EQ(sc->y[1], 40);
  EXPECT_EQ(sc->z[1], 400);
  // The second to last sample is position 3996, so row 3998; the last is position 3999, row 4001.
  EXPECT_EQ(sc->x[1998], 3998);
  EXPECT_EQ(sc->x[1999], 4001);
  EXPECT_EQ(sc->z[1999], 400100);
}

TEST(VisualizerService, the_main_window_opens_it_over_itself) {
  engine_selector_gui2::Services services;
  // Only this service is filled in from the defaults, so the test depends on no other module of
  // the main window.
  services.visualizer_3d = engine_selector_gui2::default_services().visualizer_3d;
  ASSERT_TRUE(services.visualizer_3d);
  engine_selector_gui2::EngineSelectorApp main_window(services);
  main_window.show();
  main_window.launch_3d_visualizer_module();
  QPointer<DataVisualizerApp> app;
  // The launch returns while the visualizer is open and gives no pointer to it, so it is looked
  // up. It is listed among the top-level widgets although it has a parent, because it is a window.
  for (auto* w : QApplication::topLevelWidgets()) {
    if (auto* v = qobject_cast<DataVisualizerApp*>(w)) app = v;
  }
  ASSERT_FALSE(app.isNull());
  EXPECT_EQ(app->parentWidget(), &main_window);
  EXPECT_EQ(QApplication::activeModalWidget(), app.data());
  // Closed and awaited here, so that it is gone before main_window, its parent, leaves scope.
  app->close();
  EXPECT_TRUE(test::wait_until([&] { return app.isNull(); }));
}

}  // namespace
}  // namespace orv::data_visualizer
