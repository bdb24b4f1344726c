// The shared xlsx writer on libxlsxwriter.
#include "export/workbook_writer.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include <dlfcn.h>
#include <fmt/format.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

#include "core/error.h"
#include "export/xlsx_reader.h"

namespace orv::workbook_writer {
namespace {

namespace fs = std::filesystem;

// Switches the calling thread to the "C" numeric locale while it lives: libxlsxwriter
// formats numbers with the C library, which follows the locale.
class CNumericLocale {
 public:
  CNumericLocale() {
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (base == locale_t(0)) return;
    c_ = newlocale(LC_NUMERIC_MASK, "C", base);
    if (c_ == locale_t(0)) {
      freelocale(base);
      return;
    }
    previous_ = uselocale(c_);
  }
  ~CNumericLocale() {
    if (c_ == locale_t(0)) return;
    uselocale(previous_);
    freelocale(c_);
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t c_ = locale_t(0);
  locale_t previous_ = locale_t(0);
};

[[noreturn]] void throw_errno(int err, const std::string& message) {
  const std::string text = message + ": " + std::generic_category().message(err);
  if (err == ENOENT || err == ENOTDIR) throw FileNotFoundError(text);
  if (err == EACCES || err == EPERM || err == EROFS) throw PermissionError(text);
  throw OSError(text);
}

// Creates an empty file of a new name beside `path`, with the permissions a new file gets.
std::string create_temp_beside(const std::string& path) {
  const fs::path target(path);
  if (target.filename().empty()) throw_errno(EISDIR, fmt::format("Cannot write '{}'", path));
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  std::mt19937_64 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        fmt::format(".{}.{:012x}.tmp", target.filename().string(), gen() & 0xffffffffffffULL);
    const std::string temp = (dir / name).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return temp;
    }
    if (errno != EEXIST) throw_errno(errno, fmt::format("Cannot write '{}'", path));
  }
  throw OSError(fmt::format("Cannot write '{}': no free temporary name beside it", path));
}

}  // namespace

Table::Table(std::vector<std::string> columns) : columns_(std::move(columns)) {}

void Table::add_row(std::span<Cell> row) {
  if (row.size() != columns_.size()) {
    throw std::invalid_argument(
        fmt::format("Table: a row of {} cells for {} columns", row.size(), columns_.size()));
  }
  for (Cell& c : row) cells_.push_back(std::move(c));
}

struct WorkbookWriter::Impl {
  lxw_workbook* workbook = nullptr;
  lxw_format* header = nullptr;
};

WorkbookWriter::WorkbookWriter(std::string path)
    : path_(std::move(path)), temp_path_(create_temp_beside(path_)), impl_(new Impl) {
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;  // rows go out in order: streamed, not kept
  impl_->workbook = workbook_new_opt(temp_path_.c_str(), &options);
  if (!impl_->workbook) {
    std::remove(temp_path_.c_str());
    throw OSError(fmt::format("Cannot write '{}': the xlsx writer could not start", path_));
  }
  impl_->header = workbook_add_format(impl_->workbook);
  format_set_bold(impl_->header);
  format_set_border(impl_->header, LXW_BORDER_THIN);
  format_set_align(impl_->header, LXW_ALIGN_CENTER);
  format_set_align(impl_->header, LXW_ALIGN_VERTICAL_TOP);
}

WorkbookWriter::~WorkbookWriter() {
  if (impl_->workbook) lxw_workbook_free(impl_->workbook);
  if (!temp_path_.empty()) std::remove(temp_path_.c_str());
}

