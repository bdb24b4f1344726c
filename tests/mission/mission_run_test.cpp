// Tests of the mission window's run: the default mission flown on solver results, bad inputs,
// pause and resume on the one step timer, and closing during a run.
#include "mission/mission_analysis.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "../export/export_test_support.h"
#include "../pdf/pdf_readers.h"
#include "core/text.h"
#include "mission/default_mission.h"
#include "solvers/default_inputs.h"
#include "solvers/engine_layout.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"
#include "windows/window_test_support.h"

namespace orv::mission_analysis {
namespace {

// The default inputs' results of "Turbojet", "Turbojet with Afterburner", "Turbofan" or
// "Turboprop"; of "Turbofan from Mach 0" (the default turbofan swept over Mach 0 to 1.2 by 0.1
// and 0 to 16,000 m by 1,000 m); or of "Turbofan swept from Mach 0" and "Turboprop swept from
// Mach 0" (their default sweeps started at Mach 0).
RecordPtr solved(const std::string& engine) {
  if (engine == "Turbojet") {
    return std::make_shared<Record>(
        turbojet_engine_calculations::run_analysis(solver_defaults::turbojet(), ConsoleWriter{}));
  }
  if (engine == "Turbojet with Afterburner") {
    return std::make_shared<Record>(turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(
        solver_defaults::turbojet_ab(),
        engine_layout::station_index_map(engine_layout::kTurbojetAb),
        static_cast<int>(engine_layout::kTurbojetAb.num_slots)));
  }
  if (engine == "Turboprop" || engine == "Turboprop swept from Mach 0") {
    Record p = solver_defaults::turboprop();
    if (engine != "Turboprop") p.set("mach_start", 0.0);
    return std::make_shared<Record>(
        turboprop_engine_calculations::run_analysis(p, ConsoleWriter{}));
  }
  Record p = solver_defaults::turbofan();
  if (engine == "Turbofan swept from Mach 0") p.set("mach_start", 0.0);
  if (engine == "Turbofan from Mach 0") {
    p.set("mach_start", 0.0);
    p.set("mach_step", 0.1);
    p.set("mach_end", 1.2);
    p.set("alt_step", 1000.0);
    p.set("alt_end", 16000.0);
  }
  return std::make_shared<Record>(turbofan_engine_calculations::run_analysis(p, ConsoleWriter{}));
}

class MissionRun : public ::testing::Test {
 protected:
  MissionAnalysisApp* open(RecordPtr r) {
    window_ = new MissionAnalysisApp(master_.get(), std::move(r));
    return window_;
  }
  void set_input(const char* key, const char* text) {
    for (const auto& [k, field] : window_->inputs()) {
      if (k == key) field->setText(text);
    }
  }
  // The window's report and workbook of the finished mission, saved in `dir` through its two
  // actions: the report's first page as poppler reads it and the rows of the workbook's
  // "Mission Summary" sheet as openpyxl reads them.
  std::pair<std::string, test::Json> save_reports(MissionAnalysisApp* w, const QTemporaryDir& dir) {
    const std::string pdf = dir.filePath("mission.pdf").toStdString();
    dialogs_.file_answer = pdf;
    w->generate_pdf_callback();
    const std::string xlsx = dir.filePath("mission.xlsx").toStdString();
    dialogs_.file_answer = xlsx;
    w->export_excel_callback();
    EXPECT_EQ(dialogs_.shown.size(), 2u);  // the two "Success" boxes
    dialogs_.shown.clear();
    const auto dump = test::openpyxl_dump(xlsx);
    EXPECT_EQ(test::sheet_names(dump),
              (std::vector<std::string>{"Mission Log", "Mission Summary"}));
    return {test::pdf_text(pdf, 1, 1), dump["sheets"][1]["rows"]};
  }
  test::RecordingDialogs dialogs_;
  std::unique_ptr<QWidget> master_ = std::make_unique<QWidget>();
  MissionAnalysisApp* window_ = nullptr;
};

TEST_F(MissionRun, default_mission_lands_on_turbojet_and_turbofan_results) {
  for (const char* engine : {"Turbojet", "Turbofan"}) {
    SCOPED_TRACE(engine);
    MissionAnalysisApp* w = open(solved(engine));
    w->set_step_interval(0);
    // The default inputs' 22500 kg run dry in the cruise on these engines' fuel flow.
    set_input("initial_fuel", "40000");
    set_input("time_step", "20");
    w->run_button()->click();
    EXPECT_TRUE(w->simulation_running);
    EXPECT_FALSE(w->run_button()->isEnabled());
    EXPECT_EQ(w->flight()->log().size(), 2u);  // the first step runs inside the click
    test::wait_until([w] { return !w->simulation_running; }, 120000);
    ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.shown[0].text;
    EXPECT_FALSE(w->simulation_running);
    EXPECT_TRUE(w->results_label()->text().startsWith("Mission Summary:\n - Total Distance (km): "))
        << w->results_label()->text().toStdString();
    EXPECT_EQ(w->flight()->log().segment.back(), "Landing/Braking");
    EXPECT_TRUE(w->run_button()->isEnabled());
    EXPECT_FALSE(w->pause_button()->isEnabled());
    EXPECT_EQ(w->alt_line->x.size(), w->flight()->log().size());
    EXPECT_EQ(w->current_thrust_marker->x.size(), 1u);
    w->close();
  }
}

TEST_F(MissionRun, default_mission_with_default_inputs_on_the_default_engines) {
  // The take-off roll meets its aerodynamic drag with the square of its speed: the turbofan
  // lands; the turbojet's fuel runs out in the cruise, and the window says so.
  // The report's first page and the workbook's "Mission Summary" sheet, read by poppler and
  // openpyxl, tell the outcome too.
  struct Case {
    const char* engine;
    const char* label_start;
    const char* distance;
    std::size_t rows;
    const char* outcome;  // in the report
    test::Json outcome_rows;
  };
  const char* const reason = "Fuel exhausted: the aircraft came to rest without fuel.";
  const Case cases[] = {
      {"Turbofan",
       "Mission Summary:\n - Total Distance (km): 3428.59\n - Total Time (hours): 3.96\n"
       " - Total Fuel Burned (kg): 21786.82\n",
       "3428.59", 2852, "Mission completed.", test::Json::array({{"Outcome", "Completed"}})},
      {"Turbojet",
       "Mission Aborted.\nFuel exhausted: the aircraft came to rest without fuel.\n\n"
       "Mission Summary:\n - Total Distance (km): 2324.10\n",
       "2324.10", 0, "Mission aborted. Fuel exhausted: the aircraft came to rest without fuel.",
       test::Json::array({{"Outcome", "Aborted"}, {"Reason", reason}})},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    MissionAnalysisApp* w = open(solved(c.engine));
    w->set_step_interval(0);
    w->hide();  // the whole flight, without painting some 2,900 frames
    w->run_button()->click();
    ASSERT_TRUE(test::wait_until([w] { return !w->simulation_running; }, 300000));
    ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.shown[0].text;
    const std::string label = w->results_label()->text().toStdString();
    EXPECT_EQ(label.rfind(c.label_start, 0), 0u) << label;
    EXPECT_EQ(std::get<std::string>(w->mission_summary.at("Total Distance (km)")), c.distance);
    if (c.rows) {
      EXPECT_EQ(w->flight()->log().size(), c.rows);
    }
    // The weight never falls below the empty weight.
    EXPECT_GE(w->flight()->log().weight.back(), 75000.0 - 22500.0);

    const auto [first_page, totals] = save_reports(w, dir);
    EXPECT_NE(first_page.find("Mission Outcome"), std::string::npos) << first_page;
    EXPECT_NE(first_page.find(c.outcome), std::string::npos) << first_page;
    ASSERT_EQ(totals.size(), 5 + c.outcome_rows.size());
    EXPECT_EQ(totals[1], test::Json({"Total Distance (km)", std::stod(c.distance)}));
    for (std::size_t i = 0; i < c.outcome_rows.size(); ++i) {
      EXPECT_EQ(totals[5 + i], c.outcome_rows[i]);
    }
    w->close();
  }
}

// The engine grids, the inputs and the segments in the form independent_mission.py reads.
nlohmann::json mission_input(const Record& r, const SimParams& p,
                             const std::vector<SegmentPtr>& segments) {
  using nlohmann::json;
  auto numbers = [](std::span<const double> v) {
    json out = json::array();
    for (double x : v) out.push_back(text::repr(x));
    return out;
  };
  auto grid = [&](const Array& g) {
    json rows = json::array();
    const std::size_t nm = g.shape()[1];
    for (std::size_t i = 0; i < g.shape()[0]; ++i)
      rows.push_back(numbers(g.data().subspan(i * nm, nm)));
    return rows;
  };
  json segs = json::array();
  for (const SegmentPtr& s : segments) {
    json props = json::object();
    for (const auto& [key, value] : s->properties) {
      props[std::get<std::string>(key)] = value_text(value);
    }
    segs.push_back({{"type", s->type}, {"props", props}});
  }
  return {{"alt", numbers(r.array("Alt_vec").data())},
          {"mach", numbers(r.array("Mach_vec").data())},
          {"F_total", grid(r.array("F_total"))},
          {"TSFC", grid(r.array("TSFC"))},
          {"params",
           {{"initial_weight", text::repr(p.initial_weight)},
            {"initial_fuel", text::repr(p.initial_fuel)},
            {"ld_ratio", text::repr(p.ld_ratio)},
            {"num_engines", text::repr(p.num_engines)},
            {"time_step", text::repr(p.time_step)}}},
          {"segments", segs}};
}

// The mission of `mission_input` as independent_mission.py flies it: {"log", "end", "reason"}.
nlohmann::json independent_flight(const nlohmann::json& mission) {
  QTemporaryDir dir;
  const std::string input = dir.filePath("mission.json").toStdString();
  std::ofstream(input) << mission.dump();
  QProcess python;
  python.start(ORV_DEBIAN_PYTHON3, {ORV_INDEPENDENT_MISSION, QString::fromStdString(input)});
  EXPECT_TRUE(python.waitForFinished(120000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return nlohmann::json::parse(python.readAllStandardOutput().toStdString());
}

// Every entry of `log` equals the independent calculation's, bit for bit.
void expect_same_log(const MissionLog& log, const nlohmann::json& theirs) {
  const std::pair<const char*, const std::vector<double>*> columns[] = {
      {"time", &log.time},
      {"distance", &log.distance},
      {"altitude", &log.altitude},
      {"weight", &log.weight},
      {"fuel_remaining", &log.fuel_remaining},
      {"velocity", &log.velocity},
      {"thrust_req", &log.thrust_req},
      {"thrust_avail", &log.thrust_avail},
      {"fuel_rate", &log.fuel_rate}};
  ASSERT_EQ(theirs["log"]["time"].size(), log.size());
  for (const auto& [key, ours] : columns) {
    const auto& col = theirs["log"][key];
    for (std::size_t i = 0; i < log.size(); ++i) {
      const std::optional<double> x = text::parse_float(col[i].get<std::string>());
      ASSERT_TRUE(x && *x == (*ours)[i])
          << key << " row " << i << ": " << col[i] << " vs " << text::repr((*ours)[i]);
    }
  }
  for (std::size_t i = 0; i < log.size(); ++i) {
    ASSERT_EQ(theirs["log"]["segment"][i], log.segment[i]) << "row " << i;
  }
}

TEST_F(MissionRun, whole_missions_match_an_independent_calculation) {
  // The default mission with the default inputs, and one with a descending climb command, on
  // the default turbofan and turbojet: every entry of the log, bit for bit.
  struct Case {
    const char* engine;
    double climb_rate;
    const char* end;
  };
  const Case cases[] = {{"Turbofan", 15.0, "Completed"},
                        {"Turbojet", 15.0, "Aborted"},
                        {"Turbofan", -5.0, "Aborted"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.engine) + ", climb rate " + text::repr(c.climb_rate));
    const RecordPtr results = solved(c.engine);
    MissionAnalysisApp* w = open(results);
    std::vector<SegmentPtr> segments = testing_missions::default_mission();
    segments[1]->properties.set("climb_rate_ms", c.climb_rate);
    const SimParams p;
    // Python's copy of the segments, taken before the flight writes into them.
    const nlohmann::json input = mission_input(*results, p, segments);

    std::optional<double> idle;
    MissionFlight flight(
        p, segments, [w](double alt, double mach) { return w->_get_performance(alt, mach); }, idle);
    StepEnd end = StepEnd::Continue;
    while (end == StepEnd::Continue) end = flight.report_step().end;
    EXPECT_EQ(end == StepEnd::Completed ? "Completed" : "Aborted", std::string(c.end));

    const auto theirs = independent_flight(input);
    EXPECT_EQ(theirs["end"], c.end);
    expect_same_log(flight.log(), theirs);
    w->close();
  }
}

TEST_F(MissionRun, take_offs_that_cannot_rotate_and_unpowered_approaches_end_as_they_should) {
  // Flown on the window's own lookup of the solver results, each log checked bit for bit
  // against the independent calculation. A roll that levels off below the 80 m/s rotation
  // speed, and that the fuel it burns would not lighten enough within 10 minutes, ends aborted
  // within 600 s and 50 km; a take-off that reaches the rotation speed flies as it did before
  // that check (rotation time and distance, and where its mission does not glide into the
  // landing, the number of entries and the distance at the end); a landing approach that runs
  // dry glides down, touches down and rolls to rest.
  enum class Ends { TakeoffAborted, AsBefore, OnTheRunwayWithoutFuel };
  struct Case {
    const char* name;
    const char* engine;
    double weight, fuel, engines, friction;
    const char* descend;  // "keep", "drop", or "above cruise" (end altitude 12,000 m)
    Ends ends;
    const char* levels_off = "";  // TakeoffAborted: the steady speed in the reason [m/s]
    double rotation_s = 0;        // AsBefore: the first entry in the climb-out
    const char* rotation_km = "";
    std::size_t rows = 0;  // AsBefore, 0 where the end changed: it glides into the landing
    const char* distance_km = "";
  };
  const Ends A = Ends::TakeoffAborted, B = Ends::AsBefore, G = Ends::OnTheRunwayWithoutFuel;
  const Case cases[] = {
      {"turboprop defaults", "Turboprop", 75000, 22500, 2, 0.02, "keep", A, "35.9"},
      {"turbofan swept from Mach 0", "Turbofan from Mach 0", 75000, 22500, 2, 0.02, "keep", A,
       "74.3"},
      {"turbofan 110 t", "Turbofan", 110000, 22500, 2, 0.02, "keep", A, "66.9"},
      {"turbofan 150 t", "Turbofan", 150000, 22500, 2, 0.02, "keep", A, "54.7"},
      {"turbofan 200 t", "Turbofan", 200000, 22500, 2, 0.02, "keep", A, "44.4"},
      {"turbofan 300 t", "Turbofan", 300000, 22500, 2, 0.02, "keep", A, "30.8"},
      {"turbofan one engine", "Turbofan", 75000, 22500, 1, 0.02, "keep", A, "54.7"},
      {"turbofan friction 0.15", "Turbofan", 75000, 22500, 2, 0.15, "keep", A, "0.9"},
      {"turbofan 83 t", "Turbofan", 83000, 22500, 2, 0.02, "keep", A, "79.4"},
      {"turbofan 85 t", "Turbofan", 85000, 22500, 2, 0.02, "keep", A, "78.3"},
      {"turbojet 150 t", "Turbojet", 150000, 22500, 2, 0.02, "keep", A, "69.3"},
      {"turbojet one engine", "Turbojet", 75000, 22500, 1, 0.02, "keep", A, "69.3"},
      {"turbojet friction 0.15", "Turbojet", 75000, 22500, 2, 0.15, "keep", A, "61.6"},
      {"turbofan defaults", "Turbofan", 75000, 22500, 2, 0.02, "keep", B, "", 125, "6.73", 2852,
       "3428.59"},
      {"turbojet defaults", "Turbojet", 75000, 22500, 2, 0.02, "keep", B, "", 60, "2.82", 1921,
       "2324.10"},
      {"turbofan 78 t", "Turbofan", 78000, 22500, 2, 0.02, "keep", B, "", 150, "8.48", 2862,
       "3435.74"},
      {"turbofan 82 t", "Turbofan", 82000, 22500, 2, 0.02, "keep", B, "", 290, "19.26", 0, ""},
      {"turbojet 110 t", "Turbojet", 110000, 22500, 2, 0.02, "keep", B, "", 135, "7.38", 1376,
       "1629.23"},
      {"turbojet 118 t", "Turbojet", 118000, 22500, 2, 0.02, "keep", B, "", 250, "16.03", 1270,
       "1475.58"},
      {"turbojet 120 t", "Turbojet", 120000, 22500, 2, 0.02, "keep", B, "", 470, "33.36", 1205,
       "1359.23"},
      {"turbofan without the descent", "Turbofan", 75000, 22500, 2, 0.02, "drop", G},
      {"turbofan descending to above the cruise", "Turbofan", 75000, 22500, 2, 0.02, "above cruise",
       G},
      {"turbojet 30 t of fuel without the descent", "Turbojet", 75000, 30000, 2, 0.02, "drop", G},
  };
  std::map<std::string, RecordPtr> engines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordPtr& results = engines[c.engine];
    if (!results) results = solved(c.engine);
    MissionAnalysisApp* w = open(results);
    std::vector<SegmentPtr> segments = testing_missions::default_mission();
    segments[0]->properties.set("friction_coeff", c.friction);
    if (std::string(c.descend) == "drop") segments.erase(segments.begin() + 3);
    if (std::string(c.descend) == "above cruise") {
      segments[3]->properties.set("end_altitude_m", std::int64_t{12000});
    }
    SimParams p;
    p.initial_weight = c.weight;
    p.initial_fuel = c.fuel;
    p.num_engines = c.engines;
    const nlohmann::json input = mission_input(*results, p, segments);
    std::optional<double> idle;
    MissionFlight flight(
        p, segments, [w](double alt, double mach) { return w->_get_performance(alt, mach); }, idle);
    StepResult last;
    do last = flight.report_step();
    while (last.end == StepEnd::Continue);
    const MissionLog& log = flight.log();
    const std::size_t n = log.size();

    const auto theirs = independent_flight(input);
    EXPECT_EQ(theirs["end"], last.end == StepEnd::Completed ? "Completed" : "Aborted");
    expect_same_log(log, theirs);
    // Nothing hangs in the air: every entry above the landing's 0.5 m touchdown height flies.
    std::size_t hanging = 0;
    while (hanging < n && !(log.altitude[hanging] > 0.5 && log.velocity[hanging] < 50.0)) {
      ++hanging;
    }
    EXPECT_EQ(hanging, n) << "row " << hanging << " at " << log.altitude[std::min(hanging, n - 1)]
                          << " m";
    switch (c.ends) {
      case Ends::TakeoffAborted: {
        EXPECT_EQ(last.end, StepEnd::Aborted);
        EXPECT_EQ(last.message,
                  fmt::format("Take-off not possible: the ground roll levels off at {} m/s, below "
                              "the rotation speed of 80.0 m/s (thrust below drag and friction).",
                              c.levels_off));
        EXPECT_EQ(theirs["reason"],
                  fmt::format("take-off not possible: levels off at {} m/s", c.levels_off));
        EXPECT_LE(log.time.back(), 600.0);
        EXPECT_LE(log.distance.back(), 50.0);
        EXPECT_GT(log.fuel_remaining.back(), 0.0);
        EXPECT_EQ(log.segment.back(), "Takeoff/Ground Roll");
        EXPECT_EQ(*std::max_element(log.altitude.begin(), log.altitude.end()), 0.0);
        break;
      }
      case Ends::AsBefore: {
        std::size_t rotation = 0;
        while (rotation < n && log.segment[rotation] != "Takeoff/Climb Out") ++rotation;
        ASSERT_LT(rotation, n);
        EXPECT_EQ(log.time[rotation], c.rotation_s);
        EXPECT_EQ(text::fixed(log.distance[rotation], 2), c.rotation_km);
        if (c.rows) {
          EXPECT_EQ(n, c.rows);
          EXPECT_EQ(text::fixed(log.distance.back(), 2), c.distance_km);
        }
        break;
      }
      case Ends::OnTheRunwayWithoutFuel: {
        EXPECT_EQ(last.end, StepEnd::Aborted);
        EXPECT_EQ(last.message, "Fuel exhausted: the aircraft came to rest without fuel.");
        // The approach flew without fuel from more than 1,000 m.
        std::size_t dry = 0;
        while (dry < n &&
               !(log.segment[dry] == "Landing/Final Approach" && log.fuel_remaining[dry] == 0)) {
          ++dry;
        }
        ASSERT_LT(dry, n);
        EXPECT_GT(log.altitude[dry], 1000.0);
        EXPECT_EQ(log.segment.back(), "Landing/Braking");
        EXPECT_LE(log.altitude.back(), 0.5);
        EXPECT_LT(log.velocity.back(), 0.1);
        break;
      }
    }
    w->close();
  }
}

// The log's every number, as its bits, and every segment text, in one figure.
std::uint64_t log_digest(const MissionLog& log) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      h = (h ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
  };
  for (const std::vector<double>* column :
       {&log.time, &log.distance, &log.altitude, &log.weight, &log.fuel_remaining, &log.velocity,
        &log.thrust_req, &log.thrust_avail, &log.fuel_rate}) {
    mix(column->data(), column->size() * sizeof(double));
  }
  for (const std::string& s : log.segment) mix(s.c_str(), s.size() + 1);
  return h;
}

// Row `i` of `a` and row `j` of `b` hold the same bits and the same segment text.
bool same_row(const MissionLog& a, std::size_t i, const MissionLog& b, std::size_t j) {
  return a.time[i] == b.time[j] && a.distance[i] == b.distance[j] &&
         a.altitude[i] == b.altitude[j] && a.weight[i] == b.weight[j] &&
         a.fuel_remaining[i] == b.fuel_remaining[j] && a.velocity[i] == b.velocity[j] &&
         a.thrust_req[i] == b.thrust_req[j] && a.thrust_avail[i] == b.thrust_avail[j] &&
         a.fuel_rate[i] == b.fuel_rate[j] && a.segment[i] == b.segment[j];
}

// The independent calculation of `input` ends as `end` with the same `log`; its answer.
nlohmann::json expect_as_flown_independently(const MissionLog& log, StepEnd end,
                                             const nlohmann::json& input) {
  auto theirs = independent_flight(input);
  EXPECT_EQ(theirs["end"], end == StepEnd::Completed ? "Completed" : "Aborted");
  expect_same_log(log, theirs);
  return theirs;
}

// A mission flown through MissionFlight to its end, with the independent calculation's input
// taken before the flight wrote into its segments.
struct Flown {
  std::unique_ptr<MissionFlight> flight;
  StepResult last;
  nlohmann::json input;
};
// Flies `segments` with `p` on `lookup` for at most `max_steps` report steps; the flight holds
// on to `segments` and `idle`.
Flown fly_to_the_end(const Record& results, const SimParams& p,
                     const std::vector<SegmentPtr>& segments, const PerformanceLookup& lookup,
                     std::optional<double>& idle, int max_steps) {
  Flown out{nullptr, {}, mission_input(results, p, segments)};
  out.flight = std::make_unique<MissionFlight>(p, segments, lookup, idle);
  for (int n = 0; n < max_steps && !out.flight->finished(); ++n) {
    out.last = out.flight->report_step();
  }
  return out;
}

TEST_F(MissionRun, thrust_dips_long_report_steps_and_descents_below_the_ground_end_as_they_should) {
  // Flown through MissionFlight on the window's own lookup of the solver results, most logs
  // also checked bit for bit against the independent calculation.
  // - A thrust that dips at low Mach holds the roll below the dip: it ends aborted within
  //   600 s and 50 km, naming the speed it levels off at (the first steady speed above it).
  // - The take-offs that rotate, on those records too, and the default missions at the
  //   default step fly as they did, row for row.
  // - A long report step flies the mission of the 5 s step: its rows are that log's every
  //   N-th row and its last row that log's last; a step that is no multiple of 5 s flies the
  //   same kind of mission.
  // - A Descend that ends below the ground, flown all the same, ends where it touches down,
  //   and the Landing that follows brakes to a stop.
  enum class Ends { HeldBelowTheDip, AsToday, AsAtTheDefaultStep, LandedAfterTouchdown };
  struct Case {
    const char* name;
    const char* engine;
    Ends ends;
    double weight = 75000, fuel = 22500, engines = 2, friction = 0.02, step = 5;
    double descend_to = 500;      // [m]
    const char* levels_off = "";  // HeldBelowTheDip: the speed in the reason [m/s]
    double end_s = 0;             // HeldBelowTheDip: the time of the abort [s]
    std::size_t rows = 0;         // AsToday
    std::uint64_t digest = 0;     // AsToday: log_digest of the log
    bool independent = true;      // compared with independent_mission.py
  };
  const Ends H = Ends::HeldBelowTheDip, T = Ends::AsToday, S = Ends::AsAtTheDefaultStep,
             L = Ends::LandedAfterTouchdown;
  const char* const fan0 = "Turbofan swept from Mach 0";
  const char* const prop0 = "Turboprop swept from Mach 0";
  const Case cases[] = {
      {.name = "turboprop from Mach 0",
       .engine = prop0,
       .ends = H,
       .levels_off = "14.9",
       .end_s = 600},
      {.name = "turbofan from Mach 0, 30,690 kg, friction 0.20",
       .engine = fan0,
       .ends = H,
       .weight = 30690,
       .friction = 0.2,
       .levels_off = "6.9",
       .end_s = 25},
      {.name = "turbofan from Mach 0, 40,000 kg, friction 0.10",
       .engine = fan0,
       .ends = H,
       .weight = 40000,
       .friction = 0.1,
       .levels_off = "12.8",
       .end_s = 30},
      {.name = "turbofan from Mach 0, three engines, friction 0.05",
       .engine = fan0,
       .ends = H,
       .engines = 3,
       .friction = 0.05,
       .levels_off = "16.7",
       .end_s = 40},
      {.name = "turbofan from Mach 0, friction 0.04",
       .engine = fan0,
       .ends = H,
       .friction = 0.04,
       .levels_off = "15.1",
       .end_s = 60},
      {.name = "turbofan from Mach 0, one engine, 55,000 kg",
       .engine = fan0,
       .ends = H,
       .weight = 55000,
       .engines = 1,
       .levels_off = "16.7",
       .end_s = 80},
      {.name = "turboprop from Mach 0, 35,000 kg, friction 0.05",
       .engine = prop0,
       .ends = H,
       .weight = 35000,
       .friction = 0.05,
       .levels_off = "9.9",
       .end_s = 600},
      {.name = "turbofan from Mach 0, 30,000 kg, 8,000 kg of fuel",
       .engine = fan0,
       .ends = T,
       .weight = 30000,
       .fuel = 8000,
       .rows = 2168,
       .digest = 0x25b5f80fe466dced},
      {.name = "turbofan from Mach 0, 40,000 kg, four engines",
       .engine = fan0,
       .ends = T,
       .weight = 40000,
       .engines = 4,
       .rows = 2799,
       .digest = 0xe3a687529514b66a},
      {.name = "turboprop from Mach 0, 18,000 kg, 3,000 kg of fuel",
       .engine = prop0,
       .ends = T,
       .weight = 18000,
       .fuel = 3000,
       .rows = 2129,
       .digest = 0x21fc92a8fb28b129},
      {.name = "turbojet defaults",
       .engine = "Turbojet",
       .ends = T,
       .rows = 1921,
       .digest = 0xe2afba8a8eb81df9,
       .independent = false},
      {.name = "afterburning turbojet defaults",
       .engine = "Turbojet with Afterburner",
       .ends = T,
       .rows = 0,
       .digest = 0x3a63d5953862d7df,
       .independent = false},
      {.name = "turbofan defaults",
       .engine = "Turbofan",
       .ends = T,
       .rows = 2852,
       .digest = 0x2cc98ff29e18af41,
       .independent = false},
      {.name = "turboprop defaults",
       .engine = "Turboprop",
       .ends = T,
       .rows = 74,
       .digest = 0x28faccc3d9623f87,
       .independent = false},
      {.name = "turbojet, 7 s", .engine = "Turbojet", .ends = S, .step = 7},
      {.name = "turbojet, 60 s", .engine = "Turbojet", .ends = S, .step = 60, .independent = false},
      {.name = "turbojet, 300 s",
       .engine = "Turbojet",
       .ends = S,
       .step = 300,
       .independent = false},
      {.name = "turbojet, 600 s", .engine = "Turbojet", .ends = S, .step = 600},
      {.name = "turbojet, 3600 s",
       .engine = "Turbojet",
       .ends = S,
       .step = 3600,
       .independent = false},
      {.name = "afterburning turbojet, 300 s",
       .engine = "Turbojet with Afterburner",
       .ends = S,
       .step = 300},
      {.name = "afterburning turbojet, 3600 s",
       .engine = "Turbojet with Afterburner",
       .ends = S,
       .step = 3600,
       .independent = false},
      {.name = "turbofan, 7 s", .engine = "Turbofan", .ends = S, .step = 7, .independent = false},
      {.name = "turbofan, 120 s",
       .engine = "Turbofan",
       .ends = S,
       .step = 120,
       .independent = false},
      {.name = "turbofan, 3600 s", .engine = "Turbofan", .ends = S, .step = 3600},
      {.name = "turbofan from Mach 0 by 0.1, 3600 s",
       .engine = "Turbofan from Mach 0",
       .ends = S,
       .step = 3600},
      {.name = "turboprop, 600 s",
       .engine = "Turboprop",
       .ends = S,
       .step = 600,
       .independent = false},
      {.name = "turbofan descending to -100 m, 60 s",
       .engine = "Turbofan",
       .ends = L,
       .step = 60,
       .descend_to = -100},
  };
  std::map<std::string, RecordPtr> engines;
  // The 5 s flights the long steps are held to, by engine, with how they ended.
  std::map<std::string, std::pair<std::unique_ptr<MissionFlight>, StepResult>> at_5_s;
  // What the flights hold on to: their segment lists and idle flows.
  std::deque<std::vector<SegmentPtr>> kept_segments;
  std::deque<std::optional<double>> kept_idle;
  // One case; a failed assertion ends the case alone.
  auto check = [&](const Case& c, MissionAnalysisApp* w, const RecordPtr& results) {
    const PerformanceLookup lookup = [w](double alt, double mach) {
      return w->_get_performance(alt, mach);
    };
    auto fly = [&](double step) {
      kept_segments.push_back(testing_missions::default_mission());
      std::vector<SegmentPtr>& segments = kept_segments.back();
      segments[0]->properties.set("friction_coeff", c.friction);
      segments[3]->properties.set("end_altitude_m", c.descend_to);
      SimParams p;
      p.initial_weight = c.weight;
      p.initial_fuel = c.fuel;
      p.num_engines = c.engines;
      p.time_step = step;
      Flown f = fly_to_the_end(*results, p, segments, lookup, kept_idle.emplace_back(), 20000);
      return std::tuple{std::move(f.flight), f.last, f.input};
    };
    auto [flight, last, input] = fly(c.step);
    EXPECT_TRUE(flight->finished());
    const MissionLog& log = flight->log();
    const std::size_t n = log.size();
    if (c.independent) {
      const auto theirs = expect_as_flown_independently(log, last.end, input);
      if (c.ends == H) {
        EXPECT_EQ(theirs["reason"],
                  fmt::format("take-off not possible: levels off at {} m/s", c.levels_off));
      }
    }
    // A sound flight: never out of the physical range, nothing at rest in the air, no climb
    // far past its end altitude, and a rotation near the rotation speed.
    EXPECT_EQ(last.message.rfind("Out of the physical range", 0), std::string::npos);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_LE(log.velocity[i], 400.0) << "row " << i;
      ASSERT_FALSE(log.altitude[i] > 0.5 && log.velocity[i] < 50.0) << "row " << i;
      if (log.segment[i] == "Climb/") ASSERT_LE(log.altitude[i], 10500.0) << "row " << i;
      if (log.segment[i] == "Takeoff/Climb Out" && log.segment[i - 1] == "Takeoff/Ground Roll") {
        ASSERT_LE(log.velocity[i], 80.0 + 25.0) << "row " << i;
      }
    }
    switch (c.ends) {
      case Ends::HeldBelowTheDip:
        EXPECT_EQ(last.end, StepEnd::Aborted);
        EXPECT_EQ(last.message,
                  fmt::format("Take-off not possible: the ground roll levels off at {} m/s, below "
                              "the rotation speed of 80.0 m/s (thrust below drag and friction).",
                              c.levels_off));
        EXPECT_EQ(log.time.back(), c.end_s);
        EXPECT_LE(log.time.back(), 600.0);
        EXPECT_LE(log.distance.back(), 50.0);
        EXPECT_EQ(log.segment.back(), "Takeoff/Ground Roll");
        // It levels off at that speed, from below: within 1 m/s unless the bound came first.
        EXPECT_LT(log.velocity.back(), std::stod(c.levels_off) + 0.05);
        if (c.end_s < 600) EXPECT_GE(log.velocity.back(), std::stod(c.levels_off) - 1.05);
        break;
      case Ends::AsToday:
        if (c.rows) EXPECT_EQ(n, c.rows);
        EXPECT_EQ(log_digest(log), c.digest) << std::hex << log_digest(log);
        break;
      case Ends::AsAtTheDefaultStep: {
        auto& [reference, reference_end] = at_5_s[c.engine];
        if (!reference) std::tie(reference, reference_end, std::ignore) = fly(5);
        const MissionLog& log5 = reference->log();
        EXPECT_EQ(last.end, reference_end.end);
        EXPECT_EQ(last.message, reference_end.message);
        EXPECT_EQ(log.segment.back(), log5.segment.back());
        EXPECT_EQ(flight->state().left_ground, reference->state().left_ground);
        const double every = c.step / 5;
        if (every == std::floor(every)) {
          const auto k = static_cast<std::size_t>(every);
          ASSERT_EQ(n, (log5.size() - 2) / k + 2);
          for (std::size_t i = 0; i + 1 < n; ++i) ASSERT_TRUE(same_row(log, i, log5, i * k)) << i;
          EXPECT_TRUE(same_row(log, n - 1, log5, log5.size() - 1));
        } else {
          EXPECT_NEAR(log.distance.back(), log5.distance.back(), 0.01 * log5.distance.back());
          EXPECT_NEAR(log.time.back(), log5.time.back(), 0.01 * log5.time.back());
        }
        break;
      }
      case Ends::LandedAfterTouchdown:
        EXPECT_EQ(last.end, StepEnd::Completed) << last.message;
        EXPECT_EQ(log.segment.back(), "Landing/Braking");
        EXPECT_EQ(log.altitude.back(), 0.0);
        EXPECT_LE(log.velocity.back(), 0.5);
        EXPECT_GT(log.fuel_remaining.back(), 0.0);
        break;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordPtr& results = engines[c.engine];
    if (!results) results = solved(c.engine);
    MissionAnalysisApp* w = open(results);
    check(c, w, results);
    w->close();
  }

  // The window refuses a Descend that ends below the ground in the editor, and at the start
  // of a run should one reach it another way.
  const std::string below = "-100.0 m is below the ground: a Descend must end at 0 m or above.";
  MissionAnalysisApp* w = open(engines.at("Turbofan"));
  w->set_step_interval(60000);
  auto save_descend_end = [w](const char* text) {
    for (QPushButton* b : w->tree_rows().at(3)->findChildren<QPushButton*>()) {
      if (b->text() == "Edit") b->click();
    }
    auto* dialog = w->findChild<QDialog*>("segment_editor");
    EXPECT_TRUE(dialog && dialog->isVisible());
    dialog->findChild<QLineEdit*>("end_altitude_m")->setText(text);
    dialog->findChild<QPushButton*>("save")->click();
    return dialog;
  };
  QDialog* dialog = save_descend_end("-100");
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "Invalid Input");
  EXPECT_EQ(dialogs_.shown[0].text, "End Altitude M: " + below);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(w->mission_segments()[3]->properties.number("end_altitude_m"), 500.0);
  dialog->close();
  ASSERT_TRUE(test::wait_until([w] { return !w->findChild<QDialog*>("segment_editor"); }));
  dialogs_.shown.clear();
  save_descend_end("0");
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_TRUE(test::wait_until([w] { return !w->findChild<QDialog*>("segment_editor"); }));
  EXPECT_EQ(w->mission_segments()[3]->properties.at("end_altitude_m"), Value(0.0));

