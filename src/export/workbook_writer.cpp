// The shared xlsx writer on libxlsxwriter.
#include "export/workbook_writer.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fmt/format.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

#include "core/cancel.h"
#include "core/error.h"
#include "core/output_file.h"
#include "export/xlsx_reader.h"

namespace orv::workbook_writer {

// The first failure of the zip file that libxlsxwriter writes, as an errno value (0: none);
// see zipOpen below.
static thread_local int t_zip_errno = 0;
// The stop token of the workbook being saved on this thread, if any: once a stop is requested,
// every write of the zip file fails, which ends the save.
static thread_local const std::stop_token* t_zip_stop = nullptr;

static void note_zip_errno() {
  if (t_zip_errno == 0) t_zip_errno = errno != 0 ? errno : EIO;
}

static bool zip_stop_requested() { return t_zip_stop && t_zip_stop->stop_requested(); }

// The temporary files libxlsxwriter writes one workbook's parts to before it zips them (see
// lxw_tmpfile below). The library does not check their writes, so they are checked here.
struct PartFiles {
  int error = 0;           // errno of the first failed write, read, seek or close; 0: none
  std::string folder;      // the folder of the file that failed, where known
  std::size_t made = 0;    // files made so far
  std::size_t zipped = 0;  // parts added to the zip so far
  // The files not closed yet. The library leaves a sheet's file open when the workbook is
  // freed unsaved: unlinked, it would hold its room in the temporary folder until the end of
  // the program.
  std::vector<FILE*> open;

  // Closes the files the library left open once it has freed the workbook.
  void close_left_open() {
    const std::vector<FILE*> left = std::move(open);
    open.clear();
    for (FILE* f : left) std::fclose(f);
  }
};

// The part files of the workbook whose sheets are being added or saved on this thread.
static thread_local std::shared_ptr<PartFiles> t_part_files;

static bool part_failed() { return t_part_files && t_part_files->error != 0; }

namespace {

// One part file: its descriptor, its stream and the workbook's record.
struct PartFile {
  int fd;
  std::shared_ptr<PartFiles> files;
  FILE* stream = nullptr;

