// The engine-selector main window: layout state, launching and hand-over, range panel,
// unit switch, help, update errors, animations and closing.
#include "shell/engine_selector_gui2.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "core/cancel.h"
#include "core/error.h"
#include "export/export_test_support.h"
#include "export/turbojet_excel_export.h"
#include "platform/workers.h"
#include "shell/progress_dialog.h"
#include "shell/range_calculator.h"
#include "shell_test_support.h"
#include "windows/export_action.h"
#include "windows/turbofan_analyzer2.h"
#include "windows/turbojet_analyzer2.h"

namespace orv::engine_selector_gui2 {
namespace {

using orv::dialogs::MessageKind;
using orv::test::CapturedStdout;
using orv::test::RecordingDialogs;
using orv::test::ShellFolders;
using orv::test::wait_until;

// Bound of the waits on the window's polls and start-up: a poll can wait many seconds for the
// user-interface thread under a sanitizer on a loaded machine (the waits end when they hold).
constexpr int kSlowPollMs = 120000;

// --- Frame preparation ---

TEST(engine_selector_frames, cockpit_fit_table) {
  // Expected fits follow from the table by truncation. The target is 80 % of the screen width at
  // full height, and a target taller than 720 is rendered at 720 with the width scaled alike. For
  // 1366 x 768 that gives 1092.8 cut to 1092, then 1092 * 720 / 768 = 1023.75 cut to 1023.
  struct Case {
    int screen_w, screen_h;
    CockpitFit fit;
  };
  // The 800 x 600 row covers a target already lower than 720: it is rendered at its own 640 x 600
  // and not enlarged. The 2560 x 1440 row is the one that expects the high-DPI flag, and with it
  // the longer minimum delay of 40 ms.
  const std::vector<Case> cases = {
      {1920, 1080, {1536, 1080, 1024, 720, 30, false}},
      {2560, 1440, {2048, 1440, 1024, 720, 40, true}},
      {1366, 768, {1092, 768, 1023, 720, 30, false}},
      {1600, 900, {1280, 900, 1024, 720, 30, false}},
      {800, 600, {640, 600, 640, 600, 30, false}},
  };
  // The trace names the screen size, so a failing field can be matched to its row.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen_w << "x" << c.screen_h);
    const CockpitFit f = cockpit_fit(c.screen_w, c.screen_h);
    EXPECT_EQ(f.target_w, c.fit.target_w);
    EXPECT_EQ(f.target_h, c.fit.target_h);
    EXPECT_EQ(f.render_w, c.fit.render_w);
    EXPECT_EQ(f.render_h, c.fit.render_h);
    EXPECT_EQ(f.min_frame_delay_ms, c.fit.min_frame_delay_ms);
    EXPECT_EQ(f.high_dpi, c.fit.high_dpi);
  }
}

// The second argument is a floor, not a default: a stated 20 ms becomes 30 or 40 depending on it,
// while 55 ms passes through. A negative delay does not fall to the floor but becomes 100 ms. The
// main animation follows the same pattern with a fixed floor of 33 ms, so 20 becomes 33 and 40
// stays 40.
TEST(engine_selector_frames, frame_delay_floors) {
  EXPECT_EQ(cockpit_frame_delay_ms(0, 30), 30);
  EXPECT_EQ(cockpit_frame_delay_ms(20, 30), 30);
  EXPECT_EQ(cockpit_frame_delay_ms(20, 40), 40);
  EXPECT_EQ(cockpit_frame_delay_ms(-1, 30), 100);
  EXPECT_EQ(cockpit_frame_delay_ms(55, 30), 55);
  for (const auto& [stated, shown] :
       std::vector<std::pair<int, int>>{{0, 33}, {20, 33}, {33, 33}, {40, 40}, {-1, 100}}) {
    EXPECT_EQ(main_frame_delay_ms(stated), shown) << stated;
  }
}

// --- The window ---

// A launcher that records how it was called and can hand results back later.
struct FakeLauncher {
  // Written by the launcher when the window calls it. A test reads the count first, because master
  // and callback mean nothing until a call has happened.
  int calls = 0;
  QWidget* master = nullptr;
  // Kept after the launcher returns, so a test can play the part of an analyzer that finishes
  // later, and can finish more than once.
  AnalysisCompleteCallback callback;
  // The returned function captures this, so the FakeLauncher must stay at the same address and
  // outlive every copy of the function.
  ModuleLauncher launcher() {
    return [this](QWidget* master_window, AnalysisCompleteCallback on_analysis_complete_callback) {
      ++calls;
      master = master_window;
      callback = std::move(on_analysis_complete_callback);
    };
  }
};

// Shared set-up for the window tests. Members are destroyed in reverse order, so the services,
// whose functions point at the fixture and at its fake launcher, go before the launcher itself. A
// test that needs another service replaces it before calling open_window(), since the window
// receives the services in its constructor.
class MainWindowTest : public testing::Test {
 protected:
  // Only the turbojet launcher and the document opener are filled in. The other services keep
  // their default state, which the test of unavailable modules depends on.
  void SetUp() override {
    services.turbojet = turbojet.launcher();
    services.open_document = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
  }
  // The pointer is null when the test has already closed the window and it deleted itself, so this
  // does not delete twice. It runs before the fixture's members are destroyed, while the services
  // and the recorded dialogs still exist.
  void TearDown() override {
    if (window) delete window.data();
  }

  // Start-up continues in the event loop after setup_ui(), so the window may be inspected only
  // once ui_ready() holds. The check is an EXPECT because ASSERT macros cannot be used in a
  // function that returns a value. The old pointer is overwritten without deleting its window, so
  // a test that opens several must get rid of the previous one first.
  EngineSelectorApp* open_window() {
    window = new EngineSelectorApp(services);
    window->setup_ui();
    EXPECT_TRUE(wait_until([&] { return window->ui_ready(); }, kSlowPollMs));
    return window;
  }
  // Returns the boxes shown since the last call and starts a new list. The clear() is needed
  // because a moved-from vector is valid but not guaranteed to be empty. Tests also call this just
  // to drop boxes that belong to an earlier step.
  std::vector<RecordingDialogs::Shown> take_boxes() {
    auto shown = std::move(dialogs.shown);
    dialogs.shown.clear();
    return shown;
  }
  // Replaces the whole text of the field, so an empty string stands for a field the user left
  // blank.
  void type(const std::string& key, const std::string& text) {
    window->range_input(key)->setText(QString::fromStdString(text));
  }
  std::string text_of(QLabel* label) { return label->text().toStdString(); }

