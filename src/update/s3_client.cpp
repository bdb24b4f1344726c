// Amazon S3 requests signed with Signature Version 4.
#include "update/s3_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <regex>

namespace orv::s3_client {

namespace {

constexpr const char* EMPTY_PAYLOAD_HASH =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string amz_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[17];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// The <Code> and <Message> of an S3 error reply, or the bare status.
[[noreturn]] void throw_reply_error(const https_transfer::Reply& reply, const std::string& what) {
  std::smatch m;
  std::string code, message;
  if (std::regex_search(reply.body, m, std::regex("<Code>([^<]*)</Code>"))) code = m[1];
  if (std::regex_search(reply.body, m, std::regex("<Message>([^<]*)</Message>"))) message = m[1];
  std::string text = "An error occurred (" + (code.empty() ? std::to_string(reply.status) : code) +
                     ") when calling the " + what + " operation";
  if (!message.empty()) text += ": " + message;
  throw S3Error(reply.status, code, text);
}

bool ok(const https_transfer::Reply& reply) { return reply.status >= 200 && reply.status < 300; }

}  // namespace

S3Client::S3Client(std::string region, sigv4::Credentials credentials, Endpoint endpoint)
    : region_(std::move(region)),
      credentials_(std::move(credentials)),
      endpoint_(std::move(endpoint)) {
  if (region_.empty()) throw ValueError("An S3 client needs a region");
}

https_transfer::Reply S3Client::send(const std::string& method, const std::string& bucket,
                                     const std::string& key, const https_transfer::BodySink& sink,
                                     std::stop_token stop) const {
  std::string host, path, base;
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
  const std::string date = amz_now();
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
  return https_transfer::perform(request, endpoint_.transfer, sink, stop);
}

std::string S3Client::get_object(const std::string& bucket, const std::string& key,
                                 std::size_t max_bytes) const {
  std::string body;
  const auto reply = send("GET", bucket, key, [&](const char* data, std::size_t size) {
    if (body.size() + size > max_bytes) return false;
    body.append(data, size);
    return true;
  });
  if (!ok(reply)) throw_reply_error(reply, "GetObject");
  return body;
}

std::int64_t S3Client::head_object(const std::string& bucket, const std::string& key) const {
  const auto reply = send("HEAD", bucket, key);
  if (!ok(reply)) throw_reply_error(reply, "HeadObject");
  const auto length = reply.headers.find("content-length");
  if (length == reply.headers.end()) throw S3Error(reply.status, "", "No object size in the reply");
  try {
    return std::stoll(length->second);
  } catch (const std::exception&) {
    throw S3Error(reply.status, "", "Bad object size in the reply: " + length->second);
  }
}

void S3Client::download_file(const std::string& bucket, const std::string& key,
                             const std::string& path,
                             const std::function<void(std::int64_t)>& callback,
                             std::stop_token stop) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw OSError("Cannot write '" + path + "': " + std::strerror(errno));
  std::int64_t written = 0;
  std::string write_error;
  https_transfer::Reply reply;
  try {
    reply = send(
        "GET", bucket, key,
        [&](const char* data, std::size_t size) {
          for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0) {
              if (errno == EINTR) continue;
              write_error = std::strerror(errno);
              return false;
            }
            done += static_cast<std::size_t>(n);
          }
          written += static_cast<std::int64_t>(size);
          if (callback) callback(static_cast<std::int64_t>(size));
          return true;
        },
        stop);
  } catch (...) {
    ::close(fd);
    if (!write_error.empty()) throw OSError("Cannot write '" + path + "': " + write_error);
    throw;
  }
  if (::close(fd) != 0) throw OSError("Cannot write '" + path + "': " + std::strerror(errno));
  if (!ok(reply)) throw_reply_error(reply, "GetObject");
  const auto length = reply.headers.find("content-length");
  if (length != reply.headers.end() && std::to_string(written) != length->second)
    throw https_transfer::NetworkError("The download ended after " + std::to_string(written) +
                                       " of " + length->second + " bytes");
}

}  // namespace orv::s3_client
