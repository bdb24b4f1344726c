// Posted calls and guarded bodies.
#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <string>

#include "core/error.h"
#include "core/log.h"

namespace orv::ui {

// Writes escaped errors to the error log under a heading, and queues calls for the thread of a Qt
// object, where each runs inside guarded().
void report_escaped(std::string_view heading, const std::exception& e) {
  log::err(std::string(heading) + ":\n" + trace(e));
}

void report_escaped(std::string_view heading) {
  log::err(std::string(heading) + ": unknown error\n");
}

void post_to_ui(std::function<void()> fn, QObject* context) {
  QObject* receiver = context ? context : QCoreApplication::instance();
  // With neither a context nor an application object the call is dropped.
  if (!receiver) return;
  QMetaObject::invokeMethod(
      receiver, [fn = std::move(fn)] { guarded("Error in a posted call", fn); },
      Qt::QueuedConnection);
}

}  // namespace orv::ui