  ShellFolders folders;
  RecordingDialogs dialogs;
  FakeLauncher turbojet;
  Services services;
  std::vector<std::string> opened;
  // A QPointer turns null when the window is destroyed, which is how the closing tests see that
  // the window has deleted itself.
  QPointer<EngineSelectorApp> window;
};

// Checks the state before any analysis has run: the launch buttons work, the three tools that need
// results are disabled, units are SI and the range panel is empty.
TEST_F(MainWindowTest, starts_with_its_panels_in_their_first_state) {
  open_window();
  EXPECT_EQ(window->windowTitle(), "Orvalis™");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->loading_overlay(), nullptr);
  // The buttons are looked up by their caption, so a changed caption makes the lookup fail here
  // before it breaks the clicks in other tests.
  for (const char* text :
       {"TURBOFAN ANALYSIS", "TURBOJET ANALYSIS", "TURBOJET (AB) ANALYSIS", "TURBOPROP ANALYSIS",
        "3D Data Visualizer", "Calculate Max Range", "?", "✔"}) {
    ASSERT_NE(window->button(text), nullptr) << text;
    EXPECT_TRUE(window->button(text)->isEnabled()) << text;
  }
  EXPECT_FALSE(window->pdf_report_button()->isEnabled());
  EXPECT_FALSE(window->mission_analysis_button()->isEnabled());
  EXPECT_FALSE(window->noise_emissions_button()->isEnabled());
  // The shipped icons load, so the two tool buttons show pictures, not glyphs.
  EXPECT_FALSE(window->mission_analysis_button()->icon().isNull());
  EXPECT_TRUE(window->mission_analysis_button()->text().isEmpty());
  EXPECT_EQ(window->unit_system_var(), "SI");
  EXPECT_TRUE(window->unit_radio("SI")->isChecked());
  for (const auto& key : range_calculator::INPUT_KEYS) {
    EXPECT_TRUE(window->range_input(key)->text().isEmpty()) << key;
    EXPECT_EQ(text_of(window->range_input_label(key)), range_calculator::si_caption(key));
  }
  for (const auto& key : range_calculator::RESULT_KEYS) {
    EXPECT_EQ(text_of(window->range_result(key)), "---") << key;
    EXPECT_EQ(text_of(window->range_result_text_label(key)), range_calculator::si_caption(key));
  }
  EXPECT_EQ(window->unit_map().size(), 10u);
  EXPECT_TRUE(window->main_gif_animation_active());
  EXPECT_TRUE(window->cockpit_gif_animation_active());
  // The number of prepared frames must equal the number the animation reports; a smaller count
  // would mean that preparation had not finished although the window calls itself ready.
  EXPECT_EQ(window->cockpit_frame_count(),
            static_cast<std::size_t>(window->cockpit_gif_total_frames_count()));
  EXPECT_TRUE(take_boxes().empty());
}

// The fake launcher's stored callback is called twice to stand for two finished runs. The later
// record must replace the earlier one, and each run must show its own box.
TEST_F(MainWindowTest, a_finished_analysis_enables_the_result_tools_and_the_last_run_wins) {
  open_window();
  window->button("TURBOJET ANALYSIS")->click();
  ASSERT_EQ(turbojet.calls, 1);
  EXPECT_EQ(turbojet.master, window.data());
  ASSERT_TRUE(turbojet.callback);

  // This record is empty, so the name "Turbojet" in the message and in last_analyzer_type() can
  // come only from the callback's second argument.
  auto first = std::make_shared<const Record>();
  CapturedStdout out;
  turbojet.callback(first, "Turbojet");
  EXPECT_EQ(out.take(), "Received results from Turbojet analyzer.\n");
  // The addresses are compared, not the contents: the window must hold the very record it was
  // given, not a copy.
  EXPECT_EQ(window->last_results().get(), first.get());
  EXPECT_EQ(window->last_analyzer_type(), "Turbojet");
  EXPECT_TRUE(window->pdf_report_button()->isEnabled());
  EXPECT_TRUE(window->mission_analysis_button()->isEnabled());
  EXPECT_TRUE(window->noise_emissions_button()->isEnabled());

  Record second_record;
  second_record.set("analyzer_type", "Turbofan");
  auto second = std::make_shared<const Record>(second_record);
  turbojet.callback(second, "Turbofan");
  EXPECT_EQ(window->last_results().get(), second.get());
  EXPECT_EQ(window->last_analyzer_type(), "Turbofan");
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(boxes[i].kind, MessageKind::Information);
    EXPECT_EQ(boxes[i].title, "Analysis Complete");
  }
  EXPECT_EQ(
      boxes[0].text,
      "Turbojet analysis is complete.\nYou can now generate a PDF report or run advanced modules.");
  EXPECT_EQ(
      boxes[1].text,
      "Turbofan analysis is complete.\nYou can now generate a PDF report or run advanced modules.");
}

TEST_F(MainWindowTest, a_failing_launcher_shows_launch_error_with_its_trace) {
  // The frame object is alive when the exception is thrown, so its text becomes a line of the
  // trace between the heading and the final line with the error's type. The exception must be
  // caught inside the launch method; otherwise it would leave this test instead of becoming a box.
  services.turbojet = [](QWidget*, AnalysisCompleteCallback) {
    ContextFrame frame("while loading 'turbojet_diagram.gif'");
    throw OSError("cannot read the diagram");
  };
  open_window();
  CapturedStdout out;
  window->launch_turbojet_module();
  const std::string printed = out.take();
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, MessageKind::Error);
  EXPECT_EQ(boxes[0].title, "Launch Error");
  // The same text is expected twice: in the box, and on standard output after its own prefix and
  // with one more newline. The "Error:" line carries the bare message, while the last line of the
  // trace carries the type name too.
  const std::string expected =
      "Failed to launch Turbojet Analyzer:\n\nError: cannot read the diagram\n\nTraceback:\n"
      "Traceback (most recent call last):\n  while loading 'turbojet_diagram.gif'\n"
      "OSError: cannot read the diagram\n";
  EXPECT_EQ(boxes[0].text, expected);
  EXPECT_EQ(printed,
            "Launching Turbojet Analyzer GUI (as module)...\nError launching Turbojet "
            "Analyzer module: " +
                expected + "\n");
  // A failed launch must leave the main window usable.
  EXPECT_TRUE(window->isVisible());
}

