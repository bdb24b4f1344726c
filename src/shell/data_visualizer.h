// The 3-D data visualizer: three columns of a workbook sheet as a 3-D scatter coloured by the
// third on a two-colour scale, with a colour bar, mouse navigation and image export.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/record.h"
#include "shell/data_tables.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace orv::figures {
class Axes3D;
class Colorbar;
class Figure;
class FigureCanvas;
class NavigationToolbar;
}  // namespace orv::figures

namespace orv::data_visualizer {

// Placeholders of the four menus: a menu that shows one counts as not chosen.
inline constexpr const char* NO_FILE_LOADED = "No file loaded";
inline constexpr const char* X_AXIS_PLACEHOLDER = "X-Axis";
inline constexpr const char* Y_AXIS_PLACEHOLDER = "Y-Axis";
inline constexpr const char* Z_AXIS_PLACEHOLDER = "Z-Axis";

class DataVisualizerApp : public QWidget {
  Q_OBJECT

 public:
  // A top-level window owned by `master` (none: a window of its own), shown maximised.
  explicit DataVisualizerApp(QWidget* master = nullptr);
  ~DataVisualizerApp() override;

  // --- Actions of the buttons and the sheet menu ---
  void import_excel();
  void sheet_selected(const std::string& sheet_name);
  void plot_data();
  void new_plot();
  void export_view();

  // --- State ---
  // The imported workbook, or nothing before the first import and after new_plot().
  const std::optional<data_tables::Workbook>& df_dict() const { return df_dict_; }
  figures::Colorbar* colorbar() const { return colorbar_; }
  figures::Figure& figure() const { return *figure_; }
  figures::Axes3D& ax() const { return *ax_; }
  figures::FigureCanvas* canvas() const { return canvas_; }
  figures::NavigationToolbar* toolbar() const { return toolbar_; }
  QFrame* data_viewer_frame() const { return data_viewer_frame_; }
  QComboBox* sheet_selector() const { return sheet_selector_; }
  QComboBox* x_axis_selector() const { return x_axis_selector_; }
  QComboBox* y_axis_selector() const { return y_axis_selector_; }
  QComboBox* z_axis_selector() const { return z_axis_selector_; }
  QLineEdit* low_color_entry() const { return low_color_entry_; }
  QLineEdit* high_color_entry() const { return high_color_entry_; }
  QLineEdit* plot_title_entry() const { return plot_title_entry_; }
  // The button showing `text`, or nullptr.
  QPushButton* button(const std::string& text) const;

 private:
  QWidget* build_controls();
  QFrame* build_viewer();
  void remove_colorbar();
  // The table of the loaded sheet `name`; KeyError when there is none.
  const data_tables::Table& sheet_table(const std::string& name) const;

  std::optional<data_tables::Workbook> df_dict_;
  std::shared_ptr<figures::Figure> figure_;
  figures::Axes3D* ax_ = nullptr;
  figures::Colorbar* colorbar_ = nullptr;
  figures::FigureCanvas* canvas_ = nullptr;
  figures::NavigationToolbar* toolbar_ = nullptr;
  QFrame* data_viewer_frame_ = nullptr;
  QComboBox* sheet_selector_ = nullptr;
  QComboBox* x_axis_selector_ = nullptr;
  QComboBox* y_axis_selector_ = nullptr;
  QComboBox* z_axis_selector_ = nullptr;
  QLineEdit* low_color_entry_ = nullptr;
  QLineEdit* high_color_entry_ = nullptr;
  QLineEdit* plot_title_entry_ = nullptr;
};

// Receives a finished analysis; the visualizer accepts one like every module and never calls it.
using AnalysisCompleteCallback =
    std::function<void(const RecordPtr& results, const std::string& analyzer_type)>;

// Opens the visualizer over `master_window`, taking all input of the program until it is
// closed, and returns at once with the new window.
DataVisualizerApp* launch_3d_data_visualizer_gui(
    QWidget* master_window = nullptr, AnalysisCompleteCallback on_analysis_complete_callback = {});

}  // namespace orv::data_visualizer
