// Sweep, grids and station sheets of the engine workbooks.
#include "export/results_sheets.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"

namespace orv::results_sheets {
namespace {

// Turns a results record into workbook sheets, checking axes and bounds wherever a vector or grid
// is read. write_workbook runs the caller's body around one writer; inside that body the caller
// takes a Sweep from read_sweep and hands it to write_station_sheets, which settles where each
// quantity comes from once per station and then walks the points. The sweep and the lazy grids
// keep pointers into the record, so the record must outlive them and stay unchanged while they are
// in use.
const Array& vector_at(const Record& results, const char* key) {
  const Array& v = results.array(key);
  if (v.ndim() != 1) {
    throw TypeError(fmt::format("'{}' must be a 1-D array, not one of {} axes", key, v.ndim()));
  }
  return v;
}

std::string shape_text(const Shape& shape) { return fmt::format("({})", fmt::join(shape, ", ")); }

// The axis count is tested first, since shape()[1] can be read only when there are two axes.
// Indexes are unsigned, so an upper bound is enough: on a 3 by 5 grid (2, 4) passes and (3, 0)
// throws.
template <class Grid>
void check_point(const Grid& grid, std::size_t i, std::size_t j, const char* key) {
  if (grid.ndim() != 2 || i >= grid.shape()[0] || j >= grid.shape()[1]) {
    throw IndexError(fmt::format("index ({}, {}) is out of bounds for '{}' of shape {}", i, j, key,
                                 shape_text(grid.shape())));
  }
}

// Cells are pushed in this order under StationSheetStyle::titles, so a reordering here needs the
// same change in every style.
constexpr std::array<const char*, 7> kStationKeys = {"Ts", "Ps", "Tt", "Pt", "M", "Cp", "Gamma"};

// How one quantity serves one station sheet: its grid, or the placeholder of every cell.
struct StationSource {
  const Array* grid = nullptr;
  const char* placeholder = nullptr;
};

// The tests go from key to axes to slot, as shape()[2] needs three axes. With a third axis of
// length 9, slot 8 is read and slot 9 gives the beyond_slot text.
StationSource station_source(const Record& results, const char* key, std::size_t slot,
                             const StationCellTexts& texts) {
  const Value* value = results.find(key);
  if (!value) return {nullptr, texts.missing_key};
  const Array& grid = results.array(key);
  if (grid.ndim() < 3) return {nullptr, texts.few_axes};
  if (grid.ndim() > 3) {
    if (texts.more_axes_is_placeholder) return {nullptr, texts.few_axes};
    throw TypeError(
        fmt::format("'{}' has {} axes: its station values cannot be tested", key, grid.ndim()));
  }
  if (slot >= grid.shape()[2]) return {nullptr, texts.beyond_slot};
  return {&grid, nullptr};
}

}  // namespace

void write_workbook(const std::string& filepath, std::stop_token stop,
                    const std::function<void(WorkbookWriter&)>& body) {
  WorkbookWriter writer(filepath, std::move(stop));
  try {
    body(writer);
  } catch (...) {
    writer.close_after_error();
    throw;
  }
  // Kept outside the try block, so an error raised while saving does not lead to close_after_error
  // on the same writer.
  writer.close();
}

Sweep read_sweep(const Record& results) {
  Sweep s;
  s.mach = &vector_at(results, "Mach_vec");
  s.alt = &vector_at(results, "Alt_vec");
  return s;
}

void add_sheet_if_rows(WorkbookWriter& writer, const std::string& name, const Table& table,
                       const std::string& written, const std::string& none,
                       const ConsoleWriter& console) {
  if (table.empty()) {
    write_console(console, none);
    return;
  }
  writer.add_sheet(name, table);
  write_console(console, written);
}

double grid_at(const Array& grid, std::size_t i, std::size_t j, const char* key) {
  check_point(grid, i, j, key);
  return grid(i, j);
}

bool flag_at(const BoolArray& grid, std::size_t i, std::size_t j, const char* key) {
  check_point(grid, i, j, key);
  return grid(i, j) != 0;
}

// A key is looked up only when a point is read, so a sweep whose points are all skipped before
// this call never needs it.
double LazyGrid::at(std::size_t i, std::size_t j) {
  if (!grid_) grid_ = &results_->array(key_);
  return grid_at(*grid_, i, j, key_);
}

bool LazyFlags::at(std::size_t i, std::size_t j) {
  if (!grid_) grid_ = &results_->bools(key_);
  return flag_at(*grid_, i, j, key_);
}

void write_station_sheets(WorkbookWriter& writer, const Record& results,
                          const engine_layout::Layout& layout, const Sweep& sweep,
                          const StationSheetStyle& style, const ConsoleWriter& console) {
  std::vector<std::string> columns = {"Altitude (m)", "Flight Mach"};
  columns.insert(columns.end(), style.titles.begin(), style.titles.end());
  std::vector<Cell> row;
  row.reserve(columns.size());

  for (const engine_layout::Station& station : layout.stations) {
    const std::string sheet(station.sheet);
    write_console(console, " Preparing " + sheet + style.preparing_suffix);
    // Sources do not depend on the point, so they are settled once per station. A TypeError here
    // comes after the sheets of earlier stations were added.
    std::array<StationSource, kStationKeys.size()> sources;
    for (std::size_t q = 0; q < kStationKeys.size(); ++q) {
      sources[q] = station_source(results, kStationKeys[q], station.slot, style.cells);
    }
    Table table(columns);
    for (std::size_t i = 0; i < sweep.num_alt(); ++i) {
      throw_if_stopped(writer.stop());
      for (std::size_t j = 0; j < sweep.num_mach(); ++j) {
        row.clear();
        row.push_back(Cell::num((*sweep.alt)(i)));
        row.push_back(Cell::num((*sweep.mach)(j)));
        bool valid = false;
        for (const StationSource& src : sources) {
          if (!src.grid) {
            row.push_back(Cell::str(src.placeholder));
            continue;
          }
          const Shape& shape = src.grid->shape();
          // A grid smaller than the sweep gives text here, where grid_at would throw: with 4
          // altitudes over 3 grid rows, each cell at i = 3 gets outside_point.
          if (i >= shape[0] || j >= shape[1]) {
            row.push_back(Cell::str(style.cells.outside_point));
            continue;
          }
          const double v = (*src.grid)(i, j, station.slot);
          if (std::isfinite(v)) {
            row.push_back(Cell::num(v));
            valid = true;
          } else {
            row.push_back(Cell::str("N/A"));
          }
        }
        // Only a finite number sets `valid`. One number beside six "N/A" keeps the row; seven
        // placeholders drop it, so a station with no readable grid gets no sheet.
        if (valid) table.add_row(row);
      }
    }
    add_sheet_if_rows(writer, sheet, table, "  " + sheet + " sheet written.\n",
                      style.none_prefix + sheet + style.none_suffix, console);
  }
}

}  // namespace orv::results_sheets
