// EULA acceptance record and dialog.
#include "shell/eula.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

#include <cstring>

#include "core/log.h"
#include "platform/platform.h"
#include "platform/widgets/dialogs.h"
#include "shell/appearance.h"
#include "shell/shell_resources.h"
#include "ui/tactile_feedback.h"

namespace orv::eula {

// Stands in for the agreement when its file does not exist: load_text writes it to disk and, if
// that fails, shows it straight from memory.
const char* const PLACEHOLDER_EULA_TEXT =
    "DUMMY EULA\n\nThis is a placeholder End-User License Agreement.\n\nBy clicking 'I Agree', "
    "you agree to be bound by the terms of this agreement.\n\nThis software is provided 'as "
    "is', without warranty of any kind, express or implied.\n";

namespace {

// Reads the bytes as UTF-8, the encoding toStdString produces, so paths and texts survive the trip
// between the two string types.
QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// --- EulaRecord ---

EulaRecord::EulaRecord()
    : eula_path_(QDir(qs(_get_app_data_path())).filePath(EULA_AGREED_FILENAME).toStdString()) {}

// Uses the given path as it stands, so the data folder lookup and its warning are skipped.
EulaRecord::EulaRecord(std::string eula_path) : eula_path_(std::move(eula_path)) {}

// Runs inside the default constructor's initializer, before eula_path_ has a value, so it must not
// read that member.
std::string EulaRecord::_get_app_data_path() const {
  // The program folder stands in only when the data location is unknown or the folder it lies
  // in is missing (a fresh home without ~/.local still keeps its own record); the data folder
  // itself is created by save_eula.
  if (!QFileInfo(qs(platform::user_data_anchor())).isDir()) {
    log::out(
        "Warning: the per-user data folder could not be determined; the program folder is used "
        "instead.\n");
    return QDir::cleanPath(qs(platform::program_dir()) + "/" + APP_DATA_DIR_NAME + "/" +
                           APP_DATA_SUBDIR_NAME)
        .toStdString();
  }
  return platform::user_data_dir();
}

// Presence alone counts as agreement: the content is not read or compared with the current text.
bool EulaRecord::check_eula_exists() const { return QFileInfo::exists(qs(eula_path_)); }

// Returns true only once the record is complete on disk. Any failure is logged and returns false,
// which _agree relies on to keep the dialog open.
bool EulaRecord::save_eula(const std::string& eula_content) const {
  const auto fail = [](const QString& reason) {
    log::out("Error saving EULA file: " + reason.toStdString() + "\n");
    return false;
  };
  const QFileInfo info(qs(eula_path_));
  // QSaveFile does not create folders, so the first save on a fresh profile needs this. An
  // existing folder counts as success.
  if (!QDir().mkpath(info.absolutePath())) {
    return fail("cannot create the folder '" + info.absolutePath() + "'");
  }
  // The bytes go to a temporary file that replaces the target only at commit, so a failed save
  // leaves an earlier record untouched and no half-written one.
  QSaveFile file(qs(eula_path_));
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  const QByteArray bytes = QByteArray::fromStdString(eula_content);
  if (!platform::write_all(file, bytes.constData(), bytes.size())) {
    // Read before cancelWriting, so that the logged reason is that of the failed write.
    const QString reason = file.errorString();
    file.cancelWriting();
    return fail(reason);
  }
  if (!file.commit()) return fail(file.errorString());
  log::out("EULA agreement saved to: " + eula_path_ + "\n");
  return true;
}

// --- EulaDialog ---

EulaDialog::EulaDialog(QWidget* parent, const EulaRecord* eula_record)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), eula_record_(eula_record) {
  // Deletion is left to finish, which must emit its signal first.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName("EulaDialog");
  setWindowTitle("End-User License Agreement");
  // Has to be set before show(), since changing the modality of a visible window has no effect.
  setWindowModality(Qt::ApplicationModal);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  setGeometry(screen.width() / 2 - kWidth / 2, screen.height() / 2 - kHeight / 2, kWidth, kHeight);

  const auto& c = appearance::colours();
  setStyleSheet(QString("EulaDialog { background-color: %1; }").arg(c.window));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(15, 15, 15, 15);
  auto* frame = new QFrame(this);
  frame->setObjectName("eula_frame");
  frame->setStyleSheet(
      QString("#eula_frame { background-color: %1; border-radius: 6px; }").arg(c.frame));
  outer->addWidget(frame);
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 1);
  // The text row takes all spare height; heading and buttons keep their own.
  grid->setRowStretch(1, 1);

  auto* heading = new QLabel("End-User License Agreement (EULA)", frame);
  QFont heading_font("Roboto");
  heading_font.setPixelSize(16);
  heading_font.setBold(true);
  heading->setFont(heading_font);
  heading->setAlignment(Qt::AlignCenter);
  heading->setStyleSheet(QString("color: %1;").arg(c.text));
  grid->addWidget(heading, 0, 0);
  // Measured before the bottom margin is set below, because a label's size hint includes its
  // margins. With a hint of 19 px the row gets 29; in the reverse order the 10 px would count
  // twice and give 39.
  grid->setRowMinimumHeight(0, heading->sizeHint().height() + 10);
  heading->setContentsMargins(0, 0, 0, 10);

