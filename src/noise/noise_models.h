// Jet-noise, fan-noise and NOx estimates over an engine analysis' flight envelope: the
// exit-flow properties of a grid point, the three per-point models, the envelope sweep and
// the design-point table. Headless; the noise and emissions window drives it.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.h"

namespace orv::noise_models {

// Reference sound power [W].
inline constexpr double P_REF = 1e-12;
// Specific gas constant of air [J/(kg·K)].
inline constexpr double R_GAS = 287.058;
// Nozzle velocity efficiency when the inputs give none.
inline constexpr double DEFAULT_ETA_NOZZLE = 0.98;

// --- Exit-flow properties of one grid point ---

// What the models need of one point. An entry is empty when its step was not reached or
// does not apply to the engine type; the caller reads absent entries with defaults.
struct ExitProperties {
  bool valid = false;
  std::optional<double> T_amb;        // ambient static temperature [K]
  std::optional<double> P_amb;        // ambient static pressure [Pa]
  std::optional<double> rho_amb;      // ambient density [kg/m³]
  std::optional<double> a_amb;        // ambient speed of sound [m/s]
  std::optional<double> A_jet;        // jet exit area [m²]
  std::optional<double> V_jet;        // jet exit velocity [m/s]
  std::optional<double> rho_jet;      // jet exit density [kg/m³]
  std::optional<double> mdot_fan;     // bypass air flow [kg/s]
  std::optional<double> fpr;          // fan pressure ratio
  std::optional<double> V_fan;        // fan jet exit velocity [m/s]
  std::optional<double> T_combustor;  // combustor exit total temperature [K]
  std::optional<double> P_combustor;  // combustor exit total pressure [Pa]
  std::optional<double> mdot_fuel;    // fuel flow [kg/s]

  // Names of the entries present, "valid" first, in the order above.
  std::vector<std::string> keys() const;
};

// Station slots of an engine type; `known` is false for a tag of none of the four engines.
struct EngineSlots {
  bool known = false;
  bool fan = false;             // a bypass stream (turbofan)
  std::size_t jet_exit = 0;     // jet nozzle exit
  std::size_t comb_exit = 0;    // combustor exit (turbine inlet)
  std::size_t bypass_exit = 0;  // bypass nozzle exit (turbofan)
  std::string exit_area_key;    // the [altitude, Mach] jet exit-area grid
};
EngineSlots engine_slots(std::string_view analyzer_type);

// Reads the exit-flow properties of the points of one results record. The record's values
// are located once; a missing or unreadable one fails at the point that reads it, as the
// point-by-point reading would.
class ExitFlowReader {
 public:
  ExitFlowReader(const Record& results, std::string analyzer_type);

  // The point [i_alt, j_mach]. A missing key, an index outside an array or a value of the
  // wrong kind prints "Could not extract properties for point (i, j): <error>" and returns
  // the entries read so far with `valid` false; other errors (a square root of a negative,
  // a record without input_parameters) are thrown.
  ExitProperties at(std::size_t i_alt, std::size_t j_mach) const;

 private:
  struct Source {
    const Array* array = nullptr;
    std::exception_ptr error;  // raised when the value is read
  };
  Source source(std::string_view key) const;
  double cell(const Source& s, std::size_t i, std::size_t j) const;
  double cell(const Source& s, std::size_t i, std::size_t j, std::size_t k) const;
  void fill(ExitProperties& props, std::size_t i, std::size_t j) const;

  const Record& results_;
  EngineSlots slots_;
  std::exception_ptr params_error_;
  double eta_nozzle_ = DEFAULT_ETA_NOZZLE;
  std::exception_ptr eta_error_;
  std::optional<double> fpr_;
  std::exception_ptr fpr_error_;
  Source Ts_, Ps_, Gamma_, M_, Tt_, Pt_, A_jet_, ma_bypass_, fuel_;
  bool has_fuel_ = false;
};

// --- The three models ---

// Far-field jet mixing noise (eighth-power law with a squared density ratio) at `distance`
// [dB]; NaN for inputs it cannot evaluate. Throws for a distance whose square leaves the
// double range.
double calculate_jet_noise(double V_jet, double A_jet, double rho_jet, double rho_amb, double a_amb,
                           double distance);
// Fan-stream noise at `distance` [dB]; NaN for inputs it cannot evaluate. Throws ValueError
// for a fan pressure ratio below 1, and as the jet model for the distance.
double calculate_fan_noise(double V_fan, double mdot_fan, double fpr, double distance);

struct NoxResult {
  double ei_nox;    // emission index [g/kg fuel]
  double nox_flow;  // NOx flow [g/s]
};
// NOx of the combustor; (NaN, NaN) for inputs it cannot evaluate. Throws OverflowError when
// the temperature's exponential overflows.
NoxResult calculate_nox(double P_combustor, double T_combustor, double mdot_fuel);

// Energy sum of two levels [dB] where both are finite; the jet level otherwise.
double total_level(double jet_oaspl, double fan_oaspl);

// --- Envelope ---

// The five metric grids [altitude, Mach], NaN where nothing was computed.
struct NoiseGrids {
  Array jet_noise_oaspl;    // [dB]
  Array fan_noise_oaspl;    // [dB], NaN but for turbofans
  Array total_noise_oaspl;  // [dB]
  Array ei_nox;             // [g/kg fuel]
  Array nox_flow_rate;      // [g/s]

  NoiseGrids() = default;
  NoiseGrids(std::size_t n_alt, std::size_t n_mach);
};

// Evaluates every valid point of the results' sweep into `grids` (points that are not valid
// keep their cells). Throws on the first error the reader or a model lets through.
void envelope_analysis(const Record& results, const std::string& analyzer_type, double distance,
                       NoiseGrids& grids);

// The observer distance as typed [m]: a number with blanks around it, "inf" or "nan" included.
// Throws ValueError "could not convert string to float: '<text>'".
double parse_distance(const std::string& text);

// Index of the entry of `axis` nearest to `value` (the lowest on a tie). Throws ValueError for
// an empty axis.
std::size_t nearest_index(const Array& axis, double value);

// The design-point table: (name, value text) rows at the grid point nearest to the inputs'
// design altitude and Mach.
std::vector<std::pair<std::string, std::string>> design_point_rows(const Record& results,
                                                                   const NoiseGrids& grids);

}  // namespace orv::noise_models
