// Renders every turbofan and turboprop figure of a default run (and of one-Mach and
// one-altitude sweeps) to PNG files in a folder: render_fan_prop_figures <folder>.
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <string>

#include "figures/render.h"
#include "plot_model.h"
#include "plotting/turbofan_plotting.h"
#include "plotting/turboprop_plotting.h"
#include "solvers/default_inputs.h"

using namespace orv;
using namespace orv::plot_model_test;

namespace {

// Numbers the files from 1 in figure order, for example turbofan_1.png, and prints each path with
// its window title. The count restarts on each call, so two calls with the same prefix and folder
// would overwrite each other's files.
void save_all(const Figures& figs, const QString& folder, const std::string& prefix) {
  int n = 0;
  for (const auto& f : figs) {
    const std::string path = folder.toStdString() + "/" + prefix + "_" + std::to_string(++n) + ".png";
    figures::save_figure(*f, path);
    std::printf("%s  %s\n", path.c_str(), f->window_title.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before fonts and text can be used, so it is made before any
  // figure is built or saved.
  QGuiApplication app(argc, argv);
  // Without an argument the images go to figures_png under the current directory.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("figures_png");
  QDir().mkpath(folder);
  const ConsoleWriter print = [](const std::string& s) { std::fputs(s.c_str(), stdout); };
  // The solver is called directly to keep the sweep of its default inputs; turbofan_record would
  // replace it.
  const Record fan = turbofan_engine_calculations::run_analysis(solver_defaults::turbofan(), {});
  save_all(turbofan_plotting::build_figures(fan, print), folder, "turbofan");
  save_all(turbofan_plotting::build_figures(turbofan_record(kSingleMach), print), folder, "turbofan_mach");
  const Record prop = turboprop_engine_calculations::run_analysis(solver_defaults::turboprop(), {});
  save_all(turboprop_plotting::build_figures(prop, print), folder, "turboprop");
  save_all(turboprop_plotting::build_figures(turboprop_record(kSingleAlt), print), folder, "turboprop_alt");
  return 0;
}
