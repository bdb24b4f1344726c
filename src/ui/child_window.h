// Window flags of a tool window opened over a master window.
#pragma once

#include <QWidget>

namespace orv::ui {

// A window with a master stays in front of it: X11 is told the transient parent of dialog-type
// windows only, so such a window is a non-modal dialog that keeps the buttons of a main window.
// Without a master it is a plain top-level window.
inline Qt::WindowFlags child_window_flags(const QWidget* master) {
  if (!master) return Qt::Window;
  return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
         Qt::WindowCloseButtonHint;
}

}  // namespace orv::ui
