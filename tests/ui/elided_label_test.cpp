// A label for texts that quote chosen names: whole when it fits, elided in the middle with the
// whole text as tooltip when it does not, and never wider than its window lets it be.
#include "ui/elided_label.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/screens.h"

namespace orv::ui {
namespace {

// Checks what an ElidedLabel shows, reports and asks of its layout as its text, width and font
// change. Most tests build a long text from this lead and a chosen file name, bring the label to
// some size and pass it with the whole text to expect_shown_well. That check measures with the
// label's own font and takes the room from contents_width, so it derives the right outcome for any
// font on the machine. The layout test compares size hints before and after long texts instead.
const QString kLead = "Results exported successfully to ";

// contentsRect() already leaves out the contents margins, and margin() is then taken off each side
// as well. A label 260 wide with contents margins of 10 and a margin() of 0 has room for 240
// pixels.
int contents_width(const ElidedLabel& l) {
  const int m = l.margin();
  return l.contentsRect().adjusted(m, m, -m, -m).width();
}

// What a shown text must be for `whole` on `label`: whole if it fits, else its start, "…"
// and its end, as wide as the label at most, never a character cut in two.
void expect_shown_well(const ElidedLabel& label, const QString& whole) {
  const QString shown = label.shown_text();
  const QFontMetrics fm = label.fontMetrics();
  const int room = contents_width(label);
  EXPECT_LE(fm.horizontalAdvance(shown), room);
  // Half of a surrogate pair has no UTF-8 form and is replaced on the way out, so a cut character
  // does not survive the round trip.
  EXPECT_EQ(QString::fromUtf8(shown.toUtf8()), shown) << "a character was cut in two";
  // Elision affects only what is drawn: text() must keep returning the whole text.
  EXPECT_EQ(label.text(), whole);
  if (fm.horizontalAdvance(whole) <= room) {
    EXPECT_EQ(shown, whole);
    EXPECT_FALSE(label.elided());
    EXPECT_TRUE(label.toolTip().isEmpty());
    // The checks below need an ellipsis, which a text shown whole does not have to contain.
    return;
  }
  EXPECT_TRUE(label.elided());
  EXPECT_TRUE(orv::test::is_broken_into_lines(label.toolTip(), whole,
                                              label.screen()->availableGeometry().width()))
      << label.toolTip().toStdString();
  const qsizetype dots = shown.indexOf(QChar(0x2026));
  // This must stop the check, because left() with a negative count returns the whole string and
  // the comparisons below would mean nothing.
  ASSERT_GE(dots, 0) << shown.toStdString();
  EXPECT_TRUE(whole.startsWith(shown.left(dots))) << shown.toStdString();
  EXPECT_TRUE(whole.endsWith(shown.mid(dots + 1))) << shown.toStdString();
  // Elided in the middle: both ends keep a good share of the room.
  EXPECT_GT(fm.horizontalAdvance(shown.left(dots)), room / 4);
  EXPECT_GT(fm.horizontalAdvance(shown.mid(dots + 1)), room / 4);
}

TEST(ElidedLabel, long_names_are_elided_in_the_middle_at_every_width_and_fit_texts_stay_whole) {
  for (const auto& n : orv::test::chosen_names(".xlsx")) {
    for (int width : {260, 700, 1400, 2600}) {
      SCOPED_TRACE(n.what + " at " + std::to_string(width) + " px");
      const QString whole = kLead + QString::fromStdString(n.name);
      ElidedLabel label(whole);
      label.setContentsMargins(10, 5, 10, 5);
      label.resize(width, 30);
      label.show();
      expect_shown_well(label, whole);
    }
  }
}

TEST(ElidedLabel, the_window_keeps_its_width_whatever_the_text) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* label = new ElidedLabel("Ready.", &window);
  row->addWidget(label, 1);
  row->addWidget(new QPushButton("Export Results to Excel", &window));
  window.show();
  // The minimums are taken while the text is short. The loop then demands the very same numbers
  // with long names.
  const int minimum = window.minimumSizeHint().width();
  const int label_minimum = label->minimumSizeHint().width();
  const int cap = ElidedLabel::kHintChars * label->fontMetrics().averageCharWidth();
  for (const auto& n : orv::test::chosen_names(".stl")) {
    SCOPED_TRACE(n.what);
    label->setText(kLead + QString::fromStdString(n.name));
    // Setting a text only schedules a new layout. Activating it here applies the new hints at
    // once, so that minimumWidth() below is not a stale value.
    window.layout()->activate();
    EXPECT_EQ(window.minimumSizeHint().width(), minimum);
    EXPECT_EQ(window.minimumWidth(), minimum);
    EXPECT_EQ(label->minimumSizeHint().width(), label_minimum);
    // Unlike the minimum, the preferred width may change with the text, but only up to this cap.
    EXPECT_LE(label->sizeHint().width(), cap);
  }
}

TEST(ElidedLabel, elision_follows_resizing_and_the_font) {
  const QString whole = kLead + QString::fromStdString(orv::test::chosen_names(".xlsx")[2].name);
  ElidedLabel label(whole);
  label.show();
  const int natural = label.fontMetrics().horizontalAdvance(whole);
  struct Step {
    int width;
    bool elided;
  };
  // The steps alternate between eliding and fitting, so a result left over from the previous width
  // is caught. natural + 1 leaves a single spare pixel and must still show the whole text.
  for (const Step& s :
       {Step{400, true}, Step{natural + 40, false}, Step{600, true}, Step{natural + 1, false}}) {
    SCOPED_TRACE(s.width);
    label.resize(s.width, 30);
    EXPECT_EQ(label.elided(), s.elided);
    expect_shown_well(label, whole);
  }
  // A larger font at the same width shows fewer characters.
  label.resize(600, 40);
  const qsizetype at_default = label.shown_text().size();
  QFont large = label.font();
  // A font sized in points reports a pixel size of -1, so the larger size is derived from the
  // measured line height.
  large.setPixelSize(2 * QFontMetrics(large).height());
  label.setFont(large);
  EXPECT_LT(label.shown_text().size(), at_default);
  expect_shown_well(label, whole);
}

TEST(ElidedLabel, each_line_of_a_text_of_several_lines_is_elided_on_its_own) {
  const std::string name = orv::test::chosen_names(".xlsx")[3].name;
  const QString whole = QString::fromStdString("Error during Excel export:\nCannot write '" + name +
                                               "'\nNo such file or directory");
  ElidedLabel label(whole);
  label.resize(500, 80);
  label.show();
  const QStringList shown = label.shown_text().split('\n');
  // The three lines are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], "Error during Excel export:");
  EXPECT_TRUE(shown[1].contains(QChar(0x2026)));
  EXPECT_EQ(shown[2], "No such file or directory");
  EXPECT_TRUE(orv::test::is_broken_into_lines(label.toolTip(), whole, 10000));
  // The first line has 26 characters, and the 27th is its line break, which the tooltip must keep.
  EXPECT_EQ(label.toolTip().left(27), "Error during Excel export:\n");
  EXPECT_EQ(label.sizeHint().height(), QLabel(whole).sizeHint().height());
}

TEST(ElidedLabel, a_text_set_through_a_plain_label_pointer_gets_its_tooltip_when_drawn) {
  ElidedLabel label;
  label.resize(300, 30);
  label.show();
  // QLabel::setText is not virtual, so a call through this pointer runs only the base version. The
  // label can notice the new text no earlier than its next painting.
  QLabel* plain = &label;
  const QString whole = kLead + QString::fromStdString(orv::test::chosen_names(".xlsx")[1].name);
  plain->setText(whole);
  label.grab();  // paints
  expect_shown_well(label, whole);
}

}  // namespace
}  // namespace orv::ui
