// Reaching the user-interface thread from workers, and keeping errors inside slots and timers.
#pragma once

#include <exception>
#include <functional>
#include <string_view>

class QObject;

namespace orv::ui {

// Prints "<heading>:\n<trace>" for an error that escaped a slot, timer or posted call.
void report_escaped(std::string_view heading, const std::exception& e);
void report_escaped(std::string_view heading);  // an error that is no std::exception

// Runs `body`; an error that escapes it is reported on standard error behind `heading`
// ("Error in Run Analysis") and goes no further.
template <class F>
void guarded(std::string_view heading, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    report_escaped(heading, e);
  } catch (...) {
    report_escaped(heading);
  }
}

// Runs `fn` later on the user-interface thread. Safe from any thread: posts of one thread run
// in the order they were made. Without `context` the application object receives the call;
// with one, the call is dropped when `context` is gone by then. No exception leaves the call.
void post_to_ui(std::function<void()> fn, QObject* context = nullptr);

}  // namespace orv::ui
