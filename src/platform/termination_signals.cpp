// Clean ends on SIGTERM, SIGINT and SIGHUP through a self-pipe and a watcher thread.
#include "platform/termination_signals.h"

#include <QObject>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"

namespace orv::platform {

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int SIGNAL_COUNT = sizeof SIGNALS / sizeof SIGNALS[0];

// Read end blocking (the watcher waits on it), write end non-blocking (the handler never waits).
int pipe_fds[2] = {-1, -1};
struct sigaction earlier[SIGNAL_COUNT];
bool watched[SIGNAL_COUNT] = {};
TerminationSignals* current = nullptr;

extern "C" void on_termination_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (pipe_fds[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> on_signal)
    : on_signal_(std::move(on_signal)) {
  if (current) throw RuntimeError("Termination signals are already being watched");
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0 ||
      ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK) != 0) {
    const int err = errno;
    for (int& fd : pipe_fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    throw OSError(std::string("Cannot watch termination signals: ") + std::strerror(err));
  }
  context_ = std::make_unique<QObject>();
  watcher_ = std::thread([this] { watch(); });
  current = this;
  struct sigaction action {};
  action.sa_handler = &on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < SIGNAL_COUNT; ++i) {
    ::sigaction(SIGNALS[i], nullptr, &earlier[i]);
    // A hangup ignored from the start (nohup) stays ignored.
    watched[i] = !(SIGNALS[i] == SIGHUP && earlier[i].sa_handler == SIG_IGN);
    if (watched[i]) ::sigaction(SIGNALS[i], &action, nullptr);
  }
}

TerminationSignals::~TerminationSignals() {
  for (int i = 0; i < SIGNAL_COUNT; ++i)
    if (watched[i]) ::sigaction(SIGNALS[i], &earlier[i], nullptr);
  // The watcher reads what is left, then the end of the pipe.
  const int write_fd = pipe_fds[1];
  pipe_fds[1] = -1;
  ::close(write_fd);
  watcher_.join();
  ::close(pipe_fds[0]);
  pipe_fds[0] = -1;
  current = nullptr;
  context_.reset();  // posts not yet run go with it
}

void TerminationSignals::watch() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(pipe_fds[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    const int signal = byte;
    int none = 0;
    received_.compare_exchange_strong(none, signal);
    stop_.request_stop();
    QMetaObject::invokeMethod(
        context_.get(), [this, signal] { if (on_signal_) on_signal_(signal); },
        Qt::QueuedConnection);
  }
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

std::stop_token termination_stop_token() {
  return current ? current->stop_token() : std::stop_token();
}

}  // namespace orv::platform
