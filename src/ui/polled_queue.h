// A queue that workers fill and the user-interface thread reads on a 100 ms timer.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

class QObject;

namespace orv::ui {

// Interval of the user-interface thread's polls [ms].
inline constexpr int POLL_INTERVAL_MS = 100;

// Unbounded first-in-first-out queue guarded by a mutex; any thread may push, and a take
// never waits.
template <class T>
class PolledQueue {
 public:
  void push(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }

  // The oldest item, or nothing when the queue is empty.
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
};

// Calls `poll` at once and then every POLL_INTERVAL_MS on the user-interface thread, from a
// timer owned by `context`, until it returns false or `context` is gone. An error that
// escapes `poll` is reported on standard error and ends the polling.
void start_polling(QObject* context, std::function<bool()> poll);

}  // namespace orv::ui
