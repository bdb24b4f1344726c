// The turbofan analysis window and its launcher.
#pragma once

#include <QWidget>

#include "windows/analysis_window_base.h"

namespace orv::windows {

// The window's table: the 31 turbofan inputs, their defaults, texts and rules. `solver` is the
// turbofan cycle solver unless another is given (tests).
WindowVariant turbofan_variant(Solver solver = {});

class TurbofanAnalysisApp : public AnalysisWindowBase {
  Q_OBJECT

 public:
  // `master`: the owning window (the main window, or a standalone root), or none.
  explicit TurbofanAnalysisApp(QWidget* master = nullptr,
                               AnalysisCompleteCallback on_analysis_complete_callback = {},
                               Solver solver = {});
};

// Opens a turbofan window over `master_window` and returns at once; without a master, runs it
// standalone with a root window of its own and returns when both are closed.
void launch_turbofan_analysis_gui(QWidget* master_window = nullptr,
                                  AnalysisCompleteCallback on_analysis_complete_callback = {});

}  // namespace orv::windows
