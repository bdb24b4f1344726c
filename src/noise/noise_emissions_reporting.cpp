// Noise and emissions report and workbook.
#include "noise/noise_emissions_reporting.h"

#include <QDir>
#include <QTemporaryDir>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "export/results_sheets.h"
#include "export/workbook_writer.h"
#include "figures/figure.h"
#include "figures/render.h"
#include "plotting/plot_common.h"

namespace orv::noise_emissions_reporting {

namespace {

using results_sheets::grid_at;
using workbook_writer::Cell;
using workbook_writer::Table;
using workbook_writer::WorkbookWriter;

// Keeps only the last path component for the console messages: "/tmp/run/report.pdf" gives
// "report.pdf".
std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The blank lines inside the text separate its paragraphs, and overview_page appends the observer
// distance as one more. The units named here must stay in step with the models: EINOx is in grams
// per kilogram of fuel, as calculate_nox returns it.
const char* const kIntroText =
    "This report details the simulated noise and nitrogen oxide (NOx) emissions for the "
    "specified engine across its operational flight envelope. The following sections provide "
    "graphical representations of key metrics, followed by a detailed data table for each "
    "calculated flight condition.\n\n"
    "  *  Overall Sound Pressure Level (OASPL): This metric, presented in decibels (unweighted "
    "overall level), represents the total acoustic energy of the engine noise. It is a critical "
    "factor in determining community noise impact, "
    "certification compliance, and passenger comfort. The report breaks this down into "
    "contributions from the jet exhaust and the fan (if applicable).\n\n"
    "  *  NOx Emissions Index (EINOx): This value quantifies the mass of nitrogen oxides (NOx) "
    "produced per unit mass of fuel consumed (grams of NOx per kg of fuel). NOx are significant "
    "atmospheric pollutants contributing to smog and acid rain. Minimizing EINOx is a primary "
    "goal for modern combustor design to meet stringent environmental regulations.\n\n"
    "Analyzing these values allows engineers to assess the environmental performance of an "
    "engine design and identify trade-offs between performance, noise, and emissions.";

// Pairs a metric with its grid and owns neither. `metric` points into the static kMetrics table
// and `data` into the caller's noise_results, which must therefore outlive the list.
struct MetricGrid {
  const Metric* metric;
  const Array* data;
};

// Every metric's grid, looked up before any page is drawn.
std::vector<MetricGrid> metric_grids(const Record& noise_results) {
  std::vector<MetricGrid> grids;
  // `m` has to be a reference: its address is stored, and a copy made by the loop would be gone
  // after each pass.
  for (const Metric& m : kMetrics) grids.push_back({&m, &noise_results.array(m.key)});
  return grids;
}

// Uses localtime_r, which fills the caller's own struct instead of a shared static one. The text
// takes 19 characters and a terminator, so the buffer of 32 is ample.
std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void cover_page(PDF& pdf, const Record& results) {
  pdf.add_page();
  pdf.set_font("Arial", "B", 24);
  pdf.cell(0, 20, "Orvalis", false, 1, 'C');
  pdf.set_font("Arial", "B", 18);
  pdf.cell(0, 15, "Noise & Emissions Module Report", false, 1, 'C');
  pdf.ln(20);
  pdf.set_font("Arial", "", 12);
  pdf.cell(0, 10, "Report Generated: " + local_time_text(), false, 1, 'C');
  // The engine type is optional in the record, and its absence must not stop the report.
  const std::string engine =
      results.contains("analyzer_type") ? results.text("analyzer_type") : "N/A";
  pdf.cell(0, 10, "Engine Type: " + engine, false, 1, 'C');
}

void overview_page(PDF& pdf, const Record& noise_results) {
  pdf.add_page();
  pdf.set_font("Arial", "B", 16);
  pdf.cell(0, 10, "Report Overview", false, 1, 'L');
  pdf.ln(5);
  pdf.set_font("Arial", "", 11);
  std::string text = kIntroText;
  // The sentence is added only when the record states a distance, so the report never quotes one
  // the grids were not computed for.
  if (noise_results.contains("distance")) {
    text += "\n\nAll noise levels in this report are computed for an observer " +
            text::general(noise_results.number("distance"), 6) + " m from the engine.";
  }
  pdf.multi_cell(0, 6, text);
}

// Draws one surface at 10 by 7 inches and 200 dpi, which is 2000 by 1400 pixels. The figure is
// local, so each one is released before the next metric is drawn. The layout is tightened after
// plotting because it has to make room for the labels that plot_metric_surface sets.
void save_metric_figure(const Record& results, const MetricGrid& grid, const std::string& path) {
  figures::Figure fig({.width = 10, .height = 7, .dpi = 200});
  plot_metric_surface(fig.add_subplot_3d(1, 1, 1), results, *grid.data, *grid.metric);
  fig.tight_layout();
  figures::save_figure(fig, path);
}

void metric_pages(PDF& pdf, const Record& results, const std::vector<MetricGrid>& grids,
                  const ConsoleWriter& console) {
  // The folder and its images are deleted when this object goes out of scope, also when a page
  // throws. The image files therefore exist only until this function returns.
  QTemporaryDir temp(QDir::tempPath() + "/orv_noise_report_XXXXXX");
  // QTemporaryDir does not throw when it cannot create the folder, so the failure has to be asked
  // for and turned into an error here.
  if (!temp.isValid()) {
    throw OSError("Cannot create a temporary folder: " + temp.errorString().toStdString());
  }
  for (const MetricGrid& grid : grids) {
    const char* title = grid.metric->title;
    // A grid without a single number is skipped before its page is added, so no empty page
    // appears. This is the usual case for the fan grid of an engine that is not a turbofan.
    if (plotting::all_nan(*grid.data)) {
      write_console(console, std::string("  Skipping '") + title + "' plot (no valid data).\n");
      continue;
    }
    // The title doubles as the file name, "Jet Noise (OASPL)" becoming "Jet_Noise_(OASPL).png".
    // Titles in kMetrics must stay distinct, or images would share a path.
    std::string name = title;
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string image_path =
        temp.filePath(QString::fromStdString(name + ".png")).toStdString();
    save_metric_figure(results, grid, image_path);

    pdf.add_page('L');
    pdf.set_font("Arial", "B", 16);
    pdf.cell(0, 10, title, false, 1, 'C');
    // The image starts 10 from the left and 25 from the top, below the title. Subtracting 20 and
    // 40 leaves 10 free on the right and 15 at the bottom, the strip where the footer starts. A
    // page of 297 by 210 gives an image of 277 by 170 that ends at 195.
    pdf.image(image_path, 10, 25, pdf.page_width() - 20, pdf.page_height() - 40);
  }
}

// The format comes from the column table at run time, so fmt cannot check it while compiling; a
// malformed one would throw here. NaN and infinities both become "N/A".
std::string value_or_na(double v, const char* format) {
  return std::isfinite(v) ? fmt::format(fmt::runtime(format), v) : "N/A";
}

void data_summary(PDF& pdf, const Record& results, const Record& noise_results) {
  pdf.add_page();
  pdf.set_font("Arial", "B", 16);
  pdf.cell(0, 10, "Calculated Data Summary", false, 1, 'L');
  pdf.ln(5);

  struct Column {
    double width;
    const char* title;
    const char* key;  // grid of noise_results, or none for the flight condition
    const char* format;
  };
  // The widths add up to 190. The first two columns must stay the flight condition, since the row
  // loop picks them by position and uses `key` only from the third on.
  static constexpr Column kColumns[] = {
      {25, "Altitude (m)", nullptr, "{:.0f}"},     {25, "Mach", nullptr, "{:.2f}"},
      {35, "Total Noise (dB)", "total", "{:.2f}"}, {35, "Jet Noise (dB)", "jet", "{:.2f}"},
      {35, "Fan Noise (dB)", "fan", "{:.2f}"},     {35, "EINOx (g/kg)", "einox", "{:.3f}"},
  };
  // The cell in this column ends the row; the others leave the position on the same line.
  constexpr std::size_t kLast = std::size(kColumns) - 1;
  pdf.set_font("Arial", "B", 9);
  pdf.set_fill_color(70, 130, 180);
  pdf.set_text_color(255, 255, 255);
  for (std::size_t c = 0; c < std::size(kColumns); ++c) {
    pdf.cell(kColumns[c].width, 8, kColumns[c].title, true, c == kLast ? 1 : 0, 'C', true);
  }
  // Undoes the bold white header style; without the black text colour the unfilled data cells
  // would print white on white.
  pdf.set_font("Arial", "", 9);
  pdf.set_text_color(0, 0, 0);

  const Array& alt_vec = results.array("Alt_vec");
  const Array& mach_vec = results.array("Mach_vec");
  // One row per grid point with Mach running fastest: 3 altitudes and 4 Mach numbers give 12 rows,
  // the first 4 at the lowest index of altitude.
  for (std::size_t i = 0; i < alt_vec.size(); ++i) {
    for (std::size_t j = 0; j < mach_vec.size(); ++j) {
      for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        const Column& col = kColumns[c];
        std::string text;
        if (c == 0) {
          text = fmt::format(fmt::runtime(col.format), alt_vec(i));
        } else if (c == 1) {
          text = fmt::format(fmt::runtime(col.format), mach_vec(j));
        } else {
          text = value_or_na(grid_at(noise_results.array(col.key), i, j, col.key), col.format);
        }
        pdf.cell(col.width, 8, text, true, c == kLast ? 1 : 0, 'C', false);
      }
    }
  }
}

}  // namespace

