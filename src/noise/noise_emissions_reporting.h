// The noise and emissions estimate as a PDF report and as an xlsx workbook.
#pragma once

#include <string>

#include "core/record.h"
#include "noise/noise_models.h"
#include "pdf/document.h"

namespace orv::figures {
class Axes3D;
}

namespace orv::noise_emissions_reporting {

// The five metrics in menu and report order: plot title, key of the grid in `noise_results`,
// the grid in NoiseGrids, and the z-axis label and colour map of its surface.
struct Metric {
  const char* title;
  const char* key;
  Array noise_models::NoiseGrids::*grid;
  const char* z_label;
  const char* cmap;
};
inline constexpr Metric kMetrics[] = {
    {"Total Noise (OASPL)", "total", &noise_models::NoiseGrids::total_noise_oaspl,
     "Total Noise (OASPL dB)", "viridis"},
    {"Jet Noise (OASPL)", "jet", &noise_models::NoiseGrids::jet_noise_oaspl, "Jet Noise (OASPL dB)",
     "plasma"},
    {"Fan Noise (OASPL)", "fan", &noise_models::NoiseGrids::fan_noise_oaspl, "Fan Noise (OASPL dB)",
     "cividis"},
    {"NOx Emissions Index", "einox", &noise_models::NoiseGrids::ei_nox, "EI_NOx (g/kg fuel)",
     "magma"},
    {"NOx Mass Flow Rate", "nox_flow", &noise_models::NoiseGrids::nox_flow_rate,
     "NOx Flow Rate (g/s)", "inferno"},
};

// Draws `grid` [altitude, Mach] over the sweep of `results` as the surface of `metric`.
void plot_metric_surface(figures::Axes3D& ax, const Record& results, const Array& grid,
                         const Metric& metric);

// The report's pages: the running title at the top, the page number at the bottom.
class PDF : public pdf::Document {
 protected:
  void header() override;
  void footer() override;
};

// `noise_results` holds the [altitude, Mach] grids "total", "jet", "fan", "einox" and
// "nox_flow" over the sweep `Alt_vec` × `Mach_vec` of `results`, and the observer distance
// "distance" [m] they were computed for (stated in the overview when present).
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
