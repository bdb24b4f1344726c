// EULA acceptance record and dialog.
#include "shell/eula.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell_test_support.h"
#include "support/environment.h"

namespace orv::eula {
namespace {

using orv::test::CapturedStdout;
using orv::test::RecordingDialogs;
using orv::test::ShellFolders;

QByteArray read_all(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(eula_record, lives_in_the_per_user_data_folder) {
  ShellFolders folders;
  const EulaRecord record;
  EXPECT_EQ(record.eula_path(), folders.record_path());
  EXPECT_FALSE(record.check_eula_exists());
  CapturedStdout out;
  ASSERT_TRUE(record.save_eula("Agreed text\nwith two lines\n"));
  EXPECT_EQ(out.take(), "EULA agreement saved to: " + folders.record_path() + "\n");
  EXPECT_TRUE(record.check_eula_exists());
  EXPECT_EQ(read_all(folders.record_path()), QByteArray("Agreed text\nwith two lines\n"));
}

TEST(eula_record, anything_at_the_path_counts_as_acceptance) {
  ShellFolders folders;
  const EulaRecord record;
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folders.record_path())));  // a folder
  EXPECT_TRUE(record.check_eula_exists());
  ASSERT_TRUE(QDir().rmdir(QString::fromStdString(folders.record_path())));
  ASSERT_TRUE(record.save_eula(""));  // an empty file
  EXPECT_TRUE(record.check_eula_exists());
}

TEST(eula_record, a_failed_save_leaves_no_record) {
  ShellFolders folders;
  folders.write_program_file("plain_file", "x");
  const EulaRecord record(folders.program_file("plain_file") + "/Nembrik/Orvalis/EULA_agreed.txt");
  CapturedStdout out;
  EXPECT_FALSE(record.save_eula("text"));
  EXPECT_EQ(out.take().rfind("Error saving EULA file: ", 0), 0u);
  EXPECT_FALSE(record.check_eula_exists());
}

TEST(eula_record, keeps_to_the_data_location_and_creates_nothing_until_saved) {
  ShellFolders folders;
  const std::string data = folders.data_dir();
  const std::string fallback = platform::program_dir() + "/Nembrik/Orvalis";
  const std::string warning =
      "Warning: the per-user data folder could not be determined; the program folder is used "
      "instead.\n";
  struct Row {
    std::string xdg, folder;
    bool warned;
  };
  const Row rows[] = {
      {data, data + "/Nembrik/Orvalis", false},
      {data + "/not_yet_made", data + "/not_yet_made/Nembrik/Orvalis", false},
      {data + "/no/such", fallback, true},  // its parent is missing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xdg);
    test::ScopedEnv xdg("XDG_DATA_HOME", r.xdg);
    CapturedStdout out;
    const EulaRecord record;
    EXPECT_EQ(out.take(), r.warned ? warning : "");
    EXPECT_EQ(record.eula_path(), r.folder + "/EULA_agreed.txt");
    EXPECT_FALSE(record.check_eula_exists());
    EXPECT_TRUE(QDir(QString::fromStdString(data)).isEmpty());
  }

  // Without XDG_DATA_HOME: a fresh home that has no ~/.local yet keeps the record of its own
  // user; only a home that does not exist falls back to the program folder.
  test::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  const std::string fresh_home = data + "/fresh_home";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(fresh_home)));
  const Row homes[] = {
      {fresh_home, fresh_home + "/.local/share/Nembrik/Orvalis", false},
      {data + "/no_such_home", fallback, true},
  };
  for (const Row& r : homes) {
    SCOPED_TRACE(r.xdg);
    test::ScopedEnv home("HOME", r.xdg);
    CapturedStdout out;
    const EulaRecord record;
    EXPECT_EQ(out.take(), r.warned ? warning : "");
    EXPECT_EQ(record.eula_path(), r.folder + "/EULA_agreed.txt");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(fresh_home + "/.local")));
  }
}

