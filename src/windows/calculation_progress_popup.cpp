// The modal calculation popup.
#include "windows/calculation_progress_popup.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orv::windows {

namespace {

// Floor division, so that a negative half of an odd size rounds down as well.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

QPoint CalculationProgressPopup::centred_position(int x, int y, int w, int h) {
  return {x + floor_half(w) - kWidth / 2, y + floor_half(h) - kHeight / 2};
}

CalculationProgressPopup::CalculationProgressPopup(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::CustomizeWindowHint) {
  setWindowTitle("Calculating...");
  setFixedSize(kWidth, kHeight);
  if (parent) {
    const QRect frame = parent->frameGeometry();
    move(centred_position(frame.x(), frame.y(), frame.width(), frame.height()));
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  label_ = new QLabel("Running Engine Analysis...\nPlease Wait.", this);
  QFont font("Arial");
  font.setPointSize(14);
  label_->setFont(font);
  label_->setAlignment(Qt::AlignCenter);
  layout->addSpacing(20);
  layout->addWidget(label_, 0, Qt::AlignHCenter);
  layout->addSpacing(20);

  progressbar_ = new QProgressBar(this);
  progressbar_->setFixedWidth(200);
  progressbar_->setRange(0, 0);  // indeterminate: a moving marker, no percentage
  progressbar_->setTextVisible(false);
  layout->addWidget(progressbar_, 0, Qt::AlignHCenter);
  layout->addSpacing(20);
  layout->addStretch(1);

  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
}

void CalculationProgressPopup::closeEvent(QCloseEvent* event) {
  // The user cannot close the popup; only safe_close() or its parent ends it.
  event->ignore();
}

void CalculationProgressPopup::safe_close() {
  try {
    hide();  // hiding a modal window releases its grab
    setWindowModality(Qt::NonModal);
    QTimer::singleShot(kDestroyDelayMs, this, [this] { deleteLater(); });
  } catch (...) {
    // Closing the popup must never disturb the completion that calls it.
  }
}

}  // namespace orv::windows
