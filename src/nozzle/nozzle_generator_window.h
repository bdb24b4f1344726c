// The nozzle tool window that the four engine variants share, driven by a variant table:
// flight-point (and nozzle) choice, area readout, 2-D profile, 3-D surface, STL export.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "nozzle/nozzle_geometry.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orv::figures {
class FigureWindow;
}

namespace orv::nozzle {

// What the tool needs of the analysis window that opened it.
struct NozzleHost {
  ConsoleWriter write_to_console;  // appends the text unchanged
  std::function<void(const std::string& message, const std::string& color_code)> update_status;
};

// Where the variants differ. Functions of the nozzle type take "Core" or "Bypass" in the
// variant with a nozzle choice, and an empty text in the others.
struct NozzleVariant {
  std::string window_title;
  QSize size;                  // fixed window size [px]
  std::string heading;         // row 0
  bool nozzle_choice = false;  // the "Core Nozzle" / "Bypass Nozzle" row
  // Readout labels: the three lines open with these ("Inlet Area (A5): ").
  std::string inlet_label, throat_label, exit_label;
  std::function<std::string(const std::string&type)> figure_2d, title_2d, figure_3d, title_3d;
  std::function<std::string(const std::string& type)> file_prefix;  // "turbojet_nozzle_"
  // The areas of sweep point [i, j] of the results; throws on a missing key or cell.
  std::function<nozzle_geometry::Areas(const Record& results, std::size_t i, std::size_t j,
                                       const std::string& type)>
      areas;
};

// Console texts of the three actions.
inline constexpr const char* kNoPlotData =
    "Cannot plot nozzle: data not available for this point.\n";

class NozzleGeneratorWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window over `master` (transient for it) showing the first flight point of
  // `analysis_results`, whose sweeps must both hold at least one entry (see open_tool).
  NozzleGeneratorWindow(NozzleVariant variant, QWidget* master, NozzleHost host,
                        RecordPtr analysis_results);

  // Close request: closes the tool's two figures of the current nozzle type, then the tool.
  void on_close();
  // Closes every figure window this tool opened that is still open, and no other.
  void close_figures();
  // Shows the areas and radii of the selected point in the info label, or a notice.
  void update_display_data();
  // Areas of the selected point: the menus' positions index the sweeps.
  nozzle_geometry::Areas get_areas() const;
  void plot_2d();
  void plot_3d();
  void export_stl();

  // --- State ---
  const NozzleVariant& variant() const { return variant_; }
  const RecordPtr& results() const { return results_; }
  std::string nozzle_type() const;  // "Core", "Bypass", or empty without a nozzle choice
  QComboBox* alt_menu() const { return alt_menu_; }
  QComboBox* mach_menu() const { return mach_menu_; }
  QLineEdit* length_entry() const { return length_entry_; }
  QLabel* info_label() const { return info_label_; }
  QRadioButton* core_button() const { return core_button_; }
  QRadioButton* bypass_button() const { return bypass_button_; }
  QPushButton* plot_2d_button() const { return plot_2d_button_; }
  QPushButton* plot_3d_button() const { return plot_3d_button_; }
  QPushButton* export_button() const { return export_button_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The contour of areas `a` at the typed length; nothing, once the refusal of the length has
  // gone to the console and the status line.
  std::optional<nozzle_geometry::Profile> profile(const nozzle_geometry::Areas& a) const;
  std::string default_filename() const;
  void track_figure(figures::FigureWindow& window);

  NozzleVariant variant_;
  NozzleHost host_;
  RecordPtr results_;
  QComboBox* alt_menu_ = nullptr;
  QComboBox* mach_menu_ = nullptr;
  QLineEdit* length_entry_ = nullptr;
  QLabel* info_label_ = nullptr;
  QRadioButton* core_button_ = nullptr;
  QRadioButton* bypass_button_ = nullptr;
  QButtonGroup* nozzle_group_ = nullptr;
  QPushButton* plot_2d_button_ = nullptr;
  QPushButton* plot_3d_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  std::vector<QPointer<figures::FigureWindow>> figures_;  // the windows this tool drew in
};

// Opens the tool over `master`, or opens nothing and returns nullptr when a sweep of the
// results is empty, after reporting "No Data" to the host. A missing sweep throws KeyError.
NozzleGeneratorWindow* open_tool(NozzleVariant variant, QWidget* master, NozzleHost host,
                                 RecordPtr analysis_results);

}  // namespace orv::nozzle
