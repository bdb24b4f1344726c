// Value types shared by the four gas-property modules.
#pragma once

namespace orv {

// Standard-atmosphere state, in this order.
struct IsaResult {
  double T;    // Static temperature [K].
  double a;    // Speed of sound [m/s].
  double P;    // Static pressure [Pa].
  double rho;  // Density [kg/m³].
};

// Gas properties at one temperature, in this order.
struct GasProperties {
  double cp;     // Specific heat at constant pressure [J/(kg·K)].
  double gamma;  // Ratio of specific heats [-].
};

// Ratios across a normal shock (x ahead of it, y behind it).
struct NormalShockResult {
  double My;          // Mach number behind the shock [-].
  double Py_Px;       // Static pressure ratio [-].
  double Ty_Tx;       // Static temperature ratio [-].
  double rho_y_rhox;  // Density ratio [-].
  double Pt_ratio;    // Total-pressure ratio Pt_y/Pt_x [-].
  double P0y_Px;      // Total pressure behind over static pressure ahead [-].
};

}  // namespace orv
