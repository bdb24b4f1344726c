// Figures of a turbofan run: engine performance, the five station property figures (eight
// stations on a 2 x 4 grid) and the nozzle area ratios for ideal expansion.
#pragma once

#include <memory>
#include <vector>

#include "core/record.h"
#include "figures/figure.h"

namespace orv::turbofan_plotting {

// Every figure of a results record, built and not shown (in no registry); console lines as
// the plot run prints them. A missing key, or an error the run does not report itself,
// passes to the caller.
std::vector<std::shared_ptr<figures::Figure>> build_figures(
    const Record& results, const ConsoleWriter& console_writer_callback);

// Builds the figures, opens a window for each through FigureRegistry (replacing an open window
// of the same title) and returns when the user has closed them all (at once when none was
// opened). GUI thread only.
void plot_all_results(const Record& results, const ConsoleWriter& console_writer_callback);

}  // namespace orv::turbofan_plotting
