// Turbofan workbook.
#include "export/turbofan_excel_export.h"

#include <utility>
#include <vector>

#include "core/cancel.h"
#include "export/results_sheets.h"

namespace orv::turbofan_excel_export {
namespace {

using namespace results_sheets;

// Builds the turbofan workbook: a performance summary first, then the station sheets in the
// layout's order. The export function opens the writer's scope, reads the sweep once and passes it
// to both steps, while progress goes to the console callback. In station cells every unreadable
// cause shows the same "Error" text, but a grid of more than three axes ends the export with a
// TypeError.
const StationSheetStyle kStationStyle = {
    {"Ts (K)", "Ps (Pa)", "Tt (K)", "Pt (Pa)", "Local Mach", "Cp (J/kgK)", "Gamma"},
    {"Error", "Error", "Error", "Error", false},
    " sheet...\n",
    "  No valid data points found for ",
    ".\n",
};

void write_summary(WorkbookWriter& writer, const Record& results, const Sweep& sweep,
                   const ConsoleWriter& console) {
  Table table({"Altitude (m)", "Flight Mach", "Total Thrust (N)", "TSFC (kg/N.h)",
               "Core Thrust (N)", "Bypass Thrust (N)", "Fuel Flow (kg/s)", "Total Airflow (kg/s)",
               "Bypass Nozzle Choked", "Core Nozzle Choked", "Core Airflow (kg/s)",
               "Bypass Airflow (kg/s)", "Bypass Ae/A* Calc", "Core Ae/A* Calc"});
  // Grids are bound to their keys here but looked up at the first at(). Thrust and TSFC are needed
  // as soon as the sweep has a point, the others only once a row is kept.
  LazyGrid thrust(results, "F_total"), tsfc(results, "TSFC"), core_air(results, "ma_core"),
      bypass_air(results, "ma_bypass"), core_thrust(results, "F_core"),
      bypass_thrust(results, "F_bypass"), fuel(results, "mf"),
      bypass_ratio(results, "AR_bypass_calc"), core_ratio(results, "AR_core_calc");
  LazyFlags bypass_choked(results, "bypass_choked"), core_choked(results, "core_choked");
  std::vector<Cell> row;
  for (std::size_t i = 0; i < sweep.num_alt(); ++i) {
    throw_if_stopped(writer.stop());
    for (std::size_t j = 0; j < sweep.num_mach(); ++j) {
      const double f = thrust.at(i, j);
      const double t = tsfc.at(i, j);
      // A point is kept for a finite thrust or a positive finite TSFC. Thrust NaN with TSFC 0.08
      // stays, its thrust shown as "N/A"; thrust NaN with TSFC 0 is skipped.
      if (!std::isfinite(f) && !(std::isfinite(t) && t > 0)) continue;
      const double core = core_air.at(i, j);
      const double bypass = bypass_air.at(i, j);
      // The total stays NaN, and so becomes "N/A", unless both flows are finite: 20 and 100 give
      // 120, 20 and NaN give no total.
      double total = NAN;
      if (std::isfinite(core) && std::isfinite(bypass)) total = core + bypass;
      // The buffer is reused for each point, and the 14 cells must follow the order of the 14
      // headings above.
      row.clear();
      row.push_back(Cell::num((*sweep.alt)(i)));
      row.push_back(Cell::num((*sweep.mach)(j)));
      row.push_back(finite_or_na(f));
      // The sign is tested again because a finite thrust alone can have kept the row.
      row.push_back(std::isfinite(t) && t > 0 ? Cell::num(t) : Cell::str("N/A"));
      row.push_back(finite_or_na(core_thrust.at(i, j)));
      row.push_back(finite_or_na(bypass_thrust.at(i, j)));
      row.push_back(finite_or_na(fuel.at(i, j)));
      row.push_back(finite_or_na(total));
      row.push_back(Cell::boolean(bypass_choked.at(i, j)));
      row.push_back(Cell::boolean(core_choked.at(i, j)));
      row.push_back(finite_or_na(core));
      row.push_back(finite_or_na(bypass));
      row.push_back(finite_or_na(bypass_ratio.at(i, j)));
      row.push_back(finite_or_na(core_ratio.at(i, j)));
      table.add_row(row);
    }
  }
  add_sheet_if_rows(writer, "Performance Summary", table, "  Performance Summary sheet written.\n",
                    "  No valid summary data points found.\n", console);
}

}  // namespace

void export_results_to_excel(const std::string& filepath, const Record& results,
                             const ConsoleWriter& console_writer_callback, std::stop_token stop) {
  const ConsoleWriter& console = console_writer_callback;
  write_console(console, "Starting export process to: " + filepath + "\n");
  write_workbook(filepath, std::move(stop), [&](WorkbookWriter& writer) {
    write_console(console, " Preparing Performance Summary sheet...\n");
    // Read inside the body, so that a missing sweep vector takes write_workbook's error path like
    // any later failure.
    const Sweep sweep = read_sweep(results);
    write_summary(writer, results, sweep, console);
    write_station_sheets(writer, results, engine_layout::kTurbofan, sweep, kStationStyle, console);
  });
  write_console(console, "--- Export Complete ---\n");
}

}  // namespace orv::turbofan_excel_export
