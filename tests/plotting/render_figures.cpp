// Renders every figure of the plot runs of the four engine types to PNG files, for the
// windows' default sweeps and for one-line sweeps: render_figures <folder>.
#include <QGuiApplication>

#include <filesystem>
#include <iostream>

#include "figures/render.h"
#include "plotting/records.h"
#include "plotting/turbofan_plotting.h"
#include "plotting/turbojet_ab_plotting.h"
#include "plotting/turbojet_plotting.h"
#include "plotting/turboprop_plotting.h"

int main(int argc, char** argv) {
  // Checked before the Qt application is made, so the usage message appears even where no display
  // is available.
  if (argc != 2) {
    std::cerr << "usage: render_figures <folder>\n";
    return 2;
  }
  QGuiApplication app(argc, argv);
  namespace fs = std::filesystem;
  using orv::plotting_test::Sweep;
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  const auto print = [](const std::string& s) { std::cout << s; };
  // The engines have separate sweeps within a case because their Mach ranges differ: in the grid
  // case the turboprop stops at 0.7 while the afterburning turbojet runs to 1.5.
  struct Case {
    const char* name;
    Sweep tj, ab, fan, prop;
  };
  // "grid" varies both quantities, "alt" holds Mach number and "mach" holds altitude. A held
  // quantity has equal start and end but keeps a nonzero step, as in 0.8, 0.8, 0.1.
  const Case cases[] = {
      {"grid",
       {0.5, 1.2, 0.05, 0, 12000, 1000},
       {0.6, 1.5, 0.1, 0, 12000, 2000},
       {0.3, 0.85, 0.05, 0, 12000, 500},
       {0.1, 0.7, 0.05, 0, 10000, 500}},
      {"alt",
       {0.8, 0.8, 0.1, 0, 12000, 1000},
       {0.8, 0.8, 0.1, 0, 12000, 2000},
       {0.8, 0.8, 0.05, 0, 12000, 500},
       {0.5, 0.5, 0.05, 0, 10000, 500}},
      {"mach",
       {0.5, 1.2, 0.05, 10000, 10000, 1000},
       {0.6, 1.5, 0.1, 11000, 11000, 2000},
       {0.3, 0.85, 0.05, 10000, 10000, 500},
       {0.1, 0.7, 0.05, 3000, 3000, 500}},
  };
  for (const Case& c : cases) {
    // Generic in `figs` so that it takes whatever list build_figures returns. It captures the
    // current case by reference, so the case name enters the file name.
    const auto save = [&](const char* engine, const auto& figs) {
      // The count restarts for each engine and case. Engine and case are both in the name, as in
      // turbojet-grid-1.png, so the restarted numbers do not collide.
      int n = 0;
      for (const auto& fig : figs) {
        const fs::path file =
            dir / (std::string(engine) + "-" + c.name + "-" + std::to_string(++n) + ".png");
        orv::figures::save_figure(*fig, file.string());
        std::cout << file.string() << "  " << fig->window_title << "\n";
      }
    };
    save("turbojet",
         orv::turbojet_plotting::build_figures(orv::plotting_test::turbojet_record(c.tj), print));
    save("turbojet_ab", orv::turbojet_ab_plotting::build_figures(
                            orv::plotting_test::turbojet_ab_record(c.ab), print));
    save("turbofan",
         orv::turbofan_plotting::build_figures(orv::plotting_test::turbofan_record(c.fan), print));
    save("turboprop", orv::turboprop_plotting::build_figures(
                          orv::plotting_test::turboprop_record(c.prop), print));
  }
  return 0;
}
