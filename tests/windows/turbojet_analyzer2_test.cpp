// Offscreen tests of the turbojet analysis window on the shared window base.
#include "windows/turbojet_analyzer2.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/cancel.h"
#include "core/error.h"
#include "core/log.h"
#include "figures/widgets/figure_window.h"
#include "platform/workers.h"
#include "solvers/default_inputs.h"
#include "window_test_support.h"
#include "windows/calculation_progress_popup.h"
#include "windows/engine_diagram.h"

namespace orv::windows {
namespace {

using orv::test::any_result_button_enabled;
using orv::test::console;
using orv::test::pump;
using orv::test::run_to_end;
using orv::test::status;
using orv::test::status_style;
using orv::test::wait_until;

// The 28 inputs in form order with the numbers their default texts stand for.
const std::vector<std::pair<std::string, double>> kDefaultInputs =
    orv::test::numbers_of(solver_defaults::turbojet());

// A solver test double: records its calls, writes console lines, may hold until released (or,
// with `stoppable`, until a stop is requested, as the real solvers end between grid points)
// and may throw.
struct FakeSolver {
  // Guards the plain fields shared by the test and the worker. The call counter is atomic instead,
  // because it is raised outside the lock.
  std::mutex m;
  // The _any variant is needed because its wait can take a stop token; std::condition_variable has
  // no such overload.
  std::condition_variable_any cv;
  // Tests set this before the click, when no worker exists yet, and clear it through release()
  // once a worker may be waiting on it.
  bool hold = false;
  bool stoppable = false;
  bool started = false;
  bool saw_stop = false;
  std::atomic<int> calls{0};
  std::thread::id thread;
  Record received;
  std::vector<std::string> lines = {"--- Starting Turbojet Analysis Calculations ---\n",
                                    "Completed Altitude: 0.0 m\n",
                                    "--- Main Analysis Loop Completed ---\n"};
  // Written after the hold ends, which lets a test produce console output from a worker whose
  // window is already closed.
  std::vector<std::string> lines_after_release;
  std::string error;       // thrown as ValueError when set
  double thrust = 1000.0;  // every cell of F_total

  // The flag changes under the mutex the worker waits with, so the wake-up cannot fall between the
  // worker's check of the flag and its going to sleep.
  void release() {
    std::lock_guard lock(m);
    hold = false;
    cv.notify_all();
  }
  bool has_started() {
    std::lock_guard lock(m);
    return started;
  }
  bool has_seen_stop() {
    std::lock_guard lock(m);
    return saw_stop;
  }

  // Runs in a fixed order: record the call, write `lines`, wait while `hold` is set, write
  // `lines_after_release`, then throw or return. A test places its action in the middle by setting
  // `hold` and waiting for has_started().
  static Solver bind(const std::shared_ptr<FakeSolver>& self) {
    return [self](const Record& p, const ConsoleWriter& console, std::stop_token stop) {
      {
        std::unique_lock lock(self->m);
        self->thread = std::this_thread::get_id();
        self->received = p;
        // Set before the first console line, so has_started() does not mean that any line has been
        // written; a test that needs the lines must wait for the console as well.
        self->started = true;
      }
      ++self->calls;
      // The lock is not held while writing, so the test thread can ask has_started() in the
      // meantime without waiting for all the lines.
      for (const auto& line : self->lines) console(line);
      {
        std::unique_lock lock(self->m);
        if (self->stoppable) {
          // Returns when the hold ends or a stop is requested, whichever comes first. The stop
          // wakes the wait by itself, without a notify from release().
          self->cv.wait(lock, stop, [&] { return !self->hold; });
          // Tells the two ways out of the wait apart: a run that was just released, with no stop
          // requested, leaves this false.
          self->saw_stop = stop.stop_requested();
          throw_if_stopped(stop);
        } else {
          self->cv.wait(lock, [&] { return !self->hold; });
        }
      }
      for (const auto& line : self->lines_after_release) console(line);
      // Thrown after all lines are written, so a failed run still shows the solver's output above
      // the error block.
      if (!self->error.empty()) throw ValueError(self->error);
      Record r;
      // With NaN as thrust no cell of the sweep is solved, which the window has to report as a
      // warning and not as a success.
      r.set("F_total", Array({2, 2}, self->thrust));
      r.set("Fixed_A_throat_engine", 0.25);
      return r;
    };
  }
};

// What the window's completion callback received, kept by the fixture so that a test can check the
// number of calls, the thread and the state of the buttons at that moment.
struct Handover {
  int calls = 0;
  RecordPtr results;
  std::string analyzer_type;
  bool on_ui_thread = false;
  bool buttons_enabled_before = false;
};

class TurbojetWindowTest : public orv::test::MasterWindowTest {
 protected:
  // A test that leaves early on a failed ASSERT may still have its solver on hold. Releasing it
  // first lets that worker end before the base class takes the fixture down.
  void TearDown() override {
    solver_->release();
    MasterWindowTest::TearDown();
  }

  // The window is bound to the double that solver_ points to at this moment. Replacing solver_
  // later affects windows opened afterwards, not this one.
  TurbojetAnalysisApp* open_window() {
    auto cb = [this](const RecordPtr& results, const std::string& type) {
      ++handover_.calls;
      handover_.results = results;
      handover_.analyzer_type = type;
      handover_.on_ui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
      // The lookup by type finds the one window of the run; the test that reads the button state
      // opens a single window.
      auto* w = master_->findChild<TurbojetAnalysisApp*>();
      // Read inside the callback, so true proves the order: the window enables its buttons first
      // and hands the record over afterwards.
      handover_.buttons_enabled_before =
          w && w->run_button()->isEnabled() && w->show_plots_button()->isEnabled() &&
          w->generate_nozzle_button()->isEnabled() && w->export_button()->isEnabled();
    };
    return new TurbojetAnalysisApp(master_, cb, FakeSolver::bind(solver_));
  }

