// Tips: shown beside their widget and transparent for input down to the window system.
#include "shell/tooltip.h"

#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace orv::tooltip {
namespace {

TEST(Tooltip, the_tip_window_takes_no_input_in_the_window_system) {
  QPushButton button("Mission");
  button.move(200, 200);
  button.show();
  auto* tip = new Tooltip(&button, "Mission Analysis Module \n(Run an engine analysis first)");
  tip->show_tip();
  QWidget* window = tip->tooltip_window();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->windowHandle(), nullptr);  // shown as a native window
  for (const Qt::WindowType flag :
       {Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus, Qt::FramelessWindowHint}) {
    SCOPED_TRACE(flag);
    EXPECT_TRUE(window->windowFlags().testFlag(flag));
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(flag));
  }
  EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(window->pos(), button.mapToGlobal(QPoint(0, 0)) - QPoint(25, 25));
  tip->hide_tip();
  EXPECT_EQ(tip->tooltip_window(), nullptr);
}

}  // namespace
}  // namespace orv::tooltip
