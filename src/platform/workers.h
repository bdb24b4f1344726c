// Process-wide registry of worker threads; main joins them after the event loop ends.
#pragma once

#include <cstddef>
#include <functional>

namespace orv::workers {

// Starts `body` on a new std::jthread kept in the registry. The body must not touch widgets;
// an exception that escapes it is printed to standard error and ends only that thread.
void start(std::function<void()> body);

// Joins every registered worker, including workers started while joining. Call it on the
// user-interface thread after the event loop has ended (and from test fixtures).
void join_all();

// Number of registered workers that have not finished yet.
std::size_t running();

}  // namespace orv::workers
