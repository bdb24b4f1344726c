// The viewer program with stand-in plotting modules, for tests of the program itself.
// Each stand-in writes which module it is; a record may ask it to fail or to open a window.
#include <memory>

#include "core/error.h"
#include "figures/widgets/figure_window.h"
#include "viewer/quillmere.h"

namespace {

using orv::ConsoleWriter;
using orv::Record;

orv::quillmere::PlotFunction stand_in(const std::string& module) {
  return [module](const Record& results, const ConsoleWriter& write) {
    if (module == "turbojet_ab_plotting" && !results.contains("F_total")) {
      write("No results available to plot. Run analysis first.\n");
      return;
    }
    write(module + " plots " + std::to_string(results.size()) + " keys\n");
    if (results.contains("fake_raise")) throw orv::KeyError("'F_total'");
    if (results.contains("fake_window")) {
      auto& registry = orv::figures::FigureRegistry::instance();
      registry.add(std::make_shared<orv::figures::Figure>(
          orv::figures::FigureOptions{.window_title = module}));
      write("window open\n");
      registry.show_all_and_wait();
      write("windows closed\n");
    }
  };
}

}  // namespace

int main(int argc, char** argv) {
  const orv::quillmere::Plotters plotters = {
      {"Turbofan", stand_in("turbofan_plotting")},
      {"Turbojet", stand_in("turbojet_plotting")},
      {"Turbojet with Afterburner", stand_in("turbojet_ab_plotting")},
      {"Turboprop", stand_in("turboprop_plotting")},
  };
  return orv::quillmere::run_program(argc, argv, plotters);
}