  std::shared_ptr<FakeSolver> solver_ = std::make_shared<FakeSolver>();
  Handover handover_;
};

TEST_F(TurbojetWindowTest, fresh_window_shows_the_defaults_and_the_ready_state) {
  auto* w = open_window();
  EXPECT_EQ(w->windowTitle().toStdString(), "Turbojet Engine Analysis Setup");
  // Ends the test on a wrong count, since the loop below indexes the parameters, the texts and
  // kDefaultInputs together.
  ASSERT_EQ(w->params().size(), 28u);
  // Compared as text, not as numbers: "0.90" and "1e-4" must appear in the form exactly as spelled
  // here.
  const std::vector<std::string> texts = {"8",     "1700",  "0.96", "0.95", "0.86", "0.99", "0.97",
                                          "0.90",  "0.98",  "0.5",  "0.05", "1.2",  "0",    "1000",
                                          "12000", "80000", "5000", "0.9",  "1.2",  "0.5",  "0.5",
                                          "0.85",  "1e-4",  "500",  "0.1",  "100",  "287",  "43e6"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(kDefaultInputs[i].first);
    EXPECT_EQ(w->params()[i].first, kDefaultInputs[i].first);
    EXPECT_EQ(w->params()[i].second->text().toStdString(), texts[i]);
  }
  EXPECT_EQ(status(w), "Ready. Adjust parameters and click 'Run Analysis'.");
  EXPECT_TRUE(w->run_button()->isEnabled());
  EXPECT_FALSE(any_result_button_enabled(w));
  EXPECT_TRUE(w->console_output()->isReadOnly());
  EXPECT_EQ(console(w),
            "Turbojet GUI Initialized. Console output will appear here.\n"
            "Station Numbers (Conceptual): 0:Amb, (1:DiffIn), 2:CompIn, 3:CombIn, 4:TurbIn, "
            "5:NozIn, 6:NozEx\n"
            "Array Indices:              St0 St2 St3 St4 St5 St6\n");
  // Even before any run results() points to a record, an empty one, so it can be dereferenced
  // without a null check.
  EXPECT_TRUE(w->results()->empty());
  EXPECT_EQ(w->parentWidget(), master_.data());
  // The master owns it as parent, yet it is a window of its own and not embedded in the master.
  EXPECT_TRUE(w->isWindow());
}

TEST_F(TurbojetWindowTest, default_run_ends_green_and_hands_over_once_on_the_ui_thread) {
  auto* w = open_window();
  run_to_end(w);
  ASSERT_TRUE(wait_until([&] { return handover_.calls > 0; }));
  // Waiting for the first call alone would miss a second one; the extra 50 ms let it arrive before
  // the count is checked.
  pump(50);
  EXPECT_EQ(handover_.calls, 1);
  EXPECT_EQ(handover_.analyzer_type, "Turbojet");
  EXPECT_TRUE(handover_.on_ui_thread);
  EXPECT_TRUE(handover_.buttons_enabled_before);
  EXPECT_NE(solver_->thread, std::this_thread::get_id());
  // The main window gets the very record the window holds.
  EXPECT_EQ(handover_.results.get(), w->results().get());

  const Record& r = *w->results();
  EXPECT_EQ(r.text("analyzer_type"), "Turbojet");
  EXPECT_DOUBLE_EQ(r.number("Fixed_A_throat_engine"), 0.25);
  const Record& inputs = r.record("input_parameters");
  // The record keeps the very numbers the solver was given, so an export or a plot can be traced
  // back to its inputs.
  EXPECT_EQ(inputs, solver_->received);
  ASSERT_EQ(inputs.size(), kDefaultInputs.size());
  std::size_t i = 0;
  for (const auto& [key, value] : inputs) {
    SCOPED_TRACE(kDefaultInputs[i].first);
    EXPECT_EQ(std::get<std::string>(key), kDefaultInputs[i].first);
    EXPECT_EQ(std::get<double>(value), kDefaultInputs[i].second);
    ++i;
  }

  EXPECT_EQ(status(w), "Analysis complete. Click \"Show Plots\" or \"Export\".");
  EXPECT_EQ(status_style(w), "color: green;");
  // The greeting of the fresh window is gone: here a run begins with a cleared console, and its
  // start line is the first text.
  EXPECT_EQ(console(w),
            "--- Starting Turbojet Analysis (Threaded) ---\n"
            "--- Starting Turbojet Analysis Calculations ---\n"
            "Completed Altitude: 0.0 m\n"
            "--- Main Analysis Loop Completed ---\n"
            "--- Turbojet Analysis Complete ---\n");
  EXPECT_TRUE(w->run_button()->isEnabled());
  EXPECT_TRUE(w->show_plots_button()->isEnabled());
  EXPECT_TRUE(w->generate_nozzle_button()->isEnabled());
  EXPECT_TRUE(w->export_button()->isEnabled());
}

// Fields are checked in form order and the first failure ends the attempt, before any worker or
// popup exists. The texts include near misses such as a decimal comma, a hexadecimal number and a
// number followed by its unit.
TEST_F(TurbojetWindowTest, first_bad_field_is_reported_and_starts_nothing) {
  struct Case {
    std::string key;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"OPR", "abc", "OPR: could not convert 'abc' to a number"},
      {"LHV", "", "LHV: could not convert '' to a number"},
      {"mach_step", "1,3", "mach_step: could not convert '1,3' to a number"},
      {"alt_end", "0x10", "alt_end: could not convert '0x10' to a number"},
      {"R", "287 J", "R: could not convert '287 J' to a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = '" + c.text + "'");
    auto* w = open_window();
    w->entry(c.key)->setText(QString::fromStdString(c.text));
    // LHV is the last field of the form, so in the other cases its bad text must stay unmentioned;
    // in its own case it is left as the case set it.
    if (c.key != "LHV") w->entry("LHV")->setText("also bad");  // a later field: not reported
    w->run_button()->click();
    pump(20);
    EXPECT_EQ(console(w),
              "--- Starting Turbojet Analysis (Threaded) ---\nInput Error: " + c.message + "\n");
    EXPECT_EQ(status(w), c.message);
    EXPECT_EQ(status_style(w), "color: red;");
    // The refusal must give the button back, or the user could not correct the field and try
    // again.
    EXPECT_TRUE(w->run_button()->isEnabled());
    EXPECT_FALSE(any_result_button_enabled(w));
    EXPECT_EQ(w->progress_popup(), nullptr);
    EXPECT_TRUE(w->results()->empty());
    w->close();
  }
  // A worker started by mistake would have finished after this, so the zero count below cannot be
  // just a matter of timing.
  workers::join_all();
  EXPECT_EQ(solver_->calls.load(), 0);
}

// The form judges whether a text is a number, not whether the number makes sense: surrounding
// blanks are accepted, and -2, infinity and NaN go on to the solver as a pressure ratio.
TEST_F(TurbojetWindowTest, texts_that_parse_reach_the_solver_unchecked) {
  struct Case {
    std::string text;
    double value;
  };
  const std::vector<Case> cases = {
      {" 8 ", 8},   {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"nan", NAN}, {"1E3", 1000},
      {"+.5", 0.5}, {"-2", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    auto* w = open_window();
    w->entry("OPR")->setText(QString::fromStdString(c.text));
    run_to_end(w);
    const double got = solver_->received.number("OPR");
    // NaN is unequal to itself, so the comparison in the other branch would fail even for the
    // right value.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.value);
    }
    w->close();
  }
}

TEST_F(TurbojetWindowTest, solver_error_is_shown_in_red_and_not_handed_over) {
  solver_->error = "All Ax/A0 must be positive.";
  auto* w = open_window();
  // "0" is a valid number and passes the form. The double throws its preset error whatever the
  // value is; the entry just makes the case realistic.
  w->entry("area_ratio_A3A0")->setText("0");
  // Has to exist before the run, because the "Thread Error" line goes to standard output while the
  // worker's failure is handled.
  log::Capture captured;
  run_to_end(w);
  pump(20);
  const std::string out = captured.out();
  EXPECT_NE(out.find("Thread Error: All Ax/A0 must be positive.\n"), std::string::npos) << out;
  EXPECT_EQ(status(w), "Error: All Ax/A0 must be positive.");
  EXPECT_EQ(status_style(w), "color: red;");
  const std::string text = console(w);
  // The error block follows the solver's own lines after an empty line and does not replace them.
  EXPECT_NE(text.find("--- Main Analysis Loop Completed ---\n\n--- ANALYSIS ERROR ---\n"
                      "Error: All Ax/A0 must be positive.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(handover_.calls, 0);
  EXPECT_TRUE(w->results()->empty());
  EXPECT_TRUE(w->run_button()->isEnabled());
  EXPECT_FALSE(any_result_button_enabled(w));
}

TEST_F(TurbojetWindowTest, bad_input_after_a_success_leaves_no_results) {
  auto* w = open_window();
  run_to_end(w);
  ASSERT_FALSE(w->results()->empty());
  // Shares the first run's record with the callback. The window must put a new empty record in its
  // place: clearing the shared one would also empty what was handed over.
  const RecordPtr first = w->results();
  w->entry("OPR")->setText("eight");
  w->run_button()->click();
  pump(20);
  // A failed attempt drops the older success too, so the form and the results on offer cannot
  // disagree.
  EXPECT_TRUE(w->results()->empty());
  EXPECT_FALSE(any_result_button_enabled(w));
  // The record handed over earlier stays as it was.
  EXPECT_EQ(first->text("analyzer_type"), "Turbojet");
  EXPECT_EQ(handover_.calls, 1);
}

TEST_F(TurbojetWindowTest, popup_holds_the_grab_during_a_run_and_goes_after) {
  // Keeps the run from ending, so that the popup can be examined for as long as the checks take.
  solver_->hold = true;
  auto* w = open_window();
  w->run_button()->click();
  ASSERT_TRUE(wait_until([&] { return solver_->has_started(); }));
  // The popup deletes itself some time after the run, so the test must not keep a plain pointer to
  // it.
  QPointer<CalculationProgressPopup> popup = w->progress_popup();
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(popup->windowTitle().toStdString(), "Calculating...");
  EXPECT_EQ(popup->size(), QSize(300, 150));
  EXPECT_EQ(popup->label()->text().toStdString(), "Running Engine Analysis...\nPlease Wait.");
  EXPECT_EQ(popup->progressbar()->maximum(), 0);  // indeterminate
  EXPECT_FALSE(w->run_button()->isEnabled());
  EXPECT_EQ(status(w), "Running analysis...");
  EXPECT_EQ(status_style(w), "color: #3366CC;");
  // The popup refuses the close request while the run goes on; otherwise the user could reach the
  // window behind it, which is blocked by the popup's modality.
  popup->close();  // the user cannot close it
  EXPECT_TRUE(popup->isVisible());

  solver_->release();
  ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }));
  // Hidden with the notice; under load its deletion 500 ms later may already have run.
  EXPECT_TRUE(popup.isNull() || !popup->isVisible());
  // The longer limit of 10 s covers the delayed deletion on a busy machine.
  EXPECT_TRUE(wait_until([&] { return popup.isNull(); }, 10000));
}

