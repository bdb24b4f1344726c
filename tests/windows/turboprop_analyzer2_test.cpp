// Offscreen tests of the turboprop analysis window: its table, its texts and its run rules.
#include "windows/turboprop_analyzer2.h"
#include "core/log.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "nozzle/nozzle_generator_window.h"
#include "platform/workers.h"
#include "ui/resources.h"
#include "window_test_support.h"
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

// The 30 inputs in form order: the text each field opens with and the number it stands for.
struct Input {
  // Ties the form to the record: the same string must match params() at this position, find the
  // field through entry(), and name the value in input_parameters.
  const char* key;
  // Compared character for character with the line edit, so "5.0" and "5" are different here.
  const char* text;
  // Compared with exact equality, without a tolerance, so it must be the very double that the run
  // stores for the text.
  double value;
};
// Order matters: the first test walks this list by index beside params() and beside the
// input_parameters record, so a new field has to go in at its form position.
const std::vector<Input> kInputs = {
    {"OPR", "20", 20},
    {"TPR", "5.0", 5},
    {"T4_set", "1650", 1650},
    {"eta_prop", "0.85", 0.85},
    {"eta_gearbox", "0.98", 0.98},
    {"eta_diff", "0.97", 0.97},
    {"eta_comp_p", "0.88", 0.88},
    {"eta_comb", "0.99", 0.99},
    {"pi_comb", "0.97", 0.97},
    {"eta_turb_p", "0.90", 0.9},
    {"eta_nozz", "0.98", 0.98},
    {"mach_start", "0.1", 0.1},
    {"mach_step", "0.05", 0.05},
    {"mach_end", "0.7", 0.7},
    {"alt_start", "0", 0},
    {"alt_step", "500", 500},
    {"alt_end", "10000", 10000},
    {"target_thrust_des", "20000", 20000},
    {"alt_des", "5000", 5000},
    {"mach_des", "0.5", 0.5},
    {"area_ratio_A1A0", "1.0", 1},
    {"area_ratio_A3A0", "0.5", 0.5},
    {"area_ratio_A4A0", "0.5", 0.5},
    {"area_ratio_A5A0", "0.6", 0.6},
    {"tolerance", "1e-6", 1e-6},
    {"max_iter", "50", 50},
    {"turbine_tol", "0.1", 0.1},
    {"max_iter_turb", "50", 50},
    {"R", "287", 287},
    {"LHV", "43e6", 43e6},
};

const char* const kSuccessStatus = "Analysis complete. Click \"Show Plots\" or \"Export Results\".";

