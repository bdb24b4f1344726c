// The process-wide log sink: standard output and error unless a test replaced it.
#include "core/log.h"

#include <iostream>
#include <utility>

namespace orv::log {

namespace {

// Routes every text through write(), which hands it to the current sink or, when that is empty, to
// a standard stream. One mutex guards both the writing and the replacement of the sink, so texts
// from several threads do not mix.
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

Sink& current_sink() {
  static Sink sink;  // empty: the standard streams
  return sink;
}

void write(Stream stream, std::string_view text) {
  // The lock is held during the sink's call and is not recursive, so a sink must not call out() or
  // err().
  std::lock_guard lock(sink_mutex());
  if (const Sink& sink = current_sink()) {
    sink(stream, text);
    return;
  }
  std::ostream& os = stream == Stream::Out ? std::cout : std::cerr;
  os << text;
  os.flush();
}

}  // namespace

void out(std::string_view text) { write(Stream::Out, text); }
void err(std::string_view text) { write(Stream::Err, text); }

ScopedSink::ScopedSink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  previous_ = std::exchange(current_sink(), std::move(sink));
}

ScopedSink::~ScopedSink() {
  std::lock_guard lock(sink_mutex());
  current_sink() = std::move(previous_);
}

Capture::Capture()
    : sink_([this](Stream stream, std::string_view text) {
        // Readers of a Capture do not take the log's lock, so the texts need their own.
        std::lock_guard lock(mutex_);
        (stream == Stream::Out ? out_ : err_).append(text);
      }) {}

std::string Capture::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Capture::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

}  // namespace orv::log
