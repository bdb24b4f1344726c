// "Generate Nozzle" of the analysis windows: one nozzle tool per window, raised when open.
#include <exception>

#include "core/error.h"
#include "core/log.h"
#include "windows/analysis_window_base.h"

namespace orv::windows {

void AnalysisWindowBase::generate_nozzle_callback() {
  // The four windows word this refusal alike.
  if (refuse_without_results("Run an analysis before generating a nozzle.",
                             "Nozzle generation failed: No analysis results available.\n")) {
    return;
  }
  open_nozzle_tool();
}

void AnalysisWindowBase::open_nozzle_tool() {
  if (nozzle_window_) {
    // It keeps the results it was opened with.
    nozzle_window_->show();
    nozzle_window_->raise();
    nozzle_window_->activateWindow();
    return;
  }
  QPointer<AnalysisWindowBase> self(this);
  nozzle::NozzleHost host{[self](const std::string& message) {
                            if (self) self->write_to_console(message);
                          },
                          [self](const std::string& message, const std::string& color_code) {
                            if (self) self->_update_status(message, color_code);
                          }};
  try {
    if (QWidget* tool =
            nozzle::open_tool(variant_.nozzle_variant(), this, std::move(host), results_)) {
      nozzle_window_ = tool;
    }
  } catch (const std::exception& e) {
    // A tool that cannot be built is reported like any error escaping a command.
    log::err(trace(e));
  }
}

}  // namespace orv::windows
