// Turbojet workbook.
#include "export/turbojet_excel_export.h"

#include <utility>
#include <vector>

#include "core/cancel.h"
#include "export/results_sheets.h"

namespace orv::turbojet_excel_export {
namespace {

using namespace results_sheets;

// The initialiser is positional, so the order of the titles and texts carries their meaning, and
// two swapped strings would still compile. The message fragments carry their own spaces and line
// ends because a name is joined between them.
const StationSheetStyle kStationStyle = {
    {"Ts (K)", "Ps (Pa)", "Tt (K)", "Pt (Pa)", "Local Mach", "Cp (J/kgK)", "Gamma"},
    {"Error", "Error", "Index Error", "Error", false},
    " sheet...\n",
    "  No valid data points found for ",
    ".\n",
};

// Builds the whole sheet in memory, altitude in the outer loop: 2 altitudes and 3 Mach numbers
// give the points (0,0), (0,1), (0,2), (1,0) and so on, less the skipped ones. The titles and the
// push_back calls must keep the same order and number, 12 each: add_row rejects a row of another
// length but cannot notice two swapped columns.
void write_summary(WorkbookWriter& writer, const Record& results, const Sweep& sweep,
                   const ConsoleWriter& console) {
  write_console(console, " Preparing Performance Summary sheet...\n");
  Table table({"Altitude (m)", "Flight Mach", "Total Thrust (N)", "TSFC (kg/N.h)",
               "Total Airflow (kg/s)", "Fuel Flow (kg/s)", "Comp Inlet Choked (St2)",
               "Nozzle Throat Choked", "Nozzle Ae/A* (Ideal Exp)", "Nozzle Ae (m^2, Ideal Exp)",
               "Nozzle At_calc (m^2)", "Pt Loss Inlet Actual (Ratio)"});
  LazyGrid thrust(results, "F_total"), tsfc(results, "TSFC"), airflow(results, "ma_total"),
      fuel(results, "mf"), area_ratio(results, "AR_calc"), exit_area(results, "A_exit_calc"),
      throat_area(results, "A_throat_calc"), recovery(results, "Pt_loss_inlet_actual");
  LazyFlags st2_choked(results, "Station2_Choked"),
      throat_choked(results, "Nozzle_Choked_At_Throat");
  std::vector<Cell> row;
  for (std::size_t i = 0; i < sweep.num_alt(); ++i) {
    // Checked once per altitude, so a stop request waits for at most one pass over the Mach
    // numbers.
    throw_if_stopped(writer.stop());
    for (std::size_t j = 0; j < sweep.num_mach(); ++j) {
      const double f = thrust.at(i, j);
      const double t = tsfc.at(i, j);
      // A point stays if its thrust is finite or its TSFC is finite and positive: NaN thrust with
      // TSFC 0.1 is kept, NaN thrust with TSFC 0 is dropped, and a negative finite thrust is kept
      // whatever the TSFC.
      if (!std::isfinite(f) && !(std::isfinite(t) && t > 0)) continue;
      row.clear();
      row.push_back(Cell::num((*sweep.alt)(i)));
      row.push_back(Cell::num((*sweep.mach)(j)));
      row.push_back(finite_or_na(f));
      row.push_back(finite_or_na(t));
      row.push_back(finite_or_na(airflow.at(i, j)));
      row.push_back(finite_or_na(fuel.at(i, j)));
      row.push_back(Cell::boolean(st2_choked.at(i, j)));
      row.push_back(Cell::boolean(throat_choked.at(i, j)));
      row.push_back(finite_or_na(area_ratio.at(i, j)));
      row.push_back(finite_or_na(exit_area.at(i, j)));
      row.push_back(finite_or_na(throat_area.at(i, j)));
      row.push_back(finite_or_na(recovery.at(i, j)));
      table.add_row(row);
    }
  }
  add_sheet_if_rows(writer, "Performance Summary", table, "  Performance Summary sheet written.\n",
                    "  No valid summary data points found for Performance Summary.\n", console);
}

}  // namespace

void export_results_to_excel(const std::string& filepath, const Record& results,
                             const ConsoleWriter& console_writer_callback, std::stop_token stop) {
  const ConsoleWriter& console = console_writer_callback;
  write_console(console, "--- Exporting to Excel: " + filepath + " ---\n");
  // The token is moved away here, so code inside the lambda has to ask writer.stop() rather than
  // `stop`.
  write_workbook(filepath, std::move(stop), [&](WorkbookWriter& writer) {
    const Sweep sweep = read_sweep(results);
    write_summary(writer, results, sweep, console);
    write_station_sheets(writer, results, engine_layout::kTurbojet, sweep, kStationStyle, console);
  });
  write_console(console, "--- Export Complete ---\n");
}

}  // namespace orv::turbojet_excel_export
