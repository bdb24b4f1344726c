// The afterburning turbojet analysis window and its launcher.
#pragma once

#include <QWidget>

#include <functional>
#include <stop_token>

#include "windows/analysis_window_base.h"

namespace orv::windows {

// The afterburning cycle solver as the window calls it: inputs record, station number → slot
// map, slot count, console writer and stop token in; the results record, or a record holding
// `error`, out.
using TurbojetABSolver = std::function<Record(
    const Record& params_from_gui, const Record& st_idx_map_definition, int num_stations_definition,
    const ConsoleWriter& logger_callback, std::stop_token stop)>;

// The window's table: the 36 afterburning inputs, their defaults, texts and rules. `solver` is
// the afterburning cycle solver unless another is given (tests).
WindowVariant turbojet_ab_variant(TurbojetABSolver solver = {});

class TurbojetABAnalysisApp : public AnalysisWindowBase {
  Q_OBJECT

 public:
  // `master`: the owning window (the main window, or a standalone root), or none.
  explicit TurbojetABAnalysisApp(QWidget* master = nullptr,
                                 AnalysisCompleteCallback on_analysis_complete_callback = {},
                                 TurbojetABSolver solver = {});
};

// Opens an afterburning turbojet window over `master_window` and returns at once; without a
// master, runs it standalone with a root window of its own and returns when both are closed.
void launch_turbojet_ab_analysis_gui(QWidget* master_window = nullptr,
                                     AnalysisCompleteCallback on_analysis_complete_callback = {});

}  // namespace orv::windows
