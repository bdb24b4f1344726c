// Point-mass flight of a mission: segment control laws, thrust response, integration, fuel
// burn and segment sequencing, without widgets. One report step flies `time_step` seconds in
// 0.1 s sub-steps and appends one entry to the mission log, the step that ends the mission
// included.
//
//   MissionFlight flight(params, segments, lookup, idle_flow);
//   while (flight.report_step().end == StepEnd::Continue) {}
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/record.h"

namespace orv::mission_analysis {

// One flight segment: `type` is "Takeoff", "Climb", "Cruise", "Descend" or "Landing";
// `properties` its settings in insertion order (integers, floats, and the text `cruise_mode`).
struct MissionSegment {
  std::string type;
  Record properties;
};
// Segments are shared, never copied: the list, a tree row and an open editor hold the same one.
using SegmentPtr = std::shared_ptr<MissionSegment>;

inline constexpr double kGravity = 9.80665;  // [m/s²]
inline constexpr double kSubStep = 0.1;      // [s]
// Largest report step [s]: one tick must stay short enough for the window to respond.
inline constexpr double kMaxTimeStep = 3600.0;
// Heaviest aircraft [kg] the model flies: far above any built, and well inside the range in
// which its forces and its summary's figures stay ordinary numbers.
inline constexpr double kMaxWeight = 1e7;
// Longest flight [s] between two tests of the segment ends and of the run's bounds: a longer
// report step is flown in pieces of this length, and only its log entry follows the step.
inline constexpr double kEndTestInterval = 5.0;

// How a report step is flown: `whole_pieces` pieces of kEndTestInterval in sub-steps of
// kSubStep, then a last piece of `last_count` sub-steps of `last_dt`. A step that is a whole
// multiple of kSubStep is flown in sub-steps of kSubStep alone; any other step's last piece
// is cut into equal sub-steps of at most kSubStep.
struct StepSchedule {
  int whole_pieces = 0;
  int last_count = 0;
  double last_dt = kSubStep;  // [s]
  double last_span = 0;       // [s], the last piece
};
StepSchedule step_schedule(double time_step);

// The six aircraft and simulation inputs, in the order of the input fields.
struct SimParams {
  double initial_weight = 75000;  // [kg]
  double initial_fuel = 22500;    // [kg]
  double ld_ratio = 17.0;
  double num_engines = 2;
  double time_step = 5;  // [s]
  double takeoff_acceleration_g = 0.25;
};

// Why these inputs cannot be flown, or nothing when they can.
std::optional<std::string> sim_params_problem(const SimParams& p);

// Why a segment of the list cannot be flown (a setting that is not a finite number, a Descend
// that ends below the ground, a Climb, Cruise or Descend after a Descend that ends on the
// runway), or nothing when all can.
std::optional<std::string> segments_problem(const std::vector<SegmentPtr>& segments);

// One entry per report step; entry 0 is the state at the start of the run.
struct MissionLog {
  std::vector<double> time, distance, altitude, weight, fuel_remaining, velocity, thrust_req,
      thrust_avail, fuel_rate;
  std::vector<std::string> segment;

