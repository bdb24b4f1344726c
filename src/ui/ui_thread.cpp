// Posted calls and guarded bodies.
#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <iostream>

#include "core/error.h"

namespace orv::ui {

void report_escaped(std::string_view heading, const std::exception& e) {
  std::cerr << heading << ":\n" << trace(e);
  std::cerr.flush();
}

void report_escaped(std::string_view heading) {
  std::cerr << heading << ": unknown error\n";
  std::cerr.flush();
}

void post_to_ui(std::function<void()> fn, QObject* context) {
  QObject* receiver = context ? context : QCoreApplication::instance();
  if (!receiver) return;
  QMetaObject::invokeMethod(
      receiver, [fn = std::move(fn)] { guarded("Error in a posted call", fn); },
      Qt::QueuedConnection);
}

}  // namespace orv::ui
