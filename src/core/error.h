// Error kinds of the program and the trace that renders an error with its context.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

// Base of every error the program raises; kind() is the text that messages show.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);
  virtual const char* kind() const noexcept = 0;
  // Context frames active when the error was raised, outermost first.
  const std::vector<std::string>& frames() const noexcept { return frames_; }

 private:
  std::vector<std::string> frames_;
};

#define ORV_DECLARE_ERROR_OF(Name, Base)                         \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    const char* kind() const noexcept override { return #Name; } \
  };
#define ORV_DECLARE_ERROR(Name) ORV_DECLARE_ERROR_OF(Name, Error)

ORV_DECLARE_ERROR(ValueError)
ORV_DECLARE_ERROR(KeyError)
ORV_DECLARE_ERROR(IndexError)
ORV_DECLARE_ERROR(TypeError)
ORV_DECLARE_ERROR(ZeroDivisionError)
ORV_DECLARE_ERROR(OverflowError)
ORV_DECLARE_ERROR(OSError)
// The two causes of a failed file operation that callers tell apart; both are OSErrors.
ORV_DECLARE_ERROR_OF(FileNotFoundError, OSError)
ORV_DECLARE_ERROR_OF(PermissionError, OSError)
ORV_DECLARE_ERROR(RuntimeError)

#undef ORV_DECLARE_ERROR
#undef ORV_DECLARE_ERROR_OF

// Adds a context frame ("in run_analysis", "while reading 'x.xlsx'") for errors raised
// on this thread while the guard lives.
class ContextFrame {
 public:
  explicit ContextFrame(std::string text);
  ~ContextFrame();
  ContextFrame(const ContextFrame&) = delete;
  ContextFrame& operator=(const ContextFrame&) = delete;
};

// Kind text of any exception: the orv kind, or "RuntimeError" for foreign exceptions
// ("MemoryError" for std::bad_alloc).
std::string error_kind(const std::exception& e);

// Multi-line diagnostic: "Traceback (most recent call last):", one line per context
// frame, then "<kind>: <message>". Ends in "\n".
std::string trace(const std::exception& e);

// Console block of a failed report or export: `title`, "<kind>: <message>", the trace and a
// closing rule.
std::string error_block(const std::string& title, const std::exception& e);

}  // namespace orv
