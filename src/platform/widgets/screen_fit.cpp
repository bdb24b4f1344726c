// Top-level windows fitted to the available area of their screen.
#include "platform/widgets/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace orv::screen_fit {

namespace {

// Fits its window at its first show, and again at its window's first exposure.
class FitOnShow : public QObject {
 public:
  FitOnShow(QWidget* window, QSize wanted) : QObject(window), window_(window), wanted_(wanted) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == window_ && e->type() == QEvent::Show && !e->spontaneous()) {
      window_->removeEventFilter(this);
      fit_to_screen(window_, wanted_, false);
      // Framed and placed by the window manager once it is first exposed: fitted again then.
      if (QWindow* handle = window_->windowHandle()) handle->installEventFilter(this);
    } else if (e->type() == QEvent::Expose && watched == window_->windowHandle() &&
               window_->windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      fit_to_screen(window_, wanted_, true);
    }
    return false;
  }

 private:
  QWidget* window_;
  QSize wanted_;
};

}  // namespace

QMargins frame_margins(const QWidget* window) {
  if (const QWindow* handle = window->windowHandle(); handle && handle->isExposed())
    return handle->frameMargins();
  // Not framed yet: the window manager frames the program's windows alike.
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    const QWindow* handle = w->windowHandle();
    if (w != window && handle && handle->isExposed() && !handle->frameMargins().isNull())
      return handle->frameMargins();
  }
  const QStyle* style = window->style();
  const int side = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
  const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
  return {side, title + side, side, side};
}

QSize fitted_size(const QWidget* window, QSize wanted, const QMargins& frame) {
  const QSize room = window->screen()->availableGeometry().size().shrunkBy(frame);
  return wanted.boundedTo(room);
}

void fit_to_screen(QWidget* window, QSize wanted, bool placed) {
  if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QMargins frame = frame_margins(window);
  const QSize size = fitted_size(window, wanted, frame);
  if (size != window->size()) window->resize(size);
  if (!placed) return;  // the window manager places it
  const QRect room = window->screen()->availableGeometry();
  const QRect outer = QRect(window->geometry().topLeft(), size).marginsAdded(frame);
  // The least shift that brings the frame within the room, its top left first.
  auto within = [](int at, int extent, int from, int to) {
    return std::max(from, std::min(at, to - extent));
  };
  const QPoint at(within(outer.left(), outer.width(), room.left(), room.right() + 1),
                  within(outer.top(), outer.height(), room.top(), room.bottom() + 1));
  if (at != outer.topLeft()) window->move(at);
}

void fit_when_shown(QWidget* window, QSize wanted) { new FitOnShow(window, wanted); }

}  // namespace orv::screen_fit
