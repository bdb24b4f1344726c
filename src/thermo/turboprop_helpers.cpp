// Standard atmosphere and gas properties for the turboprop cycle.
#include "thermo/turboprop_helpers.h"

#include "thermo/gas_tables.h"

namespace orv::turboprop_helpers {

namespace {

// Builds two gas property tables at compile time, one for air and one for hot gas, and answers
// each property query from the matching one, while altitude queries go to a single shared
// atmosphere model.
constexpr auto kAirTable =
    gas_tables::make_table<15>(200.0, 1000.0, gas_tables::Rows::all, gas_tables::kAirFallback);
constexpr auto kHotTable =
    gas_tables::make_table<20>(600.0, 2500.0, gas_tables::Rows::hundreds, gas_tables::kHotFallback);

const gas_tables::StandardAtmosphere& atmosphere() {
  // Constructed once, on the first call, even when several threads arrive together.
  static const gas_tables::StandardAtmosphere model(R_GAS, 1.4, gas_tables::NanAltitude::raise);
  return model;
}

}  // namespace

IsaResult isa_atmosphere(double alt_m) { return atmosphere()(alt_m); }

GasProperties get_cp_gamma_air(double T_input) { return gas_tables::lookup(kAirTable, T_input); }

GasProperties get_cp_gamma_hot(double T_input) { return gas_tables::lookup(kHotTable, T_input); }

}  // namespace orv::turboprop_helpers
