// Cooperative cancellation of long computations between their steps.
#pragma once

#include <stop_token>

namespace orv {

// Thrown when a stop was requested; deliberately not a std::exception, so that handlers
// that turn errors into messages or failure records let it pass.
struct RunCancelled {};

inline void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw RunCancelled{};
}

}  // namespace orv
