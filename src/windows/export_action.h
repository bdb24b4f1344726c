// "Export Results to Excel" of the analysis windows: the texts and workbook of each variant.
#pragma once

#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/record.h"

namespace orv::windows {

// The engine's workbook export: path, results, console writer, and the token that gives the
// export up (RunCancelled; the file at the path stays as it was).
using ExcelExport =
    std::function<void(const std::string& filepath, const Record& results,
                       const ConsoleWriter& console_writer_callback, std::stop_token stop)>;

struct ExportTexts {
  ExcelExport export_results_to_excel;
  std::string file_prefix;  // proposed name: prefix + "%Y%m%d_%H%M%S" + ".xlsx"
  std::string dialog_title;
  std::string filter;            // Qt form: "Excel files (*.xlsx);;All files (*.*)"
  std::string cancelled_status;  // "b"; empty: the status line stays as it was
  std::string cancelled_console;
  std::string exporting_status;  // + file name + "..."
  std::string success_status;    // + file name
  std::string error_status;      // + error text
  // Console texts of a failed export, in order.
  std::function<std::vector<std::string>(const std::exception& e)> error_console;
  std::string no_results_status;  // "orange", before the console text
  std::string no_results_console;
};

// The texts and workbook of each engine's window.
ExportTexts turbojet_export_texts();
ExportTexts turbojet_ab_export_texts();
ExportTexts turbofan_export_texts();
ExportTexts turboprop_export_texts();

// --- Workbooks being written, in every window of the process ---

// The paths of the workbooks that exports are writing on workers now, oldest first; an
// export stays here until its file is saved or given up, also after its window has closed.
std::vector<std::string> workbooks_being_written();

// Gives up every export under way: each ends at its next row, removes its temporary file and
// leaves the file at its path as it was. Returns at once; the workers end soon after.
void give_up_workbooks();

}  // namespace orv::windows