TEST_F(TurbojetWindowTest, closing_mid_run_neither_crashes_nor_hands_over) {
  // Closed while the solver still runs, and closed after the worker posted its last calls
  // but before they ran.
  for (const bool close_before_worker_ends : {true, false}) {
    SCOPED_TRACE(close_before_worker_ends ? "closed during the run" : "closed with posts queued");
    // Every pass gets its own double, since the first one has already been released and has
    // recorded its run.
    solver_ = std::make_shared<FakeSolver>();
    solver_->hold = true;
    solver_->lines_after_release = {"Completed Altitude: 1000.0 m\n"};
    auto* raw = new TurbojetAnalysisApp(
        master_, [this](const RecordPtr&, const std::string&) { ++handover_.calls; },
        FakeSolver::bind(solver_));
    // A closed window deletes itself, so the raw pointer may not be used after close(); this one
    // turns null and shows that the deletion took place.
    QPointer<TurbojetAnalysisApp> w = raw;
    w->run_button()->click();
    ASSERT_TRUE(wait_until([&] { return solver_->has_started(); }));
    // has_started() turns true before the first line is written. Waiting for this line puts the
    // console output of the first phase behind us before the capture begins.
    EXPECT_TRUE(wait_until(
        [&] { return console(w).find("Completed Altitude: 0.0 m\n") != std::string::npos; }));

    log::Capture captured;
    if (close_before_worker_ends) {
      // The window is gone before the worker goes on, so the late line is written for a window
      // that no longer exists.
      w->close();
      EXPECT_TRUE(wait_until([&] { return w.isNull(); }));
      solver_->release();
      workers::join_all();
    } else {
      solver_->release();
      workers::join_all();  // the late line and the completion notice wait in the queue
      // No event has run since the worker ended, so its posts are still waiting; when pump()
      // delivers them, the window has already been closed.
      w->close();
    }
    pump(50);
    const std::string err = captured.err();
    EXPECT_TRUE(w.isNull());
    // Both passes must divert the late line to standard error. Of the two line breaks one belongs
    // to the line and the other is added by the log.
    EXPECT_NE(err.find("Internal Console Log: Completed Altitude: 1000.0 m\n\n"), std::string::npos)
        << err;
    EXPECT_EQ(handover_.calls, 0);
  }
}