  text_box_ = new QPlainTextEdit(frame);
  text_box_->setObjectName("eula_text");
  text_box_->setWordWrapMode(QTextOption::WordWrap);
  text_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_box_->setStyleSheet(QString("QPlainTextEdit { background-color: %1; color: %2; border: "
                                   "1px solid %3; border-radius: 6px; padding: 4px; }")
                               .arg(c.entry, c.text, c.entry_border));
  auto* text_holder = new QWidget(frame);
  auto* text_layout = new QVBoxLayout(text_holder);
  text_layout->setContentsMargins(0, 5, 0, 5);
  text_layout->addWidget(text_box_);
  grid->addWidget(text_holder, 1, 0);

  // Needs text_box_ to exist already, as the text is written straight into it.
  load_text();
  text_box_->setReadOnly(true);

  auto* buttons = new QWidget(frame);
  buttons->setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 10);
  row->setSpacing(20);
  const QString font_css = "font-family: 'Roboto'; font-size: 13px;";
  agree_button_ = new QPushButton("I Agree", buttons);
  agree_button_->setFixedSize(140, 28);
  agree_button_->setCursor(Qt::PointingHandCursor);
  agree_button_->setStyleSheet(
      appearance::button_style(c.button, c.button_hover, c.button_text, 6, QString(), 0, font_css));
  connect(agree_button_, &QPushButton::clicked, this, [this] { _agree(); });
  row->addWidget(agree_button_);
  ui::add_tactile_feedback(agree_button_);
  disagree_button_ = new QPushButton("I Disagree", buttons);
  disagree_button_->setFixedSize(140, 28);
  disagree_button_->setCursor(Qt::PointingHandCursor);
  disagree_button_->setStyleSheet(
      appearance::button_style("#D32F2F", "#B71C1C", c.button_text, 6, QString(), 0, font_css));
  connect(disagree_button_, &QPushButton::clicked, this, [this] { _disagree(); });
  row->addWidget(disagree_button_);
  ui::add_tactile_feedback(disagree_button_);
  grid->addWidget(buttons, 2, 0, Qt::AlignHCenter);

  // The dialog shows itself, but nothing in the constructor calls finish, so a caller can still
  // connect to the finished signal after construction.
  show();
  raise();
  activateWindow();
}

// Fills eula_content_ and the text box from the same string, so what _agree saves is what was
// loaded for display. A missing file is first created from the placeholder and then read back like
// any other.
void EulaDialog::load_text() {
  try {
    const std::string path = shell_resources::resource_path(EULA_FILENAME);
    if (!QFileInfo::exists(qs(path))) {
      log::out("Creating dummy EULA file at: " + path + "\n");
      QSaveFile out(qs(path));
      const auto size = static_cast<long long>(std::strlen(PLACEHOLDER_EULA_TEXT));
      // The chain stops at the first failure, so commit is reached only after a complete write.
      if (!(out.open(QIODevice::WriteOnly) &&
            platform::write_all(out, PLACEHOLDER_EULA_TEXT, size) && out.commit())) {
        // A program folder that cannot be written keeps the placeholder in memory only.
        log::out("Failed to create dummy EULA file " + path + ": " +
                 out.errorString().toStdString() + "\n");
        eula_content_ = PLACEHOLDER_EULA_TEXT;
        text_box_->setPlainText(qs(eula_content_));
        return;
      }
    }
    QFile in(qs(path));
    // Thrown to share the handler below, which shows the reason in the text box instead of letting
    // the exception leave the constructor.
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
    // Decoding replaces invalid UTF-8, so the saved record follows the decoded text, not
    // necessarily the file's exact bytes.
    eula_content_ = QString::fromUtf8(in.readAll()).toStdString();
  } catch (const std::exception& e) {
    eula_content_ =
        std::string("Error: Could not load EULA.txt.\n\nPlease contact support.\n\n") + e.what();
  }
  text_box_->setPlainText(qs(eula_content_));
  text_box_->moveCursor(QTextCursor::Start);
}

// Agreement takes effect only after the record is saved. With a null record or a failed save,
// agreed_ stays false and the dialog remains open, so the user can try again or disagree.
void EulaDialog::_agree() {
  if (eula_record_ && eula_record_->save_eula(eula_content_)) {
    agreed_ = true;
    finish();
    return;
  }
  dialogs::error(this, "File Error",
                 "Could not save EULA agreement. Please check file permissions.");
}

void EulaDialog::_disagree() {
  agreed_ = false;
  finish();
}

void EulaDialog::_on_close() { _disagree(); }

// Single exit for both answers. The flag is set before hiding and emitting, so a slot that closes
// the dialog again cannot cause a second signal. deleteLater keeps the object alive while the
// slots and the calling handler return.
void EulaDialog::finish() {
  if (finished_) return;
  finished_ = true;
  hide();
  emit finished(agreed_);
  deleteLater();
}

// Closing the window counts as disagreeing. The event is ignored because finish does the hiding
// and deletion itself; once an answer is given, further close requests do nothing.
void EulaDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!finished_) _on_close();
}

}  // namespace orv::eula
