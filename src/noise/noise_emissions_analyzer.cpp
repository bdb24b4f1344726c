// The noise and emissions estimator window and its launcher.
#include "noise/noise_emissions_analyzer.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "core/error.h"
#include "core/log.h"
#include "figures/figure.h"
#include "figures/render.h"
#include "figures/widgets/figure_window.h"
#include "noise/noise_emissions_reporting.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/screen_fit.h"
#include "plotting/plot_common.h"
#include "ui/child_window.h"
#include "ui/ui_thread.h"

namespace orv::noise_emissions_analyzer {

namespace {

// Estimates noise and emissions over the altitude and Mach grid of a finished engine analysis,
// shows one quantity at a time as a surface and writes reports. The constructor builds the window
// with the saving buttons disabled; run_full_analysis fills grids_ and distance_, then has
// plot_data and update_table show them and enables the buttons. The menu, the plot and the report
// data all go through the kMetrics table, which links a title to a grid. The export actions pass
// on the stored results of the last complete calculation.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The window's size where the screen has room for it [px].
const QSize kOpenSize(1100, 750);
// With the side margins of 10 px, this leaves 260 px for the controls.
constexpr int kPanelWidth = 280;
constexpr int kMargin = 10;

QLabel* bold_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // A copy of the label's own font is changed, so family and size stay as they were.
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

// Stacks `w` in the panel with `above` and `below` pixels of margin.
void stack(QVBoxLayout* layout, QWidget* w, int above, int below, Qt::Alignment align = {},
           int stretch = 0) {
  // The panel's layout has no spacing of its own, so these margins add up: 10 below the menu and
  // 20 above the calculate button give a gap of 30 px.
  layout->addSpacing(above);
  layout->addWidget(w, stretch, align);
  layout->addSpacing(below);
}

// The writers' console: each text on standard output with a line end of its own.
void print_line(const std::string& msg) { log::out(msg + "\n"); }

// Opens an existing file for appending and closes it at once: errno of the failure, or 0.
int append_probe(const std::string& path) {
  // Append mode leaves the existing content alone, but it would create a missing file, so the
  // caller checks first that the file exists.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return errno;
  std::fclose(f);
  return 0;
}

}  // namespace

// Needs a non-null record with "Alt_vec" and "Mach_vec"; launch_noise_emissions_gui turns away
// null and empty records beforehand. Holding the shared pointer keeps the results alive as long as
// the window.
NoiseEmissionsApp::NoiseEmissionsApp(QWidget* master, RecordPtr analysis_results)
    : QWidget(master, ui::child_window_flags(master)), results_(std::move(analysis_results)) {
  const Record& r = *results_;
  analyzer_type_ = r.contains("analyzer_type") ? r.text("analyzer_type") : "Unknown";
  // Sized from the sweep before any calculation, because the plot menu can already call plot_data
  // at that point.
  grids_ = noise_models::NoiseGrids(r.array("Alt_vec").size(), r.array("Mach_vec").size());

  // Closing the window destroys it, so a pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("noise_emissions_window");
  setWindowTitle("Noise and Emissions Modeler");
  resize(kOpenSize);
  screen_fit::fit_when_shown(this, kOpenSize);  // on a smaller screen, within it

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  grid->setHorizontalSpacing(2 * kMargin);
  grid->setColumnStretch(0, 0);
  // The plot column takes the extra width when the window grows; the control panel keeps its fixed
  // width.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(0, 1);

  // --- Control panel ---
  auto* panel = new QFrame(this);
  panel->setObjectName("control_panel");
  panel->setFixedWidth(kPanelWidth);
  control_panel_ = panel;
  grid->addWidget(panel, 0, 0);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(kMargin, 0, kMargin, 0);
  col->setSpacing(0);

  stack(col, bold_label("Modeling Controls", panel), 10, 15, Qt::AlignHCenter);
  stack(col, new QLabel("Observer Distance (m):", panel), 5, 2, Qt::AlignLeft);
  distance_entry_ = new QLineEdit("150", panel);
  stack(col, distance_entry_, 0, 10);
  stack(col, new QLabel("Plot Selection:", panel), 5, 2, Qt::AlignLeft);
  plot_menu_ = new QComboBox(panel);
  // The title is both the menu text and what plot_data searches for, so the two must come from the
  // same table.
  for (const auto& metric : noise_emissions_reporting::kMetrics) plot_menu_->addItem(metric.title);
  plot_menu_->setCurrentIndex(0);
  // The activated signal is sent for a choice made by the user, not for setCurrentIndex. The guard
  // is there because plot_data can throw, and an exception must not escape into Qt's event
  // handling.
  connect(plot_menu_, &QComboBox::activated, this,
          [this](int) { ui::guarded("Exception in the plot menu", [this] { plot_data(); }); });
  stack(col, plot_menu_, 0, 10);
  // Qt reads a single ampersand as a shortcut mark, so it is doubled to show one.
  run_button_ = new QPushButton("Calculate && Plot", panel);
  connect(run_button_, &QPushButton::clicked, this, [this] { run_full_analysis(); });
  stack(col, run_button_, 20, 20);
  stack(col, bold_label("Reporting Tools", panel), 20, 10, Qt::AlignHCenter);
  pdf_button_ = new QPushButton("Generate PDF Report", panel);
  excel_button_ = new QPushButton("Export to Excel", panel);
  save_plot_button_ = new QPushButton("Save Current Plot", panel);
  connect(pdf_button_, &QPushButton::clicked, this, [this] { generate_pdf_callback(); });
  connect(excel_button_, &QPushButton::clicked, this, [this] { export_excel_callback(); });
  connect(save_plot_button_, &QPushButton::clicked, this, [this] { save_plot_callback(); });
  for (QPushButton* b : {pdf_button_, excel_button_, save_plot_button_}) {
    b->setEnabled(false);
    stack(col, b, 5, 5);
  }
  table_frame_ = new QFrame(panel);
  table_frame_->setObjectName("table_frame");
  auto* table = new QGridLayout(table_frame_);
  table->setContentsMargins(0, 0, 0, 0);
  table->setSpacing(0);
  table->setAlignment(Qt::AlignTop);
  auto* title = bold_label("Results at Design Point", table_frame_);
  title->setContentsMargins(5, 5, 5, 5);
  // The title fills row 0 across both columns. update_table relies on this: it clears and refills
  // the rows from 1 on.
  table->addWidget(title, 0, 0, 1, 2);
  stack(col, table_frame_, 10, 10, {}, 1);

  // --- Plot ---
  auto* display = new QFrame(this);
  display->setObjectName("display_frame");
  grid->addWidget(display, 0, 1);
  auto* display_layout = new QVBoxLayout(display);
  display_layout->setContentsMargins(0, 0, 0, 0);
  figure_ = std::make_shared<figures::Figure>(
      figures::FigureOptions{.width = 5, .height = 4, .dpi = 100});
  ax_ = &figure_->add_subplot_3d(1, 1, 1);
  canvas_ = new figures::FigureCanvas(figure_, display);
  display_layout->addWidget(canvas_, 1);
  // A placeholder until the first plot; plot_data clears the axes and removes it.
  ax_->text(0.5, 0.5, "Run calculation to generate plot.",
            {.coords = figures::Coords::Axes, .ha = "center", .va = "center"});
}

NoiseEmissionsApp::~NoiseEmissionsApp() = default;

std::string NoiseEmissionsApp::distance_var() const {
  return distance_entry_->text().toStdString();
}

std::string NoiseEmissionsApp::plot_selection_var() const {
  return plot_menu_->currentText().toStdString();
}

// Checks the distance, calculates, and then shows the results. The grids and their distance are
// replaced together after the calculation has succeeded, so a report does not combine the grids of
// one run with the distance of another.
void NoiseEmissionsApp::run_full_analysis() {
  try {
    const double distance = noise_models::parse_distance(distance_var());
    // NaN and +inf give noise grids without a level: refused like a distance of 0.
    if (!(distance > 0) || std::isinf(distance)) {
      dialogs::error(this, "Invalid Input", "Observer distance must be a positive number.");
      return;
    }
    // A sweep that fails part-way leaves the grids of the last complete run.
    noise_models::NoiseGrids computed = grids_;
    // Works on the copy, which may be left half filled if this throws.
    noise_models::envelope_analysis(*results_, analyzer_type_, distance, computed);
    grids_ = std::move(computed);
    distance_ = distance;
    plot_data();
    update_table();
    // Comes last, so that a first calculation that fails leaves the buttons disabled. After an
    // earlier success they stay enabled.
    for (QPushButton* b : {pdf_button_, excel_button_, save_plot_button_}) b->setEnabled(true);
  } catch (const std::exception& e) {
    log::err(trace(e));
    dialogs::error(this, "Calculation Error",
                   std::string("An error occurred during analysis: ") + e.what());
  }
}

void NoiseEmissionsApp::update_table() {
  // The cast is valid because the constructor gave this frame a QGridLayout.
  auto* table = static_cast<QGridLayout*>(table_frame_->layout());
  // Counts down because takeAt moves the later items one place forward; counting up would skip the
  // item after each one removed.
  for (int k = table->count() - 1; k >= 0; --k) {
    int row = 0, column = 0, row_span = 0, column_span = 0;
    table->getItemPosition(k, &row, &column, &row_span, &column_span);
    if (row > 0) {
      QLayoutItem* item = table->takeAt(k);
      // takeAt only detaches the item from the layout, so the label and the item are deleted
      // separately. Without the first deletion, old labels would remain visible in the frame.
      delete item->widget();
      delete item;
    }
  }
  const auto rows = noise_models::design_point_rows(*results_, grids_);
  int row = 1;
  for (const auto& [name, value] : rows) {
    auto* name_label = new QLabel(qs(name + ":"), table_frame_);
    name_label->setContentsMargins(5, 2, 5, 2);
    name_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->addWidget(name_label, row, 0, Qt::AlignLeft);
    auto* value_label = new QLabel(qs(value), table_frame_);
    value_label->setContentsMargins(5, 2, 5, 2);
    value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->addWidget(value_label, row, 1, Qt::AlignRight);
    ++row;
  }
  table->setColumnStretch(0, 1);
  table->setColumnStretch(1, 1);
}

// Draws the quantity chosen in the menu from the stored grids without calculating anything, so
// changing the selection uses the last results.
void NoiseEmissionsApp::plot_data() {
  ax_->clear();
  const std::string selection = plot_selection_var();
  const auto& metrics = noise_emissions_reporting::kMetrics;
  const auto found = std::find_if(std::begin(metrics), std::end(metrics),
                                  [&](const auto& metric) { return selection == metric.title; });
  // Both callers catch this: the menu handler through ui::guarded, and run_full_analysis through
  // its own catch block.
  if (found == std::end(metrics)) throw KeyError("'" + selection + "'");
  // The table entry holds a pointer to a member, which picks the matching grid out of grids_
  // without a chain of comparisons.
  const Array& data = grids_.*found->grid;

  // A grid made up of NaN has no surface to draw, so a message takes its place and the method
  // returns early.
  if (plotting::all_nan(data)) {
    ax_->text(0.5, 0.5, "No valid data to plot for this selection.",
              {.coords = figures::Coords::Axes, .ha = "center", .va = "center"});
    canvas_->draw();
    return;
  }
  noise_emissions_reporting::plot_metric_surface(*ax_, *results_, data, *found);
  figure_->tight_layout();
  canvas_->draw();
}

void NoiseEmissionsApp::save_plot_callback() {
  const auto filepath = dialogs::provider().save_file(
      nullptr, {.title = "Save Current Plot As",
                .filter = "PNG Image (*.png);;JPEG Image (*.jpg);;SVG Vector Image (*.svg)",
                .default_suffix = "png",
                .initial_name = {},
                .initial_dir = {}});
  if (!filepath || filepath->empty()) return;
  try {
    // Saves the figure as currently drawn, at 300 dpi instead of the 100 dpi it was created with.
    figures::save_figure(*figure_, *filepath, {.dpi = 300, .tight_bbox = true});
    dialogs::information(this, "Success", "Plot saved successfully to:\n" + *filepath);
  } catch (const std::exception& e) {
    log::err(trace(e));
    dialogs::error(this, "Error", std::string("Failed to save plot: ") + e.what());
  }
}

// Collects what the report writers need: the grids under their metric keys and the distance they
// were calculated for. That distance comes from distance_, so a number typed since then without a
// new calculation is not reported.
Record NoiseEmissionsApp::noise_results() const {
  Record r;
  for (const auto& metric : noise_emissions_reporting::kMetrics)
    r.set(metric.key, grids_.*metric.grid);
  r.set("distance", distance_);
  return r;
}

void NoiseEmissionsApp::generate_pdf_callback() {
  const auto filepath = dialogs::provider().save_file(nullptr, {.title = "Save PDF Report",
                                                                .filter = "PDF Documents (*.pdf)",
                                                                .default_suffix = "pdf",
                                                                .initial_name = {},
                                                                .initial_dir = {}});
  if (!filepath || filepath->empty()) return;
  std::error_code ec;
  // The error_code overload does not throw. If the check itself fails it returns false, the probe
  // is skipped, and a problem with the path is left to the writer.
  if (std::filesystem::exists(*filepath, ec)) {
    const int probe = append_probe(*filepath);
    // Missing permission gets advice the user can act on; other failures are logged and shown with
    // the system's own text.
    if (probe == EACCES || probe == EPERM) {
      dialogs::error(this, "Permission Error",
                     "Cannot write to the selected file:\n" + *filepath +
                         "\n\nPlease ensure the file is not open in another program and that "
                         "you have permission to write to this location.");
      return;
    }
    if (probe != 0) {
      const std::string text = std::strerror(probe);
      log::err("Cannot open '" + *filepath + "' for writing: " + text + "\n");
      dialogs::error(this, "Error", "Failed to generate PDF report: " + text);
      return;
    }
  }
  try {
    // Reached for a new file or one that could be opened for appending. The writer can still fail,
    // and its exception is reported below.
    noise_emissions_reporting::generate_pdf_report(*filepath, *results_, noise_results(),
                                                   print_line);
    dialogs::information(this, "Success", "PDF Report saved successfully to:\n" + *filepath);
  } catch (const std::exception& e) {
    log::err(trace(e));
    dialogs::error(this, "Error", std::string("Failed to generate PDF report: ") + e.what());
  }
}

void NoiseEmissionsApp::export_excel_callback() {
  const auto filepath = dialogs::provider().save_file(nullptr, {.title = "Export Data to Excel",
                                                                .filter = "Excel Files (*.xlsx)",
                                                                .default_suffix = "xlsx",
                                                                .initial_name = {},
                                                                .initial_dir = {}});
  if (!filepath || filepath->empty()) return;
  try {
    // There is no probe before this export; a file that cannot be written is reported through the
    // writer's exception.
    noise_emissions_reporting::export_to_excel(*filepath, *results_, noise_results(), print_line);
    dialogs::information(this, "Success", "Excel file saved successfully to:\n" + *filepath);
  } catch (const std::exception& e) {
    log::err(trace(e));
    dialogs::error(this, "Error", std::string("Failed to export to Excel: ") + e.what());
  }
}

void launch_noise_emissions_gui(QWidget* master_window, const RecordPtr& last_results) {
  // The null test must come first, because the second condition dereferences the pointer.
  if (!last_results || last_results->empty()) {
    dialogs::error(master_window, "Error",
                   "No engine analysis results found. Please run an engine analysis first.");
    return;
  }
  // Allocated on the heap and not deleted here: the window removes itself when closed, as set in
  // its constructor.
  auto* app = new NoiseEmissionsApp(master_window, last_results);
  app->show();
}

}  // namespace orv::noise_emissions_analyzer
