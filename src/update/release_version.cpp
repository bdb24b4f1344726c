// Release-version reading and ordering.
#include "update/release_version.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "core/error.h"

namespace orv::release_version {

namespace {

// Turns version texts into normalised parts and orders them. parse walks a Scanner once over the
// text in a fixed order of parts: epoch, release, pre-release, post-release, development release,
// local label. Each optional part either consumes its characters or puts the position back, so the
// next one starts from the same place. compare then relies on what parse guarantees, namely
// numbers without leading zeros and releases without trailing zero parts, and lets the first
// difference decide.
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
  // So 1.0.dev1 is tier 0, 1.0a1.dev1 is tier 1, and both 1.0 and 1.0.post1.dev1 are tier 2.
  if (v.pre_kind >= 0) return 1;
  if (!v.has_post && v.has_dev) return 0;
  return 2;
}

std::strong_ordering compare_local(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool na = is_number(a[i]), nb = is_number(b[i]);
    // A numeric part ranks above one with letters: 1.0+1 comes after 1.0+abc.
    if (na != nb) return na ? std::strong_ordering::greater : std::strong_ordering::less;
    // Local parts are stored as written, so leading zeros are stripped here; compare_numbers would
    // otherwise rank "010" above "11" by its length.
    const auto c = na ? compare_numbers(number(a[i]), number(b[i])) : a[i].compare(b[i]) <=> 0;
    if (c != 0) return c;
  }
  // With all shared parts equal, the longer label is the later one; a version without a label
  // therefore comes before the same version with one.
  return a.size() <=> b.size();
}

// Reads a version text from left to right, without recursion: every optional part begins
// with a separator, a tag word or a sign, so a failed part is undone by going back.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  std::size_t pos() const { return i_; }
  void reset(std::size_t pos) { i_ = pos; }
  bool done() const { return i_ == s_.size(); }
  bool at_digit() const {
    return i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]));
  }

  // Letter case is ignored only on the text's side, so `c` must be given in lower case.
  bool skip(char c) {
    if (i_ < s_.size() && std::tolower(static_cast<unsigned char>(s_[i_])) == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void skip_separator() {
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '_' || s_[i_] == '.')) ++i_;
  }
  void skip_blanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  std::string digits() {
    const std::size_t start = i_;
    while (at_digit()) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }
  // The first of `words` (longest first where one begins another) met here, letter case
  // ignored; empty when none.
  std::string word(std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      // Keeps the comparison below from reading past the end of the text.
      if (s_.size() - i_ < w.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < w.size() && same; ++k)
        same = std::tolower(static_cast<unsigned char>(s_[i_ + k])) == w[k];
      if (same) {
        i_ += w.size();
        return std::string(w);
      }
    }
    return {};
  }
  // An optional tag: separator, one of `words`, separator, number. False (and nothing read)
  // when no tag word follows.
  bool tag(std::initializer_list<std::string_view> words, std::string& found, std::string& number) {
    // Remembered from before the separator, so that a failed tag gives the separator back. In
    // "1.0.dev1" the pre-release and post-release attempts both skip the dot and return it, and
    // the "dev" attempt can still use it.
    const std::size_t start = i_;
    skip_separator();
    found = word(words);
    if (found.empty()) {
      i_ = start;
      return false;
    }
    skip_separator();
    number = digits();
    // A tag without a number counts as 0, which makes 1.0rc equal to 1.0rc0.
    if (number.empty()) number = "0";
    return true;
  }
  bool alnum() const { return i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_])); }
  std::string label_part() {
    std::string part;
    while (alnum()) part += static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_++])));
    return part;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

Version parse(std::string_view text) {
  const auto invalid = [&text]() -> ValueError {
    return ValueError("Invalid version: '" + std::string(text) + "'");
  };
  Scanner in(text);
  Version v;
  in.skip_blanks();
  in.skip('v');
  std::string first = in.digits();
  if (first.empty()) throw invalid();
  // The leading digits are the epoch only if a '!' follows; otherwise they are already the first
  // release number.
  if (in.skip('!')) {
    v.epoch = number(first);
    first = in.digits();
    if (first.empty()) throw invalid();
  }
  v.release.push_back(number(first));
  for (;;) {
    const std::size_t dot = in.pos();
    // A dot belongs to the release only when a digit follows. In "1.0.dev1" the second dot is
    // given back for the tags below.
    if (!in.skip('.') || !in.at_digit()) {
      in.reset(dot);
      break;
    }
    v.release.push_back(number(in.digits()));
  }
  while (v.release.size() > 1 && v.release.back() == "0") v.release.pop_back();

  std::string word, digits;
  if (in.tag({"alpha", "a", "beta", "b", "preview", "pre", "rc", "c"}, word, digits)) {
    // The first letter is enough to tell the kinds apart: "preview", "pre", "rc" and "c" all
    // become release candidates.
    v.pre_kind = word[0] == 'a' ? 0 : word[0] == 'b' ? 1 : 2;
    v.pre_number = number(digits);
  }
  {
    const std::size_t start = in.pos();
    // A hyphen directly before a digit is the short form of a post-release: 1.0-1 equals
    // 1.0.post1. Before a word it is only a separator, so it is put back for the tags.
    if (in.skip('-') && in.at_digit()) {
      v.has_post = true;
      v.post_number = number(in.digits());
    } else {
      in.reset(start);
      if (in.tag({"post", "rev", "r"}, word, digits)) {
        v.has_post = true;
        v.post_number = number(digits);
      }
    }
  }
  if (in.tag({"dev"}, word, digits)) {
    v.has_dev = true;
    v.dev_number = number(digits);
  }
  if (in.skip('+')) {
    for (;;) {
      std::string part = in.label_part();
      // Also reached after a separator with nothing behind it, so "1.0+a." is refused.
      if (part.empty()) throw invalid();
      v.local.push_back(std::move(part));
      const std::size_t sep = in.pos();
      in.skip_separator();
      if (in.pos() == sep) break;
    }
  }
  in.skip_blanks();
  if (!in.done()) throw invalid();
  return v;
}

Version parse_release(std::string_view text) {
  if (!text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                        std::isspace(static_cast<unsigned char>(text.back())))) {
    throw ValueError("Invalid version: '" + std::string(text) + "'");
  }
  return parse(text);
}

// Goes from the most to the least significant part, for example 1.0.dev1 < 1.0a1 < 1.0rc1 < 1.0 <
// 1.0+x < 1.0.post1. The order of the steps is the ordering itself.
std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = compare_numbers(a.epoch, b.epoch); c != 0) return c;
  const std::size_t n = std::max(a.release.size(), b.release.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so 1.2 is compared with 1.2.1 as 1.2.0. The conditional yields a
    // temporary string, which the reference keeps alive for this round of the loop.
    const std::string& x = i < a.release.size() ? a.release[i] : "0";
    const std::string& y = i < b.release.size() ? b.release[i] : "0";
    if (auto c = compare_numbers(x, y); c != 0) return c;
  }
  if (auto c = pre_tier(a) <=> pre_tier(b); c != 0) return c;
  // Looking at `a` alone is enough: the tiers are equal here, and only versions with a pre-release
  // tag have tier 1. The post and development checks below likewise follow a test that the flags
  // are equal.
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
