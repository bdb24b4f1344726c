// "Export Results to Excel" in the four analysis windows: the save dialog, cancelling, the
// workbook read back by openpyxl, a failed export in the status line and console, and the
// window while the workbook is written on a worker.
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "core/log.h"
#include "export/export_test_support.h"
#include "export/turbojet_excel_export.h"
#include "platform/workers.h"
#include "solvers/engine_layout.h"
#include "window_test_support.h"
#include "windows/turbofan_analyzer2.h"
#include "windows/turbojet_ab_analyzer2.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/turboprop_analyzer2.h"

namespace orv::windows {
namespace {

namespace el = engine_layout;

// A solved 1 × 2 sweep holding every key of `layout`.
Record small_results(const el::Layout& layout) {
  Record r;
  for (const auto& key : layout.keys) {
    const std::string name(key.name);
    if (key.form == el::Form::axis) {
      // The altitude axis has one value and every other axis two, which matches the 1 x 2 shape of
      // the grids below.
      r.set(name, name == "Alt_vec" ? Array::vector({1000.0}) : Array::vector({0.5, 0.75}));
    } else if (key.form == el::Form::grid) {
      r.set(name, Array({1, 2}, 2.5));
    } else if (key.form == el::Form::station_grid) {
      // Station grids have a third dimension, one slot for each station position of the layout.
      r.set(name, Array({1, 2, layout.num_slots}, 300.5));
    } else if (key.form == el::Form::flag_grid) {
      r.set(name, BoolArray({1, 2}, true));
    }
  }
  return r;
}

// Answers the save dialog with `answer` and keeps the request.
class SaveDialog : public orv::test::RecordingDialogs {
 public:
  // An empty answer stands for a cancelled dialog. The kept request also tells a test whether the
  // dialog was opened at all.
  std::optional<std::string> save_file(QWidget*, const dialogs::FileRequest& r) override {
    request = r;
    return file_answer;
  }
  dialogs::FileRequest request;
};

struct WindowCase {
  std::string engine;
  std::function<AnalysisWindowBase*(QWidget* master)> open;
  std::string title, filter, prefix;
  std::string cancelled_status;  // empty: the status line keeps its text
  std::string cancelled_console;
  std::string success_status;
  std::string first_console, last_console;  // of the workbook export
  std::vector<std::string> sheets;
  std::string error_status;
  // A function, not a text, because the message contains a path in the temporary folder that is
  // known only while the test runs.
  std::function<std::string(const std::string& error)> error_console;
};

Solver solver_of(const el::Layout& l) {
  // The layout is captured by reference and read on each run, so it must outlive the solver; the
  // callers pass the layout constants.
  return [&l](const Record&, const ConsoleWriter&, std::stop_token) { return small_results(l); };
}

std::vector<std::string> station_sheets(const el::Layout& l) {
  // The summary comes first, then one sheet per station in layout order; the workbook is compared
  // in that order too.
  std::vector<std::string> s = {"Performance Summary"};
  for (const auto& st : l.stations) s.emplace_back(st.sheet);
  return s;
}

std::vector<WindowCase> window_cases() {
  // The helpers are captured by value in the table's functions, because these are called after
  // window_cases() has returned.
  auto trace_of = [](const std::string& error) {
    return "Traceback (most recent call last):\nFileNotFoundError: " + error + "\n";
  };
  auto block = [trace_of](const std::string& error) {
    return "--- EXPORT ERROR ---\nAn error occurred while writing the Excel file: "
           "FileNotFoundError: " +
           error + "\n" + trace_of(error) + "\n--------------------\n";
  };
  return {
      {"Turbojet",
       [](QWidget* m) { return new TurbojetAnalysisApp(m, {}, solver_of(el::kTurbojet)); },
       "Save Full Results to Excel", "Excel files (*.xlsx)", "turbojet_results_",
       "Export cancelled by user.", "Export cancelled.\n", "Results exported successfully to ",
       "--- Exporting to Excel: ", "--- Export Complete ---\n", station_sheets(el::kTurbojet),
       "Error during Excel export: ",
       [trace_of](const std::string& e) {
         return "--- EXPORT ERROR ---\n" + e + "\n" + trace_of(e) + "\n";
       }},
      {"Turbojet with Afterburner",
       [](QWidget* m) {
         // This window's solver takes two records and an int, so solver_of() does not fit and the
         // lambda is written out.
         return new TurbojetABAnalysisApp(
             m, {}, [](const Record&, const Record&, int, const ConsoleWriter&, std::stop_token) {
               return small_results(el::kTurbojetAb);
             });
       },
       "Save Turbojet (AB) Results", "Excel files (*.xlsx)", "turbojet_ab_results_", "",
       "Export cancelled by user.\n", "Exported to ", "--- GUI: Exporting to Excel: ",
       "--- GUI: Export Complete ---\n", station_sheets(el::kTurbojetAb), "Export Error: ",
       [trace_of](const std::string& e) {
         // Unlike the other windows' blocks, this one ends without a newline, and the comparison
         // below is exact.
         return "--- GUI EXPORT ERROR ---\nFileNotFoundError: " + e + "\n" + trace_of(e) +
                "\n--------------------";
       }},
      {"Turbofan",
       [](QWidget* m) { return new TurbofanAnalysisApp(m, {}, solver_of(el::kTurbofan)); },
       "Save Full Results to Excel", "Excel files (*.xlsx);;All files (*.*)", "turbofan_results_",
       "Export cancelled by user.", "Export cancelled.\n", "Results exported successfully to ",
       "Starting export process to: ", "--- Export Complete ---\n", station_sheets(el::kTurbofan),
       "Error during Excel export: ", block},
      {"Turboprop",
       [](QWidget* m) { return new TurbopropAnalysisApp(m, {}, solver_of(el::kTurboprop)); },
       "Save Full Results to Excel", "Excel files (*.xlsx);;All files (*.*)", "turboprop_results_",
       "Export cancelled by user.", "Export cancelled.\n", "Results exported successfully to ",
       "Exporting to: ", "--- Export Complete ---\n", station_sheets(el::kTurboprop),
       "Error during Excel export: ", block},
  };
}

using orv::test::console;
using orv::test::status;

TEST(ExportAction, each_window_asks_writes_its_workbook_and_reports_cancel_and_failure) {
  QWidget master;
  master.show();
  // Made before the windows and used by all of them; changing file_answer between clicks chooses
  // cancel, success or failure.
  SaveDialog dialog;
  QTemporaryDir dir;
  for (const WindowCase& c : window_cases()) {
    SCOPED_TRACE(c.engine);
    AnalysisWindowBase* w = c.open(&master);
    // Its diagram's "GIF Loaded" line written, which would otherwise come among the export's.
    ASSERT_TRUE(orv::test::wait_until([&] { return w->diagram()->animation_active(); }, 30000));
    w->run_button()->click();
    ASSERT_TRUE(orv::test::wait_until([&] { return w->export_button()->isEnabled(); }, 30000));

    // Cancelled: no file, the variant's texts.
    dialog.file_answer.reset();
    // A marker text: the afterburner window has no status of its own for cancelling, so "before"
    // must still stand there, while the others replace it.
    w->_update_status("before", "g");
    w->console_output()->clear();
    w->export_button()->click();
    EXPECT_EQ(dialog.request.title, c.title);
    EXPECT_EQ(dialog.request.filter, c.filter);
    EXPECT_EQ(dialog.request.default_suffix, "xlsx");
    // The name holds the current date and time, so only its form is checked: the prefix, eight
    // digits, an underscore and six digits.
    EXPECT_TRUE(QRegularExpression(QString::fromStdString("^" + c.prefix + "\\d{8}_\\d{6}\\.xlsx$"))
                    .match(QString::fromStdString(dialog.request.initial_name))
                    .hasMatch())
        << dialog.request.initial_name;
    EXPECT_EQ(status(w), c.cancelled_status.empty() ? "before" : c.cancelled_status);
    EXPECT_EQ(console(w), c.cancelled_console);

    // Written: the status names the file only, the console gets the export's own lines.
    const std::string path =
        dir.filePath(QString::fromStdString(c.prefix + "out.xlsx")).toStdString();
    dialog.file_answer = path;
    w->console_output()->clear();
    w->export_button()->click();
    // exporting() is already true when the click returns, so this wait cannot be met before the
    // export has started.
    ASSERT_TRUE(orv::test::wait_until([&] { return !w->exporting(); }, 30000));
    EXPECT_EQ(status(w), c.success_status + c.prefix + "out.xlsx");
    EXPECT_EQ(w->status_label()->styleSheet().toStdString().find("color: green"), 0u);
    const std::string written = console(w);
    // The opening line carries the full path, unlike the status. Only the start and the end are
    // compared, as the export writes lines of its own in between.
    EXPECT_EQ(written.rfind(c.first_console + path, 0), 0u) << written;
    EXPECT_EQ(written.substr(written.size() - c.last_console.size()), c.last_console);
    EXPECT_EQ(orv::test::sheet_names(orv::test::read_back(path)), c.sheets);

    // Failed: a folder that does not exist.
    const std::string bad = dir.filePath("missing/out.xlsx").toStdString();
    dialog.file_answer = bad;
    w->console_output()->clear();
    w->export_button()->click();
    ASSERT_TRUE(orv::test::wait_until([&] { return !w->exporting(); }, 30000));
    const std::string error = "Cannot write '" + bad + "': No such file or directory";
    EXPECT_EQ(status(w), c.error_status + error);
    const std::string first = c.first_console + bad;
    // Cuts off the opening line with its newline, so that all the remaining text can be compared
    // exactly with the expected error block.
    const std::string after_export = console(w).substr(console(w).find('\n') + 1);
    EXPECT_EQ(console(w).rfind(first, 0), 0u);
    EXPECT_EQ(after_export, c.error_console(error));
    // A failed export leaves the results in place, so it can be tried again.
    EXPECT_TRUE(w->export_button()->isEnabled());
    w->_on_close();
  }
  workers::join_all();
  orv::test::pump(20);
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    // Returning false lets the event go on to the window, which still paints itself.
    return false;
  }
};

// The turbojet export held at its first line until the test lets it go on.
struct HeldExport {
  // Must be declared before the shared future, whose initialiser takes it from this promise.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered = false;
  // Starts as true, so the test sees false only if the export has really run on another thread.
  std::atomic<bool> ui_thread = true;
  bool let_go_ = false;

