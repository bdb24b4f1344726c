// Pointer-following tips of the main window's buttons.
#include "shell/tooltip.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace orv::tooltip {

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
  tip->move(corner.x() - 25, corner.y() - 25);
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
