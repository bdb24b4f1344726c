// Point-mass flight of a mission: control laws, thrust response, integration, fuel burn and
// segment sequencing.
#include "mission/flight_step.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/error.h"
#include "core/text.h"
#include "thermo/turbofan_helpers.h"

namespace orv::mission_analysis {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSpeedGain = 0.5;  // [1/s]
constexpr double kMaxLongAccel = 0.3 * kGravity;
// A run whose aircraft has not moved for this long [s of flight] is aborted.
constexpr double kStallLimit = 120.0;
// Fastest speed [m/s] the model flies; a run beyond it has left the physical range.
constexpr double kMaxSpeed = 1000.0;
constexpr double kMaxEngines = 1000.0;
// Speed [m/s] at which the ground roll meets the full dirty drag, outside a takeoff.
constexpr double kGroundRollRefSpeed = 70.0;
// A take-off roll that the fuel it burns would not lighten enough to reach the rotation speed
// within this time [s] from the start of the run is aborted once it has levelled off, or
// after this time or kTakeoffRollDistance [km] of roll at the latest.
constexpr double kTakeoffRollLimit = 600.0;
constexpr double kTakeoffRollDistance = 50.0;
// A roll within this much [m/s] of its steady speed has levelled off.
constexpr double kLevelledOff = 1.0;
// Speed spacing [m/s] at which the take-off roll's forces are tabled.
constexpr double kRollTableStep = 0.5;

// A segment setting as a number, `fallback` when the segment lacks it.
double prop(const Record& props, const char* key, double fallback) {
  return props.number_or(Key(key), fallback);
}

// Where `f`, with one least value in [lo, hi], takes it: the speed and the value.
template <class F>
std::pair<double, double> least_between(const F& f, double lo, double hi) {
  for (int i = 0; i < 50; ++i) {
    const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (f(a) <= f(b)) {
      hi = b;
    } else {
      lo = a;
    }
  }
  const double u = 0.5 * (lo + hi);
  return {u, f(u)};
}

// Sub-steps of kSubStep in a piece of kEndTestInterval.
constexpr int kSubStepsPerPiece = static_cast<int>(kEndTestInterval / kSubStep + 0.5);
// Relative tolerance within which a report step counts as a whole number of sub-steps.
constexpr double kWholeSubSteps = 1e-9;

// Segments a powered aircraft can fly from the runway: the take-off roll and the landing.
bool flies_from_runway(const std::string& type) { return type == "Takeoff" || type == "Landing"; }

bool all_finite(const Aircraft& ac) {
  return std::isfinite(ac.d) && std::isfinite(ac.alt) && std::isfinite(ac.w) &&
         std::isfinite(ac.fuel) && std::isfinite(ac.v);
}

}  // namespace

std::optional<std::string> sim_params_problem(const SimParams& p) {
  const std::pair<const char*, double> all[] = {{"Initial Gross Weight", p.initial_weight},
                                                {"Initial Fuel on Board", p.initial_fuel},
                                                {"Lift-to-Drag Ratio", p.ld_ratio},
                                                {"Number of Engines", p.num_engines},
                                                {"Report Time Step", p.time_step},
                                                {"Takeoff Acceleration", p.takeoff_acceleration_g}};
  for (const auto& [name, value] : all) {
    if (!std::isfinite(value)) return fmt::format("{} must be a finite number.", name);
  }
  if (p.initial_weight <= 0) return "Initial Gross Weight must be greater than 0 kg.";
  if (p.initial_weight > kMaxWeight) {
    return fmt::format("Initial Gross Weight must be at most {} kg.", text::grouped(kMaxWeight, 0));
  }
  if (p.initial_fuel < 0) return "Initial Fuel on Board must not be negative.";
  if (p.initial_weight <= p.initial_fuel) {
    return "Initial Gross Weight must be greater than the Initial Fuel on Board.";
  }
  if (p.time_step < kSubStep) {
    return fmt::format("Report Time Step must be at least the {:g} s sub-step.", kSubStep);
  }
  if (p.time_step > kMaxTimeStep) {
    return fmt::format("Report Time Step must be at most {:g} s.", kMaxTimeStep);
  }
  if (p.num_engines < 1) return "Number of Engines must be at least 1.";
  if (p.num_engines > kMaxEngines) {
    return fmt::format("Number of Engines must be at most {:g}.", kMaxEngines);
  }
  // The unpowered glide flies at asin(-1 / L/D).
  if (p.ld_ratio < 1) return "Lift-to-Drag Ratio must be at least 1.";
  return std::nullopt;
}

