// Our xlsx reader on workbooks made here part by part: every kind of cell, sparse cells,
// several sheets, and damaged files that must give a clear error.
#include "export/xlsx_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "core/error.h"
#include "export/xlsx_values.h"
#include "export_test_support.h"

namespace orv::xlsx_reader {
namespace {

using Parts = std::map<std::string, std::string>;
// Zip entries in the order they are written, a name perhaps more than once.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes `entries` deflated, or stored as they are with `method` 0.
template <class Range>
void write_entries(const std::string& path, const Range& entries, int method = Z_DEFLATED) {
  // APPEND_STATUS_CREATE starts the archive anew, so a file already at `path` is replaced and not
  // added to. The ASSERT macros return from the function they stand in, which is why this helper
  // returns void: after a failed write the caller goes on and meets an incomplete file, with the
  // failure already recorded.
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  // The order of `entries` becomes the order in the archive: sorted by name for a Parts map, as
  // given for an Entries vector, which may also repeat a name. Tests on the order or the
  // repetition of entries have to come through here with Entries.
  for (const auto& [name, data] : entries) {
    ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                    method, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    // The whole part goes in with one call, its length narrowed to unsigned, so a part must stay
    // below 4 GiB; the largest made in these tests is a little over 32 MiB.
    ASSERT_EQ(zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    // Closing the entry flushes the deflater and settles the checksum and the sizes of the entry,
    // so it has to come before the next entry is opened.
    zipCloseFileInZip(z);
  }
  // The central directory is written here, at the end of the file. Without it no reader finds the
  // entries, which is what the truncated case further down relies on.
  zipClose(z, nullptr);
}
// A map holds each name once and sorted, so archives written through here have neither repeated
// entries nor an order of their own choosing.
void write_zip(const std::string& path, const Parts& parts, int method = Z_DEFLATED) {
  write_entries(path, parts, method);
}

// Both declarations without a blank before or a bracket after: a caller writes the tag name and a
// blank first and the ">" last. It is a plain pointer, so a literal joined to it by + must first
// be made a std::string, as two pointers cannot be added.
const char* const kNs =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// Builds a new map at each call, so a test may change or erase parts freely. The workbook lists
// "Data" (rId7, a target relative to xl/) before "Empty" (rId8, an absolute target). The data
// sheet skips rows 3 and 4, has a cell with a style and no value (C5), and ends in a row and cells
// without references, which take the next places: row 6, columns A and B. Many expected texts
// further down rest on the three shared strings and on the sheet name "Data".
Parts sample_parts() {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return {
      {"[Content_Types].xml", R"(<?xml version="1.0"?><Types/>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type=")" +
           rel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       std::string(R"(<?xml version="1.0"?><workbook )") + kNs +
           R"(><sheets><sheet name="Data" sheetId="1" r:id="rId7"/>)"
           R"(<sheet name="Empty" sheetId="2" r:id="rId8"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId7" Type=")" +
           rel +
           R"(worksheet" Target="worksheets/data.xml"/>)"
           R"(<Relationship Id="rId8" Type=")" +
           rel +
           R"(worksheet" Target="/xl/worksheets/empty.xml"/>)"
           R"(<Relationship Id="rId9" Type=")" +
           rel + R"(sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml",
       std::string(R"(<?xml version="1.0"?><sst )") + kNs +
           R"(><si><t>Altitude (m)</t></si><si><r><rPr><b/></rPr><t>Rich </t></r><r><t xml:space="preserve">text</t></r>)"
           R"(<rPh><t>IGNORED</t></rPh></si><si><t>&lt;N/A&gt; &amp; more</t></si></sst>)"},
      {"xl/worksheets/data.xml",
       std::string(R"(<?xml version="1.0"?><worksheet )") + kNs +
           R"(><sheetData>)"
           R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)"
           R"(<row r="2"><c r="A2"><v>-1.5E-3</v></c><c r="B2" t="b"><v>1</v></c>)"
           R"(<c r="C2" t="inlineStr"><is><t>inline</t></is></c><c r="D2" t="b"><v>0</v></c></row>)"
           R"(<row r="5"><c r="B5" t="e"><v>#DIV/0!</v></c><c r="C5" s="1"/>)"
           R"(<c r="AA5" t="str"><f>A1</f><v>formula text</v></c></row>)"
           R"(<row><c><v>42</v></c><c t="s"><v>2</v></c></row>)"
           R"(</sheetData></worksheet>)"},
      {"xl/worksheets/empty.xml",
       std::string(R"(<?xml version="1.0"?><worksheet )") + kNs + R"(><sheetData/></worksheet>)"},
  };
}

// Reading `path` fails with "Cannot read the workbook '<path>': <message>".
void expect_refused(const std::string& path, const std::string& message) {
  // Only ValueError is caught. An exception of another type leaves the helper and fails the test
  // through the framework, so the type of the refusal is checked along with its text.
  try {
    read_workbook(path);
    // Reached only when the reading returned; the handler below does not run then, so without this
    // line a workbook read by mistake would pass unnoticed.
    ADD_FAILURE() << "read a workbook it should refuse";
  } catch (const ValueError& e) {
    // The whole message is compared, path included, so a change of wording, of the cell named or
    // of the line counted shows up here.
    EXPECT_EQ(std::string(e.what()), "Cannot read the workbook '" + path + "': " + message);
  }
}

TEST(XlsxReader, reads_every_kind_of_cell_where_it_stands) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("sample.xlsx").toStdString();
  write_zip(path, sample_parts());
  const Workbook book = read_workbook(path);
  ASSERT_EQ(book.sheets.size(), 2u);
  const Sheet* data = book.find("Data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->num_rows(), 6u);
  EXPECT_EQ(data->num_cols(), 27u);  // up to AA
  // Row and column count from 0, while the references in the XML count from 1: B5 is {4, 1} and
  // AA5 is {4, 26}.
  struct Expect {
    std::size_t row, col;
    CellValue value;
  };
  // Empty cells are asked for in four ways: B1 between two filled cells, C5 with a style only, A3
  // in a row the part leaves out, and {100, 100} far outside the sheet. All must give the empty
  // value and no error. {5, 0} and {5, 1} come from the row without a number after row 5, and
  // "Rich text" joins the two runs of a shared string while its phonetic text is left out.
  const std::vector<Expect> cells = {
      {0, 0, std::string("Altitude (m)")},
      {0, 1, std::monostate{}},
      {0, 2, std::string("Rich text")},
      {1, 0, -1.5e-3},
      {1, 1, true},
      {1, 2, std::string("inline")},
      {1, 3, false},
      {4, 1, CellError{"#DIV/0!"}},
      {4, 2, std::monostate{}},
      {4, 26, std::string("formula text")},
      {5, 0, 42.0},
      {5, 1, std::string("<N/A> & more")},
      {2, 0, std::monostate{}},
      {100, 100, std::monostate{}},
  };
  for (const auto& e : cells) {
    SCOPED_TRACE(cell_name(e.row, e.col));
    EXPECT_EQ(data->at(e.row, e.col), e.value);
  }
  // Only cells with a value are held: two in row 1, four in row 2, B5 and AA5 in row 5 and two in
  // row 6 make ten. C5, which has only a style, is not among them.
  EXPECT_EQ(data->cells().size(), 10u);
  // A row is handed out as wide as the sheet and not as wide as its own last cell: row 2 ends at
  // D2, yet has 27 entries because AA5 sets the width, and the entries after D are empty.
  const auto row2 = data->row(1);
  ASSERT_EQ(row2.size(), 27u);
  EXPECT_EQ(row2[2], CellValue(std::string("inline")));
  EXPECT_EQ(row2[26], CellValue());
  // Sheets keep the order of the list in the workbook part. This one is reached through the target
  // with a leading slash, which counts from the root of the package and not from xl/.
  EXPECT_EQ(book.sheets[1].name(), "Empty");
  EXPECT_EQ(book.sheets[1].num_rows(), 0u);
}

// Cells come by row and then column, each position once, the last value written kept.
TEST(XlsxReader, a_sheet_orders_its_cells_and_keeps_the_last_of_a_position) {
  using Cells = std::vector<Cell>;
  // `positions` and `values` run in parallel: the value at index i belongs to the position at
  // index i once the sheet has sorted its cells and dropped the repeated ones.
  struct Case {
    const char* name;
    Cells given;
    std::vector<std::pair<std::size_t, std::size_t>> positions;
    std::vector<CellValue> values;
  };
  // In "a position twice" A1 is given 1.0, then A2 2.0, then A1 again as "b". The sheet must hold
  // A1 "b" and A2 2.0: the order given decides which value is kept, so the sort must not mix up
  // cells of equal position.
  const std::vector<Case> cases = {
      {"in order",
       {{0, 0, 1.0}, {0, 3, 2.0}, {2, 1, 3.0}},
       {{0, 0}, {0, 3}, {2, 1}},
       {1.0, 2.0, 3.0}},
      {"out of order",
       {{2, 1, 3.0}, {0, 3, 2.0}, {0, 0, 1.0}},
       {{0, 0}, {0, 3}, {2, 1}},
       {1.0, 2.0, 3.0}},
      {"a position twice",
       {{0, 0, 1.0}, {1, 0, 2.0}, {0, 0, std::string("b")}},
       {{0, 0}, {1, 0}},
       {std::string("b"), 2.0}},
      {"a position twice in a row", {{0, 0, 1.0}, {0, 0, 4.0}}, {{0, 0}}, {4.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet("S", c.given);
    std::vector<std::pair<std::size_t, std::size_t>> positions;
    std::vector<CellValue> values;
    for (const auto& cell : sheet.cells()) {
      positions.emplace_back(cell.row, cell.col);
      values.push_back(cell.value);
    }
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(values, c.values);
    // The cells come sorted by row, so the last position has the largest row, and one more than it
    // is the count: {2, 1} last gives 3 rows. A case needs at least one position, as back() of an
    // empty vector is undefined.
    EXPECT_EQ(sheet.num_rows(), c.positions.back().first + 1);
    // Taking the cells leaves the sheet without cells and with no rows, so this stands after the
    // checks that still need them.
    const Cells taken = sheet.take_cells();
    EXPECT_EQ(taken.size(), c.positions.size());
    EXPECT_TRUE(sheet.cells().empty());
    EXPECT_EQ(sheet.num_rows(), 0u);
  }
}

TEST(XlsxReader, damaged_workbooks_give_a_clear_error) {
  QTemporaryDir dir;
  // `make` writes the damaged file itself at the path it is given, so a case may go past write_zip
  // and change raw bytes.
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> make;
    std::string message;  // after "Cannot read the workbook '<path>': "
  };
  // Turns a change of the sample's parts into a maker of a file. The returned function keeps its
  // own copy of `change`, since the parameter is gone by the time the case runs.
  auto zip_with = [](std::function<void(Parts&)> change) {
    return [change](const std::string& path) {
      Parts p = sample_parts();
      change(p);
      write_zip(path, p);
    };
  };
  // Damage is laid at each level in turn: the archive, the checksum of an entry, a part that is
  // not there, the XML, and then the values in the cells. The message expected names the level,
  // and from the XML on also the line.
  const std::vector<Case> cases = {
      {"not a zip", [](const std::string& p) { std::ofstream(p) << "plain text, not a workbook"; },
       "it is not a zip archive"},
      {"truncated",
       [&](const std::string& p) {
         // The file is written whole first and then rewritten with the first half of its bytes.
         // The directory of a zip stands at its end, so the half left is no archive to the reader,
         // though it starts as one.
         write_zip(p, sample_parts());
         std::ifstream in(p, std::ios::binary);
         // The extra parentheses around the first iterator are needed: without them the line would
         // declare a function named `bytes` and not a string.
         std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
       },
       "it is not a zip archive"},
      {"a stored part whose bytes were changed",
       [](const std::string& p) {
         // Stored and not deflated, so that the text of the cell stands in the archive as it is
         // and can be found and changed there.
         write_zip(p, sample_parts(), 0);
         std::ifstream in(p, std::ios::binary);
         std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         const auto at = bytes.find("<v>42</v>");
         ASSERT_NE(at, std::string::npos);
         // Nine bytes replace nine, so the sizes and offsets in the archive still hold and only
         // the checksum is wrong. As the new text also breaks the XML, the message expected shows
         // that the checksum is what gets reported when both are at fault.
         bytes.replace(at, 9, "<v>4<</v>");  // no longer XML either
         std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
       },
       "its part 'xl/worksheets/data.xml' is damaged (checksum mismatch)"},
      {"no workbook part", zip_with([](Parts& p) { p.erase("xl/workbook.xml"); }),
       "it has no part 'xl/workbook.xml'"},
      {"no sheet part", zip_with([](Parts& p) { p.erase("xl/worksheets/data.xml"); }),
       "it has no part 'xl/worksheets/data.xml'"},
      {"broken sheet XML",
       zip_with([](Parts& p) { p["xl/worksheets/data.xml"] = "<worksheet><sheetData><row>"; }),
       "its part 'xl/worksheets/data.xml' is not well-formed XML (line 1: no element found)"},
      {"shared string out of range", zip_with([](Parts& p) {
         // The sample has three shared strings, so the indices 0 to 2 are in range and 9 is not.
         // The message quotes the index as written and names the cell.
         p["xl/worksheets/data.xml"] =
             "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c></row>"
             "</sheetData></worksheet>";
       }),
       "its part 'xl/worksheets/data.xml' has a shared string index '9' out of range in cell A1 "
       "(line 1)"},
      {"bad cell reference", zip_with([](Parts& p) {
         p["xl/worksheets/data.xml"] =
             "<worksheet><sheetData><row><c r=\"1A\"><v>1</v></c></row></sheetData></worksheet>";
       }),
       "its part 'xl/worksheets/data.xml' has a bad cell reference '1A' (line 1)"},
      {"shared string index nan", zip_with([](Parts& p) {
         // A general number parser takes "nan" as a number, and NaN compares false with every
         // bound, so a range check by comparison alone could let it through. It must be refused
         // like any index out of range.
         p["xl/worksheets/data.xml"] =
             "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>nan</v></c></row>"
             "</sheetData></worksheet>";
       }),
       "its part 'xl/worksheets/data.xml' has a shared string index 'nan' out of range in cell "
       "A1 (line 1)"},
      {"rows without a number past the last row", zip_with([](Parts& p) {
         // Rows without a number take the next one, so 1,048,576 empty rows use up every number
         // and the row after them would be 1,048,577. At six bytes a row the part is some 6 MiB,
         // well under the limit on unpacked bytes, so it is the row count that refuses it.
         std::string rows;
         for (std::size_t r = 0; r < MAX_ROWS; ++r) rows += "<row/>";
         p["xl/worksheets/data.xml"] =
             "<worksheet><sheetData>" + rows + "<row><c><v>1</v></c></row></sheetData></worksheet>";
       }),
       "its part 'xl/worksheets/data.xml' has more than 1048576 rows (line 1)"},
      {"cells without a reference past the last column", zip_with([](Parts& p) {
         // XFD is column 16,384, the last one. The cell after it has no reference and would take
         // the column after that.
         p["xl/worksheets/data.xml"] =
             "<worksheet><sheetData><row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c>"
             "</row></sheetData></worksheet>";
       }),
       "its part 'xl/worksheets/data.xml' has a row of more than 16384 columns (line 1)"},
      {"bad number", zip_with([](Parts& p) {
         // A comma is no decimal sign in the file format whatever the locale, so "1,5" must be
         // refused and not read as 1 or as 1.5.
         p["xl/worksheets/data.xml"] =
             "<worksheet><sheetData><row><c r=\"B2\"><v>1,5</v></c></row></sheetData></worksheet>";
       }),
       "its part 'xl/worksheets/data.xml' has a bad number '1,5' in cell B2 (line 1)"},
  };
  // Each case is written under its own name in the one folder, so no case can read what another
  // left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath(QString::fromStdString(c.name + ".xlsx")).toStdString();
    c.make(path);
    expect_refused(path, c.message);
  }
  // A file that does not exist gives an error type of its own and not a damaged workbook's
  // message, so it is checked apart from the table, whose helper expects a ValueError.
  const std::string missing = dir.filePath("missing.xlsx").toStdString();
  EXPECT_THROW(read_workbook(missing), FileNotFoundError);
}

