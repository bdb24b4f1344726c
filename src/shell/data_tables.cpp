// Workbook tables of the 3-D data visualizer.
#include "shell/data_tables.h"

#include <freexl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error.h"
#include "core/text.h"
#include "shell/xls_check.h"

namespace orv::data_tables {
namespace {

// Turns xlsx and xls files into tables and tables into plottable points. The file's first bytes
// select the reader; both readers produce xlsx_reader sheets, which to_table() splits into unique
// column names and sparse data rows. That step relies on the cells being ordered by row and then
// column, because the rows are built in one forward pass and looked up by binary search. For
// plotting, paired_points() reads three columns row by row and downsample() thins the result.
// Problems with a file's content end in a ValueError that names the path.
[[noreturn]] void unreadable(const std::string& path, const std::string& why) {
  throw ValueError(fmt::format("Cannot read the workbook '{}': {}", path, why));
}

enum class Kind { xlsx, xls, other };

// xlsx workbooks are zip archives, xls workbooks compound files.
Kind kind_of(const std::string& path) {
  // With the error code overloads, a failing file system query does not throw its own exception
  // type; it counts as "does not exist" or "not a folder".
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    throw FileNotFoundError(fmt::format("No such file: '{}'", path));
  }
  if (std::filesystem::is_directory(path, ec)) unreadable(path, "it is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) unreadable(path, "it cannot be opened");
  unsigned char magic[8] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  // A file shorter than the buffer is no error here: the count read decides which signatures can
  // be compared, so an empty or three-byte file ends as Kind::other.
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got >= 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4) {
    return Kind::xlsx;
  }
  static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (got == 8 && std::equal(magic, magic + 8, kCompound)) return Kind::xls;
  return Kind::other;
}

std::string freexl_reason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "it cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "it does not fit in memory";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "it holds no workbook";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER: return "its texts use an unknown character set";
    default: return fmt::format("it is damaged (freexl error {})", code);
  }
}

// Closes a freexl handle when it goes out of scope.
class XlsFile {
 public:
  explicit XlsFile(const std::string& path) : path_(path) {
    const int rc = freexl_open(path.c_str(), &handle_);
    if (rc != FREEXL_OK) {
      handle_ = nullptr;
      unreadable(path, freexl_reason(rc));
    }
  }
  ~XlsFile() {
    if (handle_) freexl_close(handle_);
  }
  // A copy would hold the same handle, and both destructors would close it.
  XlsFile(const XlsFile&) = delete;
  XlsFile& operator=(const XlsFile&) = delete;

  // Wraps the freexl calls made after opening, so that a failing one leaves read_xls() with an
  // exception while the destructor still closes the handle.
  void check(int rc) const {
    if (rc != FREEXL_OK) unreadable(path_, freexl_reason(rc));
  }
  unsigned info(unsigned short what) const {
    unsigned value = 0;
    check(freexl_get_info(handle_, what, &value));
    return value;
  }
  const void* handle() const { return handle_; }

 private:
  std::string path_;
  const void* handle_ = nullptr;
};