// The window over a plain master, with the real turboprop cycle solver.
class TurbopropWindowTest : public orv::test::MasterWindowTest {
 protected:
  // The callback captures the fixture and writes to its members, so a window must not hand over
  // results after the fixture is gone. All windows opened in one test share the same counter and
  // last record.
  TurbopropAnalysisApp* open_window() {
    return new TurbopropAnalysisApp(master_, [this](const RecordPtr& r, const std::string& type) {
      ++handovers_;
      handed_over_ = r;
      handed_type_ = type;
      // Evaluated inside the callback, because only there does the current thread tell where the
      // handover is made.
      on_ui_thread_ = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
  }

  // Counts across every window of the test, so a value of 0 or 1 also proves that failed runs
  // handed nothing over.
  int handovers_ = 0;
  RecordPtr handed_over_;
  std::string handed_type_;
  // Starts false, so a callback that never runs fails the check as well.
  bool on_ui_thread_ = false;
};

TEST_F(TurbopropWindowTest, default_run_is_handed_over_once_as_turboprop) {
  auto* w = open_window();
  EXPECT_EQ(w->windowTitle().toStdString(), "Turboprop Engine Analysis Setup");
  // Fatal on mismatch, since the loop below indexes params() by the positions of kInputs.
  ASSERT_EQ(w->params().size(), kInputs.size());
  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    SCOPED_TRACE(kInputs[i].key);
    EXPECT_EQ(w->params()[i].first, kInputs[i].key);
    EXPECT_EQ(w->params()[i].second->text().toStdString(), kInputs[i].text);
  }
  EXPECT_EQ(console(w),
            "Turboprop GUI Initialized. Console output will appear here.\n"
            "NOTE: Conceptual station numbers (Ax/A0 uses these):\n"
            " 0:Ambient, 1:CompIn, (2:CompMid), 3:CombIn, 4:TurbIn, 5:NozIn\n"
            "Array Indices: St0 St1 St2 St3 St4 St5\n");
  // The diagram drawn for this window decodes and plays.
  ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));
  EXPECT_GT(w->diagram()->frames().size(), 1u);

  run_to_end(w);
  EXPECT_EQ(handovers_, 1);
  EXPECT_EQ(handed_type_, "Turboprop");
  EXPECT_TRUE(on_ui_thread_);
  ASSERT_TRUE(handed_over_);
  // Compares addresses, not contents: the window must keep the same record it handed over, not a
  // copy.
  EXPECT_EQ(handed_over_.get(), w->results().get());
  const Record& r = *handed_over_;
  EXPECT_EQ(r.text("analyzer_type"), "Turboprop");
  EXPECT_EQ(r.size(), 23u + 2u);  // the solver's record and the two keys the window adds
  const Record& inputs = r.record("input_parameters");
  ASSERT_EQ(inputs.size(), kInputs.size());
  std::size_t i = 0;
  for (const auto& [key, value] : inputs) {
    SCOPED_TRACE(kInputs[i].key);
    EXPECT_EQ(std::get<std::string>(key), kInputs[i].key);
    // std::get throws if the value is held as another type, so counts such as max_iter must be
    // stored as doubles too (50.0, not an integer 50).
    EXPECT_EQ(std::get<double>(value), kInputs[i].value);
    ++i;
  }
  // Both ends of a sweep are included: 0.6 / 0.05 gives 12 steps and thus 13 points, and 10000 /
  // 500 gives 20 steps and thus 21 points.
  EXPECT_EQ(r.array("Mach_vec").size(), 13u);  // 0.1 to 0.7 in steps of 0.05
  EXPECT_EQ(r.array("Alt_vec").size(), 21u);   // 0 to 10000 m in steps of 500 m

  EXPECT_EQ(status(w), kSuccessStatus);
  EXPECT_EQ(status_style(w), "color: green;");
  const std::string text = console(w);
  const auto start = text.find("--- Starting Analysis (Threaded) ---\n");
  const auto solver = text.find("--- Starting Turboprop Analysis Calculations ---\n");
  const auto done = text.find("--- Analysis Complete ---\n");
  // Position 0 shows that a run clears the console first; the opening texts checked above are
  // gone.
  EXPECT_EQ(start, 0u) << text;
  // Must come before the order check: npos is the largest value, so a missing solver line would
  // pass "start < solver".
  ASSERT_NE(solver, std::string::npos) << text;
  EXPECT_LT(start, solver);
  // The marker has to be the last text and occur once, as find() returns the first match. If it is
  // missing, npos + 26 wraps round to 25, which is shorter than the text, so the check still
  // fails.
  EXPECT_EQ(done + std::string("--- Analysis Complete ---\n").size(), text.size()) << text;
  EXPECT_TRUE(w->show_plots_button()->isEnabled());
  EXPECT_TRUE(w->generate_nozzle_button()->isEnabled());
  EXPECT_TRUE(w->export_button()->isEnabled());
}

