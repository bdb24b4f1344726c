// Developer tool: opens one engine analysis window on its own.
//   window_preview ENGINE                      the standalone window, as a user sees it
//   window_preview ENGINE --run                the same, pressing Run after 1.5 s
//   window_preview ENGINE --screenshot a.png   runs the defaults, saves the window, exits
// ENGINE: turbojet, turbojet_ab, turbofan or turboprop.
#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>

#include "core/log.h"
#include "platform/workers.h"
#include "windows/turbofan_analyzer2.h"
#include "windows/turbojet_ab_analyzer2.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/turboprop_analyzer2.h"

namespace {

using orv::windows::AnalysisWindowBase;

struct Engine {
  const char* name;
  std::function<void()> launch;               // standalone, returns when closed
  std::function<AnalysisWindowBase*()> open;  // a window of its own
};

const Engine kEngines[] = {
    {"turbojet", [] { orv::windows::launch_turbojet_analysis_gui(); },
     [] { return new orv::windows::TurbojetAnalysisApp(); }},
    {"turbojet_ab", [] { orv::windows::launch_turbojet_ab_analysis_gui(); },
     [] { return new orv::windows::TurbojetABAnalysisApp(); }},
    {"turbofan", [] { orv::windows::launch_turbofan_analysis_gui(); },
     [] { return new orv::windows::TurbofanAnalysisApp(); }},
    {"turboprop", [] { orv::windows::launch_turboprop_analysis_gui(); },
     [] { return new orv::windows::TurbopropAnalysisApp(); }},
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const Engine* engine = nullptr;
  for (const Engine& e : kEngines) {
    if (argc > 1 && std::strcmp(argv[1], e.name) == 0) engine = &e;
  }
  if (!engine) {
    orv::log::err(
        "usage: window_preview turbojet|turbojet_ab|turbofan|turboprop "
        "[--run | --screenshot FILE.png]\n");
    return 2;
  }
  std::string screenshot;
  bool run = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--run") == 0) run = true;
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) screenshot = argv[i + 1];
  }
  if (screenshot.empty()) {
    if (run) {
      QTimer::singleShot(1500, [] {
        for (auto* w : QApplication::allWidgets()) {
          if (auto* window = qobject_cast<AnalysisWindowBase*>(w)) window->run_button()->click();
        }
      });
    }
    engine->launch();
    orv::workers::join_all();
    return 0;
  }
  QPointer<AnalysisWindowBase> window = engine->open();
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
