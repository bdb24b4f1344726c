// Pointer-following tips of the main window's buttons.
#include "shell/tooltip.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace orv::tooltip {

namespace {

// Top-left corner that keeps `tip` [global px] on the screen that shows `owner`, as near to
// where it was asked for as the screen allows.
QPoint inside_screen(const QRect& tip, const QWidget* owner) {
  const QScreen* screen = owner->screen();
  if (!screen) return tip.topLeft();
  const QRect area = screen->availableGeometry();
  const int x = std::max(area.left(), std::min(tip.left(), area.right() + 1 - tip.width()));
  const int y = std::max(area.top(), std::min(tip.top(), area.bottom() + 1 - tip.height()));
  return {x, y};
}

}  // namespace

Tooltip::Tooltip(QWidget* widget, std::string text)
    : QObject(widget), widget_(widget), text_(std::move(text)) {
  widget_->setAttribute(Qt::WA_Hover);
  widget_->installEventFilter(this);
}

QWidget* Tooltip::tooltip_window() const { return tooltip_window_.data(); }

void Tooltip::show_tip() {
  hide_tip();
  const QPoint corner = widget_->mapToGlobal(QPoint(0, 0));
  // Transparent for input in the window system too: the tip overlaps the widget's top edge,
  // and a pointer resting there must stay over the widget, not over the tip.
  auto* tip = new QLabel(QString::fromStdString(text_), widget_,
                         Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus);
  tip->setObjectName("tooltip_window");
  tip->setAttribute(Qt::WA_ShowWithoutActivating);
  tip->setAttribute(Qt::WA_TransparentForMouseEvents);
  tip->setFocusPolicy(Qt::NoFocus);
  tip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont font("tahoma");
  font.setPointSize(8);
  font.setWeight(QFont::Normal);
  tip->setFont(font);
  tip->setStyleSheet(
      "QLabel { background-color: #ffffe0; color: black; border: 1px solid black; "
      "padding: 0px 1px; }");
  tip->adjustSize();
  tip->move(inside_screen(QRect(corner - QPoint(25, 25), tip->size()), widget_));
  tip->show();
  tooltip_window_ = tip;
}

void Tooltip::hide_tip() {
  if (tooltip_window_) {
    tooltip_window_->hide();
    tooltip_window_->deleteLater();
  }
  tooltip_window_ = nullptr;
}

bool Tooltip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::HoverEnter:
        if (!tooltip_window_) show_tip();
        break;
      case QEvent::Leave:
      case QEvent::HoverLeave:
      case QEvent::Hide: hide_tip(); break;
      default: break;
    }
  }
  return false;
}

}  // namespace orv::tooltip
