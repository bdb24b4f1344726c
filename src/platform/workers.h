// Process-wide registry of worker threads; main stops and joins them after the event loop ends.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace orv::workers {

// Starts `body` on a new std::jthread kept in the registry. The body must not touch widgets;
// an exception that escapes it is printed to standard error and ends only that thread.
void start(std::function<void()> body);

// As above, for a body that ends early once a stop is requested on its token. Returns the
// thread's stop source, so that the owner (a window that closes) can request the stop.
std::stop_source start(std::function<void(std::stop_token)> body);

// Joins every registered worker, including workers started while joining. Call it on the
// user-interface thread after the event loop has ended (and from test fixtures).
void join_all();

// Requests a stop of every registered worker, then joins them all, also workers started
// meanwhile. What main calls when the program ends.
void stop_and_join_all();

// Number of registered workers that have not finished yet.
std::size_t running();

}  // namespace orv::workers