  w->mission_segments()[3]->properties.set("end_altitude_m", -100.0);
  w->run_button()->click();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "Simulation Error");
  EXPECT_EQ(dialogs_.shown[0].text.rfind("An error occurred during setup: Segment 4 (Descend): "
                                         "the end altitude of " +
                                             below,
                                         0),
            0u)
      << dialogs_.shown[0].text;
  EXPECT_FALSE(w->simulation_running);
  EXPECT_TRUE(w->run_button()->isEnabled());
  w->mission_segments()[3]->properties.set("end_altitude_m", 0.0);
  w->run_button()->click();
  EXPECT_TRUE(w->simulation_running);
  w->close();
}

// A segment with the settings the designer's buttons give it, `end_altitude_m` and
// `descent_rate_ms` or `distance_km` as named.
SegmentPtr designer_segment(const std::string& type, double end_or_distance = 0,
                            double descent_rate = -10.0) {
  auto seg = [&type](std::vector<Record::Entry> props) {
    return std::make_shared<MissionSegment>(
        MissionSegment{type, Record::from_entries(std::move(props))});
  };
  if (type == "Takeoff") return seg({{"rotation_speed_ms", 80.0}, {"friction_coeff", 0.02}});
  if (type == "Climb") {
    return seg({{"end_altitude_m", end_or_distance}, {"mach", 0.7}, {"climb_rate_ms", 12.0}});
  }
  if (type == "Cruise") {
    return seg({{"mach", 0.8},
                {"cruise_mode", "distance"},
                {"distance_km", end_or_distance},
                {"fuel_burn_kg", std::int64_t{5000}}});
  }
  if (type == "Descend") {
    return seg({{"end_altitude_m", end_or_distance},
                {"mach", 0.7},
                {"descent_rate_ms", descent_rate}});
  }
  return seg({{"braking_decel_ms2", -2.5}, {"friction_coeff", 0.04}});
}

