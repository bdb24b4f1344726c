// Offscreen tests of what the afterburning turbojet window adds to the shared window base.
#include "windows/turbojet_ab_analyzer2.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "core/error.h"
#include "platform/workers.h"
#include "solvers/default_inputs.h"
#include "window_test_support.h"
#include "windows/engine_diagram.h"

namespace orv::windows {
namespace {

using orv::test::pump;
using orv::test::wait_until;

// The 36 inputs in form order with the numbers their default texts stand for.
const std::vector<std::pair<std::string, double>> kDefaultInputs =
    orv::test::numbers_of(solver_defaults::turbojet_ab());

// The result records below carry this same line under "log_messages", yet the expected console
// text holds it once. A window that also printed the record's messages would fail the comparison.
constexpr const char* kSolverLine = "--- Engine Module: Starting Turbojet (AB) Analysis ---\n";

// Stands in for the afterburning solver: records what the window passes, writes one log
// line, then returns `reply` or throws `thrown`.
struct SolverDouble {
  // Guards the recorded fields while the worker writes them. The test reads them without the lock,
  // after the run button is enabled again.
  std::mutex m;
  int calls = 0;
  std::thread::id thread;
  Record params;
  Record station_map;
  // Starts at -1, a count no run passes, so that a call that never came cannot look like a real
  // station count.
  int num_stations = -1;
  bool stoppable = false;  // got the window's stop token
  Record reply;
  std::string thrown;

