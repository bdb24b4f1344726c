// Developer tool: runs an engine analysis at its default inputs and opens the mission window on
// the results, as the main window would.
//   mission_window_preview [turbojet|afterburning|turbofan|turboprop] [--fly]
// --fly starts the default mission once the window is open.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>

#include "mission/mission_analysis.h"
#include "platform/workers.h"
#include "windows/turbofan_analyzer2.h"
#include "windows/turbojet_ab_analyzer2.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/turboprop_analyzer2.h"

// Opens the engine analysis window named on the command line and clicks its run button after one
// second. When results arrive, the callback opens the mission window on them and, with --fly,
// clicks that window's run button as well. Worker threads are joined once the event loop has
// ended.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* engine = "turbojet";
  bool fly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fly") == 0) {
      fly = true;
    } else {
      // The last such argument wins, and an unknown name ends up at the turbojet window.
      engine = argv[i];
    }
  }
  QWidget master;
  master.setWindowTitle("Mission preview");
  master.resize(300, 100);
  master.show();
  const auto on_results = [&master, fly](const orv::RecordPtr& results, const std::string&) {
    orv::mission_analysis::launch_mission_analysis_gui(&master, results);
    if (!fly) return;
    // The mission window is found by its type among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* mission = qobject_cast<orv::mission_analysis::MissionAnalysisApp*>(w)) {
        // With the window as context object, Qt drops the pending click if the window is destroyed
        // first.
        QTimer::singleShot(1500, mission, [mission] { mission->run_button()->click(); });
      }
    }
  };
  orv::windows::AnalysisWindowBase* analysis = nullptr;
  if (std::strcmp(engine, "afterburning") == 0) {
    analysis = new orv::windows::TurbojetABAnalysisApp(&master, on_results);
  } else if (std::strcmp(engine, "turbofan") == 0) {
    analysis = new orv::windows::TurbofanAnalysisApp(&master, on_results);
  } else if (std::strcmp(engine, "turboprop") == 0) {
    analysis = new orv::windows::TurbopropAnalysisApp(&master, on_results);
  } else {
    analysis = new orv::windows::TurbojetAnalysisApp(&master, on_results);
  }
  QTimer::singleShot(1000, analysis, [analysis] { analysis->run_button()->click(); });
  const int rc = app.exec();
  // Joined while the parent window and the callback still exist.
  orv::workers::join_all();
  return rc;
}
