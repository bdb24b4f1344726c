// The check of xls files ahead of libfreexl, on workbooks made byte by byte and on xlwt's.
#include "shell/xls_check.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/error.h"
#include "shell/data_tables.h"
#include "xls_test_support.h"

namespace orv::xls_check {
namespace {

using xls_test::compound_file;
using xls_test::record;
using xls_test::SheetSpec;
using xls_test::workbook_stream;

// The head of a shared-string table of `count` strings.
std::string sst_head(std::uint32_t count) {
  std::string head;
  xls_test::put32(head, count);
  xls_test::put32(head, count);
  return head;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The reader refuses `path` with "Cannot read the workbook '<path>': <message>".
void expect_refused(const std::string& path, const std::string& message) {
  try {
    data_tables::read_workbook(path);
    ADD_FAILURE() << "read a workbook beyond the limits";
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read the workbook '" + path + "': " + message);
  }
}

TEST(XlsCheck, refuses_what_libfreexl_would_misread_or_could_not_hold) {
  std::vector<SheetSpec> many(xlsx_reader::MAX_SHEETS + 1, SheetSpec{"S"});
  struct Case {
    const char* name;
    std::string file;
    std::string refusal;  // empty: the file may be opened
  };
  const std::vector<Case> cases = {
      {"plain BIFF8", compound_file(workbook_stream({1200}, {{"Data", 10, 3}})), ""},
      {"no code page", compound_file(workbook_stream({}, {{"Data", 10, 3}})), ""},
      {"unknown code page", compound_file(workbook_stream({12345}, {{"Data"}})),
       "it names the unknown code page 12345"},
      {"double-byte code page in BIFF8", compound_file(workbook_stream({932}, {{"Data"}})),
       "its code page 932 does not fit its BIFF8 format"},
      {"the same code page twice", compound_file(workbook_stream({1200, 1200}, {{"Data"}})), ""},
      {"a second code page", compound_file(workbook_stream({1200, 1252}, {{"Data"}})),
       "its code page 1252 does not fit its BIFF8 format"},
      {"a sheet of billions of rows and no column",
       compound_file(workbook_stream({1200}, {{"Tall", 4294901760u, 0}})),
       "a sheet of it claims 4294901760 rows, more than BIFF8 allows"},
      {"a sheet of every row", compound_file(workbook_stream({1200}, {{"Tall", 65536, 1}})), ""},
      {"a sheet of one row past the last",
       compound_file(workbook_stream({1200}, {{"Tall", 65537, 1}})),
       "a sheet of it claims 65537 rows, more than BIFF8 allows"},
      {"a sheet of every column", compound_file(workbook_stream({1200}, {{"Wide", 1, 256}})), ""},
      {"a sheet of a column past the last",
       compound_file(workbook_stream({1200}, {{"Wide", 0, 257}})),
       "a sheet of it claims 257 columns, more than BIFF8 allows"},
      {"a cell at the corner of each sheet",
       compound_file(workbook_stream({1200}, {{"A", 65536, 256}, {"B", 65536, 256}})),
       "its sheets span more than the 4000000 cells allowed"},
      {"more sheets than allowed", compound_file(workbook_stream({1200}, many)),
       "it has more than the 256 sheets allowed"},
      {"no workbook stream", compound_file("").replace(0x480, 16, std::string(16, '\0')),
       "it holds no workbook"},
      {"broken chain",
       compound_file(workbook_stream({1200}, {{"Data"}})).replace(0x208, 4, "\0\x01\0\0", 4),
       "its sector chains are broken"},
      {"header only", compound_file("").substr(0, 512), "its sector chains are broken"},
      {"a format longer than its record",
       compound_file(workbook_stream({1200}, {{"Data"}},
                                     record(0x041E, std::string("\xA4\0\xFF\xFF\0General", 12)))),
       "its record 0x041e holds a text longer than itself"},
      {"a sheet name longer than its record",
       compound_file(workbook_stream({1200}, {{"Data"}},
                                     record(0x0085, std::string("\0\0\0\0\0\0\x40\0ab", 10)))),
       "its record 0x0085 holds a text longer than itself"},
      {"a sheet that is not where the workbook says",
       compound_file(workbook_stream({1200}, {{"Data"}},
                                     record(0x0085, std::string("\x77\x77\0\0\0\0\x02\0ab", 10)))),
       "a sheet of it does not begin where the workbook says"},
      {"a record longer than BIFF8 allows",
       compound_file(workbook_stream({1200}, {{"Data"}}, record(0x00EB, std::string(9000, 'x')))),
       "its record 0x00eb is longer than BIFF8 allows"},
      {"a stream that ends inside a record",
       compound_file(workbook_stream({1200}, {{"Data"}}, record(0x00EB, std::string(4200, 'x'))) +
                     std::string("\xEB\0\x40\0abc", 7)),
       "its workbook stream ends inside a record"},
      {"a shared string longer than its table",
       compound_file(workbook_stream({1200}, {{"Data"}},
                                     record(0x00FC, sst_head(1) + std::string("\x32\0\0abc", 6)))),
       "its shared-string table holds texts longer than itself"},
      {"a shared string continued in the next record",
       compound_file(workbook_stream({1200}, {{"Data"}},
                                     record(0x00FC, sst_head(2) + std::string("\x0A\0\0abcde", 8)) +
                                         record(0x003C, std::string("\x01f\0g\0h\0i\0j\0", 11)) +
                                         record(0x003C, std::string("\x02\0\0kl", 5)))),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.file), c.refusal);
  }
}

TEST(XlsCheck, reads_the_streams_of_real_workbooks) {
  // xlwt's workbook keeps its stream in the mini stream.
  std::ifstream in(ORV_TEST_DATA_DIR "/visualizer/sheets.xls", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(refusal(file), "");
  std::string other = file;
  // Its code page record, set to one that does not fit BIFF8.
  const auto at = other.find(std::string("\x42\x00\x02\x00\xB0\x04", 6));
  ASSERT_NE(at, std::string::npos);
  other[at + 4] = '\xE4';
  EXPECT_EQ(refusal(other), "its code page 1252 does not fit its BIFF8 format");
}

// Fields of the compound file's header and directory that libfreexl reads, each set to a
// value the format does not allow, in xlwt's workbook; LibreOffice's passes as it is.
TEST(XlsCheck, refuses_compound_files_whose_header_or_directory_is_damaged) {
  const std::string file = read_file(ORV_TEST_DATA_DIR "/visualizer/sheets.xls");
  ASSERT_EQ(file.size(), 5632u);
  const std::size_t root = 0x1400;  // the directory: sector 9
  const std::size_t book = root + 128;
  const std::string header = "its compound file header is damaged";
  const std::string directory = "its compound file directory is damaged";
  const std::string chains = "its sector chains are broken";
  struct Case {
    const char* name;
    std::size_t at;
    std::string bytes;
    std::string refusal;
  };
  const auto le = [](std::uint32_t v, int size) {
    std::string s;
    for (int i = 0; i < size; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const std::vector<Case> cases = {
      {"as written", 0, "", ""},
      {"a signature not of a compound file", 7, "\xE0", header},
      {"version 4 with 512-byte sectors", 0x1A, le(4, 2), header},
      {"sectors of 1024 bytes", 0x1E, le(10, 2), header},
      {"big-endian byte order", 0x1C, le(0xFEFF, 2), header},
      {"mini sectors of 128 bytes", 0x20, le(7, 2), header},
      {"directory sectors counted in version 3", 0x28, le(1, 4), header},
      {"no allocation table", 0x2C, le(0, 4), header},
      {"more allocation sectors than the file", 0x2C, le(12, 4), header},
      {"an allocation sector listed past the count", 0x50, le(3, 4), header},
      {"an allocation sector counted but not listed", 0x2C, le(2, 4), chains},
      {"a mini stream cut-off of 4095 bytes", 0x38, le(4095, 4), header},
      {"a mini allocation table counted but absent", 0x40, le(1, 4), header},
      {"an allocation chain sector counted but absent", 0x48, le(1, 4), chains},
      {"an allocation chain sector not counted", 0x44, le(5, 4), chains},
      {"a directory beyond the file", 0x30, le(99, 4), chains},
      {"a root name of 65535 bytes", root + 0x40, le(0xFFFF, 2), directory},
      {"a root name of 66 bytes", root + 0x40, le(66, 2), directory},
      {"a root name of an odd length", root + 0x40, le(21, 2), directory},
      {"a root without a name", root + 0x40, le(0, 2), directory},
      {"a name without its terminating zero", root + 20, "x", directory},
      {"a root that is a storage", root + 0x42, le(1, 1), directory},
      {"a stream of an unknown kind", book + 0x42, le(7, 1), directory},
      {"a second root", book + 0x42, le(5, 1), directory},
      {"a colour neither red nor black", book + 0x43, le(2, 1), directory},
      {"a child that is no entry", root + 0x4C, le(4, 4), directory},
      {"a sibling that is no entry", book + 0x48, le(0x10000, 4), directory},
      {"a stream that starts past the table", book + 0x74, le(4096, 4), directory},
      {"a stream larger than the file", book + 0x78, le(0x7FFFFFFF, 4), directory},
      {"an unused entry of a name too long", root + 2 * 128 + 0x40, le(0x100, 2), directory},
      {"an unused entry of another colour", root + 2 * 128 + 0x43, le(7, 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(std::string(file).replace(c.at, c.bytes.size(), c.bytes)), c.refusal);
  }
  // Its workbook stream lies in the mini stream, next to four other streams.
  EXPECT_EQ(refusal(read_file(ORV_TEST_DATA_DIR "/visualizer/sheets_libreoffice.xls")), "");
}

// The workbook that made libfreexl read its root entry's name off its stack.
TEST(XlsCheck, the_reader_refuses_a_directory_name_longer_than_its_entry) {
  std::string file = read_file(ORV_TEST_DATA_DIR "/visualizer/sheets.xls");
  file.replace(0x1440, 2, "\xFF\xFF");
  QTemporaryDir dir;
  const std::string path = dir.filePath("name.xls").toStdString();
  std::ofstream(path, std::ios::binary) << file;
  expect_refused(path, "its compound file directory is damaged");
}

// A real workbook whose number format claims more characters than its record holds, which
// libfreexl would copy from past its buffer.
TEST(XlsCheck, the_reader_refuses_a_text_longer_than_its_record) {
  std::ifstream in(ORV_TEST_DATA_DIR "/visualizer/sheets.xls", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = file.find(std::string("\x1E\x04\x0C\x00\xA4\x00\x07\x00", 8));
  ASSERT_NE(at, std::string::npos);
  file[at + 6] = file[at + 7] = '\xFF';
  QTemporaryDir dir;
  const std::string path = dir.filePath("format.xls").toStdString();
  std::ofstream(path, std::ios::binary) << file;
  expect_refused(path, "its record 0x041e holds a text longer than itself");
}

// A sheet of billions of rows and no cell, which libfreexl opens, is refused before any row
// is read.
TEST(XlsCheck, the_reader_refuses_a_sheet_of_billions_of_rows) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("tall.xls").toStdString();
  std::ofstream(path, std::ios::binary)
      << compound_file(workbook_stream({1200}, {{"Tall", 4294901760u, 0, false}}));
  expect_refused(path, "a sheet of it claims 4294901760 rows, more than BIFF8 allows");
}

TEST(XlsCheck, the_reader_refuses_before_the_library_opens_the_file) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("corners.xls").toStdString();
  std::vector<SheetSpec> sheets;
  for (int i = 0; i < 8; ++i) sheets.push_back({"S" + std::to_string(i), 65536, 256});
  std::ofstream(path, std::ios::binary) << compound_file(workbook_stream({1200}, sheets));
  expect_refused(path, "its sheets span more than the 4000000 cells allowed");
}

TEST(XlsCheck, a_file_above_the_size_allowed_is_refused_unread) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("large.xls").toStdString();
  std::ofstream(path, std::ios::binary) << compound_file(workbook_stream({1200}, {{"Data"}}));
  std::filesystem::resize_file(path, MAX_FILE_BYTES + 1);  // sparse: no disk taken
  expect_refused(path, "it is larger than the 64 MiB allowed");
}

}  // namespace
}  // namespace orv::xls_check
