// Clean ends on SIGTERM and SIGINT through a self-pipe.
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"

namespace orv::platform {

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT};

int pipe_fds[2] = {-1, -1};
struct sigaction earlier[2];

extern "C" void on_termination_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> on_signal)
    : on_signal_(std::move(on_signal)) {
  if (pipe_fds[0] >= 0) throw RuntimeError("Termination signals are already being watched");
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_fds[0] = pipe_fds[1] = -1;
    throw OSError(std::string("Cannot watch termination signals: ") + std::strerror(errno));
  }
  notifier_ = std::make_unique<QSocketNotifier>(pipe_fds[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    unsigned char byte = 0;
    while (::read(pipe_fds[0], &byte, 1) == 1) {
      if (on_signal_) on_signal_(byte);
    }
  });
  struct sigaction action {};
  action.sa_handler = &on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(SIGNALS[i], &action, &earlier[i]);
}

TerminationSignals::~TerminationSignals() {
  for (int i = 0; i < 2; ++i) ::sigaction(SIGNALS[i], &earlier[i], nullptr);
  notifier_.reset();
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}

}  // namespace orv::platform