void WorkbookWriter::add_sheet(const std::string& name, const Table& table) {
  if (!impl_->workbook) throw ValueError(fmt::format("The workbook '{}' is closed", path_));
  const lxw_error name_error = workbook_validate_sheet_name(impl_->workbook, name.c_str());
  if (name_error != LXW_NO_ERROR) {
    throw ValueError(fmt::format("Invalid sheet name '{}': {}", name, lxw_strerror(name_error)));
  }
  CNumericLocale c_numbers;
  lxw_worksheet* sheet = workbook_add_worksheet(impl_->workbook, name.c_str());
  if (!sheet) throw OSError(fmt::format("Cannot add the sheet '{}' to '{}'", name, path_));
  ++num_sheets_;

  auto check = [&](lxw_error e, lxw_row_t row, lxw_col_t col) {
    if (e != LXW_NO_ERROR) {
      throw OSError(fmt::format("Cannot write cell {} of sheet '{}': {}",
                                xlsx_reader::cell_name(row, col), name, lxw_strerror(e)));
    }
  };
  const auto& columns = table.columns();
  for (lxw_col_t c = 0; c < columns.size(); ++c) {
    check(worksheet_write_string(sheet, 0, c, columns[c].c_str(), impl_->header), 0, c);
  }
  for (std::size_t r = 0; r < table.num_rows(); ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    if (row != r + 1) check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, LXW_ROW_MAX, 0);
    for (lxw_col_t c = 0; c < columns.size(); ++c) {
      const Cell& cell = table.at(r, c);
      switch (cell.kind) {
        case Cell::Kind::empty: break;
        case Cell::Kind::number:
          if (std::isnan(cell.number)) break;
          if (std::isinf(cell.number)) {
            check(worksheet_write_string(sheet, row, c, cell.number > 0 ? "inf" : "-inf", nullptr),
                  row, c);
          } else {
            check(worksheet_write_number(sheet, row, c, cell.number, nullptr), row, c);
          }
          break;
        case Cell::Kind::boolean:
          check(worksheet_write_boolean(sheet, row, c, cell.flag ? 1 : 0, nullptr), row, c);
          break;
        case Cell::Kind::text:
          check(worksheet_write_string(sheet, row, c, cell.text.c_str(), nullptr), row, c);
          break;
      }
    }
  }
}

void WorkbookWriter::close() {
  if (!impl_->workbook) throw ValueError(fmt::format("The workbook '{}' is closed", path_));
  if (num_sheets_ == 0) {
    // libxlsxwriter would save an empty sheet of its own; nothing is written instead.
    lxw_workbook_free(impl_->workbook);
    impl_->workbook = nullptr;
    throw ValueError(fmt::format(
        "Nothing to write: no sheet of the workbook has any rows, so '{}' was not written", path_));
  }
  lxw_error saved;
  {
    CNumericLocale c_numbers;
    saved = workbook_close(impl_->workbook);  // frees the workbook whatever happens
  }
  impl_->workbook = nullptr;
  if (saved != LXW_NO_ERROR) {
    throw OSError(fmt::format("Could not save the workbook '{}': {}", path_, lxw_strerror(saved)));
  }
  std::error_code ec;
  fs::rename(temp_path_, path_, ec);
  if (ec) throw_errno(ec.value(), fmt::format("Could not save the workbook '{}'", path_));
  temp_path_.clear();
}

void WorkbookWriter::close_after_error() noexcept {
  try {
    if (impl_->workbook && num_sheets_ > 0) close();
  } catch (...) {
    // The error already leaving the export is the one reported.
  }
}

}  // namespace orv::workbook_writer

// libxlsxwriter deflates every part at zlib's default level, which takes half the time of a
// large workbook. This definition takes the place of minizip's in the program (libxlsxwriter
// calls it for every part) and asks for the fastest level instead: a workbook of full-precision
// numbers grows by about a third and is written in half the time.
extern "C" int zipOpenNewFileInZip4_64(zipFile file, const char* filename,
                                       const zip_fileinfo* zipfi, const void* extrafield_local,
                                       uInt size_extrafield_local, const void* extrafield_global,
                                       uInt size_extrafield_global, const char* comment, int method,
                                       int level, int raw, int windowBits, int memLevel,
                                       int strategy, const char* password, uLong crcForCrypting,
                                       uLong versionMadeBy, uLong flagBase, int zip64) {
  using Real =
      int (*)(zipFile, const char*, const zip_fileinfo*, const void*, uInt, const void*, uInt,
              const char*, int, int, int, int, int, int, const char*, uLong, uLong, uLong, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
  if (!real) return ZIP_INTERNALERROR;
  if (method == Z_DEFLATED && level == Z_DEFAULT_COMPRESSION) level = Z_BEST_SPEED;
  return real(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
              size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy,
              password, crcForCrypting, versionMadeBy, flagBase, zip64);
}
