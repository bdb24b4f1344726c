// Workbook sheets as tables for the 3-D data visualizer: xlsx through our reader, xls through
// libfreexl; numeric reading of cells, row pairing of three columns and point sampling.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/xlsx_reader.h"

namespace orv::data_tables {

using CellValue = xlsx_reader::CellValue;

// One data row, as wide as its table; only the cells that hold a value are stored, so that
// a sheet with one far-off cell stays small.
class Row {
 public:
  Row() = default;
  Row(std::vector<CellValue> values);  // NOLINT: a row of these values, empty ones included
  Row(std::initializer_list<CellValue> values) : Row(std::vector<CellValue>(values)) {}
  // `cells` by column, each column below `width`.
  Row(std::size_t width, std::vector<std::pair<std::size_t, CellValue>> cells);

  std::size_t size() const { return width_; }
  // The value in column `col`; an empty value where no cell is.
  const CellValue& operator[](std::size_t col) const;

 private:
  std::size_t width_ = 0;
  std::vector<std::pair<std::size_t, CellValue>> cells_;
};

// The data rows of a table, as many as the sheet spans; only the rows that hold a cell are
// stored, so that memory follows the filled cells and not the empty rows between them.
class Rows {
 public:
  Rows() = default;
  Rows(std::initializer_list<Row> rows) : Rows(rows.begin(), rows.end()) {}
  // Every row of [first, last) stored, in that order; each converts to a Row.
  template <class It>
  Rows(It first, It last) {
    for (; first != last; ++first) push_back(Row(*first));
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Row `r`; an empty row as wide as the widest stored one where none is stored.
  const Row& operator[](std::size_t r) const;
  // The stored rows with their positions, by position.
  const std::vector<std::pair<std::size_t, Row>>& stored() const { return stored_; }

  // Appends `row` after the last row.
  void push_back(Row row) { put(size_, std::move(row)); }
  // Stores `row` at position `r`, after every stored row; the rows between stay empty.
  void put(std::size_t r, Row row);
  // Makes the table `n` rows long, the new ones empty; n is no less than size().
  void extend_to(std::size_t n);
  // Makes room for `n` stored rows.
  void reserve(std::size_t n) { stored_.reserve(n); }

 private:
  std::size_t size_ = 0;
  Row empty_;
  std::vector<std::pair<std::size_t, Row>> stored_;
};

// One sheet: the first row gives the column names, the rows below it the data.
struct Table {
  // Column names in sheet order. An empty header cell is named after its column ("Column C");
  // a name met again gets " (2)", " (3)", ... so that every name is unique.
  std::vector<std::string> columns;
  // Data rows, each with one value per column.
  Rows rows;

  // Position of the column named `name`, or nothing.
  std::optional<std::size_t> column_index(const std::string& name) const;
};

struct SheetTable {
  std::string name;
  Table table;
};

// Every sheet of a workbook, in workbook order.
using Workbook = std::vector<SheetTable>;

// Reads every sheet of the xlsx or xls workbook at `path`; the kind is told by the file's
// content, not its name. FileNotFoundError when there is no file; ValueError naming the file
// when it is neither kind, is damaged or goes beyond the reader's limits (xlsx_reader's, and
// for xls files those of xls_check).
Workbook read_workbook(const std::string& path);

// The table of an xlsx reader sheet; from an rvalue, its values are moved, not copied.
Table to_table(const xlsx_reader::Sheet& sheet);
Table to_table(xlsx_reader::Sheet&& sheet);

// A cell as a number: numbers as they are, TRUE and FALSE as 1 and 0, texts that read as a
// number ("12.5", " 3 "); nothing for empty cells, other texts, error values and for values
// that are not finite ("inf" marks no measurable point).
std::optional<double> to_number(const CellValue& cell);

// Points (x, y, z) of three columns.
struct Points {
  std::vector<double> x, y, z;
  std::size_t size() const { return x.size(); }
};

// The rows of `table` whose three cells in columns xcol, ycol and zcol are all numbers, in row
// order: values of different rows are never paired.
Points paired_points(const Table& table, std::size_t xcol, std::size_t ycol, std::size_t zcol);

// Most points that are plotted.
inline constexpr std::size_t MAX_PLOTTED_POINTS = 2000;

// Positions kept of n points: all when n <= MAX_PLOTTED_POINTS; else the positions
// floor(i (n-1) / (MAX_PLOTTED_POINTS-1)), i = 0 .. MAX_PLOTTED_POINTS-1, from the first point
// to the last, evenly spread.
std::vector<std::size_t> sample_positions(std::size_t n);

// Keeps only the points at sample_positions(); true when points were left out.
bool downsample(Points& points);

}  // namespace orv::data_tables