// None of these three services is set by the fixture, so pressing the buttons takes the branch for
// a missing service. The boxes come in the order of the clicks.
TEST_F(MainWindowTest, modules_of_later_versions_say_they_are_not_available) {
  open_window();
  window->button("TURBOFAN ANALYSIS")->click();
  window->button("3D Data Visualizer")->click();
  window->button("✔")->click();
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].title, "Not Available");
  EXPECT_EQ(boxes[0].text, "Turbofan Analyzer is not available yet in this version of Tavrune.");
  EXPECT_EQ(boxes[1].text, "3D Data Visualizer is not available yet in this version of Tavrune.");
  EXPECT_EQ(boxes[2].text, "Checking for updates is not available yet in this version of Tavrune.");
}

// The methods are called directly because the matching buttons are disabled without results, and
// click() on a disabled button does nothing. This covers the check inside the methods, apart from
// the state of the buttons.
TEST_F(MainWindowTest, result_tools_refuse_without_results) {
  // Setting this service makes the test meaningful: without it, a missing check for results could
  // be hidden by the branch for modules that are not available.
  services.mission_analysis = [](QWidget*, const RecordPtr&) {
    FAIL() << "mission analysis opened without results";
  };
  open_window();
  window->launch_mission_analysis_module();
  window->launch_noise_emissions_module();
  window->_generate_pdf_report();
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.kind, MessageKind::Warning);
    EXPECT_EQ(box.title, "No Data");
  }
  EXPECT_EQ(boxes[0].text, "Please run an engine analysis before starting a mission analysis.");
  EXPECT_EQ(boxes[1].text, "Please run an engine analysis before modeling noise and emissions.");
  EXPECT_EQ(boxes[2].text, "Please run an engine analysis before generating a report.");
}

TEST_F(MainWindowTest, a_report_too_long_is_refused_before_the_save_dialog) {
  // 300 x 300 turbojet points: 8 front pages, Appendix A on 2,143 and six station tables on
  // 3,334 each.
  const std::size_t na = 300, nm = 300;
  Record r;
  Array alt({na}, 0), mach({nm}, 0);
  // The vectors run from 0 to 29,900 and from 0 to 0.897. Their lengths set the number of points;
  // the result arrays below must have the same first two dimensions.
  for (std::size_t i = 0; i < na; ++i) alt(i) = 100.0 * i;
  for (std::size_t j = 0; j < nm; ++j) mach(j) = 0.003 * j;
  r.set("Alt_vec", alt);
  r.set("Mach_vec", mach);
  for (const char* key : {"F_total", "TSFC", "mf", "ma_total"}) r.set(key, Array({na, nm}, 1.0));
  for (const char* key : {"M", "Ts", "Ps", "Tt", "Pt", "Cp", "Gamma"})
    r.set(key, Array({na, nm, 7}, 1.0));
  r.set("analyzer_type", std::string("Turbojet"));
  bool generated = false;
  services.generate_full_report = [&](const std::string&, const RecordPtr&, const std::string&,
                                      const ProgressCallback&) { generated = true; };
  open_window();
  window->_receive_analysis_results(std::make_shared<const Record>(std::move(r)), "Turbojet");
  // Drops the "Analysis Complete" box, so that the list checked below holds only what the report
  // button caused.
  take_boxes();
  // A file is offered so that, if the length check failed to stop the job, it would go on to the
  // generator and be caught by the flag below.
  dialogs.file_answer = std::string("/tmp/out/huge.pdf");
  window->pdf_report_button()->click();
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, MessageKind::Warning);
  EXPECT_EQ(boxes[0].title, "Report Too Long");
  EXPECT_EQ(boxes[0].text,
            "The report of these results would have 22,155 pages, more than the limit of "
            "20,000.\nRun the analysis with fewer altitudes or Mach numbers to get a report.");
  EXPECT_EQ(window->findChild<progress_dialog::ProgressDialog*>(), nullptr);
  // Waits for any worker that might have been started, so the flag is read only when no thread can
  // still set it. The generator captures this local by reference, which is another reason to wait
  // before the test ends.
  workers::join_all();
  EXPECT_FALSE(generated);
}

// One tool succeeds and the other throws, with the same results loaded. The success must show no
// box and the failure exactly one, so a single box is expected after both clicks.
TEST_F(MainWindowTest, tools_open_with_results_and_report_their_failures) {
  int mission_calls = 0;
  const RecordPtr results = std::make_shared<const Record>();
  services.mission_analysis = [&](QWidget* master, const RecordPtr& last_results) {
    ++mission_calls;
    EXPECT_EQ(master, window.data());
    EXPECT_EQ(last_results, results);  // the very record, handed over as an argument
  };
  services.noise_emissions = [](QWidget*, const RecordPtr&) {
    throw ValueError("no station slots");
  };
  open_window();
  window->_receive_analysis_results(results, "Turbojet");
  take_boxes();
  CapturedStdout out;
  window->mission_analysis_button()->click();
  window->noise_emissions_button()->click();
  const std::string printed = out.take();
  EXPECT_EQ(mission_calls, 1);
  EXPECT_NE(
      printed.find(
          "Launching Mission Analysis GUI (as module)...\nMission Analysis GUI module launched.\n"),
      std::string::npos);
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Launch Error");
  // rfind with start position 0 can match only at the beginning, so this is a test for a prefix.
  // The trace that follows is left out of the comparison.
  EXPECT_EQ(
      boxes[0].text.rfind(
          "Failed to launch Noise & Emissions:\n\nError: no station slots\n\nTraceback:\n", 0),
      0u);
  EXPECT_NE(
      printed.find("Error launching Noise & Emissions module: Failed to launch Noise & Emissions:"),
      std::string::npos);
}