  // The returned function holds its own shared pointer to the double, so the double stays alive as
  // long as the window or a worker still keeps the function.
  static TurbojetABSolver bind(const std::shared_ptr<SolverDouble>& self) {
    return [self](const Record& p, const Record& map, int n, const ConsoleWriter& logger,
                  std::stop_token stop) {
      {
        std::lock_guard lock(self->m);
        ++self->calls;
        self->thread = std::this_thread::get_id();
        self->params = p;
        self->station_map = map;
        self->num_stations = n;
        // A default-constructed token has no stop state and gives false here; true means that the
        // token belongs to a stop source that can still end the run.
        self->stoppable = stop.stop_possible();
      }
      // Written after the lock is released and before the throw, so the line reaches the console
      // in every case, the failing one included.
      logger(kSolverLine);
      if (!self->thrown.empty()) throw RuntimeError(self->thrown);
      return self->reply;
    };
  }
};

// A successful reply: thrust is finite in all 2 x 3 cells, and the flag alone decides between the
// plain green status and the choking warning.
Record solved(bool areas_modified) {
  Record r;
  r.set("F_total", Array({2, 3}, 50000.0));
  r.set("Overall_Design_AxA0_Modified_Flag", areas_modified);
  r.set("log_messages", std::vector<std::string>{kSolverLine});
  return r;
}

// A failure that the solver returns instead of throwing. The window must recognise it by its
// "error" entry and still add the inputs and the type tag to it.
Record failed(const std::string& error) {
  Record r;
  r.set("error", error);
  r.set("log_messages", std::vector<std::string>{kSolverLine});
  return r;
}

// The (station, slot) pairs of a station map whose keys and values are integers.
std::vector<std::pair<std::int64_t, std::int64_t>> integer_slots(const Record& map) {
  // A pair of another type fails the expectation and is left out, so the caller's comparison with
  // the full list fails as well instead of std::get throwing.
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& [key, value] : map) {
    const bool integers =
        std::holds_alternative<std::int64_t>(key) && std::holds_alternative<std::int64_t>(value);
    EXPECT_TRUE(integers);
    if (integers) out.emplace_back(std::get<std::int64_t>(key), std::get<std::int64_t>(value));
  }
  return out;
}

using TurbojetABWindowTest = orv::test::MasterWindowTest;

TEST_F(TurbojetABWindowTest, run_outcomes_and_the_solver_call) {
  struct Case {
    std::string name;
    Record reply;
    std::string thrown;  // the solver throws this instead of replying
    std::string status;
    std::string colour;
    std::string outcome_console;
    bool handed_over;
  };
  // The last two cases look alike but take different paths: a returned error record reads "Engine
  // Error: ..." in the status, while a thrown error reads "Error: ..." and gets its own console
  // block.
  const std::vector<Case> cases = {
      {"default run", solved(false), "", "Analysis complete.", "green",
       "--- GUI: Turbojet (AB) Analysis Complete ---\n", true},
      {"areas enlarged against choking", solved(true), "",
       "Analysis complete. WARNING: Internal areas were modified to prevent choking.", "#B8860B",
       "--- GUI: Turbojet (AB) Analysis Complete ---\n", true},
      {"failure record", failed("Initial Ax/A0 must be positive."), "",
       "Engine Error: Initial Ax/A0 must be positive.", "red",
       "--- GUI: Engine Analysis Failed: Initial Ax/A0 must be positive. ---\n", false},
      {"worker error", Record(), "logger went away", "Error: logger went away", "red",
       "\n--- ANALYSIS ERROR ---\nError: logger went away\n", false},
  };
  // There is no station 1, so from station 2 on the slot is the station number less one: station 7
  // lies in slot 6, which makes the 7 slots passed as the station count.
  const std::vector<std::pair<std::int64_t, std::int64_t>> station_slots = {
      {0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto solver = std::make_shared<SolverDouble>();
    solver->reply = c.reply;
    solver->thrown = c.thrown;
    // The callback writes these locals by reference. That holds because the window is closed and
    // the workers are joined before the iteration ends.
    int handovers = 0;
    RecordPtr handed;
    std::string handed_type;
    bool handed_on_ui_thread = false;
    auto* w = new TurbojetABAnalysisApp(
        master_,
        [&](const RecordPtr& r, const std::string& type) {
          ++handovers;
          handed = r;
          handed_type = type;
          handed_on_ui_thread = QThread::currentThread() == master_->thread();
        },
        SolverDouble::bind(solver));
    // Let the diagram settle first, so that its console line comes before the run.
    ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));
    w->run_button()->click();
    ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }));
    // Calls still queued when the button came back get to run here, so a second hand-over or a
    // late console line would show in the checks below.
    pump(20);

    // The solver ran once on a worker with the form's numbers and the station layout.
    ASSERT_EQ(solver->calls, 1);
    EXPECT_NE(solver->thread, std::this_thread::get_id());
    EXPECT_EQ(integer_slots(solver->station_map), station_slots);
    EXPECT_EQ(solver->num_stations, 7);
    EXPECT_TRUE(solver->stoppable);
    // Has to stop the test on a mismatch, because the loop below uses its counter as an index into
    // kDefaultInputs.
    ASSERT_EQ(solver->params.size(), kDefaultInputs.size());
    std::size_t i = 0;
    for (const auto& [key, value] : solver->params) {
      SCOPED_TRACE(kDefaultInputs[i].first);
      EXPECT_EQ(std::get<std::string>(key), kDefaultInputs[i].first);
      EXPECT_EQ(std::get<double>(value), kDefaultInputs[i].second);
      ++i;
    }

    EXPECT_EQ(w->status_label()->text().toStdString(), c.status);
    EXPECT_EQ(w->status_label()->styleSheet().toStdString(), "color: " + c.colour + ";");
    EXPECT_EQ(w->console_output()->toPlainText().toStdString(),
              "Turbojet (AB) GUI Initialized. Console output will appear here.\n"
              "Engine calculations will be performed by 'turbojet_ab_engine_calculations'.\n"
              "Stations: 0:Amb, 2:CompIn, 3:MainCombIn, 4:TurbIn, 5:AB_In, 6:NozzIn(AB_Out), "
              "7:NozzEx\n\n"
              "--- GUI: Starting Turbojet (AB) Analysis (Threaded) ---\n" +
                  std::string(kSolverLine) + c.outcome_console);
    EXPECT_TRUE(w->run_button()->isEnabled());
    for (QPushButton* b :
         {w->show_plots_button(), w->generate_nozzle_button(), w->export_button()}) {
      SCOPED_TRACE(b->text().toStdString());
      EXPECT_EQ(b->isEnabled(), c.handed_over);
    }

    // A thrown error leaves no reply to compare with, so the record is examined just for the three
    // cases in which the solver returned one.
    if (c.thrown.empty()) {
      // Every record the solver returns gets the inputs and the engine type tag.
      const Record& r = *w->results();
      EXPECT_EQ(r.text("analyzer_type"), "Turbojet with Afterburner");
      EXPECT_EQ(r.record("input_parameters"), solver->params);
      // The entries of the reply must survive unchanged beside the ones the window adds.
      for (const auto& [key, value] : c.reply) EXPECT_EQ(r.at(key), value);
    }
    EXPECT_EQ(handovers, c.handed_over ? 1 : 0);
    if (c.handed_over) {
      // Compares addresses: the receiver shares the window's record and does not get an equal
      // copy.
      EXPECT_EQ(handed.get(), w->results().get());
      EXPECT_EQ(handed_type, "Turbojet with Afterburner");
      EXPECT_TRUE(handed_on_ui_thread);
    }

    // A result action: refused on anything but a solved record, else launched (the launch
    // itself is tested in show_plots_test.cpp).
    w->console_output()->clear();
    dialogs_.shown.clear();
    w->show_plots_callback();
    const std::string plots_console = w->console_output()->toPlainText().toStdString();
    if (c.handed_over) {
      // rfind with start position 0 can match just at the beginning, so this is a prefix test;
      // what the launch writes after that line is left open.
      EXPECT_EQ(plots_console.rfind("--- Launching Plots in Detached Process ---\n", 0), 0u)
          << plots_console;
      EXPECT_TRUE(dialogs_.shown.empty());
    } else {
      // The failure record is not empty, yet it is refused with the same text as no result at all.
      EXPECT_EQ(plots_console, "Show Plots: No results available. Please run analysis.\n");
      EXPECT_EQ(w->status_label()->text().toStdString(),
                "No results available to plot. Run analysis first.");
      EXPECT_EQ(w->status_label()->styleSheet().toStdString(), "color: orange;");
      EXPECT_TRUE(dialogs_.shown.empty());
    }
    // The order matters: the window closes, its worker ends, and then the queued calls run while
    // the locals they may refer to still exist.
    w->close();
    workers::join_all();
    pump(20);
  }
}

