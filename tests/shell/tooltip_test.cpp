// Tips: shown beside their widget and transparent for input down to the window system.
#include "shell/tooltip.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

TEST(Tooltip, a_tip_near_a_screen_edge_stays_whole_on_that_screen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* where;
    QPoint button_pos;  // relative to the screen's top-left
  };
  const std::vector<Case> cases = {
      {"right edge", {area.width() - 40, 300}},
      {"bottom right", {area.width() - 40, area.height() - 40}},
      {"top left", {5, 5}},
      {"middle", {400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    QPushButton button("?");
    button.setFixedSize(35, 35);
    button.move(area.topLeft() + c.button_pos);
    button.show();
    Tooltip tip(&button, "Check for Updates");
    tip.show_tip();
    const QWidget* window = tip.tooltip_window();
    ASSERT_NE(window, nullptr);
    const QRect shown(window->pos(), window->size());
    EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width();
    // Only as far from the asked place as the edge needs.
    const QPoint asked = button.mapToGlobal(QPoint(0, 0)) - QPoint(25, 25);
    EXPECT_EQ(shown.x(), std::clamp(asked.x(), area.left(), area.right() + 1 - shown.width()));
    EXPECT_EQ(shown.y(), std::clamp(asked.y(), area.top(), area.bottom() + 1 - shown.height()));
    tip.hide_tip();
  }
}

}  // namespace
}  // namespace orv::tooltip
