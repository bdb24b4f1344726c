// Signature Version 4 signing.
#include "update/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "core/error.h"

namespace orv::sigv4 {

namespace {

// Two lower-case digits per byte, high half first: 0xa7 gives "a7". Signature Version 4 expects
// lower case in hashes and signatures, whereas uri_encode writes its escapes in upper case.
std::string hex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xf];
  }
  return out;
}

// Returns the 32 raw bytes, not hex, because authorization feeds each result in as the next key.
std::string hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &size))
    throw RuntimeError("HMAC-SHA256 failed");
  // The length is passed explicitly because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Leading and trailing blanks removed, inner runs of blanks made one.
std::string trimmed(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      // A run of blanks is only noted here and written before the next other character, so leading
      // and trailing runs drop out: " a \t b " gives "a b".
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> canonical_headers(const Request& request) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : request.headers)
    headers.emplace_back(lower(name), trimmed(value));
  // Sorting comes after lower-casing because upper-case letters sort before lower-case ones in
  // ASCII and would change the order.
  std::sort(headers.begin(), headers.end());
  return headers;
}

// Joins the names in the order given, as in "host;x-amz-date", so the caller must pass the sorted
// list from canonical_headers.
std::string signed_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out;
  for (const auto& h : headers) out += (out.empty() ? "" : ";") + h.first;
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hex(digest, sizeof digest);
}

std::string uri_encode(std::string_view text, bool keep_slash) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
        (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      // Escapes go byte by byte: a space becomes "%20", and a two-byte UTF-8 character becomes two
      // escapes.
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xf];
    }
  }
  return out;
}

std::string canonical_request(const Request& request) {
  const auto headers = canonical_headers(request);
  std::string out = request.method + "\n" + request.path + "\n" + request.query + "\n";
  for (const auto& [name, value] : headers) out += name + ":" + value + "\n";
  // Each header line already ends in a newline, so this one makes the blank line that closes the
  // header block. No newline follows the payload hash.
  out += "\n" + signed_headers(headers) + "\n" + request.payload_hash;
  return out;
}

std::string authorization(const Request& request, const Credentials& credentials,
                          std::string_view region, std::string_view service,
                          std::string_view amz_date) {
  // For "20130524T000000Z" the date is "20130524", and the scope in region us-east-1 for s3 is
  // "20130524/us-east-1/s3/aws4_request".
  const std::string date(amz_date.substr(0, 8));
  const std::string scope =
      date + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  const std::string string_to_sign = "AWS4-HMAC-SHA256\n" + std::string(amz_date) + "\n" + scope +
                                     "\n" + sha256_hex(canonical_request(request));
  // The signing key is a chain of HMACs over the parts of the scope, in the scope's own order; a
  // changed order gives a signature the service rejects.
  std::string key = hmac("AWS4" + credentials.secret_key, date);
  key = hmac(key, region);
  key = hmac(key, service);
  key = hmac(key, "aws4_request");
  const std::string signature = hmac(key, string_to_sign);
  return "AWS4-HMAC-SHA256 Credential=" + credentials.access_key + "/" + scope +
         ",SignedHeaders=" + signed_headers(canonical_headers(request)) + ",Signature=" +
         hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

}  // namespace orv::sigv4
