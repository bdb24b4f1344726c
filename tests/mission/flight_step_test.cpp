// Tests of the point-mass flight: forces and laws against hand-computed figures, the Breguet
// range of a steady cruise, and whole missions on a synthetic engine.
#include "mission/flight_step.h"
#include "mission/default_mission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "thermo/turbofan_helpers.h"

namespace orv::mission_analysis {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

MissionSegment segment(std::string type, std::vector<Record::Entry> props = {}) {
  return MissionSegment{std::move(type), Record::from_entries(std::move(props))};
}

using testing_missions::default_mission;

PerformanceLookup constant_engine(double thrust) {
  return [thrust](double, double) { return std::pair{thrust, 0.06 / 3600}; };
}

TEST(FlightForces, drag_and_friction_from_weight_and_configuration) {
  // 75000 kg at L/D 17: w·g/17 = 43264.632 N clean, twice that dirty; friction 0.02·w·g.
  struct Case {
    std::string type;
    bool on_ground;
    double drag, friction;
  };
  const Case cases[] = {{"Cruise", false, 43264.632, 0.0},
                        {"Cruise", true, 86529.265, 14709.975},
                        {"Landing", false, 86529.265, 0.0},
                        {"Takeoff", true, 86529.265, 14709.975}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + (c.on_ground ? " on the ground" : " airborne"));
    FlightState state;
    state.on_ground = c.on_ground;
    const Aircraft ac{0, 0, 1000, 75000, 1000, 100};
    const LawResult r = segment_law(segment(c.type), state, ac, 340, 1e6, 17.0);
    EXPECT_NEAR(r.drag, c.drag, 1e-3);
    EXPECT_NEAR(r.friction, c.friction, 1e-3);
  }
}

TEST(FlightForces, ground_roll_drag_grows_with_the_square_of_the_speed) {
  // 75000 kg at L/D 17: dirty drag 86529.265 N, met in full from the reference speed on
  // (the rotation speed on a takeoff roll, 70 m/s elsewhere); the brake force is not scaled.
  struct Case {
    const char* name;
    MissionSegment seg;
    bool on_ground;
    double v, drag;
  };
  const double dirty = 86529.265;
  const MissionSegment takeoff = segment("Takeoff", {{"rotation_speed_ms", 80.0}});
  const MissionSegment landing = segment("Landing", {{"braking_decel_ms2", -2.5}});
  const Case cases[] = {
      {"takeoff at rest", takeoff, true, 0, 0.0},
      {"takeoff at half the rotation speed", takeoff, true, 40, dirty / 4},
      {"takeoff at the rotation speed", takeoff, true, 80, dirty},
      {"takeoff above the rotation speed", takeoff, true, 95, dirty},
      {"takeoff climbing out", takeoff, false, 40, dirty / 2},
      {"landing roll at 35 m/s", landing, true, 35, dirty / 4 + 2.5 * 75000},
      {"landing roll at rest", landing, true, 0, 2.5 * 75000},
      {"landing approach", landing, false, 35, dirty},
      {"cruise touched down at 14 m/s", segment("Cruise"), true, 14, dirty / 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlightState state;
    state.on_ground = c.on_ground;
    state.internal_phase = c.on_ground ? "Ground Roll" : "Climb Out";
    const Aircraft ac{0, 0, c.on_ground ? 0.0 : 100.0, 75000, 1000, c.v};
    const LawResult r = segment_law(c.seg, state, ac, 340, 1e6, 17.0);
    EXPECT_NEAR(r.drag, c.drag, 1e-3);
  }
}

TEST(FlightSubStep, burns_no_more_than_the_fuel_left) {
  // 50 kN at 0.06 kg/(N·h) and 1 kg/s idle: 0.1833 kg per sub-step, or what is left.
  struct Case {
    double fuel, burned;
  };
  const Case cases[] = {{1000, 0.18333333333}, {0.05, 0.05}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fuel);
    FlightState state;
    state.on_ground = false;
    state.current_thrust_applied = 50000;
    Aircraft ac{0, 10, 5000, 75000, c.fuel, 200};
    LawResult law;
    law.target_thrust = law.T_req = 50000;
    law.drag = 43264.632;
    MissionSegment cruise = segment("Cruise");
    integrate_sub_step(law, cruise, state, ac, 1e6, 0.06 / 3600, 1.0, 2, 17.0);
    EXPECT_NEAR(ac.fuel, c.fuel - c.burned, 1e-9);
    EXPECT_GE(ac.fuel, 0.0);
    EXPECT_NEAR(ac.w, 75000 - c.burned, 1e-9);
  }
}

