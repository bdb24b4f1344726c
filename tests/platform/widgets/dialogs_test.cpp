// Message boxes show their text as written, markup characters included.
#include "platform/widgets/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace orv::dialogs {
namespace {

// Answers the next modal box with `button` and records its text format and text.
struct BoxSeen {
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  bool seen = false;
};

void answer_next_box(BoxSeen& seen, QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [&seen, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = {box->textFormat(), box->text(), true};
    box->done(button);
  });
}

TEST(Dialogs, every_box_of_the_qt_provider_shows_plain_text) {
  const std::string text = "Server said: <html><b>403</b> Forbidden</html> & <none>";
  ASSERT_EQ(&provider(), set_provider(nullptr));  // the Qt provider is in use
  const std::vector<std::pair<const char*, std::function<void()>>> boxes = {
      {"information", [&] { information(nullptr, "Info", text); }},
      {"warning", [&] { warning(nullptr, "Warning", text); }},
      {"error", [&] { error(nullptr, "Update Check Failed", text); }},
      {"question", [&] { EXPECT_TRUE(provider().ask_yes_no(nullptr, "Update Available", text)); }},
  };
  for (const auto& [name, show] : boxes) {
    SCOPED_TRACE(name);
    BoxSeen seen;
    answer_next_box(seen, QMessageBox::Yes);
    show();
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text.toStdString(), text);
  }
}

}  // namespace
}  // namespace orv::dialogs
