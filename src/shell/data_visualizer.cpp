// The 3-D data visualizer window.
#include "shell/data_visualizer.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/error.h"
#include "figures/figure.h"
#include "figures/render.h"
#include "figures/widgets/figure_window.h"
#include "platform/widgets/dialogs.h"
#include "ui/tactile_feedback.h"
#include "ui/ui_thread.h"

namespace orv::data_visualizer {

namespace {

// Builds a window with a column of controls beside a 3-D figure, and turns three columns of a
// workbook sheet into a coloured scatter plot. Importing fills df_dict_ and the sheet menu, then
// runs sheet_selected() to fill the axis menus. plot_data() reads menus and entries back as plain
// text and draws into the shared figure_ and ax_. The colour bar is held by pointer in colorbar_
// and taken off before the axes are cleared. new_plot() puts the placeholders back, which
// plot_data() takes as "not chosen".
QString qs(const std::string& s) { return QString::fromStdString(s); }

// What a menu shows: its chosen item, or the value it was left showing.
std::string shown(const QComboBox* menu) {
  // Index -1 means that no item is current and the placeholder text is on display, which is how
  // show_value() leaves a value that is not among the choices.
  return (menu->currentIndex() >= 0 ? menu->currentText() : menu->placeholderText()).toStdString();
}

// Shows `value` in `menu`, as one of its choices where it is one.
void show_value(QComboBox* menu, const std::string& value) {
  // findText() gives -1 for a value that is not in the list. Setting that index makes the menu
  // display the placeholder, so the value goes there first; with duplicate items the first match
  // is taken.
  const int i = menu->findText(qs(value));
  menu->setPlaceholderText(qs(value));
  menu->setCurrentIndex(i);
}

// Replaces the choices of `menu`; it goes on showing what it showed.
void set_choices(QComboBox* menu, const std::vector<std::string>& choices) {
  // This has to be read before clear() drops the items. A menu showing "Mach" and refilled with
  // "Alt" and "Mach" ends at index 1; refilled with "Alt" alone it still shows "Mach", now as
  // placeholder at index -1.
  const std::string before = shown(menu);
  menu->clear();
  for (const auto& c : choices) menu->addItem(qs(c));
  show_value(menu, before);
}

// A button command: an error that escapes it is reported on standard error and the window
// stays as it was at that point.
template <class F>
void guarded(const F& command) noexcept {
  ui::guarded("Exception in a command of the 3D Data Visualizer", command);
}

}  // namespace

DataVisualizerApp::DataVisualizerApp(QWidget* master) : QWidget(master, Qt::Window) {
  // The window frees itself when closed, so a pointer kept to it, such as the one the launch
  // function returns, is valid only until then.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("3D Data Visualizer");
  resize(1200, 800);

  // The figure has to exist before build_viewer(), which hands it to the canvas. Both hold it
  // through the shared pointer.
  figure_ = std::make_shared<figures::Figure>(figures::FigureOptions{
      .width = 5, .height = 4, .dpi = 100, .window_title = "3D Data Visualizer"});
  // This is a plain pointer to an object that the figure handed out by reference. It stays usable
  // because figure_ is not replaced during the life of the window.
  ax_ = &figure_->add_subplot_3d(1, 1, 1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  auto* main_frame = new QFrame(this);
  outer->addWidget(main_frame);
  auto* grid = new QGridLayout(main_frame);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setHorizontalSpacing(20);
  grid->addWidget(build_controls(), 0, 0);
  grid->addWidget(build_viewer(), 0, 1);
  // The control column keeps its fixed width of 250 px, and extra width goes to the viewer in
  // column 1.
  grid->setColumnStretch(0, 0);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(0, 1);
}

DataVisualizerApp::~DataVisualizerApp() = default;

// The small helpers below append to one vertical layout, so the order of their calls is the order
// on screen. They add their own gaps, which is why the layout spacing is 0.
QWidget* DataVisualizerApp::build_controls() {
  auto* controls = new QFrame(this);
  controls->setFixedWidth(250);
  auto* col = new QVBoxLayout(controls);
  col->setContentsMargins(10, 0, 10, 0);
  col->setSpacing(0);

  auto heading = [&](const char* text, int above = 5) {
    col->addSpacing(above);
    col->addWidget(new QLabel(text, controls));
    col->addSpacing(2);
  };
  auto button = [&](const char* text, void (DataVisualizerApp::*action)(), int below) {
    auto* b = new QPushButton(text, controls);
    // `action` is copied into the slot because the slot outlives this helper's call. The inner
    // lambda may capture by reference, since guarded() runs it before returning.
    connect(b, &QPushButton::clicked, this,
            [this, action] { guarded([&] { (this->*action)(); }); });
    ui::add_tactile_feedback(b);
    col->addWidget(b);
    col->addSpacing(below);
  };
  auto menu = [&](const char* placeholder) {
    auto* m = new QComboBox(controls);
    // The placeholder is a real item here, and the first item added becomes current, so the menu
    // starts out showing a text that plot_data() rejects.
    m->addItem(placeholder);
    col->addWidget(m);
    col->addSpacing(10);
    return m;
  };
  auto entry = [&](const char* placeholder, const char* text) {
    auto* e = new QLineEdit(text, controls);
    e->setPlaceholderText(placeholder);
    col->addWidget(e);
    col->addSpacing(10);
    return e;
  };

  heading("Import Analysis Results Excel File");
  button("Import Excel File", &DataVisualizerApp::import_excel, 10);
  heading("Select Data Sheet");
  sheet_selector_ = menu(NO_FILE_LOADED);
  // textActivated fires on a choice made by the user, not on changes made by code. import_excel()
  // therefore calls sheet_selected() itself.
  connect(sheet_selector_, &QComboBox::textActivated, this,
          [this](const QString& name) { guarded([&] { sheet_selected(name.toStdString()); }); });
  heading("X-Axis");
  x_axis_selector_ = menu(X_AXIS_PLACEHOLDER);
  heading("Y-Axis");
  y_axis_selector_ = menu(Y_AXIS_PLACEHOLDER);
  heading("Z-Axis");
  z_axis_selector_ = menu(Z_AXIS_PLACEHOLDER);
  heading("Low Value Color");
  low_color_entry_ = entry("e.g., blue, #0000FF", "blue");
  heading("High Value Color");
  high_color_entry_ = entry("e.g., red, #FF0000", "red");
  heading("Plot Title (Optional)");
  plot_title_entry_ = entry("Enter plot title...", "");
  heading("Generate/Reset Plot");
  button("Plot Data", &DataVisualizerApp::plot_data, 5);
  button("New Plot (Clear All)", &DataVisualizerApp::new_plot, 10);

  // The stretch takes up the spare height and pushes the export group to the bottom of the column.
  col->addStretch(1);
  heading("Save Current Plot View", 20);
  button("Export View", &DataVisualizerApp::export_view, 10);
  return controls;
}

QFrame* DataVisualizerApp::build_viewer() {
  data_viewer_frame_ = new QFrame(this);
  auto* box = new QVBoxLayout(data_viewer_frame_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  // The canvas comes first because the toolbar is built on it. It also gets the stretch, so the
  // toolbar keeps its own height below.
  canvas_ = new figures::FigureCanvas(figure_, data_viewer_frame_);
  toolbar_ = new figures::NavigationToolbar(canvas_, data_viewer_frame_);
  box->addWidget(canvas_, 1);
  box->addWidget(toolbar_);
  return data_viewer_frame_;
}

QPushButton* DataVisualizerApp::button(const std::string& text) const {
  // The search covers nested children too and compares the whole text with case. The first match
  // wins.
  for (auto* b : findChildren<QPushButton*>()) {
    if (b->text() == qs(text)) return b;
  }
  return nullptr;
}

// The caller must have checked that df_dict_ holds a workbook. The returned reference points into
// it and ends when an import or new_plot() replaces it.
const data_tables::Table& DataVisualizerApp::sheet_table(const std::string& name) const {
  for (const auto& sheet : *df_dict_) {
    if (sheet.name == name) return sheet.table;
  }
  throw KeyError("'" + name + "'");
}

// Calling this without a colour bar does nothing. Clearing the pointer afterwards keeps a second
// call from removing the same bar twice.
void DataVisualizerApp::remove_colorbar() {
  if (!colorbar_) return;
  figure_->remove_colorbar(*colorbar_);
  colorbar_ = nullptr;
}

// --- Actions ---

void DataVisualizerApp::import_excel() {
  dialogs::FileRequest request;
  request.filter = "Excel files (*.xlsx *.xls)";
  const auto path = dialogs::provider().open_file(nullptr, request);
  if (!path || path->empty()) return;
  try {
    // If reading throws, the assignment does not happen and the earlier workbook stays loaded with
    // its menus.
    df_dict_ = data_tables::read_workbook(*path);
    std::vector<std::string> names;
    for (const auto& sheet : *df_dict_) names.push_back(sheet.name);
    set_choices(sheet_selector_, names);
    if (!names.empty()) {
      // set_choices() goes on showing the old sheet name, so the first sheet of the new workbook
      // has to be shown explicitly.
      show_value(sheet_selector_, names.front());
      sheet_selected(names.front());
    }
  } catch (const std::exception& e) {
    dialogs::error(nullptr, "Error", std::string("Failed to read Excel file: ") + e.what());
  }
}

void DataVisualizerApp::sheet_selected(const std::string& sheet_name) {
  // Without a workbook there is nothing to look up. This also covers a user picking the "No file
  // loaded" item.
  if (!df_dict_ || df_dict_->empty()) return;
  const data_tables::Table* table = &sheet_table(sheet_name);
  for (auto* menu : {x_axis_selector_, y_axis_selector_, z_axis_selector_}) {
    set_choices(menu, table->columns);
  }
  // With fewer than three columns the axis menus keep their former texts. After a first import of
  // a two-column sheet they still show "X-Axis", "Y-Axis" and "Z-Axis", and plot_data() asks for a
  // choice.
  if (table->columns.size() >= 3) {
    show_value(x_axis_selector_, table->columns[0]);
    show_value(y_axis_selector_, table->columns[1]);
    show_value(z_axis_selector_, table->columns[2]);
  }
}

void DataVisualizerApp::plot_data() {
  const std::string sheet = shown(sheet_selector_);
  const std::string x_col = shown(x_axis_selector_);
  const std::string y_col = shown(y_axis_selector_);
  const std::string z_col = shown(z_axis_selector_);
  const std::string title = plot_title_entry_->text().toStdString();
  std::string low = low_color_entry_->text().toStdString();
  std::string high = high_color_entry_->text().toStdString();
  // An emptied colour entry falls back to the colour that the entry started with.
  if (low.empty()) low = "blue";
  if (high.empty()) high = "red";

  if (!df_dict_ || df_dict_->empty() || sheet == NO_FILE_LOADED || x_col == X_AXIS_PLACEHOLDER ||
      y_col == Y_AXIS_PLACEHOLDER || z_col == Z_AXIS_PLACEHOLDER) {
    dialogs::warning(this, "Input Missing",
                     "Please load a file and select the sheet and axes for plotting.");
    return;
  }

  try {
    const data_tables::Table* table = &sheet_table(sheet);
    // A menu can show a name that the sheet lacks. It becomes a KeyError here, which the outer
    // handler reports.
    auto column = [&](const std::string& name) {
      const auto i = table->column_index(name);
      if (!i) throw KeyError("'" + name + "'");
      return *i;
    };
    // The columns are resolved before the old plot is touched, so a missing column leaves that
    // plot in place.
    const std::size_t xi = column(x_col), yi = column(y_col), zi = column(z_col);
    data_tables::Points points = data_tables::paired_points(*table, xi, yi, zi);
    // A true result means that `points` was reduced in place; the scatter below draws the reduced
    // set, while the table itself is const and unchanged.
    if (data_tables::downsample(points)) {
      dialogs::warning(this, "Performance Optimization",
                       "Dataset exceeds 2000 points.\nData has been downsampled to maintain 3D "
                       "rotation performance.");
    }

    remove_colorbar();
    ax_->clear();
    figures::ColormapPtr cmap;
    // The inner handler gives a bad colour name its own message. Other errors pass on to the
    // general one below.
    try {
      cmap = figures::two_colour_map("custom_cmap", low, high);
    } catch (const ValueError& e) {
      dialogs::error(this, "Color Error",
                     std::string("Invalid color name provided: ") + e.what() +
                         ".\nPlease use valid color names (e.g., 'blue', 'red', '#FF0000').");
      return;
    }
    // The z values serve twice, as height and as the number that the colour map turns into a
    // colour.
    auto& scatter = ax_->scatter(points.x, points.y, points.z, {.c = points.z, .cmap = cmap});
    // The pointer is kept so that the next plot or new_plot() can take this bar off the figure
    // again.
    colorbar_ = &figure_->colorbar(scatter, *ax_,
                                   {.shrink = 0.6, .aspect = 10, .label = "Value of " + z_col});
    ax_->set_xlabel(x_col);
    ax_->set_ylabel(y_col);
    ax_->set_zlabel(z_col);
    if (!title.empty()) ax_->set_title(title);
    canvas_->draw();
  } catch (const std::exception& e) {
    dialogs::error(this, "Plotting Error", std::string("Failed to plot data: ") + e.what());
  }
}

void DataVisualizerApp::new_plot() {
  remove_colorbar();
  ax_->clear();
  ax_->set_xlabel(X_AXIS_PLACEHOLDER);
  ax_->set_ylabel(Y_AXIS_PLACEHOLDER);
  ax_->set_zlabel(Z_AXIS_PLACEHOLDER);
  ax_->set_title("");
  canvas_->draw();
  // Once the workbook is gone, sheet_selected() returns at once and plot_data() asks for a file.
  df_dict_.reset();
  const std::pair<QComboBox*, const char*> menus[] = {{sheet_selector_, NO_FILE_LOADED},
                                                      {x_axis_selector_, X_AXIS_PLACEHOLDER},
                                                      {y_axis_selector_, Y_AXIS_PLACEHOLDER},
                                                      {z_axis_selector_, Z_AXIS_PLACEHOLDER}};
  for (const auto& [menu, placeholder] : menus) {
    // After this call the menu would still show its old text, so show_value() has to select the
    // placeholder.
    set_choices(menu, {placeholder});
    show_value(menu, placeholder);
  }
  low_color_entry_->setText("blue");
  high_color_entry_->setText("red");
  plot_title_entry_->clear();
  dialogs::information(this, "Ready for New Plot",
                       "All fields have been cleared. Please import a new Excel file.");
}

void DataVisualizerApp::export_view() {
  dialogs::FileRequest request;
  request.filter = "PNG files (*.png);;JPEG files (*.jpg);;All files (*.*)";
  request.default_suffix = "png";
  const auto path = dialogs::provider().save_file(nullptr, request);
  // A cancelled dialog or an empty path ends the export without a message.
  if (!path || path->empty()) return;
  try {
    figures::save_figure(*figure_, *path);
    dialogs::information(nullptr, "Export Successful", "View exported to " + *path);
  } catch (const std::exception& e) {
    dialogs::error(nullptr, "Export Error", std::string("Failed to export view: ") + e.what());
  }
}

DataVisualizerApp* launch_3d_data_visualizer_gui(QWidget* master_window, AnalysisCompleteCallback) {
  auto* app = new DataVisualizerApp(master_window);
  // Modality has to be set before the window is shown, as Qt does not apply a change to a window
  // already visible.
  app->setWindowModality(Qt::ApplicationModal);
  app->showMaximized();
  return app;
}

}  // namespace orv::data_visualizer