TEST(FlightLaws, climb_angle_follows_rate_and_gives_way_to_thrust) {
  // 75000 kg, L/D 17, 100 m/s far below Mach 0.75: accel_cmd at 0.3 g, whose force is
  // 0.3·g·w = 220649.625 N; 15 m/s at 100 m/s is sin 0.15, a weight term of 110324.8125 N.
  struct Case {
    const char* name;
    double v, T_avail;
    bool on_ground;
    double gamma, target_thrust;
  };
  const double full = 43264.632 + 110324.8125 + 220649.625;  // 374239.07 N
  const double full_dirty = full + 43264.632;                // on the ground
  const Case cases[] = {
      {"enough thrust", 100, 400000, false, std::asin(0.15), full},
      {"exactly enough", 100, full, false, std::asin(0.15), full},
      // (200000 - 43264.632 - 220649.625) / (w·g) < 0: airborne, level at full thrust.
      {"thrust-limited airborne", 100, 200000, false, 0.0, 200000},
      // The runway is level, whatever the law asks.
      {"thrust-limited on the ground", 100, 200000, true, 0.0, 200000},
      {"30 m/s: sine clamped to 0.35", 30, 1e7, false, std::asin(0.35), -1},
      {"10 m/s: level", 10, 1e7, false, 0.0, -1},
  };
  // A descending command: level in the air and on the runway.
  for (const bool on_ground : {false, true}) {
    SCOPED_TRACE(on_ground ? "descending command on the ground" : "descending command airborne");
    FlightState state;
    state.on_ground = on_ground;
    const Aircraft ac{0, 0, 0, 75000, 1000, 100};
    const LawResult r = segment_law(segment("Climb", {{"mach", 0.75}, {"climb_rate_ms", -20.0}}),
                                    state, ac, 340.294, 1e7, 17.0);
    EXPECT_EQ(r.gamma, 0.0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlightState state;
    state.on_ground = c.on_ground;
    const Aircraft ac{0, 0, 0, 75000, 1000, c.v};
    const LawResult r = segment_law(segment("Climb", {{"mach", 0.75}, {"climb_rate_ms", 15.0}}),
                                    state, ac, 340.294, c.T_avail, 17.0);
    EXPECT_NEAR(r.gamma, c.gamma, 1e-9);
    if (c.target_thrust >= 0) {
      EXPECT_NEAR(r.target_thrust, c.target_thrust, 1e-3);
      EXPECT_NEAR(r.T_req, c.on_ground ? full_dirty : full, 1e-3);
    }
  }
}

TEST(FlightLaws, no_law_flies_a_slope_on_the_runway) {
  // Airborne each law flies its angle; on the runway each rolls level, so an aircraft without
  // thrust there comes to rest.
  struct Case {
    const char* name;
    MissionSegment segment;
    const char* phase;
    double airborne_gamma;
  };
  const Case cases[] = {
      {"Descend", segment("Descend", {{"mach", 0.7}, {"descent_rate_ms", -10.0}}), "",
       std::asin(-0.1)},
      {"Climb", segment("Climb", {{"mach", 0.75}, {"climb_rate_ms", 15.0}}), "", std::asin(0.15)},
      {"Takeoff after its ground roll", segment("Takeoff", {{"rotation_speed_ms", 80.0}}), "",
       std::numbers::pi / 60},
      {"Cruise", segment("Cruise", {{"mach", 0.8}}), "", 0.0},
  };
  for (const Case& c : cases) {
    for (const bool on_ground : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (on_ground ? " on the runway" : " airborne"));
      FlightState state;
      state.on_ground = on_ground;
      state.internal_phase = c.phase;
      const Aircraft ac{0, 0, on_ground ? 0.0 : 1000.0, 75000, 1000, 100};
      const LawResult r = segment_law(c.segment, state, ac, 340.294, 1e7, 17.0);
      EXPECT_NEAR(r.gamma, on_ground ? 0.0 : c.airborne_gamma, 1e-12);
    }
  }
}

