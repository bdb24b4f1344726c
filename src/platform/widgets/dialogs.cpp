// Qt message boxes and file dialogs, replaceable by tests.
#include "platform/widgets/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace orv::dialogs {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

class QtProvider final : public Provider {
 public:
  void message(QWidget* parent, MessageKind kind, const std::string& title,
               const std::string& text) override {
    switch (kind) {
      case MessageKind::Information:
        QMessageBox::information(parent, qs(title), qs(text));
        break;
      case MessageKind::Warning:
        QMessageBox::warning(parent, qs(title), qs(text));
        break;
      case MessageKind::Error:
        QMessageBox::critical(parent, qs(title), qs(text));
        break;
    }
  }

  bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) override {
    return QMessageBox::question(parent, qs(title), qs(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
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
    QFileDialog dialog(parent, qs(request.title), qs(request.initial_dir), qs(request.filter));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    if (!request.default_suffix.empty()) dialog.setDefaultSuffix(qs(request.default_suffix));
    if (!request.initial_name.empty()) dialog.selectFile(qs(request.initial_name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
  }
};

QtProvider& qt_provider() {
  static QtProvider p;
  return p;
}

Provider* g_provider = nullptr;

}  // namespace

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
