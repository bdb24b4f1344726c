// Tests of the mission window's run: the default mission flown on solver results, bad inputs,
// pause and resume on the one step timer, and closing during a run.
#include "mission/mission_analysis.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "windows/window_test_support.h"

namespace orv::mission_analysis {
namespace {

RecordPtr solved(const std::string& engine) {
  if (engine == "Turbojet") {
    return std::make_shared<Record>(
        turbojet_engine_calculations::run_analysis(solver_defaults::turbojet(), ConsoleWriter{}));
  }
  return std::make_shared<Record>(
      turbofan_engine_calculations::run_analysis(solver_defaults::turbofan(), ConsoleWriter{}));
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
  struct Case {
    const char* engine;
    const char* label_start;
    const char* distance;
    std::size_t rows;
  };
  const Case cases[] = {
      {"Turbofan",
       "Mission Summary:\n - Total Distance (km): 3428.59\n - Total Time (hours): 3.96\n"
       " - Total Fuel Burned (kg): 21786.82\n",
       "3428.59", 2852},
      {"Turbojet",
       "Mission Aborted.\nFuel exhausted: the aircraft came to rest without fuel.\n\n"
       "Mission Summary:\n - Total Distance (km): 2324.10\n",
       "2324.10", 0},
  };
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
    if (c.rows) EXPECT_EQ(w->flight()->log().size(), c.rows);
    // The weight never falls below the empty weight.
    EXPECT_GE(w->flight()->log().weight.back(), 75000.0 - 22500.0);
    w->close();
  }
}

TEST_F(MissionRun, inputs_that_cannot_be_flown_get_the_set_up_box) {
  const std::pair<const char*, const char*> cases[] = {
      {"time_step", "0"},     {"time_step", "-5"},     {"time_step", "1e6"},
      {"num_engines", "nan"}, {"num_engines", "0"},    {"ld_ratio", "0"},
      {"ld_ratio", "0.5"},    {"initial_fuel", "abc"}, {"takeoff_acceleration_g", ""}};
  MissionAnalysisApp* w = open(solved("Turbojet"));
  for (const auto& [key, text] : cases) {
    SCOPED_TRACE(std::string(key) + " = '" + text + "'");
    dialogs_.shown.clear();
    set_input(key, text);
    w->run_button()->click();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].title, "Simulation Error");
    EXPECT_EQ(dialogs_.shown[0].text.rfind("An error occurred during setup: ", 0), 0u);
    EXPECT_FALSE(w->simulation_running);
    EXPECT_FALSE(w->sim_params().has_value());
    EXPECT_TRUE(w->run_button()->isEnabled());
    set_input("time_step", "5");
    set_input("num_engines", "2");
    set_input("ld_ratio", "17.0");
    set_input("initial_fuel", "22500");
    set_input("takeoff_acceleration_g", "0.25");
  }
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