TEST(FlightLaws, landing_approaches_then_brakes) {
  FlightState state;
  state.on_ground = false;
  const MissionSegment landing = segment("Landing", {{"braking_decel_ms2", 2.5}});
  LawResult r = segment_law(landing, state, Aircraft{0, 0, 100, 75000, 1000, 70}, 340, 1e6, 17);
  EXPECT_EQ(state.internal_phase, "Final Approach");
  EXPECT_NEAR(r.gamma, -M_PI / 60, 1e-12);
  // At 70 m/s no speed command: dirty drag less the weight term along the -3° path.
  EXPECT_NEAR(r.target_thrust, 86529.265 - 75000 * 9.80665 * std::sin(M_PI / 60), 1e-3);
  r = segment_law(landing, state, Aircraft{0, 0, 0.4, 75000, 1000, 70}, 340, 1e6, 17);
  EXPECT_EQ(state.internal_phase, "Braking");
  EXPECT_TRUE(state.on_ground);
  EXPECT_EQ(r.target_thrust, 0.0);
  EXPECT_NEAR(r.drag, 86529.265 + 2.5 * 75000, 1e-3);
}

TEST(FlightSubStep, level_sub_step_integrates_and_burns_fuel) {
  // 75000 kg, drag 43264.632 N, 50 kN applied, 200 m/s, 0.06 kg/(N·h), idle 1 kg/s:
  // net 6735.368 N over 75000 kg is 0.08980491 m/s²; fuel flow 50000·0.06/3600 + 1.
  FlightState state;
  state.on_ground = false;
  state.current_thrust_applied = 50000;
  Aircraft ac{0, 10, 5000, 75000, 1000, 200};
  LawResult law;
  law.target_thrust = law.T_req = 50000;
  law.drag = 43264.632;
  MissionSegment cruise = segment("Cruise");
  const SubStepResult r =
      integrate_sub_step(law, cruise, state, ac, 1e6, 0.06 / 3600, 1.0, 2, 17.0);
  EXPECT_NEAR(ac.v, 200.0089804907, 1e-9);
  EXPECT_NEAR(ac.d, 10 + 0.02000089805, 1e-10);
  EXPECT_EQ(ac.alt, 5000);
  EXPECT_NEAR(r.f_rate, 1.8333333333, 1e-9);
  EXPECT_NEAR(ac.fuel, 1000 - 0.18333333333, 1e-9);
  EXPECT_NEAR(ac.w, 75000 - 0.18333333333, 1e-9);
}

TEST(FlightSubStep, thrust_slews_and_is_cut_to_the_available_thrust) {
  FlightState state;
  state.on_ground = false;
  Aircraft ac{0, 0, 5000, 75000, 1000, 200};
  LawResult law;
  law.target_thrust = 200000;
  MissionSegment cruise = segment("Cruise");
  integrate_sub_step(law, cruise, state, ac, 1e6, 0, 0, 2, 17);
  EXPECT_DOUBLE_EQ(state.current_thrust_applied, 8000);  // 40000 N/s · 2 engines · 0.1 s
  for (int i = 1; i < 25; ++i) integrate_sub_step(law, cruise, state, ac, 1e6, 0, 0, 2, 17);
  EXPECT_DOUBLE_EQ(state.current_thrust_applied, 200000);
  integrate_sub_step(law, cruise, state, ac, 150000, 0, 0, 2, 17);
  EXPECT_DOUBLE_EQ(state.current_thrust_applied, 150000);
}

TEST(FlightSubStep, glide_without_fuel_keeps_its_speed) {
  FlightState state;
  state.on_ground = false;
  state.fuel_depleted = true;
  Aircraft ac{0, 0, 5000, 75000, 0, 200};
  LawResult law;
  law.drag = drag_force(75000, 17, false);
  MissionSegment cruise = segment("Cruise");
  integrate_sub_step(law, cruise, state, ac, 1e6, 0.06 / 3600, 1.0, 2, 17);
  EXPECT_NEAR(ac.v, 200, 1e-9);
  EXPECT_NEAR(ac.alt, 5000 + 200 * 0.1 * (-1.0 / 17), 1e-9);
  EXPECT_EQ(ac.fuel, 0);  // no idle flow once the tank is dry
}