TEST(eula_record, a_data_folder_that_cannot_be_made_fails_the_save_until_mended) {
  ShellFolders folders;
  const QString blocker = QString::fromStdString(folders.data_dir() + "/Nembrik");
  {
    QFile f(blocker);  // a plain file where the folder belongs
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const EulaRecord record;
  EXPECT_EQ(record.eula_path(), folders.record_path());
  CapturedStdout out;
  EXPECT_FALSE(record.save_eula("text"));
  EXPECT_EQ(out.take().rfind("Error saving EULA file: ", 0), 0u);
  ASSERT_TRUE(QFile::remove(blocker));
  EXPECT_TRUE(record.save_eula("text"));
  EXPECT_EQ(read_all(folders.record_path()), QByteArray("text"));
}

TEST(eula_record, a_write_cut_short_names_its_cause) {
  ShellFolders folders;
  const EulaRecord record;
  CapturedStdout out;
  {
    test::FileSizeLimit limit(1024);
    EXPECT_FALSE(record.save_eula(std::string(100'000, 'x')));
  }
  EXPECT_EQ(out.take(), "Error saving EULA file: File too large\n");
  EXPECT_FALSE(record.check_eula_exists());
}

class EulaDialogTest : public testing::Test {
 protected:
  ShellFolders folders;
  RecordingDialogs dialogs;
  QWidget parent;
};

TEST_F(EulaDialogTest, shows_the_agreement_centred_and_records_i_agree) {
  const EulaRecord record;
  QPointer<EulaDialog> dialog = new EulaDialog(&parent, &record);
  EXPECT_EQ(dialog->windowTitle(), "End-User License Agreement");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(dialog->geometry(),
            QRect(screen.width() / 2 - 300, screen.height() / 2 - 250, 600, 500));
  const QByteArray shipped = read_all(folders.program_file("EULA.txt"));
  EXPECT_EQ(QByteArray::fromStdString(dialog->eula_content()), shipped);
  EXPECT_EQ(dialog->text_box()->toPlainText(), QString::fromUtf8(shipped));
  EXPECT_TRUE(dialog->text_box()->isReadOnly());
  EXPECT_FALSE(dialog->agreed());

  bool answer = false;
  QObject::connect(dialog, &EulaDialog::finished, [&answer](bool agreed) { answer = agreed; });
  dialog->agree_button()->click();
  EXPECT_TRUE(answer);
  EXPECT_EQ(read_all(folders.record_path()), shipped);
  EXPECT_TRUE(orv::test::wait_until([&] { return dialog.isNull(); }));
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(EulaDialogTest, declining_or_closing_writes_nothing) {
  for (const bool close_window : {false, true}) {
    SCOPED_TRACE(close_window ? "close control" : "I Disagree");
    const EulaRecord record;
    QPointer<EulaDialog> dialog = new EulaDialog(&parent, &record);
    int finished = 0;
    bool answer = true;
    QObject::connect(dialog, &EulaDialog::finished, [&](bool agreed) {
      ++finished;
      answer = agreed;
    });
    if (close_window) {
      dialog->close();
    } else {
      dialog->disagree_button()->click();
    }
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(orv::test::wait_until([&] { return dialog.isNull(); }));
    EXPECT_FALSE(record.check_eula_exists());
    EXPECT_TRUE(QDir(QString::fromStdString(folders.data_dir())).isEmpty());  // no folder either
  }
}

TEST_F(EulaDialogTest, a_failed_save_keeps_the_dialog_open_until_it_works) {
  folders.write_program_file("blocker", "x");
  const std::string folder = folders.program_file("blocker");
  const EulaRecord record(folder + "/EULA_agreed.txt");
  QPointer<EulaDialog> dialog = new EulaDialog(&parent, &record);
  bool finished = false;
  QObject::connect(dialog, &EulaDialog::finished, [&](bool) { finished = true; });
  dialog->_agree();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, orv::dialogs::MessageKind::Error);
  EXPECT_EQ(dialogs.shown[0].title, "File Error");
  EXPECT_EQ(dialogs.shown[0].text, "Could not save EULA agreement. Please check file permissions.");
  EXPECT_FALSE(finished);
  EXPECT_FALSE(dialog->agreed());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(record.check_eula_exists());

  ASSERT_TRUE(QFile::remove(QString::fromStdString(folder)));  // the cause goes away
  dialog->_agree();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(record.check_eula_exists());
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(EulaDialogTest, a_missing_agreement_is_replaced_by_the_placeholder) {
  ASSERT_TRUE(QFile::remove(QString::fromStdString(folders.program_file("EULA.txt"))));
  const EulaRecord record;
  CapturedStdout out;
  QPointer<EulaDialog> dialog = new EulaDialog(&parent, &record);
  EXPECT_EQ(out.take(), "Creating dummy EULA file at: " + folders.program_file("EULA.txt") + "\n");
  EXPECT_EQ(dialog->eula_content(), PLACEHOLDER_EULA_TEXT);
  EXPECT_EQ(read_all(folders.program_file("EULA.txt")), QByteArray(PLACEHOLDER_EULA_TEXT));
  EXPECT_EQ(std::string(PLACEHOLDER_EULA_TEXT).rfind("DUMMY EULA\n\nThis is a placeholder", 0), 0u);
  delete dialog.data();
}

TEST_F(EulaDialogTest, an_unwritable_program_folder_shows_the_placeholder_from_memory) {
  folders.write_program_file("blocked", "file");
  orv::shell_resources::set_base_folder(folders.program_file("blocked"));
  const std::string path = folders.program_file("blocked/EULA.txt");
  const EulaRecord record;
  CapturedStdout out;
  QPointer<EulaDialog> dialog = new EulaDialog(&parent, &record);
  const std::string printed = out.take();
  EXPECT_EQ(printed.rfind("Creating dummy EULA file at: " + path +
                              "\nFailed to create dummy EULA file " + path + ": ",
                          0),
            0u)
      << printed;
  EXPECT_EQ(dialog->eula_content(), PLACEHOLDER_EULA_TEXT);
  EXPECT_EQ(dialog->text_box()->toPlainText().toStdString(), PLACEHOLDER_EULA_TEXT);
  dialog->_agree();
  EXPECT_EQ(read_all(folders.record_path()), QByteArray(PLACEHOLDER_EULA_TEXT));
}

TEST_F(EulaDialogTest, bytes_that_are_not_utf8_show_as_replacement_characters) {
  folders.write_program_file("EULA.txt", QByteArray("Terms \xff\xfe end\n"));
  const EulaRecord record;
  QPointer<EulaDialog> dialog = new EulaDialog(&parent, &record);
  EXPECT_EQ(dialog->eula_content(), "Terms \xEF\xBF\xBD\xEF\xBF\xBD end\n");
  dialog->_agree();
  EXPECT_EQ(read_all(folders.record_path()), QByteArray("Terms \xEF\xBF\xBD\xEF\xBF\xBD end\n"));
}

TEST_F(EulaDialogTest, an_unreadable_agreement_shows_the_load_error) {
  // A folder named like the agreement cannot be read as a file.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(folders.program_file("EULA.txt"))));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folders.program_file("EULA.txt"))));
  const EulaRecord record;
  QPointer<EulaDialog> dialog = new EulaDialog(&parent, &record);
  const std::string prefix = "Error: Could not load EULA.txt.\n\nPlease contact support.\n\n";
  EXPECT_EQ(dialog->eula_content().rfind(prefix, 0), 0u) << dialog->eula_content();
  EXPECT_GT(dialog->eula_content().size(), prefix.size());
  delete dialog.data();
}

}  // namespace
}  // namespace orv::eula
