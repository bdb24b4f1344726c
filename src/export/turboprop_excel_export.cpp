// Turboprop workbook.
#include "export/turboprop_excel_export.h"

#include <utility>
#include <vector>

#include "core/cancel.h"
#include "export/results_sheets.h"

namespace orv::turboprop_excel_export {
namespace {

using namespace results_sheets;

const StationSheetStyle kStationStyle = {
    {"Ts (K)", "Ps (Pa)", "Tt (K)", "Pt (Pa)", "Mach", "Cp (J/kgK)", "Gamma"},
    {"Error Accessing Data", "Error Accessing Data", "Index Error", "Error Accessing Data", false},
    "...\n",
    "  No valid data for ",
    " to write.\n",
};

void write_summary(WorkbookWriter& writer, const Record& results, const Sweep& sweep,
                   const ConsoleWriter& console) {
  write_console(console, " Preparing Performance Summary...\n");
  Table table({"Altitude (m)", "Flight Mach", "Prop Thrust (N)", "Core Thrust (N)",
               "Total Thrust (N)", "Shaft Power (kW)", "TSFC (kg/N.h)", "PSFC (kg/kW.h)",
               "Core Airflow (kg/s)", "Fuel Flow (kg/s)", "Core Noz Ae/At", "Core Noz Ae (m^2)",
               "Core Noz At (m^2)", "Core Choked"});
  // These are declared in a different order from the columns. Only the push_back order below, 14
  // cells for 14 titles, decides which value lands under which title.
  LazyGrid thrust(results, "F_total"), power(results, "P_shaft"), tsfc(results, "TSFC"),
      psfc(results, "PSFC"), prop_thrust(results, "F_prop"), core_thrust(results, "F_core"),
      airflow(results, "ma_core"), fuel(results, "mf"), area_ratio(results, "AR_core_calc"),
      exit_area(results, "A_core_exit_calc"), throat_area(results, "A_core_throat_calc");
  LazyFlags choked(results, "core_choked");
  std::vector<Cell> row;
  for (std::size_t i = 0; i < sweep.num_alt(); ++i) {
    throw_if_stopped(writer.stop());
    for (std::size_t j = 0; j < sweep.num_mach(); ++j) {
      const double f = thrust.at(i, j);
      const double p = power.at(i, j);
      const double t = tsfc.at(i, j);
      const double ps = psfc.at(i, j);
      // A point is dropped only when all four values are non-finite. One finite value keeps it,
      // even a TSFC of 0, so the other cells of a kept row can still be non-finite and go through
      // finite_or_na.
      if (!std::isfinite(f) && !std::isfinite(p) && !std::isfinite(t) && !std::isfinite(ps)) {
        continue;
      }
      // add_row moves the cells out but leaves the vector at 14 elements. Without the clear, the
      // next row would reach 28 cells and add_row would throw.
      row.clear();
      row.push_back(Cell::num((*sweep.alt)(i)));
      row.push_back(Cell::num((*sweep.mach)(j)));
      row.push_back(finite_or_na(prop_thrust.at(i, j)));
      row.push_back(finite_or_na(core_thrust.at(i, j)));
      row.push_back(finite_or_na(f));
      // Scales the value to the kW of the title: 250000 becomes 250. A NaN or infinity survives
      // the division, so finite_or_na still sees it.
      row.push_back(finite_or_na(p / 1000.0));
      row.push_back(finite_or_na(t));
      row.push_back(finite_or_na(ps));
      row.push_back(finite_or_na(airflow.at(i, j)));
      row.push_back(finite_or_na(fuel.at(i, j)));
      row.push_back(finite_or_na(area_ratio.at(i, j)));
      row.push_back(finite_or_na(exit_area.at(i, j)));
      row.push_back(finite_or_na(throat_area.at(i, j)));
      // A flag has no finiteness test, so a kept row shows true or false here even where its core
      // numbers are non-finite.
      row.push_back(Cell::boolean(choked.at(i, j)));
      table.add_row(row);
    }
  }
  // Needs both messages, since the table is empty when every point was skipped or the sweep has no
  // points.
  add_sheet_if_rows(writer, "Performance Summary", table, "  Performance sheet written.\n",
                    "  No summary data to write for Performance Summary.\n", console);
}

}  // namespace

void export_results_to_excel(const std::string& filepath, const Record& results,
                             const ConsoleWriter& console_writer_callback, std::stop_token stop) {
  const ConsoleWriter& console = console_writer_callback;
  write_console(console, "Exporting to: " + filepath + "\n");
  write_workbook(filepath, std::move(stop), [&](WorkbookWriter& writer) {
    // Read once and shared, so the summary and the station sheets use the same altitude and Mach
    // axes. If this throws, no sheet has been added yet.
    const Sweep sweep = read_sweep(results);
    write_summary(writer, results, sweep, console);
    write_station_sheets(writer, results, engine_layout::kTurboprop, sweep, kStationStyle, console);
  });
  // Reached only when write_workbook returns normally; an exception leaving it skips this message.
  write_console(console, "--- Export Complete ---\n");
}

}  // namespace orv::turboprop_excel_export