TEST_F(TurbopropWindowTest, first_bad_field_is_named_by_key_with_its_text_as_typed) {
  struct Case {
    std::string key;
    std::string text;
  };
  // Covers a word, an empty field, a decimal comma, a number with a unit and a hexadecimal number.
  // The blanks around "12 m" must come back untrimmed in the message.
  const std::vector<Case> cases = {
      {"OPR", "abc"}, {"LHV", ""}, {"mach_step", "1,5"}, {"alt_end", " 12 m "}, {"R", "0x10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = '" + c.text + "'");
    auto* w = open_window();
    w->entry(c.key)->setText(QString::fromStdString(c.text));
    // LHV is the last input in form order, so it can serve as the later bad field in every case
    // but its own.
    if (c.key != "LHV") w->entry("LHV")->setText("later");  // a later field is not named
    w->run_button()->click();
    pump(20);
    const std::string message =
        "Invalid input for " + c.key + ": \"" + c.text + "\". Must be a number.";
    // Compares the whole console: the start line is written before the fields are checked, and
    // nothing from the solver may follow.
    EXPECT_EQ(console(w), "--- Starting Analysis (Threaded) ---\nInput Error: " + message + "\n");
    EXPECT_EQ(status(w), message);
    EXPECT_EQ(status_style(w), "color: red;");
    EXPECT_TRUE(w->run_button()->isEnabled());
    EXPECT_FALSE(any_result_button_enabled(w));
    EXPECT_EQ(w->progress_popup(), nullptr);
    w->close();
  }
  EXPECT_EQ(handovers_, 0);
}

TEST_F(TurbopropWindowTest, failed_runs_keep_the_earlier_results_behind_disabled_buttons) {
  auto* w = open_window();
  run_to_end(w);
  ASSERT_EQ(handovers_, 1);
  // Holding the pointer keeps the first record alive, so its address cannot be reused by a later
  // one and the identity checks stay meaningful.
  const RecordPtr first = w->results();

  // Rejected by the solver's input checks, then rejected by the form.
  w->entry("mach_start")->setText("-0.1");
  std::string out;
  {
    // Capturing starts before the run, and the text is copied to out inside the block because the
    // capture ends with it.
    log::Capture captured;
    run_to_end(w);
    out = captured.out();
  }
  const std::string failure = "Error (ValueError): Mach numbers cannot be negative.";
  // Standard output gets the bare message after "Thread Error", while the status line and the
  // console show the form with the error type.
  EXPECT_NE(out.find("Thread Error: Mach numbers cannot be negative.\n"), std::string::npos) << out;
  EXPECT_EQ(status(w), failure);
  EXPECT_EQ(status_style(w), "color: red;");
  EXPECT_EQ(console(w), "--- Starting Analysis (Threaded) ---\n\n--- ERROR ---\n" + failure + "\n");
  EXPECT_EQ(w->results().get(), first.get());
  EXPECT_FALSE(any_result_button_enabled(w));

  w->entry("mach_start")->setText("fast");
  w->run_button()->click();
  pump(20);
  EXPECT_EQ(status(w), "Invalid input for mach_start: \"fast\". Must be a number.");
  EXPECT_EQ(w->results().get(), first.get());
  EXPECT_FALSE(any_result_button_enabled(w));
  EXPECT_EQ(handovers_, 1);
  EXPECT_EQ(handed_over_.get(), first.get());
}