TEST_F(MainWindowTest, the_report_job_runs_the_generator_behind_the_progress_dialog) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // the save dialog's answer
    bool fails;
  };
  const std::vector<Case> cases = {
      {"written", std::string("/tmp/out/Turbofan_Report.pdf"), false},
      {"failed", std::string("/tmp/out/r.pdf"), true},
      {"cancelled", std::nullopt, false},
  };
  // Holds the generator in the middle of its work. The generator runs on a worker while the test
  // inspects the dialog from the user-interface thread; waiting on that thread instead would block
  // the test for good.
  std::promise<void> proceed;
  int generator_calls = 0;
  std::string unit_seen;
  const RecordPtr results = std::make_shared<const Record>();
  bool fails = false;
  services.generate_full_report = [&](const std::string&, const RecordPtr& r,
                                      const std::string& unit_system,
                                      const ProgressCallback& progress_callback) {
    // These locals are shared with the worker without a lock. The test sets them before the click
    // that starts the job, and reads them after the job has reported its end.
    ++generator_calls;
    EXPECT_EQ(r, results);
    unit_seen = unit_system;
    progress_callback(40, "Writing <b>input</b> parameters...");
    proceed.get_future().wait();  // the test looks at the dialog meanwhile
    if (fails) throw OSError("disk full <quota>");
    progress_callback(100, "Report generation complete.");
  };
  open_window();
  window->_receive_analysis_results(results, "Turbofan");
  // The unit system is changed after the results arrive and must reach the generator as it stands
  // when the report is requested.
  window->set_unit_system("Imperial");
  take_boxes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A promise can be fulfilled once and can give out its future once, so each case needs a new
    // one. It is replaced before the click, while no generator is using it.
    proceed = std::promise<void>();
    generator_calls = 0;
    fails = c.fails;
    dialogs.file_answer = c.file;
    CapturedStdout out;
    window->pdf_report_button()->click();
    auto* dialog = window->findChild<progress_dialog::ProgressDialog*>();
    // When the save dialog is cancelled, nothing may start: no progress dialog, no box, no queued
    // item and no call of the generator.
    if (!c.file) {
      EXPECT_EQ(dialog, nullptr);
      EXPECT_TRUE(take_boxes().empty());
      EXPECT_TRUE(window->progress_queue()->empty());
      EXPECT_EQ(generator_calls, 0);
      continue;
    }
    ASSERT_NE(dialog, nullptr);
    // The window deletes the dialog by itself when the job ends, so the test watches it through a
    // pointer that turns null. The condition below checks that pointer first, because the dialog
    // could vanish between two polls.
    QPointer<progress_dialog::ProgressDialog> watched(dialog);
    // The generator reports percent and the dialog shows a fraction, so 40 arrives as 0.4. The
    // status text keeps its angle brackets unchanged.
    ASSERT_TRUE(wait_until([&] { return watched && watched->fraction() == 0.4; }));
    EXPECT_EQ(watched->status_label()->text().toStdString(), "Writing <b>input</b> parameters...");
    proceed.set_value();
    ASSERT_TRUE(wait_until([&] { return !dialogs.shown.empty(); }));
    // The progress dialog must already be gone when the final box appears, so the two are not on
    // screen together.
    EXPECT_TRUE(watched.isNull());
    const auto boxes = take_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string printed = out.take();
    if (c.fails) {
      EXPECT_EQ(boxes[0].kind, MessageKind::Error);
      EXPECT_EQ(boxes[0].title, "PDF Generation Error");
      EXPECT_EQ(boxes[0].text, "An unexpected error occurred:\n\ndisk full <quota>");
      EXPECT_NE(printed.find("OSError: disk full <quota>\n"), std::string::npos) << printed;
    } else {
      EXPECT_EQ(boxes[0].kind, MessageKind::Information);
      EXPECT_EQ(boxes[0].title, "Success");
      EXPECT_EQ(boxes[0].text, "PDF report saved to:\n" + *c.file);
    }
    EXPECT_EQ(generator_calls, 1);
    EXPECT_EQ(unit_seen, "Imperial");
    // The worker may still be finishing after its last item was handled. Joining it ensures that
    // nothing more is queued when the queue is checked, and that the next case can change the
    // shared locals.
    workers::join_all();
    EXPECT_TRUE(window->progress_queue()->empty());
  }
}

// Two jobs run one after the other. The first ends at once; the second is held so that late items
// can be put into the first job's queue while the second is being polled.
TEST_F(MainWindowTest, each_report_job_has_its_own_queue_and_keeps_fractional_progress) {
  std::promise<void> proceed;
  int job = 0;
  services.generate_full_report = [&](const std::string&, const RecordPtr&, const std::string&,
                                      const ProgressCallback& progress_callback) {
    // The counter needs no lock because the first worker is joined before the second job starts.
    // The first job returns without reporting any progress, and still counts as a success.
    if (++job == 1) return;
    progress_callback(91.5, "Writing station data for St2_CompInlet...");
    proceed.get_future().wait();
  };
  open_window();
  window->_receive_analysis_results(std::make_shared<const Record>(), "Turbojet");
  take_boxes();
  dialogs.file_answer = std::string("/tmp/out/first.pdf");
  window->pdf_report_button()->click();
  ASSERT_TRUE(wait_until([&] { return !dialogs.shown.empty(); }, kSlowPollMs));
  ASSERT_EQ(take_boxes()[0].title, "Success");
  workers::join_all();
  // The shared pointer keeps the first queue alive after the window has moved on to the second
  // one, so that items can still be pushed into it.
  const std::shared_ptr<ReportQueue> first_queue = window->progress_queue();

  dialogs.file_answer = std::string("/tmp/out/second.pdf");
  window->pdf_report_button()->click();
  QPointer<progress_dialog::ProgressDialog> dialog =
      window->findChild<progress_dialog::ProgressDialog*>();
  ASSERT_TRUE(dialog);
  // 91.5 percent must arrive as 0.915. If the percentage were cut to a whole number on the way,
  // the dialog would show 0.91 and this wait would run out.
  ASSERT_TRUE(wait_until([&] { return dialog && dialog->fraction() == 0.915; }, kSlowPollMs));
  // A final item of the first job that turns up now stays with the first job: two more polls
  // of the second job, each seen through an item of its own, leave it running.
  first_queue->push({"done", 0, {}, {}, {}});
  first_queue->push({"error", 0, {}, "stale", "stale\n"});
  const std::shared_ptr<ReportQueue> second_queue = window->progress_queue();
  ASSERT_NE(second_queue, first_queue);
  // Each value appears in the dialog only after a poll has taken it from the queue, so seeing 92.5
  // and then 93.5 proves that two polls ran after the stale items were pushed. Had a stale item
  // been obeyed, the dialog would be gone and the wait would fail.
  for (const double percent : {92.5, 93.5}) {
    second_queue->push({"progress", percent, "Writing station data for St3...", {}, {}});
    ASSERT_TRUE(
        wait_until([&] { return dialog && dialog->fraction() == percent / 100; }, kSlowPollMs));
  }
  EXPECT_TRUE(dialog);
  EXPECT_TRUE(dialogs.shown.empty());
  proceed.set_value();
  ASSERT_TRUE(wait_until([&] { return !dialogs.shown.empty(); }, kSlowPollMs));
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "PDF report saved to:\n/tmp/out/second.pdf");
  EXPECT_TRUE(dialog.isNull());
  workers::join_all();
}