TEST_F(TurbojetWindowTest, closing_the_window_or_the_program_stops_the_run_at_once) {
  // The solver double holds until a stop is requested, as the real solvers end between grid
  // points; without a stop it would hold until the fixture releases it.
  enum class End { close_window, end_program };
  for (const End end : {End::close_window, End::end_program}) {
    SCOPED_TRACE(end == End::close_window ? "window closed" : "program ends");
    solver_ = std::make_shared<FakeSolver>();
    solver_->hold = true;
    // The double now waits with the stop token, so a stop alone can end it while `hold` stays set.
    solver_->stoppable = true;
    QPointer<TurbojetAnalysisApp> w = open_window();
    w->run_button()->click();
    ASSERT_TRUE(wait_until([&] { return solver_->has_started(); }));

    // Kept in an optional so that the capture can end before the checks begin, while `err` keeps
    // its text.
    std::optional<log::Capture> captured(std::in_place);
    std::atomic<bool> joined{false};
    std::thread ender;
    if (end == End::close_window) {
      w->close();
    } else {
      // What main does after the event loop, with the window still open.
      ender = std::thread([&] {
        // This call blocks until the workers have ended. On a thread of its own it leaves the test
        // free to give up after 10 s and release the solver, so a stop that fails gives a failed
        // check and not a hang.
        workers::stop_and_join_all();
        joined = true;
      });
    }
    const bool stopped = wait_until([&] { return workers::running() == 0; }, 10000);
    solver_->release();  // lets a run that did not stop end, so that the test goes on
    // Joined before `joined` is read and before the thread object goes out of scope, as destroying
    // a joinable std::thread terminates the program.
    if (ender.joinable()) ender.join();
    workers::join_all();
    pump(20);
    const std::string err = captured->err();
    captured.reset();
    EXPECT_TRUE(stopped);
    // Separates a run that ended on the stop from one that ended because of the release above.
    EXPECT_TRUE(solver_->has_seen_stop());
    EXPECT_EQ(handover_.calls, 0);
    EXPECT_EQ(err.find("Analysis Complete"), std::string::npos) << err;
    if (end == End::end_program) {
      EXPECT_TRUE(joined.load());
      // Ending the program does not close the window. It is still there after the queue has run,
      // but it shows neither a completion line nor enabled result buttons.
      ASSERT_TRUE(w);
      EXPECT_FALSE(any_result_button_enabled(w));
      EXPECT_EQ(console(w).find("--- Turbojet Analysis Complete ---"), std::string::npos);
      w->close();
    }
    EXPECT_TRUE(wait_until([&] { return w.isNull(); }));
  }
}

