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
using xls_test::SheetSpec;
using xls_test::workbook_stream;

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