// After a calculation the left panel must scroll so that both range rows, captions and values, lie
// fully inside the visible area.
TEST_F(MainWindowTest, calculating_the_range_scrolls_the_answer_into_view_at_1920_by_1080) {
  struct Case {
    const char* what;
    int answer_pt;  // 0: the rows keep their size; else the answers grow to this font size
  };
  const std::vector<Case> cases = {{"rows of the same size", 0},
                                   {"rows that grow with their answer", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_window();
    window->setGeometry(0, 0, 1920, 1080);
    auto* scroll = window->findChild<QScrollArea*>("left_scroll_frame");
    ASSERT_NE(scroll, nullptr);
    // The scroll bar has a range only when the content is taller than the viewport. Without that
    // there would be nothing to scroll and the test would prove nothing.
    ASSERT_TRUE(wait_until([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    // Maps the row into viewport coordinates and asks for the whole rectangle, so a row cut by the
    // edge does not count as visible.
    const auto in_view = [&](QWidget* row) {
      const QRect r(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
      return scroll->viewport()->rect().contains(r);
    };
    QWidget* const rows[] = {window->range_result("range_km"), window->range_result("range_nm"),
                             window->range_result_text_label("range_km"),
                             window->range_result_text_label("range_nm")};
    ASSERT_FALSE(in_view(rows[1]));  // below the edge at first
    for (const auto& [key, text] :
         std::vector<std::pair<std::string, std::string>>{{"cruise_v", "230"},
                                                          {"tsfc", "0.06"},
                                                          {"fuel_gallons", "5000"},
                                                          {"weight_empty_kg", "40000"},
                                                          {"lift_n", "450000"},
                                                          {"drag_n", "25000"}}) {
      type(key, text);
    }
    if (c.answer_pt > 0) {
      // Their new size comes with the layout pass after the click, as under a window manager.
      for (const auto& key : range_calculator::RESULT_KEYS) {
        // No events are processed between setting the fonts and the click, so the rows still have
        // their old size when the calculation runs. A scroll position worked out at that moment
        // alone would leave the grown rows partly outside.
        QFont f = window->range_result(key)->font();
        f.setPointSize(c.answer_pt);
        window->range_result(key)->setFont(f);
      }
    }
    window->calculate_button()->click();
    QTest::qWait(200);  // every pending layout request has run
    for (QWidget* row : rows) EXPECT_TRUE(in_view(row)) << row->objectName().toStdString();
    EXPECT_EQ(text_of(window->range_result("range_nm")), "4409.42");
    // The next case opens a new window into the same pointer, which would otherwise lose track of
    // this one.
    delete window.data();
  }
}

TEST_F(MainWindowTest, range_panel_computes_in_the_selected_units) {
  open_window();
  // The expected values fit together: 40000 + 15217.35 = 55217.35 for the gross weight, and the
  // range agrees with 230 * (450000 / 25000) / (0.06 * 9.80665 / 3600) * ln(55217.35 / 40000),
  // about 8,166,250 m. Divided by 1.852 that is 4409.42 nautical miles.
  const std::vector<std::pair<std::string, std::string>> si = {
      {"cruise_v", "230"},          {"tsfc", "0.06"},     {"fuel_gallons", "5000"},
      {"weight_empty_kg", "40000"}, {"lift_n", "450000"}, {"drag_n", "25000"}};
  for (const auto& [key, text] : si) type(key, text);
  window->calculate_button()->click();
  std::vector<std::string> shown;
  for (const auto& key : range_calculator::RESULT_KEYS)
    shown.push_back(text_of(window->range_result(key)));
  EXPECT_EQ(shown,
            (std::vector<std::string>{"15217.35", "55217.35", "40000.00", "8166.25", "4409.42"}));

  window->set_unit_system("Imperial");
  // The same flight in Imperial units: 230 * 3.28084 = 754.5932 ft/s and 40000 * 2.20462 = 88184.8
  // lb. Gallons are the same in both systems. The range therefore reads 5074.27 miles instead of
  // 8166.25 km, while the nautical miles stay at 4409.42. The switch converts the old entries
  // first, so the fields are filled again with exact values.
  const std::vector<std::pair<std::string, std::string>> imperial = {
      {"cruise_v", "754.5932"},       {"tsfc", "0.588399"},    {"fuel_gallons", "5000"},
      {"weight_empty_kg", "88184.8"}, {"lift_n", "101164.05"}, {"drag_n", "5620.225"}};
  for (const auto& [key, text] : imperial) type(key, text);
  window->calculate_button()->click();
  shown.clear();
  for (const auto& key : range_calculator::RESULT_KEYS)
    shown.push_back(text_of(window->range_result(key)));
  EXPECT_EQ(shown,
            (std::vector<std::string>{"33548.47", "121733.27", "88184.80", "5074.27", "4409.42"}));
  EXPECT_TRUE(take_boxes().empty());

  // An empty field: the box, then every value reads "Error"; the entries stay as typed.
  type("drag_n", "");
  window->calculate_button()->click();
  auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, MessageKind::Error);
  EXPECT_EQ(boxes[0].title, "Input Error");
  EXPECT_EQ(boxes[0].text, "Please enter valid numbers for all fields.");
  for (const auto& key : range_calculator::RESULT_KEYS)
    EXPECT_EQ(text_of(window->range_result(key)), "Error");
  EXPECT_EQ(window->range_input("cruise_v")->text(), "754.5932");

  // A zero: the box, and the values keep what they showed.
  type("drag_n", "0");
  window->calculate_button()->click();
  boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "All input values must be positive.");
  // "Error" is left over from the empty field before, not caused by the zero. A number that is not
  // positive leaves the results alone, whereas text that cannot be read as a number overwrites
  // them.
  EXPECT_EQ(text_of(window->range_result("range_nm")), "Error");
}

// Covers the four kinds of entry a switch can meet: a number with a unit, text that is no number,
// a number without a convertible unit, and an empty field. Only the first may change.
TEST_F(MainWindowTest, unit_switch_round_trip_converts_once_per_change) {
  open_window();
  type("cruise_v", "250");
  type("tsfc", "abc");
  type("fuel_gallons", "5000");
  type("lift_n", "");
  // Set directly, without a calculation, so there is a shown result that the switch has to clear.
  window->range_result("range_km")->setText("8166.25");

  window->unit_radio("Imperial")->click();
  EXPECT_EQ(window->unit_system_var(), "Imperial");
  // 250 * 3.28084 = 820.21, written with four decimals. The fuel field stays "5000" rather than
  // "5000.0000", which shows that it was not rewritten at all.
  EXPECT_EQ(window->range_input("cruise_v")->text(), "820.2100");
  EXPECT_EQ(window->range_input("tsfc")->text(), "abc");
  EXPECT_EQ(window->range_input("fuel_gallons")->text(), "5000");
  EXPECT_EQ(window->range_input("lift_n")->text(), "");
  EXPECT_EQ(text_of(window->range_input_label("cruise_v")), "Cruise Velocity (ft/s):");
  EXPECT_EQ(text_of(window->range_input_label("tsfc")), "TSFC (lb/lbf·h):");
  EXPECT_EQ(text_of(window->range_input_label("fuel_gallons")), "Gallons of Fuel:");
  // The texts are listed in the order of RESULT_KEYS, with which the loop below pairs them. The
  // key range_km keeps its name although its row shows miles in this system. Old results are reset
  // to "---" instead of being converted.
  const std::vector<std::string> imperial_results = {
      "Fuel Weight (lbs):", "Gross Takeoff Weight (lbs):", "Final (Empty) Weight (lbs):",
      "Max Range (miles):", "Max Range (NM):"};
  for (std::size_t i = 0; i < imperial_results.size(); ++i) {
    EXPECT_EQ(text_of(window->range_result_text_label(range_calculator::RESULT_KEYS[i])),
              imperial_results[i]);
    EXPECT_EQ(text_of(window->range_result(range_calculator::RESULT_KEYS[i])), "---");
  }

  // Picking the system already selected changes nothing: no second conversion.
  window->unit_radio("Imperial")->click();
  QTest::mouseClick(window->unit_radio("Imperial"), Qt::LeftButton);
  window->_toggle_units();
  EXPECT_EQ(window->range_input("cruise_v")->text(), "820.2100");

  window->unit_radio("SI")->click();
  EXPECT_EQ(window->unit_system_var(), "SI");
  // Going back restores the number but not its first spelling: the entry was "250" and returns as
  // "250.0000".
  EXPECT_EQ(window->range_input("cruise_v")->text(), "250.0000");
  EXPECT_EQ(text_of(window->range_input_label("cruise_v")), "Cruise Velocity (m/s):");
  EXPECT_EQ(text_of(window->range_result_text_label("range_km")), "Max Range (km):");
  window->_toggle_units();
  EXPECT_EQ(window->range_input("cruise_v")->text(), "250.0000");
}

TEST_F(MainWindowTest, help_opens_the_manual_or_reports_it_missing) {
  open_window();
  const std::string manual = folders.program_file("UserManual.pdf");
  {
    // The capture lives in its own block, so it ends before the next one starts and the two
    // outputs are not mixed.
    CapturedStdout out;
    window->button("?")->click();
    const std::string fatal =
        "FATAL ERROR: 'UserManual.pdf' could not be found in the application bundle. Please "
        "reinstall the program.";
    EXPECT_EQ(out.take(),
              "'" + manual + "' not found. Attempting to extract from bundle.\n" + fatal + "\n");
    const auto boxes = take_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(boxes[0].title, "Resource Missing");
    EXPECT_EQ(boxes[0].text, fatal);
    EXPECT_TRUE(opened.empty());
  }
  folders.write_program_file("UserManual.pdf", "%PDF-1.4\n");
  CapturedStdout out;
  window->button("?")->click();
  EXPECT_EQ(out.take(), "Attempting to open '" + manual + "'\n");
  ASSERT_EQ(opened.size(), 1u);
  // The path handed to the desktop is the canonical one, while the printed line shows the path as
  // built. canonicalFilePath() gives an empty string for a file that does not exist, so it can be
  // asked only after the manual was written.
  EXPECT_EQ(opened[0], QFileInfo(QString::fromStdString(manual)).canonicalFilePath().toStdString());
  EXPECT_TRUE(take_boxes().empty());

  // The desktop refusing to open it is an error the user is told about.
  services.open_document = [](const std::string&) { return false; };
  // The window is already built, so the replacement has to be put into the services the window
  // uses; changing the fixture's object alone is not relied on.
  window->services().open_document = services.open_document;
  window->button("?")->click();
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(
      boxes[0].text.rfind(
          "An unexpected error occurred while trying to open the help documentation.\n\nError: ",
          0),
      0u);
}

TEST_F(MainWindowTest, an_update_check_that_fails_shows_update_error) {
  // The return type must be spelled out: a lambda that only throws would otherwise be deduced to
  // return void, which does not convert to the service's type.
  services.check_for_updates = [](QWidget* parent_window,
                                  update_checker::DownloadEnd) -> UpdateOutcome {
    EXPECT_NE(parent_window, nullptr);
    throw RuntimeError("credentials endpoint unreachable");
  };
  open_window();
  CapturedStdout out;
  window->update_button()->click();
  // Unlike a failed module launch, a failed update check prints and shows the bare message without
  // a trace.
  EXPECT_EQ(
      out.take(),
      "An error occurred while running the update checker: credentials endpoint unreachable\n");
  const auto boxes = take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Update Error");
  EXPECT_EQ(boxes[0].text,
            "A critical error occurred while trying to check for updates.\n\ncredentials endpoint "
            "unreachable");
  EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, tips_show_over_buttons_also_when_disabled) {
  open_window();
  // Tips are top-level windows of their own, so they are searched among the application's windows
  // and not among the button's children. The cast depends on the object name being used for a
  // label only.
  const auto shown_tip = []() -> QLabel* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "tooltip_window" && w->isVisible()) return static_cast<QLabel*>(w);
    }
    return nullptr;
  };
  // Starts from a button that shows no tip. Waiting until the pointer is reported over it ensures
  // that the enter event was handled before the absence of a tip is checked.
  QTest::mouseMove(window->button("TURBOJET ANALYSIS"));
  ASSERT_TRUE(wait_until([&] { return window->button("TURBOJET ANALYSIS")->underMouse(); }));
  EXPECT_EQ(shown_tip(), nullptr);
  // The mission button is still disabled here because no results were received, so the second
  // round covers the tip of a disabled button.
  for (QPushButton* b : {window->help_button(), window->mission_analysis_button()}) {
    SCOPED_TRACE(b->objectName().toStdString());
    QTest::mouseMove(b);
    ASSERT_TRUE(wait_until([&] { return shown_tip() != nullptr; }));
    QLabel* tip = shown_tip();
    // Beside the button, moved only as far as the screen's edges need (the help button sits
    // in the top-right corner).
    const QRect area = b->screen()->availableGeometry();
    // The wanted position is 25 pixels left of and above the button's corner, then clamped to the
    // screen. QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919, a
    // tip 150 wide may start at 1770 at most.
    const QPoint asked = b->mapToGlobal(QPoint(0, 0)) - QPoint(25, 25);
    EXPECT_EQ(tip->pos(),
              QPoint(std::clamp(asked.x(), area.left(), area.right() + 1 - tip->width()),
                     std::clamp(asked.y(), area.top(), area.bottom() + 1 - tip->height())));
    EXPECT_TRUE(area.contains(tip->geometry()));
    EXPECT_EQ(tip->text(),
              b == window->help_button()
                  ? QString("View Help Documents")
                  : QString("Mission Analysis Module \n(Run an engine analysis first)"));
    // Leaving the button removes the tip.
    QTest::mouseMove(window->button("TURBOJET ANALYSIS"));
    EXPECT_TRUE(wait_until([&] { return shown_tip() == nullptr; }));
  }
}

