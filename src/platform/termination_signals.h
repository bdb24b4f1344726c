// Clean ends on SIGTERM and SIGINT: the handler only writes the signal to a pipe, which the
// user-interface thread's event loop reads.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace orv::platform {

// Catches SIGTERM and SIGINT while it exists, and puts the earlier handlers back when it
// goes. `on_signal` runs in the event loop of the thread that made the object, with the
// signal's number. One at a time in a process; OSError when the pipe cannot be made.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int signal)> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void(int)> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orv::platform
