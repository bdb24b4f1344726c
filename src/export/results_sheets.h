// What the four engine workbooks share: reading the sweep and the grids of a results record
// the way the exports need, the station sheets, and the writer's scope.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <stop_token>
#include <string>

#include "core/record.h"
#include "export/workbook_writer.h"
#include "solvers/engine_layout.h"

namespace orv::results_sheets {

using workbook_writer::Cell;
using workbook_writer::Table;
using workbook_writer::WorkbookWriter;

// Runs `body` with a writer on `filepath` that watches `stop`, then saves the workbook. When
// `body` throws, the sheets written so far are saved first and its error goes on unchanged;
// when a stop was requested, nothing is saved and RunCancelled goes on.
void write_workbook(const std::string& filepath, std::stop_token stop,
                    const std::function<void(WorkbookWriter&)>& body);

// The altitude and Mach sweeps (`Mach_vec` read first); KeyError or TypeError when missing or
// not 1-D float vectors.
struct Sweep {
  const Array* alt = nullptr;
  const Array* mach = nullptr;
  std::size_t num_alt() const { return alt->size(); }
  std::size_t num_mach() const { return mach->size(); }
};
Sweep read_sweep(const Record& results);

// A float grid [altitude, Mach] looked up at its first use: KeyError when the key is missing,
// TypeError when it holds no float array, IndexError for a point outside it.
class LazyGrid {
 public:
  LazyGrid(const Record& results, const char* key) : results_(&results), key_(key) {}
  double at(std::size_t i, std::size_t j);

 private:
  const Record* results_;
  const char* key_;
  const Array* grid_ = nullptr;
};

// The same for a flag grid.
class LazyFlags {
 public:
  LazyFlags(const Record& results, const char* key) : results_(&results), key_(key) {}
  bool at(std::size_t i, std::size_t j);

 private:
  const Record* results_;
  const char* key_;
  const BoolArray* grid_ = nullptr;
};

// Element [i, j] of a grid; IndexError naming `key` for a point outside it.
double grid_at(const Array& grid, std::size_t i, std::size_t j, const char* key);
bool flag_at(const BoolArray& grid, std::size_t i, std::size_t j, const char* key);

// Adds `table` as the sheet `name` and sends `written`; sends `none` instead when it has no rows.
void add_sheet_if_rows(WorkbookWriter& writer, const std::string& name, const Table& table,
                       const std::string& written, const std::string& none,
                       const ConsoleWriter& console);

// The value when finite, else the text "N/A".
inline Cell finite_or_na(double v) { return std::isfinite(v) ? Cell::num(v) : Cell::str("N/A"); }

// --- Station sheets ---

// The placeholder of a station cell that cannot be read, by cause.
struct StationCellTexts {
  const char* missing_key;    // the record has no such key
  const char* few_axes;       // the grid has fewer than three axes
  const char* beyond_slot;    // the slot is not below the grid's third-axis length
  const char* outside_point;  // the point lies outside the grid's first two axes
  bool
      more_axes_is_placeholder;  // a grid of more than three axes gives `few_axes` (else TypeError)
};

struct StationSheetStyle {
  std::array<const char*, 7> titles;  // of Ts, Ps, Tt, Pt, M, Cp, Gamma, after the sweep columns
  StationCellTexts cells;
  const char* preparing_suffix;  // " Preparing " + sheet + this
  const char* none_prefix;       // this + sheet + `none_suffix` for a sheet without rows
  const char* none_suffix;
};

// One sheet per station of `layout`, in its order: a row per point (altitude outer, Mach
// inner) that has a finite value among its seven quantities; each sheet only when it has rows.
void write_station_sheets(WorkbookWriter& writer, const Record& results,
                          const engine_layout::Layout& layout, const Sweep& sweep,
                          const StationSheetStyle& style, const ConsoleWriter& console);

}  // namespace orv::results_sheets
