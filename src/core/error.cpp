// Error kinds and traces.
#include "core/error.h"

#include <new>

namespace orv {

namespace {
// Keeps a stack of context texts per thread, copies it into each Error as it is built, and renders
// errors as kind, message and trace.
thread_local std::vector<std::string> t_frames;
}

// The copy has to be made here: unwinding destroys the guards and pops their frames before an
// outer handler runs.
Error::Error(const std::string& message) : std::runtime_error(message), frames_(t_frames) {}

ContextFrame::ContextFrame(std::string text) { t_frames.push_back(std::move(text)); }
ContextFrame::~ContextFrame() { t_frames.pop_back(); }

std::string error_kind(const std::exception& e) {
  if (const auto* oe = dynamic_cast<const Error*>(&e)) return oe->kind();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  return "RuntimeError";
}

std::string trace(const std::exception& e) {
  std::string out = "Traceback (most recent call last):\n";
  // A foreign exception carries no frames, so its trace is just the heading and the last line.
  if (const auto* oe = dynamic_cast<const Error*>(&e)) {
    for (const auto& f : oe->frames()) out += "  " + f + "\n";
  }
  out += error_kind(e);
  const std::string message = e.what();
  if (!message.empty()) out += ": " + message;
  out += "\n";
  return out;
}

std::string error_block(const std::string& title, const std::exception& e) {
  return title + error_kind(e) + ": " + e.what() + "\n" + trace(e) + "\n--------------------\n";
}

}  // namespace orv
