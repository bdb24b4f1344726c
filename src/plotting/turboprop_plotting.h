// Figures of a turboprop run: performance overview, thrust components, the five station
// property figures (six stations on a 2 x 3 grid) and the core nozzle geometry.
#pragma once

#include <memory>
#include <vector>

#include "core/record.h"
#include "figures/figure.h"

namespace orv::turboprop_plotting {

// Every figure of a results record, built and not shown (in no registry); console lines as
// the plot run prints them before its show. A missing key or a drawing error outside the
// station figures passes to the caller.
std::vector<std::shared_ptr<figures::Figure>> build_figures(
    const Record& results, const ConsoleWriter& console_writer_callback);

// Builds the figures, opens a window for each through FigureRegistry (replacing an open window
// of the same title), returns when the user has closed them all (at once when none was
// opened) and then writes the completion line. GUI thread only.
void plot_all_results(const Record& results, const ConsoleWriter& console_writer_callback);

}  // namespace orv::turboprop_plotting