std::optional<std::string> descend_end_problem(double end_altitude_m) {
  if (end_altitude_m >= 0) return std::nullopt;
  return fmt::format("{} m is below the ground: a Descend must end at 0 m or above.",
                     text::repr(end_altitude_m));
}

std::optional<std::string> segments_problem(const std::vector<SegmentPtr>& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const MissionSegment& segment = *segments[i];
    for (const auto& [key, value] : segment.properties) {
      const auto* d = std::get_if<double>(&value);
      if (d && !std::isfinite(*d)) {
        return fmt::format("Segment {} ({}): '{}' is {}, not a finite number.", i + 1, segment.type,
                           std::get<std::string>(key), text::repr(*d));
      }
    }
    // A Descend that ends below the ground would roll on along the runway for ever.
    const Value* end = segment.properties.find("end_altitude_m");
    if (segment.type == "Descend" && end &&
        (std::holds_alternative<double>(*end) || std::holds_alternative<std::int64_t>(*end))) {
      if (auto problem = descend_end_problem(segment.properties.number("end_altitude_m"))) {
        return fmt::format("Segment {} (Descend): the end altitude of {}", i + 1, *problem);
      }
      // It ends on the runway, where only a take-off or the landing can follow.
      if (segment.properties.number("end_altitude_m") == 0 && i + 1 < segments.size() &&
          !flies_from_runway(segments[i + 1]->type)) {
        return fmt::format(
            "Segment {} (Descend) ends on the runway at 0 m, and segment {} ({}) cannot be "
            "flown from the runway: only a Takeoff or the Landing can follow it.",
            i + 1, i + 2, segments[i + 1]->type);
      }
    }
  }
  return std::nullopt;
}

StepSchedule step_schedule(double time_step) {
  StepSchedule s;
  const double units = time_step / kSubStep;
  const double whole = std::round(units);
  if (whole >= 1 && std::abs(units - whole) <= kWholeSubSteps * whole) {
    // Counted in sub-steps, so a remainder such as 5.2 - 5 = 0.20000000000000018 is 2 of them.
    const auto n = static_cast<long long>(whole);
    s.whole_pieces = static_cast<int>((n - 1) / kSubStepsPerPiece);
    s.last_count = static_cast<int>(n - static_cast<long long>(s.whole_pieces) * kSubStepsPerPiece);
    s.last_dt = kSubStep;
  } else {
    s.whole_pieces = static_cast<int>(std::floor(time_step / kEndTestInterval));
    const double rest = time_step - kEndTestInterval * s.whole_pieces;
    s.last_count = std::max(1, static_cast<int>(std::ceil(rest / kSubStep - kWholeSubSteps)));
    s.last_dt = rest / s.last_count;
  }
  s.last_span = time_step - kEndTestInterval * s.whole_pieces;
  return s;
}

MissionLog MissionLog::start(const SimParams& p) {
  MissionLog log;
  log.time = {0.0};
  log.distance = {0.0};
  log.altitude = {0.0};
  log.weight = {p.initial_weight};
  log.fuel_remaining = {p.initial_fuel};
  log.velocity = {0.0};
  log.thrust_req = {0.0};
  log.thrust_avail = {0.0};
  log.fuel_rate = {0.0};
  log.segment = {"Start"};
  return log;
}