// Launching twice over one master must give two separate windows, not raise the first one again.
TEST_F(TurbojetABWindowTest, launcher_opens_over_a_master_or_alone_behind_a_hidden_root) {
  launch_turbojet_ab_analysis_gui(master_, {});
  launch_turbojet_ab_analysis_gui(master_, {});
  const auto opened = master_->findChildren<TurbojetABAnalysisApp*>();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_TRUE(opened[0]->isVisible());
  EXPECT_EQ(opened[0]->dummy_root_for_standalone(), nullptr);

  // Alone: the call returns once the window is closed; its root never shows and goes too.
  std::optional<bool> root_visible;
  // Turns null by itself when the widget is deleted, which is what the last check relies on. The
  // optional above stays empty if the timer finds no standalone window, so that case fails too.
  QPointer<QWidget> root;
  // The standalone launch blocks, so the code that closes its window has to be queued beforehand;
  // it runs once the launch spins the event loop.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::allWidgets()) {
      auto* alone = qobject_cast<TurbojetABAnalysisApp*>(w);
      // The two windows opened over the master are still alive and must not be taken for the
      // standalone one.
      if (!alone || alone->parentWidget() == master_) continue;
      root = alone->dummy_root_for_standalone();
      root_visible = root && root->isVisible();
      EXPECT_TRUE(alone->isVisible());
      alone->close();
    }
  });
  launch_turbojet_ab_analysis_gui(nullptr, {});
  EXPECT_EQ(root_visible, std::optional<bool>(false));
  pump(20);
  EXPECT_TRUE(root.isNull());
}

}  // namespace
}  // namespace orv::windows
