// The performance report: one results record of any engine type as a multi-chapter A4 PDF
// (inputs, design point, figures drawn off-screen, full-grid appendices).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/record.h"
#include "pdf/document.h"

namespace orv::pdf_report_generator {

// Called at each step with a value from 0 to 100 (not always whole) and a display text.
using ProgressCallback = std::function<void(double value, const std::string& text)>;

// The report document: page header and footer, chapter titles, paragraphs, ruled tables.
class PDF : public pdf::Document {
 public:
  using pdf::Document::Document;

  // Bold title line 10 mm high, then a 4 mm gap; leaves Arial bold `size`.
  void chapter_title(const std::string& title, double size = 14);
  // Justified paragraph in Arial 12, 5 mm per line, and one more line.
  void chapter_body(const std::string& body);
  // Header row (bold 9, filled, centred) and body rows (regular 8, alternately shaded),
  // each row on one line; `align` holds 'L', 'C' or 'R' per column, absent: all 'L'. A missing
  // width or alignment for a cell throws IndexError at that cell.
  void create_table(const std::vector<std::string>& header,
                    const std::vector<std::vector<std::string>>& data,
                    const std::vector<double>& col_widths,
                    const std::optional<std::vector<char>>& align = std::nullopt);
  // The same with `rows` body rows made one at a time: `row(i, cells)` fills the cells of
  // row i, so a table of any length holds one row in memory.
  using RowSource = std::function<void(std::size_t i, std::vector<std::string>& cells)>;
  void create_table(const std::vector<std::string>& header, std::size_t rows, const RowSource& row,
                    const std::vector<double>& col_widths,
                    const std::optional<std::vector<char>>& align = std::nullopt);

 protected:
  void header() override;
  void footer() override;
};

// Stations a report shows for an engine type: slots in display order and their labels.
struct StationMappings {
  std::vector<std::size_t> indices;
  std::vector<std::pair<std::size_t, std::string>> labels;  // in display order
  // The label of `slot`, or nothing.
  const std::string* label(std::size_t slot) const;
};
// Empty for a tag other than the four engine types (exact, case-sensitive).
StationMappings get_station_mappings(const std::string& analyzer_type);

// (title, PNG path) of each figure written, in order.
using PlotPaths = std::vector<std::pair<std::string, std::string>>;

// Draws the performance overview and the five station-property figures of `results` into
// PNG files in `temp_dir`; a figure that fails is reported on standard output and left out.
PlotPaths _generate_plots_for_pdf(const Record& results, const std::string& temp_dir,
                                  bool is_imperial, const std::string& analyzer_type,
                                  const ProgressCallback& progress_callback = {});

// Writes the report of `results` to `filepath` ("Imperial" converts the performance
// quantities; station data stay SI). Throws on any failure; pages go to a temporary file
// beside `filepath` as they are made, which replaces it only at the end, so a failure leaves
// a file already there untouched.
void generate_full_report(const std::string& filepath, const Record& results,
                          const std::string& unit_system,
                          const ProgressCallback& progress_callback = {});

// The number of pages the report of `results` has (with every figure drawn), computed from
// the sweep, the inputs and the engine type without drawing it; 0 when the record lacks what
// the report needs (the report itself then names what is missing).
std::size_t report_page_count(const Record& results);
// The longest report that is written [pages].
inline constexpr std::size_t MAX_REPORT_PAGES = 20000;

}  // namespace orv::pdf_report_generator