double drag_force(double w, double ld_ratio, bool dirty) {
  return w * kGravity / (dirty ? ld_ratio / 2.0 : ld_ratio);
}

double ground_drag_factor(const MissionSegment& segment, double v) {
  const double v_ref = segment.type == "Takeoff"
                           ? prop(segment.properties, "rotation_speed_ms", kGroundRollRefSpeed)
                           : kGroundRollRefSpeed;
  if (!(v_ref > 0)) return 1.0;
  const double r = v / v_ref;
  return std::min(1.0, r * r);
}

LawResult segment_law(const MissionSegment& segment, FlightState& state, const Aircraft& ac,
                      double a, double T_avail, double ld_ratio) {
  const Record& props = segment.properties;
  const std::string& type = segment.type;
  const double w = ac.w, v = ac.v;
  LawResult r;
  r.drag = drag_force(w, ld_ratio, state.on_ground || type == "Landing");
  // A rolling aircraft meets its aerodynamic drag with the square of its speed.
  if (state.on_ground) r.drag *= ground_drag_factor(segment, v);
  r.friction = state.on_ground ? prop(props, "friction_coeff", 0.02) * w * kGravity : 0.0;
  r.T_req = r.drag;

  double target_v = prop(props, "mach", 0.0) * a;
  if (type == "Landing" && !state.on_ground) target_v = std::max(target_v, 70.0);
  const double accel_cmd = std::clamp(kSpeedGain * (target_v - v), -kMaxLongAccel, kMaxLongAccel);
  // The aircraft's mass is its weight in kg: the force that gives the commanded acceleration.
  const double accel_force = w * accel_cmd;

  if (type == "Takeoff") {
    r.gamma = state.internal_phase == "Ground Roll" ? 0.0 : kPi / 60;
    r.T_req = r.target_thrust = T_avail;
  } else if (type == "Climb") {
    // An airborne climb never turns into a descent, whatever its commanded rate.
    const double low = state.on_ground ? -0.1 : 0.0;
    double gamma_target = 0.0;
    if (v > 10.0) {
      gamma_target = std::asin(std::clamp(prop(props, "climb_rate_ms", 15.0) / v, low, 0.35));
    }
    const double T_for_target = r.drag + w * kGravity * std::sin(gamma_target) + accel_force;
    if (T_for_target <= T_avail) {
      r.target_thrust = r.T_req = T_for_target;
      r.gamma = gamma_target;
    } else {
      // Thrust-limited: the speed command keeps priority, the climb angle gives way.
      r.target_thrust = T_avail;
      double sin_lim = 0.0;
      if (w > 0) {
        sin_lim = std::clamp((T_avail - r.drag - accel_force) / (w * kGravity), low, 0.35);
      }
      r.gamma = std::asin(sin_lim);
      r.T_req = T_for_target;
    }
  } else if (type == "Cruise") {
    r.target_thrust = r.T_req = r.drag + accel_force;
  } else if (type == "Descend") {
    const double rate = prop(props, "descent_rate_ms", -8.0);
    r.gamma = v > 10.0 ? std::asin(std::clamp(rate / v, -0.5, 0.0)) : 0.0;
    r.target_thrust = r.T_req =
        std::max(0.0, r.drag + w * kGravity * std::sin(r.gamma) + accel_force);
  } else if (type == "Landing") {
    if (!state.on_ground && ac.alt > 0.5) {
      state.internal_phase = "Final Approach";
      r.gamma = -kPi / 60;
      r.target_thrust = r.T_req =
          std::max(0.0, r.drag + w * kGravity * std::sin(r.gamma) + accel_force);
    } else {
      state.internal_phase = "Braking";
      state.on_ground = true;
      r.gamma = 0.0;
      r.target_thrust = 0.0;
      r.drag += w * std::abs(prop(props, "braking_decel_ms2", -2.5));
      r.T_req = 0.0;
    }
  }
  // The runway is level: no law may roll the aircraft down or up a slope.
  if (state.on_ground) r.gamma = 0.0;
  return r;
}