TEST_F(TurbopropWindowTest, result_actions_refuse_without_results_then_say_they_are_not_ready) {
  struct Case {
    // Takes the window as an argument so that one case can act on both the open and the closed
    // window.
    std::function<void(TurbopropAnalysisApp*)> act;
    std::string action;
    std::string status;
    std::vector<std::string> texts;  // status ("S: ") and console texts, in order
  };
  // Show Plots sets the status twice, so its texts hold two "S: " entries, while the label is left
  // with the later one.
  const std::vector<Case> cases = {
      {[](TurbopropAnalysisApp* w) { w->show_plots_callback(); },
       "Show Plots",
       "No analysis results available to plot.",
       {"S: Launching plots in a separate window...\n",
        "--- Launching Plots in Detached Process ---\n", "No analysis results available to plot.\n",
        "S: No analysis results available to plot.\n"}},
      {[](TurbopropAnalysisApp* w) { w->generate_nozzle_callback(); },
       "Generate Nozzle",
       "Run an analysis before generating a nozzle.",
       {"S: Run an analysis before generating a nozzle.\n",
        "Nozzle generation failed: No analysis results available.\n"}},
      {[](TurbopropAnalysisApp* w) { w->export_to_excel(); },
       "Export Results to Excel",
       "No results available to export.",
       {"S: No results available to export.\n", "Export Error: No results data found.\n"}},
  };
  auto* w = open_window();
  // Once the window is closed every text goes to standard error, which shows their order.
  auto* closed = open_window();
  // Called directly, and the object stays in use afterwards: its console is read next and the
  // actions below still run on it.
  closed->_on_close();
  // Takes everything from the last "Closing" to the end, so nothing may follow that line. If the
  // word is missing, substr() throws and the test fails.
  EXPECT_EQ(console(closed).substr(console(closed).rfind("Closing")),
            "Closing Turboprop Analyzer window.\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    w->console_output()->clear();
    c.act(w);
    EXPECT_EQ(status(w), c.status);
    EXPECT_EQ(status_style(w), "color: orange;");

    std::string expected;
    for (const auto& t : c.texts) {
      // With a start position of 0, rfind() can match only at the beginning, so this is a prefix
      // test.
      const bool is_status = t.rfind("S: ", 0) == 0;
      // Each text keeps its own line end and gets one more. "S: No results available to export.\n"
      // becomes "Internal Console Log (No Widget): Status Update (No Label): No results available
      // to export." followed by two line ends.
      expected += "Internal Console Log (No Widget): " +
                  (is_status ? "Status Update (No Label): " + t.substr(3) : t) + "\n";
    }
    // Opened after the action on the open window, so only what the closed window writes is
    // compared.
    log::Capture captured;
    c.act(closed);
    EXPECT_EQ(captured.err(), expected);
  }
  EXPECT_TRUE(dialogs_.shown.empty());

  run_to_end(w);
  // With results the nozzle tool opens; Show Plots and the export have tests of their own
  // (show_plots_test.cpp, export_action_test.cpp).
  for (const auto& c : cases) {
    if (c.action != "Generate Nozzle") continue;
    // Drops whatever was recorded earlier, so the check below speaks for this action alone.
    dialogs_.shown.clear();
    c.act(w);
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_NE(w->nozzle_window(), nullptr);
  }
}

// One nozzle tool per window, on the record of the run that opened it.
TEST_F(TurbopropWindowTest, generate_nozzle_opens_one_tool_and_raises_it) {
  auto* w = open_window();
  run_to_end(w);
  const RecordPtr first = w->results();
  w->generate_nozzle_callback();
  auto* tool = qobject_cast<nozzle::NozzleGeneratorWindow*>(w->nozzle_window());
  // qobject_cast gives null for a widget of another type as well as for no widget, so this also
  // checks the type before the pointer is used.
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->windowTitle().toStdString(), "Turboprop Core Nozzle Geometry");
  EXPECT_TRUE(orv::test::kept_above(tool, w));
  EXPECT_EQ(tool->results().get(), first.get());
  // A real record: the first point of the default sweep has a readout.
  EXPECT_EQ(tool->info_label()->text().toStdString().rfind("Inlet Area (A5): ", 0), 0u)
      << tool->info_label()->text().toStdString();

  // The tool reports to this window's console and status line.
  dialogs_.file_answer.reset();
  tool->export_stl();
  EXPECT_EQ(status(w), "STL export cancelled.");
  EXPECT_NE(console(w).find("--- Starting STL Export ---\nSTL export cancelled by user.\n"),
            std::string::npos);

  run_to_end(w);
  // Without a distinct second record, the check that the tool stays on the first one would prove
  // nothing.
  ASSERT_NE(w->results().get(), first.get());
  w->generate_nozzle_callback();  // raised, still on the first record
  EXPECT_EQ(w->nozzle_window(), tool);
  EXPECT_EQ(tool->results().get(), first.get());

  tool->close();
  // The window lets go of the tool only after events have been processed. The wait must succeed
  // first, or the next call would find the old tool and raise it.
  ASSERT_TRUE(wait_until([&] { return w->nozzle_window() == nullptr; }));
  w->generate_nozzle_callback();  // a new tool on the newer record
  auto* second = qobject_cast<nozzle::NozzleGeneratorWindow*>(w->nozzle_window());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->results().get(), w->results().get());

  // A QPointer turns null when its widget is destroyed, so the wait below proves that closing the
  // analysis window destroys the tool, not just hides it.
  const QPointer<QWidget> guard(second);
  w->_on_close();
  EXPECT_TRUE(wait_until([&] { return guard.isNull(); }));
}

