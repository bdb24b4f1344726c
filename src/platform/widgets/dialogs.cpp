// Qt message boxes and file dialogs, replaceable by tests.
#include "platform/widgets/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include "platform/platform.h"

namespace orv::dialogs {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Every box is made here, so every box shows its text as plain text.
std::unique_ptr<QMessageBox> make_box(QWidget* parent, QMessageBox::Icon icon,
                                      const std::string& title, const std::string& text,
                                      QMessageBox::StandardButtons buttons) {
  auto box = std::make_unique<QMessageBox>(icon, qs(title), qs(text), buttons, parent);
  box->setTextFormat(Qt::PlainText);
  return box;
}

class QtProvider final : public Provider {
 public:
  void message(QWidget* parent, MessageKind kind, const std::string& title,
               const std::string& text) override {
    message_box(parent, kind, title, text)->exec();
  }

  bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) override {
    auto box =
        make_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
  }

  std::optional<std::string> save_file(QWidget* parent, const FileRequest& request) override {
    return run(parent, request, QFileDialog::AcceptSave);
  }

  std::optional<std::string> open_file(QWidget* parent, const FileRequest& request) override {
    return run(parent, request, QFileDialog::AcceptOpen);
  }

 private:
  static std::optional<std::string> run(QWidget* parent, const FileRequest& request,
                                        QFileDialog::AcceptMode mode) {
    // Not the working folder, which is the program's when Tavrune is started from there.
    const std::string dir =
        request.initial_dir.empty() ? platform::dialog_start_dir() : request.initial_dir;
    QFileDialog dialog(parent, qs(request.title), qs(dir), qs(request.filter));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    if (!request.default_suffix.empty()) dialog.setDefaultSuffix(qs(request.default_suffix));
    if (!request.initial_name.empty()) dialog.selectFile(qs(request.initial_name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    platform::remember_dialog_choice(chosen);
    return chosen;
  }
};

QtProvider& qt_provider() {
  static QtProvider p;
  return p;
}

Provider* g_provider = nullptr;

}  // namespace

std::unique_ptr<QMessageBox> message_box(QWidget* parent, MessageKind kind,
                                         const std::string& title, const std::string& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == MessageKind::Warning) icon = QMessageBox::Warning;
  if (kind == MessageKind::Error) icon = QMessageBox::Critical;
  return make_box(parent, icon, title, text, QMessageBox::Ok);
}

Provider& provider() { return g_provider ? *g_provider : qt_provider(); }

Provider* set_provider(Provider* p) {
  Provider* previous = g_provider ? g_provider : &qt_provider();
  g_provider = (p == &qt_provider()) ? nullptr : p;
  return previous;
}

void information(QWidget* parent, const std::string& title, const std::string& text) {
  provider().message(parent, MessageKind::Information, title, text);
}

void warning(QWidget* parent, const std::string& title, const std::string& text) {
  provider().message(parent, MessageKind::Warning, title, text);
}

void error(QWidget* parent, const std::string& title, const std::string& text) {
  provider().message(parent, MessageKind::Error, title, text);
}

}  // namespace orv::dialogs
