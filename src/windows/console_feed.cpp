// Batched, capped console lines of a worker.
#include "windows/console_feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace orv::windows {

namespace {

// Per-point diagnostics of the solvers start with one of these.
constexpr std::array<std::string_view, 3> kWarningStarts = {"Warn", "Error [", "Debug ("};

// Cannot collide with a real kind, because every name from warning_kind() begins with one of
// kWarningStarts and none of those begins with "#".
constexpr const char* kOtherKinds = "#other";

std::string without_line_break(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

std::string warning_kind(const std::string& line) {
  const bool warning = std::any_of(kWarningStarts.begin(), kWarningStarts.end(),
                                   [&](std::string_view start) { return line.starts_with(start); });
  // An empty kind tells add() that the line is exempt from the cap.
  if (!warning) return {};
  std::string kind;
  kind.reserve(line.size());
  bool in_digits = false;
  for (const char c : line) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    // Only the first digit of a run writes a "#", so "Warn 12.50" becomes "Warn #.#" and 7 and
    // 1200 look alike.
    if (digit && !in_digits) kind += '#';
    if (!digit) kind += c;
    in_digits = digit;
  }
  return kind;
}

bool ConsoleFeed::add(const std::string& message) {
  // Worked out before locking, since it touches no shared state and other threads need not wait
  // for it.
  std::string kind = warning_kind(message);
  std::lock_guard lock(mutex_);
  if (!kind.empty()) {
    auto it =
        std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == kind; });
    if (it == kinds_.end()) {
      // After kMaxKinds names, one extra entry is appended for the overflow. It stays last, so an
      // unknown kind found later is counted there.
      if (kinds_.size() < kMaxKinds) {
        kinds_.push_back(Kind{std::move(kind), message, 0});
      } else if (kinds_.back().name != kOtherKinds) {
        kinds_.push_back(Kind{kOtherKinds, message, 0});
      }
      it = kinds_.end() - 1;
    }
    // Counts first, then compares: the 20th line of a kind is still kept, the 21st is dropped and
    // asks for no post.
    if (++it->seen > kShownPerKind) return false;
  }
  pending_.push_back(message);
  if (post_pending_) return false;
  post_pending_ = true;
  return true;
}

std::vector<std::string> ConsoleFeed::take() {
  std::lock_guard lock(mutex_);
  // Cleared under the same lock that empties the list, so a line added just afterwards requests
  // its own post and is not stranded.
  post_pending_ = false;
  return std::exchange(pending_, {});
}

std::vector<std::string> ConsoleFeed::take_summary() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const Kind& k : kinds_) {
    if (k.seen <= kShownPerKind) continue;
    // With 32 lines seen and 20 shown, 12 are reported as hidden.
    const std::size_t hidden = k.seen - kShownPerKind;
    if (k.name == kOtherKinds) {
      lines.push_back(fmt::format("... {} more warnings of other kinds were not shown\n", hidden));
    } else {
      lines.push_back(fmt::format("... {} more warnings like this were not shown: {}\n", hidden,
                                  without_line_break(k.first)));
    }
  }
  kinds_.clear();
  return lines;
}

}  // namespace orv::windows
