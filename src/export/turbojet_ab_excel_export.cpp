// Afterburning turbojet workbook, with the log of modified area ratios when there is one.
#include "export/turbojet_ab_excel_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "export/results_sheets.h"

namespace orv::turbojet_ab_excel_export {
namespace {

using namespace results_sheets;

// Builds the afterburning turbojet workbook: a summary, the station sheets and, when the record
// holds a log with entries, a sheet for that log. The summary's width depends on the data, with
// one extra column per station in the duct-choke record; the log's columns are gathered from its
// entries. All steps share one writer and one sweep, and the log comes last. Station grids of any
// unsuitable axis count give "Data Error" here instead of an exception, and points outside a grid
// give "Access Error".
const StationSheetStyle kStationStyle = {
    {"Ts (K)", "Ps (Pa)", "Tt (K)", "Pt (Pa)", "Mach", "Cp (J/kgK)", "Gamma"},
    {"Data Error", "Data Error", "Data Error", "Access Error", true},
    " sheet...\n",
    "  No valid data for ",
    " sheet.\n",
};

// An integer key 7 gives "7", used both in "St7 Duct Choked" and as a log column title.
std::string key_title(const Key& key) {
  if (const auto* n = std::get_if<std::int64_t>(&key)) return fmt::format("{}", *n);
  return std::get<std::string>(key);
}

void write_summary(WorkbookWriter& writer, const Record& results, const Sweep& sweep,
                   const ConsoleWriter& console) {
  write_console(console, " Preparing Performance Summary sheet...\n");
  // Duct-choke columns in ascending station order.
  std::vector<std::pair<Key, const BoolArray*>> duct_flags;
  if (results.contains("Station_Choked_Flags")) {
    for (const auto& [key, value] : results.record("Station_Choked_Flags")) {
      // The grid pointer stays null until the first kept row, so only the station keys are needed
      // to lay out the columns.
      duct_flags.emplace_back(key, nullptr);
    }
    // Sorting compares the keys themselves and not their titles, so integer 2 stands before 10,
    // where text order would reverse them.
    std::sort(duct_flags.begin(), duct_flags.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<std::string> columns = {"Altitude (m)",
                                      "Flight Mach",
                                      "Total Thrust (N)",
                                      "TSFC (kg/N.h)",
                                      "Total Airflow (kg/s)",
                                      "Total Fuel Flow (kg/s)",
                                      "Req Ae (m^2)",
                                      "Req Ae/At*",
                                      "Req At* (m^2)",
                                      "Nozzle Throat Choked (Fixed)",
                                      "Pt Loss Inlet Actual (Ratio)"};
  // Must come after the sort: headings here and cells in the point loop both follow the order of
  // duct_flags, and that alone keeps them aligned.
  for (const auto& [key, grid] : duct_flags)
    columns.push_back("St" + key_title(key) + " Duct Choked");
  Table table(std::move(columns));

  LazyGrid thrust(results, "F_total"), tsfc(results, "TSFC"), fuel(results, "mf"),
      airflow(results, "ma_total"), exit_area(results, "A_exit_calc"),
      area_ratio(results, "AR_calc"), throat_area(results, "A_throat_calc");
  // Optional grids: a missing one reads as never filled, false and NaN (an empty cell).
  const bool has_throat_flags = results.contains("Nozzle_Choked_At_Throat");
  const bool has_recovery = results.contains("Pt_loss_inlet_actual");
  // Constructing these for a missing key is harmless, as nothing is looked up until at(), and the
  // has_ flags guard each call to it below.
  LazyFlags throat_choked(results, "Nozzle_Choked_At_Throat");
  LazyGrid recovery(results, "Pt_loss_inlet_actual");

  std::vector<Cell> row;
  for (std::size_t i = 0; i < sweep.num_alt(); ++i) {
    throw_if_stopped(writer.stop());
    for (std::size_t j = 0; j < sweep.num_mach(); ++j) {
      // These four are read before the skip test, so their keys must exist and their grids must
      // cover even the points that give no row.
      const double f = thrust.at(i, j);
      const double t = tsfc.at(i, j);
      const double m_fuel = fuel.at(i, j);
      const double m_air = airflow.at(i, j);
      // Thrust NaN with TSFC 0.1 keeps the point; thrust NaN with TSFC NaN, 0 or below drops it.
      if (!std::isfinite(f) && !(std::isfinite(t) && t > 0)) continue;
      row.clear();
      row.push_back(Cell::num((*sweep.alt)(i)));
      row.push_back(Cell::num((*sweep.mach)(j)));
      row.push_back(finite_or_na(f));
      row.push_back(finite_or_na(t));
      row.push_back(finite_or_na(m_air));
      row.push_back(finite_or_na(m_fuel));
      row.push_back(finite_or_na(exit_area.at(i, j)));
      row.push_back(finite_or_na(area_ratio.at(i, j)));
      row.push_back(finite_or_na(throat_area.at(i, j)));
      row.push_back(Cell::boolean(has_throat_flags && throat_choked.at(i, j)));
      // Passed without finite_or_na, so a missing recovery does not show as "N/A" the way its
      // neighbours do.
      row.push_back(Cell::num(has_recovery ? recovery.at(i, j) : NAN));
      for (auto& [key, grid] : duct_flags) {
        // The loop binds by reference so that the pointer found at the first kept row stays in
        // duct_flags for later points. An error from flag_at names the outer key, not the station.
        if (!grid) grid = &results.record("Station_Choked_Flags").bools(key);
        row.push_back(Cell::boolean(flag_at(*grid, i, j, "Station_Choked_Flags")));
      }
      table.add_row(row);
    }
  }
  add_sheet_if_rows(writer, "Performance Summary", table, "  Performance Summary sheet written.\n",
                    "  No performance summary data to write.\n", console);
}

// Takes only single values; a nested record or an array throws. Integers pass through double,
// which is exact up to 2^53.
Cell log_cell(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (const auto* b = std::get_if<bool>(&v)) return Cell::boolean(*b);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return Cell::num(static_cast<double>(*n));
  if (const auto* d = std::get_if<double>(&v)) return Cell::num(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return Cell::str(*s);
  throw TypeError(
      fmt::format("'Modified_Area_Ratios_Log' holds a {} value, which a sheet "
                  "cell cannot take",
                  v.kind_name()));
}

// The log as a table: a keyed entry gives a column per key (in the order keys first appear),
// any other entry a cell of the column "0". Empty when the log has no entry.
std::vector<std::vector<std::pair<std::string, Cell>>> log_entries(const Value& log) {
  std::vector<std::vector<std::pair<std::string, Cell>>> entries;
  if (const auto* texts = std::get_if<std::vector<std::string>>(&log)) {
    for (const auto& t : *texts) entries.push_back({{"0", Cell::str(t)}});
    return entries;
  }
  if (!std::holds_alternative<Record>(log)) {
    throw TypeError(fmt::format("'Modified_Area_Ratios_Log' must be a list of entries, not {}",
                                log.kind_name()));
  }
  // The outer key is dropped: rows follow the record's own iteration order and the index is not
  // written.
  for (const auto& [index, entry] : std::get<Record>(log)) {
    std::vector<std::pair<std::string, Cell>> cells;
    if (const auto* rec = std::get_if<Record>(&entry)) {
      // An empty nested record gives an entry without cells. It still counts as an entry and later
      // becomes a row of empty cells.
      for (const auto& [key, value] : *rec) cells.emplace_back(key_title(key), log_cell(value));
    } else {
      cells.emplace_back("0", log_cell(entry));
    }
    entries.push_back(std::move(cells));
  }
  return entries;
}

void write_log(WorkbookWriter& writer, const Record& results, const ConsoleWriter& console) {
  const Value* log = results.find("Modified_Area_Ratios_Log");
  if (!log) return;
  // All entries are converted before the first message, so an unsuitable value throws before this
  // sheet is announced or begun.
  auto entries = log_entries(*log);
  if (entries.empty()) return;
  write_console(console, " Preparing Modified Area Ratios Log sheet...\n");
  std::vector<std::string> columns;
  for (const auto& entry : entries) {
    for (const auto& [title, cell] : entry) {
      // Keeps first-seen order without repeats: entries with keys a, b and then b, c give the
      // columns a, b, c.
      if (std::find(columns.begin(), columns.end(), title) == columns.end()) {
        columns.push_back(title);
      }
    }
  }
  // Reached with no columns when every entry is an empty record; the table then still has one
  // column for its rows.
  if (columns.empty()) columns.push_back("0");
  Table table(columns);
  std::vector<Cell> row;
  for (auto& entry : entries) {
    // Resets the row to full width, so keys an entry lacks stay empty: under a, b, c, an entry
    // with b and c leaves the first cell blank.
    row.assign(columns.size(), Cell{});
    for (auto& [title, cell] : entry) {
      // The search cannot fail, because the loop above collected every title of these same
      // entries; the offset is therefore a valid index into the row.
      const auto at = std::find(columns.begin(), columns.end(), title) - columns.begin();
      row[static_cast<std::size_t>(at)] = std::move(cell);
    }
    table.add_row(row);
  }
  writer.add_sheet("Modified Areas Log", table);
  write_console(console, "  Modified Area Ratios Log sheet written.\n");
}

}  // namespace

void export_results_to_excel(const std::string& filepath, const Record& results,
                             const ConsoleWriter& console_writer_callback, std::stop_token stop) {
  const ConsoleWriter& console = console_writer_callback;
  write_console(console, "--- GUI: Exporting to Excel: " + filepath + " ---\n");
  write_workbook(filepath, std::move(stop), [&](WorkbookWriter& writer) {
    const Sweep sweep = read_sweep(results);
    write_summary(writer, results, sweep, console);
    write_station_sheets(writer, results, engine_layout::kTurbojetAb, sweep, kStationStyle,
                         console);
    // Runs last, so a log that cannot be converted throws only after the summary and station
    // sheets were handled.
    write_log(writer, results, console);
  });
  write_console(console, "--- GUI: Export Complete ---\n");
}

}  // namespace orv::turbojet_ab_excel_export
