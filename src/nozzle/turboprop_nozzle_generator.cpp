// Nozzle tool of the turboprop.
#include "nozzle/turboprop_nozzle_generator.h"

namespace orv::turboprop_nozzle_generator {

// Fills in the NozzleVariant of the turboprop: window texts, and an areas callback that reads one
// flight point from the results. There is a single nozzle, so the callbacks ignore the type they
// are given.
nozzle::NozzleVariant variant() {
  nozzle::NozzleVariant v;
  v.window_title = "Turboprop Core Nozzle Geometry";
  v.size = {450, 350};
  v.heading = "Select Flight Condition";
  v.inlet_label = "Inlet Area (A5): ";
  v.throat_label = "Throat Area (At): ";
  v.exit_label = "Exit Area (A_exit): ";
  v.figure_2d = v.title_2d = [](const std::string&) { return "Turboprop Core Nozzle 2D Profile"; };
  v.figure_3d = v.title_3d = [](const std::string&) { return "Turboprop Core Nozzle 3D Surface"; };
  v.file_prefix = [](const std::string&) { return "turboprop_nozzle_"; };
  v.areas = [](const Record& r, std::size_t i, std::size_t j, const std::string&) {
    nozzle_geometry::Areas a;
    // One number for the whole run, while throat and exit change with [i, j] and throw IndexError
    // outside their grids.
    a.A_in = r.record("Areas").number("A5");
    a.A_t = nozzle_geometry::grid_cell(r, "A_core_throat_calc", i, j);
    a.A_e = nozzle_geometry::grid_cell(r, "A_core_exit_calc", i, j);
    return a;
  };
  return v;
}

}  // namespace orv::turboprop_nozzle_generator
