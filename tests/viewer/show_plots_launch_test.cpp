// Show Plots of an engine window through the real detached start: the viewer program gets the
// results file as its only argument and deletes it when its plotting returns.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/workers.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/window_test_support.h"

namespace orv::windows {
namespace {

TEST(ShowPlotsLaunch, viewer_started_detached_reads_and_deletes_the_results_file) {
  QTemporaryDir temp, program_dir;
  ASSERT_TRUE(temp.isValid() && program_dir.isValid());
  // A program folder whose path holds blanks, with the viewer in it.
  const QString folder = program_dir.filePath("Program Files");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(ORV_FAKE_QUILLMERE, folder + "/" + VIEWER_FILE_NAME));
  const QByteArray saved_tmpdir = qgetenv("TMPDIR");
  qputenv("TMPDIR", (temp.path() + "/temp dir").toLocal8Bit());
  ASSERT_TRUE(QDir().mkpath(temp.path() + "/temp dir"));
  const ViewerLauncher saved = viewer_launcher();
  viewer_launcher().program_dir = [&] { return folder.toStdString(); };

  QWidget master;
  auto* w = new TurbojetAnalysisApp(&master, {},
                                    [](const Record&, const ConsoleWriter&, std::stop_token) {
                                      Record r;
                                      r.set("F_total", Array({1, 1}, 1000.0));
                                      return r;
                                    });
  w->run_button()->click();
  ASSERT_TRUE(test::wait_until([&] { return w->show_plots_button()->isEnabled(); }));
  w->show_plots_button()->click();
  const std::string console = w->console_output()->toPlainText().toStdString();
  const std::string marker = "Serialized results to temporary file: ";
  const auto at = console.find(marker);
  ASSERT_NE(at, std::string::npos) << console;
  const std::string file =
      console.substr(at + marker.size(), console.find('\n', at) - at - marker.size());
  EXPECT_NE(console.find("--- Plot process launched successfully. ---\n"), std::string::npos);

  const QDir private_dir(QString::fromStdString(file).section('/', 0, -2));
  EXPECT_TRUE(test::wait_until([&] { return !QFile::exists(QString::fromStdString(file)); }, 30000))
      << "the viewer did not delete " << file;
  EXPECT_TRUE(private_dir.entryList(QDir::Files).isEmpty());  // no failure log either

  delete w;
  workers::join_all();
  viewer_launcher() = saved;
  qputenv("TMPDIR", saved_tmpdir);
}

}  // namespace
}  // namespace orv::windows
