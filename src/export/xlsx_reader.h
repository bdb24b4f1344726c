// Reads every sheet of an xlsx workbook: numbers, texts (shared and inline), booleans and
// error values, with the positions of sparse cells kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orv::xlsx_reader {

// --- Limits ---
// What one workbook may hold, so that any file is read or refused in bounded time and memory;
// beyond them the reader refuses the file with a ValueError naming the limit.
inline constexpr std::size_t MAX_UNPACKED_BYTES = std::size_t(32) << 20;  // all parts read [bytes]
inline constexpr std::size_t MAX_SHEETS = 256;
inline constexpr std::size_t MAX_CELLS = 1000000;  // cells that hold a value, in all sheets
// Texts held, of every kind, counted as the cells hold them (escapes decoded) and checked as
// their characters arrive [bytes]. Sheet names and the ids and targets of relationships are
// held to as many bytes again, on their own.
inline constexpr std::size_t MAX_TEXT_BYTES = std::size_t(32) << 20;
// Elements nested in one part; no workbook writer nests more than a dozen.
inline constexpr std::size_t MAX_DEPTH = 64;
// Entries of an xlsx file's zip archive: as many as a zip file holds without its 64-bit
// extension; a workbook has some dozens.
inline constexpr std::size_t MAX_ZIP_ENTRIES = 65535;
// Characters of a namespace name; the longest that workbook writers use has 73.
inline constexpr std::size_t MAX_NAMESPACE_CHARS = 1000;
// The names of the attributes in a namespace in one part, each with its namespace name, as
// the XML parser expands them [bytes]; in a workbook writer's part they take about as many
// bytes as the part itself.
inline constexpr std::size_t MAX_NAMESPACED_ATTRIBUTE_BYTES = std::size_t(128) << 20;
// Rows and columns of a sheet, as in the file format.
inline constexpr std::size_t MAX_ROWS = 1048576;
inline constexpr std::size_t MAX_COLS = 16384;

// An error value of a cell, such as "#DIV/0!".
struct CellError {
  std::string code;
  friend bool operator==(const CellError&, const CellError&) = default;
};

// What one cell holds; std::monostate for a cell that is empty or absent.
using CellValue = std::variant<std::monostate, double, bool, std::string, CellError>;

struct Cell {
  std::size_t row = 0;  // 0-based
  std::size_t col = 0;  // 0-based
  CellValue value;
};

class Sheet {
 public:
  Sheet(std::string name, std::vector<Cell> cells);

  const std::string& name() const { return name_; }
  // Cells that hold a value, by row and then column.
  const std::vector<Cell>& cells() const { return cells_; }
  // One past the last row and column that hold a value (0 for an empty sheet).
  std::size_t num_rows() const { return num_rows_; }
  std::size_t num_cols() const { return num_cols_; }
  // The value at (row, col); an empty value where no cell is.
  const CellValue& at(std::size_t row, std::size_t col) const;
  // Row `row` as num_cols() values.
  std::vector<CellValue> row(std::size_t row) const;
  // Hands the cells over, leaving the sheet empty.
  std::vector<Cell> take_cells();

 private:
  std::string name_;
  std::vector<Cell> cells_;
  std::size_t num_rows_ = 0;
  std::size_t num_cols_ = 0;
};

struct Workbook {
  std::vector<Sheet> sheets;  // in workbook order
  // The sheet named `name`, or nullptr.
  const Sheet* find(const std::string& name) const;
};

// Reads the workbook at `path`: the workbook part that the package relationships name (of
// more than one, the first as written that the file holds), and the sheets and shared texts
// that its own relationships name. FileNotFoundError when there is no file; ValueError naming
// the file and the damaged part when it is not a readable xlsx workbook. Parts are read as XML
// 1.0 in UTF-8, UTF-16 (also when named without the hyphen), ISO-8859-1 or US-ASCII; a part
// that declares a document type is refused.
Workbook read_workbook(const std::string& path);

// "A1"-style name of a 0-based cell position ("B3" for row 2, column 1).
std::string cell_name(std::size_t row, std::size_t col);

namespace detail {
// Bytes that the last read_workbook of this thread handed to expat, each counted once for
// every parse call that may scan it: expat 2.5 scans a token that a piece leaves unfinished
// again from its start with each further piece. For tests of the cost of long tokens.
std::uint64_t scanned_bytes();
}  // namespace detail

}  // namespace orv::xlsx_reader