// The file's content for the check ahead of libfreexl; a file above the size allowed is
// refused unread.
std::string xls_content(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) unreadable(path, "it cannot be opened");
  // The size is compared before the buffer is allocated, so a huge file costs no memory. The shift
  // by 20 turns bytes into MiB for the message.
  if (size > xls_check::MAX_FILE_BYTES) {
    unreadable(
        path, fmt::format("it is larger than the {} MiB allowed", xls_check::MAX_FILE_BYTES >> 20));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) unreadable(path, "it cannot be opened");
  std::string data(static_cast<std::size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // Cuts the buffer to what was really read, should the file have become shorter since its size
  // was taken.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

Workbook read_xls(const std::string& path) {
  // The content check has to pass before the XlsFile below hands the path to libfreexl.
  if (const std::string why = xls_check::refusal(xls_content(path)); !why.empty()) {
    unreadable(path, why);
  }
  XlsFile xls(path);
  if (xls.info(FREEXL_BIFF_PASSWORD) != FREEXL_BIFF_PLAIN) {
    unreadable(path, "it is protected by a password");
  }
  Workbook book;
  // Both totals are declared outside the sheet loop, so the limits hold for the workbook as a
  // whole and not per sheet.
  std::size_t cell_count = 0;
  std::size_t text_bytes = 0;
  const unsigned count = xls.info(FREEXL_BIFF_SHEET_COUNT);
  for (unsigned s = 0; s < count; ++s) {
    const char* name = nullptr;
    xls.check(freexl_get_worksheet_name(xls.handle(), static_cast<unsigned short>(s), &name));
    xls.check(freexl_select_active_worksheet(xls.handle(), static_cast<unsigned short>(s)));
    unsigned rows = 0;
    unsigned short cols = 0;
    xls.check(freexl_worksheet_dimensions(xls.handle(), &rows, &cols));
    std::vector<xlsx_reader::Cell> cells;
    // Going through rows and then columns yields the cells in the order that data_rows() and the
    // row lookups need.
    for (unsigned r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        xls.check(freexl_get_cell_value(xls.handle(), r, c, &v));
        CellValue value;
        switch (v.type) {
          case FREEXL_CELL_INT: value = static_cast<double>(v.value.int_value); break;
          case FREEXL_CELL_DOUBLE: value = v.value.double_value; break;
          // Dates and times arrive from freexl as text, like strings, and are copied into the cell
          // as such. A null text pointer leaves the value empty.
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (v.value.text_value) value = std::string(v.value.text_value);
            break;
          default: break;
        }
        // Empty cells are dropped before counting, so a sheet with wide dimensions but few filled
        // cells does not use up the cell limit.
        if (std::holds_alternative<std::monostate>(value)) continue;
        if (++cell_count > xlsx_reader::MAX_CELLS) {
          unreadable(
              path, fmt::format("it holds more than the {} cells allowed", xlsx_reader::MAX_CELLS));
        }
        if (const auto* text = std::get_if<std::string>(&value)) {
          text_bytes += text->size();
          if (text_bytes > xlsx_reader::MAX_TEXT_BYTES) {
            unreadable(path, fmt::format("its texts take more than the {} MiB allowed",
                                         xlsx_reader::MAX_TEXT_BYTES >> 20));
          }
        }
        cells.push_back({r, c, std::move(value)});
      }
    }
    xlsx_reader::Sheet sheet(name ? name : "", std::move(cells));
    // The name is copied out first because the sheet itself is moved into to_table() on the next
    // line.
    std::string sheet_name = sheet.name();
    book.push_back({std::move(sheet_name), to_table(std::move(sheet))});
  }
  return book;
}

// A header cell as a column name; whole numbers without a decimal point.
std::string header_text(const CellValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<double>(&v)) {
    // Below 1e15 a whole double converts to a 64-bit integer exactly, so 2024.0 becomes "2024".
    // Fractions, larger values and non-finite ones go to text::repr().
    if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 1e15) {
      return fmt::format("{}", static_cast<std::int64_t>(*d));
    }
    return text::repr(*d);
  }
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* e = std::get_if<xlsx_reader::CellError>(&v)) return e->code;
  return {};
}

// "C" for column 2.
std::string column_letters(std::size_t col) {
  std::string letters;
  // Letters count from 1 with no zero digit, hence the c - 1. For column 27, c starts at 28: 27 %
  // 26 = 1 gives "B", then c = 27 / 26 = 1 gives "A" in front, and the result is "AB".
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters;
}

}  // namespace

// Drops the empty values but keeps the full width, so size() still counts them. The kept cells are
// in column order as the lookup requires.
Row::Row(std::vector<CellValue> values) : width_(values.size()) {
  for (std::size_t c = 0; c < values.size(); ++c) {
    if (!std::holds_alternative<std::monostate>(values[c]))
      cells_.emplace_back(c, std::move(values[c]));
  }
}

Row::Row(std::size_t width, std::vector<std::pair<std::size_t, CellValue>> cells)
    : width_(width), cells_(std::move(cells)) {}

const CellValue& Row::operator[](std::size_t col) const {
  // A static value, so that the reference returned for an absent cell stays valid after the call.
  static const CellValue empty;
  const auto it = std::lower_bound(cells_.begin(), cells_.end(), col,
                                   [](const auto& cell, std::size_t c) { return cell.first < c; });
  return it != cells_.end() && it->first == col ? it->second : empty;
}

const Row& Rows::operator[](std::size_t r) const {
  // Needs stored_ sorted by position, which put() ensures by refusing any position below size_.
  const auto it = std::lower_bound(stored_.begin(), stored_.end(), r,
                                   [](const auto& row, std::size_t p) { return row.first < p; });
  return it != stored_.end() && it->first == r ? it->second : empty_;
}

