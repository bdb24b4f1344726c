// Release-version texts ("v1!2.0rc1.post2.dev3+local") read and ordered as release tools do.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace orv::release_version {

// A version in its normalised parts. Numbers are kept as digit texts without leading zeros,
// so that no length of number overflows.
struct Version {
  std::string epoch = "0";
  std::vector<std::string> release;  // trailing zeros removed: 2.0 and 2.0.0 are one release
  int pre_kind = -1;                 // -1 none, 0 alpha, 1 beta, 2 release candidate
  std::string pre_number;
  bool has_post = false;
  std::string post_number;
  bool has_dev = false;
  std::string dev_number;
  std::vector<std::string> local;  // lower-case parts of the local label
};

// Reads a version text, white space around it ignored; ValueError "Invalid version: '<text>'"
// for any other text. The reading neither recurses nor backtracks, whatever the length.
Version parse(std::string_view text);
// The same for a version that names files: white space around it is refused too.
Version parse_release(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace orv::release_version
