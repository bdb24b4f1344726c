// Amazon S3 requests signed with Signature Version 4.
#include "update/s3_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>

namespace orv::s3_client {

namespace {

// Signs and sends single S3 requests without a body and turns the replies into text, a size or a
// file. The operations go through S3Client::send, which chooses the address, signs the headers and
// hands over to https_transfer::perform. Since perform returns replies of any status, each
// operation tests the status itself and raises S3Error through throw_reply_error. Downloads take
// the body of a successful reply through a sink, while an error reply's text stays in Reply::body,
// where the error code and message are looked up.
constexpr const char* EMPTY_PAYLOAD_HASH =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string amz_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Eight date digits, 'T', six time digits and 'Z' make 16 characters, plus the terminating zero.
  char text[17];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Text of the first element <name>text</name> of an XML reply whose text holds no markup;
// empty when there is none.
std::string element_text(std::string_view body, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  // A match counts only if the next '<' starts its own closing tag; an element with nested markup
  // is passed over and the search goes on behind it.
  for (auto at = body.find(open); at != std::string_view::npos; at = body.find(open, at + 1)) {
    const auto start = at + open.size();
    const auto end = body.find('<', start);
    if (end == std::string_view::npos) break;
    if (body.compare(end, close.size(), close) == 0)
      return std::string(body.substr(start, end - start));
  }
  return {};
}

// The <Code> and <Message> of an S3 error reply, or the bare status.
[[noreturn]] void throw_reply_error(const https_transfer::Reply& reply, const std::string& what) {
  // A reply to HEAD has no body, so both texts are empty then and the message shows the status
  // instead, as in "An error occurred (404) when calling the HeadObject operation".
  const std::string code = element_text(reply.body, "Code");
  const std::string message = element_text(reply.body, "Message");
  std::string text = "An error occurred (" + (code.empty() ? std::to_string(reply.status) : code) +
                     ") when calling the " + what + " operation";
  if (!message.empty()) text += ": " + message;
  throw S3Error(reply.status, code, text);
}

// The same range that perform uses to decide whether a sink gets the body. Redirects are not
// followed, so a 3xx reply counts as an error here.
bool ok(const https_transfer::Reply& reply) { return reply.status >= 200 && reply.status < 300; }

}  // namespace

S3Client::S3Client(std::string region, sigv4::Credentials credentials, Endpoint endpoint)
    : region_(std::move(region)),
      credentials_(std::move(credentials)),
      endpoint_(std::move(endpoint)) {
  // The region goes into both the default host name and the signature.
  if (region_.empty()) throw ValueError("An S3 client needs a region");
}

https_transfer::Reply S3Client::send(const std::string& method, const std::string& bucket,
                                     const std::string& key, https_transfer::Deadline deadline,
                                     const https_transfer::BodySink& sink, std::stop_token stop,
                                     const https_transfer::SpeedLimit* slowest,
                                     const https_transfer::LeastRate* least) const {
  std::string host, path, base;
  // Without an endpoint address the bucket is part of the host name; with one it becomes the first
  // part of the path.
  if (endpoint_.url.empty()) {
    host = bucket + ".s3." + region_ + ".amazonaws.com";
    path = "/" + sigv4::uri_encode(key, true);
    base = "https://" + host;
  } else {
    base = endpoint_.url;
    const auto scheme = base.find("://");
    host = base.substr(scheme == std::string::npos ? 0 : scheme + 3);
    host = host.substr(0, host.find('/'));
    path = "/" + sigv4::uri_encode(bucket, false) + "/" + sigv4::uri_encode(key, true);
  }
  sigv4::Request signed_request;
  signed_request.method = method;
  signed_request.path = path;
  signed_request.payload_hash = EMPTY_PAYLOAD_HASH;
  // Taken once, so that the date header and the signature agree even when the second changes in
  // between.
  const std::string date = amz_now();
  // The host must stay the first entry, since the copy for curl drops its first element. The
  // session token has to be added before the signature is computed for it to be covered.
  signed_request.headers = {
      {"host", host}, {"x-amz-content-sha256", EMPTY_PAYLOAD_HASH}, {"x-amz-date", date}};
  if (!credentials_.session_token.empty())
    signed_request.headers.emplace_back("x-amz-security-token", credentials_.session_token);

  https_transfer::Request request;
  request.method = method;
  request.url = base + path;
  request.headers = signed_request.headers;
  request.headers.erase(request.headers.begin());  // curl sends the host itself
  request.headers.emplace_back(
      "Authorization", sigv4::authorization(signed_request, credentials_, region_, "s3", date));
  https_transfer::Options options = endpoint_.transfer;
  // The earlier of the two deadlines holds; NO_DEADLINE is the largest time point, so it gives way
  // to any real one.
  options.deadline = std::min(options.deadline, deadline);
  if (slowest) options.slowest = *slowest;
  if (least) options.least = *least;
  return https_transfer::perform(request, options, sink, stop);
}

// Collects the object through a sink, so `max_bytes` limits a successful body and
// Options::max_body_bytes only the text of an error reply.
std::string S3Client::get_object(const std::string& bucket, const std::string& key,
                                 std::size_t max_bytes, https_transfer::Deadline deadline,
                                 std::stop_token stop) const {
  std::string body;
  bool too_large = false;
  https_transfer::Reply reply;
  try {
    reply = send(
        "GET", bucket, key, deadline,
        [&](const char* data, std::size_t size) {
          // A piece that would cross the limit is refused whole. Returning false makes perform
          // throw a NetworkError, which the handler below replaces with one naming the limit.
          if (body.size() + size > max_bytes) {
            too_large = true;
            return false;
          }
          body.append(data, size);
          return true;
        },
        stop);
  } catch (const https_transfer::TooSlowError& e) {
    // Caught ahead of NetworkError, its base class, to keep the rate and name the object in the
    // text.
    throw https_transfer::TooSlowError(e.rate(), "The download of '" + key + "'");
  } catch (const https_transfer::NetworkError&) {
    if (too_large) {
      throw https_transfer::NetworkError("The object '" + key + "' is larger than the " +
                                         std::to_string(max_bytes) + " bytes allowed");
    }
    throw;
  }
  if (!ok(reply)) throw_reply_error(reply, "GetObject");
  return body;
}

std::int64_t S3Client::head_object(const std::string& bucket, const std::string& key,
                                   https_transfer::Deadline deadline,
                                   std::stop_token stop) const {
  const auto reply = send("HEAD", bucket, key, deadline, {}, std::move(stop));
  if (!ok(reply)) throw_reply_error(reply, "HeadObject");
  const auto length = reply.headers.find("content-length");
  // Header names are stored in lower case, so this lookup works however the server writes them.
  if (length == reply.headers.end()) throw S3Error(reply.status, "", "No object size in the reply");
  const std::string& text = length->second;
  std::int64_t size = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  // from_chars stops at the first character that does not fit and accepts a minus sign, so "12abc"
  // is caught by the end test, "-5" by the sign test and a number too large for 64 bits by the
  // error code.
  if (ec != std::errc() || end != text.data() + text.size() || size < 0)
    throw S3Error(reply.status, "", "Bad object size in the reply: " + text);
  return size;
}

// Writes the object straight to `path` piece by piece. The file is opened before the request, so
// an unwritable path fails without network traffic, but earlier contents are already gone by then.
// Once the file is open, the error paths here remove it before they throw.
void S3Client::download_file(const std::string& bucket, const std::string& key,
                             const std::string& path, std::int64_t max_bytes,
                             const std::function<void(std::int64_t)>& callback,
                             const https_transfer::SpeedLimit& slowest,
                             const https_transfer::LeastRate& least,
                             https_transfer::Deadline deadline, std::stop_token stop) const {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; a newly
  // created file is accessible to its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw OSError("Cannot write '" + path + "': " + std::strerror(errno));
  std::int64_t written = 0;
  std::string write_error;
  bool too_large = false;
  https_transfer::Reply reply;
  try {
    reply = send(
        "GET", bucket, key, deadline,
        [&](const char* data, std::size_t size) {
          // Written as a subtraction so that the sum cannot overflow. With 100 bytes allowed and
          // 90 written, a piece of 16 exceeds the remaining 10 and is refused before any of it
          // reaches the file.
          if (static_cast<std::int64_t>(size) > max_bytes - written) {
            too_large = true;
            return false;
          }
          for (std::size_t done = 0; done < size;) {
            // write may take only part of the piece or be interrupted by a signal, so the loop
            // continues from `done` until all of it is out.
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0) {
              if (errno == EINTR) continue;
              // Kept as text at once, because later calls such as close and unlink may change
              // errno.
              write_error = std::strerror(errno);
              return false;
            }
            done += static_cast<std::size_t>(n);
          }
          written += static_cast<std::int64_t>(size);
          // The callback gets the size of this piece, not the running total.
          if (callback) callback(static_cast<std::int64_t>(size));
          return true;
        },
        stop, &slowest, &least);
  } catch (const https_transfer::TooSlowError& e) {
    ::close(fd);
    ::unlink(path.c_str());
    throw https_transfer::TooSlowError(e.rate(), "The download of '" + key + "'");
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());  // no partial file is left
    // perform reports a refusing sink only as a stopped transfer, so the real cause is taken from
    // what the sink recorded. Without one, the original exception goes on unchanged.
    if (!write_error.empty()) throw OSError("Cannot write '" + path + "': " + write_error);
    if (too_large) {
      throw https_transfer::NetworkError("The download of '" + key + "' was longer than the " +
                                         std::to_string(max_bytes) + " bytes announced");
    }
    throw;
  }
  // Taking the error as `auto` keeps its concrete type when thrown, so callers can still tell
  // OSError from NetworkError.
  const auto fail = [&path](auto error) {
    ::unlink(path.c_str());
    throw error;
  };
  // Some file systems report a failed write only on close, so its result decides too. The message
  // is built before unlink can change errno.
  if (::close(fd) != 0) fail(OSError("Cannot write '" + path + "': " + std::strerror(errno)));
  if (!ok(reply)) {
    ::unlink(path.c_str());
    // The sink was not called for such a reply, so the file just removed was empty.
    throw_reply_error(reply, "GetObject");
  }
  const auto length = reply.headers.find("content-length");
  // The size is compared as decimal text. A reply without a stated length skips this check.
  if (length != reply.headers.end() && std::to_string(written) != length->second)
    fail(https_transfer::NetworkError("The download ended after " + std::to_string(written) +
                                      " of " + length->second + " bytes"));
}

}  // namespace orv::s3_client