TEST_F(MissionRun, report_steps_fly_as_long_as_they_log_and_a_touchdown_ends_as_it_should) {
  // Flown through MissionFlight on the window's own lookup of the solver results, some logs
  // also checked bit for bit against the independent calculation.
  // - Report steps that are no whole multiple of 5 s, or of 0.1 s, fly as long as they log:
  //   over every logged second of the cruise the aircraft covers its speed, and the mission
  //   ends as at 5 s, about as late and as far.
  // - The default missions at 60 s log every 12th row of the 5 s log.
  // - Takeoff, Climb to 3,000 m, Descend to 0 m, or at -30 m/s to 5 ... 115 m (which may
  //   pass below the ground within a piece and touch down), then the segment after the
  //   touchdown, then Cruise 500 km, Descend and Landing: a Climb, Cruise or Descend after the
  //   Descend to 0 m is refused at the start, and flown all the same ends at the touchdown, as
  //   after a Descend above the ground that touches down; a Takeoff takes off again and the
  //   mission lands; a Landing brakes and completes.
  // - In every flight no aircraft rolls along the runway with power outside a take-off roll
  //   or a Landing.
  enum class Ends { AsAtFiveSeconds, EveryNthRow, Refused, AtTheTouchdown, TakesOff, Lands };
  // AtTheTouchdown: when the Descend touches down; else the Climb after it flies on.
  struct Case {
    const char* name;
    const char* engine;
    Ends ends;
    double step = 5;
    const char* after = "";  // the segment after the touchdown; "": the default mission
    double descend_to = 0, descent_rate = -10;
    double weight = 75000, engines = 2;
    bool independent = false;
  };
  const Ends F = Ends::AsAtFiveSeconds, N = Ends::EveryNthRow, X = Ends::Refused,
             A = Ends::AtTheTouchdown, T = Ends::TakesOff, L = Ends::Lands;
  const char* const fan = "Turbofan";
  const char* const jet = "Turbojet";
  const char* const prop = "Turboprop";
  const Case cases[] = {
      {.name = "turbofan, 0.15 s", .engine = fan, .ends = F, .step = 0.15},
      {.name = "turbofan, 0.25 s", .engine = fan, .ends = F, .step = 0.25},
      {.name = "turbofan, 5.2 s", .engine = fan, .ends = F, .step = 5.2, .independent = true},
      {.name = "turbofan, 7.4 s", .engine = fan, .ends = F, .step = 7.4},
      {.name = "turbofan, 10.3 s", .engine = fan, .ends = F, .step = 10.3},
      {.name = "turbojet, 0.15 s", .engine = jet, .ends = F, .step = 0.15},
      {.name = "turbojet, 5.2 s", .engine = jet, .ends = F, .step = 5.2},
      {.name = "turbojet, 7.45 s", .engine = jet, .ends = F, .step = 7.45, .independent = true},
      {.name = "four-engine 50 t turboprop, 10.3 s",
       .engine = prop,
       .ends = F,
       .step = 10.3,
       .weight = 50000,
       .engines = 4},
      {.name = "turbojet, 60 s", .engine = jet, .ends = N, .step = 60},
      {.name = "afterburning turbojet, 60 s",
       .engine = "Turbojet with Afterburner",
       .ends = N,
       .step = 60},
      {.name = "turbofan, 60 s", .engine = fan, .ends = N, .step = 60},
      {.name = "turboprop, 60 s", .engine = prop, .ends = N, .step = 60},
  };
  struct Touchdown {
    const char* engine;
    double weight, engines;
  };
  const Touchdown aircraft[] = {{jet, 75000, 2}, {fan, 75000, 2}, {prop, 50000, 4}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const Touchdown& t : aircraft) {
    const std::pair<const char*, Ends> after_0_m[] = {
        {"Climb", X}, {"Cruise", X}, {"Descend", X}, {"Takeoff", T}, {"Landing", L}};
    for (const auto& [after, ends] : after_0_m) {
      all.push_back({.name = "", .engine = t.engine, .ends = ends, .after = after,
                     .weight = t.weight, .engines = t.engines,
                     .independent = ends == T || ends == L});
    }
    for (int h = 5; h <= 115; h += 10) {
      all.push_back({.name = "", .engine = t.engine, .ends = A, .after = "Climb",
                     .descend_to = double(h), .descent_rate = -30, .weight = t.weight,
                     .engines = t.engines, .independent = h == 5});
    }
    for (const double h : {5.0, 55.0, 105.0}) {
      all.push_back({.name = "", .engine = t.engine, .ends = L, .after = "Landing",
                     .descend_to = h, .descent_rate = -30, .weight = t.weight,
                     .engines = t.engines});
    }
  }
  std::map<std::string, RecordPtr> engines;
  // The 5 s flights of the default mission, by engine and aircraft, with how they ended.
  std::map<std::string, std::pair<std::unique_ptr<MissionFlight>, StepResult>> at_5_s;
  std::deque<std::vector<SegmentPtr>> kept_segments;
  std::deque<std::optional<double>> kept_idle;
  std::map<std::string, int> touchdowns;  // of the Descends above the ground, by engine
  auto check = [&](const Case& c, MissionAnalysisApp* w, const RecordPtr& results) {
    const PerformanceLookup lookup = [w](double alt, double mach) {
      return w->_get_performance(alt, mach);
    };
    auto mission = [&c] {
      if (!*c.after) return testing_missions::default_mission();
      return std::vector<SegmentPtr>{designer_segment("Takeoff"),
                                     designer_segment("Climb", 3000),
                                     designer_segment("Descend", c.descend_to, c.descent_rate),
                                     designer_segment(c.after, c.after == std::string("Climb")
                                                                   ? 3000
                                                               : c.after == std::string("Cruise")
                                                                   ? 1000
                                                                   : 0),
                                     designer_segment("Cruise", 500),
                                     designer_segment("Descend", 500),
                                     designer_segment("Landing")};
    };
    auto fly = [&](double step) {
      kept_segments.push_back(mission());
      std::vector<SegmentPtr>& segments = kept_segments.back();
      SimParams p;
      p.initial_weight = c.weight;
      p.num_engines = c.engines;
      p.time_step = step;
      Flown f = fly_to_the_end(*results, p, segments, lookup, kept_idle.emplace_back(), 200000);
      return std::tuple{std::move(f.flight), f.last, f.input};
    };
    const std::vector<SegmentPtr> designed = mission();
    const std::optional<std::string> refusal = segments_problem(designed);
    EXPECT_EQ(refusal.has_value(), c.ends == Ends::Refused) << refusal.value_or("");
    auto [flight, last, input] = fly(c.step);
    ASSERT_TRUE(flight->finished());
    const MissionLog& log = flight->log();
    const std::size_t n = log.size();
    if (c.independent) expect_as_flown_independently(log, last.end, input);
    EXPECT_EQ(last.message.rfind("Out of the physical range", 0), std::string::npos);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const bool powered_roll =
          log.altitude[i] == 0 && log.velocity[i] > 1 && log.fuel_remaining[i] > 0;
      ASSERT_FALSE(powered_roll && log.segment[i].rfind("Takeoff/", 0) != 0 &&
                   log.segment[i].rfind("Landing/", 0) != 0)
          << "row " << i << ": " << log.segment[i] << " at " << log.velocity[i] << " m/s";
      ASSERT_LE(log.velocity[i], 400.0) << "row " << i;
    }
    // The same aircraft's default mission at 5 s, flown once.
    auto at_five_seconds = [&]() -> const std::pair<std::unique_ptr<MissionFlight>, StepResult>& {
      auto& flown = at_5_s[fmt::format("{}, {} kg, {} engines", c.engine, c.weight, c.engines)];
      if (!flown.first) std::tie(flown.first, flown.second, std::ignore) = fly(5);
      return flown;
    };
    const std::string touchdown_reason = fmt::format(
        "Touchdown: segment 3 (Descend) reached the ground at {} m/s, and segment 4 ({}) that "
        "follows cannot be flown from the runway.",
        text::fixed(log.velocity.back(), 1), c.after);
    switch (c.ends) {
      case Ends::AsAtFiveSeconds: {
        const auto& [reference, reference_end] = at_five_seconds();
        const MissionLog& log5 = reference->log();
        EXPECT_EQ(last.end, reference_end.end);
        EXPECT_EQ(last.message, reference_end.message);
        EXPECT_EQ(log.segment.back(), log5.segment.back());
        // The clock: every entry one step after the one before.
        for (std::size_t i = 1; i + 1 < n; ++i) {
          ASSERT_NEAR(log.time[i] - log.time[i - 1], c.step, 1e-9 * log.time[i]) << "row " << i;
        }
        // Over each logged step of the cruise the distance flown is the step at its speed.
        double worst = 0;
        std::size_t cruise_rows = 0;
        for (std::size_t i = 1; i < n; ++i) {
          if (log.segment[i] != "Cruise/" || log.segment[i - 1] != "Cruise/") continue;
          // Steady flight, where the mean of the two speeds is the speed flown.
          if (std::abs(log.velocity[i] - log.velocity[i - 1]) > 1e-4 * log.velocity[i] ||
              log.fuel_remaining[i] <= 0) {
            continue;
          }
          const double flown_m = (log.distance[i] - log.distance[i - 1]) * 1000;
          const double logged_m =
              (log.time[i] - log.time[i - 1]) * 0.5 * (log.velocity[i] + log.velocity[i - 1]);
          worst = std::max(worst, std::abs(flown_m / logged_m - 1));
          ++cruise_rows;
        }
        EXPECT_GT(cruise_rows, 10u);
        EXPECT_LT(worst, 1e-3);
        // Its segment ends overshoot by up to one step, as at 5 s.
        const double slack = std::max(c.step, 5.0) + 1e-3 * log5.time.back();
        EXPECT_NEAR(log.time.back(), log5.time.back(), slack);
        EXPECT_NEAR(log.distance.back(), log5.distance.back(), 1e-3 * log5.distance.back() + 2);
        break;
      }
      case Ends::EveryNthRow: {
        const auto& [reference, reference_end] = at_five_seconds();
        const MissionLog& log5 = reference->log();
        const auto k = static_cast<std::size_t>(c.step / 5);
        EXPECT_EQ(last.end, reference_end.end);
        EXPECT_EQ(last.message, reference_end.message);
        ASSERT_EQ(n, (log5.size() - 2) / k + 2);
        for (std::size_t i = 0; i + 1 < n; ++i) ASSERT_TRUE(same_row(log, i, log5, i * k)) << i;
        EXPECT_TRUE(same_row(log, n - 1, log5, log5.size() - 1));
        break;
      }
      case Ends::Refused:
        EXPECT_EQ(refusal.value_or(""),
                  fmt::format("Segment 3 (Descend) ends on the runway at 0 m, and segment 4 ({}) "
                              "cannot be flown from the runway: only a Takeoff or the Landing "
                              "can follow it.",
                              c.after));
        [[fallthrough]];
      case Ends::AtTheTouchdown:
        if (c.descend_to > 0 && last.end == StepEnd::Completed) {
          // It ended above the ground: from the Descend on, every row is in the air up to
          // the second Climb's end.
          const auto descend = std::find(log.segment.begin(), log.segment.end(), "Descend/");
          const auto cruise = std::find(descend, log.segment.end(), "Cruise/");
          ASSERT_NE(cruise, log.segment.end());
          for (auto k = descend; k != cruise; ++k) {
            const std::size_t row = std::size_t(k - log.segment.begin());
            ASSERT_GT(log.altitude[row], 0.0) << "row " << row << ": " << *k;
          }
          EXPECT_NE(std::find(descend, cruise, "Climb/"), cruise);
          break;
        }
        if (c.descend_to > 0) ++touchdowns[c.engine];
        EXPECT_EQ(last.end, StepEnd::Aborted);
        EXPECT_TRUE(last.logged);
        EXPECT_EQ(last.message, touchdown_reason);
        EXPECT_EQ(log.segment.back(), "Descend/");
        EXPECT_EQ(log.altitude.back(), 0.0);
        EXPECT_GT(log.velocity.back(), 50.0);
        EXPECT_GT(log.fuel_remaining.back(), 0.0);
        break;
      case Ends::TakesOff: {
        EXPECT_EQ(last.end, StepEnd::Completed) << last.message;
        EXPECT_EQ(log.segment.back(), "Landing/Braking");
        // After the Descend a ground roll, a rotation and a climb-out, within a minute.
        std::size_t descent_end = 0;
        while (descent_end < n && log.segment[descent_end] != "Descend/") ++descent_end;
        while (descent_end < n && log.segment[descent_end] == "Descend/") ++descent_end;
        ASSERT_LT(descent_end + 2, n);
        // Rolling from the speed it touched down at, it rotates in the same piece or later.
        EXPECT_TRUE(log.segment[descent_end] == "Takeoff/Ground Roll" ||
                    log.segment[descent_end] == "Takeoff/Climb Out")
            << log.segment[descent_end];
        std::size_t airborne = descent_end;
        while (airborne < n && log.segment[airborne] != "Takeoff/") ++airborne;
        ASSERT_LT(airborne, n);
        EXPECT_GE(log.altitude[airborne], 50.0);
        EXPECT_LT(log.time[airborne] - log.time[descent_end], 60.0);
        EXPECT_EQ(log.segment[airborne + 1], "Cruise/");
        break;
      }
      case Ends::Lands:
        EXPECT_EQ(last.end, StepEnd::Completed) << last.message;
        EXPECT_EQ(log.segment.back(), "Landing/Braking");
        EXPECT_LE(log.velocity.back(), 0.5);
        EXPECT_GT(log.fuel_remaining.back(), 0.0);
        break;
    }
  };
  for (const Case& c : all) {
    const std::string name =
        *c.name ? c.name
                : fmt::format("{}, Descend to {:g} m at {:g} m/s, then {}", c.engine, c.descend_to,
                              c.descent_rate, c.after);
    SCOPED_TRACE(name);
    RecordPtr& results = engines[c.engine];
    if (!results) results = solved(c.engine);
    MissionAnalysisApp* w = open(results);
    check(c, w, results);
    w->close();
  }
  // Of the Descends above the ground, some touch down on each aircraft.
  for (const Touchdown& t : aircraft) EXPECT_GT(touchdowns[t.engine], 0) << t.engine;
}

