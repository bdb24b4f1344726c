// Breguet range for jet aircraft from the range panel's six entries.
#include "shell/range_calculator.h"

#include <cmath>
#include <limits>

#include "core/text.h"

namespace orv::range_calculator {

namespace {

// Turns six entry texts into a jet's cruise range and holds the captions and factors for switching
// the panel between SI and Imperial. calculate parses the texts, brings them to SI, checks them,
// computes in SI alone and converts only the finished results for display. Bad input comes back as
// a report with a box text, not as an exception. The functions keep no state between calls; kRows
// is the constant table behind si_caption and unit_conversion_map.
struct UnitRow {
  const char* key;
  const char* si;
  const char* imperial;
  double factor;  // 0: none
};

// Panel order. fuel_gallons has a caption but no unit entry.
constexpr UnitRow kRows[] = {
    {"cruise_v", "Cruise Velocity (m/s):", "Cruise Velocity (ft/s):", 3.28084},
    {"tsfc", "TSFC (kg/N·h):", "TSFC (lb/lbf·h):", 9.80665},
    {"fuel_gallons", "Gallons of Fuel:", nullptr, 0.0},
    {"weight_empty_kg", "Aircraft Empty Weight (kg):", "Aircraft Empty Weight (lbs):", 2.20462},
    {"lift_n", "Cruise Lift (N):", "Cruise Lift (lbf):", 0.224809},
    {"drag_n", "Cruise Drag (N):", "Cruise Drag (lbf):", 0.224809},
    {"fuel_weight_kg", "Fuel Weight (kg):", "Fuel Weight (lbs):", 0.0},
    {"gtow_kg", "Gross Takeoff Weight (kg):", "Gross Takeoff Weight (lbs):", 0.0},
    {"final_weight_kg", "Final (Empty) Weight (kg):", "Final (Empty) Weight (lbs):", 0.0},
    {"range_km", "Max Range (km):", "Max Range (miles):", 0.0},
    {"range_nm", "Max Range (NM):", "Max Range (NM):", 0.0},
};

constexpr double KG_TO_LB = 2.20462;
constexpr double KM_TO_MILES = 0.621371;

// With `labels_error` set, all result labels read "Error"; without it the list stays empty, which
// leaves the results on the panel as they were.
RangeReport input_error(const std::string& text, bool labels_error) {
  RangeReport r;
  r.box_title = "Input Error";
  r.box_text = text;
  if (labels_error) r.labels.assign(RESULT_KEYS.size(), "Error");
  return r;
}

}  // namespace

std::string si_caption(const std::string& key) {
  for (const auto& row : kRows) {
    if (key == row.key) return row.si;
  }
  // An unknown key gives an empty caption, not an error.
  return {};
}

Record unit_conversion_map() {
  Record map;
  for (const auto& row : kRows) {
    // A null Imperial caption marks a key without units, so fuel_gallons gets no entry at all. A
    // factor of 0.0 keeps the captions but leaves out "factor", as for the result rows.
    if (!row.imperial) continue;
    Record entry;
    entry.set("SI", std::string(row.si));
    entry.set("Imperial", std::string(row.imperial));
    if (row.factor != 0.0) entry.set("factor", row.factor);
    map.set(std::string(row.key), std::move(entry));
  }
  return map;
}

RangeReport calculate(const std::array<std::string, 6>& entry_texts,
                      const std::string& unit_system) {
  const bool imperial = unit_system == "Imperial";
  std::array<double, 6> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto parsed = text::parse_float(entry_texts[i]);
    if (!parsed) return input_error("Please enter valid numbers for all fields.", true);
    v[i] = *parsed;
  }
  double V_cruise_si = v[0], tsfc_si = v[1], fuel_gallons = v[2], weight_empty_si = v[3],
         lift_si = v[4], drag_si = v[5];
  // Fuel is entered in gallons in both systems and is not converted. The divisors repeat the
  // factors in kRows and must change together with them, or an entry converted by the unit switch
  // would no longer mean the same quantity: 328.084 ft/s / 3.28084 = 100 m/s.
  if (imperial) {
    V_cruise_si /= 3.28084;
    tsfc_si /= 9.80665;
    weight_empty_si /= 2.20462;
    lift_si /= 0.224809;
    drag_si /= 0.224809;
  }
  // Infinity and not-a-number are no valid inputs: they would run through the
  // positivity check and show as "inf" or "nan" results.
  for (double x : {V_cruise_si, tsfc_si, fuel_gallons, weight_empty_si, lift_si, drag_si}) {
    if (!std::isfinite(x)) return input_error("Please enter valid numbers for all fields.", true);
  }
  // Past this check drag and empty weight are above zero, so the quotients and the logarithm below
  // are defined.
  for (double x : {V_cruise_si, tsfc_si, fuel_gallons, weight_empty_si, lift_si, drag_si}) {
    if (x <= 0) return input_error("All input values must be positive.", false);
  }

  const double fuel_liters = fuel_gallons * GALLONS_TO_LITERS;
  const double fuel_weight_kg = fuel_liters * JET_A1_DENSITY_KG_PER_L;
  const double gtow_kg = weight_empty_si + fuel_weight_kg;
  const double final_weight_kg = weight_empty_si;
  // Fuel is positive here, yet an amount tiny beside the empty weight can vanish when the sum is
  // rounded; the logarithm would then be 0.
  if (gtow_kg <= final_weight_kg) {
    return input_error("Gross takeoff weight must be greater than final weight.", false);
  }

  const double tsfc_si_seconds = tsfc_si / 3600.0;
  const double L_over_D = lift_si / drag_si;
  double range_m = 0.0;
  // A tiny positive TSFC can underflow to zero when divided by 3600; the range is then set to
  // infinity without dividing by it.
  if (tsfc_si_seconds == 0.0) {
    if (L_over_D > 0 && std::log(gtow_kg / final_weight_kg) > 0) {
      range_m = std::numeric_limits<double>::infinity();
    }
  } else {
    // Speed / (TSFC per second × g) × L/D × ln(start weight / end weight). With 250 m/s, 0.06
    // kg/N·h, 1000 gal, 10000 kg empty and L/D 15, the fuel weighs 3043.47 kg, the logarithm is
    // about 0.2657 and the range about 6096 km.
    range_m = V_cruise_si / (tsfc_si_seconds * GRAVITY_MS2) * L_over_D *
              std::log(gtow_kg / final_weight_kg);
  }
  const double range_km = range_m / 1000.0;
  const double range_nm = range_m / 1852.0;

  const double w = imperial ? KG_TO_LB : 1.0;
  RangeReport r;
  // The order must follow RESULT_KEYS. Nautical miles are the same in both systems, so the last
  // value is not converted.
  r.labels = {text::fixed(fuel_weight_kg * w, 2), text::fixed(gtow_kg * w, 2),
              text::fixed(final_weight_kg * w, 2),
              text::fixed(imperial ? range_km * KM_TO_MILES : range_km, 2),
              text::fixed(range_nm, 2)};
  return r;
}

std::optional<std::string> converted_entry_text(const std::string& text, double factor,
                                                const std::string& new_system) {
  const auto value = text::parse_float(text);
  if (!value) return std::nullopt;
  // With factor 3.28084, "100" becomes "328.0840" on the way to Imperial, and that text becomes
  // "100.0000" on the way back.
  const double converted = new_system == "Imperial" ? *value * factor : *value / factor;
  return text::fixed(converted, 4);
}

}  // namespace orv::range_calculator
