// A pop-up text shown at once while the pointer is over a widget, disabled widgets included.
#pragma once

#include <QObject>
#include <QPointer>

#include <string>

class QLabel;
class QWidget;

namespace orv::tooltip {

class Tooltip : public QObject {
  Q_OBJECT

 public:
  // Watches `widget` (and is owned by it): pointer-enter shows the tip, pointer-leave
  // removes it. The widget keeps its own reactions.
  Tooltip(QWidget* widget, std::string text);

  // The tip's top-left corner: 25 px left of and above the widget's top-left corner.
  void show_tip();
  void hide_tip();

  QWidget* widget() const { return widget_; }
  const std::string& text() const { return text_; }
  QWidget* tooltip_window() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_;
  std::string text_;
  QPointer<QLabel> tooltip_window_;
};

}  // namespace orv::tooltip
