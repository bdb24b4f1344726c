// Tavrune: the windowed workbench.
#include <QApplication>

#include "platform/program_start.h"
#include "platform/workers.h"
#include "shell/engine_selector_gui2.h"

int main(int argc, char** argv) {
  orv::platform::start_program();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tavrune");
  const int status = orv::engine_selector_gui2::run(QApplication::arguments());
  orv::workers::stop_and_join_all();  // runs still going end at their next grid point
  return status;
}
