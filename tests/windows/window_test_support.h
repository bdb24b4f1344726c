// Helpers for the offscreen window tests: waiting on the event loop and answering dialogs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/dialogs.h"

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

}  // namespace orv::test
