// Turboprop results as an xlsx workbook: a performance summary sheet and one sheet per station.
#pragma once

#include <stop_token>
#include <string>

#include "core/record.h"

namespace orv::turboprop_excel_export {

// Writes `results` to the workbook at `filepath` (replacing a file there), reporting each step
// through `console_writer_callback`. Throws when the record or the file cannot be written;
// the sheets written before the error are kept in the file. Once a stop is requested on
// `stop`, the export ends soon with RunCancelled and the file at `filepath` stays as it was.
void export_results_to_excel(const std::string& filepath, const Record& results,
                             const ConsoleWriter& console_writer_callback,
                             std::stop_token stop = {});

}  // namespace orv::turboprop_excel_export
