// Qt message boxes and file dialogs, replaceable by tests.
#include "platform/widgets/dialogs.h"

#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "platform/platform.h"

namespace orv::dialogs {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A box's text, shown where the box's own label would be: wrapped at word boundaries and, where
// a word is wider than the box (a long file name), anywhere, so every character shows; the
// label cuts such a word at the box's edge. Selectable, as the label is.
class BoxText final : public QTextEdit {
 public:
  BoxText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setObjectName("box_text");
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    viewport()->setAutoFillBackground(false);  // drawn on the box, as a label is
    QPalette p = palette();
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    setPalette(p);
    document()->setDocumentMargin(0);
    setPlainText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Widest line unwrapped, and widest word that wrapping at word boundaries keeps whole [px].
  int natural_width() const { return ideal_width(QTextOption::NoWrap, kNoLimit); }
  int word_width() const { return ideal_width(QTextOption::WordWrap, 0); }

  // The width the box gives the text [px]; its least width.
  void set_width(int width) {
    width_ = width;
    updateGeometry();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(std::max(width, 1));
    return static_cast<int>(std::ceil(doc->size().height()));
  }
  QSize sizeHint() const override { return minimumSizeHint(); }
  QSize minimumSizeHint() const override { return {width_, heightForWidth(width_)}; }

 private:
  static constexpr qreal kNoLimit = 1e9;

  int ideal_width(QTextOption::WrapMode mode, qreal text_width) const {
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(mode);
    doc->setDefaultTextOption(option);
    doc->setTextWidth(text_width);
    return static_cast<int>(std::ceil(doc->idealWidth())) + 1;
  }

  int width_ = 0;
};

// A message box whose text is a BoxText, as wide as Qt makes its boxes: as wide as the text up
// to a soft limit, then wrapped, wider only for a word that needs it, and never wider than the
// hard limit within the screen. The text's width is set before Qt sizes and places the box.
class TextBox final : public QMessageBox {
 public:
  TextBox(QMessageBox::Icon icon, const std::string& title, const std::string& text,
          QMessageBox::StandardButtons buttons, QWidget* parent)
      : QMessageBox(icon, qs(title), qs(text), buttons, parent) {
    setTextFormat(Qt::PlainText);
    auto* label = findChild<QLabel*>("qt_msgbox_label");
    auto* grid = qobject_cast<QGridLayout*>(layout());
    const int index = (label && grid) ? grid->indexOf(label) : -1;
    if (index < 0) return;  // not laid out as expected: Qt's own label stays
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    text_ = new BoxText(qs(text), this);
    grid->addWidget(text_, row, column, rows, columns, label->alignment() & Qt::AlignVertical_Mask);
    label->hide();  // keeps the text that text() and the box's copy shortcut give
  }

 protected:
  void showEvent(QShowEvent* event) override {
    size_text();
    QMessageBox::showEvent(event);  // sizes the box and centres it
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::FontChange) size_text();
    return QMessageBox::event(event);
  }

 private:
  void size_text() {
    if (!text_ || !layout()) return;
    const int screen_width = screen()->availableGeometry().width();
    const int hard = screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
    const int soft = std::min(screen_width / 2, 500);
    // What the box needs beside the text: icon, spacing, margins.
    constexpr int kProbe = 4000;
    text_->set_width(kProbe);
    layout()->invalidate();
    const int other = layout()->totalMinimumSize().width() - kProbe;
    int width = other + text_->natural_width();
    if (width > soft) width = std::min(std::max(soft, other + text_->word_width()), hard);
    text_->set_width(std::max(width - other, 1));
    layout()->invalidate();
  }

  BoxText* text_ = nullptr;
};

// Every box is made here, so every box shows its text as plain text, whole.
std::unique_ptr<QMessageBox> make_box(QWidget* parent, QMessageBox::Icon icon,
                                      const std::string& title, const std::string& text,
                                      QMessageBox::StandardButtons buttons) {
  return std::make_unique<TextBox>(icon, title, text, buttons, parent);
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
