// The plot viewer program on POSIX and Qt.
#include "viewer/quillmere.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/error.h"
#include "core/results_file.h"
#include "core/text.h"
#include "figures/widgets/figure_window.h"

namespace orv::quillmere {

namespace {

// --- Interrupts ---

volatile std::sig_atomic_t g_signal = 0;
int g_signal_pipe[2] = {-1, -1};  // written by the handler, watched by the event loop

extern "C" void on_signal(int sig) {
  const int saved = errno;
  g_signal = sig;
  if (g_signal_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  }
  errno = saved;
}

void install_signal_handlers() {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signal_pipe[0] = g_signal_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // A hangup ends the viewer as SIGTERM does, unless it was ignored from the start (nohup).
  struct sigaction hangup {};
  ::sigaction(SIGHUP, nullptr, &hangup);
  if (hangup.sa_handler != SIG_IGN) ::sigaction(SIGHUP, &sa, nullptr);
  // A closed pipe on standard output must not end the program before its clean-up.
  ::signal(SIGPIPE, SIG_IGN);
}

// Throws Interrupted once a signal has arrived.
void check_interrupt() {
  if (g_signal != 0) throw Interrupted(g_signal);
}

// An interrupt while figure windows are open closes them, so that the plotting returns.
void watch_signals(QObject* parent) {
  if (g_signal_pipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
    char buffer[16];
    while (::read(g_signal_pipe[0], buffer, sizeof buffer) > 0) {
    }
    figures::FigureRegistry::instance().close_all();
  });
}

// Each of the standard streams that is not open is bound to the null device.
void bind_missing_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

// --- Paths and files ---

std::string errno_text(int err) { return std::generic_category().message(err); }

// Folder part of a path as the path gives it ("" for a bare name, "/" for the root).
std::string folder_part(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  std::string head = path.substr(0, slash + 1);
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  return head;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Something (file or folder) is at `path`; a link counts by what it points to.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The failure log of one run: created afresh at its first write (an earlier file or link at
// that path is removed first, never followed), later writes of the same run add to it.
class FailureLog {
 public:
  explicit FailureLog(std::string path) : path_(std::move(path)) {}
  ~FailureLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  FailureLog(const FailureLog&) = delete;
  FailureLog& operator=(const FailureLog&) = delete;

  void write(std::string_view text) {
    if (fd_ < 0) open_fresh();
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  bool written() const { return fd_ >= 0; }

 private:
  void open_fresh() {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fail(errno);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) fail(errno);
  }

  [[noreturn]] void fail(int err) const {
    throw OSError(fmt::format("Cannot write failure log '{}': {}", path_, errno_text(err)));
  }

  std::string path_;
  int fd_ = -1;
};

// --- Values ---

// The engine type tag counts as missing when it is none, false, zero or empty.
bool is_empty_value(const Value& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<T, bool>) {
          return !x;
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          return x == 0;
        } else {
          return x.empty();
        }
      },
      v.base());
}

std::string value_text(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "True" : "False";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return fmt::format("{}", x);
        } else if constexpr (std::is_same_v<T, double>) {
          return text::repr(x);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          std::string out = "[";
          for (std::size_t i = 0; i < x.size(); ++i) out += (i ? ", '" : "'") + x[i] + "'";
          return out + "]";
        } else if constexpr (std::is_same_v<T, std::monostate>) {
          return "None";
        } else {
          return std::string("<") + Value(x).kind_name() + ">";
        }
      },
      v.base());
}

void print(std::ostream& out, const std::string& line) { out << line << "\n" << std::flush; }

// Steps that may fail: reading, the tag, the plotting.
void plot_file(const std::string& file_path, const Plotters& plotters, std::ostream& out) {
  ContextFrame frame("in launch_plots");
  // Held by a shared pointer, so that the figures share its arrays instead of copying them.
  RecordPtr shared;
  {
    ContextFrame reading(fmt::format("while reading '{}'", file_path));
    shared = std::make_shared<const Record>(results_file::read_file(file_path));
  }
  const Record& results = *shared;
  check_interrupt();

  const Value* tag = results.find("analyzer_type");
  if (tag == nullptr || is_empty_value(*tag)) {
    throw ValueError("Results dictionary is missing 'analyzer_type' key.");
  }
  const std::string tag_text = value_text(*tag);
  print(out, "Quillmere: Received request for '" + tag_text + "' plots.");

  const auto* analyzer_type = std::get_if<std::string>(tag);
  for (const auto& [name, plot] : plotters) {
    if (analyzer_type == nullptr || *analyzer_type != name) continue;
    ContextFrame plotting(fmt::format("in plot_all_results for '{}'", name));
    plot(results, [&out](const std::string& text) { print(out, text); });
    check_interrupt();
    return;
  }
  throw ValueError("Unknown analyzer type for plotting: " + tag_text);
}

