// The noise and emissions estimate as a PDF report and as an xlsx workbook.
#pragma once

#include <string>

#include "core/record.h"
#include "pdf/document.h"

namespace orv::noise_emissions_reporting {

// The report's pages: the running title at the top, the page number at the bottom.
class PDF : public pdf::Document {
 protected:
  void header() override;
  void footer() override;
};

// `noise_results` holds the [altitude, Mach] grids "total", "jet", "fan", "einox" and
// "nox_flow" over the sweep `Alt_vec` × `Mach_vec` of `results`.
//
// Writes the report (cover, overview, one landscape page per metric with data, data summary)
// to `filepath`, which nothing touches before the document is complete. On failure the error
// block goes to the console writer and the error passes on.
void generate_pdf_report(const std::string& filepath, const Record& results,
                         const Record& noise_results, const ConsoleWriter& console_writer_callback);

// Writes one row per grid point to the sheet "Noise and Emissions Data" of a new workbook at
// `filepath`. On failure the error block goes to the console writer and the error passes on.
void export_to_excel(const std::string& filepath, const Record& results,
                     const Record& noise_results, const ConsoleWriter& console_writer_callback);

}  // namespace orv::noise_emissions_reporting