  static MissionLog start(const SimParams& p);
  std::size_t size() const { return time.size(); }
};

// Run state carried between sub-steps and report steps.
struct FlightState {
  std::size_t current_segment_index = 0;
  std::string internal_phase = "Ground Roll";  // empty: no phase
  bool on_ground = true;
  bool left_ground = false;  // the aircraft has been airborne during this run
  double roll_start_t = 0, roll_start_d = 0;  // [s], [km] where the take-off roll began
  bool fuel_depleted = false;
  double current_thrust_applied = 0.0;  // [N], all engines
  double thrust_slew_rate = 40000.0;    // [N/s] per engine
};

// Working state of a report step.
struct Aircraft {
  double t = 0, d = 0, alt = 0, w = 0, fuel = 0, v = 0;  // s, km, m, kg, kg, m/s
};

// Thrust of one engine [N] and TSFC [kg/(N·s)] at an altitude [m] and flight Mach number.
using PerformanceLookup = std::function<std::pair<double, double>(double alt, double mach)>;

// Drag [N] from weight and configuration: the weight force over L/D, doubled when dirty.
double drag_force(double w, double ld_ratio, bool dirty);

// Share of the dirty drag [-] met on the ground at speed `v` [m/s]: (v / v_ref)², at most 1,
// with v_ref the rotation speed of a takeoff and 70 m/s on any other ground roll.
double ground_drag_factor(const MissionSegment& segment, double v);

// What a segment law asks of one sub-step.
struct LawResult {
  double target_thrust = 0;  // [N], all engines
  double T_req = 0;          // [N], logged
  double gamma = 0;          // [rad]
  double drag = 0;           // [N], brake force included
  double friction = 0;       // [N]
};

// Why a Descend cannot end at `end_altitude_m` [m] (below the ground), or nothing when it can.
std::optional<std::string> descend_end_problem(double end_altitude_m);

// The control law of `segment` at speed of sound `a` [m/s] and available thrust `T_avail`
// [N]; may move the landing into its approach or braking phase. On the ground the path is
// level whatever the law.
LawResult segment_law(const MissionSegment& segment, FlightState& state, const Aircraft& ac,
                      double a, double T_avail, double ld_ratio);

// One sub-step's logged values; `stopped` when the aircraft came to rest without fuel.
struct SubStepResult {
  double T_req = 0, T_avail = 0, f_rate = 0;
  bool stopped = false;
};

// Thrust response, forces, integration, touchdown and fuel burn of one sub-step of `law`,
// `dt` [s] long.
SubStepResult integrate_sub_step(LawResult law, MissionSegment& segment, FlightState& state,
                                 Aircraft& ac, double T_avail, double tsfc, double idle_val,
                                 int num_engines, double ld_ratio, double dt = kSubStep);

enum class StepEnd { Continue, Completed, Aborted };

struct StepResult {
  StepEnd end = StepEnd::Continue;
  bool logged = false;            // an entry was appended
  std::string message;            // why the mission was aborted
  double T_req = 0, T_avail = 0;  // last sub-step's values [N]
};

// One mission flown over a segment list that it shares with the designer (read each step by
// index: edits during the run take effect at the next report step).
class MissionFlight {
 public:
  // `idle_flow` is the idle fuel flow [kg/s] kept between runs; set by the first sub-step with
  // positive available thrust when it has no value.
  MissionFlight(SimParams params, const std::vector<SegmentPtr>& segments, PerformanceLookup lookup,
                std::optional<double>& idle_flow);

  StepResult report_step();

  const MissionLog& log() const { return log_; }
  const FlightState& state() const { return state_; }
  bool finished() const { return finished_; }

 private:
  // Moves to the next segment, which a Cruise measures from the state `before` the piece of
  // flight in which the last one ended, and a Takeoff on the runway rolls from; false when
  // none is left.
  bool advance_segment(const Aircraft& before);
  bool segment_complete(const MissionSegment& segment, const Aircraft& ac);
  // Ends the run; `flown` holds what the step logged, if it logged anything.
  StepResult abort(std::string message, StepResult flown = {});
  // One log entry: the state, the last sub-step's values and the segment text.
  struct Entry {
    Aircraft ac;
    double T_req = 0, T_avail = 0, f_rate = 0;
    std::string segment;
  };
  Entry entry(const Aircraft& ac, double T_req, double T_avail, double f_rate,
              const MissionSegment& segment) const;
  void append_entry(Entry e);
  // Available thrust [N] and drag plus friction [N] of the take-off roll at speed `v`.
  struct RollForces {
    double thrust, resistance;
    double net() const { return thrust - resistance; }
  };
  RollForces ground_roll_forces(const MissionSegment& segment, const Aircraft& ac, double v) const;
  // The roll's forces at 0, 0.5, 1 … m/s and at the rotation speed, the drag and friction for
  // 1 kg of weight (both grow with the weight); built for the segment's settings and kept.
  struct RollTable {
    const MissionSegment* segment = nullptr;
    double v_rot = 0, friction_coeff = 0, alt = 0;
    std::vector<double> speed, thrust, resistance;  // m/s, N, N/kg
  };
  const RollTable& roll_table(const MissionSegment& segment, const Aircraft& ac, double v_rot);
  // Why the take-off roll, burning fuel at `f_rate` [kg/s], will not reach its rotation speed
  // in time, or nothing while it may.
  std::optional<std::string> takeoff_blocked(const MissionSegment& segment, const Aircraft& ac,
                                             double f_rate);

  SimParams params_;
  const std::vector<SegmentPtr>& segments_;
  PerformanceLookup lookup_;
  std::optional<double>& idle_flow_;
  MissionLog log_;
  FlightState state_;
  bool finished_ = false;
  double stalled_for_ = 0;  // [s] of flight without motion
  std::optional<RollTable> roll_table_;
};

}  // namespace orv::mission_analysis