SubStepResult integrate_sub_step(LawResult law, MissionSegment& segment, FlightState& state,
                                 Aircraft& ac, double T_avail, double tsfc, double idle_val,
                                 int num_engines, double ld_ratio, double dt) {
  if (state.fuel_depleted) {
    law.target_thrust = 0.0;
    if (!state.on_ground) {
      if (segment.type == "Landing") {
        // The approach glides at the angle that holds its speed against the doubled drag; a
        // vertical dive settles where the drag equals the weight.
        law.gamma = std::asin(-std::min(1.0, 2.0 / ld_ratio));
        law.drag = std::min(law.drag, ac.w * kGravity);
      } else {
        law.gamma = std::asin(-1.0 / ld_ratio);
      }
    }
    law.T_req = 0.0;
  }
  const double max_step = state.thrust_slew_rate * num_engines * dt;
  double& applied = state.current_thrust_applied;
  applied += std::clamp(law.target_thrust - applied, -max_step, max_step);
  applied = std::min(std::max(applied, 0.0), T_avail);

  const double net_force =
      applied - law.drag - law.friction - ac.w * kGravity * std::sin(law.gamma);
  const double accel = ac.w > 0 ? net_force / ac.w : 0.0;
  ac.v = std::max(0.0, ac.v + accel * dt);
  ac.d += ac.v * std::cos(law.gamma) * dt / 1000.0;
  if (!state.on_ground) ac.alt += ac.v * std::sin(law.gamma) * dt;
  if (!state.on_ground && ac.alt <= 0) {
    ac.alt = 0;
    state.on_ground = true;
    if (state.fuel_depleted) segment.properties.set("friction_coeff", 0.4);
  }
  SubStepResult r{law.T_req, T_avail, 0.0, false};
  if (state.on_ground && state.fuel_depleted && ac.v < 0.1) {
    r.stopped = true;
    return r;
  }
  r.f_rate = tsfc * applied + (state.fuel_depleted ? 0.0 : idle_val);
  // The tank gives no more than it holds: the weight never falls below the empty weight.
  const double burned = std::min(r.f_rate * dt, std::max(ac.fuel, 0.0));
  ac.fuel -= burned;
  ac.w -= burned;
  return r;
}

MissionFlight::MissionFlight(SimParams params, const std::vector<SegmentPtr>& segments,
                             PerformanceLookup lookup, std::optional<double>& idle_flow)
    : params_(params),
      segments_(segments),
      lookup_(std::move(lookup)),
      idle_flow_(idle_flow),
      log_(MissionLog::start(params_)) {}

StepResult MissionFlight::abort(std::string message, StepResult r) {
  finished_ = true;
  r.end = StepEnd::Aborted;
  r.message = std::move(message);
  return r;
}

