// manual_builder: builds the user manual's PDF from its Markdown chapters at build time.
#include <QGuiApplication>

#include <string>
#include <vector>

#include "manual_pdf.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return orv::manual_pdf::run_builder(std::vector<std::string>(argv + 1, argv + argc));
}