// Each warning text carries its own altitude and Mach number, so no two are equal. The window must
// therefore count them by kind: 20 of each are shown, and the others are just counted.
TEST_F(TurbojetWindowTest, a_sweep_in_which_every_point_warns_keeps_the_console_small) {
  // 1000 altitudes of 100 points, each point with two warnings of different kinds.
  constexpr int kAltitudes = 1000;
  constexpr int kPoints = 100;
  std::vector<std::string> lines;
  std::string shown;  // what the console keeps of them
  int shown_mdot = 0;
  int shown_turbine = 0;
  for (int i = 0; i < kAltitudes; ++i) {
    for (int j = 0; j < kPoints; ++j) {
      const std::string at = "Alt=" + std::to_string(i * 10) + ", M0=0." + std::to_string(j);
      const std::string mdot = "Warn [St0 Mdot, " + at + "]: Invalid mdot (nan). Skipping point.\n";
      const std::string turbine =
          "Warn [St5 Tt Iter, " + at + "]: Turbine Tt5 did not converge. Using 1234.5K\n";
      lines.push_back(mdot);
      lines.push_back(turbine);
      // Builds the expected text: the first 20 of both kinds all fall in altitude 0, points 0 to
      // 19, in alternating order. Later altitudes add just their "Completed" line.
      if (shown_mdot++ < 20) shown += mdot;
      if (shown_turbine++ < 20) shown += turbine;
    }
    lines.push_back("Completed Altitude: " + std::to_string(i * 10) + " m\n");
    // Progress lines are not warnings and stay complete, all 1000 of them.
    shown += lines.back();
  }
  // For each kind: 1000 altitudes times 100 points make 100000 warnings, less the 20 shown, which
  // leaves 99980.
  const int hidden = kAltitudes * kPoints - 20;

  // Written from another thread before the event loop runs: one post carries every line, and
  // the console is written once.
  auto* w = open_window();
  // The diagram writes a console line of its own when it is loaded. Waiting for it keeps it out of
  // the cleared console and out of the count of writes.
  ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));  // its line written
  w->console_output()->clear();
  int writes = 0;
  const auto counting =
      QObject::connect(w->console_output()->document(), &QTextDocument::contentsChange,
                       [&](int, int, int) { ++writes; });
  std::thread worker([&] {
    for (const auto& line : lines) w->write_to_console_thread_safe(line);
  });
  worker.join();
  ASSERT_TRUE(wait_until([&] { return console(w).size() >= shown.size(); }));
  // Gives a surplus write the time to show up; the size reached above would not reveal it.
  pump(20);
  // Disconnected before the runs below, whose writes are not meant to be counted.
  QObject::disconnect(counting);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(console(w), shown);

  // The same lines in a run: the counts of what was not shown close it, before the last line.
  solver_->lines = lines;
  run_to_end(w);
  // The closing counts come in the order in which the kinds first appeared, and each quotes the
  // first warning of its kind, the one at altitude 0 and Mach 0.0.
  EXPECT_EQ(console(w),
            "--- Starting Turbojet Analysis (Threaded) ---\n" + shown + "... " +
                std::to_string(hidden) +
                " more warnings like this were not shown: Warn [St0 Mdot, Alt=0, M0=0.0]: "
                "Invalid mdot (nan). Skipping point.\n... " +
                std::to_string(hidden) +
                " more warnings like this were not shown: Warn [St5 Tt Iter, Alt=0, M0=0.0]: "
                "Turbine Tt5 did not converge. Using 1234.5K\n"
                "--- Turbojet Analysis Complete ---\n");
  // The counts start again with every run.
  solver_->lines = {lines[0], "Completed Altitude: 0 m\n"};
  run_to_end(w);
  EXPECT_EQ(console(w), "--- Starting Turbojet Analysis (Threaded) ---\n" + lines[0] +
                            "Completed Altitude: 0 m\n--- Turbojet Analysis Complete ---\n");
}

// The solver returns normally here. It is the window that looks at the thrust values, finds none
// solved, and treats the run as a warning: no hand-over and no stored results.
TEST_F(TurbojetWindowTest, a_run_without_a_solved_point_is_a_warning_and_not_handed_over) {
  solver_->thrust = NAN;
  auto* w = open_window();
  run_to_end(w);
  EXPECT_EQ(status(w),
            "No operating point was solved: every point of the sweep failed. Check the inputs.");
  EXPECT_EQ(status_style(w), "color: orange;");
  EXPECT_NE(console(w).find("\n--- NO OPERATING POINT SOLVED ---\nNo operating point was solved"),
            std::string::npos);
  EXPECT_EQ(console(w).find("--- Turbojet Analysis Complete ---"), std::string::npos);
  EXPECT_FALSE(any_result_button_enabled(w));
  EXPECT_TRUE(w->results()->empty());
  EXPECT_EQ(handover_.calls, 0);

  // One solved point is enough for a hand-over.
  solver_->thrust = 1000.0;
  run_to_end(w);
  EXPECT_EQ(handover_.calls, 1);
  EXPECT_EQ(status_style(w), "color: green;");
}

TEST_F(TurbojetWindowTest, child_windows_are_kept_above_their_master) {
  solver_->hold = true;
  auto* w = open_window();
  EXPECT_TRUE(orv::test::kept_above(w, master_));
  w->run_button()->click();
  // The popup's place is checked while the run is held, because it is hidden as soon as the run
  // ends.
  ASSERT_TRUE(wait_until([&] { return solver_->has_started(); }));
  EXPECT_TRUE(orv::test::kept_above(w->progress_popup(), w));
  solver_->release();
  ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }));

  // Built without a master, the window is not transient.
  TurbojetAnalysisApp alone(nullptr, {}, FakeSolver::bind(solver_));
  // The native handle exists although the window was never shown; the next line dereferences it,
  // hence the ASSERT.
  ASSERT_NE(alone.windowHandle(), nullptr);
  EXPECT_EQ(alone.windowHandle()->transientParent(), nullptr);
  EXPECT_EQ(alone.windowType(), Qt::Window);
}

