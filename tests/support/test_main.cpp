// Test main of every test folder: starts as the programs do (platform::start_program), then
// runs the tests. Built three times: with a QApplication, offscreen unless told otherwise; with
// a QGuiApplication (ORV_TEST_GUI_ONLY) for the headless libraries, whose tests must not need
// the widget toolkit; and with no application object (ORV_TEST_NO_APP).
#include <gtest/gtest.h>

#include "platform/program_start.h"

#if defined(ORV_TEST_GUI_ONLY)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#elif !defined(ORV_TEST_NO_APP)
#include <QApplication>
using TestApplication = QApplication;
#endif

int main(int argc, char** argv) {
  orv::platform::start_program();
  ::testing::InitGoogleTest(&argc, argv);
#ifndef ORV_TEST_NO_APP
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TestApplication app(argc, argv);
#endif
  return RUN_ALL_TESTS();
}
