// Figures of an afterburning turbojet run: engine performance, the five station property
// figures and the variable nozzle geometry. A failed run's record is refused with a console line.
#pragma once

#include <memory>
#include <vector>

#include "core/record.h"
#include "figures/figure.h"

namespace orv::turbojet_ab_plotting {

// Every figure of a results record, built and not shown (in no registry); console lines as
// the plot run prints them, up to the show.
std::vector<std::shared_ptr<figures::Figure>> build_figures(
    const Record& results, const ConsoleWriter& console_writer_callback);

// Builds the figures, opens a window for each through FigureRegistry and returns when the user
// has closed them all (at once when none was opened). An error that the run does not report
// itself passes to the caller before any window opens.
void plot_all_results(const Record& results, const ConsoleWriter& console_writer_callback);

}  // namespace orv::turbojet_ab_plotting