StepResult MissionFlight::report_step() {
  if (finished_) throw RuntimeError("The mission is already finished");
  if (state_.current_segment_index >= segments_.size()) {
    return abort("The mission profile changed during the run: no segment is left to fly.");
  }
  const int num_engines = std::max(1, static_cast<int>(params_.num_engines));
  Aircraft ac{log_.time.back(),   log_.distance.back(),       log_.altitude.back(),
              log_.weight.back(), log_.fuel_remaining.back(), log_.velocity.back()};
  StepResult out;
  // The end of the last piece flown, while it is not logged.
  std::optional<Entry> unlogged;
  // The segment ends and the run's bounds are tested after every kEndTestInterval of flight
  // at the latest, so a long report step flies as the pieces would one by one.
  const StepSchedule schedule = step_schedule(params_.time_step);
  const double step_start = ac.t;
  for (int piece = 0;; ++piece) {
    const bool last_piece = piece >= schedule.whole_pieces;
    const double span = last_piece ? schedule.last_span : kEndTestInterval;
    const int steps = last_piece ? schedule.last_count : kSubStepsPerPiece;
    const double dt = last_piece ? schedule.last_dt : kSubStep;
    const Aircraft before = ac;
    MissionSegment* segment = segments_[state_.current_segment_index].get();
    if (state_.on_ground && state_.left_ground && !state_.fuel_depleted &&
        !flies_from_runway(segment->type)) {
      if (unlogged) {
        append_entry(*unlogged);
        out.logged = true;
      }
      return abort(fmt::format("Segment {} ({}) cannot be flown from the runway.",
                               state_.current_segment_index + 1, segment->type),
                   out);
    }
    double final_f_rate = 0.0;
    for (int i = 0; i < steps; ++i) {
      const double a = turbofan_helpers::isa_atmosphere(ac.alt).a;
      const double mach = a > 0 ? ac.v / a : 0.0;
      const auto [thrust_per_engine, tsfc] = lookup_(ac.alt, mach);
      const double T_avail = thrust_per_engine * num_engines;
      if (!idle_flow_ && T_avail > 0) idle_flow_ = 5e-06 * T_avail;
      const double idle_val = idle_flow_ && *idle_flow_ != 0 ? *idle_flow_ : 0.05 * num_engines;
      if (ac.fuel <= 0) state_.fuel_depleted = true;

      const bool airborne = !state_.on_ground;
      const LawResult law = segment_law(*segment, state_, ac, a, T_avail, params_.ld_ratio);
      const SubStepResult sub = integrate_sub_step(law, *segment, state_, ac, T_avail, tsfc,
                                                   idle_val, num_engines, params_.ld_ratio, dt);
      // What a step that ends within this sub-step logged.
      auto flown = [&sub] {
        return StepResult{
            .logged = true, .message = {}, .T_req = sub.T_req, .T_avail = sub.T_avail};
      };
      if (sub.stopped) {
        // The step that came to rest is logged at the sub-step where it stopped.
        ac.t = before.t + (i + 1) * dt;
        append_entry(entry(ac, sub.T_req, sub.T_avail, sub.f_rate, *segment));
        return abort("Fuel exhausted: the aircraft came to rest without fuel.", flown());
      }
      out.T_req = sub.T_req;
      out.T_avail = sub.T_avail;
      final_f_rate = sub.f_rate;
      if (airborne && state_.on_ground && !state_.fuel_depleted && segment->type != "Landing") {
        // A powered touchdown ends the segment: the flight goes on only as a take-off or a
        // landing, else the run ends here.
        const std::size_t index = state_.current_segment_index;
        const MissionSegment* next = index + 1 < segments_.size() ? segments_[index + 1].get()
                                                                  : nullptr;
        ac.t = before.t + (i + 1) * dt;
        if (next && flies_from_runway(next->type)) {
          advance_segment(ac);
          segment = segments_[index + 1].get();
          continue;
        }
        append_entry(entry(ac, sub.T_req, sub.T_avail, sub.f_rate, *segment));
        if (!next) {
          // The last segment ended on the ground.
          finished_ = true;
          StepResult done = flown();
          done.end = StepEnd::Completed;
          return done;
        }
        return abort(fmt::format("Touchdown: segment {} ({}) reached the ground at {} m/s, and "
                                 "segment {} ({}) that follows cannot be flown from the runway.",
                                 index + 1, segment->type, text::fixed(ac.v, 1), index + 2,
                                 next->type),
                     flown());
      }
    }
    if (!all_finite(ac)) {
      // The last piece that was a number is kept.
      StepResult flown;
      if (unlogged) {
        append_entry(*unlogged);
        flown = {
            .logged = true, .message = {}, .T_req = unlogged->T_req, .T_avail = unlogged->T_avail};
      }
      return abort(
          "The flight state is no longer a number: the engine data give no thrust or fuel "
          "consumption here.",
          flown);
    }
    // The logged time is the step's own, whatever the rounding of its pieces.
    ac.t = last_piece ? step_start + params_.time_step : before.t + span;
    std::string out_of_range;
    if (ac.v > kMaxSpeed) {
      out_of_range =
          fmt::format("the speed reached {} m/s, above {:g} m/s", text::fixed(ac.v, 1), kMaxSpeed);
    } else if (ac.w <= 0) {
      out_of_range = fmt::format("the weight fell to {} kg", text::fixed(ac.w, 1));
    }
    if (!out_of_range.empty()) {
      // The piece that left the range is logged, then the run ends.
      append_entry(entry(ac, out.T_req, out.T_avail, final_f_rate, *segment));
      out.logged = true;
      return abort("Out of the physical range: " + out_of_range + ".", out);
    }
    // Without fuel the landing roll ends at rest, as every unpowered stop does.
    if (segment->type == "Landing" && state_.on_ground && ac.v <= 0.5 && !state_.fuel_depleted) {
      finished_ = true;
      out.end = StepEnd::Completed;
    } else if (segment_complete(*segment, ac) && !advance_segment(before)) {
      finished_ = true;
      out.end = StepEnd::Completed;
    }

    const bool moved = ac.d != before.d || ac.alt != before.alt || ac.v >= 0.1;
    stalled_for_ = moved ? 0.0 : stalled_for_ + span;
    std::optional<std::string> reason;
    if (out.end == StepEnd::Continue && stalled_for_ >= kStallLimit) {
      reason = fmt::format(
          "No progress: the aircraft has not moved for {:g} s (thrust below drag and friction).",
          stalled_for_);
    }
    if (out.end == StepEnd::Continue && !reason) {
      reason = takeoff_blocked(*segment, ac, final_f_rate);
    }
    Entry flown = entry(ac, out.T_req, out.T_avail, final_f_rate, *segment);
    // Every step is logged, the one that ends the mission included.
    if (last_piece || reason || out.end != StepEnd::Continue) {
      append_entry(std::move(flown));
      out.logged = true;
      if (reason) return abort(*reason, out);
      return out;
    }
    unlogged = std::move(flown);
    // Each piece starts from the state as it would have been logged.
    ac.fuel = std::max(0.0, ac.fuel);
  }
}

