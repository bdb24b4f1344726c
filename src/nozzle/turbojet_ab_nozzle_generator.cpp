// Nozzle tool of the afterburning turbojet.
#include "nozzle/turbojet_ab_nozzle_generator.h"

namespace orv::turbojet_ab_nozzle_generator {

nozzle::NozzleVariant variant() {
  nozzle::NozzleVariant v;
  v.window_title = "AB Nozzle Geometry Generator";
  v.size = {450, 350};
  v.heading = "Select Flight Condition";
  v.inlet_label = "Inlet Area (A6): ";
  v.throat_label = "Req. Throat Area (A*): ";
  v.exit_label = "Req. Exit Area (Ae): ";
  v.figure_2d = v.title_2d = [](const std::string&) { return "After-Burner Nozzle 2D Profile"; };
  v.figure_3d = v.title_3d = [](const std::string&) { return "After-Burner Nozzle 3D Surface"; };
  v.file_prefix = [](const std::string&) { return "turbojet_ab_nozzle_"; };
  v.areas = [](const Record& r, std::size_t i, std::size_t j, const std::string&) {
    nozzle_geometry::Areas a;
    // Station 6, the nozzle inlet: its area ratio as the run used it, times the capture area.
    a.A_in = r.record("Design_AxA0_Ratios_Used").number(std::int64_t{6}) *
             r.number("Final_A0_Engine_Scaled");
    a.A_t = nozzle_geometry::grid_cell(r, "A_throat_calc", i, j);
    a.A_e = nozzle_geometry::grid_cell(r, "A_exit_calc", i, j);
    return a;
  };
  return v;
}

}  // namespace orv::turbojet_ab_nozzle_generator
