// The poll timer of polled queues.
#include "ui/polled_queue.h"

#include <QObject>
#include <QTimer>

#include "ui/ui_thread.h"

namespace orv::ui {

namespace {

// Runs one poll; false when polling should end.
bool run_poll(const std::function<bool()>& poll) {
  bool again = false;
  guarded("Error in a queue poll", [&] { again = poll(); });
  return again;
}

}  // namespace

void start_polling(QObject* context, std::function<bool()> poll) {
  if (!context || !run_poll(poll)) return;
  auto* timer = new QTimer(context);
  timer->setInterval(POLL_INTERVAL_MS);
  // Stopped while a poll runs: a poll that shows a modal box is not entered again meanwhile.
  QObject::connect(timer, &QTimer::timeout, timer, [timer, poll = std::move(poll)] {
    timer->stop();
    if (run_poll(poll)) {
      timer->start();
    } else {
      timer->deleteLater();
    }
  });
  timer->start();
}

}  // namespace orv::ui
