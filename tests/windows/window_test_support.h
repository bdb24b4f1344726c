// Helpers for the offscreen window tests: waiting on the event loop, answering dialogs, and
// reading and driving an analysis window over a master window.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/widgets/dialogs.h"
#include "platform/workers.h"
#include "windows/analysis_window_base.h"

namespace orv::test {

// Runs the event loop until `done` holds or `timeout_ms` passes; returns `done()`.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
  return true;
}

// The entries of a record of numbers in order, each text key with its number.
inline std::vector<std::pair<std::string, double>> numbers_of(const Record& r) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& [key, value] : r) {
    out.emplace_back(std::get<std::string>(key), std::get<double>(value));
  }
  return out;
}

// Runs the event loop for `ms` milliseconds.
inline void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
}

// True when the shown window `child` is transient for the window of `master` in a way the
// window system is told: X11 gets the transient parent (WM_TRANSIENT_FOR) of dialog-type
// windows only, not of plain top-level windows.
inline bool kept_above(const QWidget* child, const QWidget* master) {
  if (!child || !master || !child->isVisible() || !child->windowHandle()) return false;
  const QWindow* parent = child->windowHandle()->transientParent();
  return parent != nullptr && parent == master->window()->windowHandle() &&
         child->windowType() != Qt::Window;
}

// Records every message box instead of showing it; file dialogs answer `file_answer`.
class RecordingDialogs : public dialogs::Provider {
 public:
  struct Shown {
    dialogs::MessageKind kind;
    std::string title;
    std::string text;
  };

  RecordingDialogs() : previous_(dialogs::set_provider(this)) {}
  ~RecordingDialogs() override { dialogs::set_provider(previous_); }

  void message(QWidget*, dialogs::MessageKind kind, const std::string& title,
               const std::string& text) override {
    shown.push_back({kind, title, text});
  }
  bool ask_yes_no(QWidget*, const std::string& title, const std::string& text) override {
    shown.push_back({dialogs::MessageKind::Information, title, text});
    return yes_answer;
  }
  std::optional<std::string> save_file(QWidget*, const dialogs::FileRequest&) override {
    return file_answer;
  }
  std::optional<std::string> open_file(QWidget*, const dialogs::FileRequest&) override {
    return file_answer;
  }

  std::vector<Shown> shown;
  bool yes_answer = false;
  std::optional<std::string> file_answer;

 private:
  dialogs::Provider* previous_;
};

// --- An analysis window as the tests read it ---

inline std::string console(const windows::AnalysisWindowBase* w) {
  return w->console_output()->toPlainText().toStdString();
}
inline std::string status(const windows::AnalysisWindowBase* w) {
  return w->status_label()->text().toStdString();
}
inline std::string status_style(const windows::AnalysisWindowBase* w) {
  return w->status_label()->styleSheet().toStdString();
}
inline bool any_result_button_enabled(const windows::AnalysisWindowBase* w) {
  return w->show_plots_button()->isEnabled() || w->generate_nozzle_button()->isEnabled() ||
         w->export_button()->isEnabled();
}

// Presses Run, waits for the completion notice and lets the posts after it run.
inline void run_to_end(windows::AnalysisWindowBase* w, int timeout_ms = 60000) {
  w->run_button()->click();
  ASSERT_TRUE(wait_until([&] { return w->run_button()->isEnabled(); }, timeout_ms));
  pump(20);
}

// A shown master window for the analysis windows, with the dialogs recorded; at the end the
// workers are joined and the master goes with every window over it.
class MasterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = new QWidget;
    master_->resize(400, 300);
    master_->show();
  }
  void TearDown() override {
    workers::join_all();
    pump(20);
    delete master_.data();
    pump(20);
  }

  QPointer<QWidget> master_;
  RecordingDialogs dialogs_;
};

}  // namespace orv::test
