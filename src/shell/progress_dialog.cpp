// Report progress dialog.
#include "shell/progress_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "shell/appearance.h"

namespace orv::progress_dialog {

namespace {
// Shows a small window with a status line above a bar; the constructor builds and shows it, and
// update_progress then drives it. The bar counts whole steps up to kBarSteps. update_progress
// multiplies by this constant and fraction() divides by it, so 0.1 percent is the finest change
// shown.
constexpr int kBarSteps = 1000;
}

ProgressDialog::ProgressDialog(QWidget* parent)
    // A dialog type, so that X11 is told its transient parent and keeps it above its master.
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint) {
  setObjectName("ProgressDialog");
  setWindowTitle("Generating Report");
  // Must come before show(): Qt does not apply a new modality to a window that is already visible.
  setWindowModality(Qt::ApplicationModal);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  move(screen.width() / 2 - kWidth / 2, screen.height() / 2 - kHeight / 2);
  setFixedSize(kWidth, kHeight);
  const auto& c = appearance::colours();
  // The id selector matches the object name set above and keeps the colour off the child widgets.
  setStyleSheet(QString("#ProgressDialog { background-color: %1; }").arg(c.window));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 15, 15, 15);
  layout->setSpacing(0);
  layout->addSpacing(5);
  status_label_ = new QLabel("Initializing report generation...", this);
  status_label_->setAlignment(Qt::AlignCenter);
  status_label_->setStyleSheet(QString("color: %1;").arg(c.text));
  layout->addWidget(status_label_);
  layout->addSpacing(10);
  progress_bar_ = new QProgressBar(this);
  progress_bar_->setRange(0, kBarSteps);
  progress_bar_->setValue(0);
  progress_bar_->setTextVisible(false);
  progress_bar_->setFixedWidth(350);
  progress_bar_->setStyleSheet(appearance::progress_style());
  layout->addWidget(progress_bar_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addStretch(1);
  show();
  raise();
}

void ProgressDialog::update_progress(double value, const std::string& text) {
  status_label_->setText(QString::fromStdString(text));
  // NaN and infinity become 0; clamp alone would let NaN through to the integer cast. 33.37 gives
  // 0.3337, then 334.2, which the cast cuts to step 334.
  const double fraction = std::isfinite(value) ? std::clamp(value, 0.0, 100.0) / 100.0 : 0.0;
  progress_bar_->setValue(static_cast<int>(fraction * kBarSteps + 0.5));
  // Paints now instead of waiting for the event loop, so the bar moves even while the caller keeps
  // this thread busy.
  repaint();
}

double ProgressDialog::fraction() const {
  return static_cast<double>(progress_bar_->value()) / kBarSteps;
}

void ProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace orv::progress_dialog