TEST_F(TurbojetWindowTest, closed_window_sends_late_texts_to_standard_error) {
  auto* w = open_window();
  // Called directly instead of through close(). The test runs no event loop afterwards and goes on
  // using `w` in its closed state.
  w->_on_close();
  log::Capture captured;
  w->write_to_console("abc\n");
  w->_update_status("late", "g");
  const std::string err = captured.err();
  // The log adds a prefix and one more line break to every text. A status message arrives as
  // "Status Update: " plus the message and a break of its own.
  EXPECT_EQ(err, "Internal Console Log: abc\n\nInternal Console Log: Status Update: late\n\n");

  // With every text on standard error, the order of each action's texts shows.
  struct Case {
    std::function<void(TurbojetAnalysisApp*)> act;
    std::vector<std::string> texts;
  };
  // The order differs between the actions: Show Plots writes its refusal to the console first and
  // then sets the status, while the export and the nozzle set the status first.
  const std::vector<Case> cases = {
      {[](TurbojetAnalysisApp* x) { x->show_plots_callback(); },
       {"Status Update: Displaying plots...\n", "--- Launching Plots in Detached Process ---\n",
        "No analysis results available to plot.\n",
        "Status Update: No analysis results available to plot.\n"}},
      {[](TurbojetAnalysisApp* x) { x->export_to_excel(); },
       {"Status Update: No results available to export.\n",
        "Export Error: No results data found.\n"}},
      {[](TurbojetAnalysisApp* x) { x->generate_nozzle_callback(); },
       {"Status Update: Run an analysis before generating a nozzle.\n",
        "Nozzle generation failed: No analysis results available.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.front());
    std::string expected;
    for (const auto& t : c.texts) expected += "Internal Console Log: " + t + "\n";
    // Each action gets a capture of its own inside the outer one, so the comparison sees the texts
    // of that action alone.
    log::Capture captured;
    c.act(w);
    EXPECT_EQ(captured.err(), expected);
  }
}

TEST_F(TurbojetWindowTest, status_colour_codes) {
  auto* w = open_window();
  // The one-letter codes and "orange" work in either case. Everything else falls back to the
  // default colour, even "green", which is a colour name but not a code.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"g", "green"},       {"G", "green"},   {"r", "red"},         {"R", "red"},
      {"b", "#3366CC"},     {"B", "#3366CC"}, {"orange", "orange"}, {"Orange", "orange"},
      {"default", "black"}, {"", "black"},    {"yellow", "black"},  {"green", "black"},
  };
  for (const auto& [code, colour] : cases) {
    SCOPED_TRACE("'" + code + "'");
    w->_update_status("message " + code, code);
    EXPECT_EQ(status(w), "message " + code);
    EXPECT_EQ(status_style(w), "color: " + colour + ";");
  }
  // A message that quotes markup is shown as written, not as rich text.
  w->_update_status("OPR: could not convert '<b>8</b>' to a number", "r");
  EXPECT_EQ(w->status_label()->textFormat(), Qt::PlainText);
  // A reference label with the same font and plain text. As rich text the <b> tags would not be
  // drawn, and the label under test would be narrower than this one.
  QLabel plain("OPR: could not convert '<b>8</b>' to a number");
  plain.setFont(w->status_label()->font());
  plain.setTextFormat(Qt::PlainText);
  EXPECT_EQ(w->status_label()->sizeHint().width(),
            plain.sizeHint().width() + 20);  // 10 px margins on each side
}

TEST_F(TurbojetWindowTest, dark_appearance_gives_white_default_text) {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor("#242424"));
  dark.setColor(QPalette::WindowText, QColor("#DCE4EE"));
  // The palette belongs to the whole application, so it has to be put back for the tests that
  // follow. The checks in between are EXPECTs, which do not leave the test early.
  const QPalette before = QApplication::palette();
  QApplication::setPalette(dark);
  auto* with_master = open_window();
  // Built under the same dark palette as the other window, so the missing master is the one
  // difference between the two.
  auto* alone = new TurbojetAnalysisApp(nullptr, {}, FakeSolver::bind(solver_));
  EXPECT_EQ(with_master->status_colour("default"), "white");
  EXPECT_EQ(with_master->status_colour("x"), "white");
  EXPECT_EQ(with_master->status_colour("g"), "green");
  // Without a master the appearance is not asked: the default stays black.
  EXPECT_EQ(alone->status_colour("default"), "black");
  QApplication::setPalette(before);
  // It has no parent that would delete it.
  delete alone;
}

TEST_F(TurbojetWindowTest, console_appends_texts_without_adding_line_breaks) {
  auto* w = open_window();
  w->console_output()->clear();
  // Ends without a line break, so the next text must continue on the same line; a call that
  // appends whole paragraphs would split "abcdef".
  w->write_to_console("abc");
  w->write_to_console("def\n");
  w->write_to_console("ghi\n");
  EXPECT_EQ(console(w), "abcdef\nghi\n");
  auto* bar = w->console_output()->verticalScrollBar();
  // The view follows the output: after writing, the last line is the visible one.
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TurbojetWindowTest, thread_safe_writer_keeps_the_order_of_a_worker_s_texts) {
  auto* w = open_window();
  ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));  // its line written
  w->console_output()->clear();
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "line " + std::to_string(i) + "\n";
  std::thread worker([w] {
    for (int i = 0; i < 200; ++i)
      w->write_to_console_thread_safe("line " + std::to_string(i) + "\n");
  });
  // After the join all 200 texts have been posted, while this thread has run no event in the
  // meantime. That makes the empty console in the next line a certain result and not a race.
  worker.join();
  EXPECT_EQ(console(w), "");  // nothing is written until the event loop runs
  ASSERT_TRUE(wait_until([&] { return console(w).size() >= expected.size(); }));
  EXPECT_EQ(console(w), expected);
}

// Without results every action must refuse in the status line and the console and open no dialog.
// The console tail is compared as a whole, so extra output would fail too.
TEST_F(TurbojetWindowTest, result_actions_need_results_and_then_say_which_are_not_ready) {
  struct Case {
    std::function<void(TurbojetAnalysisApp*)> act;
    std::string status;
    std::string console_tail;
    std::string action;
  };
  const std::vector<Case> cases = {
      {[](TurbojetAnalysisApp* w) { w->show_plots_callback(); },
       "No analysis results available to plot.",
       "--- Launching Plots in Detached Process ---\nNo analysis results available to plot.\n",
       "Show Plots"},
      {[](TurbojetAnalysisApp* w) { w->export_to_excel(); }, "No results available to export.",
       "Export Error: No results data found.\n", "Export Results to Excel"},
      {[](TurbojetAnalysisApp* w) { w->generate_nozzle_callback(); },
       "Run an analysis before generating a nozzle.",
       "Nozzle generation failed: No analysis results available.\n", "Generate Nozzle"},
  };
  auto* w = open_window();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The same window serves all the cases, so the text of the one before has to go first.
    w->console_output()->clear();
    c.act(w);
    EXPECT_EQ(status(w), c.status);
    EXPECT_EQ(status_style(w), "color: orange;");
    EXPECT_EQ(console(w), c.console_tail);
  }
  EXPECT_TRUE(dialogs_.shown.empty());

  run_to_end(w);
  // With results, Show Plots and the export have tests of their own (show_plots_test.cpp,
  // export_action_test.cpp). The fake solver's record has no sweep: no nozzle tool, the error
  // on standard error.
  for (const auto& c : cases) {
    // The table is used a second time, now with results present, for the one action that this test
    // still covers.
    if (c.action != "Generate Nozzle") continue;
    dialogs_.shown.clear();
    log::Capture captured;
    c.act(w);
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_EQ(w->nozzle_window(), nullptr);
    // The double's record has a thrust array and a throat area but no altitude vector, so the
    // nozzle action fails on that key. The failure must stay on standard error, without a dialog
    // or a half-made tool window.
    EXPECT_NE(captured.err().find("KeyError: 'Alt_vec'"), std::string::npos) << captured.err();
  }
}

