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
