// Fuzz target: any bytes as a workbook file, read as the 3-D data visualizer reads it. A clear
// refusal is fine; a crash, a sanitizer report, a leak or running past the memory limit is not.
// The bytes are also read as the worksheet part, the shared strings part, the workbook's
// relationships and the package relationships of a small xlsx workbook, so that mutations
// reach the XML; the xlsx reader must give cells in order within its limits, or a refusal that
// names the file.
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/error.h"
#include "export/xlsx_reader.h"
#include "shell/data_tables.h"

namespace {

// One file per process and name, rewritten for every input.
std::string temp_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/orv_fuzz_" + name + "_XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) std::abort();
  ::close(fd);
  return pattern;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Which part of the workbook the input stands for.
enum class As { sheet, strings, workbook_relationships, package_relationships };

// A workbook of one sheet whose part `as` is `xml`.
void write_workbook(const std::string& path, std::string_view xml, As as) {
  const std::string sheet =
      "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
      "</sheetData></worksheet>";
  const std::string strings = "<sst><si><t>a</t></si><si><t>b</t></si></sst>";
  const auto part = [&](As of, std::string otherwise) {
    return as == of ? std::string(xml) : otherwise;
  };
  const std::pair<std::string, std::string> parts[] = {
      {"_rels/.rels", part(As::package_relationships,
                           std::string("<Relationships><Relationship Id=\"r1\" Type=\"") + kRel +
                               "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")},
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"S\" r:id=\"r2\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       part(As::workbook_relationships,
            std::string("<Relationships><Relationship Id=\"r2\" Type=\"") + kRel +
                "worksheet\" Target=\"sheet.xml\"/><Relationship Id=\"r3\" Type=\"" + kRel +
                "sharedStrings\" Target=\"strings.xml\"/></Relationships>")},
      {"xl/sheet.xml", part(As::sheet, sheet)},
      {"xl/strings.xml", part(As::strings, strings)},
  };
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) std::abort();
  for (const auto& [name, data] : parts) {
    if (zipOpenNewFileInZip64(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) !=
            ZIP_OK ||
        zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK) {
      std::abort();
    }
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
}

// Reads `path` with the xlsx reader: a workbook whose sheets hold their cells in order within
// the limits, or a refusal that names the file; anything else aborts.
void check(const std::string& path) {
  using namespace orv::xlsx_reader;
  try {
    std::size_t cells = 0;
    for (const Sheet& s : read_workbook(path).sheets) {
      const auto& all = s.cells();
      cells += all.size();
      for (std::size_t i = 0; i < all.size(); ++i) {
        const Cell& c = all[i];
        const bool ordered =
            i == 0 || all[i - 1].row < c.row || (all[i - 1].row == c.row && all[i - 1].col < c.col);
        if (!ordered || c.row >= s.num_rows() || c.col >= s.num_cols() || c.row >= MAX_ROWS ||
            c.col >= MAX_COLS || c.value.index() == 0) {
          std::fprintf(stderr, "cell %s out of order or bounds\n", cell_name(c.row, c.col).c_str());
          std::abort();
        }
      }
    }
    if (cells > MAX_CELLS) std::abort();
  } catch (const orv::ValueError& e) {
    const std::string head = "Cannot read the workbook '" + path + "': ";
    if (!std::string_view(e.what()).starts_with(head)) {
      std::fprintf(stderr, "refusal without the file's name: %s\n", e.what());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = temp_path("file");
  static const std::string book = temp_path("book");
  write_file(file, data, size);
  try {
    orv::data_tables::read_workbook(file);
  } catch (const orv::Error&) {
  }
  if (size >= 4 && data[0] == 'P' && data[1] == 'K') check(file);
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (const As as :
       {As::sheet, As::strings, As::workbook_relationships, As::package_relationships}) {
    write_workbook(book, xml, as);
    check(book);
  }
  return 0;
}
