// Developer tool: opens the turbojet analysis window on its own.
//   turbojet_window_preview                      the standalone window, as a user sees it
//   turbojet_window_preview --screenshot a.png   runs the defaults, saves the window, exits
#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/workers.h"
#include "windows/turbojet_analyzer2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = argv[i + 1];
  }
  if (screenshot.empty()) {
    orv::windows::launch_turbojet_analysis_gui();
    orv::workers::join_all();
    return 0;
  }
  auto* window = new orv::windows::TurbojetAnalysisApp();
  window->setWindowState(Qt::WindowNoState);
  window->resize(1600, 1000);
  QTimer::singleShot(1500, window, [window] { window->run_button()->click(); });
  QTimer::singleShot(8000, window, [window, screenshot] {
    if (!window->grab().save(QString::fromStdString(screenshot))) {
      orv::log::err("could not save " + screenshot + "\n");
    }
    QApplication::quit();
  });
  QPointer<orv::windows::TurbojetAnalysisApp> alive(window);
  const int rc = app.exec();
  orv::workers::join_all();
  delete alive.data();  // quitting asks the window to close, which deletes it
  return rc;
}
