// Placement and closing of the calculation popup.
#include "windows/calculation_progress_popup.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include "window_test_support.h"

namespace orv::windows {
namespace {

TEST(CalculationProgressPopup, is_centred_on_its_parent) {
  // The corners fit a popup of 300 x 150: for the first row x = 100 + (1201 - 300) / 2 = 550 and y
  // = 50 + (801 - 150) / 2 = 375, with the halves dropped.
  const std::vector<std::tuple<QRect, QPoint>> cases = {
      {QRect(100, 50, 1201, 801), QPoint(550, 375)},
      {QRect(100, 100, 1620, 900), QPoint(760, 475)},
      {QRect(100, 50, 1000, 800), QPoint(450, 375)},
      {QRect(0, 0, 100, 100), QPoint(-100, -25)},  // kept off screen, not clamped
  };
  for (const auto& [frame, corner] : cases) {
    SCOPED_TRACE(testing::Message() << frame.x() << "," << frame.y());
    EXPECT_EQ(CalculationProgressPopup::centred_position(frame.x(), frame.y(), frame.width(),
                                                         frame.height()),
              corner);
  }

  QWidget parent;
  parent.setGeometry(100, 50, 1201, 801);
  parent.show();
  auto* popup = new CalculationProgressPopup(&parent);
  // The frame geometry includes the window decoration, which geometry() leaves out, so the popup
  // is centred on the window as seen on screen.
  const QRect f = parent.frameGeometry();
  EXPECT_EQ(popup->pos(),
            CalculationProgressPopup::centred_position(f.x(), f.y(), f.width(), f.height()));
  EXPECT_EQ(popup->minimumSize(), popup->maximumSize());  // not resizable
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(CalculationProgressPopup, safe_close_hides_at_once_and_deletes_later) {
  QWidget parent;
  parent.show();
  QPointer<CalculationProgressPopup> popup = new CalculationProgressPopup(&parent);
  ASSERT_TRUE(popup->isVisible());
  // An ordinary close is refused, so the popup stays until the program calls safe_close().
  popup->close();
  EXPECT_TRUE(popup->isVisible());
  // Started before safe_close(), so the measured time cannot come out shorter than the popup's
  // remaining life.
  QElapsedTimer since_close;
  since_close.start();
  popup->safe_close();
  EXPECT_FALSE(popup->isVisible());
  // The popup outlives its hiding, so it has to give up its modality at once; otherwise it could
  // go on blocking input to the other windows.
  EXPECT_NE(popup->windowModality(), Qt::ApplicationModal);
  ASSERT_TRUE(orv::test::wait_until([&] { return popup.isNull(); }, 10000));
  EXPECT_GE(since_close.elapsed(), 450);  // still there for 500 ms (a coarse timer, 5 %)
}

}  // namespace
}  // namespace orv::windows
