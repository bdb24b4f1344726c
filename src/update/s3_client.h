// A small Amazon S3 client: whole-object read, object size and streamed download, each
// request signed with Signature Version 4 and the session token of temporary credentials.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "update/https_transfer.h"
#include "update/sigv4.h"

namespace orv::s3_client {

// A request that Amazon S3 refused, with the reply's status and error code ("NoSuchKey").
class S3Error : public OSError {
 public:
  S3Error(long status, std::string code, const std::string& message)
      : OSError(message), status_(status), code_(std::move(code)) {}
  long status() const noexcept { return status_; }
  const std::string& code() const noexcept { return code_; }

 private:
  long status_;
  std::string code_;
};

// Where requests go. An empty endpoint means the bucket's own host,
// https://<bucket>.s3.<region>.amazonaws.com; an endpoint "https://host:port" is addressed
// path-style, https://host:port/<bucket>/<key>.
struct Endpoint {
  std::string url;
  https_transfer::Options transfer;
};

class S3Client {
 public:
  S3Client(std::string region, sigv4::Credentials credentials, Endpoint endpoint = {});

  // Each request ends by `deadline` at the latest (and by the endpoint's own), and at once
  // on a stop on `stop` (https_transfer::StoppedError).

  // The whole object; NetworkError when it is longer than `max_bytes`, TooSlowError below
  // the endpoint's speed limit.
  std::string get_object(const std::string& bucket, const std::string& key, std::size_t max_bytes,
                         https_transfer::Deadline deadline = https_transfer::NO_DEADLINE,
                         std::stop_token stop = {}) const;
  // The object's size [bytes].
  std::int64_t head_object(const std::string& bucket, const std::string& key,
                           https_transfer::Deadline deadline = https_transfer::NO_DEADLINE,
                           std::stop_token stop = {}) const;
  // Streams the object into `path` (an existing empty file, or a new one), calling
  // `callback` with the bytes written since its previous call; the transfer is held to
  // `slowest` instead of the endpoint's speed limit, and to the least rate `least`. S3Error
  // or NetworkError on failure, also when fewer bytes arrive than the reply announced, and
  // when more than `max_bytes` arrive (the transfer stops there); TooSlowError below the
  // speed limit or the least rate. No file is left after a failure. A stop on `stop` ends it at once
  // (https_transfer::StoppedError).
  void download_file(const std::string& bucket, const std::string& key, const std::string& path,
                     std::int64_t max_bytes, const std::function<void(std::int64_t)>& callback,
                     const https_transfer::SpeedLimit& slowest,
                     const https_transfer::LeastRate& least,
                     https_transfer::Deadline deadline = https_transfer::NO_DEADLINE,
                     std::stop_token stop = {}) const;

 private:
  https_transfer::Reply send(const std::string& method, const std::string& bucket,
                             const std::string& key, https_transfer::Deadline deadline,
                             const https_transfer::BodySink& sink = {}, std::stop_token stop = {},
                             const https_transfer::SpeedLimit* slowest = nullptr,
                             const https_transfer::LeastRate* least = nullptr) const;

  std::string region_;
  sigv4::Credentials credentials_;
  Endpoint endpoint_;
};

}  // namespace orv::s3_client