void plot_metric_surface(figures::Axes3D& ax, const Record& results, const Array& grid,
                         const Metric& metric) {
  // Mach is the first argument so that it runs along the columns and altitude along the rows,
  // matching the [altitude, Mach] order of `grid`.
  const auto [X, Y] =
      figures::meshgrid(results.array("Mach_vec").data(), plotting::km(results.array("Alt_vec")));
  // Strides of 1 use every grid point, so no computed value is thinned out of the surface.
  ax.plot_surface(X, Y, grid,
                  {.cmap = metric.cmap, .rstride = 1, .cstride = 1, .antialiased = false});
  ax.set_xlabel("Flight Mach");
  ax.set_ylabel("Altitude (km)");
  ax.set_zlabel(metric.z_label);
  ax.set_title(metric.title);
  ax.view_init(20, -120);
}

void PDF::header() {
  set_font("Arial", "B", 12);
  cell(0, 10, "Noise & Emissions Analysis Report", false, 1, 'C');
  ln(5);
}

void PDF::footer() {
  // Counts from the bottom edge, placing the number in the strip that metric_pages keeps free.
  set_y(-15);
  set_font("Arial", "I", 8);
  cell(0, 10, "Page " + std::to_string(page_no()), false, 0, 'C');
}

void generate_pdf_report(const std::string& filepath, const Record& results,
                         const Record& noise_results,
                         const ConsoleWriter& console_writer_callback) {
  const ConsoleWriter& console = console_writer_callback;
  write_console(console, "--- Starting PDF Report Generation ---\n");
  try {
    PDF pdf;
    pdf.write_to(filepath);  // pages go to disk as they are made: the data table can be long
    cover_page(pdf, results);
    overview_page(pdf, noise_results);
    write_console(console, "  Generating and embedding all plots for PDF...\n");
    // All grids are looked up while the argument is built, so a missing one fails before the first
    // surface is rendered.
    metric_pages(pdf, results, metric_grids(noise_results), console);
    data_summary(pdf, results, noise_results);
    write_console(console, "  Saving PDF file...\n");
    pdf.output(filepath);
    write_console(console,
                  "--- PDF Report successfully saved to " + file_name(filepath) + " ---\n");
  } catch (const std::exception& e) {
    write_console(console, error_block("--- PDF EXPORT ERROR ---\n", e));
    // Rethrows the original exception with its own type, so the caller can still tell the errors
    // apart.
    throw;
  }
}

