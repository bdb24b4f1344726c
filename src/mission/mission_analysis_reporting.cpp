// Mission report and workbook.
#include "mission/mission_analysis_reporting.h"

#include <QDir>
#include <QImageReader>
#include <QSize>
#include <QTemporaryDir>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "core/error.h"
#include "core/text.h"
#include "export/workbook_writer.h"
#include "figures/figure.h"
#include "figures/render.h"
#include "mission/mission_analysis.h"

namespace orv::mission_analysis_reporting {

namespace {

// Turns a finished mission into a PDF report and an xlsx workbook, both fed from the same
// ResultsTable, totals and outcome. The PDF path lays out the parameter and total tables, then one
// page per figure, then a thinned log; the workbook path writes the log rows in full and a summary
// sheet. Page titles act as keys: the same strings select a figure's introduction, its drawing
// size and its page orientation. Drawing order matters throughout, because each helper continues
// at the document's current position with its current font and fill. Both entry points report a
// failure to the console and then rethrow it.
const std::vector<std::string> kColumns = {"Time (s)",
                                           "Distance (km)",
                                           "Altitude (m)",
                                           "Weight (kg)",
                                           "Fuel Remaining (kg)",
                                           "Velocity (m/s)",
                                           "Thrust Required (N)",
                                           "Thrust Available (N)",
                                           "Fuel Flow (kg/s)",
                                           "Segment"};

// Keeps console messages short: "/data/out/report.pdf" becomes "report.pdf". A path ending in a
// separator gives an empty name.
std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Titles are matched exactly, case and spaces included, and made_size and figure_pages compare
// against the same spellings. A title changed in one place only falls back to the general
// sentence, to the figure's present size or to a landscape page, without an error. The returned
// pointers refer to string literals, so they stay valid and need no freeing.
const char* intro_text(const std::string& title) {
  if (title == "Mission Summary") {
    return "The following plots provide a comprehensive overview of the simulated mission "
           "performance. Each graph visualizes a critical aspect of the flight, allowing for "
           "detailed analysis of the aircraft and engine capabilities across the defined mission "
           "segments.\n\n"
           "  *  Mission Profile (Altitude vs. Distance): This plot illustrates the aircraft's "
           "trajectory, clearly marking the climb, cruise, and descent phases. It is fundamental "
           "for verifying that the mission was flown as intended.\n\n"
           "  *  Fuel Consumption (Fuel vs. Time): This graph tracks the depletion of onboard fuel "
           "throughout the mission. It is essential for calculating the aircraft's operational "
           "range, endurance, and ensuring adequate fuel reserves.\n\n"
           "  *  Velocity Profile (Velocity vs. Time): This shows the aircraft's speed over time, "
           "highlighting acceleration during takeoff and climb, constant speed during cruise, and "
           "deceleration during descent.\n\n"
           "  *  Thrust Profile (Thrust vs. Time): This plot compares the thrust required by the "
           "aircraft (solid blue line) to the maximum thrust available from the engines (dashed "
           "orange line) at each point in time. It is the most critical performance indicator, "
           "confirming whether the engines are powerful enough to meet the demands of each flight "
           "segment.";
  }
  if (title == "Live Mission Profile") {
    return "The following plots provide a real-time, step-by-step visualization of the mission "
           "as it unfolds over time. Each graph is plotted against mission time in hours, "
           "offering a direct look at how the aircraft's state and performance evolve through "
           "each phase.\n\n"
           "  *  Altitude vs. Time: This plot shows the aircraft's vertical profile over the "
           "duration of the flight, clearly indicating the timing of climb, cruise, and descent "
           "phases.\n\n"
           "  *  Velocity vs. Time: This graph tracks the aircraft's speed, showing the "
           "acceleration on the runway, climb to cruise speed, steady cruise, and final "
           "deceleration.\n\n"
           "  *  Thrust vs. Time: This plot provides a dynamic view of engine performance, "
           "comparing the required thrust for each maneuver (solid blue line) against the "
           "maximum available thrust (dashed green line). The orange marker indicates the "
           "current thrust being applied.\n\n"
           "  *  Fuel Remaining vs. Time: This critical plot shows the fuel quantity decreasing "
           "over the mission, providing a clear visual of the consumption rate during different "
           "phases of flight.";
  }
  if (title == "Flight Envelope") {
    return "This chart visualizes the engine's operating envelope and the specific mission path "
           "flown.\n\n"
           "  *  Background Contours: Represent the engine's available thrust across the "
           "Altitude-Mach landscape. Brighter colors typically indicate higher thrust at lower "
           "altitudes and speeds.\n"
           "  *  White Line (Mission Trace): Represents the actual path flown by the aircraft "
           "during the simulation. This allows you to verify if the mission stays within the "
           "valid operating envelope of the engine.";
  }
  if (title == "3D Mission Trajectory") {
    return "This 3D plot visualizes the mission profile in three dimensions: Distance, Time, and "
           "Altitude.\n\n"
           "This perspective helps in understanding the temporal aspect of the flight profile, "
           "showing how long the aircraft spends in each phase (climb, cruise, descent) relative "
           "to the distance traveled.";
  }
  return "This page contains plots generated from the mission simulation.";
}

// A titled two-column table of `record`'s keys and values.
void key_value_table(PDF& pdf, const char* title, const char* key_heading,
                     const char* value_heading, const Record& record, bool set_fill) {
  pdf.set_font("Arial", "B", 14);
  pdf.cell(0, 10, title, false, 1, 'L');
  pdf.ln(4);
  pdf.set_font("Arial", "B", 9);
  // The heading cells below are filled in either case; the flag only decides whether the colour is
  // set here. generate_pdf_report draws the parameter table first with the flag on, so the totals
  // table and the log's heading row carry on with that light blue, as no other code here sets a
  // fill colour.
  if (set_fill) pdf.set_fill_color(200, 220, 255);
  pdf.cell(95, 7, key_heading, true, 0, 'C', true);
  pdf.cell(95, 7, value_heading, true, 0, 'C', true);
  pdf.ln();
  pdf.set_font("Arial", "", 8);
  // Each entry makes one row of two 95 mm cells, 190 mm in all, in the record's own iteration
  // order. An empty record leaves just the title and the heading row.
  for (const auto& [key, value] : record) {
    pdf.cell(95, 6, mission_analysis::key_text(key), true, 0, 'L');
    pdf.cell(95, 6, mission_analysis::value_text(value), true, 0, 'L');
    pdf.ln();
  }
  pdf.ln(10);
}

// The size [in] the figure titled `title` was made at; another figure's present size.
std::pair<double, double> made_size(const std::string& title, const figures::Figure& fig) {
  // These constants have to stay the sizes the figures are laid out for, since text and line
  // widths keep their proportion to the plot only at that size.
  if (title == "Mission Summary") return kSummaryFigureSize;
  if (title == "Live Mission Profile") return kLiveFigureSize;
  if (title == "Flight Envelope") return kEnvelopeFigureSize;
  if (title == "3D Mission Trajectory") return k3dFigureSize;
  return {fig.width_in, fig.height_in};
}

// The figure as a PNG at `path`, drawn at the size it was made at, whatever the size of the
// canvas that shows it; the figure is left as it was. The image's height over its width.
double save_at_made_size(figures::Figure& fig, const std::string& title, const std::string& path) {
  // Remembered before the resize, because the caller's figure is shared with whoever shows it and
  // has to get its size back on both the normal and the failing path.
  const double shown_w = fig.width_in, shown_h = fig.height_in;
  const auto [w, h] = made_size(title, fig);
  fig.set_size_inches(w, h);
  // A failed save would otherwise leave the figure at report size. The bare rethrow passes the
  // original exception on unchanged.
  try {
    figures::save_figure(fig, path, figures::SaveOptions{.dpi = 300, .tight_bbox = true});
  } catch (...) {
    fig.set_size_inches(shown_w, shown_h);
    throw;
  }
  fig.set_size_inches(shown_w, shown_h);
  // The ratio is read from the written file because the tight bounding box trims the margins, so
  // an 11 by 6.5 figure need not give an image of ratio 6.5/11. A file that can't be read yields
  // an invalid size, which counts as empty; the check below thus also keeps the division from
  // meeting a zero width.
  const QSize size = QImageReader(QString::fromStdString(path)).size();
  if (size.isEmpty()) throw OSError("Cannot read the figure image '" + path + "'");
  return static_cast<double>(size.height()) / static_cast<double>(size.width());
}

// Width [mm] at which an image of `aspect` (height over width) sits below the current
// position: 95 % of the usable width, narrower where it would otherwise cross the page break
// and leave its title and introduction alone on the page (or, with hardly any room left,
// run off the next page).
double fitted_width(const PDF& pdf, double aspect) {
  // All lengths here are in mm. Example: a usable width of 200 gives w = 190; at an aspect of 1.25
  // the image would be 237.5 high, so with 150 of room it is narrowed to 150 / 1.25 = 120.
  const double usable = pdf.page_width() - pdf.left_margin() - pdf.right_margin();
  const double w = 0.95 * usable;
  constexpr double kMinHeight = 40.0;   // [mm]; with less room the image takes the next page
  constexpr double kContentTop = 25.0;  // [mm] from the top edge, below the header
  double room = pdf.page_break_trigger() - pdf.get_y();
  // With under 40 left, the image is sized for a fresh page instead of being squeezed into the
  // remainder.
  if (room < kMinHeight) room = pdf.page_break_trigger() - kContentTop;
  // Dividing by the aspect is sound because save_at_made_size rejects empty images, so the ratio
  // is above zero.
  return w * aspect <= room ? w : room / aspect;
}

// The temporary folder lives only as long as this call, while generate_pdf_report writes the
// document after it returns. The image data must therefore be taken in by pdf.image itself, not at
// output time.
void figure_pages(PDF& pdf, const PlotFigures& plot_figures) {
  QTemporaryDir temp(QDir::tempPath() + "/orv_mission_report_XXXXXX");
  if (!temp.isValid()) {
    throw OSError("Cannot create a temporary folder: " + temp.errorString().toStdString());
  }
  for (const auto& [title, fig] : plot_figures) {
    if (!fig) continue;
    // These two figures are made 8 wide by 10 high, so they get upright pages; the others are
    // wider than high.
    const bool portrait = title == "Flight Envelope" || title == "3D Mission Trajectory";
    pdf.add_page(portrait ? 'P' : 'L');
    pdf.set_font("Arial", "B", 16);
    pdf.cell(0, 10, title, false, 1, 'L');
    pdf.ln(5);
    pdf.set_font("Arial", "", 11);
    pdf.multi_cell(0, 5, intro_text(title), false, 'J');
    pdf.ln(5);
    std::string name = title;
    // Gives file names without spaces, such as "Flight_Envelope.png".
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string image_path =
        temp.filePath(QString::fromStdString(name + ".png")).toStdString();
    const double aspect = save_at_made_size(*fig, title, image_path);
    // Has to come after the introduction is printed, since the room left is measured from the
    // current vertical position.
    const double w = fitted_width(pdf, aspect);
    // Half of the leftover page width goes on either side: a 197 mm image on a 297 mm page starts
    // at 50. Only the width is passed, so the height follows from the image's proportions.
    pdf.image(image_path, (pdf.page_width() - w) / 2, std::nullopt, w);
  }
}

// Rounds for print only, so 1234.567 shows as "1234.57"; export_to_excel passes the unrounded
// number.
std::string cell_text(const ResultsTable::Cell& cell) {
  if (const auto* d = std::get_if<double>(&cell)) return fmt::format("{:.2f}", *d);
  return std::get<std::string>(cell);
}

// Expects a table with rows. An empty one has no columns, which would make the width below a
// division by zero, so the caller checks first.
void log_pages(PDF& pdf, const ResultsTable& table) {
  pdf.add_page('L');
  pdf.set_font("Arial", "B", 14);
  pdf.cell(0, 10, "Detailed Mission Log", false, 1, 'L');
  pdf.ln(4);
  pdf.set_font("Arial", "B", 7);
  const std::vector<std::string>& columns = table.columns();
  // Shares 275 mm equally: ten columns get 27.5 mm each.
  const double width = 275.0 / static_cast<double>(columns.size());
  for (const std::string& c : columns) pdf.cell(width, 7, c, true, 0, 'C', true);
  pdf.ln();
  pdf.set_font("Arial", "", 6);
  // Steps through rows 0, 10, 20 and so on, so a log of 25 entries prints three rows, and the
  // final entry appears only if its position is a multiple of ten.
  for (std::size_t row = 0; row < table.num_rows(); row += 10) {
    for (std::size_t col = 0; col < columns.size(); ++col) {
      pdf.cell(width, 5, cell_text(table.at(row, col)), true, 0, 'C');
    }
    pdf.ln();
  }
}

// The totals (as numbers where they read as one) and the outcome, under "Metric" and "Result".
workbook_writer::Table summary_sheet(const Record& mission_summary, const MissionOutcome& outcome) {
  using workbook_writer::Cell;
  workbook_writer::Table sheet({"Metric", "Result"});
  auto add = [&sheet](const std::string& metric, Cell result) {
    std::vector<Cell> row = {Cell::str(metric), std::move(result)};
    sheet.add_row(row);
  };
  for (const auto& [key, value] : mission_summary) {
    const std::string shown = mission_analysis::value_text(value);
    // The number is parsed back from the displayed text, so the cell agrees with what the PDF
    // shows. A text reading "12.5" becomes the number 12.5, and one that doesn't parse stays text.
    const std::optional<double> number = text::parse_float(shown);
    add(mission_analysis::key_text(key), number ? Cell::num(*number) : Cell::str(shown));
  }
  add("Outcome", Cell::str(outcome.aborted ? "Aborted" : "Completed"));
  // The row depends on the abort flag alone, so an abort without a reason still gets a "Reason"
  // row, with an empty text.
  if (outcome.aborted) add("Reason", Cell::str(outcome.reason));
  return sheet;
}

}  // namespace

// The reason is ignored unless the mission was aborted, even if one is set.
std::string MissionOutcome::text() const {
  if (!aborted) return "Mission completed.";
  return reason.empty() ? "Mission aborted." : "Mission aborted. " + reason;
}

// Returns a reference in both cases, so the empty list is a static object that outlives the call.
const std::vector<std::string>& ResultsTable::columns() const {
  static const std::vector<std::string> none;
  return empty() ? none : kColumns;
}

// The pointers must follow the order of kColumns, or values land under the wrong heading. Column 2
// reads the altitude; column 9, past the nine numeric series, reads the segment, as does any
// higher index. A row beyond the log throws std::out_of_range.
ResultsTable::Cell ResultsTable::at(std::size_t row, std::size_t col) const {
  const std::vector<double>* numbers[] = {&log_.time,       &log_.distance,       &log_.altitude,
                                          &log_.weight,     &log_.fuel_remaining, &log_.velocity,
                                          &log_.thrust_req, &log_.thrust_avail,   &log_.fuel_rate};
  if (col < std::size(numbers)) return numbers[col]->at(row);
  return log_.segment.at(row);
}

void PDF::header() {
  set_font("Arial", "B", 12);
  cell(0, 10, "Engine Mission Analysis Report", false, 1, 'C');
  ln(5);
}

void PDF::footer() {
  set_y(-15);
  set_font("Arial", "I", 8);
  // "{nb}" is a placeholder for the page total, which isn't known while pages are still being
  // added; it relies on the alias_nb_pages call in generate_pdf_report.
  cell(0, 10, "Page " + std::to_string(page_no()) + "/{nb}", false, 0, 'C');
}

void generate_pdf_report(const std::string& filepath, const Record& mission_inputs,
                         const Record& mission_summary, const MissionOutcome& outcome,
                         const ResultsTable& mission_results_df, const PlotFigures& plot_figures,
                         const ConsoleWriter& console_writer_callback) {
  const ConsoleWriter& console = console_writer_callback;
  write_console(console, "--- Starting Mission PDF Report Generation ---\n");
  // Building the document lies inside the try block too, so a failed figure or image is reported
  // just like a failed save.
  try {
    PDF pdf;
    pdf.alias_nb_pages();
    pdf.add_page('P');
    pdf.set_font("Arial", "B", 18);
    pdf.cell(0, 10, "Mission Performance Report", false, 1, 'C');
    pdf.ln(10);
    key_value_table(pdf, "Mission Parameters", "Parameter", "Value", mission_inputs, true);
    key_value_table(pdf, "Mission Summary", "Metric", "Result", mission_summary, false);
    pdf.set_font("Arial", "B", 14);
    pdf.cell(0, 10, "Mission Outcome", false, 1, 'L');
    pdf.set_font("Arial", "", 11);
    pdf.multi_cell(0, 6, outcome.text(), false, 'L');
    figure_pages(pdf, plot_figures);
    // Leaves out the log page altogether for a mission without entries, as log_pages requires.
    if (!mission_results_df.empty()) log_pages(pdf, mission_results_df);
    write_console(console, "  Saving Mission PDF file...\n");
    pdf.output(filepath);
    write_console(console,
                  "--- Mission PDF Report successfully saved to " + file_name(filepath) + " ---\n");
  } catch (const std::exception& e) {
    write_console(console, error_block("--- MISSION PDF EXPORT ERROR ---\n", e));
    throw;
  }
}

void export_to_excel(const std::string& filepath, const ResultsTable& mission_results_df,
                     const Record& mission_summary, const MissionOutcome& outcome,
                     const ConsoleWriter& console_writer_callback) {
  using workbook_writer::Cell;
  const ConsoleWriter& console = console_writer_callback;
  write_console(console, "--- Exporting Mission Data to Excel: " + file_name(filepath) + " ---\n");
  try {
    workbook_writer::Table table(mission_results_df.columns());
    std::vector<Cell> row;
    // Every row is exported here, not each tenth. For an empty table the loop doesn't run and the
    // sheet has no title columns either, but the summary sheet is still written.
    for (std::size_t r = 0; r < mission_results_df.num_rows(); ++r) {
      row.clear();
      for (std::size_t c = 0; c < mission_results_df.columns().size(); ++c) {
        const ResultsTable::Cell cell = mission_results_df.at(r, c);
        // Numbers stay numeric cells so that they can be used in formulas and charts; only the
        // segment names go in as text.
        if (const auto* d = std::get_if<double>(&cell)) {
          row.push_back(Cell::num(*d));
        } else {
          row.push_back(Cell::str(std::get<std::string>(cell)));
        }
      }
      table.add_row(row);
    }
    // Created only after the log table is filled, so an error while reading the results comes
    // before the writer is given the path.
    workbook_writer::WorkbookWriter writer(filepath);
    writer.add_sheet("Mission Log", table);
    writer.add_sheet("Mission Summary", summary_sheet(mission_summary, outcome));
    // Closed explicitly inside the try block, so an error raised on closing reaches the handler
    // and the completion message isn't printed.
    writer.close();
    write_console(console, "--- Excel Export Complete ---\n");
  } catch (const std::exception& e) {
    write_console(console, error_block("--- EXCEL EXPORT ERROR ---\n", e));
    throw;
  }
}

}  // namespace orv::mission_analysis_reporting
