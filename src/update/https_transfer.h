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

// A reply that came slower than its speed limit allows; `what` names it in the text.
class TooSlowError : public NetworkError {
 public:
  explicit TooSlowError(const SpeedLimit& limit, const std::string& what = "The reply")
      : NetworkError(what + " was slower than " + std::to_string(limit.bytes_per_s) +
                     " bytes per second for " + std::to_string(limit.seconds) +
                     (limit.seconds == 1 ? " second" : " seconds")),
        limit_(limit) {}
  const SpeedLimit& limit() const noexcept { return limit_; }

 private:
  SpeedLimit limit_;
};

// When a whole exchange must have ended; max() for no limit beyond the time-outs.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline NO_DEADLINE = Deadline::max();

// A deadline `ms` milliseconds from now.
inline Deadline deadline_in(long long ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Most bytes of a reply body kept in memory when no sink takes it: credential replies and
// error texts [bytes].
inline constexpr std::size_t MAX_REPLY_BYTES = 8192;

struct Options {
  std::string ca_file;              // certificate authorities to trust; empty: the system's
  long connect_timeout_s = 15;      // to connect and finish the secure handshake [s]
  SpeedLimit slowest;               // the slowest reply taken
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
// NetworkError. A stop requested on `stop`, or the deadline passing, ends the transfer.
// NetworkError when the exchange fails or a reply with a stated length ends short;
// TooSlowError when it falls below the speed limit.
Reply perform(const Request& request, const Options& options, const BodySink& sink = {},
              std::stop_token stop = {});

}  // namespace orv::https_transfer
