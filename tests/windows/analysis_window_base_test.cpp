// The shared window driven by a small table of its own, as the other engine windows use it.
#include "windows/analysis_window_base.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/error.h"
#include "core/log.h"
#include "platform/workers.h"
#include "window_test_support.h"

namespace orv::windows {
namespace {

using orv::test::pump;
using orv::test::wait_until;

// A variant whose solver reports failure inside its record, with a colour code of its own.
WindowVariant record_failure_variant() {
  WindowVariant v;
  v.analyzer_type = "Test Engine";
  v.window_title = "Test Engine Analysis Setup";
  v.fallback_size = QSize(1200, 950);
  // "x" has a default and a row, "unused" a default only, and "y" a row only, so this one table
  // covers all three pairings that the form test checks.
  v.defaults = {{"x", "1.5"}, {"unused", "9"}};
  v.sections = {{"panel_a",
                 "Block A",
                 false,
                 "",
                 QMargins(5, 5, 5, 5),
                 {FormRow::field("x", "X value:"), FormRow::field("y", "Y value:")}}};
  v.run_start_console = "--- start ---\n";
  v.diagram_file = "no_such_diagram.gif";
  v.console_fallback_prefix = "Console Log (No Widget): ";
  v.status_fallback_prefix = "Status Update (No Label): ";
  v.extra_colours = {{"warn_yellow", "#B8860B", "#E1C300"}};
  // Failure is reported as data, not thrown: a negative y gives a record with "error" set, any
  // other y an empty record. Tests choose the path through y, for example -1 to fail and 2 to
  // succeed.
  v.solver = [](const Record& p, const ConsoleWriter& console, std::stop_token) {
    console("solving\n");
    Record r;
    if (p.number("y") < 0) r.set("error", "Initial Ax/A0 must be positive.");
    return r;
  };
  // The first text goes to the console and names the field, so it ends its own line. The second
  // goes to the status line, without the key.
  v.input_error = [](const std::string& key, const std::string& text) {
    const std::string e = conversion_error_text(text);
    return InputErrorTexts{"Input Error: " + key + ": " + e + "\n", "Input Error: " + e};
  };
  // Also called for a record that carries "error", since the solver returned normally. The leading
  // false is what turns such a run into a failed one: no handover and no export.
  v.success_outcome = [](const Record& r) {
    if (r.contains("error")) {
      return Outcome{false, "Engine Error: " + r.text("error"), "r", "failed\n", ""};
    }
    return Outcome{true, "Analysis complete.", "warn_yellow", "done\n", ""};
  };
  v.failure_outcome = [](const std::exception_ptr& e) {
    return Outcome{false, "Error (" + error_kind_name(e) + "): " + error_message(e), "r", "", ""};
  };
  return v;
}

class TestWindow : public AnalysisWindowBase {
 public:
  // The variant is taken by value and moved into the base, so a test can alter its own copy first
  // and the default argument builds a fresh one for each window.
  TestWindow(QWidget* master, AnalysisCompleteCallback cb,
             WindowVariant variant = record_failure_variant())
      : AnalysisWindowBase(std::move(variant), master, std::move(cb)) {}
};

class AnalysisWindowBaseTest : public ::testing::Test {
 protected:
  // The test's local window is already gone here, while master_ and handovers_ still exist.
  // Workers are joined before the pump, so that whatever they have queued by then is delivered
  // before the fixture is destroyed.
  void TearDown() override {
    workers::join_all();
    pump(20);
  }
  QWidget master_;
  int handovers_ = 0;
};

TEST_F(AnalysisWindowBaseTest, form_comes_from_the_table) {
  TestWindow w(&master_, {});
  // Two rows give two parameters although the defaults name two other keys: the rows decide which
  // fields exist. It is an ASSERT because the next lines dereference the entries.
  ASSERT_EQ(w.params().size(), 2u);
  EXPECT_EQ(w.entry("x")->text().toStdString(), "1.5");
  EXPECT_EQ(w.entry("y")->text().toStdString(), "");  // no default: empty field
  EXPECT_EQ(w.entry("unused"), nullptr);              // a default without a field
  EXPECT_EQ(w.windowTitle().toStdString(), "Test Engine Analysis Setup");
  // The lookup ignores case, since the variant registers the name in lower case, and it yields the
  // first of the two colours given.
  EXPECT_EQ(w.status_colour("WARN_YELLOW"), "#B8860B");
}

TEST_F(AnalysisWindowBaseTest, a_failure_record_is_shown_and_kept_but_not_handed_over) {
  TestWindow w(&master_, [this](const RecordPtr&, const std::string&) { ++handovers_; });
  w.entry("y")->setText("-1");
  w.run_button()->click();
  // The button is disabled as soon as a run starts, so seeing it enabled again means that the run
  // has ended and its outcome is shown.
  ASSERT_TRUE(wait_until([&] { return w.run_button()->isEnabled(); }));
  EXPECT_EQ(w.status_label()->text().toStdString(),
            "Engine Error: Initial Ax/A0 must be positive.");
  EXPECT_EQ(w.results()->text("error"), "Initial Ax/A0 must be positive.");
  // The solver sets nothing but "error", so this key was added by the window itself, even to a
  // failure record.
  EXPECT_EQ(w.results()->text("analyzer_type"), "Test Engine");
  EXPECT_FALSE(w.export_button()->isEnabled());
  EXPECT_EQ(handovers_, 0);

  // The same window must recover from a failed run. With y = 2 the solver returns an empty record,
  // which counts as success, so the callback fires for the first time.
  w.entry("y")->setText("2");
  w.run_button()->click();
  ASSERT_TRUE(wait_until([&] { return handovers_ == 1; }));
  EXPECT_EQ(w.status_label()->styleSheet().toStdString(), "color: #B8860B;");
  EXPECT_TRUE(w.export_button()->isEnabled());
}

TEST_F(AnalysisWindowBaseTest, a_failure_record_backs_no_result_action) {
  WindowVariant v = record_failure_variant();
  v.show_plots.results_test_first = true;
  v.show_plots.no_results_status = "nothing to plot";
  v.show_plots.no_results_console = "plot refused\n";
  v.export_texts.no_results_status = "nothing to export";
  v.export_texts.no_results_console = "export refused\n";
  orv::test::RecordingDialogs dialogs;
  TestWindow w(&master_, {}, v);
  w.entry("y")->setText("-1");
  w.run_button()->click();
  ASSERT_TRUE(wait_until([&] { return w.run_button()->isEnabled(); }));
  // The stored record is not empty, so each action below has to refuse because of the "error" key;
  // a test for emptiness alone would let it through.
  ASSERT_TRUE(w.results()->contains("error"));

  struct Case {
    std::function<void()> act;
    std::string status;
    std::string console;
  };
  // The first two texts are those set on the variant above. The nozzle texts are not set in this
  // test, so that case checks the wording the window has by default.
  const std::vector<Case> cases = {
      {[&] { w.show_plots_callback(); }, "nothing to plot", "plot refused\n"},
      {[&] { w.export_to_excel(); }, "nothing to export", "export refused\n"},
      {[&] { w.generate_nozzle_callback(); }, "Run an analysis before generating a nozzle.",
       "Nozzle generation failed: No analysis results available.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Both are renewed for each case: the cleared console allows an exact comparison, and the
    // empty capture shows that the messages reached the widgets and not the log fallback.
    w.console_output()->clear();
    log::Capture captured;
    c.act();
    EXPECT_EQ(w.status_label()->text().toStdString(), c.status);
    EXPECT_EQ(w.status_label()->styleSheet().toStdString(), "color: orange;");
    EXPECT_EQ(w.console_output()->toPlainText().toStdString(), c.console);
    EXPECT_EQ(captured.err(), "");
  }
  EXPECT_EQ(w.nozzle_window(), nullptr);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(AnalysisWindowBaseTest, run_while_a_run_is_going_on_does_nothing) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The solver holds only the future. If an assertion ends the test early, destroying the promise
  // also makes that future ready, so a waiting solver is let go.
  auto gate = std::make_shared<std::promise<void>>();
  WindowVariant v = record_failure_variant();
  // A shared future is needed twice over: the solver has to be copyable because the variant is
  // copied into the window, and the second run waits on the same gate again.
  v.solver = [calls, opened = gate->get_future().share()](const Record&, const ConsoleWriter&,
                                                          std::stop_token) {
    // Counted before the wait, so a count of 1 tells the test that the solver has been entered and
    // is held at the gate.
    ++*calls;
    opened.wait();
    return Record();
  };
  TestWindow w(
      &master_, [this](const RecordPtr&, const std::string&) { ++handovers_; }, v);
  w.entry("y")->setText("1");
  w.run_analysis_callback();
  ASSERT_TRUE(w.running());
  ASSERT_TRUE(wait_until([&] { return calls->load() == 1; }));
  CalculationProgressPopup* popup = w.progress_popup();
  w.console_output()->appendPlainText("mark");
  w.run_analysis_callback();  // a second command while the first run is on
  EXPECT_EQ(w.progress_popup(), popup);
  // The start text ends in a newline, which leaves an empty last paragraph, and the appended
  // "mark" opens another, hence the two newlines. A second start would have changed this text.
  EXPECT_EQ(w.console_output()->toPlainText().toStdString(), "--- start ---\n\nmark");
  EXPECT_FALSE(w.run_button()->isEnabled());

  gate->set_value();
  ASSERT_TRUE(wait_until([&] { return handovers_ == 1; }));
  EXPECT_FALSE(w.running());
  EXPECT_TRUE(w.run_button()->isEnabled());
  // Still 1 after the first run has ended: the second command was dropped, not queued for later.
  EXPECT_EQ(calls->load(), 1);
  // The gate stays open once set, so this run passes straight through the solver.
  w.run_analysis_callback();  // after the notice a new run starts
  ASSERT_TRUE(wait_until([&] { return handovers_ == 2; }));
  EXPECT_EQ(calls->load(), 2);
}

TEST_F(AnalysisWindowBaseTest, a_click_in_the_read_only_console_shows_no_text_caret) {
  TestWindow w(&master_, {});
  w.show();
  w.activateWindow();
  QPlainTextEdit* console = w.console_output();
  console->clear();
  QTest::mouseClick(console->viewport(), Qt::LeftButton, {}, QPoint(40, 12));
  // A caret is drawn only in a focused widget, so without this check the pixel count could be 0
  // for the wrong reason.
  ASSERT_TRUE(wait_until([&] { return console->hasFocus(); }));
  // The caret would stand at the start of the empty text: nothing but background there.
  const QImage img = console->viewport()->grab().toImage();
  const QRgb background = img.pixel(img.width() - 5, img.height() - 5);
  int marked = 0;
  // The std::min bounds keep the scan inside the image. The comparison binds tighter than +=, so
  // each pixel that differs from the background adds 1.
  for (int y = 0; y < std::min(img.height(), 30); ++y) {
    for (int x = 0; x < std::min(img.width(), 20); ++x) marked += img.pixel(x, y) != background;
  }
  EXPECT_EQ(marked, 0);
  // Still selectable and copyable.
  console->appendPlainText("line one");
  console->selectAll();
  EXPECT_EQ(console->textCursor().selectedText().toStdString(), "line one");
}

TEST_F(AnalysisWindowBaseTest, variant_texts_word_the_input_error_and_the_fallbacks) {
  TestWindow w(&master_, {});
  w.entry("x")->setText("1,5");
  w.run_button()->click();
  // No wait is needed, as the conversion fails within the click, before a worker starts. The start
  // line is already printed by then, and only x is reported although y is empty too.
  EXPECT_EQ(w.console_output()->toPlainText().toStdString(),
            "--- start ---\nInput Error: x: could not convert '1,5' to a number\n");
  EXPECT_EQ(w.status_label()->text().toStdString(),
            "Input Error: could not convert '1,5' to a number");
  w._on_close();
  log::Capture captured;
  w._update_status("late");
  // With the label gone the status text goes to the console, and with the console gone that goes
  // to the log. The two prefixes therefore nest, and each step adds its own newline.
  EXPECT_EQ(captured.err(), "Console Log (No Widget): Status Update (No Label): late\n\n");
}

TEST_F(AnalysisWindowBaseTest, an_error_in_the_receiver_leaves_the_window_finished) {
  TestWindow w(&master_,
               [](const RecordPtr&, const std::string&) { throw RuntimeError("receiver failed"); });
  w.entry("y")->setText("1");
  log::Capture captured;
  w.run_button()->click();
  ASSERT_TRUE(wait_until([&] { return w.run_button()->isEnabled(); }));
  // Runs the event loop a little longer after the button is back, so that an error reported just
  // after that point is in the capture before it is read.
  pump(20);
  const std::string err = captured.err();
  EXPECT_NE(err.find("RuntimeError: receiver failed\n"), std::string::npos) << err;
  EXPECT_TRUE(w.export_button()->isEnabled());
  EXPECT_EQ(w.status_label()->text().toStdString(), "Analysis complete.");
}

TEST_F(AnalysisWindowBaseTest, a_run_clears_or_keeps_the_last_results_as_the_variant_says) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    WindowVariant v = record_failure_variant();
    v.keep_results_at_run_start = keep;
    TestWindow w(&master_, {}, v);
    w.entry("y")->setText("2");
    w.run_button()->click();
    ASSERT_TRUE(wait_until([&] { return w.run_button()->isEnabled(); }));
    const RecordPtr first = w.results();
    // The solver returned an empty record, so this key is what makes the kept result differ from a
    // cleared one in the checks below.
    ASSERT_TRUE(first->contains("analyzer_type"));
    w.entry("y")->setText("abc");  // this run stops at the form
    w.run_button()->click();
    // This compares identity, not content: with keep the very same record is still there, without
    // it another one has taken its place. Cleared results are an empty record, not a null pointer.
    EXPECT_EQ(w.results() == first, keep);
    EXPECT_EQ(w.results()->empty(), !keep);
    EXPECT_FALSE(w.export_button()->isEnabled());
  }
}

TEST_F(AnalysisWindowBaseTest, the_standalone_root_shows_unless_the_variant_hides_it) {
  for (const bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    // Empty until the timer has run, so a run that ends without reaching the timer fails the
    // comparison in both rounds and is not mistaken for a hidden root.
    std::optional<bool> root_visible;
    QPointer<QWidget> root;
    AnalysisWindowBase::run_standalone([&](QWidget* r) -> AnalysisWindowBase* {
      WindowVariant v = record_failure_variant();
      v.hide_standalone_root = hide;
      auto* w = new TestWindow(r, {}, v);
      root = r;
      // Fires only once the event loop runs, after the window has been returned and the root shown
      // or hidden. Closing the window then lets run_standalone return.
      QTimer::singleShot(0, w, [&, w] {
        root_visible = root->isVisible();
        w->close();
      });
      return w;
    });
    EXPECT_EQ(root_visible, std::optional<bool>(!hide));
    // The root is deleted through the event loop, so the pointer is read only after the loop has
    // had time to run.
    pump(20);
    EXPECT_TRUE(root.isNull());
  }
}

TEST(AnalysisWindowErrors, kind_and_message_of_handed_over_errors) {
  struct NotStd {};
  // A plain std::runtime_error and a type outside the std::exception hierarchy share the kind
  // "RuntimeError"; only the latter gets the stand-by text "unknown error". The key error keeps
  // the quotes in its message.
  const std::vector<std::tuple<std::exception_ptr, std::string, std::string>> cases = {
      {std::make_exception_ptr(ValueError("Design Mach cannot be negative.")), "ValueError",
       "Design Mach cannot be negative."},
      {std::make_exception_ptr(KeyError("'OPR'")), "KeyError", "'OPR'"},
      {std::make_exception_ptr(std::runtime_error("disk full")), "RuntimeError", "disk full"},
      {std::make_exception_ptr(NotStd{}), "RuntimeError", "unknown error"},
  };
  for (const auto& [e, kind, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(error_kind_name(e), kind);
    EXPECT_EQ(error_message(e), message);
  }
}

}  // namespace
}  // namespace orv::windows
