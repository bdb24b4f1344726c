// Message boxes show their text as written, markup characters included.
#include "platform/widgets/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include "support/box_text.h"
#include "support/screens.h"
#include "support/user_folders.h"

namespace orv::dialogs {
namespace {

// Answers the next modal box with `button` and records its text format and text.
struct BoxSeen {
  // The defaults differ from what the tests expect: AutoText is not PlainText, and `seen` stays
  // false, so a box that never opened cannot pass for one that was checked.
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  bool seen = false;
};

// Call this before opening the box. A modal box blocks its caller in a nested event loop, and the
// zero timer fires inside that loop, where the box is already the active modal widget. `seen` is
// held by reference and must outlive the timer; `button` is copied.
void answer_next_box(BoxSeen& seen, QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [&seen, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer fires once and does not retry: if no message box is active at that moment, `seen`
    // keeps its defaults and nothing is answered.
    if (!box) return;
    // Recorded before done(), which ends the modal loop and lets the code that opened the box go
    // on and destroy it.
    seen = {box->textFormat(), box->text(), true};
    box->done(button);
  });
}

TEST(Dialogs, every_box_of_the_qt_provider_shows_plain_text) {
  // The text mixes known tags, an unknown one and a bare ampersand, so a box that took it for rich
  // text would drop or restyle parts of it.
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
    // Yes is what makes the question box return true; the other three calls have no result to
    // check.
    answer_next_box(seen, QMessageBox::Yes);
    show();
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text.toStdString(), text);
  }
}

TEST(Dialogs, a_long_path_is_shown_whole_and_broken_in_a_box_within_the_screen) {
  if (orv::test::rerun_on_each_screen()) return;
  const QRect screen(QPoint(0, 0), orv::test::requested_screen());
  for (const auto& n : orv::test::chosen_names(".pdf")) {
    SCOPED_TRACE(n.what);
    // The separator is added only when there are folders: "a/b" gives
    // /home/engineer/Reports/a/b/name.pdf, and an empty value leaves no double slash.
    const std::string folders = n.folders.empty() ? "" : n.folders + "/";
    const std::string path = "/home/engineer/Reports/" + folders + n.name;
    const std::string text = "PDF report saved to:\n" + path;
    // The box is built and then shown without a modal loop, so show() returns at once and the test
    // can measure the box while it is open.
    const auto box = message_box(nullptr, MessageKind::Information, "Success", text);
    box->show();
    // Delivers the pending layout requests now. No event loop runs here, so without this the
    // geometry and line breaks read below could be those from before the layout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(box->text().toStdString(), text);  // also what the box's copy shortcut gives
    const QRect frame = box->frameGeometry();
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();

    // Every character shows, on lines no wider than the widget that shows them, none below.
    const std::optional<orv::test::Shown> shown = orv::test::shown_text(*box, box->text());
    // Records the failure and goes on to the next name instead of reading an empty optional.
    if (!shown) {
      ADD_FAILURE() << "no widget shows the text";
      continue;
    }
    // The shown lines are joined with nothing between them and compared with the text minus its
    // own newline. Wrapping may therefore neither drop a character nor add one, such as a hyphen
    // at a break.
    QString joined;
    for (const QString& line : shown->lines) joined += line;
    EXPECT_EQ(joined, QString::fromStdString(text).remove('\n'));
    EXPECT_LE(shown->widest, shown->room) << "a line is cut at the box's edge";
    EXPECT_FALSE(shown->below_the_end);
    // The newline in the text already makes two lines, the heading and the path. Any name but the
    // short one must also have its path broken, which makes at least three.
    EXPECT_GE(shown->lines.size(), n.what == "short" ? 2u : 3u);
    box->close();
  }
}

// Answers the next file dialog with `path` (empty: cancels), recording where it opened.
void answer_next_file_dialog(QString& opened_in, const QString& path) {
  // Works as answer_next_box does: set up first, then fired inside the dialog's modal loop. `path`
  // is copied, so a temporary may be passed, while `opened_in` must outlive the timer.
  QTimer::singleShot(0, [&opened_in, path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // The canonical path resolves symbolic links, so it can be compared with the canonical
    // expected folder even when the test's folders lie behind a link.
    opened_in = QDir(dialog->directory()).canonicalPath();
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
    // The call is virtual, so the file dialog's own accept() still runs through the base class
    // pointer.
    static_cast<QDialog*>(dialog)->accept();  // its own accept() is protected
  });
}

TEST(Dialogs, file_dialogs_open_in_home_then_in_the_folder_last_used) {
  const orv::test::StartedInProgramFolder folders("reports");
  const QString &home = folders.home, &program = folders.program, &reports = folders.sub;
  ASSERT_EQ(&provider(), set_provider(nullptr));
  const auto canonical = &orv::test::StartedInProgramFolder::canonical;
  struct Step {
    const char* what;
    bool save;
    QString answer;  // the file chosen; empty: cancel
    QString expect_opened_in;
  };
  // The order matters, since a step's start folder depends on those before it. The cancel in step
  // one leaves home in place, choosing reports/a.pdf in step three moves the start to reports, and
  // the last two steps see that folder in both a save and an open dialog.
  const std::vector<Step> steps = {
      {"first dialog", true, "", canonical(home)},
      {"after a cancel", false, "", canonical(home)},
      {"choose in a subfolder", true, reports + "/a.pdf", canonical(home)},
      {"next save", true, "", canonical(reports)},
      {"next open", false, "", canonical(reports)},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    QString opened_in;
    answer_next_file_dialog(opened_in, st.answer);
    FileRequest request;
    request.title = "Save";
    request.filter = "PDF files (*.pdf)";
    const auto chosen =
        st.save ? provider().save_file(nullptr, request) : provider().open_file(nullptr, request);
    EXPECT_EQ(opened_in, st.expect_opened_in);
    // After a cancel the missing value reads as "", which equals the step's empty answer.
    EXPECT_EQ(chosen.value_or(""), st.answer.toStdString());
  }
  // A folder given by the caller wins.
  QString opened_in;
  // The folder last used is still reports here, so opening in the program folder can only come
  // from initial_dir.
  answer_next_file_dialog(opened_in, {});
  FileRequest in_program;
  in_program.initial_dir = program.toStdString();
  provider().save_file(nullptr, in_program);
  EXPECT_EQ(opened_in, canonical(program));
}

}  // namespace
}  // namespace orv::dialogs
