// Signature Version 4 request signing for Amazon S3, on OpenSSL's SHA-256 and HMAC.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::sigv4 {

// Temporary object-storage credentials; held in memory only, never printed or stored.
struct Credentials {
  std::string access_key;
  std::string secret_key;
  std::string session_token;
};

// A request as it is signed: `path` is already URI-encoded, `query` is the canonical query
// text (empty here), `headers` are the headers to sign (host included).
struct Request {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string payload_hash;  // hex SHA-256 of the body, as sent in x-amz-content-sha256
};

// Hex SHA-256 of `data`.
std::string sha256_hex(std::string_view data);

// Percent-encodes everything but A-Z a-z 0-9 - _ . ~ (and "/" when `keep_slash`).
std::string uri_encode(std::string_view text, bool keep_slash);

// The canonical request: method, path, query, sorted lower-case headers with trimmed
// values, the signed-header list and the payload hash, one per line.
std::string canonical_request(const Request& request);

// The value of the Authorization header for `request` sent at `amz_date`
// ("20130524T000000Z") to `service` in `region`.
std::string authorization(const Request& request, const Credentials& credentials,
                          std::string_view region, std::string_view service,
                          std::string_view amz_date);

}  // namespace orv::sigv4