TEST_F(MissionRun, the_window_refuses_a_runway_climb_and_a_report_during_a_run_and_keeps_its_buttons) {
  // A user lays out Takeoff, Climb to 3,000 m, then presses Descend (to 0 m) and Climb: the
  // start is refused in the set-up box. A report asked for while a later run is going (or
  // paused) is refused, the workbook of the last run is still exported, and the action
  // buttons stay where they were whatever the status says, a long unbroken word included.
  MissionAnalysisApp* w = open(solved("Turbojet"));
  w->setWindowState(Qt::WindowNoState);
  w->resize(1280, 1024);
  w->show();
  w->set_step_interval(60000);  // no tick fires during the test
  QPushButton* const buttons[] = {w->run_button(), w->export_pdf_button(),
                                  w->export_excel_button(), w->pause_button()};
  auto places = [&] {
    for (int pass = 0; pass < 4; ++pass) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    std::vector<QRect> out;
    for (QPushButton* b : buttons) out.emplace_back(b->mapTo(w, QPoint(0, 0)), b->size());
    return out;
  };
  const std::vector<QRect> at_first = places();
  const int min_width = w->minimumSizeHint().width();

  w->_remove_segment(2);  // the Cruise
  w->_remove_segment(2);  // the Descend
  w->mission_segments()[1]->properties.set("end_altitude_m", 3000.0);
  for (const char* type : {"Descend", "Climb"}) {
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
      if (b->text() == type) b->click();
    }
  }
  ASSERT_EQ(w->mission_segments().size(), 5u);
  EXPECT_EQ(w->mission_segments()[2]->properties.number("end_altitude_m"), 0.0);
  w->run_button()->click();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "Simulation Error");
  EXPECT_EQ(dialogs_.shown[0].text.rfind(
                "An error occurred during setup: Segment 3 (Descend) ends on the runway at 0 m, "
                "and segment 4 (Climb) cannot be flown from the runway: only a Takeoff or the "
                "Landing can follow it.",
                0),
            0u)
      << dialogs_.shown[0].text;
  EXPECT_FALSE(w->simulation_running);
  EXPECT_EQ(places(), at_first);
  dialogs_.shown.clear();

  // A first run without fuel ends at once; a second one, with fuel, keeps going.
  w->_remove_segment(3);
  set_input("initial_fuel", "0");
  w->run_button()->click();
  ASSERT_FALSE(w->simulation_running);
  ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.shown[0].text;
  EXPECT_GT(w->results_label()->text().count('\n'), 5);
  EXPECT_EQ(places(), at_first);
  set_input("initial_fuel", "22500");
  w->run_button()->click();
  ASSERT_TRUE(w->simulation_running);
  EXPECT_EQ(w->results_label()->text().toStdString(), "Simulation in progress...");
  EXPECT_EQ(places(), at_first);
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("mission.pdf").toStdString();
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    if (paused) w->pause_button()->click();
    dialogs_.file_answer = pdf;
    w->export_pdf_button()->click();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, dialogs::MessageKind::Warning);
    EXPECT_EQ(dialogs_.shown[0].title, "Simulation Running");
    EXPECT_EQ(dialogs_.shown[0].text,
              "A mission simulation is running. Generate the report when it has ended: the "
              "report describes one whole run.");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(pdf)));
    dialogs_.shown.clear();
  }
  // The workbook holds the last finished run: its two rows.
  const std::string xlsx = dir.filePath("mission.xlsx").toStdString();
  dialogs_.file_answer = xlsx;
  w->export_excel_button()->click();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "Success");
  const auto dump = test::openpyxl_dump(xlsx);
  EXPECT_EQ(dump["sheets"][0]["rows"].size(), 3u);  // heading, start, the step that stopped
  dialogs_.shown.clear();

  // A status far wider than the panel neither widens the window nor moves the buttons.
  w->results_label()->setText(QString(309, '9'));
  EXPECT_EQ(places(), at_first);
  EXPECT_EQ(w->minimumSizeHint().width(), min_width);
  EXPECT_EQ(w->width(), 1280);
  w->close();
}

