// Turbofan results as an xlsx workbook: a performance summary sheet and one sheet per station.
#pragma once

#include <string>

#include "core/record.h"

namespace orv::turbofan_excel_export {

// Writes `results` to the workbook at `filepath` (replacing a file there), reporting each step
// through `console_writer_callback`. Throws when the record or the file cannot be written;
// the sheets written before the error are kept in the file.
void export_results_to_excel(const std::string& filepath, const Record& results,
                             const ConsoleWriter& console_writer_callback);

}  // namespace orv::turbofan_excel_export
