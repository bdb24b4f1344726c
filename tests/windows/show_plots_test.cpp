// "Show Plots" of every engine window: texts and order, the results file in the private folder,
// the viewer's command line, a missing viewer and a refused start.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/results_file.h"
#include "platform/workers.h"
#include "window_test_support.h"
#include "windows/turbofan_analyzer2.h"
#include "windows/turbojet_ab_analyzer2.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/turboprop_analyzer2.h"

namespace orv::windows {
namespace {

using orv::test::console;
using orv::test::pump;
using orv::test::wait_until;

Record small_results() {
  Record r;
  r.set("Alt_vec", Array({2}, 0.0));
  Array thrust({2, 2}, 1000.0);
  thrust(0, 1) = NAN;  // a failed point
  r.set("F_total", thrust);
  r.set("TSFC", Array({2, 2}, INFINITY));
  Record flags;
  flags.set(std::int64_t{2}, BoolArray({2, 2}, true));
  r.set("Station_Choked_Flags", flags);
  return r;
}

Solver quick_solver() {
  return [](const Record&, const ConsoleWriter&, std::stop_token) { return small_results(); };
}

// One engine window with what its Show Plots must say.
struct Variant {
  std::string name;
  std::function<AnalysisWindowBase*(QWidget* master)> open;
  std::vector<std::string> empty_texts;  // status and console texts, in order, without results
  std::vector<std::string> start_texts;  // the same, before the launch with results
  std::function<LaunchErrorTexts(const std::string& kind, const std::string& message,
                                 const std::string& trace)>
      failure;
};

const std::string kBanner = "--- Launching Plots in Detached Process ---\n";

// The turbofan's texts, which the turboprop window shares.
Variant fan_style(const std::string& name,
                  std::function<AnalysisWindowBase*(QWidget* master)> open) {
  return {name,
          std::move(open),
          {"status: Launching plots in a separate window...", kBanner,
           "No analysis results available to plot.\n",
           "status: No analysis results available to plot."},
          {"status: Launching plots in a separate window...", kBanner},
          [](const std::string& k, const std::string& m, const std::string& t) {
            const std::string s = "Error launching plot process: " + k + ": " + m;
            return LaunchErrorTexts{s, "--- PLOT LAUNCH ERROR ---\nError: " + s + "\nTraceback:\n" +
                                           t + "\n-----------------------\n"};
          }};
}

std::vector<Variant> variants() {
  return {
      {"Turbojet",
       [](QWidget* m) { return new TurbojetAnalysisApp(m, {}, quick_solver()); },
       {"status: Displaying plots...", kBanner, "No analysis results available to plot.\n",
        "status: No analysis results available to plot."},
       {"status: Displaying plots...", kBanner},
       [](const std::string&, const std::string& m, const std::string& t) {
         return LaunchErrorTexts{
             m, "--- PLOT LAUNCH ERROR ---\nError: " + m + "\nTraceback:\n" + t + "\n"};
       }},
      fan_style("Turbofan",
                [](QWidget* m) { return new TurbofanAnalysisApp(m, {}, quick_solver()); }),
      {"Turbojet with Afterburner",
       [](QWidget* m) {
         return new TurbojetABAnalysisApp(
             m, {}, [](const Record&, const Record&, int, const ConsoleWriter&, std::stop_token) {
               return small_results();
             });
       },
       {"status: No results available to plot. Run analysis first.",
        "Show Plots: No results available. Please run analysis.\n"},
       {kBanner, "status: Launching plots..."},
       [](const std::string&, const std::string& m, const std::string& t) {
         return LaunchErrorTexts{"Error launching plot process: " + m,
                                 "ERROR during plot launch: " + m + "\n" + t + "\n"};
       }},
      fan_style("Turboprop",
                [](QWidget* m) { return new TurbopropAnalysisApp(m, {}, quick_solver()); }),
  };
}

class ShowPlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid() && program_.isValid());
    saved_tmpdir_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp_.path().toLocal8Bit());
    saved_launcher_ = viewer_launcher();
    viewer_launcher().program_dir = [this] { return program_.path().toStdString(); };
    viewer_launcher().start = [this](const std::string& program,
                                     const std::vector<std::string>& args, std::string* why) {
      starts_.push_back({program, args});
      if (!refusal_.empty()) *why = refusal_;
      return refusal_.empty();
    };
    master_.show();
  }
  void TearDown() override {
    viewer_launcher() = saved_launcher_;
    qputenv("TMPDIR", saved_tmpdir_);
    workers::join_all();
    pump(20);
  }

  void make_viewer() {
    QFile f(program_.filePath(VIEWER_FILE_NAME));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  std::vector<std::string> private_files() const {
    const QDir dir(QString("%1/orvalis-%2").arg(temp_.path()).arg(::geteuid()));
    std::vector<std::string> out;
    for (const QString& name : dir.entryList(QDir::Files | QDir::System)) {
      out.push_back(dir.filePath(name).toStdString());
    }
    return out;
  }

  // Presses Show Plots and returns its status and console texts in order: the console texts
  // as written, each status as "status: " and its text, with the colour last set.
  std::vector<std::string> press(AnalysisWindowBase* w, std::string* colour = nullptr) {
    std::vector<std::string> texts;
    const std::string before = console(w);
    // The status line repaints itself at each change: its text is noted then.
    std::string last_status = w->status_label()->text().toStdString();
    std::size_t console_seen = before.size();
    // A status change not yet noted came before the console text that notes it.
    auto note = [&] {
      const std::string status = w->status_label()->text().toStdString();
      if (status != last_status) {
        texts.push_back("status: " + status);
        last_status = status;
      }
      const std::string now = console(w);
      if (now.size() > console_seen) {
        texts.push_back(now.substr(console_seen));
        console_seen = now.size();
      }
    };
    QMetaObject::Connection c1 =
        QObject::connect(w->console_output(), &QPlainTextEdit::textChanged, w, [&] { note(); });
    status_filter_.on_paint = note;
    w->status_label()->installEventFilter(&status_filter_);
    w->show_plots_callback();
    w->status_label()->removeEventFilter(&status_filter_);
    QObject::disconnect(c1);
    note();
    if (colour) *colour = w->status_label()->styleSheet().toStdString();
    return texts;
  }

  AnalysisWindowBase* open_with_results(const Variant& v) {
    AnalysisWindowBase* w = v.open(&master_);
    w->run_button()->click();
    EXPECT_TRUE(wait_until([&] { return w->show_plots_button()->isEnabled(); }));
    return w;
  }

  struct PaintFilter : QObject {
    std::function<void()> on_paint;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && on_paint) on_paint();
      return false;
    }
  };

  struct Start {
    std::string program;
    std::vector<std::string> args;
  };

  QTemporaryDir temp_;     // the system temporary folder of the test
  QTemporaryDir program_;  // the program folder
  QByteArray saved_tmpdir_;
  ViewerLauncher saved_launcher_;
  std::vector<Start> starts_;
  std::string refusal_;  // a start fails with this reason when set
  PaintFilter status_filter_;
  QWidget master_;
  orv::test::RecordingDialogs dialogs_;
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ShowPlotsTest, without_results_nothing_is_written_or_started) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    make_viewer();
    AnalysisWindowBase* w = v.open(&master_);
    std::string colour;
    EXPECT_EQ(press(w, &colour), v.empty_texts);
    EXPECT_EQ(colour, "color: orange;");
    EXPECT_TRUE(starts_.empty());
    EXPECT_TRUE(private_files().empty());
    delete w;
  }
}