TEST_F(MissionRun, the_window_workbook_and_report_say_why_the_mission_ended) {
  // Run from the window: the status names the reason, the fuel box tells a dry tank on the
  // runway from a glide, and the report's first page (poppler) and the workbook's "Mission
  // Summary" sheet (openpyxl) carry the reason.
  struct Case {
    const char* name;
    const char* engine;
    const char* fuel;
    bool drop_descend;
    const char* reason;
    const char* fuel_box;  // a prefix
  };
  const Case cases[] = {
      {"turboprop defaults", "Turboprop", "22500", false,
       "Take-off not possible: the ground roll levels off at 35.9 m/s, below the rotation speed "
       "of 80.0 m/s (thrust below drag and friction).",
       "Remaining Fuel:\n"},
      {"turbofan without fuel", "Turbofan", "0", false,
       "Fuel exhausted: the aircraft came to rest without fuel.",
       "Caution! Fuel Empty:\nEngines Stopped!"},
      {"turbofan gliding into the landing", "Turbofan", "22500", true,
       "Fuel exhausted: the aircraft came to rest without fuel.",
       "Caution! Fuel Empty:\nAircraft Gliding!"},
  };
  // pdftotext breaks long lines: compare with every run of blanks as one space.
  auto words = [](std::string text) {
    return QString::fromStdString(text).simplified().toStdString();
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MissionAnalysisApp* w = open(solved(c.engine));
    w->set_step_interval(0);
    w->hide();
    set_input("initial_fuel", c.fuel);
    if (c.drop_descend) w->_remove_segment(3);
    ASSERT_EQ(w->mission_segments().size(), c.drop_descend ? 4u : 5u);
    w->run_button()->click();
    ASSERT_TRUE(test::wait_until([w] { return !w->simulation_running; }, 300000));
    ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.shown[0].text;
    const std::string label = w->results_label()->text().toStdString();
    EXPECT_EQ(
        label.rfind(std::string("Mission Aborted.\n") + c.reason + "\n\nMission Summary:\n", 0), 0u)
        << label;
    EXPECT_EQ(w->fuel_text->text.rfind(c.fuel_box, 0), 0u) << w->fuel_text->text;

    const auto [first_page, totals] = save_reports(w, dir);
    EXPECT_NE(words(first_page).find(std::string("Mission aborted. ") + c.reason),
              std::string::npos)
        << first_page;
    ASSERT_EQ(totals.size(), 7u);
    EXPECT_EQ(totals[5], test::Json({"Outcome", "Aborted"}));
    EXPECT_EQ(totals[6], test::Json({"Reason", c.reason}));
    w->close();
  }
}

