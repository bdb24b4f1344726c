// Mission analysis window: flies user-defined flight segments on the last engine results,
// with the engine performance lookup and the mission designer.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/record.h"
#include "mission/flight_step.h"
#include "mission/mission_analysis_reporting.h"
#include "mission/mission_gauges.h"

class QCloseEvent;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace orv::figures {
class Axes2D;
class Figure;
class FigureCanvas;
class Line2D;
class Text;
}  // namespace orv::figures

namespace orv::mission_analysis {

// --- Engine performance lookup ---

// Bilinear table over a regular grid with ascending axes; points outside are extrapolated
// linearly from the edge cell, and an axis of one value is constant along it. Only corners
// that carry weight and hold a finite value are blended.
class GridInterpolator {
 public:
  GridInterpolator() = default;
  // `values` is [alt.size(), mach.size()]; both axes strictly ascending.
  GridInterpolator(std::vector<double> alt, std::vector<double> mach, Array values);

  double operator()(double alt, double mach) const;
  const std::vector<double>& alt() const { return alt_; }
  const std::vector<double>& mach() const { return mach_; }

 private:
  std::vector<double> alt_, mach_;
  Array values_;
};

// A [altitude, Mach] grid with its NaN cells filled: forward then backward along each row
// (Mach), then forward then backward along each column (altitude). A grid without any number
// stays NaN.
Array fill_grid_holes(const Array& grid);

// --- Mission segments ---

// A setting as the tree and the editor show it: 500 for an integer, 500.0 for a float.
std::string value_text(const Value& value);
// A key as the tree, the editor and the report show it: the name, or the integer.
std::string key_text(const Key& key);

// Every value of `v` divided by `divisor` (log units to plot units).
std::vector<double> scaled(const std::vector<double>& v, double divisor);

// --- The window ---

class MissionAnalysisApp : public QWidget {
  Q_OBJECT

 public:
  // Opens over `master` on `analysis_results` (kept, never copied or changed). Throws when
  // the record lacks a sweep or grid, when the grids do not fit the sweeps, or when the thrust
  // grid holds no finite value.
  MissionAnalysisApp(QWidget* master, RecordPtr analysis_results);
  ~MissionAnalysisApp() override;

  // --- Construction and closing ---
  void _bring_to_front();
  void _on_close();

  // --- Engine performance lookup ---
  void _setup_interpolators();
  // Thrust of one engine [N] and TSFC [kg/(N·s)] at `alt` [m] and `mach`, with both held
  // inside the grid and the Mach number held at or above min_mach_interp.
  std::pair<double, double> _get_performance(double alt, double mach) const;

  // --- Layout and designer ---
  void _setup_gui();
  void _setup_mission_designer_gui();
  QLineEdit* _create_input(QWidget* parent, int row, const std::string& label_text,
                           const std::string& default_value);

  // --- Segment list ---
  void _initialize_default_mission();
  Record _get_default_params_for_segment(const std::string& segment_type,
                                         const MissionSegment* previous_segment) const;
  void _add_segment(const std::string& segment_type,
                    std::optional<Record> default_params = std::nullopt);
  void _redraw_mission_tree();
  // Opens the editor of `segment` and returns at once; the editor is modal.
  void _edit_segment(const SegmentPtr& segment);
  void _sync_segment_altitudes();
  void _remove_segment(std::size_t index);
  void _move_segment(std::size_t index, int direction);

  // --- Simulation run ---
  void run_simulation();
  void _toggle_pause_simulation();
  void _update_mission_step();
  // Ends the run and turns the log into the results table, the summary, the outcome and the
  // result figures; `reason` says why an aborted mission stopped (shown under its first line).
  void _finalize_mission(bool aborted = false, const std::string& reason = {});
  void _plot_mission_summary();
  void _plot_flight_envelope_and_3d();

  // --- Report and export ---
  void generate_pdf_callback();
  void export_excel_callback();
  void _setup_live_gauges();
  void _setup_live_plots();
  void _update_live_displays(const MissionLog& data, double T_req, double T_avail,
                             double T_applied);
  // Delay [ms] between a report step and the next (50 unless changed).
  void set_step_interval(int ms) { step_interval_ms_ = ms; }
  QTimer* step_timer() const;
  // The run in progress or the last one; null before the first start.
  const MissionFlight* flight() const { return flight_.get(); }
  const std::optional<SimParams>& sim_params() const { return sim_params_; }

  // --- State ---
  const RecordPtr& engine_results() const { return engine_results_; }
  double min_mach_interp() const { return min_mach_interp_; }
  const GridInterpolator& thrust_interp() const { return thrust_interp_; }
  const GridInterpolator& tsfc_interp() const { return tsfc_interp_; }
  const std::vector<SegmentPtr>& mission_segments() const { return mission_segments_; }
  std::vector<SegmentPtr>& mission_segments() { return mission_segments_; }
  const std::vector<std::pair<std::string, QLineEdit*>>& inputs() const { return inputs_; }

