// The turbojet analysis window and its launcher.
#pragma once

#include <QWidget>

#include "windows/analysis_window_base.h"

namespace orv::windows {

// The window's table: the 28 turbojet inputs, their defaults, texts and rules. `solver` is the
// turbojet cycle solver unless another is given (tests).
WindowVariant turbojet_variant(Solver solver = {});

// The engine block ("frame_engine") of the turbojet, which the afterburning window shows too.
FormSection turbojet_engine_section();

class TurbojetAnalysisApp : public AnalysisWindowBase {
  Q_OBJECT

 public:
  // `master`: the owning window (the main window, or a standalone root), or none.
  explicit TurbojetAnalysisApp(QWidget* master = nullptr,
                               AnalysisCompleteCallback on_analysis_complete_callback = {},
                               Solver solver = {});
};

// Opens a turbojet window over `master_window` and returns at once; without a master, runs it
// standalone with a root window of its own and returns when both are closed.
void launch_turbojet_analysis_gui(QWidget* master_window = nullptr,
                                  AnalysisCompleteCallback on_analysis_complete_callback = {});

}  // namespace orv::windows