void Rows::put(std::size_t r, Row row) {
  // r < size_ implies at least one row, so size_ - 1 cannot wrap. Positions covered by extend_to()
  // are refused as well, even though nothing is stored there.
  if (r < size_) throw ValueError(fmt::format("row {} is put after row {}", r, size_ - 1));
  // The shared empty row grows with the widest row put so far, so that a gap in the table reports
  // the same width as its neighbours.
  if (row.size() > empty_.size()) empty_ = Row(row.size(), {});
  stored_.emplace_back(r, std::move(row));
  size_ = r + 1;
}

void Rows::extend_to(std::size_t n) { size_ = std::max(size_, n); }

std::optional<std::size_t> Table::column_index(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  return std::nullopt;
}

namespace {

// Column names of `sheet`, from its first row.
std::vector<std::string> column_names(const xlsx_reader::Sheet& sheet) {
  std::vector<std::string> columns;
  // Names of the header cells that hold a value. A name made for an empty header cell ends in
  // a letter, so it can only meet one of these again: the others need not be looked up.
  std::unordered_set<std::string> given;
  for (auto cell = sheet.cells().begin(); cell != sheet.cells().end() && cell->row == 0; ++cell)
    given.insert(header_text(cell->value));
  std::unordered_map<std::string, int> seen;
  columns.reserve(sheet.num_cols());
  for (std::size_t c = 0; c < sheet.num_cols(); ++c) {
    std::string name = header_text(sheet.at(0, c));
    if (name.empty()) {
      name = "Column " + column_letters(c);
      // A made-up name that no header cell carries is unique already and skips the counting. If
      // column A is headed "Column C" and column C is empty, the name goes on below and becomes
      // "Column C (2)".
      if (!given.contains(name)) {
        columns.push_back(std::move(name));
        continue;
      }
    }
    const int n = ++seen[name];
    if (n > 1) {
      std::string unique;
      // The count is only a starting point, since a suffixed name may itself be a header. For "A",
      // "A (2)", "A" the third column starts at k = 2, finds "A (2)" taken and becomes "A (3)".
      for (int k = n;; ++k) {
        unique = fmt::format("{} ({})", name, k);
        if (!seen.contains(unique)) break;
      }
      // Records the made name too, so that a later header reading the same is numbered in its
      // turn.
      ++seen[unique];
      name = unique;
    }
    columns.push_back(std::move(name));
  }
  return columns;
}

// The data rows of `cells` (by row and then column, `rows` rows of `width` columns), their
// values copied; only the rows that hold a cell are stored.
Rows data_rows(const std::vector<xlsx_reader::Cell>& cells, std::size_t rows, std::size_t width) {
  Rows out;
  auto cell = cells.begin();
  while (cell != cells.end() && cell->row == 0) ++cell;
  while (cell != cells.end()) {
    const std::size_t r = cell->row;
    std::vector<std::pair<std::size_t, CellValue>> values;
    for (; cell != cells.end() && cell->row == r; ++cell)
      values.emplace_back(cell->col, cell->value);
    // Sheet row 0 is the header, so sheet row r becomes data row r - 1.
    out.put(r - 1, Row(width, std::move(values)));
  }
  // Empty rows at the end of the sheet still count towards the length. The test keeps an unsigned
  // rows - 1 from wrapping when the sheet has no rows.
  out.extend_to(rows > 1 ? rows - 1 : 0);
  return out;
}

// The same with the values moved. Room for the rows is made at once, and the cells taken are
// handed back as the rows grow: the rest moves to a smaller vector whenever a quarter of it
// has been taken, so that the cells and the table are never held whole at once.
Rows data_rows(std::vector<xlsx_reader::Cell>&& cells, std::size_t rows, std::size_t width) {
  Rows out;
  std::size_t stored = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Counts the changes of row number below the header, which equals the number of rows stored
    // because cells of one row are adjacent.
    if (cells[i].row > 0 && (i == 0 || cells[i - 1].row != cells[i].row)) ++stored;
  }
  out.reserve(stored);
  std::size_t i = 0;
  while (i < cells.size() && cells[i].row == 0) ++i;
  while (i < cells.size()) {
    const std::size_t r = cells[i].row;
    std::size_t end = i;
    while (end < cells.size() && cells[end].row == r) ++end;
    std::vector<std::pair<std::size_t, CellValue>> values;
    values.reserve(end - i);
    for (; i < end; ++i) values.emplace_back(cells[i].col, std::move(cells[i].value));
    out.put(r - 1, Row(width, std::move(values)));
    // Checked after each whole row, so a row is not split by the move. With 1000 cells, the first
    // move comes once i reaches 250 or more, header cells included. Waiting for a quarter keeps
    // the repeated moving cheap, as the remainder shrinks by about that share each time.
    if (i >= cells.size() / 4 && i < cells.size()) {
      std::vector<xlsx_reader::Cell> rest(std::make_move_iterator(cells.begin() + i),
                                          std::make_move_iterator(cells.end()));
      cells = std::move(rest);
      // The remaining cells now start at the front of the new vector, so the position starts over.
      i = 0;
    }
  }
  cells = {};
  out.extend_to(rows > 1 ? rows - 1 : 0);
  return out;
}

}  // namespace