TEST_F(MissionRun, inputs_that_cannot_be_flown_get_the_set_up_box) {
  // Each refusal names the field (a text that is no number is named itself).
  struct Case {
    const char* key;
    const char* text;
    const char* named;
  };
  const Case cases[] = {{"time_step", "0", "Report Time Step"},
                        {"time_step", "-5", "Report Time Step"},
                        {"time_step", "1e6", "Report Time Step"},
                        {"time_step", "0.05", "Report Time Step"},
                        {"time_step", "1e-300", "Report Time Step"},
                        {"num_engines", "nan", "Number of Engines"},
                        {"num_engines", "0", "Number of Engines"},
                        {"num_engines", "3e9", "Number of Engines"},
                        {"num_engines", "2147483648", "Number of Engines"},
                        {"num_engines", "1e9", "Number of Engines"},
                        {"num_engines", "1001", "Number of Engines"},
                        {"initial_weight", "0", "Initial Gross Weight"},
                        {"initial_weight", "-75000", "Initial Gross Weight"},
                        {"initial_weight", "22500", "Initial Gross Weight"},
                        {"initial_weight", "1e308", "Initial Gross Weight must be at most 10,000,000 kg."},
                        {"initial_fuel", "-1", "Initial Fuel on Board"},
                        {"ld_ratio", "0", "Lift-to-Drag Ratio"},
                        {"ld_ratio", "0.5", "Lift-to-Drag Ratio"},
                        {"initial_fuel", "abc", "'abc'"},
                        {"takeoff_acceleration_g", "", "''"}};
  MissionAnalysisApp* w = open(solved("Turbojet"));
  for (const auto& [key, text, named] : cases) {
    SCOPED_TRACE(std::string(key) + " = '" + text + "'");
    dialogs_.shown.clear();
    set_input(key, text);
    w->run_button()->click();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].title, "Simulation Error");
    EXPECT_EQ(dialogs_.shown[0].text.rfind("An error occurred during setup: ", 0), 0u);
    EXPECT_NE(dialogs_.shown[0].text.find(named), std::string::npos) << dialogs_.shown[0].text;
    EXPECT_FALSE(w->simulation_running);
    EXPECT_FALSE(w->sim_params().has_value());
    EXPECT_TRUE(w->run_button()->isEnabled());
    set_input("time_step", "5");
    set_input("num_engines", "2");
    set_input("ld_ratio", "17.0");
    set_input("initial_weight", "75000");
    set_input("initial_fuel", "22500");
    set_input("takeoff_acceleration_g", "0.25");
  }
  // A thousand engines fly, out of the physical range within the first steps, and the run
  // ends there; the shortest report step flies.
  dialogs_.shown.clear();
  set_input("num_engines", "1000");
  w->set_step_interval(0);
  w->run_button()->click();
  ASSERT_TRUE(test::wait_until([w] { return !w->simulation_running; }, 60000));
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_LE(w->flight()->log().size(), 5u);
  EXPECT_EQ(w->results_label()->text().toStdString().rfind(
                "Mission Aborted.\nOut of the physical range: the speed reached ", 0),
            0u)
      << w->results_label()->text().toStdString();
  set_input("num_engines", "2");
  set_input("time_step", "0.1");
  w->set_step_interval(60000);
  w->run_button()->click();
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_TRUE(w->simulation_running);
  w->close();
}