MissionFlight::RollForces MissionFlight::ground_roll_forces(const MissionSegment& segment,
                                                            const Aircraft& ac, double v) const {
  const double a = turbofan_helpers::isa_atmosphere(ac.alt).a;
  const int num_engines = std::max(1, static_cast<int>(params_.num_engines));
  const double thrust = lookup_(ac.alt, a > 0 ? v / a : 0.0).first * num_engines;
  FlightState state = state_;
  Aircraft at_v = ac;
  at_v.v = v;
  const LawResult law = segment_law(segment, state, at_v, a, thrust, params_.ld_ratio);
  return {thrust, law.drag + law.friction};
}

const MissionFlight::RollTable& MissionFlight::roll_table(const MissionSegment& segment,
                                                          const Aircraft& ac, double v_rot) {
  const double friction_coeff = prop(segment.properties, "friction_coeff", 0.02);
  if (roll_table_ && roll_table_->segment == &segment && roll_table_->v_rot == v_rot &&
      roll_table_->friction_coeff == friction_coeff && roll_table_->alt == ac.alt) {
    return *roll_table_;
  }
  RollTable table{&segment, v_rot, friction_coeff, ac.alt, {}, {}, {}};
  Aircraft per_kg = ac;
  per_kg.w = 1.0;
  // Past the fastest speed flown the run ends anyway.
  const double top = std::min(v_rot, kMaxSpeed);
  const auto count = static_cast<std::size_t>(std::ceil(top / kRollTableStep)) + 2;
  table.speed.reserve(count);
  table.thrust.reserve(count);
  table.resistance.reserve(count);
  for (int i = 0;; ++i) {
    const double v = i * kRollTableStep < top ? i * kRollTableStep : v_rot;
    const RollForces f = ground_roll_forces(segment, per_kg, v);
    table.speed.push_back(v);
    table.thrust.push_back(f.thrust);
    table.resistance.push_back(f.resistance);
    if (!(v < v_rot)) break;
  }
  return roll_table_.emplace(std::move(table));
}

