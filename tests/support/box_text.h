// Test helper: the text of a message box as the box shows it, line by line, whichever widget
// shows it (a text view of its own or Qt's label).
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace orv::test {

// A box's text as the box shows it: its lines, the widest of them and the room they have [px].
struct Shown {
  std::vector<QString> lines;
  int widest = 0;
  int room = 0;
  bool below_the_end = false;  // lines below what the widget shows
};

inline void add_line(Shown& shown, const QString& text, const QTextLine& line) {
  shown.lines.push_back(text.mid(line.textStart(), line.textLength()));
  shown.widest = std::max(shown.widest, static_cast<int>(std::ceil(line.naturalTextWidth())));
}

// The widget of `box` that shows `text` (a view of its own, or Qt's label), or none.
inline std::optional<Shown> shown_text(const QMessageBox& box, const QString& text) {
  Shown shown;
  for (const auto* view : box.findChildren<QTextEdit*>()) {
    if (!view->isVisible() || view->toPlainText() != text) continue;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
      for (int i = 0; i < b.layout()->lineCount(); ++i)
        add_line(shown, b.text(), b.layout()->lineAt(i));
    }
    shown.room = view->viewport()->width();
    shown.below_the_end = view->document()->size().height() > view->viewport()->height();
    return shown;
  }
  for (const auto* label : box.findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text() != text) continue;
    // A label lays plain text out at its width, at word boundaries when it wraps.
    shown.room = label->contentsRect().width();
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    for (const QString& paragraph : text.split('\n')) {
      QTextLayout layout(paragraph, label->font());
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(shown.room);
        add_line(shown, paragraph, line);
      }
      layout.endLayout();
    }
    return shown;
  }
  return std::nullopt;
}

}  // namespace orv::test
