// The report progress dialog.
#include "shell/progress_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include "windows/window_test_support.h"

namespace orv::progress_dialog {
namespace {

// Checks that the dialog shows itself on construction, takes its text and fraction from each
// update, ignores a user's close and stays above its parent window. No event loop runs here, so
// what update_progress sets is read back at once.
TEST(progress_dialog, shows_each_step_and_cannot_be_closed_by_the_user) {
  QWidget parent;
  ProgressDialog dialog(&parent);
  EXPECT_EQ(dialog.windowTitle(), "Generating Report");
  EXPECT_EQ(dialog.status_label()->text(), "Initializing report generation...");
  EXPECT_EQ(dialog.fraction(), 0.0);
  EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The offsets are half the dialog's 400 by 120 size, which centres it on the screen.
  EXPECT_EQ(dialog.pos(), QPoint(screen.width() / 2 - 200, screen.height() / 2 - 60));
  EXPECT_EQ(dialog.size(), QSize(400, 120));

  // Percentages come back as a fraction rounded to three decimals: 91.3333333 / 100 = 0.91333,
  // kept as 0.913.
  for (const auto& [value, fraction] : std::vector<std::pair<double, double>>{
           {0, 0.0}, {55, 0.55}, {91.3333333, 0.913}, {100, 1.0}}) {
    const std::string text = "Step " + std::to_string(fraction);
    dialog.update_progress(value, text);
    EXPECT_DOUBLE_EQ(dialog.fraction(), fraction);
    EXPECT_EQ(dialog.status_label()->text().toStdString(), text);
  }
  dialog.update_progress(40, "An integer percentage");
  EXPECT_DOUBLE_EQ(dialog.fraction(), 0.4);
  dialog.close();
  // No show() was called, so the constructor made the window visible, and close() must leave it
  // so.
  EXPECT_TRUE(dialog.isVisible());
}

TEST(progress_dialog, is_kept_above_its_master) {
  QWidget master;
  master.show();
  ProgressDialog dialog(&master);
  dialog.show();
  EXPECT_TRUE(test::kept_above(&dialog, &master));
}

}  // namespace
}  // namespace orv::progress_dialog