// Small files that unpack to, or stand for, far more than a desktop program can hold: each is
// refused at its limit, before the memory is taken.
TEST(XlsxReader, bombs_are_refused_at_the_limits) {
  QTemporaryDir dir;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // A workbook of `sheets` sheets that all use the part `sheet_xml`.
  const auto workbook = [&](std::size_t sheets, const std::string& sheet_xml,
                            const std::string& shared_xml) {
    // Starts from the sample and replaces its sheet list, its relationships and its shared
    // strings. Sheet i is named S1, S2 and so on and has the id rId1, rId2 and so on, and every id
    // leads to the single part worksheets/one.xml. The sample's own worksheets stay in the
    // archive, with no relationship to them.
    Parts p = sample_parts();
    std::string list, rels;
    for (std::size_t i = 0; i < sheets; ++i) {
      list += fmt::format(R"(<sheet name="S{0}" sheetId="{0}" r:id="rId{0}"/>)", i + 1);
      rels += fmt::format(
          R"(<Relationship Id="rId{}" Type="{}worksheet" Target="worksheets/one.xml"/>)", i + 1,
          rel);
    }
    p["xl/workbook.xml"] =
        std::string("<workbook ") + kNs + "><sheets>" + list + "</sheets></workbook>";
    p["xl/_rels/workbook.xml.rels"] =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
        rels + R"(<Relationship Id="rIdS" Type=")" + rel +
        R"(sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    p["xl/worksheets/one.xml"] = sheet_xml;
    p["xl/sharedStrings.xml"] = shared_xml;
    return p;
  };
  const std::string no_strings = std::string("<sst ") + kNs + "/>";
  const auto sheet = [](const std::string& data) {
    return std::string("<worksheet ") + kNs + "><sheetData>" + data + "</sheetData></worksheet>";
  };
  struct Case {
    std::string name;
    Parts parts;
    std::string message;  // after "Cannot read the workbook '<path>': "
  };
  // The loop runs one row past the limit: with a limit of 1,000,000 it makes 1001 rows of 1000
  // cells, 1,001,000 in all. A cell takes 15 bytes, so the part is about 15 MB and stays under the
  // limit on unpacked bytes; the cell count must be what stops it.
  std::string many_cells;
  for (std::size_t r = 0; r <= MAX_CELLS / 1000; ++r) {
    many_cells += "<row>";
    for (int c = 0; c < 1000; ++c) many_cells += "<c><v>1</v></c>";
    many_cells += "</row>";
  }
  // 2000 cells all name shared string 0, which its case makes 10 MiB long. Counted once as it is
  // read and once for each cell, it stands at 30 MiB after two cells and passes 32 MiB with the
  // third.
  std::string shared_uses;
  for (int r = 1; r <= 2000; ++r)
    shared_uses += fmt::format(R"(<row r="{0}"><c r="A{0}" t="s"><v>0</v></c></row>)", r);
  // Each entity stands for two of the one before it, so l30 is 2 to the power 30 copies of "ha", 2
  // GiB of text from about a kilobyte of declarations.
  std::string laughs = "<!DOCTYPE worksheet [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 30; ++i) {
    laughs += fmt::format("<!ENTITY l{} \"&l{};&l{};\">", i, i - 1, i - 1);
  }
  laughs += "]>";
  // Ten million tags of three bytes are 30 MB, under the 32 MiB that may be unpacked, so the
  // refusal must come from the depth and not from the size.
  std::string unclosed;
  for (int i = 0; i < 10'000'000; ++i) unclosed += "<a>";
  // Each case goes past one limit and keeps below the others, so that the message shows which one
  // acted. In "many sheets on one part" the part is 1/150 of the unpacked limit and read by 200
  // sheets, a third more than allowed: a part counts again for every sheet that reads it, though
  // the archive holds it once.
  const std::vector<Case> cases = {
      {"a part of blanks", workbook(1, sheet(std::string(MAX_UNPACKED_BYTES, ' ')), no_strings),
       "its parts unpack to more than the 32 MiB allowed"},
      {"many sheets on one part",
       workbook(200, sheet(std::string(MAX_UNPACKED_BYTES / 150, ' ')), no_strings),
       "its parts unpack to more than the 32 MiB allowed"},
      {"more sheets than allowed", workbook(MAX_SHEETS + 1, sheet(""), no_strings),
       "it has more than the 256 sheets allowed"},
      {"one long shared string in many cells",
       workbook(1, sheet(shared_uses),
                std::string("<sst ") + kNs + "><si><t>" + std::string(10 << 20, 'x') +
                    "</t></si></sst>"),
       "its texts take more than the 32 MiB allowed"},
      {"more cells than allowed", workbook(1, sheet(many_cells), no_strings),
       "it holds more than the 1000000 cells allowed"},
      {"elements ten million deep, never closed", workbook(1, sheet(unclosed), no_strings),
       "its part 'xl/worksheets/one.xml' nests elements deeper than the 64 levels allowed (line "
       "1)"},
      {"an entity that expands to a billion texts",
       workbook(1, laughs + sheet("<row><c t=\"str\"><v>&l30;</v></c></row>"), no_strings),
       "its part 'xl/worksheets/one.xml' has a document type declaration, which workbook parts "
       "do not have (line 1)"},
      {"shared strings of an entity that expands to a billion texts",
       workbook(1, sheet(""), laughs + "<sst " + kNs + "><si><t>&l30;</t></si></sst>"),
       "its part 'xl/sharedStrings.xml' has a document type declaration, which workbook parts "
       "do not have (line 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath(QString::fromStdString(c.name + ".xlsx")).toStdString();
    // Deflating matters here: tens of megabytes of blanks or of repeated tags become a small file,
    // which is the kind of workbook these limits are for.
    write_zip(path, c.parts);
    expect_refused(path, c.message);
  }
  // Within the limits a sheet far to the right and bottom is read, its cells where they stand.
  const std::string path = dir.filePath("corner.xlsx").toStdString();
  // Two cells at opposite corners span 1,048,576 by 16,384 positions, about 17 billion. Reading
  // this works only because a sheet holds the cells with values and not a full grid; the extent
  // alone is no reason to refuse.
  write_zip(path, workbook(1,
                           sheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
                                 R"(<row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)"),
                           no_strings));
  const Workbook book = read_workbook(path);
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].num_rows(), MAX_ROWS);
  EXPECT_EQ(book.sheets[0].num_cols(), MAX_COLS);
  EXPECT_EQ(book.sheets[0].at(MAX_ROWS - 1, MAX_COLS - 1), CellValue(2.0));
}

}  // namespace
}  // namespace orv::xlsx_reader

