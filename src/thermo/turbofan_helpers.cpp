// Standard atmosphere and gas properties for the turbofan cycle and the mission simulator.
#include "thermo/turbofan_helpers.h"

#include "thermo/gas_tables.h"

namespace orv::turbofan_helpers {

namespace {

// Binds the shared atmosphere and interpolation to one gas constant and two windows of the
// property curve. The tables are fixed at compile time; the atmosphere is built on first use.
constexpr auto kAirTable =
    gas_tables::make_table<15>(200.0, 1000.0, gas_tables::Rows::all, gas_tables::kAirFallback);
// Meets the air table at 1000 K. Below that the lookup holds this first row, so 900 K gives cp
// 1142 and gamma 1.336.
constexpr auto kHotTable = gas_tables::make_table<16>(1000.0, 2500.0, gas_tables::Rows::hundreds,
                                                      gas_tables::kHotFallback);

const gas_tables::StandardAtmosphere& atmosphere() {
  static const gas_tables::StandardAtmosphere model(R_GAS, GAMMA_AIR_STD,
                                                    gas_tables::NanAltitude::sea_level);
  return model;
}

}  // namespace

IsaResult isa_atmosphere(double alt_m) { return atmosphere()(alt_m); }

GasProperties get_cp_gamma_air(double T) { return gas_tables::lookup(kAirTable, T); }

GasProperties get_cp_gamma_hot(double T) { return gas_tables::lookup(kHotTable, T); }

}  // namespace orv::turbofan_helpers
