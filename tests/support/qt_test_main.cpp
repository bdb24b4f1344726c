// Test main for folders whose tests need a Qt application object; runs offscreen unless told
// otherwise. Built twice: with a QApplication, and (ORV_TEST_GUI_ONLY) with a QGuiApplication
// for the headless libraries, whose tests must not need the widget toolkit.
#include <gtest/gtest.h>

#ifdef ORV_TEST_GUI_ONLY
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
