// A one-line label that elides its text in the middle instead of widening its window.
#include "ui/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>

#include <algorithm>

namespace orv::ui {

// Draws label text with each line that is too wide cut in the middle, and keeps a wrapped tooltip
// of the whole text while something is cut. The stored text is not altered: shown_text() works the
// cut out afresh from the current width, margin and font, and elided() and the painting compare
// its result with text(). Changes of text, size, font, style or contents margins therefore each
// refresh the tooltip.
ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);  // the texts quote file names and error texts
  setWordWrap(false);
  setText(text);
}

void ElidedLabel::setText(const QString& text) {
  QLabel::setText(text);
  refresh_tooltip();
}

QString ElidedLabel::shown_text() const {
  const QString whole = text();
  const int m = margin();
  // The margin comes off both sides: a contents rectangle 200 pixels wide with margin 4 leaves 192
  // for text.
  const int width = contentsRect().adjusted(m, m, -m, -m).width();
  const QFontMetrics fm = fontMetrics();
  QStringList lines = whole.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (fm.horizontalAdvance(line) > width) line = fm.elidedText(line, Qt::ElideMiddle, width);
  }
  return lines.join(QLatin1Char('\n'));
}

QSize ElidedLabel::sizeHint() const {
  const QSize whole = QLabel::sizeHint();
  const int cap = fontMetrics().averageCharWidth() * kHintChars;
  return {std::min(whole.width(), cap), whole.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins c = contentsMargins();
  const int m = margin();
  // A fixed sample, not the text, sets the minimum, so a layout can shrink the label below a long
  // file name.
  const int few = fontMetrics().horizontalAdvance(QStringLiteral("W…W"));
  return {few + c.left() + c.right() + 2 * m, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  const QString shown = shown_text();
  refresh_tooltip(shown != text());
  if (shown == text()) {
    QLabel::paintEvent(event);  // fits: drawn exactly as a plain label draws it
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  const int m = margin();
  const QRect r = contentsRect().adjusted(m, m, -m, -m);
  QStyleOption opt;
  opt.initFrom(this);
  // drawItemText() takes left and right literally, so the alignment is mirrored here for
  // right-to-left layouts.
  const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
  style()->drawItemText(&painter, r, flags, opt.palette, isEnabled(), shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refresh_tooltip();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::ContentsRectChange) {
    refresh_tooltip();
  }
}

QString ElidedLabel::tooltip_lines(const QString& text) const {
  const QFont font = QToolTip::font();
  const QFontMetrics fm(font);
  int width = fm.averageCharWidth() * kTipChars;
  // With 7 pixel average characters the limit starts at 700; a screen 600 pixels wide lowers it to
  // 560, and the next line keeps it from falling below 70.
  if (const QScreen* s = screen()) width = std::min(width, s->availableGeometry().width() - 40);
  width = std::max(width, fm.averageCharWidth() * 10);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QStringList out;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    const qsizetype before = out.size();
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width must be set before the line's start and length are read, as it decides where the
      // line breaks.
      line.setLineWidth(width);
      out << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Each paragraph gives at least one entry, so blank lines of the text survive in the tooltip.
    if (out.size() == before) out << QString();
  }
  return out.join(QLatin1Char('\n'));
}

void ElidedLabel::refresh_tooltip() { refresh_tooltip(elided()); }

void ElidedLabel::refresh_tooltip(bool is_elided) {
  const QString tip = is_elided ? tooltip_lines(text()) : QString();
  // Setting a tooltip sends the widget an event, so an unchanged text is not set again at each
  // paint.
  if (toolTip() != tip) setToolTip(tip);
}

}  // namespace orv::ui
