// What the libraries print to standard output and standard error, through one replaceable sink.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace orv::log {

enum class Stream { Out, Err };

// Receives each text as it was written (a line keeps its own "\n"). Called under the log's
// lock, on whichever thread wrote.
using Sink = std::function<void(Stream stream, std::string_view text)>;

// Writes `text` as it is to standard output or standard error (or the sink in force) and
// flushes. Any thread.
void out(std::string_view text);
void err(std::string_view text);

// Sends everything written through out() and err() to `sink` while it lives; the sink in
// force before comes back when it ends. Replacements nest.
class ScopedSink {
 public:
  explicit ScopedSink(Sink sink);
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  Sink previous_;
};

// Collects what is written while it lives, standard output and standard error apart.
class Capture {
 public:
  Capture();
  std::string out() const;
  std::string err() const;

 private:
  mutable std::mutex mutex_;
  std::string out_, err_;
  ScopedSink sink_;  // last: installed once the texts exist, removed before they go
};

}  // namespace orv::log