std::optional<std::string> MissionFlight::takeoff_blocked(const MissionSegment& segment,
                                                          const Aircraft& ac, double f_rate) {
  if (segment.type != "Takeoff" || state_.internal_phase != "Ground Roll" || !state_.on_ground ||
      state_.fuel_depleted) {
    return std::nullopt;
  }
  const double v_rot = segment.properties.number("rotation_speed_ms");
  if (!(ac.v < v_rot)) return std::nullopt;
  const RollTable& table = roll_table(segment, ac, v_rot);
  // The weight below which thrust beats drag and friction at a speed [kg]: both grow with
  // the weight.
  auto free_below = [](double thrust, double resistance_per_kg) {
    if (resistance_per_kg > 0) return thrust / resistance_per_kg;
    return thrust > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  };
  // The roll has to pass every speed from the present one to the rotation speed: it is held
  // where the net force at its weight is not positive, until it is light enough for all.
  const RollForces now = ground_roll_forces(segment, ac, ac.v);
  std::size_t first = 0;
  while (first < table.speed.size() && !(table.speed[first] > ac.v)) ++first;
  const std::size_t n = table.speed.size();
  auto net_at = [&](std::size_t i) { return table.thrust[i] - ac.w * table.resistance[i]; };
  // The least net force over the tabled speeds ahead, and the lightest weight that frees the
  // roll at each; where the least lies below both its neighbours (a dip in the engine's
  // thrust), it is sought between them.
  auto least_ahead = [&](double at_now, const auto& at_table, const auto& exact) {
    std::pair best{ac.v, at_now};
    double before = at_now;
    for (std::size_t i = first; i < n; ++i) {
      const double here = at_table(i);
      if (here < best.second) best = {table.speed[i], here};
      // Between two tabled speeds the least can lie only where the table has a dip.
      if (i + 1 < n && here < before && here <= at_table(i + 1)) {
        const auto between =
            least_between(exact, i > first ? table.speed[i - 1] : ac.v, table.speed[i + 1]);
        if (between.second < best.second) best = between;
      }
      before = here;
    }
    return best;
  };
  const auto [held_at, least_net] = least_ahead(
      now.net(), net_at, [&](double v) { return ground_roll_forces(segment, ac, v).net(); });
  if (!(least_net <= 0)) return std::nullopt;
  Aircraft per_kg = ac;
  per_kg.w = 1.0;
  const double free_weight =
      least_ahead(
          free_below(now.thrust, now.resistance / ac.w),
          [&](std::size_t i) { return free_below(table.thrust[i], table.resistance[i]); },
          [&](double v) {
            const RollForces f = ground_roll_forces(segment, per_kg, v);
            return free_below(f.thrust, f.resistance);
          })
          .second;
  // Burning fuel at the present rate frees the roll after this much fuel, if the tank holds it.
  const double fuel_needed = ac.w - free_weight;
  const double rolled_for = ac.t - state_.roll_start_t;  // [s]
  if (fuel_needed <= ac.fuel && f_rate > 0 &&
      rolled_for + fuel_needed / f_rate <= kTakeoffRollLimit) {
    return std::nullopt;
  }
  if (!(ground_roll_forces(segment, ac, 0.0).net() > 0)) return std::nullopt;  // it cannot move
  // The speed the roll levels off at: where the net force first reaches zero above the present
  // speed, or below it when the roll is slowing down.
  double lo = 0.0, hi = held_at;
  if (now.net() > 0) {
    lo = ac.v;
    for (std::size_t i = first; i < n && table.speed[i] < held_at; ++i) {
      if (net_at(i) <= 0) {
        hi = table.speed[i];
        break;
      }
      lo = table.speed[i];
    }
  } else {
    hi = ac.v;
    for (std::size_t i = first; i-- > 0;) {
      if (net_at(i) > 0) {
        lo = table.speed[i];
        break;
      }
      hi = table.speed[i];
    }
  }
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    (ground_roll_forces(segment, ac, mid).net() > 0 ? lo : hi) = mid;
  }
  const bool levelled_off = ac.v >= lo - kLevelledOff;
  if (!levelled_off && rolled_for < kTakeoffRollLimit &&
      ac.d - state_.roll_start_d < kTakeoffRollDistance) {
    return std::nullopt;
  }
  return fmt::format(
      "Take-off not possible: the ground roll levels off at {} m/s, below the rotation speed of "
      "{} m/s (thrust below drag and friction).",
      text::fixed(lo, 1), text::fixed(v_rot, 1));
}

