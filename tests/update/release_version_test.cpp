// Release-version ordering.
#include "update/release_version.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "support/expect_throw_msg.h"

namespace orv::release_version {
namespace {

// Checks the parsing and ordering of release versions, including which texts are refused and with
// what message. Texts go through parse(), or the stricter parse_release(), and the resulting
// Version values through compare(). The tables cover each ordering rule with a small pair, and a
// separate test feeds very long input to the parser.
TEST(ReleaseVersion, orders_versions_as_release_tools_do) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  };
  // The part before "!" outranks all the numbers after it, so 1!1.0 is newer than 2.0. The numbers
  // of the last row exceed 64 bits and differ only in their final digit, so they must not be
  // narrowed or rounded.
  const Case cases[] = {
      {"1.10.0", "1.9.3", 1},  // numbers, not text
      {"2.0", "2.0.0", 0},     // trailing zeros
      {"2.1rc1", "2.0", 1},
      {"2.1rc1", "2.1", -1},
      {"1.4", "1.5", -1},
      {"v2.1", "2.1", 0},
      {"V2.2", "2.1", 1},
      {"  2.1\t", "2.1", 0},
      {"1!1.0", "2.0", 1},
      {"0!2.0", "2.0", 0},
      {"1.0a1", "1.0b1", -1},
      {"1.0b2", "1.0rc1", -1},
      {"1.0c1", "1.0rc1", 0},
      {"1.0pre1", "1.0rc1", 0},
      {"1.0preview2", "1.0rc1", 1},
      {"1.0alpha", "1.0a0", 0},
      {"1.0-beta.3", "1.0b3", 0},
      {"1.0a10", "1.0a9", 1},
      {"1.0.dev1", "1.0a1", -1},
      {"1.0a1.dev1", "1.0a1", -1},
      {"1.0", "1.0.post1", -1},
      {"1.0-1", "1.0.post1", 0},
      {"1.0r2", "1.0rev2", 0},
      {"1.0post", "1.0.post0", 0},
      {"1.0.post1.dev1", "1.0.post1", -1},
      {"1.0.post1.dev1", "1.0", 1},
      {"1.0.dev2", "1.0.dev10", -1},
      {"1.0+local", "1.0", 1},
      {"1.0+abc.2", "1.0+abc.10", -1},
      {"1.0+1", "1.0+abc", 1},
      {"1.0_RC_1", "1.0rc1", 0},
      {"01.002", "1.2", 0},
      {"99999999999999999999999.0", "99999999999999999999998.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto order = compare(parse(c.a), parse(c.b));
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
    // Each pair is also compared the other way round and must give the opposite sign, which
    // catches rules applied to one side only.
    const auto back = compare(parse(c.b), parse(c.a));
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.order);
  }
}

TEST(ReleaseVersion, rejects_texts_outside_the_scheme) {
  for (const char* text : {"latest", "", "1.", ".1", "1..2", "1.0rc1rc2", "1.0 beta", "1.0+",
                           "1.0+a..b", "1/0", "1.0-", "v", "2.0!1", "1.0.post1.post2", "-1.0"}) {
    SCOPED_TRACE(text);
    // The message quotes the text exactly as it was given.
    EXPECT_THROW_MSG(parse(text), ValueError, std::string("Invalid version: '") + text + "'");
  }
}

TEST(ReleaseVersion, reads_very_long_texts_without_recursion) {
  std::string version = "1";
  for (int i = 0; i < 30000; ++i) version += ".1";
  const Version v = parse(version);
  // The leading 1 and the 30000 appended parts make 30001 numbers.
  EXPECT_EQ(v.release.size(), 30001u);
  EXPECT_TRUE(compare(v, parse("1.1")) > 0);
  // Everything up to the final "!" is well formed, so the parser can refuse the text only after
  // reading about 120000 characters.
  const std::string junk = version + "+" + std::string(60000, 'a') + "!";
  EXPECT_THROW(parse(junk), ValueError);
}

TEST(ReleaseVersion, a_version_that_names_files_has_no_white_space_around_it) {
  for (const char* text : {" 9.0", "9.0\n", " 9.0\n", "\t2.1"}) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(parse(text));
    // The same text that parse() has just accepted is refused here, and the message keeps the
    // white space.
    EXPECT_THROW_MSG(parse_release(text), ValueError,
                     std::string("Invalid version: '") + text + "'");
  }
  EXPECT_TRUE(compare(parse_release("v1!2.0rc1.post2.dev3+local.7"),
                      parse("v1!2.0rc1.post2.dev3+local.7")) == 0);
  EXPECT_THROW_MSG(parse_release("latest"), ValueError, "Invalid version: 'latest'");
}

}  // namespace
}  // namespace orv::release_version