TEST_F(MainWindowTest, closing_stops_both_animations_and_deletes_the_window) {
  open_window();
  CapturedStdout out;
  // The window is still readable right after close() because its deletion happens later in the
  // event loop. The animation checks must therefore come before the wait at the end, which lets
  // that deletion run.
  window->close();
  EXPECT_EQ(out.take(), "Closing application...\n");
  EXPECT_FALSE(window->main_gif_animation_active());
  EXPECT_FALSE(window->cockpit_gif_animation_active());
  EXPECT_EQ(window->cockpit_frame_count(), 0u);
  EXPECT_TRUE(wait_until([&] { return window.isNull(); }, kSlowPollMs));
}

// The turbojet workbook export held before its first step until the test lets it go or a stop
// is requested; then it writes with the token it was given.
struct HeldWorkbook {
  std::promise<void> release;
  // Initialised from the promise above, so the order of the two members matters. get_future() may
  // be called only once, and the shared future can then be waited on repeatedly.
  std::shared_future<void> released = release.get_future().share();
  // Atomic because the worker sets it and the test thread polls it; the same holds for given_up.
  std::atomic<bool> entered = false;
  std::atomic<bool> given_up = false;

  windows::ExcelExport function() {
    return [this](const std::string& path, const Record& results, const ConsoleWriter& console,
                  std::stop_token stop) {
      entered = true;
      // Bounded, so that a stop that never comes fails the test instead of hanging it.
      for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) {
        if (released.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
      }
      try {
        // The real export runs with the stop token, so after a stop request it is the export
        // itself that gives up, by throwing RunCancelled.
        turbojet_excel_export::export_results_to_excel(path, results, console, stop);
      } catch (const RunCancelled&) {
        // Only notes the cancellation and throws it on, so that the caller still handles it as it
        // would without this wrapper.
        given_up = true;
        throw;
      }
    };
  }
};

