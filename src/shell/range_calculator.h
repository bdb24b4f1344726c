// Breguet cruise-range estimate of the main window's range panel, and its unit table.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace orv::range_calculator {

inline constexpr double GALLONS_TO_LITERS = 3.78541;      // litres per US gallon
inline constexpr double JET_A1_DENSITY_KG_PER_L = 0.804;  // fuel density [kg/l]
inline constexpr double GRAVITY_MS2 = 9.80665;            // standard gravity [m/s²]

// Entry keys in panel order: cruise speed, TSFC, fuel [US gal], empty weight, lift, drag.
inline const std::array<std::string, 6> INPUT_KEYS = {"cruise_v",        "tsfc",   "fuel_gallons",
                                                      "weight_empty_kg", "lift_n", "drag_n"};
// Result keys in panel order: fuel weight, gross takeoff weight, final weight, range [km],
// range [NM].
inline const std::array<std::string, 5> RESULT_KEYS = {"fuel_weight_kg", "gtow_kg",
                                                       "final_weight_kg", "range_km", "range_nm"};

// SI caption of every panel key, in panel order (inputs, then results).
std::string si_caption(const std::string& key);

// The unit table: for each key with a unit, a record with "SI" and "Imperial" captions and,
// for the five convertible inputs, "factor" (SI value × factor = Imperial value).
Record unit_conversion_map();

// What one press of "Calculate Max Range" shows.
struct RangeReport {
  std::string box_title;  // "Input Error" or empty (no box)
  std::string box_text;
  std::vector<std::string> labels;  // five value texts in RESULT_KEYS order; empty: unchanged
};

// Parses the six entry texts (INPUT_KEYS order), in the units that `unit_system` names
// (only "Imperial" selects Imperial; anything else is SI), and computes the range.
RangeReport calculate(const std::array<std::string, 6>& entry_texts,
                      const std::string& unit_system);

// The text of an entry after the unit switch to `new_system`: the number times `factor`
// (to "Imperial") or divided by it (to "SI"), with four decimals; nothing when the text is
// left as it is (empty, or no number).
std::optional<std::string> converted_entry_text(const std::string& text, double factor,
                                                const std::string& new_system);

}  // namespace orv::range_calculator
