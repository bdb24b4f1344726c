// Exit-flow properties, the jet, fan and NOx models and the envelope sweep.
#include "noise/noise_models.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "solvers/engine_layout.h"
#include "thermo/cycle_kernel.h"

namespace orv::noise_models {

namespace {

// Stands for "no value" throughout: the grids start filled with it and the models return it for
// inputs they cannot use, so a gap in the envelope needs no separate flag.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Acoustic efficiency of the eighth-power law.
constexpr double kJetK = 3e-05;
// Share of the fan stream's kinetic-energy flux that is radiated.
constexpr double kFanK = 0.0005;
// Emission-index scale [g/kg], reference pressure [Pa], pressure exponent, temperature scale [K].
constexpr double kNoxA = 0.025;
constexpr double kNoxPRef = 101325.0;
constexpr double kNoxPExp = 0.4;
constexpr double kNoxTScale = 450.0;
// Ratio of specific heats of the ambient speed of sound.
constexpr double kGammaAmbient = 1.4;

using cycle_kernel::checked_sqrt;

// Raises an error when a finite argument overflows, which for a double happens just above 709.78.
// An infinite argument is passed through and gives infinity without an error.
double checked_exp(double x) {
  const double r = std::exp(x);
  if (std::isinf(r) && std::isfinite(x)) throw OverflowError("math range error");
  return r;
}

// A zero argument would give minus infinity and a level of plus infinity at the observer; it is
// raised as an error instead.
double checked_log10(double x) {
  if (x == 0.0) throw ValueError("math domain error");
  return std::log10(x);
}

// 10·log10(4π·d²): the spreading over a sphere of radius `distance` [dB].
double spreading_db(double distance) {
  // Squaring makes the sign of the distance irrelevant. At 100 m the sphere has about 125664 m²,
  // which is 50.99 dB, and each doubling of the distance adds 6.02 dB. A distance of 0 ends in the
  // ValueError of checked_log10.
  const double d2 = cycle_kernel::checked_pow(distance, 2.0);
  return 10.0 * checked_log10(4.0 * std::numbers::pi * d2);
}

// Level at the observer [dB] of an acoustic power [W]; NaN when the power is not positive.
double level_at_observer(double P_acoustic, double distance) {
  // Returns before the logarithm and before the spreading term, so a silent source gives NaN even
  // at a distance of 0, where a positive power would throw.
  if (P_acoustic <= 0.0) return kNaN;
  const double SWL = 10.0 * std::log10(P_acoustic / P_REF);
  return SWL - spreading_db(distance);
}

bool all_finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// --- Exit-flow properties ---

std::vector<std::string> ExitProperties::keys() const {
  // "valid" is always listed, whatever its value; the other names follow in this fixed order, and
  // only when they were filled. After a read that failed halfway, the list shows how far fill got.
  std::vector<std::string> k{"valid"};
  const std::pair<const char*, const std::optional<double>*> entries[] = {
      {"T_amb", &T_amb},
      {"P_amb", &P_amb},
      {"rho_amb", &rho_amb},
      {"a_amb", &a_amb},
      {"A_jet", &A_jet},
      {"V_jet", &V_jet},
      {"rho_jet", &rho_jet},
      {"mdot_fan", &mdot_fan},
      {"fpr", &fpr},
      {"V_fan", &V_fan},
      {"T_combustor", &T_combustor},
      {"P_combustor", &P_combustor},
      {"mdot_fuel", &mdot_fuel}};
  for (const auto& [name, value] : entries)
    if (value->has_value()) k.emplace_back(name);
  return k;
}

// Maps the engine tag to the station indices and the exit-area key that fill reads. A tag that
// matches none of the four returns the default EngineSlots. Engines without a fan stream carry 0
// as the bypass slot, which is read only when `fan` is set.
EngineSlots engine_slots(std::string_view analyzer_type) {
  namespace el = engine_layout;
  EngineSlots s;
  if (analyzer_type == el::kTurbofan.type_tag) {
    s = {true,
         true,
         el::slot(el::kTurbofan, 9),
         el::slot(el::kTurbofan, 5),
         el::slot(el::kTurbofan, 8),
         "A_core_exit_calc"};
  } else if (analyzer_type == el::kTurboprop.type_tag) {
    s = {true,
         false,
         el::slot(el::kTurboprop, 5),
         el::slot(el::kTurboprop, 3),
         0,
         "A_core_exit_calc"};
  } else if (analyzer_type == el::kTurbojet.type_tag) {
    s = {true, false, el::slot(el::kTurbojet, 6), el::slot(el::kTurbojet, 4), 0, "A_exit_calc"};
  } else if (analyzer_type == el::kTurbojetAb.type_tag) {
    s = {true, false, el::slot(el::kTurbojetAb, 7), el::slot(el::kTurbojetAb, 4), 0, "A_exit_calc"};
  }
  return s;
}

// Looks everything up once for the whole sweep but throws nothing for a missing entry: each error
// is stored and raised again only when a point needs that value. A missing FPR therefore matters
// to a turbofan alone. The reader keeps pointers into `results`, which must outlive it.
ExitFlowReader::ExitFlowReader(const Record& results, std::string analyzer_type)
    : results_(results), slots_(engine_slots(analyzer_type)) {
  const Record* params = nullptr;
  try {
    params = &results.record("input_parameters");
  } catch (const Error&) {
    params_error_ = std::current_exception();
  }
  if (params != nullptr) {
    // "eta_nozz" wins when both names are present. With neither, eta_nozzle_ keeps the default of
    // its member and no error is stored.
    const char* eta_key = params->contains("eta_nozz")     ? "eta_nozz"
                          : params->contains("eta_nozzle") ? "eta_nozzle"
                                                           : nullptr;
    if (eta_key != nullptr) {
      try {
        eta_nozzle_ = params->number(eta_key);
      } catch (const Error&) {
        eta_error_ = std::current_exception();
      }
    }
    try {
      fpr_ = params->number("FPR");
    } catch (const Error&) {
      fpr_error_ = std::current_exception();
    }
  }
  Ts_ = source("Ts");
  Ps_ = source("Ps");
  Gamma_ = source("Gamma");
  M_ = source("M");
  Tt_ = source("Tt");
  Pt_ = source("Pt");
  if (slots_.known) A_jet_ = source(slots_.exit_area_key);
  ma_bypass_ = source("ma_bypass");
  // "mdot_f_main" takes precedence over "mf". Having neither is no error; fill then sets the fuel
  // flow to NaN.
  if (results.contains("mdot_f_main")) {
    fuel_ = source("mdot_f_main");
    has_fuel_ = true;
  } else if (results.contains("mf")) {
    fuel_ = source("mf");
    has_fuel_ = true;
  }
}

// Ends with exactly one of the two fields set, the array or the error, and cell relies on that
// when it dereferences the array.
ExitFlowReader::Source ExitFlowReader::source(std::string_view key) const {
  Source s;
  try {
    s.array = &results_.array(std::string(key));
  } catch (const Error&) {
    s.error = std::current_exception();
  }
  return s;
}

namespace {

// The index is unsigned, so the upper bound is the only one to test. The axis must exist, which is
// why check_dims runs first.
void check_index(const Array& a, std::size_t axis, std::size_t index) {
  if (index >= a.shape()[axis]) {
    throw IndexError(fmt::format("index {} is out of bounds for axis {} with size {}", index, axis,
                                 a.shape()[axis]));
  }
}

// Too few dimensions is an IndexError and too many a TypeError, since the element would then be a
// sub-array and no number. Both count as unreadable in ExitFlowReader::at.
void check_dims(const Array& a, std::size_t indexed) {
  if (a.ndim() < indexed) {
    throw IndexError(
        fmt::format("too many indices for array: array is {}-dimensional, but {} "
                    "were indexed",
                    a.ndim(), indexed));
  }
  if (a.ndim() > indexed) {
    throw TypeError(fmt::format("a {}-dimensional array indexed with {} indices is no number",
                                a.ndim(), indexed));
  }
}

}  // namespace

double ExitFlowReader::cell(const Source& s, std::size_t i, std::size_t j) const {
  // Raises the lookup error kept by the constructor, now for this one point.
  if (s.error) std::rethrow_exception(s.error);
  const Array& a = *s.array;
  check_dims(a, 2);
  check_index(a, 0, i);
  check_index(a, 1, j);
  return a(i, j);
}

double ExitFlowReader::cell(const Source& s, std::size_t i, std::size_t j, std::size_t k) const {
  if (s.error) std::rethrow_exception(s.error);
  const Array& a = *s.array;
  check_dims(a, 3);
  check_index(a, 0, i);
  check_index(a, 1, j);
  check_index(a, 2, k);
  return a(i, j, k);
}

// Fills the fields in order and sets `valid` last, so an error on the way leaves the earlier
// fields set and the point not valid.
void ExitFlowReader::fill(ExitProperties& props, std::size_t i, std::size_t j) const {
  const double T_amb = cell(Ts_, i, j, 0);
  props.T_amb = T_amb;
  const double P_amb = cell(Ps_, i, j, 0);
  props.P_amb = P_amb;
  // A temperature that is not positive gives zero density and zero speed of sound instead of a
  // division by zero; calculate_jet_noise then returns NaN because of the zero speed of sound.
  props.rho_amb = T_amb > 0 ? P_amb / (R_GAS * T_amb) : 0.0;
  props.a_amb = T_amb > 0 ? checked_sqrt(kGammaAmbient * R_GAS * T_amb) : 0.0;

  // Without known stations only the ambient state can be read. The point still counts as valid,
  // and the remaining fields stay empty.
  if (!slots_.known) {
    props.valid = true;
    return;
  }
  props.A_jet = cell(A_jet_, i, j);

  const std::size_t jet = slots_.jet_exit;
  const double gamma_jet = cell(Gamma_, i, j, jet);
  const double Ts_jet = cell(Ts_, i, j, jet);
  const double Ps_jet = cell(Ps_, i, j, jet);
  const double M_jet = cell(M_, i, j, jet);
  const double V_exit_ideal = M_jet * checked_sqrt(gamma_jet * R_GAS * Ts_jet);
  if (eta_error_) std::rethrow_exception(eta_error_);
  // The efficiency applies to kinetic energy, so the speed scales with its square root: 0.81 turns
  // an ideal 600 m/s into 540 m/s. The bypass stream below uses the same factor.
  const double eta_factor = checked_sqrt(eta_nozzle_);
  props.V_jet = V_exit_ideal * eta_factor;
  props.rho_jet = Ts_jet > 0 ? Ps_jet / (R_GAS * Ts_jet) : 0.0;

  if (slots_.fan) {
    const std::size_t fan = slots_.bypass_exit;
    props.mdot_fan = cell(ma_bypass_, i, j);
    if (fpr_error_) std::rethrow_exception(fpr_error_);
    // The dereference holds because `at` has already thrown if the parameters are missing, and the
    // line above if FPR could not be read.
    props.fpr = *fpr_;
    const double gamma_fan = cell(Gamma_, i, j, fan);
    const double Ts_fan = cell(Ts_, i, j, fan);
    const double M_fan = cell(M_, i, j, fan);
    const double V_exit_bypass_ideal = M_fan * checked_sqrt(gamma_fan * R_GAS * Ts_fan);
    props.V_fan = V_exit_bypass_ideal * eta_factor;
  }

  props.T_combustor = cell(Tt_, i, j, slots_.comb_exit);
  props.P_combustor = cell(Pt_, i, j, slots_.comb_exit);
  if (has_fuel_) {
    props.mdot_fuel = cell(fuel_, i, j);
  } else {
    // Only the NOx results are lost: calculate_nox returns NaN for both, while the noise of the
    // point is still computed. The warning is logged for each point that gets here.
    props.mdot_fuel = kNaN;
    log::out(
        "Warning: Could not find fuel flow key ('mf' or 'mdot_f_main') for NOx "
        "calculation.\n");
  }
  props.valid = true;
}

ExitProperties ExitFlowReader::at(std::size_t i_alt, std::size_t j_mach) const {
  ExitProperties props;
  // Stands outside the try block on purpose of effect: a missing "input_parameters" record ends
  // the run, even when its error is a KeyError that would otherwise mark just one point.
  if (params_error_) std::rethrow_exception(params_error_);
  try {
    fill(props, i_alt, j_mach);
  } catch (const Error& e) {
    // Only a missing key, an index outside an array or a value of the wrong kind marks the
    // point unreadable; anything else ends the run.
    const bool unreadable = dynamic_cast<const KeyError*>(&e) != nullptr ||
                            dynamic_cast<const IndexError*>(&e) != nullptr ||
                            dynamic_cast<const TypeError*>(&e) != nullptr;
    // Rethrows the same exception object, so the type of the error survives.
    if (!unreadable) throw;
    props.valid = false;
    log::out(fmt::format("Could not extract properties for point ({}, {}): {}\n", i_alt, j_mach,
                         e.what()));
  }
  return props;
}

// --- Models ---

double calculate_jet_noise(double V_jet, double A_jet, double rho_jet, double rho_amb, double a_amb,
                           double distance) {
  if (!all_finite({V_jet, A_jet, rho_jet, rho_amb, a_amb, distance})) return kNaN;
  // Also covers the zero density that fill sets together with a zero speed of sound, before the
  // ratio below divides by it.
  if (a_amb <= 0) return kNaN;
  const double density_ratio = rho_jet / rho_amb;
  // With the eighth power, doubling the jet speed raises the level by 24.08 dB. For V_jet and
  // a_amb both 340 m/s, an area of 1 m² and both densities 1.225 kg/m³, the power is about 1444 W.
  const double P_acoustic = kJetK * rho_amb * (std::pow(V_jet, 8.0) / std::pow(a_amb, 5.0)) *
                            A_jet * std::pow(density_ratio, 2.0);
  return level_at_observer(P_acoustic, distance);
}

double calculate_fan_noise(double V_fan, double mdot_fan, double fpr, double distance) {
  if (!all_finite({V_fan, mdot_fan, fpr, distance})) return kNaN;
  if (mdot_fan <= 0) return kNaN;
  const double excess = fpr - 1.0;
  // A fan pressure ratio below 1 has no real power of 1.5, and the error ends the sweep. A ratio
  // of exactly 1 gives zero power and so a NaN level.
  if (excess < 0) throw ValueError("negative number cannot be raised to a fractional power");
  // For 100 kg/s at 300 m/s and a pressure ratio of 1.6 this is 4500 · 0.4648, about 2091 W.
  const double P_acoustic = kFanK * mdot_fan * std::pow(V_fan, 2.0) * std::pow(excess, 1.5);
  return level_at_observer(P_acoustic, distance);
}

NoxResult calculate_nox(double P_combustor, double T_combustor, double mdot_fuel) {
  if (!all_finite({P_combustor, T_combustor, mdot_fuel})) return {kNaN, kNaN};
  if (mdot_fuel < 0) return {kNaN, kNaN};
  const double ei_nox =
      kNoxA * std::pow(P_combustor / kNoxPRef, kNoxPExp) * checked_exp(T_combustor / kNoxTScale);
  return {ei_nox, ei_nox * mdot_fuel};
}

double total_level(double jet_oaspl, double fan_oaspl) {
  // Without a usable fan level the total is the jet level, NaN included. A missing jet level makes
  // the total NaN even when the fan level is known.
  if (!std::isfinite(jet_oaspl) || !std::isfinite(fan_oaspl)) return jet_oaspl;
  // Levels add as powers, not as decibels: 90 and 90 give 93.01 dB, 90 and 80 give 90.41 dB.
  return 10.0 * std::log10(cycle_kernel::checked_pow(10.0, jet_oaspl / 10.0) +
                           cycle_kernel::checked_pow(10.0, fan_oaspl / 10.0));
}

// --- Envelope ---

NoiseGrids::NoiseGrids(std::size_t n_alt, std::size_t n_mach)
    : jet_noise_oaspl({n_alt, n_mach}, kNaN),
      fan_noise_oaspl(jet_noise_oaspl.shape(), kNaN),
      total_noise_oaspl(jet_noise_oaspl.shape(), kNaN),
      ei_nox(jet_noise_oaspl.shape(), kNaN),
      nox_flow_rate(jet_noise_oaspl.shape(), kNaN) {}

// Writes straight into `grids`, which must already have the shape of the sweep. An error partway
// leaves the earlier points filled, so a caller that needs all or nothing passes a fresh object.
void envelope_analysis(const Record& results, const std::string& analyzer_type, double distance,
                       NoiseGrids& grids) {
  const std::size_t n_alt = results.array("Alt_vec").size();
  const std::size_t n_mach = results.array("Mach_vec").size();
  const ExitFlowReader reader(results, analyzer_type);
  const bool turbofan = analyzer_type == engine_layout::kTurbofan.type_tag;
  for (std::size_t i = 0; i < n_alt; ++i) {
    for (std::size_t j = 0; j < n_mach; ++j) {
      const ExitProperties props = reader.at(i, j);
      // Skipping keeps whatever the grids held, which is NaN for newly constructed ones.
      if (!props.valid) continue;
      // Fields that were not filled count as 0. A zero jet speed gives zero power and hence a NaN
      // level, not a level of 0 dB.
      const double jet_oaspl = calculate_jet_noise(
          props.V_jet.value_or(0), props.A_jet.value_or(0), props.rho_jet.value_or(0),
          props.rho_amb.value_or(0), props.a_amb.value_or(0), distance);
      grids.jet_noise_oaspl(i, j) = jet_oaspl;
      double fan_oaspl = kNaN;
      if (turbofan) {
        fan_oaspl = calculate_fan_noise(props.V_fan.value_or(0), props.mdot_fan.value_or(0),
                                        props.fpr.value_or(1), distance);
      }
      grids.fan_noise_oaspl(i, j) = fan_oaspl;
      grids.total_noise_oaspl(i, j) = total_level(jet_oaspl, fan_oaspl);
      const NoxResult nox =
          calculate_nox(props.P_combustor.value_or(0), props.T_combustor.value_or(0),
                        props.mdot_fuel.value_or(0));
      grids.ei_nox(i, j) = nox.ei_nox;
      grids.nox_flow_rate(i, j) = nox.nox_flow;
    }
  }
}

// Checks only that the text is a number, not its range.
double parse_distance(const std::string& text) {
  const std::optional<double> d = text::parse_float(text);
  if (!d) throw ValueError("could not convert string to float: '" + text + "'");
  return *d;
}

std::size_t nearest_index(const Array& axis, double value) {
  if (axis.size() == 0) throw ValueError("attempt to get argmin of an empty sequence");
  std::size_t best = 0;
  double best_diff = std::abs(axis(0) - value);
  // The comparison is strict, so a tie keeps the lower index: for the axis 0, 5000, 10000 and the
  // value 7500 the result is 1. A NaN difference is taken at once and stops the search, so a NaN
  // value returns index 0.
  for (std::size_t k = 0; k < axis.size() && !std::isnan(best_diff); ++k) {
    const double diff = std::abs(axis(k) - value);
    if (std::isnan(diff) || diff < best_diff) {
      best = k;
      best_diff = diff;
    }
  }
  return best;
}

std::vector<std::pair<std::string, std::string>> design_point_rows(const Record& results,
                                                                   const NoiseGrids& grids) {
  // The design point need not lie on the grid: the rows show the nearest altitude and the nearest
  // Mach number, chosen independently and without interpolation.
  const Record& p = results.record("input_parameters");
  const std::size_t i = nearest_index(results.array("Alt_vec"), p.number("alt_des"));
  const std::size_t j = nearest_index(results.array("Mach_vec"), p.number("mach_des"));
  const double fan = grids.fan_noise_oaspl(i, j);
  return {
      {"Total Noise (dB)", text::fixed(grids.total_noise_oaspl(i, j), 2)},
      {"Jet Noise (dB)", text::fixed(grids.jet_noise_oaspl(i, j), 2)},
      {"Fan Noise (dB)", std::isfinite(fan) ? text::fixed(fan, 2) : "N/A"},
      {"EI_NOx (g/kg fuel)", text::fixed(grids.ei_nox(i, j), 3)},
      {"NOx Flow (g/s)", text::fixed(grids.nox_flow_rate(i, j), 3)},
  };
}

}  // namespace orv::noise_models
