// The modal "Generating Report" window that shows a report's progress.
#pragma once

#include <QWidget>

#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;

namespace orv::progress_dialog {

class ProgressDialog : public QWidget {
  Q_OBJECT

 public:
  // Shows the dialog top-most, 400 × 120 centred on the screen, holding the modal grab; the
  // user cannot close it, its owner deletes it.
  explicit ProgressDialog(QWidget* parent);

  // Shows `text` and fills the bar to `value` percent (0 to 100, fractions kept), redrawn at once.
  void update_progress(double value, const std::string& text);

  QLabel* status_label() const { return status_label_; }
  QProgressBar* progress_bar() const { return progress_bar_; }
  // The bar's fraction, 0.0 to 1.0.
  double fraction() const;

  static constexpr int kWidth = 400;
  static constexpr int kHeight = 120;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* status_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
};

}  // namespace orv::progress_dialog
