// Clean ends on SIGTERM, SIGINT and SIGHUP: the handler only writes the signal to a pipe,
// which a watcher thread reads; it stops a stop token at once and posts the signal to the
// event loop.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

class QObject;

namespace orv::platform {

// Catches SIGTERM, SIGINT and SIGHUP (a closed terminal) while it exists, and puts the
// earlier handlers back when it goes; a SIGHUP that is ignored when it is made (nohup) stays
// ignored. `on_signal` runs in the event loop of the thread that made the object, with the
// signal's number. One at a time in a process; OSError when the pipe cannot be made.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int signal)> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Stopped as soon as a signal arrives, also while the thread that made the object is
  // blocked (in a request that waits on the token) and runs no event loop.
  std::stop_token stop_token() const { return stop_.get_token(); }
  // The first signal that arrived, or 0; set before the token stops.
  int received() const { return received_.load(); }

 private:
  void watch();

  std::function<void(int)> on_signal_;
  std::unique_ptr<QObject> context_;  // lives in the maker's thread; posts go to it
  std::stop_source stop_;
  std::atomic<int> received_{0};
  std::thread watcher_;
};

// The name of a signal that TerminationSignals watches ("SIGTERM", "SIGINT", "SIGHUP").
const char* signal_name(int signal);

// The stop token of the TerminationSignals in force: a wait on the user-interface thread
// that takes it ends when the program is asked to end. One that never stops when none is.
std::stop_token termination_stop_token();

}  // namespace orv::platform
