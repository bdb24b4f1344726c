// Message boxes show their text as written, markup characters included.
#include "platform/widgets/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/user_folders.h"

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

// Answers the next file dialog with `path` (empty: cancels), recording where it opened.
void answer_next_file_dialog(QString& opened_in, const QString& path) {
  QTimer::singleShot(0, [&opened_in, path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    opened_in = QDir(dialog->directory()).canonicalPath();
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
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
    EXPECT_EQ(chosen.value_or(""), st.answer.toStdString());
  }
  // A folder given by the caller wins.
  QString opened_in;
  answer_next_file_dialog(opened_in, {});
  FileRequest in_program;
  in_program.initial_dir = program.toStdString();
  provider().save_file(nullptr, in_program);
  EXPECT_EQ(opened_in, canonical(program));
}

}  // namespace
}  // namespace orv::dialogs
