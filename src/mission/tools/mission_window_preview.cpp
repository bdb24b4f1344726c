// Developer tool: runs the turbojet analysis at its default inputs and opens the mission
// window on the results, as the main window would.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "mission/mission_analysis.h"
#include "platform/workers.h"
#include "windows/turbojet_analyzer2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget master;
  master.setWindowTitle("Mission preview");
  master.resize(300, 100);
  master.show();
  auto* analysis = new orv::windows::TurbojetAnalysisApp(
      &master, [&master](const orv::RecordPtr& results, const std::string&) {
        orv::mission_analysis::launch_mission_analysis_gui(&master, results);
      });
  QTimer::singleShot(1000, analysis, [analysis] { analysis->run_button()->click(); });
  const int rc = app.exec();
  orv::workers::join_all();
  return rc;
}
