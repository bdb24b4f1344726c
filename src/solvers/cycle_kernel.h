// Gas-dynamics kernel shared by the four cycle solvers: console texts, checked operations,
// the choked-throat area and the station Mach solve.
#pragma once

#include <string>

#include "core/record.h"

namespace orv::cycle_kernel {

// --- Console ---

// Hands console texts to the caller's writer; an empty writer means no console.
class Console {
 public:
  explicit Console(const ConsoleWriter& writer) : writer_(&writer) {}
  void operator()(const std::string& text) const { write_console(*writer_, text); }
  bool enabled() const { return static_cast<bool>(*writer_); }

 private:
  const ConsoleWriter* writer_;
};

}  // namespace orv::cycle_kernel