  void let_go() {
    // Both a test and TearDown call this. The exchange makes the second call do nothing, as
    // setting the promise twice would throw.
    if (std::exchange(let_go_, true)) return;
    release.set_value();
  }

  // The returned function captures this object, which must therefore outlive the worker; the
  // fixture joins the workers before it is destroyed.
  ExcelExport function() {
    return [this](const std::string& path, const Record& results, const ConsoleWriter& console,
                  std::stop_token stop) {
      // Stored before entered is set, so a test that has seen entered reads the final value here.
      ui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
      console(" Holding before the sheets...\n");
      entered = true;
      // Bounded, so that an export on the user-interface thread fails the test, not hangs it.
      for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) {
        // A release or a stop request is noticed within about 10 ms. With neither, 1000 rounds end
        // the hold after roughly 10 s.
        if (released.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
      }
      // The real export follows with the same stop token, so a stop that ended the hold is also
      // seen by the code that writes the workbook.
      turbojet_excel_export::export_results_to_excel(path, results, console, stop);
    };
  }
};

class HeldExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_.show();
    WindowVariant v = turbojet_variant(solver_of(el::kTurbojet));
    // Replaced before the window is built, because the variant is moved into it on the next line.
    v.export_texts.export_results_to_excel = held_.function();
    window_ = new AnalysisWindowBase(std::move(v), &master_, {});
    window_->run_button()->click();
    ASSERT_TRUE(orv::test::wait_until([&] { return window_->export_button()->isEnabled(); }));
    window_->installEventFilter(&paints_);
  }
  // The order matters: the export is released first, or the join would wait for the hold to run
  // out. Then its end is delivered, a window that is still there is closed, and the last pump
  // handles what closing has queued.
  void TearDown() override {
    held_.let_go();
    workers::join_all();
    orv::test::pump(20);
    if (window_) window_->_on_close();
    orv::test::pump(20);
  }
  std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

  QWidget master_;
  SaveDialog dialog_;
  QTemporaryDir dir_;
  HeldExport held_;
  PaintCounter paints_;
  // Becomes null when the window is deleted, so TearDown can tell whether a test has closed it
  // already.
  QPointer<AnalysisWindowBase> window_;
};

