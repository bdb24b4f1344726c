// A one-line label for texts that quote names the user chose (status lines, progress lines).
#pragma once

#include <QLabel>
#include <QString>

class QEvent;
class QPaintEvent;
class QResizeEvent;

namespace orv::ui {

// Shows its text whole when it fits and elided in the middle when it does not ("Exported to
// turbojet_re…sults.xlsx"), with the whole text as its tooltip, broken into lines that fit the
// screen; each line of a text of several lines is elided on its own. Its width hints do not
// follow the text, so a long text never widens the window. text() is always the whole text;
// the label owns its tooltip.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  // Hides QLabel::setText to keep the tooltip in step; a text set through a QLabel pointer is
  // still drawn elided and gets its tooltip at the next paint.
  void setText(const QString& text);

  // The text as drawn at the label's current width, font and margins.
  QString shown_text() const;
  bool elided() const { return shown_text() != text(); }

  // Height of the text; width at most that of kHintChars average characters.
  QSize sizeHint() const override;
  // Height of the text; width of a few characters, whatever the text.
  QSize minimumSizeHint() const override;

  static constexpr int kHintChars = 80;
  // Tooltip lines are at most this many average characters wide, and within the screen.
  static constexpr int kTipChars = 100;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The whole text as tooltip while the text is elided, else none.
  void refresh_tooltip();
  void refresh_tooltip(bool is_elided);  // the text measured as elided or not
  // `text` with line breaks where a line would be wider than a tooltip may be.
  QString tooltip_lines(const QString& text) const;
};

}  // namespace orv::ui