TEST_F(MissionRun, a_segment_setting_that_is_not_finite_stops_the_start) {
  MissionAnalysisApp* w = open(solved("Turbofan"));
  w->mission_segments()[1]->properties.set("climb_rate_ms", std::nan(""));
  w->run_button()->click();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "Simulation Error");
  EXPECT_NE(dialogs_.shown[0].text.find("Segment 2 (Climb): 'climb_rate_ms' is nan"),
            std::string::npos)
      << dialogs_.shown[0].text;
  EXPECT_FALSE(w->simulation_running);
  EXPECT_EQ(w->flight(), nullptr);
}

TEST_F(MissionRun, a_descending_climb_command_flies_level_until_the_fuel_is_gone) {
  // On the default turbofan a climb commanded at -5 m/s holds its height: it never touches
  // down with fuel on board, and the mission ends for want of fuel.
  MissionAnalysisApp* w = open(solved("Turbofan"));
  w->set_step_interval(0);
  w->hide();
  w->mission_segments()[1]->properties.set("climb_rate_ms", -5.0);
  w->run_button()->click();
  ASSERT_TRUE(test::wait_until([w] { return !w->simulation_running; }, 300000));
  const MissionLog& log = w->flight()->log();
  double climb_floor = 1e9;
  for (std::size_t i = 1; i < log.size(); ++i) {
    if (log.segment[i] == "Climb/" && log.fuel_remaining[i] > 0) {
      climb_floor = std::min(climb_floor, log.altitude[i]);
    }
  }
  EXPECT_GE(climb_floor, 50.0);
  EXPECT_EQ(w->results_label()->text().toStdString().rfind(
                "Mission Aborted.\nFuel exhausted: the aircraft came to rest without fuel.", 0),
            0u);
  w->close();
}