  bool simulation_running = false;
  bool simulation_paused = false;
  bool flash_state = true;
  int flash_counter = 0;
  std::optional<double> idle_flow_factor;  // [kg/s], kept for the window's later runs
  // Live plots, rebuilt at every start.
  figures::Axes2D *ax_alt = nullptr, *ax_vel = nullptr, *ax_thrust = nullptr, *ax_fuel = nullptr;
  figures::Line2D *alt_line = nullptr, *vel_line = nullptr, *fuel_line = nullptr,
                  *req_line = nullptr, *avail_line = nullptr, *current_thrust_marker = nullptr;
  figures::Text *thrust_text = nullptr, *fuel_text = nullptr;
  // Results of the last completed mission; a new run leaves them as they are.
  mission_analysis_reporting::ResultsTable mission_results_df;
  Record mission_summary;
  mission_analysis_reporting::MissionOutcome mission_outcome;
  mission_analysis_reporting::PlotFigures plot_figures;

  // --- Widgets ---
  QTabWidget* tab_view() const { return tab_view_; }
  QPushButton* run_button() const { return run_button_; }
  QPushButton* export_pdf_button() const { return export_pdf_button_; }
  QPushButton* export_excel_button() const { return export_excel_button_; }
  QPushButton* pause_button() const { return pause_button_; }
  QLabel* results_label() const { return results_label_; }
  // The rows of the mission profile as last drawn, top to bottom.
  const std::vector<QPointer<QFrame>>& tree_rows() const { return tree_rows_; }

  const std::shared_ptr<figures::Figure>& fig_gauges() const { return fig_gauges_; }
  const std::shared_ptr<figures::Figure>& fig_live() const { return fig_live_; }
  const std::shared_ptr<figures::Figure>& fig_summary() const { return fig_summary_; }
  const std::shared_ptr<figures::Figure>& fig_envelope() const { return fig_envelope_; }
  const std::shared_ptr<figures::Figure>& fig_3d() const { return fig_3d_; }
  const mission_gauges::GaugeAxes& axes_gauges() const { return axes_gauges_; }
  figures::FigureCanvas* canvas_live() const { return canvas_live_; }
  figures::FigureCanvas* canvas_3d() const { return canvas_3d_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Redraws the digital read-outs, whose figures fit the cell, when the gauge canvas resizes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The six instruments at their start-of-run readings with `initial_fuel` [kg] on board.
  void draw_gauges_at_rest(double initial_fuel);
  void build_cruise_editor(QWidget* dialog, const SegmentPtr& segment);
  void build_generic_editor(QWidget* dialog, const SegmentPtr& segment);
  QFrame* build_tree_row(std::size_t i);
  // Rebuilds the rows and scrolls the list, as little as it must, to show row `in_view`.
  void redraw_tree_keeping(std::optional<std::size_t> in_view);

  RecordPtr engine_results_;
  double min_mach_interp_ = 0.01;
  GridInterpolator thrust_interp_, tsfc_interp_;
  std::vector<SegmentPtr> mission_segments_;
  std::vector<std::pair<std::string, QLineEdit*>> inputs_;
  QPointer<QTimer> after_id_;  // the one step timer, single-shot, re-armed after each step
  int step_interval_ms_ = 50;
  std::optional<SimParams> sim_params_;
  std::unique_ptr<MissionFlight> flight_;
  bool closed_ = false;

  QGridLayout* grid_ = nullptr;
  QFrame* control_panel_ = nullptr;
  QTabWidget* tab_view_ = nullptr;
  QWidget* mission_tree_frame_ = nullptr;
  QScrollArea* tree_scroll_ = nullptr;
  QVBoxLayout* tree_layout_ = nullptr;
  std::vector<QPointer<QFrame>> tree_rows_;
  QPushButton* run_button_ = nullptr;
  QPushButton* export_pdf_button_ = nullptr;
  QPushButton* export_excel_button_ = nullptr;
  QPushButton* pause_button_ = nullptr;
  QLabel* results_label_ = nullptr;

  std::shared_ptr<figures::Figure> fig_gauges_, fig_live_, fig_summary_, fig_envelope_, fig_3d_;
  mission_gauges::GaugeAxes axes_gauges_;
  figures::FigureCanvas* canvas_gauges_ = nullptr;
  figures::FigureCanvas* canvas_live_ = nullptr;
  figures::FigureCanvas* canvas_summary_ = nullptr;
  figures::FigureCanvas* canvas_envelope_ = nullptr;
  figures::FigureCanvas* canvas_3d_ = nullptr;
};

// Opens a mission window over `master_window` on `last_results`; with no results (none, or an
// empty record) shows the "Error" box instead. Errors of the window's construction propagate.
void launch_mission_analysis_gui(QWidget* master_window, const RecordPtr& last_results);

}  // namespace orv::mission_analysis
