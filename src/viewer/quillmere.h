// The plot viewer program: reads one results file, shows its engine type's figures, deletes the
// file and logs failures beside it.
#pragma once

#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/record.h"

namespace orv::quillmere {

// Draws every figure of a results record and returns when the user has closed them all.
using PlotFunction =
    std::function<void(const Record& results, const ConsoleWriter& console_writer_callback)>;

// Engine type tag -> its plotting, in the order the tags are compared.
using Plotters = std::vector<std::pair<std::string, PlotFunction>>;

// Name of the failure log, written in the folder of the results file.
inline constexpr const char* ERROR_LOG_NAME = "quillmere_error.log";
// Only files whose name starts so are ever deleted.
inline constexpr const char* RESULTS_FILE_PREFIX = "orv_results_";

// An interrupt or termination request: not an ordinary error, so it is never logged; it leaves
// launch_plots after the clean-up.
class Interrupted : public std::exception {
 public:
  explicit Interrupted(int signal_number);
  int signal_number() const noexcept { return signal_; }
  const char* kind() const noexcept;
  const char* what() const noexcept override;

 private:
  int signal_;
};

// The whole work of the program for one command line (`args[0]` is the program): reads the
// file at args[1], calls the plotting of its `analyzer_type`, logs an ordinary failure to
// ERROR_LOG_NAME beside the file and deletes the file. Lines go to `out`, each followed by a
// line end. Throws when the log cannot be written and on an interrupt, after the clean-up.
void launch_plots(const std::vector<std::string>& args, const Plotters& plotters,
                  std::ostream& out);

// main() of the program: binds missing standard streams to the null device, turns an
// interrupt (SIGINT) or termination request (SIGTERM, or SIGHUP unless it was ignored from
// the start) into Interrupted (open figure windows are closed), makes the application object
// before the first plotting runs, calls launch_plots and returns the exit status: 0 when it
// returns, 1 when an error leaves it (its trace on standard error).
int run_program(int argc, char** argv, const Plotters& plotters);

}  // namespace orv::quillmere