TEST_F(HeldExportTest, the_window_paints_and_shows_progress_while_the_workbook_is_written) {
  AnalysisWindowBase* w = window_;
  QThread* handed_over_on = nullptr;
  std::optional<bool> outcome;
  QObject::connect(w, &AnalysisWindowBase::export_finished, w, [&](bool ok) {
    handed_over_on = QThread::currentThread();
    outcome = ok;
  });
  dialog_.file_answer = path("held.xlsx");
  w->export_button()->click();

  // The click has returned while the export is held: the window is busy, not frozen.
  EXPECT_TRUE(w->exporting());
  EXPECT_EQ(status(w), "Exporting data to held.xlsx...");
  EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(w->run_button()->isEnabled());
  EXPECT_FALSE(w->export_button()->isEnabled());
  EXPECT_TRUE(w->export_progress()->isVisible());
  // Both conditions are needed: the worker has entered the export, and its line has also travelled
  // through the event loop to the progress label. endsWith leaves open what stands before the
  // colon.
  ASSERT_TRUE(orv::test::wait_until([&] {
    return held_.entered &&
           w->export_progress_label()->text().endsWith(": Holding before the sheets...");
  }));
  EXPECT_FALSE(held_.ui_thread);
  EXPECT_NE(console(w).find("Holding before the sheets...\n"), std::string::npos);
  const int painted = paints_.paints;
  // Asks for a repaint while the worker is held. The count can rise only if the event loop is
  // still being served.
  w->update();
  EXPECT_TRUE(orv::test::wait_until([&] { return paints_.paints > painted; }));

  // Nothing can replace the results or start a second export meanwhile.
  const RecordPtr before = w->results();
  // Emptied so that a title still blank afterwards proves that no second dialog was opened.
  dialog_.request = {};
  // The callbacks are called directly because the buttons are disabled: a click would not reach
  // them, and their own checks would go untested.
  w->run_analysis_callback();
  w->export_to_excel();
  EXPECT_FALSE(w->running());
  EXPECT_EQ(w->results(), before);
  EXPECT_EQ(dialog_.request.title, "");
  EXPECT_EQ(status(w), "Exporting data to held.xlsx...");

  held_.let_go();
  // The signal sets the outcome, so a value means the end was announced; its content, checked
  // next, tells success from failure.
  ASSERT_TRUE(orv::test::wait_until([&] { return outcome.has_value(); }, 30000));
  EXPECT_TRUE(*outcome);
  EXPECT_EQ(handed_over_on, QCoreApplication::instance()->thread());
  EXPECT_FALSE(w->exporting());
  EXPECT_EQ(status(w), "Results exported successfully to held.xlsx");
  EXPECT_NE(w->cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(w->export_progress()->isVisible());
  EXPECT_TRUE(w->run_button()->isEnabled());
  EXPECT_TRUE(w->export_button()->isEnabled());
  const std::string written = console(w);
  // 24 is the length of the closing line including its newline.
  EXPECT_EQ(written.substr(written.size() - 24), "--- Export Complete ---\n");
  EXPECT_EQ(orv::test::sheet_names(orv::test::read_back(path("held.xlsx"))),
            station_sheets(el::kTurbojet));
}

TEST_F(HeldExportTest, closing_the_window_lets_the_export_finish_its_file) {
  // With the window closed there is no status line to write to, so the success message is looked
  // for in the log.
  log::Capture captured;
  dialog_.file_answer = path("closed.xlsx");
  window_->export_button()->click();
  // Closing has to come after the worker has entered the export, so that the window really goes
  // while one is under way.
  ASSERT_TRUE(orv::test::wait_until([&] { return held_.entered.load(); }));
  window_->_on_close();
  // The window is deleted while the export is still held, so the worker has to finish the file
  // without it.
  ASSERT_TRUE(orv::test::wait_until([&] { return window_.isNull(); }));
  held_.let_go();
  workers::join_all();
  orv::test::pump(20);
  EXPECT_EQ(orv::test::sheet_names(orv::test::read_back(path("closed.xlsx"))),
            station_sheets(el::kTurbojet));
  EXPECT_NE(captured.err().find("Results exported successfully to " + path("closed.xlsx")),
            std::string::npos)
      << captured.err();
}

TEST_F(HeldExportTest, the_programs_end_gives_a_running_export_up_and_keeps_the_earlier_file) {
  const std::string target = path("ending.xlsx");
  // The temporary stream is closed at the end of this statement, so the earlier content is on disk
  // before the export starts.
  std::ofstream(target) << "earlier workbook";
  dialog_.file_answer = target;
  window_->export_button()->click();
  ASSERT_TRUE(orv::test::wait_until([&] { return held_.entered.load(); }));
  EXPECT_EQ(workbooks_being_written(), std::vector<std::string>{target});

  // let_go() has not been called, so it is the stop request that ends the hold; the export then
  // gives up without replacing the target.
  workers::stop_and_join_all();  // what main does once the event loop has ended
  EXPECT_TRUE(workbooks_being_written().empty());
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier workbook");
  // Hidden files are listed too, so a half-written workbook left beside the target would show up
  // here.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ending.xlsx"});
  // The window is still open, but the worker's end reaches it only through the event loop, so its
  // state is waited for even though the worker has been joined.
  ASSERT_TRUE(orv::test::wait_until([&] { return !window_->exporting(); }));
  EXPECT_EQ(status(window_), "Error during Excel export: the export was given up, so '" + target +
                                 "' was not written");
}

}  // namespace
}  // namespace orv::windows
