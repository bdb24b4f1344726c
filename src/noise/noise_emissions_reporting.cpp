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
#include "export/results_sheets.h"
#include "export/workbook_writer.h"
#include "figures/figure.h"
#include "figures/render.h"

namespace orv::noise_emissions_reporting {

namespace {

using results_sheets::grid_at;
using workbook_writer::Cell;
using workbook_writer::Table;
using workbook_writer::WorkbookWriter;

std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Sends the error block for the exception being handled, headed by `title`.
void write_error_block(const ConsoleWriter& console, const std::string& title) {
  try {
    throw;
  } catch (const std::exception& e) {
    write_console(console, title + error_kind(e) + ": " + e.what() + "\n" + trace(e) +
                               "\n--------------------\n");
  }
}

const char* const kIntroText =
    "This report details the simulated noise and nitrogen oxide (NOx) emissions for the "
    "specified engine across its operational flight envelope. The following sections provide "
    "graphical representations of key metrics, followed by a detailed data table for each "
    "calculated flight condition.\n\n"
    "  *  Overall Sound Pressure Level (OASPL): This metric, presented in decibels (unweighted "
    "overall level), represents the total acoustic energy of the engine noise, adjusted for "
    "human hearing. It is a critical factor in determining community noise impact, "
    "certification compliance, and passenger comfort. The report breaks this down into "
    "contributions from the jet exhaust and the fan (if applicable).\n\n"
    "  *  NOx Emissions Index (EINOx): This value quantifies the mass of nitrogen oxides (NOx) "
    "produced per unit mass of fuel consumed (grams of NOx per kg of fuel). NOx are significant "
    "atmospheric pollutants contributing to smog and acid rain. Minimizing EINOx is a primary "
    "goal for modern combustor design to meet stringent environmental regulations.\n\n"
    "Analyzing these values allows engineers to assess the environmental performance of an "
    "engine design and identify trade-offs between performance, noise, and emissions.";

struct PlotDefinition {
  const char* title;
  const Array* data;
  const char* z_label;
  const char* cmap;
};

std::vector<PlotDefinition> plot_definitions(const Record& noise_results) {
  return {
      {"Total Noise (OASPL)", &noise_results.array("total"), "Total Noise (OASPL dB)", "viridis"},
      {"Jet Noise (OASPL)", &noise_results.array("jet"), "Jet Noise (OASPL dB)", "plasma"},
      {"Fan Noise (OASPL)", &noise_results.array("fan"), "Fan Noise (OASPL dB)", "cividis"},
      {"NOx Emissions Index", &noise_results.array("einox"), "EI_NOx (g/kg fuel)", "magma"},
      {"NOx Mass Flow Rate", &noise_results.array("nox_flow"), "NOx Flow Rate (g/s)", "inferno"},
  };
}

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
  const std::string engine =
      results.contains("analyzer_type") ? results.text("analyzer_type") : "N/A";
  pdf.cell(0, 10, "Engine Type: " + engine, false, 1, 'C');
}

void overview_page(PDF& pdf) {
  pdf.add_page();
  pdf.set_font("Arial", "B", 16);
  pdf.cell(0, 10, "Report Overview", false, 1, 'L');
  pdf.ln(5);
  pdf.set_font("Arial", "", 11);
  pdf.multi_cell(0, 6, kIntroText);
}

void save_metric_figure(const Record& results, const PlotDefinition& def, const std::string& path) {
  figures::Figure fig({.width = 10, .height = 7, .dpi = 200});
  figures::Axes3D& ax = fig.add_subplot_3d(1, 1, 1);
  const Array& mach_vec = results.array("Mach_vec");
  Array alt_vec_km = results.array("Alt_vec");
  for (double& a : alt_vec_km.data()) a /= 1000.0;
  const auto [X, Y] = figures::meshgrid(mach_vec.data(), alt_vec_km.data());
  ax.plot_surface(X, Y, *def.data,
                  {.cmap = def.cmap, .rstride = 1, .cstride = 1, .antialiased = false});
  ax.set_xlabel("Flight Mach");
  ax.set_ylabel("Altitude (km)");
  ax.set_zlabel(def.z_label);
  ax.set_title(def.title);
  ax.view_init(20, -120);
  fig.tight_layout();
  figures::save_figure(fig, path);
}

void metric_pages(PDF& pdf, const Record& results, const std::vector<PlotDefinition>& defs,
                  const ConsoleWriter& console) {
  QTemporaryDir temp(QDir::tempPath() + "/orv_noise_report_XXXXXX");
  if (!temp.isValid()) {
    throw OSError("Cannot create a temporary folder: " + temp.errorString().toStdString());
  }
  for (const PlotDefinition& def : defs) {
    const auto values = def.data->data();
    if (std::all_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
      write_console(console, std::string("  Skipping '") + def.title + "' plot (no valid data).\n");
      continue;
    }
    std::string name = def.title;
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string image_path =
        temp.filePath(QString::fromStdString(name + ".png")).toStdString();
    save_metric_figure(results, def, image_path);

    pdf.add_page('L');
    pdf.set_font("Arial", "B", 16);
    pdf.cell(0, 10, def.title, false, 1, 'C');
    pdf.image(image_path, 10, 25, pdf.page_width() - 20, pdf.page_height() - 40);
  }
}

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
  static constexpr Column kColumns[] = {
      {25, "Altitude (m)", nullptr, "{:.0f}"},     {25, "Mach", nullptr, "{:.2f}"},
      {35, "Total Noise (dB)", "total", "{:.2f}"}, {35, "Jet Noise (dB)", "jet", "{:.2f}"},
      {35, "Fan Noise (dB)", "fan", "{:.2f}"},     {35, "EINOx (g/kg)", "einox", "{:.3f}"},
  };
  constexpr std::size_t kLast = std::size(kColumns) - 1;
  pdf.set_font("Arial", "B", 9);
  pdf.set_fill_color(70, 130, 180);
  pdf.set_text_color(255, 255, 255);
  for (std::size_t c = 0; c < std::size(kColumns); ++c) {
    pdf.cell(kColumns[c].width, 8, kColumns[c].title, true, c == kLast ? 1 : 0, 'C', true);
  }
  pdf.set_font("Arial", "", 9);
  pdf.set_text_color(0, 0, 0);

