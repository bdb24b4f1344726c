// HTTPS requests on libcurl: certificate verification on, https only, no redirects, and
// time-outs so that a stalled or trickling exchange ends on its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace orv::https_transfer {

// A failed exchange: no connection, a refused certificate, a time-out, a cut-off reply.
class NetworkError : public OSError {
 public:
  using OSError::OSError;
};

// Slowest transfer allowed: one that stays below `bytes_per_s` for `seconds` on end fails,
// a stall among them. Waiting for the reply counts, so `seconds` is also the longest wait
// for it.
struct SpeedLimit {
  long bytes_per_s = 1;
  long seconds = 15;
};

// Least average rate over a moving window: once `seconds` have passed since the request
// began, every span of `seconds` must bring at least `bytes` (or what is left of a reply of
// stated length), so that bursts with long pauses between them cannot pass. Off when either
// is 0.
struct LeastRate {
  long long bytes = 0;
  long seconds = 0;
};

// "1024 bytes per second for 30 seconds", "32768 bytes in 30 seconds".
std::string rate_text(const SpeedLimit& limit);
std::string rate_text(const LeastRate& least);

// A reply that came slower than a speed limit or least rate allows; `what` names it in the
// text, which names the rate.
class TooSlowError : public NetworkError {
 public:
  explicit TooSlowError(std::string rate, const std::string& what = "The reply")
      : NetworkError(what + " was slower than " + rate), rate_(std::move(rate)) {}
  const std::string& rate() const noexcept { return rate_; }

 private:
  std::string rate_;
};

// When a whole exchange must have ended; max() for no limit beyond the time-outs.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline NO_DEADLINE = Deadline::max();

// A deadline `ms` milliseconds from now.
inline Deadline deadline_in(long long ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// A transfer that was stopped on its stop token.
class StoppedError : public NetworkError {
 public:
  StoppedError() : NetworkError("The transfer was stopped") {}
};

// Longest time between two looks of the progress callback at a running transfer, whether
// data arrives or not (its stop token, its least rate) [ms].
inline constexpr int POLL_MS = 100;

// Most bytes of a reply body kept in memory when no sink takes it: credential replies and
// error texts [bytes].
inline constexpr std::size_t MAX_REPLY_BYTES = 8192;

struct Options {
  std::string ca_file;              // certificate authorities to trust; empty: the system's
  long connect_timeout_s = 15;      // to connect and finish the secure handshake [s]
  SpeedLimit slowest;               // the slowest reply taken
  LeastRate least;                  // the least average rate of the reply body
  Deadline deadline = NO_DEADLINE;  // end of the whole exchange
  std::size_t max_body_bytes = MAX_REPLY_BYTES;
};

struct Request {
  std::string method = "GET";  // "GET", "HEAD" or "POST" (a POST sends an empty body)
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Reply {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;                            // empty when a sink took the body
};

// Receives each piece of the reply body; false stops the transfer (a NetworkError follows;
// the sink's owner names the cause).
using BodySink = std::function<bool(const char* data, std::size_t size)>;

// Sends the request and returns the reply, whatever its status. With `sink`, the body of a
// 2xx reply goes there piece by piece instead of into Reply::body. The body of an error
// reply is cut after max_body_bytes; a 2xx body longer than that without a sink is a
// NetworkError. A stop requested on `stop` ends the transfer at once (a StoppedError), also
// while it waits for the server; so does the deadline passing (a NetworkError).
// NetworkError when the exchange fails or a reply with a stated length ends short;
// TooSlowError when it falls below the speed limit or the least rate.
Reply perform(const Request& request, const Options& options, const BodySink& sink = {},
              std::stop_token stop = {});

}  // namespace orv::https_transfer