TEST(FlightCruise, steady_cruise_converges_to_the_breguet_range) {
  // Level at Mach 0.82 and 10 km on a constant TSFC and L/D until a fifth of the weight is
  // burned: R = V·(L/D)/(g·TSFC)·ln(W0/W1).
  const double tsfc = 0.06 / 3600, ld = 17, w0 = 75000, w1 = 60000;
  const double a = turbofan_helpers::isa_atmosphere(10000).a;
  const double v = 0.82 * a;
  FlightState state;
  state.on_ground = false;
  state.internal_phase.clear();
  state.current_thrust_applied = w0 * kGravity / ld;
  Aircraft ac{0, 0, 10000, w0, w0, v};
  MissionSegment cruise = segment("Cruise", {{"mach", 0.82}});
  while (ac.w > w1) {
    const LawResult law = segment_law(cruise, state, ac, a, 1e6, ld);
    integrate_sub_step(law, cruise, state, ac, 1e6, tsfc, 1e-12, 2, ld);
  }
  const double breguet_km = v * ld / (kGravity * tsfc) * std::log(w0 / ac.w) / 1000;
  EXPECT_NEAR(ac.d, breguet_km, 1e-4 * breguet_km);
  EXPECT_NEAR(ac.v, v, 1e-6);
}

TEST(FlightInputs, set_up_rejects_inputs_that_cannot_be_flown) {
  struct Case {
    const char* name;
    void (*change)(SimParams&);
    bool ok;
  };
  const Case cases[] = {
      {"defaults", [](SimParams&) {}, true},
      {"time step 0", [](SimParams& p) { p.time_step = 0; }, false},
      {"time step -1", [](SimParams& p) { p.time_step = -1; }, false},
      {"time step a day", [](SimParams& p) { p.time_step = 86400; }, false},
      {"time step 0.25", [](SimParams& p) { p.time_step = 0.25; }, true},
      {"engines NaN", [](SimParams& p) { p.num_engines = kNan; }, false},
      {"engines 0", [](SimParams& p) { p.num_engines = 0; }, false},
      {"engines 2.9", [](SimParams& p) { p.num_engines = 2.9; }, true},
      {"L/D 0", [](SimParams& p) { p.ld_ratio = 0; }, false},
      {"L/D 0.5", [](SimParams& p) { p.ld_ratio = 0.5; }, false},
      {"L/D 1", [](SimParams& p) { p.ld_ratio = 1; }, true},
      {"weight infinite", [](SimParams& p) { p.initial_weight = INFINITY; }, false},
      {"weight 1e308", [](SimParams& p) { p.initial_weight = 1e308; }, false},
      {"weight just above 10,000 t", [](SimParams& p) { p.initial_weight = 1e7 + 1; }, false},
      {"weight 10,000 t", [](SimParams& p) { p.initial_weight = 1e7; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimParams p;
    c.change(p);
    EXPECT_EQ(!sim_params_problem(p).has_value(), c.ok);
  }
}

TEST(FlightSchedule, every_report_step_is_flown_for_its_own_length) {
  // Every step of 0.1 s to 3600.0 s by 0.1 s: as many sub-steps of exactly 0.1 s as the step
  // holds, never one more for a remainder such as 5.2 - 5 = 0.20000000000000018, in pieces
  // of at most 5 s; up to 5 s a single piece of ceil(step / 0.1), as the step was always flown.
  for (int tenths = 1; tenths <= 36000; ++tenths) {
    const double step = tenths / 10.0;
    const StepSchedule s = step_schedule(step);
    ASSERT_EQ(s.whole_pieces * 50 + s.last_count, tenths) << step;
    ASSERT_EQ(s.last_dt, kSubStep) << step;
    ASSERT_TRUE(s.last_count >= 1 && s.last_count <= 50) << step;
    ASSERT_NEAR(s.whole_pieces * kEndTestInterval + s.last_span, step, 1e-12 * step) << step;
    if (tenths <= 50) {
      ASSERT_EQ(s.whole_pieces, 0) << step;
      ASSERT_EQ(s.last_count, static_cast<int>(std::ceil(step / kSubStep))) << step;
      ASSERT_EQ(s.last_span, step) << step;
    }
  }
  // Steps between the tenths: equal sub-steps of at most 0.1 s make the last piece.
  struct Case {
    double step;
    int whole_pieces, last_count;
    double last_dt;
  };
  const Case cases[] = {{0.15, 0, 2, 0.075},
                        {0.25, 0, 3, 0.25 / 3},
                        {0.05, 0, 1, 0.05},
                        {7.45, 1, 25, 0.098},
                        {10.33, 2, 4, 0.0825},
                        {3599.95, 719, 50, 0.099},
                        {5.2 + 1e-12, 1, 2, 0.1},  // a rounding off the tenths is a tenth
                        {4.999, 0, 50, 0.09998}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const StepSchedule s = step_schedule(c.step);
    EXPECT_EQ(s.whole_pieces, c.whole_pieces);
    EXPECT_EQ(s.last_count, c.last_count);
    EXPECT_NEAR(s.last_dt, c.last_dt, 1e-12);
    EXPECT_LE(s.last_dt, kSubStep);
    EXPECT_NEAR(s.whole_pieces * kEndTestInterval + s.last_count * s.last_dt, c.step,
                1e-9 * c.step);
  }
}

// Flies a mission to its end; the number of report steps.
int fly(MissionFlight& flight, StepResult& last) {
  int n = 0;
  do {
    last = flight.report_step();
    ++n;
  } while (last.end == StepEnd::Continue && n < 100000);
  return n;
}

TEST(FlightMission, default_mission_flies_every_segment_in_order_to_a_landing) {
  std::vector<SegmentPtr> segments = default_mission();
  std::optional<double> idle;
  MissionFlight flight(SimParams{}, segments, constant_engine(70000), idle);
  StepResult last;
  fly(flight, last);
  ASSERT_EQ(last.end, StepEnd::Completed) << last.message;
  EXPECT_TRUE(last.logged);  // the roll's end at rest is the log's last entry
  EXPECT_DOUBLE_EQ(*idle, 5e-06 * 140000);

  const MissionLog& log = flight.log();
  std::vector<std::string> phases;
  for (const std::string& s : log.segment) {
    if (phases.empty() || phases.back() != s) phases.push_back(s);
  }
  const std::vector<std::string> expected = {
      "Start",    "Takeoff/Ground Roll",    "Takeoff/Climb Out", "Takeoff/", "Climb/", "Cruise/",
      "Descend/", "Landing/Final Approach", "Landing/Braking"};
  EXPECT_EQ(phases, expected);
  // The cruise was entered at the distance logged before it and flew its 3000 km.
  const Record& cruise = segments[2]->properties;
  EXPECT_GT(cruise.number("start_distance_km"), 50);
  EXPECT_GE(log.distance.back() - cruise.number("start_distance_km"), 3000);
  EXPECT_LT(log.altitude.back(), 1.0);
  EXPECT_LE(log.velocity.back(), 0.5);
  EXPECT_EQ(log.segment.back(), "Landing/Braking");
  for (std::size_t i = 1; i < log.size(); ++i) {
    ASSERT_EQ(log.time[i], 5.0 * static_cast<double>(i));
    ASSERT_LE(log.fuel_remaining[i], log.fuel_remaining[i - 1]);
    ASSERT_GE(log.distance[i], log.distance[i - 1]);
  }
  // Fuel burned shows in the weight, one for one.
  EXPECT_NEAR(log.weight.front() - log.weight.back(),
              log.fuel_remaining.front() - log.fuel_remaining.back(), 1e-6);
}

TEST(FlightMission, runs_that_cannot_go_on_end_aborted_with_a_reason) {
  struct Case {
    const char* name;
    double fuel;
    PerformanceLookup engine;
    bool drop_segments;
    const char* message_start;
    std::size_t log_size;
  };
  const Case cases[] = {
      {"no fuel on board", 0, constant_engine(120000), false, "Fuel exhausted", 2},
      {"thrust below drag and friction", 22500, constant_engine(1000), false, "No progress", 25},
      {"engine data without numbers", 22500,
       [](double, double) {
         return std::pair{kNan, kNan};
       },
       false, "The flight state is no longer a number", 1},
      {"segments removed during the run", 22500, constant_engine(120000), true,
       "The mission profile changed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SegmentPtr> segments = default_mission();
    if (c.drop_segments) segments.clear();
    std::optional<double> idle;
    SimParams p;
    p.initial_fuel = c.fuel;
    MissionFlight flight(p, segments, c.engine, idle);
    StepResult last;
    fly(flight, last);
    EXPECT_EQ(last.end, StepEnd::Aborted);
    EXPECT_EQ(last.message.rfind(c.message_start, 0), 0u) << last.message;
    EXPECT_EQ(flight.log().size(), c.log_size);
    EXPECT_EQ(last.logged, c.log_size > 1);  // a step that was flown is logged
    EXPECT_TRUE(flight.finished());
  }
}

TEST(FlightMission, a_long_report_step_logs_every_nth_row_of_the_5_s_step) {
  // Segment ends are tested every 5 s whatever the report step: a 60 s step logs every 12th
  // row of the 5 s log and ends on its last row, whether the mission lands or its engine
  // data stop being numbers (above 3000 m here: the last piece that was a number is kept).
  const PerformanceLookup low_only = [](double alt, double) {
    return alt > 3000 ? std::pair{kNan, kNan} : std::pair{70000.0, 0.06 / 3600};
  };
  for (const auto& [name, engine, end] :
       {std::tuple{"landing", constant_engine(70000), StepEnd::Completed},
        std::tuple{"no numbers above 3000 m", low_only, StepEnd::Aborted}}) {
    SCOPED_TRACE(name);
    std::vector<MissionLog> logs;
    for (const double step : {5.0, 60.0}) {
      std::vector<SegmentPtr> segments = default_mission();
      std::optional<double> idle;
      SimParams p;
      p.time_step = step;
      MissionFlight flight(p, segments, engine, idle);
      StepResult last;
      fly(flight, last);
      EXPECT_EQ(last.end, end) << last.message;
      logs.push_back(flight.log());
    }
    const MissionLog &log5 = logs[0], &log60 = logs[1];
    ASSERT_GT(log5.size(), 24u);
    ASSERT_EQ(log60.size(), (log5.size() - 2) / 12 + 2);
    auto row = [](const MissionLog& log, std::size_t i) {
      return std::tuple{log.time[i],       log.distance[i],       log.altitude[i],
                        log.weight[i],     log.fuel_remaining[i], log.velocity[i],
                        log.thrust_req[i], log.thrust_avail[i],   log.fuel_rate[i],
                        log.segment[i]};
    };
    for (std::size_t i = 0; i + 1 < log60.size(); ++i) ASSERT_EQ(row(log60, i), row(log5, 12 * i));
    EXPECT_EQ(row(log60, log60.size() - 1), row(log5, log5.size() - 1));
  }
}

TEST(FlightMission, a_fuel_cruise_ends_on_the_fuel_it_was_given) {
  // A first-segment cruise counts from the start of the run; 3000 kg at 0.06 kg/(N·h).
  std::vector<SegmentPtr> segments = {std::make_shared<MissionSegment>(segment(
      "Cruise",
      {{"mach", 0.3}, {"cruise_mode", "fuel"}, {"distance_km", 1.0}, {"fuel_burn_kg", 3000.0}}))};
  std::optional<double> idle;
  MissionFlight flight(SimParams{}, segments, constant_engine(120000), idle);
  StepResult last;
  fly(flight, last);
  ASSERT_EQ(last.end, StepEnd::Completed);
  EXPECT_TRUE(last.logged);  // the end of the list still logs the step that completed it
  const MissionLog& log = flight.log();
  EXPECT_LE(log.fuel_remaining.back(), 22500 - 3000);
  EXPECT_GT(log.fuel_remaining[log.size() - 2], 22500 - 3000);
  EXPECT_EQ(log.segment.back(), "Cruise/");
}

}  // namespace
}  // namespace orv::mission_analysis
