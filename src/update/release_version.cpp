// Release-version reading and ordering.
#include "update/release_version.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "core/error.h"

namespace orv::release_version {

namespace {

const std::regex& pattern() {
  static const std::regex re(R"(^\s*v?(?:([0-9]+)!)?([0-9]+(?:\.[0-9]+)*))"
                             R"((?:[-_.]?(alpha|a|beta|b|preview|pre|rc|c)[-_.]?([0-9]+)?)?)"
                             R"((?:-([0-9]+)|[-_.]?(post|rev|r)[-_.]?([0-9]+)?)?)"
                             R"((?:[-_.]?(dev)[-_.]?([0-9]+)?)?)"
                             R"((?:\+([a-z0-9]+(?:[-_.][a-z0-9]+)*))?\s*$)",
                             std::regex::icase);
  return re;
}

std::string number(const std::string& digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

bool is_number(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Digit texts without leading zeros compare by length, then digit by digit.
std::strong_ordering compare_numbers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Pre-release tier within one release: a development release without pre- or post-release
// tag first, then the pre-releases, then the release and its post-releases.
int pre_tier(const Version& v) {
  if (v.pre_kind >= 0) return 1;
  if (!v.has_post && v.has_dev) return 0;
  return 2;
}

std::strong_ordering compare_local(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool na = is_number(a[i]), nb = is_number(b[i]);
    if (na != nb) return na ? std::strong_ordering::greater : std::strong_ordering::less;
    const auto c = na ? compare_numbers(number(a[i]), number(b[i])) : a[i].compare(b[i]) <=> 0;
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

Version parse(std::string_view text) {
  const std::string s(text);
  std::smatch m;
  if (!std::regex_match(s, m, pattern())) throw ValueError("Invalid version: '" + s + "'");
  const auto lower = [](std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t;
  };
  Version v;
  if (m[1].matched) v.epoch = number(m[1]);
  const std::string release = m[2];
  for (std::size_t start = 0;;) {
    const auto dot = release.find('.', start);
    v.release.push_back(number(release.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  while (v.release.size() > 1 && v.release.back() == "0") v.release.pop_back();
  if (m[3].matched) {
    const std::string word = lower(m[3]);
    v.pre_kind = word[0] == 'a' ? 0 : word[0] == 'b' ? 1 : 2;
    v.pre_number = m[4].matched ? number(m[4]) : "0";
  }
  if (m[5].matched || m[6].matched) {
    v.has_post = true;
    v.post_number = m[5].matched ? number(m[5]) : m[7].matched ? number(m[7]) : "0";
  }
  if (m[8].matched) {
    v.has_dev = true;
    v.dev_number = m[9].matched ? number(m[9]) : "0";
  }
  if (m[10].matched) {
    const std::string local = lower(m[10]);
    std::string part;
    for (char c : local + ".") {
      if (c == '.' || c == '-' || c == '_') {
        v.local.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = compare_numbers(a.epoch, b.epoch); c != 0) return c;
  const std::size_t n = std::max(a.release.size(), b.release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = i < a.release.size() ? a.release[i] : "0";
    const std::string& y = i < b.release.size() ? b.release[i] : "0";
    if (auto c = compare_numbers(x, y); c != 0) return c;
  }
  if (auto c = pre_tier(a) <=> pre_tier(b); c != 0) return c;
  if (a.pre_kind >= 0) {
    if (auto c = a.pre_kind <=> b.pre_kind; c != 0) return c;
    if (auto c = compare_numbers(a.pre_number, b.pre_number); c != 0) return c;
  }
  if (auto c = a.has_post <=> b.has_post; c != 0) return c;
  if (a.has_post) {
    if (auto c = compare_numbers(a.post_number, b.post_number); c != 0) return c;
  }
  // A development release comes before the same version without one.
  if (auto c = b.has_dev <=> a.has_dev; c != 0) return c;
  if (a.has_dev) {
    if (auto c = compare_numbers(a.dev_number, b.dev_number); c != 0) return c;
  }
  return compare_local(a.local, b.local);
}

}  // namespace orv::release_version
