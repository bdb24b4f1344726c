// Signature Version 4 against the published "GET Object" example of the scheme.
#include "update/sigv4.h"

#include <gtest/gtest.h>

namespace orv::sigv4 {
namespace {

constexpr const char* EMPTY_HASH =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

Request get_object_example() {
  Request r;
  r.method = "GET";
  r.path = "/test.txt";
  r.headers = {{"Host", "examplebucket.s3.amazonaws.com"},
               {"Range", "bytes=0-9"},
               {"x-amz-content-sha256", EMPTY_HASH},
               {"x-amz-date", "20130524T000000Z"}};
  r.payload_hash = EMPTY_HASH;
  return r;
}

TEST(SigV4, signs_the_published_get_object_example) {
  const Request r = get_object_example();
  EXPECT_EQ(
      canonical_request(r),
      "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
      "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
      "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(canonical_request(r)),
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
  const Credentials keys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
  EXPECT_EQ(authorization(r, keys, "us-east-1", "s3", "20130524T000000Z"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
  // Header order and blanks around values do not change the signature; the secret does.
  Request shuffled = r;
  std::swap(shuffled.headers[0], shuffled.headers[3]);
  shuffled.headers[1].second = "  bytes=0-9 ";
  EXPECT_EQ(authorization(shuffled, keys, "us-east-1", "s3", "20130524T000000Z"),
            authorization(r, keys, "us-east-1", "s3", "20130524T000000Z"));
  Credentials other = keys;
  other.secret_key.back() = 'X';
  EXPECT_NE(authorization(r, other, "us-east-1", "s3", "20130524T000000Z"),
            authorization(r, keys, "us-east-1", "s3", "20130524T000000Z"));
}

TEST(SigV4, encodes_object_keys) {
  const std::pair<const char*, const char*> cases[] = {
      {"ORV_v2.1.0_setup.run", "ORV_v2.1.0_setup.run"},
      {"ORV_v1.0+local_setup.run", "ORV_v1.0%2Blocal_setup.run"},
      {"a b/c~d", "a%20b/c~d"},
      {"\xc3\xa9", "%C3%A9"},
  };
  for (const auto& [key, encoded] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(uri_encode(key, true), encoded);
  }
  EXPECT_EQ(uri_encode("a/b", false), "a%2Fb");
}

}  // namespace
}  // namespace orv::sigv4