TEST_F(TurbojetWindowTest, diagram_plays_and_closing_while_it_loads_writes_nothing_after) {
  // Loaded: every frame decoded, the animation running.
  auto* w = open_window();
  ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));
  EXPECT_EQ(w->diagram()->frames().size(), 16u);
  EXPECT_NE(console(w).find("GIF Loaded: turbojet_diagram.gif ("), std::string::npos);
  EXPECT_FALSE(w->media_label()->pixmap().isNull());

  // Closed in the middle of loading: the load ends quietly.
  QPointer<TurbojetAnalysisApp> second = open_window();
  // The overlay exists while the picture is being loaded, so this is the moment at which to close
  // the window.
  ASSERT_TRUE(wait_until([&] { return second->diagram()->loading_overlay() != nullptr; }));
  log::Capture captured;
  second->close();
  EXPECT_TRUE(wait_until([&] { return second.isNull(); }));
  pump(50);  // a load step that was pending finds the window gone
  const std::string err = captured.err();
  // A load step that still wrote to the closed window would appear here under the diverted
  // console's prefix.
  EXPECT_EQ(err.find("Internal Console Log"), std::string::npos) << err;
}

TEST_F(TurbojetWindowTest, run_start_and_close_leave_the_figures_of_other_windows_open) {
  // This window opened no nozzle tool: every figure is someone else's.
  auto& registry = figures::FigureRegistry::instance();
  registry.figure("Turbojet Nozzle 2D Profile").show();
  registry.figure("A figure of another window").show();
  auto* w = open_window();
  ASSERT_EQ(registry.size(), 2u);
  w->run_button()->click();
  // Checked right after the click, when a clean-up at the start of a run would have done its work,
  // and again after the close.
  EXPECT_EQ(registry.size(), 2u);
  ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }));
  w->close();
  EXPECT_EQ(registry.size(), 2u);
  // Leaves the shared registry empty for the tests that follow.
  registry.close_all();
}

TEST_F(TurbojetWindowTest, two_windows_keep_their_own_forms_and_results) {
  // Both windows are bound to the same double, so what it received last comes from the run of `b`.
  // The 12 typed into `a` must not turn up there.
  auto* a = open_window();
  auto* b = open_window();
  a->entry("OPR")->setText("12");
  run_to_end(b);
  EXPECT_EQ(b->entry("OPR")->text().toStdString(), "8");
  EXPECT_DOUBLE_EQ(solver_->received.number("OPR"), 8);
  EXPECT_TRUE(a->results()->empty());
  EXPECT_FALSE(b->results()->empty());
}

TEST_F(TurbojetWindowTest, window_after_a_run_renders_to_png) {
  auto* w = open_window();
  // Cleared before resizing, so that a maximised state cannot override the size; the image is
  // expected to measure exactly 1600 by 1000.
  w->setWindowState(Qt::WindowNoState);
  w->resize(1600, 1000);
  // Without this wait the picture could show the diagram while it is still loading.
  ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));
  run_to_end(w);
  pump(100);
  const QImage image = w->grab().toImage();
  ASSERT_EQ(image.size(), QSize(1600, 1000));
  const QString path = QCoreApplication::applicationDirPath() + "/turbojet_window_after_run.png";
  EXPECT_TRUE(image.save(path));
  // The status line is drawn in green.
  const QPoint centre = w->status_label()->mapTo(w, w->status_label()->rect().center());
  bool green_found = false;
  // One pixel could fall between two letters, so up to 401 pixels along the middle of the label
  // are tried. Plain green is (0, 128, 0) and passes the limits of the test.
  for (int dx = -200; dx <= 200 && !green_found; ++dx) {
    const QColor c = image.pixelColor(centre.x() + dx, centre.y());
    green_found = c.green() > 100 && c.red() < 60 && c.blue() < 60;
  }
  EXPECT_TRUE(green_found);
}

TEST(TurbojetLaunch, with_a_master_returns_at_once_and_alone_runs_until_closed) {
  // The master is on the stack and owns the windows opened over it, so they go with it at the end
  // of the test.
  QWidget master;
  master.show();
  launch_turbojet_analysis_gui(&master, {});
  auto windows = master.findChildren<TurbojetAnalysisApp*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(windows[0]->isVisible());
  launch_turbojet_analysis_gui(&master, {});
  EXPECT_EQ(master.findChildren<TurbojetAnalysisApp*>().size(), 2);

  // Standalone: the call returns once the window has been closed, taking its root along.
  QPointer<QWidget> root;
  // Queued before the blocking launch below; its event loop runs this code, and the close in it is
  // what lets the launch return.
  QTimer::singleShot(300, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // A standalone root is a top-level widget without a parent. The master has such windows as
      // children too, so it is excluded by address.
      if (top == &master || top->parentWidget()) continue;
      if (auto* w = top->findChild<TurbojetAnalysisApp*>()) {
        root = top;
        EXPECT_EQ(w->dummy_root_for_standalone(), top);
        w->close();
      }
    }
  });
  // Returns only after the timer above has closed the window; a launch that failed to notice the
  // close would hang here.
  launch_turbojet_analysis_gui(nullptr, {});
  pump(20);
  EXPECT_TRUE(root.isNull());
}

}  // namespace
}  // namespace orv::windows

