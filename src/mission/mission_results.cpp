// Mission window: the end of a mission (results table, summary, result figures) and the
// report and export actions on its results.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "core/log.h"
#include "figures/figure.h"
#include "figures/widgets/figure_window.h"
#include "mission/mission_analysis.h"
#include "platform/widgets/dialogs.h"
#include "thermo/turbofan_helpers.h"

namespace orv::mission_analysis {

namespace {

// Turns the log of a finished flight into results and shows, plots and exports them.
// _finalize_mission stops the run, stores the table, summary and outcome, has both plot methods
// draw, and then lists the figures for the report. The plot methods read the log through
// mission_results_df, so that table must be set before they run. The two export actions work later
// from these stored members and refuse to start while the table is empty.
std::string two_decimals(double x) { return fmt::format("{:.2f}", x); }

// The console writer handed to the reporting module: one line per text.
void print_line(const std::string& msg) { log::out(msg + "\n"); }

}  // namespace

// Called by _update_mission_step for a completed flight as well as an aborted one. The log needs
// at least one row, because the totals are read from the last row with back(). An exception thrown
// in here reaches the catch block of _update_mission_step, and by then simulation_running is
// already false.
void MissionAnalysisApp::_finalize_mission(bool aborted, const std::string& reason) {
  simulation_running = false;
  if (after_id_) after_id_->stop();
  run_button_->setEnabled(true);
  pause_button_->setEnabled(false);
  pause_button_->setText("Pause");
  const MissionLog& data = flight_->log();
  // sim_params_ holds the values accepted when the run began, so later edits in the input fields
  // do not change this figure. With 5000 kg at the start and 1200 kg in the last row, 3800.00 is
  // shown.
  const double total_fuel_burned = sim_params_->initial_fuel - data.fuel_remaining.back();
  mission_results_df = mission_analysis_reporting::ResultsTable(data);
  // The values are stored as finished text, not as numbers: 7230 s becomes "2.01" hours. The loop
  // below depends on this, because std::get<std::string> throws for an entry of another type.
  mission_summary = Record::from_entries({
      {"Total Distance (km)", two_decimals(data.distance.back())},
      {"Total Time (hours)", two_decimals(data.time.back() / 3600.0)},
      {"Total Fuel Burned (kg)", two_decimals(total_fuel_burned)},
      {"Final Weight (kg)", two_decimals(data.weight.back())},
  });
  std::string summary_text = "Mission Summary:\n";
  bool first = true;
  for (const auto& [key, value] : mission_summary) {
    // The heading already ends in a line break, so the first entry goes without one and the text
    // gets no blank line there.
    summary_text += (first ? " - " : "\n - ") + std::get<std::string>(key) + ": " +
                    std::get<std::string>(value);
    first = false;
  }
  // The reason is kept for an aborted mission alone; the message of a normal end is dropped here.
  mission_outcome = {.aborted = aborted, .reason = aborted ? reason : std::string()};
  if (aborted) {
    // The reason stands under the first line, so the window says why the mission stopped.
    summary_text =
        "Mission Aborted.\n" + (reason.empty() ? "" : reason + "\n") + "\n" + summary_text;
    if (!reason.empty()) log::out("Mission aborted: " + reason + "\n");
  }
  results_label_->setText(QString::fromStdString(summary_text));
  _plot_mission_summary();
  _plot_flight_envelope_and_3d();
  // Set after both plot methods, so that the list goes with the newly drawn figures.
  // generate_pdf_callback hands it to the report together with these titles.
  plot_figures = {{"Mission Summary", fig_summary_},
                  {"Live Mission Profile", fig_live_},
                  {"Flight Envelope", fig_envelope_},
                  {"3D Mission Trajectory", fig_3d_}};
  // Reached when everything above has succeeded. If a plot throws, this call does not enable the
  // exports.
  export_excel_button_->setEnabled(true);
  export_pdf_button_->setEnabled(true);
}

// The same figure serves run after run, so it is emptied before the four panels are added again.
void MissionAnalysisApp::_plot_mission_summary() {
  figures::Figure& fig = *fig_summary_;
  fig.clear();
  const MissionLog& df = mission_results_df.log();
  // Logged times are in seconds and the axes in hours: 5400 s is plotted at 1.5.
  const std::vector<double> hours = scaled(df.time, 3600.0);
  // One gridded panel of the 2 x 2 layout.
  auto panel = [&fig](int index, const char* title, const char* xlabel,
                      const char* ylabel) -> figures::Axes2D& {
    figures::Axes2D& ax = fig.add_subplot(2, 2, index);
    ax.set_title(title);
    ax.set_xlabel(xlabel);
    ax.set_ylabel(ylabel);
    ax.grid(true);
    return ax;
  };
  panel(1, "Mission Profile", "Distance (km)", "Altitude (m)").plot(df.distance, df.altitude);
  panel(2, "Fuel Consumption", "Time (hours)", "Fuel Remaining (kg)")
      .plot(hours, df.fuel_remaining);
  panel(3, "Velocity Profile", "Time (hours)", "Velocity (m/s)").plot(hours, df.velocity);
  figures::Axes2D& thrust = panel(4, "Thrust Profile", "Time (hours)", "Thrust (kN)");
  // Newtons are divided down to the kN of the axis label, so 45000 is drawn at 45. The dashed
  // second curve stays readable where both thrusts coincide.
  thrust.plot(hours, scaled(df.thrust_req, 1000), {.label = "Required"});
  thrust.plot(hours, scaled(df.thrust_avail, 1000), {.linestyle = "--", .label = "Available"});
  thrust.legend();
  fig.tight_layout();
  canvas_summary_->draw();
}

// Draws the thrust available over Mach number and altitude as filled contours with the flown path
// on top, then the same flight as a 3D curve. The contours depend on the shape of the engine
// results; the path is drawn in either case.
void MissionAnalysisApp::_plot_flight_envelope_and_3d() {
  const MissionLog& df = mission_results_df.log();
  const Record& results = *engine_results_;

  figures::Figure& env = *fig_envelope_;
  env.clear();
  figures::Axes2D& ax_env = env.add_subplot(1, 1, 1);
  const Array& alt_vec = results.array("Alt_vec");
  const Array& mach_vec = results.array("Mach_vec");
  const Array& thrust_map = results.array("F_total");
  std::vector<double> plot_mach(mach_vec.data().begin(), mach_vec.data().end());
  Array plot_thrust = thrust_map;
  // Rows must match the altitudes and columns the Mach numbers, since the loops below index the
  // map that way. A map of another shape is left out instead of being read out of range.
  const bool grid_2d = thrust_map.ndim() == 2 && thrust_map.shape()[0] == alt_vec.size() &&
                       thrust_map.shape()[1] == mach_vec.size();
  // A sweep that begins above Mach 0.05 gets an extra column at 0, so the map also covers the slow
  // part of the flight. A sweep starting at or below 0.05 stays as it is, which avoids two nearly
  // equal columns.
  if (grid_2d && !plot_mach.empty() &&
      *std::min_element(plot_mach.begin(), plot_mach.end()) > 0.05) {
    // Mach 0 takes the thrust of the first Mach number of the sweep.
    plot_mach.insert(plot_mach.begin(), 0.0);
    // Taken after the insertion, so cols counts the new column: Mach 0.2, 0.4, 0.6 has become 0,
    // 0.2, 0.4, 0.6 and cols is 4.
    const std::size_t rows = alt_vec.size(), cols = plot_mach.size();
    plot_thrust = Array({rows, cols}, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
      // Columns 0 and 1 both receive the first column of the sweep, and the others move right by
      // one: (i, 3) reads (i, 2).
      plot_thrust(i, 0) = thrust_map(i, 0);
      for (std::size_t j = 1; j < cols; ++j) plot_thrust(i, j) = thrust_map(i, j - 1);
    }
  }
  if (grid_2d && !plot_thrust.empty()) {
    const auto [X, Y] = figures::meshgrid(plot_mach, alt_vec.data());
    Array kn = plot_thrust;
    for (double& v : kn.data()) v /= 1000.0;
    figures::ContourSet& c = ax_env.contourf(X, Y, kn, 20, {.cmap = "viridis"});
    env.colorbar(c, ax_env, {.label = "Available Thrust (kN)"});
  }
  std::vector<double> mission_mach;
  mission_mach.reserve(df.size());
  for (std::size_t i = 0; i < df.size(); ++i) {
    // The speed of sound changes with altitude, so it is looked up for each logged row. At 240 m/s
    // and a = 300 m/s the point lies at Mach 0.8; a value of a that is not positive gives 0
    // instead of a division by zero.
    const double a = turbofan_helpers::isa_atmosphere(df.altitude[i]).a;
    mission_mach.push_back(a > 0 ? df.velocity[i] / a : 0.0);
  }
  // The wide white line under the narrow red one gives the path an outline that stands out from
  // the contour colours. One of the two carries a label, so the legend shows a single entry.
  ax_env.plot(mission_mach, df.altitude,
              {.color = "white", .linewidth = 3, .label = "Mission Trace"});
  ax_env.plot(mission_mach, df.altitude, {.color = "red", .linewidth = 1});
  ax_env.set_title("Mission Flight Envelope");
  ax_env.set_xlabel("Mach Number");
  ax_env.set_ylabel("Altitude (m)");
  ax_env.grid(true, {.color = "white", .alpha = 0.3});
  ax_env.legend();
  env.tight_layout();
  canvas_envelope_->draw();

  figures::Figure& fig3 = *fig_3d_;
  fig3.clear();
  figures::Axes3D& ax_3d = fig3.add_subplot_3d(1, 1, 1);
  ax_3d.plot(df.distance, scaled(df.time, 3600.0), df.altitude, {.color = "blue", .linewidth = 2});
  ax_3d.view_init(30, -60);
  ax_3d.set_title("3D Mission Trajectory");
  ax_3d.set_xlabel("Distance (km)");
  ax_3d.set_ylabel("Time (hours)");
  ax_3d.set_zlabel("Altitude (m)");
  fig3.tight_layout();
  canvas_3d_->draw();
}

void MissionAnalysisApp::generate_pdf_callback() {
  // The live figure and the inputs would be the running mission's, the summary the last one's.
  if (simulation_running) {
    dialogs::warning(this, "Simulation Running",
                     "A mission simulation is running. Generate the report when it has ended: "
                     "the report describes one whole run.");
    return;
  }
  if (mission_results_df.empty()) {
    dialogs::warning(this, "No Data", "Please run a mission simulation first.");
    return;
  }
  const auto filepath = dialogs::provider().save_file(nullptr, {.title = "Save Mission PDF Report",
                                                                .filter = "PDF Documents (*.pdf)",
                                                                .default_suffix = "pdf",
                                                                .initial_name = {},
                                                                .initial_dir = {}});
  // A cancelled dialog or an empty path ends the action without a message.
  if (!filepath || filepath->empty()) return;
  try {
    Record general_inputs;
    // The fields go into the report as the text they show, under the keys of inputs_, without
    // being parsed as numbers.
    for (const auto& [key, field] : inputs_) general_inputs.set(key, field->text().toStdString());
    mission_analysis_reporting::generate_pdf_report(*filepath, general_inputs, mission_summary,
                                                    mission_outcome, mission_results_df,
                                                    plot_figures, print_line);
    dialogs::information(this, "Success", "PDF Report saved to:\n" + *filepath);
  } catch (const std::exception& e) {
    dialogs::error(this, "PDF Error", std::string("Failed to generate PDF: ") + e.what());
  }
}

// Uses neither the input fields nor the live figure, so unlike the PDF action it does not test
// simulation_running.
void MissionAnalysisApp::export_excel_callback() {
  if (mission_results_df.empty()) {
    dialogs::warning(this, "No Data", "Please run a mission simulation first.");
    return;
  }
  const auto filepath =
      dialogs::provider().save_file(nullptr, {.title = "Export Mission Data to Excel",
                                              .filter = "Excel Files (*.xlsx)",
                                              .default_suffix = "xlsx",
                                              .initial_name = {},
                                              .initial_dir = {}});
  if (!filepath || filepath->empty()) return;
  try {
    // Success is announced after the writer has returned; an exception from it ends in the error
    // dialog instead.
    mission_analysis_reporting::export_to_excel(*filepath, mission_results_df, mission_summary,
                                                mission_outcome, print_line);
    dialogs::information(this, "Success", "Excel file saved to:\n" + *filepath);
  } catch (const std::exception& e) {
    dialogs::error(this, "Excel Error", std::string("Failed to export to Excel: ") + e.what());
  }
}

}  // namespace orv::mission_analysis
