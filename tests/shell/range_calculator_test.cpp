// Breguet cruise range of the range panel, its unit table and the unit switch's conversion.
#include "shell/range_calculator.h"

#include <gtest/gtest.h>

namespace orv::range_calculator {
namespace {

// Pins down the range panel's arithmetic without any window. calculate() takes six input texts and
// a unit name and returns an optional error box plus the result texts, unit_conversion_map()
// supplies captions and factors, and converted_entry_text() rewrites one entry when the unit
// system changes. The factors tie these together: an SI value times its factor is the Imperial
// value.
const std::vector<std::string> kUntouched;
// One "Error" for each of the five results: fuel, gross and final weight, then range in km or
// miles and in nautical miles.
const std::vector<std::string> kErrors(5, "Error");

// The Imperial example is the SI one converted, for instance 230 * 3.28084 = 754.5932, so both
// give 4409.42 NM. In SI, 15217.35 kg of fuel on 40000 kg empty makes 55217.35 kg gross; with lift
// over drag of 18 and ln(55217.35 / 40000) = 0.3224 the range is 8166.25 km. Unreadable or
// non-finite input fills the labels with "Error", while finite but impossible values return no
// labels. 1e308 lbf is finite until division by 0.224809 overflows. 1e-12 gallons vanishes when
// added to 80000 kg, so gross equals final weight.
TEST(range_calculator, breguet_range_table) {
  struct Case {
    const char* what;
    std::array<std::string, 6> inputs;  // cruise_v, tsfc, fuel_gallons, weight_empty, lift, drag
    std::string units;
    std::string box;
    std::vector<std::string> labels;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SI example", {"230", "0.06", "5000", "40000", "450000", "25000"}, "SI", "",
       {"15217.35", "55217.35", "40000.00", "8166.25", "4409.42"}},
      {"Imperial example", {"754.5932", "0.588399", "5000", "88184.8", "101164.05", "5620.225"},
       "Imperial", "", {"33548.47", "121733.27", "88184.80", "5074.27", "4409.42"}},
      {"blanks around numbers", {" 230 ", "0.06", "5e3", "40000", "450000", "25000"}, "SI", "",
       {"15217.35", "55217.35", "40000.00", "8166.25", "4409.42"}},
      {"any other unit text is SI", {"230", "0.06", "5000", "40000", "450000", "25000"},
       "imperial", "", {"15217.35", "55217.35", "40000.00", "8166.25", "4409.42"}},
      {"empty drag", {"230", "0.06", "5000", "40000", "450000", ""}, "SI",
       "Please enter valid numbers for all fields.", kErrors},
      {"letters", {"230", "abc", "5000", "40000", "450000", "25000"}, "SI",
       "Please enter valid numbers for all fields.", kErrors},
      {"comma decimal", {"230", "0,06", "5000", "40000", "450000", "25000"}, "SI",
       "Please enter valid numbers for all fields.", kErrors},
      {"infinite speed", {"inf", "0.06", "5000", "40000", "450000", "25000"}, "SI",
       "Please enter valid numbers for all fields.", kErrors},
      {"not-a-number lift", {"230", "0.06", "5000", "40000", "nan", "25000"}, "SI",
       "Please enter valid numbers for all fields.", kErrors},
      {"overflowing Imperial drag", {"230", "0.06", "5000", "40000", "450000", "1e308"}, "Imperial",
       "Please enter valid numbers for all fields.", kErrors},
      {"zero drag", {"230", "0.06", "5000", "40000", "450000", "0"}, "SI",
       "All input values must be positive.", kUntouched},
      {"negative fuel", {"230", "0.06", "-5", "40000", "450000", "25000"}, "SI",
       "All input values must be positive.", kUntouched},
      {"fuel too small to weigh", {"230", "0.06", "1e-12", "80000", "450000", "25000"}, "SI",
       "Gross takeoff weight must be greater than final weight.", kUntouched},
      {"underflowing TSFC", {"230", "1e-322", "5000", "40000", "450000", "25000"}, "SI", "",
       {"15217.35", "55217.35", "40000.00", "inf", "inf"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RangeReport r = calculate(c.inputs, c.units);
    // The title is set only together with a text; a successful result leaves both empty.
    EXPECT_EQ(r.box_title, c.box.empty() ? "" : "Input Error");
    EXPECT_EQ(r.box_text, c.box);
    EXPECT_EQ(r.labels, c.labels);
  }
}

TEST(range_calculator, unit_table_holds_captions_and_input_factors) {
  const Record map = unit_conversion_map();
  EXPECT_EQ(map.size(), 10u);
  // Fuel is entered in gallons in both systems, so it needs no conversion entry; its caption comes
  // from si_caption() alone.
  EXPECT_FALSE(map.contains("fuel_gallons"));
  struct Row {
    const char* key;
    const char* imperial;
    double factor;  // 0: none
  };
  const std::vector<Row> rows = {
      {"cruise_v", "Cruise Velocity (ft/s):", 3.28084},
      {"tsfc", "TSFC (lb/lbf·h):", 9.80665},
      {"weight_empty_kg", "Aircraft Empty Weight (lbs):", 2.20462},
      {"lift_n", "Cruise Lift (lbf):", 0.224809},
      {"drag_n", "Cruise Drag (lbf):", 0.224809},
      {"fuel_weight_kg", "Fuel Weight (lbs):", 0},
      {"gtow_kg", "Gross Takeoff Weight (lbs):", 0},
      {"final_weight_kg", "Final (Empty) Weight (lbs):", 0},
      {"range_km", "Max Range (miles):", 0},
      {"range_nm", "Max Range (NM):", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const Record& entry = map.record(row.key);
    EXPECT_EQ(entry.text("SI"), si_caption(row.key));
    EXPECT_EQ(entry.text("Imperial"), row.imperial);
    // Only the five inputs carry a factor. Results have captions but no factor key, so a reader of
    // the table must test for the key before asking for its number.
    if (row.factor == 0) {
      EXPECT_FALSE(entry.contains("factor"));
    } else {
      EXPECT_EQ(entry.number("factor"), row.factor);
    }
  }
  EXPECT_EQ(si_caption("fuel_gallons"), "Gallons of Fuel:");
}

// The last argument is the system being switched to: Imperial multiplies by the factor, SI divides
// by it. Rounding to four decimals turns 1.23456 * 3.28084 = 4.05039 into 4.0504, so repeated
// switches work on rounded text.
TEST(range_calculator, switch_conversion_writes_four_decimals) {
  EXPECT_EQ(converted_entry_text("250", 3.28084, "Imperial"), "820.2100");
  EXPECT_EQ(converted_entry_text("820.2100", 3.28084, "SI"), "250.0000");
  EXPECT_EQ(converted_entry_text("1.23456", 3.28084, "Imperial"), "4.0504");
  EXPECT_EQ(converted_entry_text(" 10 ", 0.224809, "Imperial"), "2.2481");
  // Text that is not a number, empty included, gives no replacement at all instead of a zero.
  EXPECT_EQ(converted_entry_text("abc", 3.28084, "Imperial"), std::nullopt);
  EXPECT_EQ(converted_entry_text("", 3.28084, "Imperial"), std::nullopt);
}

}  // namespace
}  // namespace orv::range_calculator