void export_to_excel(const std::string& filepath, const Record& results,
                     const Record& noise_results, const ConsoleWriter& console_writer_callback) {
  const ConsoleWriter& console = console_writer_callback;
  write_console(console,
                "--- Exporting Noise & Emissions to Excel: " + file_name(filepath) + " ---\n");
  try {
    const Array& alt_vec = results.array("Alt_vec");
    const Array& mach_vec = results.array("Mach_vec");
    // A table without rows has no columns, so an empty sweep gives an empty sheet.
    std::vector<std::string> columns;
    // The product is zero when either axis is empty, which is exactly when the loops below add no
    // row.
    if (alt_vec.size() * mach_vec.size() > 0) {
      columns = {"Altitude (m)",         "Flight Mach",          "Total Noise (OASPL dB)",
                 "Jet Noise (OASPL dB)", "Fan Noise (OASPL dB)", "EINOx (g/kg fuel)",
                 "NOx Mass Flow (g/s)"};
    }
    Table table(std::move(columns));
    std::vector<Cell> row;
    for (std::size_t i = 0; i < alt_vec.size(); ++i) {
      for (std::size_t j = 0; j < mach_vec.size(); ++j) {
        row.clear();
        row.push_back(Cell::num(alt_vec(i)));
        row.push_back(Cell::num(mach_vec(j)));
        // The order of kMetrics fixes the order of these cells, so it must match the last five
        // column titles above.
        for (const Metric& m : kMetrics) {
          row.push_back(Cell::num(grid_at(noise_results.array(m.key), i, j, m.key)));
        }
        table.add_row(row);
      }
    }
    // The writer is made only after the table is complete, so a missing or short grid fails before
    // this point.
    WorkbookWriter writer(filepath);
    writer.add_sheet("Noise and Emissions Data", table);
    // Closing explicitly inside the try block lets a failure to finish the file reach the handler,
    // and the success message is written only afterwards.
    writer.close();
    write_console(console, "--- Excel Export Complete ---\n");
  } catch (const std::exception& e) {
    write_console(console, error_block("--- EXCEL EXPORT ERROR ---\n", e));
    throw;
  }
}

}  // namespace orv::noise_emissions_reporting