  void note(int err) {
    if (files->error != 0) return;
    files->error = err != 0 ? err : EIO;
    if (fd < 0) return;
    // The file is unlinked: its link in /proc names the folder, "/tmp/tmpXXXXXX (deleted)".
    std::string link(4096, '\0');
    const ssize_t n =
        ::readlink(fmt::format("/proc/self/fd/{}", fd).c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return;
    link.resize(static_cast<std::size_t>(n));
    const std::size_t slash = link.rfind('/');
    if (slash != std::string::npos) files->folder = slash == 0 ? "/" : link.substr(0, slash);
  }
};

ssize_t part_write(void* cookie, const char* buf, size_t size) {
  auto* part = static_cast<PartFile*>(cookie);
  if (part->files->error != 0) return 0;  // the workbook is refused already
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(part->fd, buf + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      part->note(n < 0 ? errno : EIO);
      return 0;
    }
  }
  return static_cast<ssize_t>(size);
}

ssize_t part_read(void* cookie, char* buf, size_t size) {
  auto* part = static_cast<PartFile*>(cookie);
  for (;;) {
    const ssize_t n = ::read(part->fd, buf, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    part->note(errno);
    return -1;
  }
}

int part_seek(void* cookie, off64_t* offset, int whence) {
  auto* part = static_cast<PartFile*>(cookie);
  const off64_t at = ::lseek64(part->fd, *offset, whence);
  if (at < 0) {
    part->note(errno);
    return -1;
  }
  *offset = at;
  return 0;
}

int part_close(void* cookie) {
  std::unique_ptr<PartFile> part(static_cast<PartFile*>(cookie));
  std::erase(part->files->open, part->stream);
  if (::close(part->fd) == 0) return 0;
  const int err = errno;
  part->fd = -1;  // gone even so: its number may name another file by now
  part->note(err);
  return -1;
}

// Makes the part files of `files`' workbook checked while it lives.
class CheckedParts {
 public:
  explicit CheckedParts(std::shared_ptr<PartFiles> files)
      : previous_(std::exchange(t_part_files, std::move(files))) {}
  ~CheckedParts() { t_part_files = std::move(previous_); }
  CheckedParts(const CheckedParts&) = delete;
  CheckedParts& operator=(const CheckedParts&) = delete;

 private:
  std::shared_ptr<PartFiles> previous_;
};

}  // namespace

namespace {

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

// Rows written between two looks at the stop token: a few milliseconds of work.
constexpr std::size_t kRowsBetweenStopChecks = 1024;

// Width of a column in characters: its longest text, a number as the "General" format shows
// it (at most 10 significant digits), with room for the bold title.
constexpr double kMinColumnWidth = 8.43;  // the default width of a column
constexpr std::size_t kMaxValueWidth = 80;

std::size_t text_width(const std::string& t) {
  std::size_t n = 0;
  for (unsigned char c : t) n += (c & 0xC0) != 0x80;  // code points, not bytes
  return n;
}

std::size_t number_width(double v) {
  if (std::isinf(v)) return v > 0 ? 3 : 4;
  const double a = std::fabs(v);
  std::size_t n = v < 0 ? 1 : 0;
  if (a == std::floor(a) && a < 1e10) {
    double p = 10.0;
    for (++n; p <= a; p *= 10.0) ++n;
    return n;
  }
  return n + 11;  // ten significant digits and the point, or an exponent form
}

std::size_t cell_width(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::empty: return 0;
    case Cell::Kind::number: return std::isnan(c.number) ? 0 : number_width(c.number);
    case Cell::Kind::boolean: return c.flag ? 4 : 5;
    case Cell::Kind::text: return text_width(c.text);
  }
  return 0;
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

namespace {

// The refusal of a workbook whose part files did not all come through lxw_tmpfile below.
OSError unchecked_parts(const std::string& path) {
  return OSError(
      fmt::format("Cannot write '{}': the xlsx writer's temporary files cannot be checked", path));
}

}  // namespace

struct WorkbookWriter::Impl {
  std::unique_ptr<output_file::OutputFile> out;  // the temporary file libxlsxwriter writes
  lxw_workbook* workbook = nullptr;
  lxw_format* header = nullptr;
  std::shared_ptr<PartFiles> parts = std::make_shared<PartFiles>();

  // Frees the workbook unsaved, and the files it leaves.
  void free_workbook() {
    if (workbook) lxw_workbook_free(workbook);
    workbook = nullptr;
    parts->close_left_open();
  }