// Deletes the results file: only a regular file named like one, never what a link points to.
void clean_up(const std::string& file_path, FailureLog& log, std::ostream& out) {
  const std::string failed = "Quillmere Error: Failed to clean up temp file '" + file_path + "': ";
  try {
    struct stat st {};
    if (::lstat(file_path.c_str(), &st) != 0) {
      if (errno == ENOENT) return;  // already gone
      throw OSError(fmt::format("{}: '{}'", errno_text(errno), file_path));
    }
    if (!S_ISREG(st.st_mode) || base_name(file_path).rfind(RESULTS_FILE_PREFIX, 0) != 0) {
      const std::string why = fmt::format(
          "not a regular file whose name begins with '{}'; left in place", RESULTS_FILE_PREFIX);
      print(out, failed + why);
      try {
        log.write("Refused to delete '" + file_path + "': " + why + "\n");
      } catch (const std::exception& e) {
        print(out, failed + e.what());
      }
      return;
    }
    if (::unlink(file_path.c_str()) != 0) {
      throw OSError(fmt::format("{}: '{}'", errno_text(errno), file_path));
    }
    print(out, "Quillmere: Cleaned up temporary file '" + file_path + "'.");
  } catch (const std::exception& e) {
    print(out, failed + e.what());
  }
}

// Writes the three parts of the failure log; a failure to write them is what leaves instead.
void log_failure(FailureLog& log, const std::string& file_path, const std::exception& e,
                 std::exception_ptr& leaving) {
  try {
    log.write("Failed to generate plots from file: " + file_path + "\n");
    log.write(std::string("Error: ") + e.what() + "\n");
    log.write(trace(e));
  } catch (...) {
    leaving = std::current_exception();
  }
}

std::unique_ptr<QApplication> make_application(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  watch_signals(app.get());
  return app;
}

}  // namespace

// --- Interrupted ---

Interrupted::Interrupted(int signal_number) : signal_(signal_number) {}

const char* Interrupted::kind() const noexcept {
  return signal_ == SIGINT ? "KeyboardInterrupt" : "SystemExit";
}

const char* Interrupted::what() const noexcept {
  return signal_ == SIGINT ? "interrupted" : "terminated";
}

// --- Program ---

void launch_plots(const std::vector<std::string>& args, const Plotters& plotters,
                  std::ostream& out) {
  if (args.size() < 2) {
    print(out, "Quillmere Error: No data file path provided.");
    return;
  }
  const std::string& file_path = args[1];
  if (!exists(file_path)) {
    print(out, "Quillmere Error: Data file not found at '" + file_path + "'");
    return;
  }

  FailureLog log(join(folder_part(file_path), ERROR_LOG_NAME));
  std::exception_ptr leaving;
  try {
    plot_file(file_path, plotters, out);
  } catch (const Interrupted&) {
    leaving = std::current_exception();
  } catch (const std::exception& e) {
    log_failure(log, file_path, e, leaving);
  } catch (...) {
    log_failure(log, file_path, RuntimeError("unknown error"), leaving);
  }
  clean_up(file_path, log, out);
  if (leaving) std::rethrow_exception(leaving);
}

int run_program(int argc, char** argv, const Plotters& plotters) {
  bind_missing_streams();
  install_signal_handlers();

  // The application object is made for the plotting only: the other paths need no display.
  std::unique_ptr<QApplication> app;
  Plotters with_app;
  for (const auto& [name, plot] : plotters) {
    with_app.emplace_back(name, [&app, &argc, argv, plot](const Record& r, const ConsoleWriter& w) {
      if (!app) app = make_application(argc, argv);
      plot(r, w);
    });
  }
  std::vector<std::string> args(argv, argv + argc);

  int status = 0;
  try {
    launch_plots(args, with_app, std::cout);
  } catch (const Interrupted& e) {
    std::cerr << "Traceback (most recent call last):\n  in launch_plots\n"
              << e.kind() << ": " << e.what() << "\n";
    status = 1;
  } catch (const std::exception& e) {
    std::cerr << trace(e);
    status = 1;
  }
  std::cerr.flush();
  if (app) figures::FigureRegistry::instance().close_all();
  return status;
}

}  // namespace orv::quillmere
