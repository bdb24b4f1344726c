// Nozzle tool of the turbofan.
#include "nozzle/turbofan_nozzle_generator.h"

namespace orv::turbofan_nozzle_generator {

// Fills in the NozzleVariant of the turbofan: window texts, and callbacks that take the nozzle
// type chosen by the user. The areas callback reads flight point [i, j] from the results, and its
// branch on the type must match the one in file_prefix: "Core" is the core nozzle, any other text
// the bypass nozzle.
nozzle::NozzleVariant variant() {
  nozzle::NozzleVariant v;
  v.window_title = "Nozzle Geometry Generator";
  v.size = {450, 400};
  v.heading = "Nozzle Selection";
  v.nozzle_choice = true;
  v.inlet_label = "Inlet Area (A_in): ";
  v.throat_label = "Throat Area (A_t): ";
  v.exit_label = "Exit Area (A_e): ";
  v.figure_2d = [](const std::string& type) { return "Nozzle 2D Profile (" + type + ")"; };
  v.title_2d = [](const std::string& type) { return type + " Nozzle 2D Profile"; };
  v.figure_3d = [](const std::string& type) { return "Nozzle 3D Surface (" + type + ")"; };
  v.title_3d = [](const std::string& type) { return type + " Nozzle 3D Surface"; };
  v.file_prefix = [](const std::string& type) {
    return type == "Core" ? std::string("core_nozzle_") : std::string("bypass_nozzle_");
  };
  v.areas = [](const Record& r, std::size_t i, std::size_t j, const std::string& type) {
    using nozzle_geometry::grid_cell;
    nozzle_geometry::Areas a;
    if (type == "Core") {
      a.A_in = r.record("Areas").number("A6");
      a.A_t = grid_cell(r, "A_core_throat_calc", i, j);
      a.A_e = grid_cell(r, "A_core_exit_calc", i, j);
    } else {
      // The fan inlet's share of the bypass stream at this point.
      const double core = grid_cell(r, "ma_core", i, j);
      const double bypass = grid_cell(r, "ma_bypass", i, j);
      // With ma_core 20 and ma_bypass 100 the share is 100 / 120 = 0.833 of A1. It changes with
      // the flight point, unlike the core inlet A6. If both flows are 0 the result is NaN, which
      // usable reports as false.
      a.A_in = r.record("Areas").number("A1") * (bypass / (core + bypass));
      a.A_t = grid_cell(r, "A_bypass_throat_calc", i, j);
      a.A_e = grid_cell(r, "A_bypass_exit_calc", i, j);
    }
    return a;
  };
  return v;
}

}  // namespace orv::turbofan_nozzle_generator
