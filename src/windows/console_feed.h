// The console lines a worker writes, gathered until the user-interface thread takes them in one
// go, with repeated per-point warnings capped so that a sweep in which every point warns stays
// cheap.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace orv::windows {

// The kind of a warning line: its text with every run of digits replaced by "#", so that the
// same warning at other grid points has the same kind. Empty for a line that is no warning.
std::string warning_kind(const std::string& line);

class ConsoleFeed {
 public:
  static constexpr std::size_t kShownPerKind = 20;  // warnings of one kind shown per run
  static constexpr std::size_t kMaxKinds = 100;     // kinds told apart; later kinds share one

  // Any thread. Keeps `message` for the next take, or only counts it when its kind has been
  // shown often enough. True when the caller must post a call that takes the lines: none is
  // pending yet.
  bool add(const std::string& message);

  // Every kept line since the last take, in order; the next add asks for a post again.
  std::vector<std::string> take();

  // One closing line per capped kind, in order of first appearance ("... 12 more warnings like
  // this were not shown: <first of them>\n"), and a fresh count for the next run.
  std::vector<std::string> take_summary();

 private:
  struct Kind {
    std::string name;
    std::string first;
    std::size_t seen = 0;
  };

  std::mutex mutex_;
  std::vector<std::string> pending_;
  bool post_pending_ = false;
  std::vector<Kind> kinds_;  // the last one collects every kind beyond kMaxKinds
};

}  // namespace orv::windows
