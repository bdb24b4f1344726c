// A status line that quotes a chosen file name never widens its analysis window: on each
// screen size, after each kind of save, every window keeps to the screen, the status line shows
// the text elided in the middle with the whole text as tooltip, and the console has the name.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "nozzle/nozzle_generator_window.h"
#include "support/screens.h"
#include "ui/elided_label.h"
#include "window_test_support.h"
#include "windows/turbofan_analyzer2.h"
#include "windows/turbojet_ab_analyzer2.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/turboprop_analyzer2.h"

namespace orv::windows {
namespace {

using orv::test::ChosenName;
using orv::test::console;
using orv::test::status;
using orv::test::wait_until;

struct Engine {
  std::string name;
  std::function<AnalysisWindowBase*(QWidget* master)> open;  // with the engine's own solver
  std::string exported, failed;                              // status texts before the name
};

std::vector<Engine> engines() {
  return {
      {"Turbojet", [](QWidget* m) { return new TurbojetAnalysisApp(m); },
       "Results exported successfully to ", "Error during Excel export: "},
      {"Turbofan", [](QWidget* m) { return new TurbofanAnalysisApp(m); },
       "Results exported successfully to ", "Error during Excel export: "},
      {"Turbojet with Afterburner", [](QWidget* m) { return new TurbojetABAnalysisApp(m); },
       "Exported to ", "Export Error: "},
      {"Turboprop", [](QWidget* m) { return new TurbopropAnalysisApp(m); },
       "Results exported successfully to ", "Error during Excel export: "},
  };
}

// The text the label draws: an elided label says; a plain label draws its whole text.
QString shown_text(const QLabel* label) {
  if (const auto* e = qobject_cast<const ui::ElidedLabel*>(label)) return e->shown_text();
  return label->text();
}

// After a save whose status is `expected`: the window within `screen`, its buttons on it, the
// status line whole or elided to its width with the whole text as tooltip, and `in_console`
// in the console.
void expect_within_screen(AnalysisWindowBase* w, QSize screen, const std::string& expected,
                          const std::string& in_console) {
  for (int pass = 0; pass < 4; ++pass) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  orv::test::pump(5);
  EXPECT_LE(w->minimumSizeHint().width(), screen.width());
  EXPECT_LE(w->minimumWidth(), screen.width());
  EXPECT_LE(w->width(), screen.width());
  const QRect on_screen(QPoint(0, 0), screen);
  for (QPushButton* b :
       {w->run_button(), w->show_plots_button(), w->generate_nozzle_button(), w->export_button()}) {
    const QRect where(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_TRUE(on_screen.contains(where)) << b->text().toStdString();
  }

  const QLabel* label = w->status_label();
  ASSERT_EQ(status(w), expected);
  const QString whole = QString::fromStdString(expected);
  const QString shown = shown_text(label);
  const QFontMetrics fm = label->fontMetrics();
  const int room = label->contentsRect().width();
  EXPECT_LE(fm.horizontalAdvance(shown), room) << "the status line is cut or runs off";
  if (fm.horizontalAdvance(whole) <= room) {
    EXPECT_EQ(shown, whole);
  } else {
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(whole.endsWith(shown.mid(shown.indexOf(QChar(0x2026)) + 1)));
    EXPECT_TRUE(orv::test::is_broken_into_lines(label->toolTip(), whole, screen.width()))
        << "tooltip: " << label->toolTip().toStdString();
  }
  EXPECT_NE(console(w).find(in_console), std::string::npos) << in_console;
}

TEST(LongNames, status_lines_never_widen_the_analysis_windows) {
  if (orv::test::rerun_on_each_screen()) return;
  const QSize screen = orv::test::requested_screen();
  QWidget master;
  master.resize(400, 300);
  master.show();
  orv::test::RecordingDialogs dialogs;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Engine& e : engines()) {
    SCOPED_TRACE(e.name);
    AnalysisWindowBase* w = e.open(&master);
    ASSERT_TRUE(wait_until([&] { return w->isVisible() && w->width() > 0; }));
    orv::test::run_to_end(w);
    ASSERT_TRUE(w->export_button()->isEnabled()) << status(w);
    w->generate_nozzle_button()->click();
    auto* nozzle = qobject_cast<nozzle::NozzleGeneratorWindow*>(w->nozzle_window());
    ASSERT_NE(nozzle, nullptr) << status(w);
    for (const ChosenName& n : orv::test::chosen_names(".xlsx")) {
      SCOPED_TRACE(n.what);
      const QString folder = dir.filePath(QString::fromStdString(e.name));
      const std::string path = orv::test::chosen_path(folder, n);

      dialogs.file_answer = path;
      w->export_button()->click();
      ASSERT_TRUE(wait_until([&] { return !w->exporting(); }, 60000));
      expect_within_screen(w, screen, e.exported + n.name, path);

      const std::string missing = QDir(folder).filePath("missing/").toStdString() + n.name;
      dialogs.file_answer = missing;
      w->export_button()->click();
      ASSERT_TRUE(wait_until([&] { return !w->exporting(); }, 60000));
      expect_within_screen(w, screen,
                           e.failed + "Cannot write '" + missing + "': No such file or directory",
                           missing);

      const ChosenName stl{n.what, n.folders, n.name.substr(0, n.name.size() - 5) + ".stl"};
      const std::string stl_path = orv::test::chosen_path(folder, stl);
      dialogs.file_answer = stl_path;
      nozzle->export_button()->click();
      expect_within_screen(w, screen, "Exported STL to " + stl.name,
                           "Nozzle geometry successfully exported to " + stl.name + "\n");
      EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(stl_path)));
    }
    w->_on_close();
    orv::test::pump(20);
  }
  workers::join_all();
  orv::test::pump(20);
}

TEST(LongNames, the_progress_line_of_an_export_never_widens_the_window) {
  if (orv::test::rerun_on_each_screen()) return;
  const QSize screen = orv::test::requested_screen();
  // An export that names its file on the console, then waits until let go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  WindowVariant v = turbojet_variant();
  v.export_texts.export_results_to_excel = [released](const std::string& path, const Record&,
                                                      const ConsoleWriter& console,
                                                      std::stop_token) {
    console("--- Exporting to Excel: " + path + " ---\n");
    released.wait_for(std::chrono::seconds(30));
  };
  QWidget master;
  master.show();
  orv::test::RecordingDialogs dialogs;
  auto* w = new AnalysisWindowBase(std::move(v), &master, {});
  orv::test::run_to_end(w);
  const ChosenName n = orv::test::chosen_names(".xlsx")[2];  // 255 bytes
  const std::string path = "/home/engineer/" + n.name;
  dialogs.file_answer = path;
  w->export_button()->click();
  const auto* line = w->export_progress_label();
  ASSERT_TRUE(wait_until([&] { return line->text().contains(QString::fromStdString(n.name)); }));
  for (int pass = 0; pass < 4; ++pass) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  EXPECT_LE(w->minimumSizeHint().width(), screen.width());
  EXPECT_LE(w->width(), screen.width());
  EXPECT_LE(line->fontMetrics().horizontalAdvance(shown_text(line)), line->contentsRect().width());
  EXPECT_TRUE(shown_text(line).contains(QChar(0x2026)));
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return !w->exporting(); }, 30000));
  w->_on_close();
  workers::join_all();
  orv::test::pump(20);
}

}  // namespace
}  // namespace orv::windows