  const Array& alt_vec = results.array("Alt_vec");
  const Array& mach_vec = results.array("Mach_vec");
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

void PDF::header() {
  set_font("Arial", "B", 12);
  cell(0, 10, "Noise & Emissions Analysis Report", false, 1, 'C');
  ln(5);
}

void PDF::footer() {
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
    cover_page(pdf, results);
    overview_page(pdf);
    write_console(console, "  Generating and embedding all plots for PDF...\n");
    const auto defs = plot_definitions(noise_results);
    metric_pages(pdf, results, defs, console);
    data_summary(pdf, results, noise_results);
    write_console(console, "  Saving PDF file...\n");
    pdf.output(filepath);
    write_console(console,
                  "--- PDF Report successfully saved to " + file_name(filepath) + " ---\n");
  } catch (...) {
    write_error_block(console, "--- PDF EXPORT ERROR ---\n");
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
    static const char* const kGrids[] = {"total", "jet", "fan", "einox", "nox_flow"};
    // A table without rows has no columns, so an empty sweep gives an empty sheet.
    std::vector<std::string> columns;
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
        for (const char* key : kGrids) {
          row.push_back(Cell::num(grid_at(noise_results.array(key), i, j, key)));
        }
        table.add_row(row);
      }
    }
    WorkbookWriter writer(filepath);
    writer.add_sheet("Noise and Emissions Data", table);
    writer.close();
    write_console(console, "--- Excel Export Complete ---\n");
  } catch (...) {
    write_error_block(console, "--- EXCEL EXPORT ERROR ---\n");
    throw;
  }
}

}  // namespace orv::noise_emissions_reporting
