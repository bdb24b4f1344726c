// Test helpers for the process environment: a variable set or unset for a scope, and a
// file-size limit that cuts writes short the way a full disk does.
#pragma once

#include <sys/resource.h>

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace orv::test {

// Sets (or, with no value, unsets) an environment variable until the guard ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { saved_ ? ::setenv(name_.c_str(), saved_->c_str(), 1) : ::unsetenv(name_.c_str()); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// While it lives, no file of this process grows past `bytes`: a write stops short and the
// next one fails ("File too large"), as on a full disk. That a write past the limit fails
// rather than ends the process is the programs' own start (platform::start_program), which
// the test main runs: a process whose SIGXFSZ is still at its default is refused a limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction now {};
    ::sigaction(SIGXFSZ, nullptr, &now);
    if (now.sa_handler == SIG_DFL)
      throw std::logic_error("SIGXFSZ would end this process: it did not start as the programs do");
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace orv::test
