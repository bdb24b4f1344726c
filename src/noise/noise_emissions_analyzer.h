// The noise and emissions estimator window: jet and fan noise and NOx over the flight
// envelope of the last engine analysis, its design-point table and the metric surface plot.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "core/record.h"
#include "noise/noise_models.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace orv::figures {
class Axes3D;
class Figure;
class FigureCanvas;
}  // namespace orv::figures

namespace orv::noise_emissions_analyzer {

using noise_models::P_REF;
using noise_models::R_GAS;

class NoiseEmissionsApp : public QWidget {
  Q_OBJECT

 public:
  // A window over `master` (transient for it) on `analysis_results`, which it keeps and never
  // changes. Throws KeyError when the record has no Alt_vec or Mach_vec.
  NoiseEmissionsApp(QWidget* master, RecordPtr analysis_results);
  ~NoiseEmissionsApp() override;

  // "Calculate & Plot": fills the grids over the envelope, redraws the plot, rebuilds the
  // table and enables the reporting buttons. The grids change only when the whole sweep
  // succeeds. Reports every failure in a box; nothing escapes.
  void run_full_analysis();
  // Fills the design-point table below its title.
  void update_table();
  // Draws the metric chosen in the plot menu, or the no-data notice. Throws KeyError for a
  // selection that is not a menu entry.
  void plot_data();
  // "Save Current Plot": PNG, JPEG or SVG at 300 dpi, cropped to the drawing.
  void save_plot_callback();
  // "Generate PDF Report": the report at a path from the save dialog, after a write probe
  // of a file already there. Reports the outcome in a box; nothing escapes.
  void generate_pdf_callback();
  // "Export to Excel": the grids as a workbook at a path from the save dialog.
  void export_excel_callback();
  // The five grids under the keys the writers read: total, jet, fan, einox, nox_flow, and
  // the observer distance of the last run under "distance" [m].
  Record noise_results() const;

  // --- State ---
  const RecordPtr& results() const { return results_; }
  const std::string& analyzer_type() const { return analyzer_type_; }
  const noise_models::NoiseGrids& grids() const { return grids_; }
  std::string distance_var() const;
  std::string plot_selection_var() const;
  QLineEdit* distance_entry() const { return distance_entry_; }
  QComboBox* plot_menu() const { return plot_menu_; }
  QPushButton* run_button() const { return run_button_; }
  QPushButton* pdf_button() const { return pdf_button_; }
  QPushButton* excel_button() const { return excel_button_; }
  QPushButton* save_plot_button() const { return save_plot_button_; }
  QFrame* table_frame() const { return table_frame_; }
  QWidget* control_panel() const { return control_panel_; }
  figures::Figure& figure() const { return *figure_; }
  figures::Axes3D& ax() const { return *ax_; }
  figures::FigureCanvas* canvas() const { return canvas_; }

 private:
  RecordPtr results_;
  std::string analyzer_type_;
  noise_models::NoiseGrids grids_;
  double distance_ = 0;  // observer distance of the grids [m]
  std::shared_ptr<figures::Figure> figure_;
  figures::Axes3D* ax_ = nullptr;
  figures::FigureCanvas* canvas_ = nullptr;
  QWidget* control_panel_ = nullptr;
  QLineEdit* distance_entry_ = nullptr;
  QComboBox* plot_menu_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QPushButton* pdf_button_ = nullptr;
  QPushButton* excel_button_ = nullptr;
  QPushButton* save_plot_button_ = nullptr;
  QFrame* table_frame_ = nullptr;
};

// Opens a new estimator window over `master_window` on `last_results`, or shows the "Error"
// box when there are none (no record, or one without entries). Holds no reference to the
// window. Errors of the construction pass to the caller.
void launch_noise_emissions_gui(QWidget* master_window, const RecordPtr& last_results);

}  // namespace orv::noise_emissions_analyzer
