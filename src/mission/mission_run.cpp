// Mission window: the simulation run (start, step timer, pause and resume, the end of a run)
// and the live gauges and plots it drives.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fmt/format.h>

#include <exception>

#include "core/error.h"
#include "core/text.h"
#include "figures/figure.h"
#include "figures/widgets/figure_window.h"
#include "mission/mission_analysis.h"
#include "platform/widgets/dialogs.h"

namespace orv::mission_analysis {

namespace {

// Runs the simulation as a chain of single timer ticks. run_simulation checks the inputs, prepares
// the displays, creates the flight and takes the first step; _update_mission_step then advances
// the flight, refreshes the displays when a row was logged, and either restarts the timer or
// passes the end to _finalize_mission. The flags simulation_running and simulation_paused decide
// whether a step may proceed. _setup_live_plots has to come before the first refresh, which writes
// through the line and text pointers set there.
constexpr double kKnotsPerMs = 1.94384;

// The text of `field` as a number; ValueError naming the text when it is not one.
double field_number(const QLineEdit* field) {
  const std::string text = field->text().toStdString();
  const std::optional<double> v = text::parse_float(text);
  // run_simulation catches this, so the user sees the rejected text in the setup error dialog.
  if (!v) throw ValueError(fmt::format("could not convert string to float: '{}'", text));
  return *v;
}

}  // namespace

QTimer* MissionAnalysisApp::step_timer() const { return after_id_; }

// A call during a run does nothing. Inputs are gathered in a local p, and sim_params_ is replaced
// after both checks have passed, so rejected inputs leave the previous parameters in place.
void MissionAnalysisApp::run_simulation() {
  if (simulation_running) return;
  try {
    SimParams p;
    // Links input keys to the members of p. An input with another key is ignored, and a member
    // whose key has no input field keeps the value SimParams gave it.
    const std::pair<const char*, double*> keyed[] = {
        {"initial_weight", &p.initial_weight},
        {"initial_fuel", &p.initial_fuel},
        {"ld_ratio", &p.ld_ratio},
        {"num_engines", &p.num_engines},
        {"time_step", &p.time_step},
        {"takeoff_acceleration_g", &p.takeoff_acceleration_g}};
    for (const auto& [key, field] : inputs_) {
      for (const auto& [name, slot] : keyed) {
        if (key == name) *slot = field_number(field);
      }
    }
    // Both checks return a text when something is wrong. Throwing it sends it through the same
    // dialog as a field that is not a number.
    if (const auto problem = sim_params_problem(p)) throw ValueError(*problem);
    if (const auto problem = segments_problem(mission_segments_)) throw ValueError(*problem);
    // Stored before the gauges are set up, because _setup_live_gauges reads the initial fuel from
    // here.
    sim_params_ = p;
    _setup_live_gauges();
    _setup_live_plots();
    run_button_->setEnabled(false);
    pause_button_->setEnabled(true);
    pause_button_->setText("Pause");
    results_label_->setText("Simulation in progress...");
    // Replacing flight_ destroys the previous flight. The callback captures this, which holds
    // because the flight is a member of the window and does not outlive it.
    flight_ = std::make_unique<MissionFlight>(
        p, mission_segments_,
        [this](double alt, double mach) { return _get_performance(alt, mach); }, idle_flow_factor);
    // Created at the first run and reused afterwards; a second timer or a second connect would
    // make the flight step twice per interval. The window is its parent and deletes it.
    if (!after_id_) {
      after_id_ = new QTimer(this);
      after_id_->setSingleShot(true);
      connect(after_id_, &QTimer::timeout, this, [this] { _update_mission_step(); });
    }
    // Set after everything that can throw, so a failed setup leaves the flag false and the next
    // click on the run button is accepted.
    simulation_running = true;
    simulation_paused = false;
  } catch (const std::exception& e) {
    dialogs::error(this, "Simulation Error",
                   fmt::format("An error occurred during setup: {}\n\n{}", e.what(), trace(e)));
    run_button_->setEnabled(true);
    return;
  }
  // The first step is taken directly, without waiting for an interval. It has its own error
  // handling, so it stands outside the try block.
  _update_mission_step();
}

void MissionAnalysisApp::_toggle_pause_simulation() {
  simulation_paused = !simulation_paused;
  if (simulation_paused) {
    pause_button_->setText("Resume");
    // The pending tick is dropped, so a quick resume cannot start a second chain.
    if (after_id_) after_id_->stop();
    return;
  }
  pause_button_->setText("Pause");
  // Resuming steps at once and thereby restarts the timer. When no run is in progress, the guard
  // at the top of the step returns immediately.
  _update_mission_step();
}

void MissionAnalysisApp::_update_mission_step() {
  if (!simulation_running || simulation_paused || !flight_) return;
  try {
    const StepResult r = flight_->report_step();
    // The displays read the last row of the log, so they are refreshed on steps that added one.
    if (r.logged) {
      _update_live_displays(flight_->log(), r.T_req, r.T_avail,
                            flight_->state().current_thrust_applied);
    }
    // Comes after the refresh, so the live figure shows the last row before it is listed for the
    // report. Returning without restarting the timer is what ends the chain.
    if (r.end != StepEnd::Continue) {
      _finalize_mission(r.end == StepEnd::Aborted, r.message);
      return;
    }
    // Restarting the one single-shot timer keeps exactly one tick pending.
    after_id_->start(step_interval_ms_);
  } catch (const std::exception& e) {
    // The flag is cleared and the timer stopped before the dialog opens, so no further step can
    // run while it is shown.
    simulation_running = false;
    if (after_id_) after_id_->stop();
    dialogs::error(this, "Simulation Error",
                   fmt::format("An error occurred: {}\n\n{}", e.what(), trace(e)));
    run_button_->setEnabled(true);
  }
}

// --- Live displays ---

void MissionAnalysisApp::draw_gauges_at_rest(double initial_fuel) {
  using namespace mission_gauges;
  draw_altimeter(axes_gauges_.at("alt"), 0);
  draw_airspeed_indicator(axes_gauges_.at("spd"), 0);
  draw_thrust_gauge(axes_gauges_.at("thr"), 0, 0);
  // The reference amount is kept above zero: without fuel the gauge is given 0 of 1.0, with 5000
  // kg it is given 5000 of 5000.
  draw_fuel_gauge(axes_gauges_.at("fuel"), initial_fuel, initial_fuel > 0 ? initial_fuel : 1.0);
  draw_range_odometer(axes_gauges_.at("rng"), 0);
  draw_fuel_flow_gauge(axes_gauges_.at("ff"), 0);
}

void MissionAnalysisApp::_setup_live_gauges() {
  // Before the first run there are no parameters yet, and the gauges are drawn for zero fuel.
  draw_gauges_at_rest(sim_params_ ? sim_params_->initial_fuel : 0.0);
  canvas_gauges_->draw();
}

// Rebuilds the figure for a new run. The panel, line and text pointers kept in the window refer to
// objects of this figure, so they are all assigned again after clear().
void MissionAnalysisApp::_setup_live_plots() {
  figures::Figure& fig = *fig_live_;
  fig.clear();
  const std::vector<figures::Axes2D*> axes = fig.subplots(4, 1, {.sharex = true});
  ax_alt = axes[0];
  ax_vel = axes[1];
  ax_thrust = axes[2];
  ax_fuel = axes[3];
  const std::vector<double> none;
  // The four labels share one column: where a panel is shorter than its label, the label
  // takes two lines rather than run into the next panel's.
  const figures::LabelOptions wrap{.wrap = true};
  ax_alt->set_title("Live Mission Profile");
  ax_alt->set_ylabel("Altitude (m)", wrap);
  ax_alt->grid(true);
  // The curves start without points; _update_live_displays later replaces their data through the
  // pointers stored here.
  alt_line = &ax_alt->plot(none, none, "b-");
  ax_vel->set_ylabel("Velocity (m/s)", wrap);
  ax_vel->grid(true);
  vel_line = &ax_vel->plot(none, none, "g-");
  ax_thrust->set_ylabel("Thrust (kN)", wrap);
  ax_thrust->grid(true);
  req_line = &ax_thrust->plot(none, none, "b-", {.label = "Required"});
  avail_line = &ax_thrust->plot(none, none, "g--", {.label = "Available"});
  current_thrust_marker = &ax_thrust->plot(none, none,
                                           {.color = "orange",
                                            .linestyle = "none",
                                            .marker = "o",
                                            .markersize = 8,
                                            .markeredgecolor = "black"});
  ax_thrust->legend({.loc = "upper right"});
  ax_fuel->set_ylabel("Fuel Remaining (kg)", wrap);
  ax_fuel->set_xlabel("Time (hours)");
  ax_fuel->grid(true);
  fuel_line = &ax_fuel->plot(none, none, "r-");
  const figures::TextBox box{.boxstyle = "round", .facecolor = "wheat", .alpha = 0.8};
  // Placed in fractions of the panel, not in data units, so the box stays in its corner when the
  // axes are rescaled.
  thrust_text = &ax_thrust->text(
      0.02, 0.95, "", {.coords = figures::Coords::Axes, .va = "top", .fontsize = 9, .bbox = box});
  fuel_text = &ax_fuel->text(
      0.98, 0.95, "",
      {.coords = figures::Coords::Axes, .ha = "right", .va = "top", .fontsize = 9, .bbox = box});
  fig.tight_layout();
}

void MissionAnalysisApp::_update_live_displays(const MissionLog& data, double T_req, double T_avail,
                                               double T_applied) {
  using namespace mission_gauges;
  draw_altimeter(axes_gauges_.at("alt"), data.altitude.back());
  const double vel_ms = data.velocity.back();
  const double vel_kts = vel_ms * kKnotsPerMs;
  // The limit is in knots: 240 m/s is about 466.5 kt and gets the overspeed face, while 450 kt
  // corresponds to about 231.5 m/s. The two drawing functions take different units, knots for the
  // overspeed face and m/s for the dial.
  if (vel_kts > 450) {
    draw_overspeed_face(axes_gauges_.at("spd"), vel_kts);
  } else {
    draw_airspeed_indicator(axes_gauges_.at("spd"), vel_ms);
  }
  draw_thrust_gauge(axes_gauges_.at("thr"), T_applied, T_avail);
  draw_fuel_gauge(axes_gauges_.at("fuel"), data.fuel_remaining.back(), sim_params_->initial_fuel);
  draw_range_odometer(axes_gauges_.at("rng"), data.distance.back());
  draw_fuel_flow_gauge(axes_gauges_.at("ff"), data.fuel_rate.back());
  canvas_gauges_->draw_idle();

  // The complete history is converted and set again at each refresh, so the curves always match
  // the log.
  const std::vector<double> time_hr = scaled(data.time, 3600.0);
  alt_line->set_data(time_hr, data.altitude);
  vel_line->set_data(time_hr, data.velocity);
  req_line->set_data(time_hr, scaled(data.thrust_req, 1000));
  avail_line->set_data(time_hr, scaled(data.thrust_avail, 1000));
  fuel_line->set_data(time_hr, data.fuel_remaining);
  // The marker is a one-point curve at the latest time, moved along by replacing its data.
  const double marker_x[] = {time_hr.back()}, marker_y[] = {T_applied / 1000};
  current_thrust_marker->set_data(marker_x, marker_y);

  const FlightState& state = flight_->state();
  if (state.fuel_depleted) {
    // An aircraft that never left the runway has not glided anywhere.
    fuel_text->set_text(state.left_ground ? "Caution! Fuel Empty:\nAircraft Gliding!"
                                          : "Caution! Fuel Empty:\nEngines Stopped!");
    fuel_text->set_box_facecolor("red");
  } else {
    fuel_text->set_text("Remaining Fuel:\n" + text::grouped(data.fuel_remaining.back(), 0) + " kg");
    fuel_text->set_box_facecolor("wheat");
  }
  // A shortfall on the ground or with empty tanks does not count as a deficit; the empty tanks
  // have their own warning in the fuel panel.
  const bool is_deficit = T_req > T_avail && !state.on_ground && !state.fuel_depleted;
  const std::string info = fmt::format("Req: {:.1f} kN\nAvail: {:.1f} kN\nActual: {:.1f} kN",
                                       T_req / 1000, T_avail / 1000, T_applied / 1000);
  if (is_deficit) {
    // The display flips on every eleventh refresh in a row with a deficit. Starting from the reset
    // state below, refreshes 1 to 10 show the warning, 11 to 21 the figures on dark orange, and 22
    // brings the warning back.
    if (++flash_counter > 10) {
      flash_state = !flash_state;
      flash_counter = 0;
    }
    thrust_text->set_text(flash_state ? "INSUFFICIENT THRUST" : info);
    thrust_text->set_box_facecolor(flash_state ? "red" : "darkorange");
  } else {
    thrust_text->set_text(info);
    thrust_text->set_box_facecolor("wheat");
    // Resetting to true makes the next deficit start with the warning instead of the figures.
    flash_state = true;
    flash_counter = 0;
  }
  // Done after all curves have their new data, so that the limits fit this refresh and not the
  // previous one.
  for (figures::Axes2D* ax : {ax_alt, ax_vel, ax_thrust, ax_fuel}) ax->autoscale();
  canvas_live_->draw();
}

}  // namespace orv::mission_analysis