TEST_F(MissionRun, pause_and_resume_keep_one_pending_tick) {
  MissionAnalysisApp* w = open(solved("Turbojet"));
  w->set_step_interval(60000);  // no tick fires during the test
  w->run_button()->click();
  ASSERT_EQ(w->flight()->log().size(), 2u);
  ASSERT_TRUE(w->step_timer()->isActive());
  // One step burns a few kg of the 22500: whole kilograms, grouped by thousands.
  EXPECT_TRUE(QRegularExpression("^Remaining Fuel:\n22,4\\d\\d kg$")
                  .match(QString::fromStdString(w->fuel_text->text))
                  .hasMatch())
      << w->fuel_text->text;
  QTimer* const timer = w->step_timer();
  for (std::size_t round = 0; round < 3; ++round) {
    w->pause_button()->click();
    EXPECT_EQ(w->pause_button()->text(), "Resume");
    EXPECT_FALSE(w->step_timer()->isActive());
    w->run_button()->click();  // disabled during a run: nothing happens
    w->pause_button()->click();
    EXPECT_EQ(w->pause_button()->text(), "Pause");
    EXPECT_EQ(w->flight()->log().size(), 3 + round);  // one step at once per resume
    EXPECT_TRUE(w->step_timer()->isActive());
    EXPECT_EQ(w->step_timer(), timer);  // restarted, never a second one
  }
  w->close();
  EXPECT_FALSE(w->simulation_running);
  EXPECT_FALSE(w->step_timer() && w->step_timer()->isActive());
}

}  // namespace
}  // namespace orv::mission_analysis