Table to_table(const xlsx_reader::Sheet& sheet) {
  Table t;
  t.columns = column_names(sheet);
  t.rows = data_rows(sheet.cells(), sheet.num_rows(), sheet.num_cols());
  return t;
}

Table to_table(xlsx_reader::Sheet&& sheet) {
  Table t;
  t.columns = column_names(sheet);
  // The names and dimensions are read before take_cells(), while the sheet still has its cells.
  const std::size_t rows = sheet.num_rows(), width = sheet.num_cols();
  t.rows = data_rows(sheet.take_cells(), rows, width);
  return t;
}

Workbook read_workbook(const std::string& path) {
  switch (kind_of(path)) {
    case Kind::xlsx: {
      Workbook book;
      xlsx_reader::Workbook sheets = xlsx_reader::read_workbook(path);
      for (auto& sheet : sheets.sheets) {
        std::string name = sheet.name();
        book.push_back({std::move(name), to_table(std::move(sheet))});  // its cells taken
      }
      return book;
    }
    case Kind::xls: return read_xls(path);
    case Kind::other: break;
  }
  // Reached only for Kind::other; unreadable() does not return, so no value is needed here.
  unreadable(path, "it is neither an xlsx nor an xls workbook");
}

std::optional<double> to_number(const CellValue& cell) {
  std::optional<double> v;
  if (const auto* d = std::get_if<double>(&cell)) {
    v = *d;
  } else if (const auto* b = std::get_if<bool>(&cell)) {
    v = *b ? 1.0 : 0.0;
  } else if (const auto* s = std::get_if<std::string>(&cell)) {
    v = text::parse_float(*s);
  }
  // Covers numeric cells and parsed text alike, so an infinity or NaN from either source gives
  // nothing.
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

Points paired_points(const Table& table, std::size_t xcol, std::size_t ycol, std::size_t zcol) {
  Points p;
  auto number = [](const Row& row, std::size_t col) {
    // A column index beyond the row's width gives no number, so such a request yields no points
    // instead of failing.
    return col < row.size() ? to_number(row[col]) : std::nullopt;
  };
  // Rows that store no cell give no point.
  for (const auto& stored : table.rows.stored()) {
    const Row& row = stored.second;
    const std::optional<double> x = number(row, xcol), y = number(row, ycol), z = number(row, zcol);
    // Zero is a valid coordinate: the test asks whether each value is present, not whether it is
    // nonzero. Adding all three together keeps x, y and z equally long.
    if (x && y && z) {
      p.x.push_back(x.value());
      p.y.push_back(y.value());
      p.z.push_back(z.value());
    }
  }
  return p;
}

std::vector<std::size_t> sample_positions(std::size_t n) {
  const std::size_t count = std::min(n, MAX_PLOTTED_POINTS);
  std::vector<std::size_t> kept(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Multiplying before dividing keeps the spread even and lands the last i exactly on n - 1. For
    // n = 2001 the positions are i * 2000 / 1999: i = 1998 gives 1998, i = 1999 gives 2000, and
    // only position 1999 is left out. As the step exceeds 1 when n is above the limit, no position
    // repeats.
    kept[i] = n <= MAX_PLOTTED_POINTS ? i : i * (n - 1) / (MAX_PLOTTED_POINTS - 1);
  }
  return kept;
}

bool downsample(Points& points) {
  if (points.size() <= MAX_PLOTTED_POINTS) return false;
  Points kept;
  // One index serves all three vectors, so each kept point retains its own x, y and z.
  for (const std::size_t i : sample_positions(points.size())) {
    kept.x.push_back(points.x[i]);
    kept.y.push_back(points.y[i]);
    kept.z.push_back(points.z[i]);
  }
  points = std::move(kept);
  return true;
}

}  // namespace orv::data_tables