TEST_F(TurbopropWindowTest, diagram_failures_are_reported_as_failures) {
  // A GIF without frames does not load as an empty animation.
  QTemporaryDir media;
  ASSERT_TRUE(media.isValid());
  const char empty_gif[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0, 0, 0, ';'};
  QFile file(media.filePath("turboprop_diagram.gif"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Written with an explicit size because the data contains zero bytes, at which a C string would
  // end.
  file.write(empty_gif, sizeof empty_gif);
  file.close();
  // The folder is switched only while this window is constructed. It is changed back before the
  // wait, so the second window below loads a diagram that plays.
  ui::set_base_folder(media.path().toStdString());
  auto* empty = open_window();
  ui::set_base_folder("");
  ASSERT_TRUE(
      wait_until([&] { return console(empty).find("Error loading GIF") != std::string::npos; }));
  EXPECT_NE(console(empty).find("Error loading GIF: GIF reported 0 frames.\n"), std::string::npos);
  EXPECT_EQ(console(empty).find("GIF Loaded"), std::string::npos);
  EXPECT_EQ(empty->media_label()->text().toStdString(), "GIF Error: GIF reported 0 frames.");
  EXPECT_FALSE(empty->diagram()->animation_active());

  // A failed animation step ends the animation with the error text and no line end.
  auto* w = open_window();
  // The animation has to be running before the label is deleted, or there would be no later step
  // to fail.
  ASSERT_TRUE(wait_until([&] { return w->diagram()->animation_active(); }));
  delete w->media_label();
  ASSERT_TRUE(wait_until([&] { return !w->diagram()->animation_active(); }, 1000));
  const std::string text = console(w);
  // Cuts from the last error to the end of the console, so the comparison also fails on a trailing
  // line end or any later text.
  const std::string tail = text.substr(text.rfind("Animation Error: "));
  EXPECT_EQ(tail, "Animation Error: the diagram label is gone");
}

TEST(TurbopropLaunch, with_a_master_opens_one_more_window_each_time_and_returns) {
  QWidget master;
  master.show();
  for (int n = 1; n <= 2; ++n) {
    launch_turboprop_analysis_gui(&master, {});
    const auto windows = master.findChildren<TurbopropAnalysisApp*>();
    // The count grows from 1 to 2, so a second launch adds a window and leaves the first one open.
    ASSERT_EQ(windows.size(), n);
    // The window is a child of master in the object tree, yet must still be a top-level window on
    // screen.
    EXPECT_TRUE(windows.back()->isWindow());
    EXPECT_TRUE(windows.back()->isVisible());
  }
  for (auto* w : master.findChildren<TurbopropAnalysisApp*>()) w->close();
  pump(20);
  // Closed windows must be destroyed, not hidden, for they are no longer found among master's
  // children.
  EXPECT_TRUE(master.findChildren<TurbopropAnalysisApp*>().isEmpty());

  // Standalone: a visible root of its own; the call returns once the window has been closed.
  QPointer<QWidget> root;
  bool root_visible = false;
  // Armed before the launch, because that call blocks until the window is closed; the lambda runs
  // inside it, while the locals it refers to are still alive.
  QTimer::singleShot(300, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // Only parentless widgets count as a root; the analysis window is then looked for among
      // their children, and master is skipped.
      auto* w = top->parentWidget() ? nullptr : top->findChild<TurbopropAnalysisApp*>();
      if (top == &master || !w) continue;
      root = top;
      // Read before close(), since the root may be gone by the time the launch returns.
      root_visible = top->isVisible();
      w->close();
    }
  });
  launch_turboprop_analysis_gui(nullptr, {});
  pump(20);
  EXPECT_TRUE(root_visible);
  // The root must be destroyed along with the analysis window, though only the latter was closed.
  EXPECT_TRUE(root.isNull());
}

}  // namespace
}  // namespace orv::windows