// Read in binary mode, so the bytes are compared without line-end conversion. A file that cannot
// be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory iterator gives no fixed order, so the result can be compared directly only when a
// single entry is expected. It also shows any partial or temporary file an export left behind.
std::vector<std::string> folder_entries(const QTemporaryDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
    names.push_back(e.path().filename().string());
  return names;
}

// The same close request is answered once with yes and once with no. Each round builds its own
// window, and each must end with that window gone before the next one opens.
TEST_F(MainWindowTest, closing_while_a_workbook_is_written_asks_to_discard_it_or_stay_open) {
  for (const bool discard : {true, false}) {
    SCOPED_TRACE(discard ? "quit and discard" : "keep open");
    open_window();
    HeldWorkbook held;
    windows::WindowVariant variant = windows::turbojet_variant();
    // Only the export step is replaced; the analysis itself is the real turbojet run, so there are
    // results to write.
    variant.export_texts.export_results_to_excel = held.function();
    QPointer<windows::AnalysisWindowBase> analysis =
        new windows::AnalysisWindowBase(std::move(variant), window, {});
    analysis->run_button()->click();
    ASSERT_TRUE(wait_until([&] { return analysis->export_button()->isEnabled(); }, kSlowPollMs));
    QTemporaryDir dir;
    const std::string path = dir.filePath("results.xlsx").toStdString();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the export starts. It is the evidence that a discarded export leaves the existing file
    // untouched.
    std::ofstream(path) << "earlier workbook";
    dialogs.file_answer = path;
    dialogs.yes_answer = discard;
    analysis->export_button()->click();
    // The worker must be inside the export before the window is closed; otherwise nothing would be
    // in progress and no question would be asked.
    ASSERT_TRUE(wait_until([&] { return held.entered.load(); }));
    EXPECT_EQ(windows::workbooks_being_written(), std::vector<std::string>{path});
    take_boxes();

    window->close();
    const auto boxes = take_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QUIT_WHILE_WRITING_TITLE);
    EXPECT_EQ(boxes[0].text.rfind("A workbook is still being written:\n\n" + path + "\n\n", 0), 0u)
        << boxes[0].text;
    if (discard) {
      // Given up at its next step: the worker has ended, nothing was written.
      workers::join_all();
      EXPECT_TRUE(held.given_up);
      EXPECT_TRUE(windows::workbooks_being_written().empty());
      EXPECT_EQ(file_text(path), "earlier workbook");
      EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"results.xlsx"});
      EXPECT_TRUE(wait_until([&] { return window.isNull() && analysis.isNull(); }, kSlowPollMs));
    } else {
      // Nothing is hidden; the workbook is written in full.
      EXPECT_TRUE(window->isVisible());
      EXPECT_TRUE(analysis->isVisible());
      EXPECT_TRUE(analysis->exporting());
      held.release.set_value();
      ASSERT_TRUE(wait_until([&] { return !analysis->exporting(); }, kSlowPollMs));
      workers::join_all();
      EXPECT_FALSE(held.given_up);
      EXPECT_EQ(test::sheet_names(test::read_back(path)).front(), "Performance Summary");
      EXPECT_TRUE(windows::workbooks_being_written().empty());
      // With nothing left to write, the next close asks nothing.
      window->close();
      EXPECT_TRUE(take_boxes().empty());
      EXPECT_TRUE(wait_until([&] { return window.isNull(); }, kSlowPollMs));
    }
  }
}