namespace orv::xlsx_reader {
namespace {

// `text` (UTF-8) in UTF-16, with or without a byte order mark.
std::string utf16(const std::string& text, bool big_endian, bool bom) {
  // A character beyond the 16-bit range becomes two units here, and each unit is split into its
  // bytes on its own, as UTF-16 wants it.
  std::u16string units = QString::fromUtf8(text).toStdU16String();
  // The mark goes in as a unit before the split, so its two bytes come out in the same order as
  // those of the text: FF FE for little-endian, FE FF for big-endian.
  if (bom) units.insert(units.begin(), u'\xFEFF');
  std::string out;
  for (const char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// A reading as text: the cells of the first sheet ("A1 12", "B1 'text'", "C1 true",
// "D1 #N/A", a text of more than 80 bytes by its length and first byte: "E1 1048576 x 'a'"),
// or the refusal after the file name.
std::string outcome(const std::string& path) {
  // Turns a reading of any kind into one line, so that tables of cases can compare cells and
  // refusals alike. A workbook whose first sheet has no cells gives an empty text. Only ValueError
  // becomes text; other exceptions go on to the test.
  try {
    const Workbook book = read_workbook(path);
    std::string out;
    // Only the first sheet in the workbook's order is shown. at() throws when there is none, where
    // an index would read past the end.
    for (const Cell& c : book.sheets.at(0).cells()) {
      out += out.empty() ? "" : ", ";
      out += cell_name(c.row, c.col) + " ";
      // A value holds one kind at a time, so at most one of the four branches adds text. Numbers
      // are printed by "{}" in the shortest form that reads back as the same double: 1.5 as "1.5",
      // 12.0 as "12".
      if (const auto* d = std::get_if<double>(&c.value)) out += fmt::format("{}", *d);
      if (const auto* b = std::get_if<bool>(&c.value)) out += *b ? "true" : "false";
      if (const auto* t = std::get_if<std::string>(&c.value)) {
        // front() is reached only for texts of more than 80 bytes, so it is never asked of an
        // empty one. Megabytes of text thus show as a length and one byte, which keeps a failed
        // comparison readable.
        out += t->size() <= 80 ? "'" + *t + "'" : fmt::format("{} x '{}'", t->size(), t->front());
      }
      if (const auto* e = std::get_if<CellError>(&c.value)) out += e->code;
    }
    return out;
  } catch (const ValueError& e) {
    const std::string what = e.what();
    const std::string head = "Cannot read the workbook '" + path + "': ";
    // The fixed head with the path is cut off, as the path changes with the temporary folder. A
    // message without that head is returned as it is, so it cannot pass for an expected refusal,
    // which begins with "refused: ".
    return what.starts_with(head) ? "refused: " + what.substr(head.size()) : what;
  }
}

// The sample workbook with another worksheet part and, where given, shared strings part.
struct FormCase {
  // The worksheet text replaces the part of the sheet "Data"; the workbook, its relationships and
  // the other sheet stay the sample's. With `strings` empty a case may therefore use indices 0 to
  // 2 of the sample's shared strings.
  std::string name;
  std::string worksheet;
  std::string strings;  // the shared strings part; the sample's when empty
  std::string expected;
};

std::string outcome(const QTemporaryDir& dir, const FormCase& c) {
  Parts parts = sample_parts();
  parts["xl/worksheets/data.xml"] = c.worksheet;
  if (!c.strings.empty()) parts["xl/sharedStrings.xml"] = c.strings;
  const std::string path = dir.filePath("forms.xlsx").toStdString();
  // All cases share one file name, so the file of the case before is removed first; were a write
  // to fail, the reading would find no file and not the old one.
  std::filesystem::remove(path);
  write_zip(path, parts);
  return outcome(path);
}

// Worksheets and shared strings written in the many forms XML allows, and damaged in many
// ways: each read to its cells, or refused with expat's reason and line.
TEST(XlsxReader, every_form_of_xml_reads_to_its_cells_or_its_refusal) {
  QTemporaryDir dir;
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  // Adds no line breaks of its own, so line numbers in the expected messages count only the breaks
  // that a case writes.
  const auto sheet = [&](const std::string& rows) {
    return "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>";
  };
  const std::string refused = "refused: its part 'xl/worksheets/data.xml' ";
  const auto document_type = [&](int line) {
    return refused + fmt::format(
                         "has a document type declaration, which workbook parts do not have "
                         "(line {})",
                         line);
  };
  const std::vector<FormCase> cases = {
      {"prefixes",
       "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1.5</x:v></x:c><x:c r=\"B1\" t=\"s\">"
       "<x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>",
       "", "A1 1.5, B1 '<N/A> & more'"},
      {"entities, character references, CDATA, comments and PIs",
       sheet("<row><c t=\"inlineStr\"><is><t>a&amp;b&#x41;&#66;&lt;&#xe9;</t></is></c>"
             "<c t=\"str\"><v><![CDATA[<x>&amp;]]></v></c><c><v>1<!-- x -->2<?p q?></v></c>"
             "<c t='e'><v>#N/A</v></c></row>"),
       "", "A1 'a&bAB<\xc3\xa9', B1 '<x>&amp;', C1 12, D1 #N/A"},
      {"rich text, phonetic runs and empty cells",
       sheet("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>a</t></r>"
             "<rPh sb=\"0\"><t>no</t></rPh><r><t xml:space=\"preserve\"> b</t></r></is></c>"
             "<c r=\"B2\" s=\"1\"/><c r=\"C2\"><f>A2</f></c><c r=\"D2\" t=\"b\"><v>true</v></c>"
             "</row>"),
       "", "A2 'a b', D2 true"},
      {"cells out of order",
       sheet("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row><row r=\"1\">"
             "<c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c></row>"),
       "", "A1 1, C1 3, B2 2"},
      {"attributes in any order, quote and spacing",
       sheet("<row\n spans='1:2'   r = '3' ><c  t = 's'\r\n r=\"B3\" ><v>0</v></c>"
             "<c r=\"&#67;&#x33;\"><v>4</v></c></row>"),
       "", "B3 'Altitude (m)', C3 4"},
      {"escapes that expat hands over in pieces",
       sheet("<row><c t=\"inlineStr\"><is><t>a_x000&#68;_b_x00\n1B_c_x000D_</t></is></c>"
             "<c t=\"s\"><v>3</v></c></row>"),
       "<sst " + ns +
           "><si><t>0</t></si><si><t>1</t></si><si><t>2</t></si>"
           "<si><r><t>_x00</t></r><r><t>0D_</t></r><t>&#95;x000D_</t></si></sst>",
       "A1 'a\rb_x00\n1B_c\r', B1 '_x000D_\r'"},
      {"line ends in texts",
       sheet("<row><c t=\"inlineStr\"><is><t>a\r\nb\rc\nd</t></is></c></row>"), "",
       "A1 'a\nb\nc\nd'"},
      {"a declaration and a byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n" +
           sheet("<row><c><v>7</v></c></row>"),
       "", "A1 7"},
      {"another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
           sheet("<row><c t=\"inlineStr\"><is><t>\xe9</t></is></c></row>"),
       "", "A1 '\xc3\xa9'"},
      {"a document type without declarations",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet SYSTEM \"sheet.dtd\">\n" +
           sheet("<row><c><v>7</v></c><c t=\"inlineStr\"><is><t>&#xFFFF;</t></is></c></row>"),
       "", document_type(2)},
      {"a public document type",
       "<!DOCTYPE worksheet PUBLIC \"-//X//Y//EN\" 'x.dtd'>" + sheet("<row><c><v>7</v></c></row>"),
       "", document_type(1)},
      {"an encoding name with a line break",
       "<?xml version=\"1.0\" encoding=\"UTF\r8\"?>\r\n" + sheet("<row><c r=\".2\"/></row>"), "",
       refused + "is not well-formed XML (line 1: XML declaration not well-formed)"},
      {"a document type with an entity",
       "<!DOCTYPE worksheet [<!ENTITY n \"7\">]>" + sheet("<row><c><v>&n;</v></c></row>"), "",
       document_type(1)},
      {"a namespace declared twice on one element",
       sheet("<row><c><v>1</v></c></row><row xmlns:p=\"u\" xmlns:p=\"v\"><c><v>2</v></c></row>"
             "<row><c><v>3</v></c></row>"),
       "", refused + "is not well-formed XML (line 1: duplicate attribute)"},
      {"a noncharacter",
       sheet("<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>\xef\xb7\x90</t></is></c>"
             "<c><v>3</v></c></row>"),
       "", "A1 1, B1 '\xef\xb7\x90', C1 3"},
      {"a bad row number on a later line", sheet("<row r=\"1\"/>\n\n<row r=\"0\"/>"), "",
       refused + "has a bad row number '0' (line 3)"},
      {"a white space in a reference", sheet("<row><c r=\"A1\t\"><v>1</v></c></row>"), "",
       refused + "has a bad cell reference 'A1 ' (line 1)"},
      {"an empty value", sheet("<row>\n<c r=\"E1\">\n<v/>\n</c></row>"), "", ""},
      {"tags that do not match, deep in the part",
       sheet("<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n</row>\n<row r=\"2\"><c r=\"B2\"><x></c>"),
       "", refused + "is not well-formed XML (line 4: mismatched tag)"},
      {"a part cut inside a cell", "<worksheet " + ns + "><sheetData><row><c><v>1,5", "",
       refused + "is not well-formed XML (line 1: no element found)"},
      {"an undeclared prefix", sheet("<row>\n<c><y:v>1</y:v></c></row>"), "",
       refused + "is not well-formed XML (line 2: unbound prefix)"},
      {"content after the root element", sheet("<row><c><v>1</v></c></row>") + "\n<extra/>", "",
       refused + "is not well-formed XML (line 2: junk after document element)"},
      {"an element inside a value", sheet("<row><c><v>1<b/></v></c></row>"), "",
       refused + "has an element 'b' inside the value of cell A1 (line 1)"},
      {"a bad number before bytes that are not UTF-8",
       sheet("<row><c><v>2x</v></c></row>") + "\xff", "",
       refused + "has a bad number '2x' in cell A1 (line 1)"},
      {"damaged shared strings", sheet("<row><c t=\"s\"><v>1</v></c></row>"),
       "<sst " + ns + "><si><t>a</t></si>\n<si><t>b</t></si><si><t>c&bad;</t></si></sst>",
       "refused: its part 'xl/sharedStrings.xml' is not well-formed XML (line 2: undefined "
       "entity)"},
      {"shared strings in many forms",
       sheet("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v>"
             "</c><c t=\"s\"><v>2</v></c></row>"),
       "<?xml version='1.0'?><s:sst xmlns:s=\"urn:s\"><s:si><s:t>a&#10;&gt;</s:t></s:si>"
       "<!-- c --><s:si><s:r><s:t><![CDATA[b]]></s:t></s:r><s:r><s:t>c</s:t></s:r></s:si>"
       "<s:si/></s:sst>",
       "A1 'a\n>', B1 'bc', C1 ''"},
      {"a default namespace, another prefix on the cells and attributes in a namespace",
       "<worksheet " + ns +
           " xmlns:o=\"urn:o\"><sheetData><row o:r=\"9\"><o:c o:t=\"s\" r=\"B1\">"
           "<v>1</v></o:c></row></sheetData></worksheet>",
       "", "B1 1"},
      {"a hexadecimal character reference", sheet("<row><c><v>&#x31;&#x2E;5</v></c></row>"), "",
       "A1 1.5"},
      {"a character reference with a capital X", sheet("<row><c><v>&#X31;</v></c></row>"), "",
       refused + "is not well-formed XML (line 1: not well-formed (invalid token))"},
      {"a reference to a control character", sheet("<row><c><v>&#1;</v></c></row>"), "",
       refused + "is not well-formed XML (line 1: reference to invalid character number)"},
      {"a document type with declarations of its own",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet [\n<!ENTITY cell \"<c r='B1'><v>1</v></c>\">\n"
       "<!ATTLIST c t CDATA 's'>\n<!-- c -->\n<?p q?>\n]>\n" +
           sheet("<row><c r=\"A1\"><v>0</v></c>&cell;</row>"),
       "", document_type(2)},
      {"a parameter entity from outside, not loaded",
       "<!DOCTYPE worksheet [<!ENTITY % p SYSTEM \"/etc/hostname\"> %p;]>" +
           sheet("<row><c><v>7</v></c></row>"),
       "", document_type(1)},
      {"a reference to an external entity",
       "<!DOCTYPE worksheet [<!ENTITY e SYSTEM \"/etc/hostname\">]>\n" +
           sheet("<row><c t=\"str\"><v>a&e;b</v></c></row>"),
       "", document_type(1)},
      {"a reference to an external entity in an attribute",
       "<!DOCTYPE worksheet [<!ENTITY e SYSTEM \"/etc/hostname\">]>" +
           sheet("<row><c r=\"&e;\"><v>1</v></c></row>"),
       "", document_type(1)},
      {"an entity that a document type from outside might declare",
       "<!DOCTYPE worksheet SYSTEM \"sheet.dtd\">\n" + sheet("<row><c><v>1&n;</v></c></row>"), "",
       document_type(1)},
      {"a public identifier with a tilde",
       "<!DOCTYPE worksheet PUBLIC \"-//X~//Y//EN\" 'x.dtd'>" + sheet("<row><c><v>7</v></c></row>"),
       "", refused + "is not well-formed XML (line 1: illegal character(s) in public id)"},
      {"a NUL byte after a bracket",
       sheet("<row><c t=\"str\"><v>a]" + std::string(1, '\0') + "</v></c></row>"), "",
       refused + "is not well-formed XML (line 1: not well-formed (invalid token))"},
      {"UTF-16, little-endian with a byte order mark",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" +
                 sheet("<row><c t=\"inlineStr\"><is><t>\xc3\xa9\xe2\x82\xac</t></is></c></row>"),
             false, true),
       "", "A1 '\xc3\xa9\xe2\x82\xac'"},
      {"UTF-16, big-endian without a byte order mark, a start tag over two lines",
       utf16(sheet("<row r=\"1\"/>\r\n<row\r\n r=\"0\"/>"), true, false), "",
       refused + "has a bad row number '0' (line 3)"},
      {"a start tag over three lines", sheet("<row\n\rr=\"0\"\n/>"), "",
       refused + "has a bad row number '0' (line 4)"},
      {"US-ASCII",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" +
           sheet("<row><c t=\"inlineStr\"><is><t>a&#xe9;</t></is></c></row>"),
       "", "A1 'a\xc3\xa9'"},
      {"an encoding that is not read",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + sheet("<row><c><v>1</v></c></row>"),
       "",
       refused + "is in the encoding 'windows-1252', which is not read (UTF-8, UTF-16, ISO-8859-1 "
                 "and US-ASCII are)"},
      {"an element inside a shared string's text", sheet("<row><c t=\"s\"><v>0</v></c></row>"),
       "<sst " + ns + "><si><t>a<b/></t></si></sst>",
       "refused: its part 'xl/sharedStrings.xml' has an element 'b' inside a text (line 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(dir, c), c.expected);
  }
}

// No workbook writer nests its elements more than a dozen deep: a part nested deeper than
// MAX_DEPTH is refused where it goes past the limit; one nested to the limit is read.
TEST(XlsxReader, a_part_nested_deeper_than_the_limit_is_refused) {
  QTemporaryDir dir;
  // Wraps `inner` in `levels` elements that no worksheet has. The cases at the limit expect the
  // content to be read all the same, so unknown elements around a row or a text are passed through
  // and only their depth counts.
  const auto nest = [](std::size_t levels, const std::string& inner) {
    std::string out;
    for (std::size_t i = 0; i < levels; ++i) out += "<x>";
    out += inner;
    for (std::size_t i = 0; i < levels; ++i) out += "</x>";
    return out;
  };
  // worksheet, sheetData, row, c and v around a number; sst, si and t around a text.
  const auto sheet = [&](std::size_t depth) {
    // Five elements of its own stand around the number, so the rest are fillers: a depth of 64
    // takes 59 of them. The argument is unsigned, so `depth` must be at least 5 or the difference
    // wraps round to a huge count.
    return "<worksheet><sheetData>" + nest(depth - 5, "<row><c><v>1</v></c></row>") +
           "</sheetData></worksheet>";
  };
  const auto strings = [&](std::size_t depth) {
    // The same with three elements of its own, so 64 levels take 61 fillers and `depth` must be at
    // least 3.
    return "<sst><si>" + nest(depth - 3, "<t>deep</t>") + "</si></sst>";
  };
  const std::string text_cell =
      "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c></row>"
      "</sheetData></worksheet>";
  const std::string too_deep = "nests elements deeper than the 64 levels allowed (line 1)";
  // The pairs at the limit and one beyond fix the bound from both sides: 64 levels are read and 65
  // are refused. The shared strings have a limit of the same size, and their refusal names their
  // own part.
  const std::vector<FormCase> cases = {
      {"a sheet at the limit", sheet(MAX_DEPTH), "", "A1 1"},
      {"a sheet one level deeper", sheet(MAX_DEPTH + 1), "",
       "refused: its part 'xl/worksheets/data.xml' " + too_deep},
      {"a sheet 100 levels deep", sheet(100), "",
       "refused: its part 'xl/worksheets/data.xml' " + too_deep},
      {"shared strings at the limit", text_cell, strings(MAX_DEPTH), "A1 'deep'"},
      {"shared strings 100 levels deep", text_cell, strings(100),
       "refused: its part 'xl/sharedStrings.xml' " + too_deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(dir, c), c.expected);
  }
}

}  // namespace
}  // namespace orv::xlsx_reader

namespace orv::xlsx_reader {
namespace {

// Workbooks written by openpyxl, xlsxwriter and LibreOffice (tests/data/xlsx_values, with
// the script that made them and LibreOffice's readings).
const std::string kValuesDir = ORV_TEST_DATA_DIR "/xlsx_values/";

test::Json json_file(const std::string& name) {
  std::ifstream in(kValuesDir + name);
  return test::Json::parse(in);
}

// Column A of the sheet `name`, one value a row.
std::vector<CellValue> column_a(const Workbook& book, const std::string& name) {
  // When the sheet is not there, the failure is recorded and an empty list returned, so the
  // caller's comparison goes on without a null pointer.
  std::vector<CellValue> out;
  const Sheet* sheet = book.find(name);
  if (!sheet) {
    ADD_FAILURE() << "no sheet " << name;
    return out;
  }
  // Empty cells are kept as empty values, so the index in the list is the row number and two lists
  // can be compared row by row.
  for (std::size_t r = 0; r < sheet->num_rows(); ++r) out.push_back(sheet->at(r, 0));
  return out;
}

// openpyxl writes every formula without a stored result; openpyxl reads them as empty (with
// data_only) and we do too, the other cells as they are.
TEST(XlsxReader, formulas_without_a_stored_result_read_empty_as_openpyxl_reads_them) {
  const std::string path = kValuesDir + "formulas_openpyxl.xlsx";
  // Compares the whole workbook with what openpyxl reads, cell by cell. It is asked for stored
  // results and not for formulas, as our reader gives no formula texts; the checks below then pin
  // single cells by value.
  test::read_back(path, /*data_only=*/true);
  const Workbook book = read_workbook(path);
  const Sheet* formulas = book.find("Formulas");
  ASSERT_NE(formulas, nullptr);
  EXPECT_EQ(formulas->at(2, 1), CellValue());  // =B2+0.1
  EXPECT_EQ(formulas->at(3, 0), CellValue());  // =A3+1000
  EXPECT_EQ(formulas->at(2, 2), CellValue(980.25));
  EXPECT_EQ(formulas->at(3, 3), CellValue(true));
  EXPECT_EQ(formulas->num_rows(), 5u);
  // Numbers at the ends of the range of a double, as openpyxl writes them.
  const std::vector<CellValue> y = {std::string("Y"),
                                    std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::denorm_min(),
                                    -std::numeric_limits<double>::infinity(),
                                    2.2250738585072009e-308,
                                    CellValue(),
                                    1.797693134862316e+307};
  // Column B is compared from its heading down, so y[r] is the value in row r + 1. The infinities
  // come from numbers written beyond the range of a double, and the empty value stands in its
  // place in the list so that the rows after it still line up.
  const Sheet* extremes = book.find("Extremes");
  ASSERT_NE(extremes, nullptr);
  for (std::size_t r = 0; r < y.size(); ++r) EXPECT_EQ(extremes->at(r, 1), y[r]) << "row " << r;
}

// Hand-written values that LibreOffice Calc reads (checked by converting them to CSV): white
// space around numbers, truth values and indices, a leading "+", numbers beyond the range of
// a double, empty values of every type; inner junk is still refused.
TEST(XlsxReader, values_with_white_space_empty_or_beyond_a_double_are_read) {
  QTemporaryDir dir;
  // Everything goes into row 1 of the sample's "Data" sheet. The sample's shared strings stay, so
  // " 0 " and "+2" in the cases find the first and the third of them.
  const auto sheet = [](const std::string& cells) {
    return std::string("<worksheet ") + kNs + "><sheetData><row r=\"1\">" + cells +
           "</row></sheetData></worksheet>";
  };
  struct Case {
    std::string name, cells, expected;
  };
  const std::string bad = "refused: its part 'xl/worksheets/data.xml' has ";
  // Numbers beyond the range round as a double does: 1e309 becomes infinity, 1e-400 becomes 0, and
  // 3e-324 becomes the smallest double there is, printed as 5e-324. Cells whose value is empty or
  // blank are left out whatever their type, so of nine cells only I1 is reported. White space is
  // dropped at the ends only: " 1 5 " is refused, and quoted with its blanks.
  const std::vector<Case> cases = {
      {"white space and plus",
       "<c r=\"A1\"><v> 1.5 </v></c><c r=\"B1\"><v>\n\t2.5\n</v></c><c r=\"C1\"><v>+3</v></c>"
       "<c r=\"D1\" t=\"s\"><v> 0 </v></c><c r=\"E1\" t=\"s\"><v>+2</v></c>"
       "<c r=\"F1\" t=\"b\"><v> true </v></c><c r=\"G1\" t=\"b\"><v>\n1\n</v></c>",
       "A1 1.5, B1 2.5, C1 3, D1 'Altitude (m)', E1 '<N/A> & more', F1 true, G1 true"},
      {"beyond the range of a double",
       "<c r=\"A1\"><v>1.797693134862316e+308</v></c><c r=\"B1\"><v>1e309</v></c>"
       "<c r=\"C1\"><v>-1e309</v></c><c r=\"D1\"><v>1e-400</v></c><c r=\"E1\"><v>3e-324</v></c>"
       "<c r=\"F1\"><v>INF</v></c>",
       "A1 inf, B1 inf, C1 -inf, D1 0, E1 5e-324, F1 inf"},
      {"empty values",
       "<c r=\"A1\"><f>B1+1</f><v></v></c><c r=\"B1\"><v/></c><c r=\"C1\" t=\"s\"><v></v></c>"
       "<c r=\"D1\" t=\"b\"><v> </v></c><c r=\"E1\" t=\"e\"><v/></c><c r=\"F1\" t=\"str\">"
       "<f>\"\"</f><v></v></c><c r=\"G1\" t=\"d\"><v/></c><c r=\"H1\"><f>1</f></c>"
       "<c r=\"I1\"><v>7</v></c>",
       "I1 7"},
      {"inner junk", "<c r=\"A1\"><v>1</v></c><c r=\"B1\"><v> 1 5 </v></c>",
       bad + "a bad number ' 1 5 ' in cell B1 (line 1)"},
      {"a sign after a plus", "<c r=\"C1\"><v>+-3</v></c>",
       bad + "a bad number '+-3' in cell C1 (line 1)"},
      {"a bad truth value", "<c r=\"D1\" t=\"b\"><v> yes </v></c>",
       bad + "a bad boolean ' yes ' in cell D1 (line 1)"},
      {"an index of junk", "<c r=\"E1\" t=\"s\"><v>0 1</v></c>",
       bad + "a shared string index '0 1' out of range in cell E1 (line 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = sample_parts();
    parts["xl/worksheets/data.xml"] = sheet(c.cells);
    const std::string path = dir.filePath(QString::fromStdString(c.name + ".xlsx")).toStdString();
    // write_zip starts each archive anew and each case has its own file name, so a case sees
    // nothing but its own cells.
    write_zip(path, parts);
    EXPECT_EQ(outcome(path), c.expected);
  }
}

// Texts that xlsxwriter escapes as _xHHHH_, in shared and inline texts, and the text results of
// formulas that LibreOffice stores escaped: read as the texts that were written, as LibreOffice
// reads the texts. (openpyxl 3.0.9 decodes only "_x005F_", and LibreOffice and openpyxl read
// stored formula results undecoded.)
TEST(XlsxReader, escapes_in_texts_read_as_the_texts_written) {
  const test::Json expected = json_file("escapes.json");
  // Turns a JSON list of strings into cell values, so that it can be compared with a column as it
  // is. An empty text in the list is an empty string value, which is not equal to an empty cell.
  const auto texts = [](const test::Json& list) {
    std::vector<CellValue> out;
    for (const auto& t : list) out.push_back(t.get<std::string>());
    return out;
  };
  // The two workbooks hold the same texts, one in the shared strings and one inside the cells, so
  // both ways to a text have to decode alike. Each is held against the texts that went in and
  // against what LibreOffice read.
  for (const std::string name : {"escapes_xlsxwriter.xlsx", "escapes_xlsxwriter_inline.xlsx"}) {
    SCOPED_TRACE(name);
    const Workbook book = read_workbook(kValuesDir + name);
    EXPECT_EQ(column_a(book, "Texts"), texts(expected["written"]));
    EXPECT_EQ(column_a(book, "Texts"), texts(expected["libreoffice"][name]));
  }
  // Text results of formulas take a third way, the value element of a cell, and are checked here
  // against the results intended and not against the escaped form that is stored.
  EXPECT_EQ(column_a(read_workbook(kValuesDir + "escapes_libreoffice.xlsx"), "Texts"),
            texts(expected["formulas"]));
}

// Decoded shared texts count against the text limit as they are held.
TEST(XlsxReader, decoded_texts_count_against_the_text_limit) {
  QTemporaryDir dir;
  // (4 << 20) / 7 is 599,186 escapes of seven bytes, just under 4 MiB as written, and 599,186
  // bytes once each has become one carriage return.
  std::string escapes;
  for (int i = 0; i < (4 << 20) / 7; ++i) escapes += "_x000D_";  // 4 MiB, 0.57 MiB decoded
  struct Case {
    int uses;
    std::string outcome;  // "" when read
  };
  // The text counts once as it is read and once for each cell. With 50 uses that is 51 times
  // 599,186, about 30.6 million bytes and under the limit of 33,554,432; with 60 uses it is about
  // 36.6 million and over. Counted as written, at 4 MiB each, 50 uses would already be refused.
  for (const Case& c :
       std::vector<Case>{{50, ""}, {60, "its texts take more than the 32 MiB allowed"}}) {
    SCOPED_TRACE(c.uses);
    Parts parts = sample_parts();
    std::string rows;
    for (int r = 1; r <= c.uses; ++r) {
      rows += fmt::format(R"(<row r="{0}"><c r="A{0}" t="s"><v>0</v></c></row>)", r);
    }
    parts["xl/worksheets/data.xml"] =
        std::string("<worksheet ") + kNs + "><sheetData>" + rows + "</sheetData></worksheet>";
    parts["xl/sharedStrings.xml"] =
        std::string("<sst ") + kNs + "><si><t>" + escapes + "</t></si></sst>";
    const std::string path = dir.filePath(QString::number(c.uses) + ".xlsx").toStdString();
    write_zip(path, parts);
    if (c.outcome.empty()) {
      const Workbook book = read_workbook(path);
      // The last of the cells is looked at, so every use before it was accepted too. Its length is
      // that of the decoded text, one byte for seven written.
      EXPECT_EQ(book.find("Data")->at(c.uses - 1, 0),
                CellValue(std::string(escapes.size() / 7, '\r')));
    } else {
      expect_refused(path, c.outcome);
    }
  }
}

// Date cells that openpyxl writes as ISO 8601 texts read as serial numbers: as openpyxl
// reads them, but for days before 1899-12-31, which it counts from 1899-12-30 (one more than
// the 1900 date system); and as LibreOffice reads them, which leaves out fractions of a second,
// reads times alone as texts and counts every date from 1899-12-30.
TEST(XlsxReader, iso_dates_read_as_serial_numbers) {
  const std::string path = kValuesDir + "dates_openpyxl.xlsx";
  const Workbook book = read_workbook(path);
  // openpyxl reads the file anew in this run, while the LibreOffice readings below come from a
  // stored file, so the test does not need LibreOffice.
  const test::Json openpyxl = test::openpyxl_dump(path);
  const test::Json libreoffice = json_file("dates_libreoffice.json");
  // The ways in which LibreOffice's reading may differ from ours: equal, without the fraction of a
  // second, one day more, or a text in place of a number.
  enum class Lo { same, no_fraction, one_more, text };
  struct Case {
    std::string sheet;
    double openpyxl_more;  // openpyxl's serial less ours
    Lo libreoffice;
  };
  // Each sheet groups dates that differ in one way, so a sheet has one rule for openpyxl and one
  // for LibreOffice. In "Before 1900" both count one day more than we do, while before March 1900
  // only LibreOffice does.
  const std::vector<Case> cases = {
      {"Dates", 0, Lo::same},
      {"Fractions", 0, Lo::no_fraction},
      {"Before March 1900", 0, Lo::one_more},
      {"Before 1900", 1, Lo::one_more},
      {"Times", 0, Lo::text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    const std::vector<CellValue> ours = column_a(book, c.sheet);
    const test::Json& theirs = test::sheet(openpyxl, c.sheet)["rows"];
    const test::Json& lo = libreoffice[c.sheet];
    // The lengths are asserted before the loop, which indexes all three lists by the same row; a
    // sheet read short would otherwise go past the end of one of them.
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ours.size(), lo.size());
    for (std::size_t r = 0; r < ours.size(); ++r) {
      SCOPED_TRACE(r);
      // Asserted and not only expected, since std::get on the next line throws for a value of
      // another kind. All dates and times must have come out as numbers and not as texts.
      ASSERT_TRUE(std::holds_alternative<double>(ours[r]));
      const double serial = std::get<double>(ours[r]);
      // Compared exactly and not within a tolerance: both sides must arrive at the same double for
      // the same date, apart from the whole day that the case allows.
      EXPECT_EQ(serial + c.openpyxl_more, theirs[r][0].get<double>());
      switch (c.libreoffice) {
        case Lo::same:
          // The tolerance grows with the serial, but not below that of 1.0: about 4.5e-10 days for
          // a date in 2024, and 1e-14 for serials smaller than one, where a purely relative bound
          // would shrink to nothing.
          EXPECT_NEAR(serial, lo[r].get<double>(), 1e-14 * std::max(1.0, std::fabs(serial)));
          break;
        case Lo::no_fraction: {
          // Serials count days, so the difference times 86,400 is in seconds. It must lie strictly
          // between 0 and 1: the part that LibreOffice drops is less than a second, and every row
          // of this sheet has such a part.
          const double seconds = (serial - lo[r].get<double>()) * 86400;
          EXPECT_GT(seconds, 0);
          EXPECT_LT(seconds, 1);
          break;
        }
        case Lo::one_more: EXPECT_EQ(serial + 1, lo[r].get<double>()); break;
        case Lo::text: EXPECT_TRUE(lo[r].is_string()); break;
      }
    }
  }
  // 13:45:10 is 49,510 seconds of the 86,400 in a day, or 0.5730324074, added to 45351 for the
  // day. This pins one serial by hand, apart from what the two other programs say.
  EXPECT_EQ(fmt::format("{:.15g}", std::get<double>(column_a(book, "Dates").at(0))),
            "45351.5730324074");  // 2024-02-29T13:45:10
}

}  // namespace
}  // namespace orv::xlsx_reader

namespace orv::xlsx_reader {
namespace {

const std::string kSheetPart = "xl/worksheets/data.xml";
const std::string kStringsPart = "xl/sharedStrings.xml";

// The sample workbook with a small worksheet ("A1 'Altitude (m)', B1 1") and one part put in
// its place; written under `dir` as `name`.xlsx. The bytes of all its parts in `bytes`.
std::string with_part(const QTemporaryDir& dir, const std::string& name, const std::string& part,
                      const std::string& xml, std::size_t* bytes = nullptr) {
  // The small worksheet goes in first and the given part after it. When `part` is the worksheet
  // itself, `xml` therefore replaces the small one; for any other part the small worksheet stays,
  // and its cells show that the reading got through.
  Parts parts = sample_parts();
  parts[kSheetPart] = std::string("<worksheet ") + kNs +
                      "><sheetData><row><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>"
                      "</sheetData></worksheet>";
  parts[part] = xml;
  if (bytes) {
    *bytes = 0;
    // Counts the unpacked sizes of all the parts, those the reading has no use for included, and
    // not the names or the size of the archive. It is the measure that the bound on scanned bytes
    // is set against.
    for (const auto& [n, data] : parts) *bytes += data.size();
  }
  const std::string path = dir.filePath(QString::fromStdString(name + ".xlsx")).toStdString();
  std::filesystem::remove(path);
  write_zip(path, parts);
  return path;
}

// `prolog` stands right before the root element, with nothing in between: a document type, a
// declaration or nothing. A byte order mark or a declaration may also be put in front of the
// result by the caller.
std::string worksheet(const std::string& rows, const std::string& prolog = "") {
  return prolog + "<worksheet " + kNs + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// One token of megabytes is scanned a few times over as the part is fed to expat in pieces,
// wherever it stands: not once more for each 64 KiB piece it spans, which took seconds.
TEST(XlsxReader, a_long_token_is_scanned_a_few_times_over) {
  QTemporaryDir dir;
  const std::size_t mib = std::size_t(1) << 20;
  // The lengths are chosen to span many pieces of 64 KiB, 64 of them for 4 MiB and 384 for 24 MiB,
  // and still to leave the workbook under the 32 MiB that may be unpacked.
  const std::string x4(4 * mib, 'x'), x24(24 * mib, 'x'), blanks4(4 * mib, ' ');
  const std::string cells = "<row><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>";
  const std::string read = "A1 'Altitude (m)', B1 1";
  struct Case {
    std::string name, part, xml, expected;
  };
  // Each case puts the megabytes into another kind of token, as a parser may wait for the end of
  // each kind in its own way. Most expect the plain cells, so the long token must not only be
  // cheap but also leave the rest of the part readable; the entity value is refused for its
  // document type and must be cheap as well.
  const std::vector<Case> cases = {
      {"a comment of 24 MiB in the sheet", kSheetPart, worksheet(cells + "<!--" + x24 + "-->"),
       read},
      {"a comment of 4 MiB in the shared strings", kStringsPart,
       std::string("<sst ") + kNs + "><!--" + x4 + "--><si><t>s</t></si></sst>", "A1 's', B1 1"},
      {"a processing instruction of 4 MiB in the sheet", kSheetPart,
       worksheet("<?p " + x4 + "?>" + cells), read},
      {"an attribute value of 4 MiB in the sheet", kSheetPart,
       worksheet("<row x=\"" + x4 + "\"><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>"), read},
      {"an attribute value of 24 MiB in the workbook", "xl/workbook.xml",
       std::string("<workbook ") + kNs + "><sheets><sheet name=\"Data\" x=\"" + x24 +
           "\" r:id=\"rId7\"/></sheets></workbook>",
       read},
      {"an element name of 4 MiB", kSheetPart, worksheet("<x" + x4 + "/>" + cells), read},
      {"4 MiB of blanks inside a start tag", kSheetPart,
       worksheet("<row" + blanks4 + "r=\"1\"><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>"), read},
      {"an entity value of 4 MiB", kSheetPart,
       worksheet(cells, "<!DOCTYPE worksheet [<!ENTITY e \"" + x4 + "\">]>"),
       "refused: its part 'xl/worksheets/data.xml' has a document type declaration, which "
       "workbook parts do not have (line 1)"},
      {"an XML declaration with 4 MiB of blanks", kSheetPart,
       "<?xml version=\"1.0\"" + blanks4 + "encoding=\"UTF8\"?>" + worksheet(cells), read},
      {"a CDATA section of 4 MiB", kSheetPart, worksheet(cells + "<x><![CDATA[" + x4 + "]]></x>"),
       read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t bytes = 0;
    const std::string path = with_part(dir, "long", c.part, c.xml, &bytes);
    EXPECT_EQ(outcome(path), c.expected);
    // Asked right after the reading that it is about. If every piece meant a new scan from the
    // start of the token, a token of 384 pieces would be scanned about 192 times over, half the
    // pieces on average. The bound of 5 leaves room for a few scans but none for one at each
    // piece.
    EXPECT_LE(detail::scanned_bytes(), 5 * bytes);  // 34 to 194 times when fed 64 KiB a time
  }
}

// Default attribute values of a document type are gone over again by expat for each element
// that takes one: 28 MiB of them on 60,000 cells took 7 s. They are refused with the document
// type that declares them, before any is read.
TEST(XlsxReader, default_attribute_values_are_refused_with_their_document_type) {
  QTemporaryDir dir;
  const std::size_t mib = std::size_t(1) << 20;
  const std::string cells = "<row><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>";
  // The declarations go into the document type in front of a worksheet that is itself in order, so
  // nothing but the document type can be the cause of a refusal.
  const auto declaring = [&](const std::string& declarations) {
    return worksheet(cells, "<!DOCTYPE worksheet [" + declarations + "]>");
  };
  // One attribute declaration for `element`, with a default value of `bytes` letters. It is
  // written into the part in full, so its size counts against the unpacked limit too.
  const auto attribute = [](const char* element, const char* name, std::size_t bytes) {
    return std::string("<!ATTLIST ") + element + " " + name + " CDATA \"" +
           std::string(bytes, 'x') + "\">";
  };
  const std::string refused =
      "refused: its part 'xl/worksheets/data.xml' has a document type declaration, which "
      "workbook parts do not have (line 1)";
  struct Case {
    std::string name, xml, expected;
  };
  // The sizes lie below, at and above 1 MiB, alone and together, and one case has no default value
  // at all. All give the same refusal: what is declared makes no difference once there is a
  // document type.
  const std::vector<Case> cases = {
      {"a default of 1 MiB on every cell", declaring(attribute("c", "x", mib)), refused},
      {"a default required or implied, without a value",
       declaring("<!ATTLIST c x CDATA #REQUIRED><!ATTLIST row y CDATA #IMPLIED>"), refused},
      {"a default of a byte more", declaring(attribute("c", "x", mib + 1)), refused},
      {"two defaults of 600 KiB",
       declaring(attribute("c", "x", 600 << 10) + attribute("row", "y", 600 << 10)), refused},
      {"a default of 28 MiB", declaring(attribute("c", "x", 28 * mib)), refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(with_part(dir, "defaults", kSheetPart, c.xml)), c.expected);
  }
}

// An encoding named as "UTF-8" or "UTF-16" but for case and the hyphen reads as that
// encoding, as LibreOffice and openpyxl read it; a name of the other width than the part is
// refused as expat refuses "UTF-8" there, and every other name it does not know by that name.
TEST(XlsxReader, utf_8_and_utf_16_named_without_the_hyphen_are_read) {
  QTemporaryDir dir;
  // The characters take two, three and four bytes in UTF-8, and the last takes two units in
  // UTF-16. A wrong guess of the encoding or a lost byte would show in the text.
  const std::string text = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // e acute, euro, a face
  const auto declared = [&](const std::string& declaration) {
    return declaration + "\n" +
           worksheet("<row><c t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>");
  };
  const std::string read = "A1 '" + text + "'";
  const std::string refused = "refused: its part 'xl/worksheets/data.xml' ";
  const std::string incorrect =
      refused +
      "is not well-formed XML (line 1: encoding specified in XML declaration is "
      "incorrect)";
  // The name is quoted as the part writes it, so the cases also check that no change of case or
  // hyphen made while looking it up gets into the message.
  const auto not_read = [&](const std::string& name) {
    return refused + "is in the encoding '" + name +
           "', which is not read (UTF-8, UTF-16, ISO-8859-1 and US-ASCII are)";
  };
  struct Case {
    std::string name, part, xml, expected;
  };
  const std::vector<Case> cases = {
      {"UTF8", kSheetPart, declared("<?xml version=\"1.0\" encoding=\"UTF8\"?>"), read},
      {"utf8 after a byte order mark", kSheetPart,
       "\xEF\xBB\xBF" + declared("<?xml version=\"1.0\" encoding=\"utf8\"?>"), read},
      {"Utf8 in single quotes, standalone", kSheetPart,
       declared("<?xml version='1.0' encoding='Utf8' standalone='yes'?>"), read},
      {"UTF8 in the shared strings", kStringsPart,
       "<?xml version=\"1.0\" encoding=\"UTF8\"?><sst " + std::string(kNs) + "><si><t>" + text +
           "</t></si></sst>",
       "A1 '" + text + "', B1 1"},
      {"UTF16, little-endian with a byte order mark", kSheetPart,
       utf16(declared("<?xml version=\"1.0\" encoding=\"UTF16\"?>"), false, true), read},
      {"utf16, big-endian without one", kSheetPart,
       utf16(declared("<?xml version=\"1.0\" encoding=\"utf16\"?>"), true, false), read},
      {"UTF8, a damaged part read again from its start", kSheetPart,
       "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n" +
           worksheet("<row><c><v>1</v></c></row>\n<row><c><v>2</v></x></row>"),
       refused + "is not well-formed XML (line 3: mismatched tag)"},
      {"UTF-8 in UTF-16", kSheetPart,
       utf16(declared("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), false, true), incorrect},
      {"UTF8 in UTF-16", kSheetPart,
       utf16(declared("<?xml version=\"1.0\" encoding=\"UTF8\"?>"), false, true), incorrect},
      {"UTF-16 in UTF-8", kSheetPart, declared("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"),
       incorrect},
      {"utf16 in UTF-8", kSheetPart, declared("<?xml version=\"1.0\" encoding=\"utf16\"?>"),
       incorrect},
      {"UTF_8", kSheetPart, declared("<?xml version=\"1.0\" encoding=\"UTF_8\"?>"),
       not_read("UTF_8")},
      {"UTF-8-", kSheetPart, declared("<?xml version=\"1.0\" encoding=\"UTF-8-\"?>"),
       not_read("UTF-8-")},
      {"UTF16LE", kSheetPart,
       utf16(declared("<?xml version=\"1.0\" encoding=\"UTF16LE\"?>"), false, false),
       not_read("UTF16LE")},
      {"UTF32", kSheetPart, declared("<?xml version=\"1.0\" encoding=\"UTF32\"?>"),
       not_read("UTF32")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(with_part(dir, "encoding", c.part, c.xml)), c.expected);
  }
}

// Entities of a part's document type may grow a text of every kind far past the part: each
// such part is refused for its document type, before any entity is expanded.
TEST(XlsxReader, texts_grown_by_entities_are_refused_with_their_document_type) {
  QTemporaryDir dir;
  const std::size_t mib = std::size_t(1) << 20;
  // Two entities of 1024 bytes each, "e" of letters and "b" of blanks, so that 1024 references to
  // one of them make exactly 1 MiB.
  const std::string dtd = "<!DOCTYPE x [<!ENTITY e \"" + std::string(1024, 'y') +
                          "\"><!ENTITY b \"" + std::string(1024, ' ') + "\">]>";
  // A reference takes three bytes and stands for 1024, so 36 MiB of text needs 36,864 references,
  // some 108 KiB in the part.
  const auto refs = [](const char* entity, std::size_t mebibytes) {
    std::string out;
    for (std::size_t i = 0; i < mebibytes * 1024; ++i) out += std::string("&") + entity + ";";
    return out;
  };
  // Past 10 MiB of blanks, 36 MiB of entities: within ten times the part.
  const std::string pad(10 * mib, ' ');
  // 36 MiB is more than the 32 MiB of texts allowed, so each text made of it would be over the
  // limit if it were expanded.
  const std::string e36 = refs("e", 36);
  // 20 MiB of a text in the part and 16 MiB from entities: within what the part may expand to.
  const std::string direct(20 * mib, 'z');
  // With the 20 MiB written out, this makes a text of 36 MiB of which the part itself holds less
  // than 21.
  const std::string e16 = refs("e", 16);
  const std::string sst = std::string("<sst ") + kNs + ">";
  // `part` also goes into the message expected, since the refusal must name the part that has the
  // document type, be it a worksheet, the shared strings or the workbook.
  struct Case {
    std::string name, part;
    std::function<std::string()> xml;  // made for its case alone: they are large
  };
  const std::vector<Case> cases = {
      {"an inline text past blanks", kSheetPart,
       [&] {
         return worksheet(pad + "<row><c t=\"inlineStr\"><is><t>" + e36 + "</t></is></c></row>",
                          dtd);
       }},
      {"a formula's text result past blanks", kSheetPart,
       [&] {
         return worksheet(pad + "<row><c t=\"str\"><f>A2</f><v>" + e36 + "</v></c></row>", dtd);
       }},
      {"a shared string past blanks", kStringsPart,
       [&] { return dtd + sst + pad + "<si><t>" + e36 + "</t></si></sst>"; }},
      {"an attribute value in the sheet past blanks", kSheetPart,
       [&] {
         return worksheet(pad + "<row><c r=\"A1\" x=\"" + e36 + "\"><v>1</v></c></row>", dtd);
       }},
      {"a sheet name past blanks", "xl/workbook.xml",
       [&] {
         return dtd + "<workbook " + kNs + ">" + pad + "<sheets><sheet name=\"" + e36 +
                "\" r:id=\"rId7\"/></sheets></workbook>";
       }},
      {"a text that is not kept past blanks", kSheetPart,
       [&] { return worksheet(pad + "<row>" + e36 + "</row>", dtd); }},
      {"an inline text", kSheetPart,
       [&] {
         // The tags after the text do not match, on purpose: if the reader went on past the
         // document type and through the text, it would report broken XML, and the message
         // expected would not come.
         return worksheet(
             "<row><c t=\"inlineStr\"><is><t>" + direct + e16 + "</t><x></is></c></row>", dtd);
       }},
      {"a formula's text result", kSheetPart,
       [&] {
         return worksheet("<row><c t=\"str\"><v>" + direct + e16 + "</x></v></c></row>", dtd);
       }},
      {"a shared string", kStringsPart,
       [&] { return dtd + sst + "<si><t>" + direct + e16 + "</t></x></si></sst>"; }},
      {"blanks around a number", kSheetPart,
       [&] {
         // Blanks around a number are no text in a cell, but a reader has to get past them. Here
         // 20 MiB are written out and 16 MiB come from the entity "b", after the only digit.
         return worksheet(
             "<row><c><v>1" + std::string(20 * mib, ' ') + refs("b", 16) + "</x></v></c></row>",
             dtd);
       }},
      {"two inline texts that together pass the limit", kSheetPart,
       [&] {
         // The first text comes to 14 + 3 = 17 MiB and the second to 4 + 13 = 17 MiB: each is
         // under the limit of 32 MiB by itself, and only their sum of 34 MiB is over.
         return worksheet("<row><c t=\"inlineStr\"><is><t>" + std::string(14 * mib, 'z') +
                              refs("e", 3) + "</t></is></c><c t=\"inlineStr\"><is><t>" +
                              std::string(4 * mib, 'z') + refs("e", 13) + "</t></is></c></row></x>",
                          dtd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c.xml() builds the part here, for the time of this one call, so the parts of the eleven
    // cases, at 10 to 20 MiB each, are not held at once.
    EXPECT_EQ(outcome(with_part(dir, "entities", c.part, c.xml())),
              "refused: its part '" + c.part +
                  "' has a document type declaration, which workbook parts do not have (line 1)");
  }
}

}  // namespace
}  // namespace orv::xlsx_reader

namespace orv::xlsx_reader {
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// The sample workbook whose worksheet holds `cells` in its first row, after a cell A1 that
// uses a shared text of `shared` bytes "a"; the shared texts are that one and an empty one.
std::string with_texts(const QTemporaryDir& dir, const std::string& name, std::size_t shared,
                       const std::string& cells) {
  Parts parts = sample_parts();
  // A1 is taken by the long shared text, so `cells` has to begin at B1 and stay in row 1. A1 comes
  // first in the part, which means that its text has been counted before the cells of the case are
  // reached.
  parts[kSheetPart] = worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>" + cells + "</row>");
  // Index 0 is the long text and index 1 the empty one, which lets a case use a shared string that
  // adds nothing to the count.
  parts[kStringsPart] = std::string("<sst ") + kNs + "><si><t>" + std::string(shared, 'a') +
                        "</t></si><si><t></t></si></sst>";
  const std::string path = dir.filePath(QString::fromStdString(name + ".xlsx")).toStdString();
  write_zip(path, parts);
  return path;
}

// A shared text counts once as it is read and once for each cell that uses it; the value of a
// number, a truth value, an index or a date is no text, and an escape counts as the character
// it stands for. openpyxl reads each of these workbooks that is read here.
TEST(XlsxReader, texts_count_against_the_limit_as_the_cells_hold_them) {
  QTemporaryDir dir;
  const auto escapes = [](std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes / 7; ++i) out += "_x000D_";
    return out;
  };
  const std::string e12 = escapes(12 * kMiB), e14 = escapes(14 * kMiB);
  // 16 MiB counted twice is exactly the limit of 32 MiB, so the cases built on it show that the
  // limit itself is still allowed and that nothing more may be counted after it.
  const std::string at_limit = fmt::format("A1 {} x 'a'", 16 * kMiB);
  // 21 MiB / 2 is a text of 10.5 MiB, counted twice as 21 MiB. The escapes add 1,797,558 bytes as
  // held and 12 MiB as written: about 22.7 MiB against 33 MiB, so the cell is read only if the
  // decoded length is what counts.
  const std::string after_21 =
      fmt::format("A1 {} x 'a', B1 {} x '\r'", 21 * kMiB / 2, e12.size() / 7);
  const std::string refused = "refused: its texts take more than the 32 MiB allowed";
  struct Case {
    std::string name;
    std::size_t shared;  // bytes of the shared text in A1, counted twice
    std::string cells, expected;
  };
  // One byte more than 16 MiB in A1 counts as two and is refused, whatever the next cell holds.
  // With 15.5 MiB in A1 the count stands at 31 MiB, and 14 MiB of escapes, held as 2 MiB, bring it
  // to 33 MiB: decoding makes texts smaller but does not free them from the limit.
  const std::vector<Case> cases = {
      {"a number after texts at the limit", 16 * kMiB, "<c r=\"B1\"><v>1</v></c>",
       at_limit + ", B1 1"},
      {"a truth value after texts at the limit", 16 * kMiB, "<c r=\"B1\" t=\"b\"><v>1</v></c>",
       at_limit + ", B1 true"},
      {"an index of an empty text after texts at the limit", 16 * kMiB,
       "<c r=\"B1\" t=\"s\"><v>1</v></c>", at_limit + ", B1 ''"},
      {"a date after texts at the limit", 16 * kMiB, "<c r=\"B1\" t=\"d\"><v>2024-02-29</v></c>",
       at_limit + ", B1 45351"},
      {"a number after texts past the limit", 16 * kMiB + 1, "<c r=\"B1\"><v>1</v></c>", refused},
      {"an inline text of 12 MiB of escapes after 21 MiB of texts", 21 * kMiB / 2,
       "<c r=\"B1\" t=\"inlineStr\"><is><t>" + e12 + "</t></is></c>", after_21},
      {"a formula's text result of 12 MiB of escapes after 21 MiB of texts", 21 * kMiB / 2,
       "<c r=\"B1\" t=\"str\"><f>A1</f><v>" + e12 + "</v></c>", after_21},
      {"an inline text of escapes that passes the limit as held", 31 * kMiB / 2,
       "<c r=\"B1\" t=\"inlineStr\"><is><t>" + e14 + "</t></is></c>", refused},
      {"a formula's text result of escapes that passes the limit as held", 31 * kMiB / 2,
       "<c r=\"B1\" t=\"str\"><v>" + e14 + "</v></c>", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(with_texts(dir, "texts", c.shared, c.cells)), c.expected);
  }
}

// The parts of the zip archive at `path`.
Parts read_zip(const std::string& path) {
  // Reads with minizip directly and not through the reader under test, so a fault in the reader
  // cannot hide in the archive that the test rewrites.
  Parts parts;
  unzFile z = unzOpen64(path.c_str());
  EXPECT_NE(z, nullptr) << path;
  if (!z) return parts;
  for (int at = unzGoToFirstFile(z); at == UNZ_OK; at = unzGoToNextFile(z)) {
    // Names are taken as texts that end within 512 bytes, which holds for the workbook read here;
    // the map would otherwise be keyed by whatever fits the buffer.
    char name[512];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    std::string data(info.uncompressed_size, '\0');
    unzOpenCurrentFile(z);
    // The buffer has the size that the directory gives, and the count read must be the same, so a
    // part cut short is reported here and not found later as odd XML.
    EXPECT_EQ(unzReadCurrentFile(z, data.data(), static_cast<unsigned>(data.size())),
              static_cast<int>(data.size()));
    unzCloseCurrentFile(z);
    parts[name] = data;
  }
  unzClose(z);
  return parts;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search goes on after the text just put in, so `to` may contain `from`: the cases below
  // replace a closing tag by one more relationship and the same closing tag. `from` must not be
  // empty, as an empty text is found at every position.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The workbook part is the one that the package relationships (_rels/.rels) name, wherever it
// stands, with its own relationships resolved against its folder; a package without them has
// it at xl/workbook.xml.
TEST(XlsxReader, the_workbook_part_is_the_one_the_package_relationships_name) {
  QTemporaryDir dir;
  const std::string office = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The relationship to the document properties stands first, before the one to the workbook. A
  // reader that took the first entry without a look at its type would go to the wrong part.
  const auto package_naming = [](const std::string& type, const std::string& target) {
    return "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId1\" Type=\"" +
           type + "\" Target=\"" + target + "\"/></Relationships>";
  };
  // The sample's workbook part and its relationships moved to `part`, its targets written as
  // `sheet`, `empty` and `strings`.
  const auto moved = [&](const std::string& part, const std::string& type,
                         const std::string& target, const std::string& sheet,
                         const std::string& empty, const std::string& strings) {
    // The function returned is run later, from the table, so it holds copies of all the arguments.
    return [=](Parts& p) {
      const auto slash = part.rfind('/');
      // The folder keeps its closing slash: "wb/main/book.xml" gives "wb/main/", and "book.xml" at
      // the root gives an empty text. Both can then be joined to a name without a further check.
      const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
      // The copies are made before the old parts are erased below, and `part` has to differ from
      // xl/workbook.xml, which is erased in the end.
      p[part] = p["xl/workbook.xml"];
      std::string rels = p["xl/_rels/workbook.xml.rels"];
      // The quotes belong to the text searched for, so only a whole attribute value is replaced
      // and not the end of a longer path such as that of the empty sheet.
      replace_all(rels, "\"worksheets/data.xml\"", "\"" + sheet + "\"");
      replace_all(rels, "\"/xl/worksheets/empty.xml\"", "\"" + empty + "\"");
      replace_all(rels, "\"sharedStrings.xml\"", "\"" + strings + "\"");
      p.erase("xl/workbook.xml");
      p.erase("xl/_rels/workbook.xml.rels");
      // Relationships stand in a folder _rels beside their part, under its name with .rels added:
      // those of wb/main/book.xml are wb/main/_rels/book.xml.rels.
      p[folder + "_rels/" + part.substr(folder.size()) + ".rels"] = rels;
      p["_rels/.rels"] = package_naming(type, target);
    };
  };
  const std::string strict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  const std::string as_sample = "as the sample";
  // Package relationships that name the workbook part at each target, as written, with the
  // sample and another workbook part, xl/other.xml, whose one sheet is the empty one.
  const auto naming_in_order = [&](std::vector<std::pair<std::string, std::string>> id_targets) {
    // Writes the relationships in the order given and not by id, so a case can set the order in
    // the part against the order of the ids.
    return [=](Parts& p) {
      std::string rels =
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
      for (const auto& [id, target] : id_targets) {
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + office + "officeDocument\" Target=\"" +
                target + "\"/>";
      }
      p["_rels/.rels"] = rels + "</Relationships>";
      // The other workbook's only sheet is the empty worksheet, so reading it gives an empty
      // outcome, while the sample gives its ten cells. That tells which of the two was taken.
      p["xl/other.xml"] = std::string("<workbook ") + kNs +
                          "><sheets><sheet name=\"Other\" r:id=\"rId8\"/></sheets></workbook>";
      p["xl/_rels/other.xml.rels"] =
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId8\" Type=\"" +
          office + "worksheet\" Target=\"worksheets/empty.xml\"/></Relationships>";
    };
  };
  // The sample's worksheet part stored as `part`, its relationship naming it `target`.
  const auto sheet_stored_as = [](const std::string& part, const std::string& target) {
    return [=](Parts& p) {
      // The text is copied out before the erase, which would destroy it. The name in the archive
      // and the name in the relationship are set apart from each other, so they can differ in the
      // case of their letters.
      const std::string data = p[kSheetPart];
      p.erase(kSheetPart);
      p[part] = data;
      replace_all(p["xl/_rels/workbook.xml.rels"], "\"worksheets/data.xml\"",
                  "\"" + target + "\"");
    };
  };
  // Zip entry names as long as the directory's search finds, 255 bytes, and one byte longer.
  const std::string name_255 = std::string(255 - 18, 'd'), name_256 = name_255 + 'd';
  // `expected` is an outcome as a text, or the marker `as_sample`, for which the loop puts in what
  // the unchanged sample gives.
  struct Case {
    std::string name;
    std::function<void(Parts&)> change;
    std::string expected;
  };
  // Targets are resolved segment by segment. From wb/main/, "../x/../../xl/./sharedStrings.xml"
  // goes up to wb, into x, back to wb, up to the root and down to xl/sharedStrings.xml; "." and
  // empty segments, as in "./xl//worksheets/empty.xml", are dropped. Such a path may climb through
  // folders that the archive does not have. The entry name of 255 bytes is 237 letters and the 18
  // characters of folder and ending.
  const std::vector<Case> cases = {
      // Part names are found as minizip's search finds them: in ASCII letters of either case,
      // up to 255 bytes.
      {"a sheet named in other letters' case than its part",
       sheet_stored_as("xl/worksheets/data.xml", "WorkSheets/DATA.Xml"), as_sample},
      {"a sheet part of 255 bytes",
       sheet_stored_as("xl/worksheets/" + name_255 + ".xml", "worksheets/" + name_255 + ".xml"),
       as_sample},
      {"a sheet part of 256 bytes",
       sheet_stored_as("xl/worksheets/" + name_256 + ".xml", "worksheets/" + name_256 + ".xml"),
       "refused: it has no part " +
           xlsx_values::in_quotes("xl/worksheets/" + name_256 + ".xml")},
      {"xl/book.xml",
       moved("xl/book.xml", office + "officeDocument", "xl/book.xml", "worksheets/data.xml",
             "/xl/worksheets/empty.xml", "sharedStrings.xml"),
       as_sample},
      {"book.xml at the root of the package, its targets from there",
       moved("book.xml", office + "officeDocument", "book.xml", "xl/worksheets/data.xml",
             "./xl//worksheets/empty.xml", "xl/sharedStrings.xml"),
       as_sample},
      {"an absolute target, and targets that go up",
       moved("wb/main/book.xml", office + "officeDocument", "/wb/main/book.xml",
             "../../xl/worksheets/data.xml", "/xl/worksheets/empty.xml",
             "../x/../../xl/./sharedStrings.xml"),
       as_sample},
      {"the strict relationship type",
       moved("xl/book.xml", strict + "officeDocument", "xl/book.xml", "worksheets/data.xml",
             "/xl/worksheets/empty.xml", "sharedStrings.xml"),
       as_sample},
      {"no package relationships", [](Parts& p) { p.erase("_rels/.rels"); }, as_sample},
      {"package relationships without the workbook",
       [&](Parts& p) { p["_rels/.rels"] = package_naming(office + "styles", "xl/styles.xml"); },
       as_sample},
      {"a workbook part that is not there",
       [&](Parts& p) { p["_rels/.rels"] = package_naming(office + "officeDocument", "xl/no.xml"); },
       "refused: it has no part 'xl/no.xml'"},
      // A package has one workbook relationship; of more, the first as written whose part the
      // package holds is taken, whatever their ids.
      {"two workbook relationships, the first as written without its part",
       naming_in_order({{"rId2", "xl/missing.xml"}, {"rId1", "xl/workbook.xml"}}), as_sample},
      {"two workbook relationships with their parts, the sample's first",
       naming_in_order({{"rId1", "xl/workbook.xml"}, {"rId2", "xl/other.xml"}}), as_sample},
      {"two workbook relationships with their parts, the other first",
       naming_in_order({{"rId2", "xl/other.xml"}, {"rId1", "xl/workbook.xml"}}), ""},
      {"two workbook relationships without their parts",
       naming_in_order({{"rId2", "xl/no2.xml"}, {"rId1", "xl/no1.xml"}}),
       "refused: it has no part 'xl/no2.xml'"},
      // Of more than one shared strings relationship, the last by id is read, and only that.
      {"another shared strings relationship, before the sample's by id, without its part",
       [&](Parts& p) {
         // "rId0" sorts before the sample's "rId9", so the sample's relationship is still the last
         // by id and the target without a part is not looked for, although it stands later in the
         // file.
         replace_all(p["xl/_rels/workbook.xml.rels"], "</Relationships>",
                     "<Relationship Id=\"rId0\" Type=\"" + office +
                         "sharedStrings\" Target=\"none.xml\"/></Relationships>");
       },
       as_sample},
      {"another shared strings relationship, after the sample's by id, without its part",
       [&](Parts& p) {
         // "rIdZ" sorts after "rId9", as letters follow digits, so now the target without a part
         // is the one chosen and there is no falling back to the sample's.
         replace_all(p["xl/_rels/workbook.xml.rels"], "</Relationships>",
                     "<Relationship Id=\"rIdZ\" Type=\"" + office +
                         "sharedStrings\" Target=\"none.xml\"/></Relationships>");
       },
       "refused: it has no part 'xl/none.xml'"},
      {"package relationships with a document type",
       [](Parts& p) { p["_rels/.rels"] = "<!DOCTYPE Relationships>" + p["_rels/.rels"]; },
       "refused: its part '_rels/.rels' has a document type declaration, which workbook parts do "
       "not have (line 1)"},
  };
  const std::string sample = dir.filePath("sample.xlsx").toStdString();
  write_zip(sample, sample_parts());
  // The outcome of the sample is taken from a reading and not written out again; that it is right
  // is for the test of every kind of cell to show.
  const std::string sample_outcome = outcome(sample);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = sample_parts();
    c.change(parts);
    const std::string path = dir.filePath("moved.xlsx").toStdString();
    std::filesystem::remove(path);
    write_zip(path, parts);
    EXPECT_EQ(outcome(path), c.expected == as_sample ? sample_outcome : c.expected);
  }
  // A workbook that openpyxl wrote, its workbook part moved to xl/book.xml: openpyxl (which
  // finds it through its content type) and LibreOffice read it, with the cells of the book as
  // written.
  const std::string written = ORV_TEST_DATA_DIR "/visualizer/sheets.xlsx";
  Parts parts = read_zip(written);
  ASSERT_EQ(parts.count("xl/workbook.xml"), 1u);
  // The workbook and its relationships are copied to their new names before the old entries go;
  // the targets in them can stay as they are, since the folder is the same.
  parts["xl/book.xml"] = parts["xl/workbook.xml"];
  parts["xl/_rels/book.xml.rels"] = parts["xl/_rels/workbook.xml.rels"];
  parts.erase("xl/workbook.xml");
  parts.erase("xl/_rels/workbook.xml.rels");
  replace_all(parts["_rels/.rels"], "\"xl/workbook.xml\"", "\"xl/book.xml\"");
  // The content types list parts by absolute name, and openpyxl finds the workbook there, so that
  // entry has to move along with the relationship or openpyxl could not open the file.
  replace_all(parts["[Content_Types].xml"], "\"/xl/workbook.xml\"", "\"/xl/book.xml\"");
  const std::string path = dir.filePath("book.xlsx").toStdString();
  write_zip(path, parts);
  test::read_back(path);
  // The dumps are compared whole, so a sheet or a cell that got lost with the move would show, and
  // not only those of the first sheet.
  EXPECT_EQ(test::our_dump(path), test::our_dump(written));
}

}  // namespace
}  // namespace orv::xlsx_reader

namespace orv::xlsx_reader {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator and checks take time and memory of their own.
constexpr bool kBoundsMeasured = false;
#else
constexpr bool kBoundsMeasured = true;
#endif

// A "Vm..." figure of /proc/self/status [MB].
double status_mb(const std::string& field) {
  // The lines have the form "VmRSS:   1234 kB": the colon in the match keeps one field from being
  // taken for another with the same beginning, stod skips the blanks and stops before the unit,
  // and 1024 turns kB into MB. A field that is not there gives -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return -1;
}

// Adds the time in the program and the time in the system on its behalf, so that work moved into
// system calls is counted too.
double cpu_seconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// outcome(path), read in a child process, with the CPU time and the peak memory that the
// reading took.
struct Measured {
  // The -1 of the other two fields stands for not measured. A reading that could not be measured
  // is reported as a failure where that happens, since -1 would pass any upper bound.
  std::string outcome;
  double cpu_s = -1;
  double peak_mb = -1;
};

// The reading runs in a process of its own because the peak of memory belongs to a whole process:
// what earlier cases used would hide what this one takes. A crash or a runaway then also ends the
// child alone. The child sends two figures and the outcome through a pipe; the parent reads them,
// waits for its end and takes them apart.
Measured measured_outcome(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t pid = ::fork();
  // When fork fails, pid is -1 and this block is passed over. The parent's code below then finds
  // the pipe closed at once and reports the failure where it checks pid.
  if (pid == 0) {
    ::close(fds[0]);
    // Counted in seconds of CPU and set as both limits, so the system ends the child by a signal.
    // The parent sees that it did not exit by itself and records a failure, and the test does not
    // hang.
    const rlimit cpu{20, 20};  // a runaway reading ends here
    ::setrlimit(RLIMIT_CPU, &cpu);
    // The memory that the parent freed goes back, so that the reading takes its own, and the
    // peak starts afresh.
    ::malloc_trim(0);
    // Writing "5" to this file sets the peak that Linux keeps for the process back to what it uses
    // now. The stream is a temporary, so it is flushed and closed at the end of the line, before
    // the next figure is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    // What the child already has in memory from its parent, large test texts included, is taken
    // off the peak afterwards, so only what the reading added is left.
    const double before_mb = status_mb("VmRSS");
    rusage start{}, end{};
    ::getrusage(RUSAGE_SELF, &start);
    const std::string text = outcome(path);
    ::getrusage(RUSAGE_SELF, &end);
    // The figures stand on the first line and the outcome after it, as the outcome may hold blanks
    // and line breaks of its own.
    const std::string report = fmt::format("{} {}\n{}", cpu_seconds(end) - cpu_seconds(start),
                                           status_mb("VmHWM") - before_mb, text);
    for (std::size_t at = 0; at < report.size();) {
      // A pipe may take only part of what it is given, so the rest is written in further rounds
      // until the report is out.
      const ssize_t n = ::write(fds[1], report.data() + at, report.size() - at);
      // _exit ends the child here without going back into the test and without flushing output
      // buffers copied from the parent, which would print their content twice. The status 2 makes
      // the parent throw the half report away.
      if (n <= 0) ::_exit(2);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  // The parent reads up to the end of the pipe before it waits for the child. The other way round,
  // a child with a report larger than the pipe holds would wait for a reader while the parent
  // waited for the child. The end is seen only because the parent has closed its own writing side.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // pid comes first in the check: after a failed fork `status` is still 0 and would look like a
  // clean end. A child ended by a signal, as by the CPU limit, fails the second condition.
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the reading ended with status " << status;
    return {};
  }
  Measured m;
  std::istringstream in(report);
  in >> m.cpu_s >> m.peak_mb;
  // Skips the line break after the figures, so that it does not become the first character of the
  // outcome.
  in.ignore(1);
  // The rest up to a NUL byte is taken as one text, which keeps line breaks inside the outcome.
  std::getline(in, m.outcome, '\0');
  return m;
}

std::string repeated(const std::string& s, std::size_t times) {
  std::string out;
  // The full length is known, so the memory is taken once; strings of 30 MiB would otherwise be
  // copied again and again as they grow.
  out.reserve(s.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

// `count` copies of `pattern`, each with its own number in place of its "{:x}".
std::string numbered(const std::string& pattern, int count) {
  std::string out;
  // The pattern is known only at run time, which fmt::runtime says. Numbers run from 0 to count -
  // 1 in hexadecimal, which keeps millions of names short. A pattern that needs its number twice
  // writes "{0:x}" in both places, and any other brace in it would have to be doubled.
  for (int i = 0; i < count; ++i) out += fmt::format(fmt::runtime(pattern), i);
  return out;
}

// A value of more than 80 characters as a refusal quotes it: its first 80 and its length.
std::string cut(const std::string& first80, std::size_t characters) {
  // The caller gives the first 80 characters and the length of the whole value, counted in
  // characters and not in bytes: 30 MiB of no-break spaces in ISO-8859-1 are quoted with that
  // count although they take twice as many bytes in UTF-8.
  return fmt::format("'{}\u2026' ({} characters)", first80, characters);
}

// The workbook at `path`, read in a child process, gives `expected` (as outcome() gives it) in a
// short message, within 2 s of CPU and 200 MB.
void expect_within_bounds(const std::string& name, const std::string& path,
                          const std::string& expected) {
  const Measured m = measured_outcome(path);
  EXPECT_EQ(m.outcome, expected);
  // Holds for cells and refusals alike: a message must not carry a name or value of megabytes with
  // it, even if it is otherwise right.
  EXPECT_LE(m.outcome.size(), 300u);
  // The outcome is checked in every build, the time and the memory only where the figures are the
  // reader's own.
  if (kBoundsMeasured) {
    EXPECT_LT(m.cpu_s, 2.0);
    EXPECT_LT(m.peak_mb, 200.0);
  }
  // Printed for every case, passed or not, so that one can see how far a case is from the bounds
  // before it fails.
  std::printf("%-64s %5.2f s %6.1f MB %4zu bytes\n", name.c_str(), m.cpu_s, m.peak_mb,
              m.outcome.size());
}

// Workbooks crafted so that one element, one value or a document type's declarations buy
// seconds or hundreds of megabytes: each is read or refused within 2 s of CPU and 200 MB, its
// refusal naming the part and what is wrong in a short message.
TEST(XlsxReader, crafted_workbooks_are_read_or_refused_within_bounds) {
  QTemporaryDir dir;
  const std::string sheet_part = "refused: its part 'xl/worksheets/data.xml' has ";
  const std::string document_type =
      "a document type declaration, which workbook parts do not have (line 1)";
  const std::string too_many =
      "more attributes, names or namespace declarations than the reader allows (line 1)";
  const std::string texts = "refused: its texts take more than the 32 MiB allowed";
  const std::string cells = "<row><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>";
  const std::string read = "A1 'Altitude (m)', B1 1";
  // 30 MiB in one value leaves room for the rest of the workbook under the 32 MiB that may be
  // unpacked, so the reader has to deal with the value and cannot refuse the size alone.
  const std::size_t m30 = 30 * kMiB;
  const std::string z80(80, 'z');
  // The sample workbook with the worksheet part that `xml` makes when its case is read: the
  // cases are large, and made one at a time.
  const auto sheet_with = [](std::function<std::string()> xml) {
    // Gives a maker and not the parts: `xml` runs only when its case is read, so the table holds
    // functions and not gigabytes of text.
    return [xml] {
      Parts p = sample_parts();
      p[kSheetPart] = xml();
      return p;
    };
  };
  // Here the declarations and the rows are built with the table and kept in the function, which is
  // affordable as they are about 1 or 2 MiB each; the document joined from them is made later.
  const auto declaring = [&](const std::string& declarations, const std::string& rows) {
    return sheet_with(
        [=] { return worksheet(rows, "<!DOCTYPE worksheet [" + declarations + "]>"); });
  };
  // A worksheet in ISO-8859-1 of the rows that `rows` makes.
  const auto latin1 = [&](std::function<std::string()> rows) {
    return sheet_with(
        [rows] { return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + worksheet(rows()); });
  };
  // As the letters double in size when they become UTF-8, a text of 30 MiB in the part is one of
  // 60 MiB in memory. The part passes the unpacked limit and the text must be stopped by the limit
  // on texts.
  const std::string e30(m30, '\xe9');  // e acute in ISO-8859-1, two bytes in UTF-8
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  struct Case {
    std::string name;
    std::function<Parts()> parts;  // made for its case alone: they are large
    std::string expected;
  };
  // The expected refusals quote a long value by its first 80 characters and its length. The target
  // of 15 M segments resolves to "xl/" and 30 MiB of "a/" without the last slash: its first 80
  // characters are "xl/", 38 times "a/" and an "a", and its length is 3 + 30 MiB - 1. Plain
  // content of the same size that the reader has no use for, such as a comment or an unknown
  // attribute, is no reason to refuse.
  std::vector<Case> cases = {
      {"a namespace default of 1 MiB on 10,000 elements",
       declaring("<!ATTLIST row xmlns CDATA \"" + std::string(kMiB - 10, 'u') + "\">",
                 repeated("<row/>", 10000)),
       sheet_part + document_type},
      {"a prefixed namespace default of 1 MiB on 2,000 elements",
       declaring("<!ATTLIST row xmlns:p CDATA \"" + std::string(kMiB - 10, 'u') + "\">",
                 repeated("<row/>", 2000)),
       sheet_part + document_type},
      {"a cell type default of 1 MiB on 100,000 cells without a value",
       declaring("<!ATTLIST c t CDATA \"" + std::string(kMiB - 10, 'u') + "\">",
                 "<row>" + repeated("<c/>", 100000) + "</row>"),
       sheet_part + document_type},
      {"100,000 empty defaults on 10,000 rows",
       declaring("<!ATTLIST row" + numbered(" a{:x} CDATA ''", 100000) + ">",
                 repeated("<row/>", 10000)),
       sheet_part + document_type},
      {"a sheet name default of 1 MiB on 256 sheets",
       [&] {
         // One default name of 1 MiB taken by 256 sheets without a name of their own would come to
         // 256 MiB of names from a part of about 1 MiB.
         Parts p = sample_parts();
         std::string sheets, rels;
         for (int i = 1; i <= 256; ++i) {
           sheets += fmt::format("<sheet sheetId=\"{0}\" r:id=\"rId{0}\"/>", i);
           rels += fmt::format(
               "<Relationship Id=\"rId{}\" Type=\"{}worksheet\" Target=\"worksheets/data.xml\"/>",
               i, rel);
         }
         p["xl/workbook.xml"] = "<!DOCTYPE workbook [<!ATTLIST sheet name CDATA \"" +
                                std::string(kMiB - 10, 'n') + "\">]><workbook " + kNs +
                                "><sheets>" + sheets + "</sheets></workbook>";
         p["xl/_rels/workbook.xml.rels"] =
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
             "relationships\">" +
             rels + "</Relationships>";
         return p;
       },
       "refused: its part 'xl/workbook.xml' has " + document_type},
      {"a start tag of 1.8 M attributes", sheet_with([&] {
         // Each attribute has a name of its own, so they are all valid XML; the number of them in
         // one tag is what is refused. The case with one name repeated gets the same message and
         // not that of a duplicate attribute.
         return worksheet("<row><c r=\"A1\"" + numbered(" a{:x}=\"\"", 1800000) +
                          "><v>1</v></c></row>");
       }),
       sheet_part + too_many},
      {"a start tag of 1 M namespace declarations", sheet_with([&] {
         return worksheet("<row><c r=\"A1\"" + numbered(" xmlns:p{:x}=\"u\"", 1000000) +
                          "><v>1</v></c></row>");
       }),
       sheet_part + too_many},
      {"a start tag of 6 M attributes of one name", sheet_with([&] {
         return worksheet("<row><c" + repeated(" a=\"\"", 6000000) + "><v>1</v></c></row>");
       }),
       sheet_part + too_many},
      {"3 M elements of as many names",
       sheet_with([&] { return worksheet(numbered("<x{:x}/>", 3000000)); }), sheet_part + too_many},
      {"a relationship target of 15 M path segments",
       [&] {
         Parts p = sample_parts();
         p["xl/workbook.xml"] = std::string("<workbook ") + kNs +
                                "><sheets><sheet name=\"Data\" r:id=\"rId7\"/></sheets></workbook>";
         p["xl/_rels/workbook.xml.rels"] =
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
             "relationships\"><Relationship Id=\"rId7\" Type=\"" +
             rel + "worksheet\" Target=\"" + repeated("a/", 15 * kMiB) + "\"/></Relationships>";
         return p;
       },
       "refused: it has no part " + cut("xl/" + repeated("a/", 38) + "a", 3 + 30 * kMiB - 1)},
      {"a number of 1 MiB", sheet_with([&] {
         return worksheet("<row><c r=\"A1\"><v>" + std::string(kMiB, 'z') + "</v></c></row>");
       }),
       sheet_part + "a bad number " + cut(z80, kMiB) + " in cell A1 (line 1)"},
      {"a number of 30 MiB", sheet_with([&] {
         return worksheet("<row><c r=\"A1\"><v>" + std::string(m30, 'z') + "</v></c></row>");
       }),
       sheet_part + "a bad number " + cut(z80, m30) + " in cell A1 (line 1)"},
      {"a truth value of 30 MiB", sheet_with([&] {
         return worksheet("<row><c r=\"A1\" t=\"b\"><v>" + std::string(m30, 'z') +
                          "</v></c></row>");
       }),
       sheet_part + "a bad boolean " + cut(z80, m30) + " in cell A1 (line 1)"},
      {"an index of 30 MiB", sheet_with([&] {
         return worksheet("<row><c r=\"A1\" t=\"s\"><v>" + std::string(m30, 'z') +
                          "</v></c></row>");
       }),
       sheet_part + "a shared string index " + cut(z80, m30) + " out of range in cell A1 (line 1)"},
      {"a cell type of 30 MiB", sheet_with([&] {
         return worksheet("<row><c r=\"A1\" t=\"" + std::string(m30, 'z') +
                          "\"><v>1</v></c></row>");
       }),
       sheet_part + "an unknown cell type " + cut(z80, m30) + " in cell A1 (line 1)"},
      {"a cell reference of 30 MiB", sheet_with([&] {
         return worksheet("<row><c r=\"" + std::string(m30, 'z') + "\"><v>1</v></c></row>");
       }),
       sheet_part + "a bad cell reference " + cut(z80, m30) + " (line 1)"},
      {"a row number of 30 MiB", sheet_with([&] {
         return worksheet("<row r=\"" + std::string(m30, '9') + "\"><c><v>1</v></c></row>");
       }),
       sheet_part + "a bad row number " + cut(std::string(80, '9'), m30) + " (line 1)"},
      {"an element of a name of 30 MiB inside a value", sheet_with([&] {
         return worksheet("<row><c r=\"A1\"><v>1<" + std::string(m30, 'z') + "/></v></c></row>");
       }),
       sheet_part + "an element " + cut(z80, m30) + " inside the value of cell A1 (line 1)"},
      {"an element of a name of 30 MiB inside a shared text",
       [&] {
         Parts p = sample_parts();
         p[kStringsPart] = std::string("<sst ") + kNs + "><si><t>a<" + std::string(m30, 'z') +
                           "/></t></si></sst>";
         return p;
       },
       "refused: its part 'xl/sharedStrings.xml' has an element " + cut(z80, m30) +
           " inside a text (line 1)"},
      {"an encoding of a name of 30 MiB", sheet_with([&] {
         return "<?xml version=\"1.0\" encoding=\"" + std::string(m30, 'z') + "\"?>" +
                worksheet(cells);
       }),
       "refused: its part 'xl/worksheets/data.xml' is in the encoding " + cut(z80, m30) +
           ", which is not read (UTF-8, UTF-16, ISO-8859-1 and US-ASCII are)"},
      {"a sheet of a name of 30 MiB that names no part",
       [&] {
         Parts p = sample_parts();
         p["xl/workbook.xml"] = std::string("<workbook ") + kNs + "><sheets><sheet name=\"" +
                                std::string(m30, 'z') + "\" r:id=\"rIdNone\"/></sheets></workbook>";
         return p;
       },
       "refused: the sheet " + cut(z80, m30) + " names no part of the workbook"},
      {"a formula's text result of 30 MiB in ISO-8859-1",
       latin1([&] { return "<row><c t=\"str\"><v>" + e30 + "</v></c></row>"; }), texts},
      {"an inline text of 30 MiB in ISO-8859-1",
       latin1([&] { return "<row><c t=\"inlineStr\"><is><t>" + e30 + "</t></is></c></row>"; }),
       texts},
      {"a shared text of 30 MiB in ISO-8859-1",
       [&] {
         Parts p = sample_parts();
         p[kStringsPart] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><sst " +
                           std::string(kNs) + "><si><t>" + e30 + "</t></si></sst>";
         return p;
       },
       texts},
      {"a row number of 30 MiB of no-break spaces in ISO-8859-1",
       latin1([&] { return "<row r=\"" + std::string(m30, '\xa0') + "\"><c><v>1</v></c></row>"; }),
       sheet_part + "a bad row number " + cut(repeated("\u00a0", 80), m30) + " (line 1)"},
      {"a number of 30 MiB of no-break spaces in ISO-8859-1",
       latin1([&] { return "<row><c><v>" + std::string(m30, '\xa0') + "</v></c></row>"; }), texts},
      {"a comment of 30 MiB",
       sheet_with([&] { return worksheet(cells + "<!--" + std::string(m30, 'x') + "-->"); }), read},
      {"an attribute value of 30 MiB", sheet_with([&] {
         return worksheet("<row x=\"" + std::string(m30, 'x') +
                          "\"><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>");
       }),
       read},
      {"an element of a name of 30 MiB",
       sheet_with([&] { return worksheet("<x" + std::string(m30, 'x') + "/>" + cells); }), read},
  };
  // Row numbers written long, padded with ASCII white space, zeros, a "+" or a byte order
  // mark: read as QString::toULongLong reads them.
  const std::string zeros(100, '0'), blanks(100, ' ');
  // The list mixes numbers in range with ones that are not: "7" followed by 100 zeros overflows,
  // zeros alone give row 0, 1048576 is the last row and 1048577 one too many, and blanks between
  // digits, a double plus or a minus make no number.
  for (const std::string& number :
       {"+" + zeros + "7", blanks + "7\t", "\xEF\xBB\xBF" + blanks + "+07",
        "\xEF\xBB\xBF\xEF\xBB\xBF" + zeros + "7", "7" + zeros, zeros, blanks + "+" + blanks + "7",
        "\t\n" + zeros + "1048576 ", zeros + "1048577", zeros + "7" + blanks + "7",
        "++" + zeros + "7", blanks + "-" + zeros + "7"}) {
    bool ok = false;
    // The outcome expected comes from Qt's own conversion, which sets `ok` to false for junk and
    // for overflow, so the cases follow that function and not a second set of rules written here.
    const qulonglong n = QString::fromStdString(number).toULongLong(&ok);
    // The name takes the last eight bytes, which needs a number of at least eight; each in the
    // list has more than a hundred. The number is copied into the maker, as the loop variable is
    // gone when the case runs.
    cases.push_back(
        {"a row number of " + std::to_string(number.size()) + " bytes ending " +
             number.substr(number.size() - 8),
         sheet_with(
             [number] { return worksheet("<row r=\"" + number + "\"><c><v>1</v></c></row>"); }),
         ok && n >= 1 && n <= MAX_ROWS
             ? fmt::format("A{} 1", n)
             : sheet_part + "a bad row number " + xlsx_values::in_quotes(number) + " (line 1)"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath("crafted.xlsx").toStdString();
    std::filesystem::remove(path);
    // The parts are made as an argument, so those of one case are freed before the next case is
    // read.
    write_zip(path, c.parts());
    expect_within_bounds(c.name, path, c.expected);
  }
}

// The sample's parts as zip entries, after `empty` empty entries.
Entries after_empty_entries(std::size_t empty, const Parts& parts) {
  Entries out;
  out.reserve(empty + parts.size());
  // The names begin with "e/" and a number in hexadecimal, so none of them is the name of a
  // workbook part.
  for (std::size_t i = 0; i < empty; ++i) out.emplace_back(fmt::format("e/{:x}", i), "");
  // The real parts come last, so whoever looks for one by going through the archive in order
  // passes all the empty entries first.
  out.insert(out.end(), parts.begin(), parts.end());
  return out;
}

// The sample with a workbook of `count` sheets that all name the worksheet part, and its
// shared strings.
Parts sheets_naming_one_part(int count) {
  // Sheets S1 to S`count` have the ids rId1 to rId`count`, all with the sample's data sheet as
  // their target. No part is added to the sample's seven, only two are replaced, which the case
  // with exactly 65,535 entries counts on.
  Parts p = sample_parts();
  std::string sheets, rels;
  for (int i = 1; i <= count; ++i) {
    sheets += fmt::format("<sheet name=\"S{0}\" sheetId=\"{0}\" r:id=\"rId{0}\"/>", i);
    rels += fmt::format(
        "<Relationship Id=\"rId{}\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
        "2006/relationships/worksheet\" Target=\"worksheets/data.xml\"/>",
        i);
  }
  p["xl/workbook.xml"] =
      std::string("<workbook ") + kNs + "><sheets>" + sheets + "</sheets></workbook>";
  p["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      rels +
      "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  return p;
}

// Workbooks crafted so that the work grows with the length of one namespace name, with the
// count of zip entries or of small things (empty shared texts, relationships), or that hold a
// name or target of megabytes: each read or refused within 2 s of CPU and 200 MB, its refusal
// naming the part and the cause in a short message.
TEST(XlsxReader, long_names_many_entries_and_many_small_things_are_read_or_refused_within_bounds) {
  QTemporaryDir dir;
  const std::string office = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string package = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string sheet_part = "refused: its part 'xl/worksheets/data.xml' has ";
  const std::string long_namespace = "a namespace name of more than the 1000 characters allowed";
  const std::string names =
      "refused: its sheet names and relationships take more than the 32 MiB allowed";
  const std::string cells = "<row><c t=\"s\"><v>0</v></c><c><v>1</v></c></row>";
  const std::string read = "A1 'Altitude (m)', B1 1";
  // The longer name is far past the 1000 characters that a namespace name may have and the shorter
  // one is just at the limit, so it must be accepted.
  const std::string u1(kMiB, 'u'), u1000(1000, 'u');
  // 31 MiB in the part and 62 MiB as UTF-8, so that the part can be unpacked and only the text
  // made from it is too large.
  const std::string e31(31 * kMiB, '\xe9');  // e acute in ISO-8859-1, two bytes in UTF-8
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  const std::string sample_path = dir.filePath("sample.xlsx").toStdString();
  write_zip(sample_path, sample_parts());
  const std::string sample = outcome(sample_path);
  // Turns a maker of parts into a maker of entries. The cases with repeated names need the list
  // form, and this lets the others go through the same table.
  const auto entries = [](std::function<Parts()> parts) {
    return [parts] {
      const Parts p = parts();
      return Entries(p.begin(), p.end());
    };
  };
  // The sample with the worksheet that `xml` makes.
  const auto sheet_with = [&](std::function<std::string()> xml) {
    return entries([xml] {
      Parts p = sample_parts();
      p[kSheetPart] = xml();
      return p;
    });
  };
  // A worksheet whose root element declares `declarations`, of the rows that `rows` makes.
  const auto declaring = [&](std::string declarations, std::function<std::string()> rows) {
    // `declarations` goes into the root element as the only declarations there, so the worksheet
    // has a default namespace only if the case gives one.
    return sheet_with([=] {
      return "<worksheet " + declarations + "><sheetData>" + rows() + "</sheetData></worksheet>";
    });
  };
  // The sample whose part `part` has a default namespace of 1 MiB more and 50,000 elements
  // more.
  const auto long_namespace_in = [&](std::string part) {
    return entries([=] {
      Parts p = sample_parts();
      std::string& xml = p[part];
      // The 7 is the length of the text searched for, so the letters go in right after the opening
      // quote and lengthen the namespace name that is there. The name then also differs from the
      // usual one, but its length is refused first.
      xml.insert(xml.find("xmlns=\"") + 7, u1);
      // Placed before the last closing tag, that of the root, which is searched for after the
      // first insertion because that one has moved it.
      xml.insert(xml.rfind("</"), repeated("<x/>", 50000));
      return p;
    });
  };
  // The workbook relationships of the sample in ISO-8859-1, with the relationships that
  // `extra` writes after its own.
  const auto workbook_rels_with = [&](std::function<std::string()> extra) {
    return entries([=] {
      Parts p = sample_parts();
      std::string& rels = p["xl/_rels/workbook.xml.rels"];
      rels.insert(rels.rfind("</Relationships>"), extra());
      // The sample's declaration up to its "?>" gives way to one that names ISO-8859-1. Without it
      // the part would be taken as UTF-8, in which a run of the byte E9 is not valid, and the part
      // would be refused for that.
      rels.replace(0, rels.find("?>") + 2, latin1);
      return p;
    });
  };
  // The sample with the shared strings `count` times `si`, and a sheet of two cells, the
  // first with the first of them.
  const auto shared_strings_of = [&](std::string si, std::size_t count) {
    return entries([=] {
      Parts p = sample_parts();
      // The second cell holds a number, so the outcome shows that the sheet was read on after the
      // shared text; only the first of the many shared strings is used by a cell.
      p[kSheetPart] = worksheet(cells);
      p[kStringsPart] = "<sst>" + repeated(si, count) + "</sst>";
      return p;
    });
  };
  // `entries` keeps order and repeated names, which a map of parts cannot.
  struct Case {
    std::string name;
    std::function<Entries()> entries;  // made for its case alone: they are large
    std::string expected;
  };
  // Namespace names are limited in length and also in total for attributes: 11,718 elements with
  // 256 attributes each are 2,999,808 names, and at 73 characters that is about 209 MiB, over the
  // 128 MiB allowed. 7,500,000 elements in a namespace of 1000 characters are read, so elements do
  // not count there. For zip entries 65,535 is the most allowed, reached by 65,528 empty ones and
  // the seven parts.
  const std::vector<Case> cases = {
      {"a default namespace of 1 MiB on 50,000 rows of a number",
       declaring("xmlns=\"" + u1 + "\"",
                 [] { return repeated("<row><c><v>1</v></c></row>", 50000); }),
       sheet_part + long_namespace + " (line 1)"},
      {"a default namespace of 1 MiB on 300,000 elements",
       declaring("xmlns=\"" + u1 + "\"", [] { return repeated("<x/>", 300000); }),
       sheet_part + long_namespace + " (line 1)"},
      {"a default namespace of 16 MiB on 100,000 elements",
       declaring("xmlns=\"" + std::string(16 * kMiB, 'u') + "\"",
                 [] { return repeated("<x/>", 100000); }),
       sheet_part + long_namespace + " (line 1)"},
      {"2,000 cells with an attribute in a namespace of 1 MiB",
       declaring("xmlns:p=\"" + u1 + "\"",
                 [] { return "<row>" + repeated("<c p:s=\"1\"><v>1</v></c>", 2000) + "</row>"; }),
       sheet_part + long_namespace + " (line 1)"},
      {"3,000 attributes of one cell in a namespace of 300 KiB declared on it", sheet_with([&] {
         return worksheet("<row><c xmlns:p=\"" + std::string(300 * 1024, 'u') + "\"" +
                          numbered(" p:a{:x}=\"\"", 3000) + "><v>1</v></c></row>");
       }),
       sheet_part + long_namespace + " (line 1)"},
      {"3,000 attributes of one cell in a namespace of 1,000 characters",
       declaring(
           "xmlns:p=\"" + u1000 + "\"",
           [] { return "<row><c" + numbered(" p:a{:x}=\"\"", 3000) + "><v>1</v></c></row>"; }),
       "A1 1"},
      {"60,000 attributes of one cell in a namespace of 1,000 characters",
       declaring(
           "xmlns:p=\"" + u1000 + "\"",
           [] { return "<row><c" + numbered(" p:a{:x}=\"\"", 60000) + "><v>1</v></c></row>"; }),
       sheet_part +
           "more attributes, names or namespace declarations than the reader allows (line 1)"},
      {"a namespace of 1,000 characters on 7,500,000 elements",
       declaring("xmlns=\"" + u1000 + "\"", [&] { return cells + repeated("<x/>", 7500000); }),
       read},
      {"3,000,000 attributes in a namespace of 1,000 characters",
       declaring("xmlns:p=\"" + u1000 + "\"",
                 [&] {
                   return cells +
                          repeated("<x" + numbered(" p:a{:x}=''", 256) + "/>", 3000000 / 256);
                 }),
       sheet_part +
           "attributes in namespaces whose names take more than the 128 MiB allowed (line 1)"},
      {"3,000,000 attributes in a namespace of 73 characters",
       declaring("xmlns:p=\"" + std::string(73, 'u') + "\"",
                 [&] {
                   return cells +
                          repeated("<x" + numbered(" p:a{:x}=''", 256) + "/>", 3000000 / 256);
                 }),
       sheet_part +
           "attributes in namespaces whose names take more than the 128 MiB allowed (line 1)"},
      {"a namespace of 1 MiB in the package relationships", long_namespace_in("_rels/.rels"),
       "refused: its part '_rels/.rels' has " + long_namespace + " (line 1)"},
      {"a namespace of 1 MiB in the workbook", long_namespace_in("xl/workbook.xml"),
       "refused: its part 'xl/workbook.xml' has " + long_namespace + " (line 1)"},
      {"a namespace of 1 MiB in the workbook relationships",
       long_namespace_in("xl/_rels/workbook.xml.rels"),
       "refused: its part 'xl/_rels/workbook.xml.rels' has " + long_namespace + " (line 1)"},
      {"a namespace of 1 MiB in the shared strings", long_namespace_in(kStringsPart),
       "refused: its part 'xl/sharedStrings.xml' has " + long_namespace + " (line 1)"},
      {"100,000 empty zip entries before the parts",
       [] { return after_empty_entries(100000, sample_parts()); },
       "refused: it has more than the 65535 zip entries allowed"},
      {"65,535 zip entries, 256 sheets naming one part",
       [] { return after_empty_entries(65535 - 7, sheets_naming_one_part(256)); }, sample},
      {"60,000 zip entries of the worksheet's name, the first read, 256 sheets naming it",
       [] {
         // The worksheet of the first entry is given the number 7 and 60,000 entries of the same
         // name follow with empty ones. The outcome "A1 7" shows that the first entry of a name is
         // the one read, for each of the 256 sheets.
         Entries e = after_empty_entries(0, sheets_naming_one_part(256));
         for (auto& [name, data] : e) {
           if (name == kSheetPart) data = worksheet("<row><c><v>7</v></c></row>");
         }
         for (int i = 0; i < 60000; ++i) e.emplace_back(kSheetPart, worksheet(""));
         return e;
       },
       "A1 7"},
      {"6,700,000 empty shared strings", shared_strings_of("<si/>", 6700000), "A1 '', B1 1"},
      {"1,900,000 shared strings of one character", shared_strings_of("<si><t>a</t></si>", 1900000),
       "A1 'a', B1 1"},
      {"a workbook target of 31 MiB in ISO-8859-1", entries([&] {
         // The name is held as the target of a relationship, so it counts with the sheet names and
         // relationships and not with the texts of cells, which have a limit and a message of
         // their own.
         Parts p = sample_parts();
         p["_rels/.rels"] = latin1 + "<Relationships xmlns=\"" + package +
                            "\"><Relationship Id=\"rId1\" Type=\"" + office +
                            "officeDocument\" Target=\"" + e31 + "\"/></Relationships>";
         return p;
       }),
       names},
      {"a sheet name of 31 MiB in ISO-8859-1", entries([&] {
         Parts p = sample_parts();
         p["xl/workbook.xml"] = latin1 + "<workbook " + kNs + "><sheets><sheet name=\"" + e31 +
                                "\" r:id=\"rId7\"/></sheets></workbook>";
         return p;
       }),
       names},
      {"a relationship type of 31 MiB in ISO-8859-1", workbook_rels_with([&] {
         // A long type is read without harm, whereas a target or an id of the same length in the
         // next cases is refused: only those two are counted against the limit on names.
         return "<Relationship Id=\"rId99\" Type=\"" + e31 + "\" Target=\"a.xml\"/>";
       }),
       sample},
      {"a relationship target of 31 MiB in ISO-8859-1", workbook_rels_with([&] {
         return "<Relationship Id=\"rId99\" Type=\"t\" Target=\"" + e31 + "\"/>";
       }),
       names},
      {"a relationship id of 31 MiB in ISO-8859-1", workbook_rels_with([&] {
         return "<Relationship Id=\"" + e31 + "\" Type=\"t\" Target=\"a.xml\"/>";
       }),
       names},
      {"256 sheets naming one relationship of a target of 30 MiB", entries([&] {
         // One relationship is shared by 256 sheets, so its target of 30 MiB is counted once and
         // stays under the limit on names. A copy for each sheet would take 7.5 GiB; the refusal
         // has to come from the part that is not there, named by "xl/" and the first 77 letters.
         Parts p = sheets_naming_one_part(1);
         std::string sheets;
         for (int i = 1; i <= 256; ++i)
           sheets += fmt::format("<sheet name=\"S{}\" r:id=\"rId1\"/>", i);
         p["xl/workbook.xml"] =
             std::string("<workbook ") + kNs + "><sheets>" + sheets + "</sheets></workbook>";
         replace_all(p["xl/_rels/workbook.xml.rels"], "\"worksheets/data.xml\"",
                     "\"" + std::string(30 * kMiB, 'a') + "\"");
         return p;
       }),
       "refused: it has no part " + cut("xl/" + std::string(77, 'a'), 30 * kMiB + 3)},
      {"600,000 relationships", workbook_rels_with([] {
         return numbered("<Relationship Id=\"x{:x}\" Type=\"t\" Target=\"a\"/>", 600000);
       }),
       sample},
      {"150,000 relationships of the shared strings naming one part", workbook_rels_with([&] {
         // The ids begin with "s" and so sort after the sample's "rId9": the one taken is among
         // these, and as they all name the same part the outcome is the sample's.
         return numbered("<Relationship Id=\"s{:x}\" Type=\"" + office +
                             "sharedStrings\" Target=\"sharedStrings.xml\"/>",
                         150000);
       }),
       sample},
      {"150,000 workbook relationships without a part before the one with it", entries([&] {
         Parts p = sample_parts();
         // The number is needed twice, in the id and in the target, hence the "{0:x}". The only
         // relationship whose part exists stands last, so 150,000 names are looked up in vain
         // before it, and those lookups have to be cheap.
         p["_rels/.rels"] = "<Relationships xmlns=\"" + package + "\">" +
                            numbered("<Relationship Id=\"m{0:x}\" Type=\"" + office +
                                         "officeDocument\" Target=\"xl/m{0:x}.xml\"/>",
                                     150000) +
                            "<Relationship Id=\"rId1\" Type=\"" + office +
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
         return p;
       }),
       sample},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath("crafted.xlsx").toStdString();
    std::filesystem::remove(path);
    // Written as entries and not through write_zip, whose map would sort them and keep one of each
    // name.
    write_entries(path, c.entries());
    expect_within_bounds(c.name, path, c.expected);
  }
}

}  // namespace
}  // namespace orv::xlsx_reader
