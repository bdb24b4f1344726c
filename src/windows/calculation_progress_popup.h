// The small modal "Calculating..." window shown while a solver runs on its worker thread.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace orv::windows {

class CalculationProgressPopup : public QWidget {
  Q_OBJECT

 public:
  // Builds the popup as a child window of `parent`, centred on it, and shows it with an
  // application-modal grab. The user cannot close it.
  explicit CalculationProgressPopup(QWidget* parent);

  // Releases the grab and hides the popup at once; the popup deletes itself 500 ms later.
  // Never fails towards the caller.
  void safe_close();

  QLabel* label() const { return label_; }
  QProgressBar* progressbar() const { return progressbar_; }

  static constexpr int kWidth = 300;
  static constexpr int kHeight = 150;
  static constexpr int kDestroyDelayMs = 500;

  // Top-left corner that centres a kWidth × kHeight popup on a parent frame at (x, y) of size
  // w × h; halves round down, and a negative result is kept.
  static QPoint centred_position(int x, int y, int w, int h);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* label_ = nullptr;
  QProgressBar* progressbar_ = nullptr;
};

}  // namespace orv::windows