namespace orv::windows {
namespace {

// The window with the real turbojet cycle solver.
class TurbojetWindowSolverTest : public ::testing::Test {
 protected:
  // Workers end first, and their queued calls run while the window and the fixture are still
  // there. Then the master goes, taking its windows along, and the last pump() runs deletions that
  // were put off.
  void TearDown() override {
    workers::join_all();
    pump(20);
    delete master_.data();
    pump(20);
  }

  // No solver is passed, so the window falls back on its own default one, and these tests cover
  // the path from the form to the calculation.
  TurbojetAnalysisApp* open_window() {
    master_ = new QWidget;
    master_->show();
    return new TurbojetAnalysisApp(master_, [this](const RecordPtr& r, const std::string& type) {
      ++calls_;
      results_ = r;
      type_ = type;
      on_ui_thread_ = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
  }

  // Guarded, so TearDown may delete it even if it is already gone or was never made; deleting null
  // does nothing.
  QPointer<QWidget> master_;
  int calls_ = 0;
  RecordPtr results_;
  std::string type_;
  bool on_ui_thread_ = false;
};

TEST_F(TurbojetWindowSolverTest, default_run_ends_green_with_one_hand_over) {
  auto* w = open_window();
  w->run_button()->click();
  // The real calculation takes longer than the double, so up to 60 s are allowed.
  ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }, 60000));
  pump(50);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(type_, "Turbojet");
  EXPECT_TRUE(on_ui_thread_);
  // The record is dereferenced below, so a missing hand-over must end the test here.
  ASSERT_TRUE(results_);
  EXPECT_EQ(results_.get(), w->results().get());
  EXPECT_EQ(w->status_label()->text().toStdString(),
            "Analysis complete. Click \"Show Plots\" or \"Export\".");
  EXPECT_EQ(w->status_label()->styleSheet().toStdString(), "color: green;");
  const Record& r = *results_;
  for (const char* key : {"Mach_vec", "Alt_vec", "F_total", "TSFC", "mf", "M", "Tt", "Pt",
                          "Actual_Areas", "Fixed_A_throat_engine", "input_parameters"}) {
    EXPECT_TRUE(r.contains(std::string(key))) << key;
  }
  EXPECT_EQ(r.text("analyzer_type"), "Turbojet");
  EXPECT_EQ(r.record("input_parameters").size(), 28u);
  // Both ends of the range count: 12000 / 1000 gives 12 steps and so 13 altitudes.
  EXPECT_EQ(r.array("Alt_vec").size(), 13u);  // 0 to 12000 m in 1000 m steps

  const std::string text = w->console_output()->toPlainText().toStdString();
  // The first place of each marker is compared with the next, which checks the order of the output
  // without fixing the numbers between them.
  const auto start = text.find("--- Starting Turbojet Analysis (Threaded) ---\n");
  const auto solver_start = text.find("--- Starting Turbojet Analysis Calculations ---\n");
  const auto altitude = text.find("Completed Altitude: ");
  const auto loop_end = text.find("--- Main Analysis Loop Completed ---\n");
  const auto done = text.find("--- Turbojet Analysis Complete ---\n");
  EXPECT_EQ(start, 0u);
  EXPECT_LT(start, solver_start);
  EXPECT_LT(solver_start, altitude);
  EXPECT_LT(altitude, loop_end);
  EXPECT_LT(loop_end, done);
  // npos is the largest value, so a missing last marker would pass the comparison above. The
  // earlier markers need no such check, since npos cannot be less than the position after it.
  EXPECT_NE(done, std::string::npos);
  EXPECT_TRUE(w->show_plots_button()->isEnabled());
  EXPECT_TRUE(w->generate_nozzle_button()->isEnabled());
  EXPECT_TRUE(w->export_button()->isEnabled());

  // The picture of the finished window.
  w->setWindowState(Qt::WindowNoState);
  w->resize(1600, 1000);
  ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));
  pump(100);
  EXPECT_TRUE(w->grab().save(QCoreApplication::applicationDirPath() +
                             "/turbojet_window_after_default_run.png"));
}

// "nan" passes the form as a number and the solver does not refuse it, but no point gets a result.
// The real solver must end in the same orange warning as the double with NaN thrust.
TEST_F(TurbojetWindowSolverTest, nan_pressure_ratio_solves_no_point_and_hands_nothing_over) {
  auto* w = open_window();
  w->entry("OPR")->setText("nan");
  w->run_button()->click();
  ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }, 60000));
  pump(20);
  EXPECT_EQ(w->status_label()->text().toStdString(),
            "No operating point was solved: every point of the sweep failed. Check the inputs.");
  EXPECT_EQ(w->status_label()->styleSheet().toStdString(), "color: orange;");
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(w->results()->empty());
  EXPECT_FALSE(w->show_plots_button()->isEnabled());
  EXPECT_FALSE(w->generate_nozzle_button()->isEnabled());
  EXPECT_FALSE(w->export_button()->isEnabled());
}

// Shows that the message preset in the double's error test is the one the real solver gives for an
// area ratio of zero.
TEST_F(TurbojetWindowSolverTest, solver_refusal_is_shown_in_red) {
  auto* w = open_window();
  w->entry("area_ratio_A4A0")->setText("0");
  log::Capture captured;
  w->run_button()->click();
  ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }, 60000));
  pump(20);
  EXPECT_NE(captured.out().find("Thread Error: All Ax/A0 must be positive.\n"), std::string::npos);
  EXPECT_EQ(w->status_label()->text().toStdString(), "Error: All Ax/A0 must be positive.");
  EXPECT_NE(w->console_output()->toPlainText().toStdString().find(
                "\n--- ANALYSIS ERROR ---\nError: All Ax/A0 must be positive.\n"),
            std::string::npos);
  // A refused run reaches no receiver and leaves nothing to export.
  EXPECT_EQ(calls_, 0);
  EXPECT_FALSE(w->export_button()->isEnabled());
}

}  // namespace
}  // namespace orv::windows
