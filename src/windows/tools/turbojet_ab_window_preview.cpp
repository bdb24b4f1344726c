// Developer tool: opens the afterburning turbojet analysis window on its own.
//   turbojet_ab_window_preview                      the standalone window, as a user sees it
//   turbojet_ab_window_preview --run                the same, pressing Run after 1.5 s
//   turbojet_ab_window_preview --screenshot a.png   runs the defaults, saves the window, exits
#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/workers.h"
#include "windows/turbojet_ab_analyzer2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = argv[i + 1];
  }
  if (screenshot.empty()) {
    if (argc > 1 && std::strcmp(argv[1], "--run") == 0) {
      QTimer::singleShot(1500, [] {
        for (auto* w : QApplication::allWidgets()) {
          if (auto* window = qobject_cast<orv::windows::TurbojetABAnalysisApp*>(w)) {
            window->run_button()->click();
          }
        }
      });
    }
    orv::windows::launch_turbojet_ab_analysis_gui();
    orv::workers::join_all();
    return 0;
  }
  QPointer<orv::windows::TurbojetABAnalysisApp> window = new orv::windows::TurbojetABAnalysisApp();
  window->setWindowState(Qt::WindowNoState);
  window->resize(1600, 1000);
  QTimer::singleShot(1500, window, [window] { window->run_button()->click(); });
  // The run takes a while: save once it has ended, or give up after two minutes.
  auto* poll = new QTimer(window);
  poll->start(250);
  int waited_ms = 0;
  QObject::connect(poll, &QTimer::timeout, window, [window, screenshot, &waited_ms] {
    waited_ms += 250;
    const bool ended = waited_ms > 2000 && window->run_button()->isEnabled();
    if (!ended && waited_ms < 120000) return;
    if (!window->grab().save(QString::fromStdString(screenshot))) {
      orv::log::err("could not save " + screenshot + "\n");
    }
    QApplication::quit();
  });
  const int rc = app.exec();
  orv::workers::join_all();
  delete window.data();  // quitting asks the window to close, which deletes it
  return rc;
}
