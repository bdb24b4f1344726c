// The xlsx writer that every workbook export shares: plain tables, one per sheet, with a bold,
// bordered title row, written through libxlsxwriter.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace orv::workbook_writer {

// One cell. A NaN number is written as an empty cell and an infinite one as the text "inf"
// or "-inf"; every other number unrounded as a numeric cell.
struct Cell {
  enum class Kind : std::uint8_t { empty, number, boolean, text };
  Kind kind = Kind::empty;
  bool flag = false;
  double number = 0.0;
  std::string text;

  static Cell num(double v) { return {Kind::number, false, v, {}}; }
  static Cell boolean(bool b) { return {Kind::boolean, b, 0.0, {}}; }
  static Cell str(std::string t) { return {Kind::text, false, 0.0, std::move(t)}; }
};

// A sheet's content: the column titles and the rows in the order they were added. A table
// without columns holds no rows and gives an empty sheet.
class Table {
 public:
  explicit Table(std::vector<std::string> columns);
  const std::vector<std::string>& columns() const { return columns_; }
  std::size_t num_rows() const { return columns_.empty() ? 0 : cells_.size() / columns_.size(); }
  bool empty() const { return cells_.empty(); }
  // Appends one row, moving its cells; std::invalid_argument when it has another length.
  void add_row(std::span<Cell> row);
  const Cell& at(std::size_t row, std::size_t col) const {
    return cells_[row * columns_.size() + col];
  }

 private:
  std::vector<std::string> columns_;
  std::vector<Cell> cells_;
};

// One workbook on its way to `path`. The sheets go to a temporary file beside the target,
// which replaces the target only once it has been saved completely: nothing at `path` changes
// before then, nor when saving fails. A symbolic link is written through, a read-only target
// refused. Numbers are written in the "C" numeric locale whatever the locale of the process
// or the thread. Each column is as wide as its title and its values need. Once a stop is
// requested on `stop`, adding a sheet or saving ends soon with RunCancelled, and nothing is
// saved: the temporary file goes and `path` stays as it was.
class WorkbookWriter {
 public:
  // Creates the temporary file; FileNotFoundError, PermissionError (also for a read-only
  // target) or OSError naming `path` when it cannot be written.
  explicit WorkbookWriter(std::string path, std::stop_token stop = {});
  // Drops what was not saved and removes the temporary file.
  ~WorkbookWriter();
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  const std::string& path() const { return path_; }
  std::size_t num_sheets() const { return num_sheets_; }
  // The token the writer watches; the exports check it while they build their tables.
  const std::stop_token& stop() const { return stop_; }

  // Adds a sheet named `name` holding `table` (title row, then its rows). ValueError for a
  // name an xlsx workbook cannot take, OSError when the writer refuses a cell or the sheet's
  // temporary file cannot be written (as close() says), which gives the workbook up.
  void add_sheet(const std::string& name, const Table& table);

  // Saves the sheets added so far at `path`. ValueError when there is none (a workbook needs
  // a sheet), OSError naming the cause ("No space left on device") when the file cannot be
  // saved; in both cases `path` stays as it was. The parts of the workbook go through
  // temporary files in the system temporary folder ($TMPDIR) first: any failed write there
  // refuses the workbook as well, "Cannot write '<path>': No space left on device in the
  // temporary folder '<folder>'" ("File too large" past a file-size limit), with nothing
  // left in either folder.
  void close();
  // The close on the way out of a failed export: saves when there is a sheet and no stop was
  // requested, never throws.
  void close_after_error() noexcept;

 private:
  struct Impl;
  std::string path_;
  std::stop_token stop_;
  std::size_t num_sheets_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::workbook_writer