TEST_F(MainWindowTest, missing_media_show_blue_placeholders) {
  // The files are removed before the window opens because it loads them during start-up.
  for (const char* name : {"jet_art.gif", "cockpit_view.gif", "MissIonAnalysisIcon.png"}) {
    QFile::remove(QString::fromStdString(folders.program_file(name)));
  }
  open_window();
  // The missing main animation is there again after start-up, so a substitute file has been
  // written. It counts one frame, as does the cockpit view, whose single frame lasts 100 ms.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(folders.program_file("jet_art.gif"))));
  EXPECT_EQ(window->main_gif_frame_count(), 1);
  EXPECT_EQ(window->cockpit_gif_total_frames_count(), 1);
  EXPECT_EQ(window->cockpit_durations_ms(), std::vector<int>{100});
  EXPECT_FALSE(window->mission_analysis_button()->icon().isNull());
  const QImage cockpit = window->cockpit_gif_label()->picture().toImage();
  // The mask drops the alpha byte of the pixel and leaves red, green and blue; 0x0000FF is pure
  // blue. The middle is sampled to stay away from the edges.
  EXPECT_EQ(cockpit.pixel(cockpit.width() / 2, cockpit.height() / 2) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(MainWindowTest, an_undecodable_cockpit_animation_shows_its_error_and_the_window_works) {
  // The file begins with a valid GIF signature but has no usable image data, so it is found and
  // opened and fails only while being decoded. A file that is missing altogether takes the
  // placeholder path instead.
  folders.write_program_file("cockpit_view.gif", "GIF89a broken");
  // The capture must start before the window opens, because the message is printed during
  // start-up.
  CapturedStdout out;
  open_window();
  const std::string printed = out.take();
  const std::string heading = "Error loading/pre-processing cockpit GIF '" +
                              folders.program_file("cockpit_view.gif") + "':\n";
  EXPECT_NE(printed.find(heading), std::string::npos) << printed;
  EXPECT_EQ(window->cockpit_gif_label()->message().toStdString().rfind(heading, 0), 0u);
  EXPECT_FALSE(window->cockpit_gif_animation_active());
  // The failure must not stop start-up halfway: the loading overlay is gone and the rest of the
  // panels exist.
  EXPECT_EQ(window->loading_overlay(), nullptr);
  EXPECT_EQ(window->unit_map().size(), 10u);
}

TEST_F(MainWindowTest, the_turbojet_window_runs_and_hands_its_results_to_the_main_window) {
  // Replaces the fake launcher with the real one, so the whole path is covered from the button
  // through a run on a worker to the results held by the main window.
  services.turbojet = default_services().turbojet;
  open_window();
  window->button("TURBOJET ANALYSIS")->click();
  auto* analysis = window->findChild<windows::TurbojetAnalysisApp*>();
  ASSERT_NE(analysis, nullptr);
  EXPECT_TRUE(analysis->isWindow());
  // Kept above the main window, so that the "Analysis Complete" box does not bury it. X11 is
  // told the transient parent of dialog-type windows only.
  ASSERT_NE(analysis->windowHandle(), nullptr);
  EXPECT_EQ(analysis->windowHandle()->transientParent(), window->windowHandle());
  EXPECT_NE(analysis->windowType(), Qt::Window);
  analysis->run_button()->click();
  ASSERT_TRUE(wait_until([&] { return window->last_results() != nullptr; }, 60000));
  workers::join_all();
  // Both windows must share one record, so the addresses are compared.
  EXPECT_EQ(window->last_results().get(), analysis->results().get());
  EXPECT_EQ(window->last_analyzer_type(), "Turbojet");
  EXPECT_EQ(window->last_results()->text("analyzer_type"), "Turbojet");
  EXPECT_TRUE(window->last_results()->contains("input_parameters"));
  EXPECT_TRUE(window->pdf_report_button()->isEnabled());
  const auto boxes = take_boxes();
  ASSERT_FALSE(boxes.empty());
  // Only the last box is checked, so boxes shown earlier in the run do not matter.
  EXPECT_EQ(boxes.back().title, "Analysis Complete");
  EXPECT_EQ(boxes.back().text.rfind("Turbojet analysis is complete.\n", 0), 0u);
  // Closing the main window takes the analysis window with it.
  QPointer<windows::TurbojetAnalysisApp> child(analysis);
  window->close();
  EXPECT_TRUE(wait_until([&] { return window.isNull() && child.isNull(); }, kSlowPollMs));
}

TEST_F(MainWindowTest, the_turbofan_button_opens_a_new_turbofan_window_each_press) {
  services.turbofan = default_services().turbofan;
  open_window();
  window->button("TURBOFAN ANALYSIS")->click();
  window->button("TURBOFAN ANALYSIS")->click();
  // Two presses must leave two separate windows: the second neither reuses nor replaces the first.
  // They are children of the main window, so the fixture's clean-up deletes them with it.
  const auto opened = window->findChildren<windows::TurbofanAnalysisApp*>();
  ASSERT_EQ(opened.size(), 2);
  for (auto* w : opened) EXPECT_TRUE(w->isWindow() && w->isVisible());
  EXPECT_TRUE(take_boxes().empty());
}

}  // namespace
}  // namespace orv::engine_selector_gui2