MissionFlight::Entry MissionFlight::entry(const Aircraft& ac, double T_req, double T_avail,
                                          double f_rate, const MissionSegment& segment) const {
  return {ac, T_req, T_avail, f_rate, segment.type + "/" + state_.internal_phase};
}

void MissionFlight::append_entry(Entry e) {
  const Aircraft& ac = e.ac;
  log_.time.push_back(ac.t);
  log_.distance.push_back(ac.d);
  log_.altitude.push_back(ac.alt);
  log_.weight.push_back(ac.w);
  log_.fuel_remaining.push_back(std::max(0.0, ac.fuel));
  log_.velocity.push_back(ac.v);
  log_.thrust_req.push_back(e.T_req);
  log_.thrust_avail.push_back(e.T_avail);
  log_.fuel_rate.push_back(e.f_rate);
  log_.segment.push_back(std::move(e.segment));
}

bool MissionFlight::segment_complete(const MissionSegment& segment, const Aircraft& ac) {
  const Record& props = segment.properties;
  const std::string& type = segment.type;
  if (type == "Takeoff") {
    if (state_.internal_phase == "Ground Roll" && ac.v >= props.number("rotation_speed_ms")) {
      state_.internal_phase = "Climb Out";
      state_.on_ground = false;
      state_.left_ground = true;
      return false;
    }
    return state_.internal_phase == "Climb Out" && ac.alt >= 50.0;
  }
  if (type == "Climb") return ac.alt >= props.number("end_altitude_m");
  if (type == "Descend") return ac.alt <= props.number("end_altitude_m");
  if (type == "Cruise") {
    if (props.text("cruise_mode") == "distance") {
      return ac.d - prop(props, "start_distance_km", 0.0) >= props.number("distance_km");
    }
    const double consumed = params_.initial_fuel - ac.fuel - prop(props, "start_fuel_burn_kg", 0.0);
    return consumed >= props.number("fuel_burn_kg");
  }
  return false;
}

bool MissionFlight::advance_segment(const Aircraft& before) {
  state_.internal_phase.clear();
  const std::size_t next = state_.current_segment_index + 1;
  if (next >= segments_.size()) return false;
  state_.current_segment_index = next;
  MissionSegment& segment = *segments_[next];
  if (segment.type == "Cruise") {
    segment.properties.set("start_distance_km", before.d);
    segment.properties.set("start_fuel_burn_kg", params_.initial_fuel - before.fuel);
  } else if (segment.type == "Takeoff" && state_.on_ground) {
    // A take-off from the runway rolls from where the aircraft is, under the take-off rule.
    state_.internal_phase = "Ground Roll";
    state_.roll_start_t = before.t;
    state_.roll_start_d = before.d;
  }
  return true;
}

}  // namespace orv::mission_analysis
