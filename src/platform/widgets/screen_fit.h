// Top-level windows that open within the available area of their screen, frame included.
#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

namespace orv::screen_fit {

// The frame margins the window manager gives `window`; until it is framed, those of another
// framed window of the program, else an estimate from the style.
QMargins frame_margins(const QWidget* window);

// `wanted` [px], bounded by the available area of the window's screen less `frame`.
QSize fitted_size(const QWidget* window, QSize wanted, const QMargins& frame);

// Sizes `window` to fitted_size() for its frame margins; once it is `placed` (by the window
// manager), moves its frame within the available area too, by the least shift. A maximised
// or full-screen window is left as it is.
void fit_to_screen(QWidget* window, QSize wanted, bool placed);

// Fits `window` at `wanted` [px] (its size where the screen has room) when it is first shown,
// and again once the window manager has framed and placed it; later shows keep what the user
// made of it.
void fit_when_shown(QWidget* window, QSize wanted);

}  // namespace orv::screen_fit