  // Gives the workbook up when a part file failed, with the cause; a full temporary folder
  // is named, a file-size limit holds for every folder.
  void throw_if_part_failed(const std::string& path) {
    const int err = parts->error;
    if (err == 0) return;
    free_workbook();
    out.reset();
    if (err == EFBIG || parts->folder.empty()) output_file::raise_error(path, err);
    throw OSError(fmt::format("Cannot write '{}': {} in the temporary folder '{}'", path,
                              std::generic_category().message(err), parts->folder));
  }
};

WorkbookWriter::WorkbookWriter(std::string path, std::stop_token stop)
    : path_(std::move(path)), stop_(std::move(stop)), impl_(new Impl) {
  impl_->out = std::make_unique<output_file::OutputFile>(path_);
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;  // rows go out in order: streamed, not kept
  impl_->workbook = workbook_new_opt(impl_->out->temp_path().c_str(), &options);
  if (!impl_->workbook) {
    throw OSError(fmt::format("Cannot write '{}': the xlsx writer could not start", path_));
  }
  impl_->header = workbook_add_format(impl_->workbook);
  format_set_bold(impl_->header);
  format_set_border(impl_->header, LXW_BORDER_THIN);
  format_set_align(impl_->header, LXW_ALIGN_CENTER);
  format_set_align(impl_->header, LXW_ALIGN_VERTICAL_TOP);
}

WorkbookWriter::~WorkbookWriter() { impl_->free_workbook(); }

void WorkbookWriter::add_sheet(const std::string& name, const Table& table) {
  if (!impl_->workbook) throw ValueError(fmt::format("The workbook '{}' is closed", path_));
  const lxw_error name_error = workbook_validate_sheet_name(impl_->workbook, name.c_str());
  if (name_error != LXW_NO_ERROR) {
    throw ValueError(fmt::format("Invalid sheet name '{}': {}", name, lxw_strerror(name_error)));
  }
  CNumericLocale c_numbers;
  const CheckedParts checked(impl_->parts);
  const std::size_t made = impl_->parts->made;
  lxw_worksheet* sheet = workbook_add_worksheet(impl_->workbook, name.c_str());
  impl_->throw_if_part_failed(path_);
  if (!sheet) throw OSError(fmt::format("Cannot add the sheet '{}' to '{}'", name, path_));
  ++num_sheets_;
  // The rows go to a file of the sheet's own at once; unchecked, a failed write would go unseen.
  if (impl_->parts->made == made) {
    throw unchecked_parts(path_);
  }

  auto check = [&](lxw_error e, lxw_row_t row, lxw_col_t col) {
    if (e != LXW_NO_ERROR) {
      throw OSError(fmt::format("Cannot write cell {} of sheet '{}': {}",
                                xlsx_reader::cell_name(row, col), name, lxw_strerror(e)));
    }
  };
  const auto& columns = table.columns();
  std::vector<std::size_t> widths(columns.size(), 0);
  for (std::size_t r = 0; r < table.num_rows(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c)
      widths[c] = std::max(widths[c], cell_width(table.at(r, c)));
  }
  for (lxw_col_t c = 0; c < columns.size(); ++c) {
    const std::size_t chars = std::max(text_width(columns[c]), std::min(widths[c], kMaxValueWidth));
    // Bold titles run about a tenth wider; one character spare on each side.
    const double width = std::min(255.0, std::max(kMinColumnWidth, 1.1 * double(chars) + 2.0));
    check(worksheet_set_column(sheet, c, c, width, nullptr), 0, c);
    check(worksheet_write_string(sheet, 0, c, columns[c].c_str(), impl_->header), 0, c);
  }
  for (std::size_t r = 0; r < table.num_rows(); ++r) {
    if (r % kRowsBetweenStopChecks == 0) {
      throw_if_stopped(stop_);
      impl_->throw_if_part_failed(path_);
    }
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
  throw_if_stopped(stop_);  // the destructor drops the workbook and the temporary file
  if (num_sheets_ == 0) {
    // libxlsxwriter would save an empty sheet of its own; nothing is written instead.
    impl_->free_workbook();
    throw ValueError(fmt::format(
        "Nothing to write: no sheet of the workbook has any rows, so '{}' was not written", path_));
  }
  impl_->throw_if_part_failed(path_);
  lxw_error saved;
  t_zip_errno = 0;
  const std::size_t made = impl_->parts->made;
  {
    CNumericLocale c_numbers;
    const CheckedParts checked(impl_->parts);
    t_zip_stop = &stop_;
    saved = workbook_close(impl_->workbook);  // frees the workbook whatever happens
    t_zip_stop = nullptr;
  }
  impl_->workbook = nullptr;
  impl_->parts->close_left_open();
  if (stop_.stop_requested()) {
    impl_->out.reset();
    throw RunCancelled{};
  }
  impl_->throw_if_part_failed(path_);  // before the zip's error, which follows from it
  if (t_zip_errno != 0) impl_->out->fail(t_zip_errno);  // the cause, not "Zip generic error"
  if (saved != LXW_NO_ERROR) {
    impl_->out.reset();
    throw OSError(fmt::format("Could not save the workbook '{}': {}", path_, lxw_strerror(saved)));
  }
  // Every part of the zip must have come from a checked file.
  if (impl_->parts->made - made < impl_->parts->zipped) {
    impl_->out.reset();
    throw unchecked_parts(path_);
  }
  impl_->out->commit();
}

void WorkbookWriter::close_after_error() noexcept {
  try {
    if (impl_->workbook && num_sheets_ > 0 && !stop_.stop_requested()) close();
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
  if (orv::workbook_writer::t_part_files) ++orv::workbook_writer::t_part_files->zipped;
  if (method == Z_DEFLATED && level == Z_DEFAULT_COMPRESSION) level = Z_BEST_SPEED;
  return real(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
              size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy,
              password, crcForCrypting, versionMadeBy, flagBase, zip64);
}

// libxlsxwriter reports any failure of writing the zip file as "Zip generic error" and drops
// errno. This definition takes the place of minizip's zipOpen in the program (libxlsxwriter
// opens its file with it) and opens the file with stdio functions that note the cause of the
// first failure for WorkbookWriter::close.
extern "C" zipFile zipOpen(const char* pathname, int append) {
  static const zlib_filefunc64_def base = [] {
    zlib_filefunc64_def d;
    fill_fopen64_filefunc(&d);
    return d;
  }();
  zlib_filefunc64_def d = base;
  d.zopen64_file = [](voidpf opaque, const void* name, int mode) -> voidpf {
    errno = 0;
    voidpf f = base.zopen64_file(opaque, name, mode);
    if (!f) orv::workbook_writer::note_zip_errno();
    return f;
  };
  d.zwrite_file = [](voidpf opaque, voidpf stream, const void* buf, uLong size) -> uLong {
    // A stop, or a part that could not be written whole, ends the save at once.
    if (orv::workbook_writer::zip_stop_requested() || orv::workbook_writer::part_failed()) return 0;
    errno = 0;
    const uLong n = base.zwrite_file(opaque, stream, buf, size);
    if (n != size) orv::workbook_writer::note_zip_errno();
    return n;
  };
  d.zclose_file = [](voidpf opaque, voidpf stream) -> int {
    errno = 0;
    const int r = base.zclose_file(opaque, stream);
    if (r != 0) orv::workbook_writer::note_zip_errno();
    return r;
  };
  return zipOpen2_64(pathname, append, nullptr, &d);
}

// libxlsxwriter writes every part of a workbook to a temporary file made by this function and
// checks none of those writes: a full temporary folder or a file-size limit would give cut
// parts in a workbook saved as if whole. This definition takes the place of the library's
// (which it still calls, for the folder and the unlinked file) and hands the library a stream
// over the same file that notes the first failure for WorkbookWriter. Only the workbooks of
// WorkbookWriter get checked streams; it counts them, and refuses to save when none were made.
extern "C" FILE* lxw_tmpfile(char* tmpdir) {
  using Real = FILE* (*)(char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "lxw_tmpfile"));
  if (!real) return nullptr;
  const std::shared_ptr<orv::workbook_writer::PartFiles> files = orv::workbook_writer::t_part_files;
  errno = 0;
  FILE* plain = real(tmpdir);
  if (!files) return plain;
  if (!plain) {
    if (files->error == 0) files->error = errno != 0 ? errno : EIO;
    return nullptr;
  }
  const int fd = ::fcntl(::fileno(plain), F_DUPFD_CLOEXEC, 0);
  const int dup_error = errno;
  std::fclose(plain);  // nothing written yet: the file stays open through `fd`
  if (fd < 0) {
    if (files->error == 0) files->error = dup_error;
    return nullptr;
  }
  auto* part = new orv::workbook_writer::PartFile{fd, files};
  FILE* checked = fopencookie(part, "w+",
                              {orv::workbook_writer::part_read, orv::workbook_writer::part_write,
                               orv::workbook_writer::part_seek, orv::workbook_writer::part_close});
  if (!checked) {
    part->note(errno);
    ::close(fd);
    delete part;
    return nullptr;
  }
  part->stream = checked;
  files->open.push_back(checked);
  ++files->made;
  return checked;
}
