// Quillmere, the plot viewer: shows the figures of one results file and deletes it.
#include "platform/program_start.h"
#include "plotting/turbofan_plotting.h"
#include "plotting/turbojet_ab_plotting.h"
#include "plotting/turbojet_plotting.h"
#include "plotting/turboprop_plotting.h"
#include "viewer/quillmere.h"

int main(int argc, char** argv) {
  orv::platform::start_program();
  const orv::quillmere::Plotters plotters = {
      {"Turbofan", orv::turbofan_plotting::plot_all_results},
      {"Turbojet", orv::turbojet_plotting::plot_all_results},
      {"Turbojet with Afterburner", orv::turbojet_ab_plotting::plot_all_results},
      {"Turboprop", orv::turboprop_plotting::plot_all_results},
  };
  return orv::quillmere::run_program(argc, argv, plotters);
}