TEST_F(ShowPlotsTest, missing_viewer_writes_no_file_and_says_so) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    AnalysisWindowBase* w = open_with_results(v);
    const std::string trace =
        "Traceback (most recent call last):\n  in show_plots_callback\n"
        "FileNotFoundError: Could not locate the Quillmere.\n";
    const LaunchErrorTexts expected =
        v.failure("FileNotFoundError", "Could not locate the Quillmere.", trace);
    std::string colour;
    EXPECT_EQ(press(w, &colour),
              concat(v.start_texts, {"status: " + expected.status, expected.console}));
    EXPECT_EQ(colour, "color: red;");
    EXPECT_TRUE(starts_.empty());
    EXPECT_TRUE(private_files().empty());
    EXPECT_TRUE(dialogs_.shown.empty());
    delete w;
  }
}

TEST_F(ShowPlotsTest, each_press_writes_a_private_file_and_starts_the_viewer_on_it) {
  make_viewer();
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    starts_.clear();
    AnalysisWindowBase* w = open_with_results(v);
    for (int press_no = 1; press_no <= 2; ++press_no) {
      std::string colour;
      const std::vector<std::string> texts = press(w, &colour);
      ASSERT_EQ(starts_.size(), static_cast<std::size_t>(press_no));
      const Start& s = starts_.back();
      ASSERT_EQ(s.args.size(), 1u);
      const std::string& file = s.args[0];
      EXPECT_EQ(s.program, program_.filePath(VIEWER_FILE_NAME).toStdString());
      EXPECT_EQ(texts,
                concat(v.start_texts, {"Serialized results to temporary file: " + file + "\n",
                                       "status: Plots launched in a new window.",
                                       "--- Plot process launched successfully. ---\n"}));
      EXPECT_EQ(colour, "color: green;");

      // A new file of the user's own, only readable by them, holding the whole record.
      const std::string folder =
          QString("%1/orvalis-%2").arg(temp_.path()).arg(::geteuid()).toStdString();
      EXPECT_EQ(file.rfind(folder + "/orv_results_", 0), 0u) << file;
      struct stat st {};
      ASSERT_EQ(::lstat(file.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // Bit for bit, NaN and infinite cells included.
      EXPECT_EQ(results_file::encode(results_file::read_file(file)),
                results_file::encode(*w->results()));
      EXPECT_EQ(w->results()->text("analyzer_type"), v.name);
    }
    EXPECT_NE(starts_[0].args[0], starts_[1].args[0]);
    EXPECT_EQ(private_files().size(), 2u);  // the viewer's to delete
    for (const auto& f : private_files()) QFile::remove(QString::fromStdString(f));
    delete w;
  }
}

TEST_F(ShowPlotsTest, refused_start_says_why_and_removes_the_file) {
  make_viewer();
  refusal_ = "execv: Permission denied";
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    starts_.clear();
    AnalysisWindowBase* w = open_with_results(v);
    std::string colour;
    const std::vector<std::string> texts = press(w, &colour);
    ASSERT_EQ(starts_.size(), 1u);
    const std::string viewer = program_.filePath(VIEWER_FILE_NAME).toStdString();
    const std::string message = "Could not start '" + viewer + "': execv: Permission denied";
    const std::string trace =
        "Traceback (most recent call last):\n  in show_plots_callback\nOSError: " + message + "\n";
    const LaunchErrorTexts expected = v.failure("OSError", message, trace);
    EXPECT_EQ(texts, concat(v.start_texts,
                            {"Serialized results to temporary file: " + starts_[0].args[0] + "\n",
                             "status: " + expected.status, expected.console}));
    EXPECT_EQ(colour, "color: red;");
    EXPECT_TRUE(private_files().empty());
    EXPECT_TRUE(w->show_plots_button()->isEnabled());
    delete w;
  }
}

}  // namespace
}  // namespace orv::windows
