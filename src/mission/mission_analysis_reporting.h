// The results of a completed mission as a table, and that table with the mission's inputs,
// totals and figures as a PDF report and as an xlsx workbook.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/record.h"
#include "mission/flight_step.h"
#include "pdf/document.h"

namespace orv::figures {
class Figure;
}

namespace orv::mission_analysis_reporting {

using mission_analysis::MissionLog;

// The mission log copied at completion, one row per entry, under the display column names.
// Row labels are the row positions, so row 0 is the start entry.
class ResultsTable {
 public:
  using Cell = std::variant<double, std::string>;

  ResultsTable() = default;  // no rows, no columns
  explicit ResultsTable(MissionLog log) : log_(std::move(log)) {}

  // "Time (s)", "Distance (km)", ..., "Segment"; none for the empty table.
  const std::vector<std::string>& columns() const;
  std::size_t num_rows() const { return log_.size(); }
  bool empty() const { return num_rows() == 0; }
  // The cell of column `col`: a number, or the text of the "Segment" column.
  Cell at(std::size_t row, std::size_t col) const;
  const MissionLog& log() const { return log_; }

 private:
  MissionLog log_;
};

// How a mission ended: completed, or aborted for `reason`.
struct MissionOutcome {
  bool aborted = false;
  std::string reason;
  // "Mission completed." or "Mission aborted." followed by the reason.
  std::string text() const;
};

// Page title to figure, in page order; an entry without a figure gets no page.
using PlotFigures = std::vector<std::pair<std::string, std::shared_ptr<figures::Figure>>>;

// The report's pages: the running title at the top, "Page n/N" at the bottom.
class PDF : public pdf::Document {
 protected:
  void header() override;
  void footer() override;
};

// Writes the report to `filepath`: the parameters, totals and outcome, one page per figure
// with its introduction, then every tenth row of the log (landscape). Each figure is drawn at
// the size it was made at and fitted below its introduction on the same page; the PNGs go to
// a private temporary folder, removed however the report ends; nothing touches `filepath`
// before the document is complete. On failure the error block goes to the console writer and
// the error passes on.
void generate_pdf_report(const std::string& filepath, const Record& mission_inputs,
                         const Record& mission_summary, const MissionOutcome& outcome,
                         const ResultsTable& mission_results_df, const PlotFigures& plot_figures,
                         const ConsoleWriter& console_writer_callback);

// Writes the table to the sheet "Mission Log" of a new workbook at `filepath` (the display
// columns as the title row), then the totals and the outcome to the sheet "Mission Summary".
// On failure the error block goes to the console writer and the error passes on.
void export_to_excel(const std::string& filepath, const ResultsTable& mission_results_df,
                     const Record& mission_summary, const MissionOutcome& outcome,
                     const ConsoleWriter& console_writer_callback);

// --- Result figures: the size each is made at [in] ---
inline constexpr std::pair<double, double> kSummaryFigureSize{11, 6.5};
inline constexpr std::pair<double, double> kLiveFigureSize{10, 6};
inline constexpr std::pair<double, double> kEnvelopeFigureSize{8, 10};
inline constexpr std::pair<double, double> k3dFigureSize{8, 10};

}  // namespace orv::mission_analysis_reporting
