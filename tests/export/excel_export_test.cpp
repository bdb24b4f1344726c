// The four engine workbooks, read back through openpyxl and our reader: sheets, columns, row
// filters, placeholders, console lines, and the failures that keep what was there.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/cancel.h"
#include "core/error.h"
#include "engine_records.h"
#include "export/turbofan_excel_export.h"
#include "export/turbojet_ab_excel_export.h"
#include "export/turbojet_excel_export.h"
#include "export/turboprop_excel_export.h"
#include "export_test_support.h"
#include "solvers/engine_layout.h"

namespace orv {
namespace {

namespace el = engine_layout;
using test::fill;
using test::Json;
using test::sample_record;
using test::station_fill;

using ExportFn =
    std::function<void(const std::string&, const Record&, const ConsoleWriter&, std::stop_token)>;

// Takes the grid out, changes one point and sets it back under its key, so the record itself holds
// the new value.
void set_grid(Record& r, const std::string& key, std::size_t i, std::size_t j, double v) {
  Array g = r.array(key);
  g(i, j) = v;
  r.set(key, g);
}

// Every station value of `slot` NaN at every point.
void blank_station(Record& r, std::size_t slot) {
  // These seven quantities make up the columns of a station sheet after altitude and Mach. With
  // all of them NaN at each point the station has no row, so its sheet is not written. The bounds
  // below are those of the default 2 × 3 record.
  for (const char* key : {"Ts", "Ps", "Tt", "Pt", "M", "Cp", "Gamma"}) {
    Array g = r.array(key);
    for (std::size_t i = 0; i < 2; ++i)
      for (std::size_t j = 0; j < 3; ++j) g(i, j, slot) = NAN;
    r.set(key, g);
  }
}

std::size_t key_index(const el::Layout& l, const std::string& name) {
  for (std::size_t k = 0; k < l.keys.size(); ++k)
    if (l.keys[k].name == name) return k;
  // The search goes on with index 0 after recording the failure, so later mismatches in the same
  // test can stem from this one.
  ADD_FAILURE() << "no key " << name;
  return 0;
}

// One engine's export function with a record of special points and what its workbook and console
// must then hold. The path is chosen by each test, so the console lines carry a placeholder for
// it.
struct EngineCase {
  std::string engine;
  const el::Layout* layout;
  ExportFn export_fn;
  Record record;
  std::vector<std::string> sheets;
  Json summary;               // the whole expected summary sheet
  std::string station_sheet;  // a station sheet checked whole
  Json station_rows;
  std::vector<std::string> console;  // "{P}" for the path
};

// Two lines for each station in the order of the layout, a heading and an outcome. The station of
// the blank slot gets the "no data" wording instead of "sheet written". The engines word these
// lines differently, so the pieces are parameters.
std::vector<std::string> station_console(const el::Layout& l, const std::string& preparing,
                                         const std::string& none_prefix,
                                         const std::string& none_suffix, std::size_t blank_slot) {
  std::vector<std::string> lines;
  for (const auto& st : l.stations) {
    const std::string s(st.sheet);
    lines.push_back(" Preparing " + s + preparing);
    lines.push_back(st.slot == blank_slot ? none_prefix + s + none_suffix
                                          : "  " + s + " sheet written.\n");
  }
  return lines;
}

// The summary comes first, then the stations in layout order without the blank one, which gets no
// sheet.
std::vector<std::string> sheets_of(const el::Layout& l, std::size_t blank_slot) {
  std::vector<std::string> s = {"Performance Summary"};
  for (const auto& st : l.stations)
    if (st.slot != blank_slot) s.emplace_back(st.sheet);
  return s;
}

// The row of a station sheet at (i, j) with every quantity finite.
Json station_row(const el::Layout& l, std::size_t i, std::size_t j, std::size_t slot) {
  // Altitude and Mach are those of the default sample_record(), so i must be 0 or 1 and j at most
  // 2. The quantities follow from index 2 on: Ts at 2, Ps at 3, Tt at 4, up to Gamma at 8.
  Json row = {i == 0 ? 0.0 : 1000.0, std::vector<double>{0.5, 0.75, 1.0}[j]};
  for (const char* key : {"Ts", "Ps", "Tt", "Pt", "M", "Cp", "Gamma"}) {
    row.push_back(station_fill(key_index(l, key), i, j, slot));
  }
  return row;
}

// Shared special points of the thrust-driven filters (turbojet, afterburning, turbofan):
// (0, 1) finite thrust, infinite TSFC; (0, 2) thrust and TSFC NaN; (1, 0) NaN thrust with a
// positive TSFC; (1, 1) finite thrust, TSFC 0; (1, 2) NaN `nan_key`.
Record thrust_filter_record(const el::Layout& l, const std::string& nan_key) {
  Record r = sample_record(l);
  // Only (0, 2) ends up with neither a thrust nor a TSFC, so it is the one point without a summary
  // row; the other five keep theirs, with placeholders where a value is unusable.
  set_grid(r, "TSFC", 0, 1, INFINITY);
  set_grid(r, "F_total", 0, 2, NAN);
  set_grid(r, "TSFC", 0, 2, NAN);
  set_grid(r, "F_total", 1, 0, NAN);
  set_grid(r, "TSFC", 1, 1, 0.0);
  set_grid(r, nan_key, 1, 2, NAN);
  // Station sheets: the first station is NaN at (0, 2) only; the second at every point; the
  // last has an infinite Ts at (1, 2).
  for (const char* key : {"Ts", "Ps", "Tt", "Pt", "M", "Cp", "Gamma"}) {
    // All seven quantities have to be NaN at the point, since a single finite one would keep the
    // row in the station sheet.
    Array g = r.array(key);
    g(0, 2, l.stations[0].slot) = NAN;
    r.set(key, g);
  }
  // The engine cases name slot 1 as the blank one when they build the expected sheets and console
  // lines, so the second station of the layout has to be the one with slot 1.
  blank_station(r, l.stations[1].slot);
  // Read again after the changes above. A copy taken earlier would put back the values that were
  // just blanked.
  Array ts = r.array("Ts");
  ts(1, 2, l.stations.back().slot) = INFINITY;
  r.set("Ts", ts);
  return r;
}

// Expected cells are worked out from the layout and the fill rule, not read from the record, so
// the special points have to be passed to row() by hand.
EngineCase turbojet_case() {
  const el::Layout& l = el::kTurbojet;
  auto f = [&](const char* key, std::size_t i, std::size_t j) {
    return fill(key_index(l, key), i, j);
  };
  // The three empty members are the summary, the station rows and the console. The summary and the
  // console are filled in below.
  EngineCase c{"Turbojet",
               &l,
               turbojet_excel_export::export_results_to_excel,
               thrust_filter_record(l, "ma_total"),
               sheets_of(l, 1),
               {},
               "St0_Ambient",
               {},
               {}};
  // Thrust, TSFC and airflow are parameters because the special points change them. The other
  // columns keep their fill values at each of the five points, and the flags are true where i + j
  // is even.
  auto row = [&](std::size_t i, std::size_t j, Json thrust, Json tsfc, Json air) {
    return Json{i == 0 ? 0.0 : 1000.0,
                std::vector<double>{0.5, 0.75, 1.0}[j],
                thrust,
                tsfc,
                air,
                f("mf", i, j),
                (i + j) % 2 == 0,
                (i + j) % 2 == 0,
                f("AR_calc", i, j),
                f("A_exit_calc", i, j),
                f("A_throat_calc", i, j),
                f("Pt_loss_inlet_actual", i, j)};
  };
  // Five rows for six points: (0, 2) is filtered out. An infinite TSFC at (0, 1) becomes "N/A",
  // but the TSFC of 0 at (1, 1) stays a number for this engine.
  c.summary = {
      {"Altitude (m)", "Flight Mach", "Total Thrust (N)", "TSFC (kg/N.h)", "Total Airflow (kg/s)",
       "Fuel Flow (kg/s)", "Comp Inlet Choked (St2)", "Nozzle Throat Choked",
       "Nozzle Ae/A* (Ideal Exp)", "Nozzle Ae (m^2, Ideal Exp)", "Nozzle At_calc (m^2)",
       "Pt Loss Inlet Actual (Ratio)"},
      row(0, 0, f("F_total", 0, 0), f("TSFC", 0, 0), f("ma_total", 0, 0)),
      row(0, 1, f("F_total", 0, 1), "N/A", f("ma_total", 0, 1)),
      row(1, 0, "N/A", f("TSFC", 1, 0), f("ma_total", 1, 0)),
      row(1, 1, f("F_total", 1, 1), 0.0, f("ma_total", 1, 1)),
      row(1, 2, f("F_total", 1, 2), f("TSFC", 1, 2), "N/A"),
  };
  // One opening line and two for the summary, then two for each station and the closing line. The
  // tests on failures and on stopping count on this sequence.
  c.console = {"--- Exporting to Excel: {P} ---\n", " Preparing Performance Summary sheet...\n",
               "  Performance Summary sheet written.\n"};
  for (auto& s : station_console(l, " sheet...\n", "  No valid data points found for ", ".\n", 1))
    c.console.push_back(s);
  c.console.push_back("--- Export Complete ---\n");
  return c;
}

// Differs from the plain turbojet in two ways: an inlet loss that is not finite has its own forms,
// and a log of changed areas adds a last sheet.
EngineCase turbojet_ab_case() {
  const el::Layout& l = el::kTurbojetAb;
  auto f = [&](const char* key, std::size_t i, std::size_t j) {
    return fill(key_index(l, key), i, j);
  };
  EngineCase c{"Turbojet with Afterburner",
               &l,
               turbojet_ab_excel_export::export_results_to_excel,
               thrust_filter_record(l, "Pt_loss_inlet_actual"),
               sheets_of(l, 1),
               {},
               "St0_Ambient",
               {},
               {}};
  // Adds to the NaN already set for this key at (1, 2), so one column shows both an infinite and a
  // NaN value.
  set_grid(c.record, "Pt_loss_inlet_actual", 0, 0, -INFINITY);
  // A log of two keyed entries whose keys differ.
  Record log, first, second;
  // The two entries share only "Station". The sheet's columns are the keys of both in the order
  // they first appear, and a cell whose entry lacks the key is empty: the row of station 3 has no
  // "New AxA0" and no "Note".
  first.set("Station", std::int64_t{3});
  first.set("Old AxA0", 0.5);
  second.set("Station", std::int64_t{5});
  second.set("New AxA0", 0.75);
  second.set("Note", "enlarged");
  log.set(std::int64_t{0}, first);
  log.set(std::int64_t{1}, second);
  c.record.set("Modified_Area_Ratios_Log", log);
  // Appended last because the log sheet follows the station sheets in the workbook.
  c.sheets.push_back("Modified Areas Log");
  // The five constant flags at the end of a row are the ducts of stations 2 to 6 in ascending
  // order. sample_record() sets the flags of station 3 alone to true and adds the stations out of
  // order, so a column in the wrong place shows up.
  auto row = [&](std::size_t i, std::size_t j, Json thrust, Json tsfc, Json recovery) {
    return Json{i == 0 ? 0.0 : 1000.0,
                std::vector<double>{0.5, 0.75, 1.0}[j],
                thrust,
                tsfc,
                f("ma_total", i, j),
                f("mf", i, j),
                f("A_exit_calc", i, j),
                f("AR_calc", i, j),
                f("A_throat_calc", i, j),
                (i + j) % 2 == 0,
                recovery,
                false,
                true,
                false,
                false,
                false};
  };
  // In the inlet loss column minus infinity is written as the text "-inf" and NaN leaves the cell
  // empty (nullptr), whereas thrust and TSFC use "N/A".
  c.summary = {
      {"Altitude (m)", "Flight Mach", "Total Thrust (N)", "TSFC (kg/N.h)", "Total Airflow (kg/s)",
       "Total Fuel Flow (kg/s)", "Req Ae (m^2)", "Req Ae/At*", "Req At* (m^2)",
       "Nozzle Throat Choked (Fixed)", "Pt Loss Inlet Actual (Ratio)", "St2 Duct Choked",
       "St3 Duct Choked", "St4 Duct Choked", "St5 Duct Choked", "St6 Duct Choked"},
      row(0, 0, f("F_total", 0, 0), f("TSFC", 0, 0), "-inf"),
      row(0, 1, f("F_total", 0, 1), "N/A", f("Pt_loss_inlet_actual", 0, 1)),
      row(1, 0, "N/A", f("TSFC", 1, 0), f("Pt_loss_inlet_actual", 1, 0)),
      row(1, 1, f("F_total", 1, 1), 0.0, f("Pt_loss_inlet_actual", 1, 1)),
      row(1, 2, f("F_total", 1, 2), f("TSFC", 1, 2), nullptr),
  };
  c.console = {"--- GUI: Exporting to Excel: {P} ---\n",
               " Preparing Performance Summary sheet...\n",
               "  Performance Summary sheet written.\n"};
  for (auto& s : station_console(l, " sheet...\n", "  No valid data for ", " sheet.\n", 1))
    c.console.push_back(s);
  // The log adds two more lines between the last station and the closing line, so this engine
  // writes two lines more than the others for the same number of stations.
  c.console.push_back(" Preparing Modified Area Ratios Log sheet...\n");
  c.console.push_back("  Modified Area Ratios Log sheet written.\n");
  c.console.push_back("--- GUI: Export Complete ---\n");
  return c;
}

EngineCase turbofan_case() {
  const el::Layout& l = el::kTurbofan;
  auto f = [&](const char* key, std::size_t i, std::size_t j) {
    return fill(key_index(l, key), i, j);
  };
  EngineCase c{"Turbofan",
               &l,
               turbofan_excel_export::export_results_to_excel,
               thrust_filter_record(l, "ma_core"),
               sheets_of(l, 1),
               {},
               "St0_Ambient",
               {},
               {}};
  auto row = [&](std::size_t i, std::size_t j, Json thrust, Json tsfc, bool core_nan) {
    // The total airflow is expected as the sum of core and bypass. When the core flow is NaN the
    // sum is lost with it, so both cells become "N/A" while the bypass flow is still written.
    const double core = f("ma_core", i, j), bypass = f("ma_bypass", i, j);
    return Json{i == 0 ? 0.0 : 1000.0,
                std::vector<double>{0.5, 0.75, 1.0}[j],
                thrust,
                tsfc,
                f("F_core", i, j),
                f("F_bypass", i, j),
                f("mf", i, j),
                core_nan ? Json("N/A") : Json(core + bypass),
                (i + j) % 2 == 0,
                (i + j) % 2 == 0,
                core_nan ? Json("N/A") : Json(core),
                bypass,
                f("AR_bypass_calc", i, j),
                f("AR_core_calc", i, j)};
  };
  // Only the last row, (1, 2), has the NaN core flow. The same five points as for the turbojet get
  // a row.
  c.summary = {
      {"Altitude (m)", "Flight Mach", "Total Thrust (N)", "TSFC (kg/N.h)", "Core Thrust (N)",
       "Bypass Thrust (N)", "Fuel Flow (kg/s)", "Total Airflow (kg/s)", "Bypass Nozzle Choked",
       "Core Nozzle Choked", "Core Airflow (kg/s)", "Bypass Airflow (kg/s)", "Bypass Ae/A* Calc",
       "Core Ae/A* Calc"},
      row(0, 0, f("F_total", 0, 0), f("TSFC", 0, 0), false),
      row(0, 1, f("F_total", 0, 1), "N/A", false),
      row(1, 0, "N/A", f("TSFC", 1, 0), false),
      row(1, 1, f("F_total", 1, 1), "N/A", false),  // a TSFC of 0 is no value here
      row(1, 2, f("F_total", 1, 2), f("TSFC", 1, 2), true),
  };
  c.console = {"Starting export process to: {P}\n", " Preparing Performance Summary sheet...\n",
               "  Performance Summary sheet written.\n"};
  for (auto& s : station_console(l, " sheet...\n", "  No valid data points found for ", ".\n", 1))
    c.console.push_back(s);
  c.console.push_back("--- Export Complete ---\n");
  return c;
}

// The rows of this engine depend on four values: thrust, shaft power, TSFC and PSFC. One finite
// value among them keeps the row, so the shared special points of the other engines would not test
// its filter.
EngineCase turboprop_case() {
  const el::Layout& l = el::kTurboprop;
  auto f = [&](const char* key, std::size_t i, std::size_t j) {
    return fill(key_index(l, key), i, j);
  };
  Record r = sample_record(l);
  // (0, 1): everything but the shaft power non-finite; (0, 2): the four filter values NaN or
  // infinite; (1, 1): infinite thrust; (1, 2): NaN TSFC (thrust at or below 0.001 N).
  for (const char* key : {"F_total", "TSFC", "PSFC"}) set_grid(r, key, 0, 1, NAN);
  for (const char* key : {"F_total", "P_shaft", "TSFC"}) set_grid(r, key, 0, 2, NAN);
  // An infinite PSFC must count as no value. If it did not, (0, 2) would get a row.
  set_grid(r, "PSFC", 0, 2, INFINITY);
  set_grid(r, "F_total", 1, 1, INFINITY);
  set_grid(r, "TSFC", 1, 2, NAN);
  for (const char* key : {"Ts", "Ps", "Tt", "Pt", "M", "Cp", "Gamma"}) {
    Array g = r.array(key);
    g(0, 2, 0) = NAN;
    r.set(key, g);
  }
  blank_station(r, 1);
  Array ts = r.array("Ts");
  // The slots 0, 1 and 5 are written out here, but the test finds the sheets through the layout.
  // They have to stay the slots of its first, second and last station.
  ts(1, 2, 5) = INFINITY;
  r.set("Ts", ts);
  EngineCase c{"Turboprop",
               &l,
               turboprop_excel_export::export_results_to_excel,
               r,
               sheets_of(l, 1),
               {},
               "St0_Ambient",
               {},
               {}};
  // The record's shaft power is divided by 1000 for the kW column: a stored 312.25 is expected as
  // 0.31225.
  auto row = [&](std::size_t i, std::size_t j, Json thrust, Json tsfc, Json psfc) {
    return Json{i == 0 ? 0.0 : 1000.0,
                std::vector<double>{0.5, 0.75, 1.0}[j],
                f("F_prop", i, j),
                f("F_core", i, j),
                thrust,
                f("P_shaft", i, j) / 1000.0,
                tsfc,
                psfc,
                f("ma_core", i, j),
                f("mf", i, j),
                f("AR_core_calc", i, j),
                f("A_core_exit_calc", i, j),
                f("A_core_throat_calc", i, j),
                (i + j) % 2 == 0};
  };
  // (1, 1) keeps its row in spite of the infinite thrust, and (1, 2) in spite of the NaN TSFC,
  // because other filter values there are finite.
  c.summary = {
      {"Altitude (m)", "Flight Mach", "Prop Thrust (N)", "Core Thrust (N)", "Total Thrust (N)",
       "Shaft Power (kW)", "TSFC (kg/N.h)", "PSFC (kg/kW.h)", "Core Airflow (kg/s)",
       "Fuel Flow (kg/s)", "Core Noz Ae/At", "Core Noz Ae (m^2)", "Core Noz At (m^2)",
       "Core Choked"},
      row(0, 0, f("F_total", 0, 0), f("TSFC", 0, 0), f("PSFC", 0, 0)),
      row(0, 1, "N/A", "N/A", "N/A"),
      row(1, 0, f("F_total", 1, 0), f("TSFC", 1, 0), f("PSFC", 1, 0)),
      row(1, 1, "N/A", f("TSFC", 1, 1), f("PSFC", 1, 1)),
      row(1, 2, f("F_total", 1, 2), "N/A", f("PSFC", 1, 2)),
  };
  c.console = {"Exporting to: {P}\n", " Preparing Performance Summary...\n",
               "  Performance sheet written.\n"};
  for (auto& s : station_console(l, "...\n", "  No valid data for ", " to write.\n", 1))
    c.console.push_back(s);
  c.console.push_back("--- Export Complete ---\n");
  return c;
}

// Builds the cases anew at each call, so a test may change its copies without affecting another
// test.
std::vector<EngineCase> engine_cases() {
  return {turbojet_case(), turbojet_ab_case(), turbofan_case(), turboprop_case()};
}

// Works on its own copy of the lines. The 3 is the length of "{P}", of which the first one in a
// line is replaced.
std::vector<std::string> replace_path(std::vector<std::string> lines, const std::string& path) {
  for (auto& l : lines) {
    const auto at = l.find("{P}");
    if (at != std::string::npos) l.replace(at, 3, path);
  }
  return lines;
}

TEST(ExcelExport, each_engine_writes_its_sheets_columns_filters_and_placeholders) {
  QTemporaryDir dir;
  for (const EngineCase& c : engine_cases()) {
    SCOPED_TRACE(c.engine);
    const std::string path = dir.filePath(QString::fromStdString(c.engine + ".xlsx")).toStdString();
    std::vector<std::string> console;
    // The empty last argument is a stop token without a source, so this export cannot be
    // cancelled.
    c.export_fn(path, c.record, [&](const std::string& t) { console.push_back(t); }, {});
    // Compares the whole list, so an extra, absent or misplaced line fails as well as a wrong one.
    EXPECT_EQ(console, replace_path(c.console, path));

    const Json book = test::read_back(path);
    EXPECT_EQ(test::sheet_names(book), c.sheets);
    EXPECT_EQ(test::sheet(book, "Performance Summary")["rows"], c.summary);
    test::expect_titles_fit(book);

    // First station: every point but (0, 2), where all seven values are NaN.
    const el::Layout& l = *c.layout;
    const Json& first = test::sheet(book, std::string(l.stations[0].sheet))["rows"];
    // One title row and five points.
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0][4], "Tt (K)");
    EXPECT_EQ(first[1], station_row(l, 0, 0, l.stations[0].slot));
    // Since (0, 2) has no row, row 3 is (1, 0): the rows are titles, (0, 0), (0, 1), (1, 0).
    EXPECT_EQ(first[3], station_row(l, 1, 0, l.stations[0].slot));
    // Last station: an infinite Ts is "N/A", the row is kept through the others.
    const Json& last = test::sheet(book, std::string(l.stations.back().sheet))["rows"];
    // One title row and all six points, which puts (1, 2) in row 6. Ts is at index 2, after
    // altitude and Mach.
    ASSERT_EQ(last.size(), 7u);
    Json expected = station_row(l, 1, 2, l.stations.back().slot);
    expected[2] = "N/A";
    EXPECT_EQ(last[6], expected);
    if (c.engine == "Turbojet with Afterburner") {
      EXPECT_EQ(test::sheet(book, "Modified Areas Log")["rows"],
                Json::parse(R"([["Station", "Old AxA0", "New AxA0", "Note"],
                                [3, 0.5, null, null], [5, null, 0.75, "enlarged"]])"));
    }
  }
}

// The placeholders of station cells that cannot be read, by engine: a missing `Cp`, grids of
// fewer slots, grids shorter along the Mach axis than the sweep.
TEST(ExcelExport, unreadable_station_cells_get_each_engines_placeholders) {
  // The three texts are what the engine writes for an absent key, for a slot past the end of the
  // grid and for a point past the end of its Mach axis.
  struct Case {
    std::string engine;
    const el::Layout* layout;
    ExportFn export_fn;
    std::string missing, beyond_slot, outside_point;
  };
  const std::vector<Case> cases = {
      {"Turbojet", &el::kTurbojet, turbojet_excel_export::export_results_to_excel, "Error",
       "Index Error", "Error"},
      {"Turbojet with Afterburner", &el::kTurbojetAb,
       turbojet_ab_excel_export::export_results_to_excel, "Data Error", "Data Error",
       "Access Error"},
      {"Turbofan", &el::kTurbofan, turbofan_excel_export::export_results_to_excel, "Error", "Error",
       "Error"},
      {"Turboprop", &el::kTurboprop, turboprop_excel_export::export_results_to_excel,
       "Error Accessing Data", "Index Error", "Error Accessing Data"},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    const el::Layout& l = *c.layout;
    // The plain record, without the special points of the engine cases, so no row is filtered out
    // and the row numbers below are fixed.
    Record r = sample_record(l);
    r.erase("Cp");
    // Ts has one slot less than the layout: its last slot is beyond it. Ps covers only the
    // first two Mach numbers.
    Array ts({2, 3, l.num_slots - 1}, 7.5), ps({2, 2, l.num_slots}, 8.5);
    r.set("Ts", ts);
    r.set("Ps", ps);
    const std::string path = dir.filePath(QString::fromStdString(c.engine + ".xlsx")).toStdString();
    // Runs with an empty console writer, which the exporters have to accept.
    c.export_fn(path, r, {}, {});
    const Json book = test::read_back(path);
    // Looks up the station that uses the last slot, the one slot the shortened Ts does not have.
    // The order of the stations need not follow the slots.
    std::size_t last_slot_station = 0;
    for (std::size_t s = 0; s < l.stations.size(); ++s)
      if (l.stations[s].slot == l.num_slots - 1) last_slot_station = s;
    const Json& rows = test::sheet(book, std::string(l.stations[last_slot_station].sheet))["rows"];
    ASSERT_EQ(rows.size(), 7u);
    // Row 1 is (0, 0): Ts fails there because of the slot, while Ps is still within its two Mach
    // numbers and gives 8.5.
    EXPECT_EQ(rows[1][2], c.beyond_slot);
    EXPECT_EQ(rows[1][3], 8.5);
    EXPECT_EQ(rows[3][3], c.outside_point);  // (0, 2): beyond the Mach axis of Ps
    EXPECT_EQ(rows[3][7], c.missing);
    // Gamma comes after the unreadable cells and must still hold its own value, so a cell that
    // cannot be read neither ends nor shifts the row.
    EXPECT_EQ(rows[3][8], station_fill(key_index(l, "Gamma"), 0, 2, l.num_slots - 1));
  }
}

// Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened gives
// an empty string, which differs from the earlier workbook's text.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty sweeps: no sheet gets a row, the export fails and an earlier file stays as it was.
// A failure after the summary sheet: the summary is saved, and the failure goes on.
TEST(ExcelExport, failures_keep_the_earlier_file_or_the_sheets_written_before_them) {
  QTemporaryDir dir;
  for (EngineCase c : engine_cases()) {
    SCOPED_TRACE(c.engine);
    const std::string path = dir.filePath(QString::fromStdString(c.engine + ".xlsx")).toStdString();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the export begins.
    std::ofstream(path) << "earlier workbook";
    Record empty = c.record;
    // An empty altitude axis leaves no grid point for the summary or for a station.
    empty.set("Alt_vec", Array::vector({}));
    empty.erase("Modified_Area_Ratios_Log");  // a log would still give a sheet
    std::vector<std::string> console;
    try {
      c.export_fn(path, empty, [&](const std::string& t) { console.push_back(t); }, {});
      // Reached only when nothing was thrown. The catch is used instead of EXPECT_THROW because
      // the message is checked too.
      ADD_FAILURE() << "an export with nothing to write succeeded";
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Nothing to write: no sheet of the workbook has any rows, so '" + path +
                    "' was not written");
    }
    EXPECT_TRUE(slurp(path) == "earlier workbook");
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back().find("Export Complete"), std::string::npos);
    // The opening line, two for the summary and two for each station, 15 for six stations. The
    // failure comes after all sheets have been tried, and there is no closing line.
    EXPECT_EQ(console.size(), 3 + 2 * c.layout->stations.size());

    Record broken = c.record;
    // The summary does not read Ps, so it is written in full and the error arises at the first
    // station sheet.
    broken.set("Ps", "not a grid");
    console.clear();
    try {
      c.export_fn(path, broken, [&](const std::string& t) { console.push_back(t); }, {});
      ADD_FAILURE() << "an export of a text station grid succeeded";
    } catch (const TypeError& e) {
      EXPECT_EQ(std::string(e.what()), "'Ps' is str, not array");
    }
    // Here the earlier file is replaced: the workbook saved on the way out holds the summary, the
    // one sheet finished before the error.
    EXPECT_EQ(test::sheet_names(test::read_back(path)),
              std::vector<std::string>{"Performance Summary"});
    // The console ends with the heading of the failing sheet, without an outcome line and without
    // the closing line.
    EXPECT_EQ(console.back(), " Preparing " + std::string(c.layout->stations[0].sheet) +
                                  (c.engine == "Turboprop" ? "...\n" : " sheet...\n"));
  }
}

// A stop requested at any step of an export (from its console, on the writing thread) gives
// the workbook up: no step is finished after it, and the earlier file stays as it was with
// nothing beside it.
TEST(ExcelExport, a_stop_at_any_step_gives_the_workbook_up_and_keeps_the_earlier_file) {
  for (const EngineCase& c : engine_cases()) {
    const std::size_t steps = c.console.size();  // the last one follows the save
    // Leaves out the last line, because the workbook is already saved when it is written and a
    // stop would come too late to keep the earlier file.
    for (std::size_t at = 0; at + 1 < steps; ++at) {
      SCOPED_TRACE(c.engine + ", stop at console line " + std::to_string(at));
      // A new folder for each stop position, so that the count of its entries below is about this
      // one export.
      QTemporaryDir dir;
      const std::string path =
          dir.filePath(QString::fromStdString(c.engine + ".xlsx")).toStdString();
      std::ofstream(path) << "earlier workbook";
      std::stop_source stop;
      std::vector<std::string> console;
      const ConsoleWriter writer = [&](const std::string& t) {
        console.push_back(t);
        // The size is checked after the line was added, so the stop is requested while line number
        // `at`, counted from 0, is being written.
        if (console.size() == at + 1) stop.request_stop();
      };
      EXPECT_THROW(c.export_fn(path, c.record, writer, stop.get_token()), RunCancelled);
      // At most the heading of the next step follows, never its outcome.
      EXPECT_LE(console.size(), at + 2);
      for (std::size_t k = at + 1; k < console.size(); ++k) {
        EXPECT_EQ(console[k].rfind(" Preparing ", 0), 0u) << console[k];
      }
      EXPECT_TRUE(slurp(path) == "earlier workbook");
      // Counts the entries of the folder, where only the earlier workbook may remain. A partly
      // written temporary file left beside it would make it two.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                              std::filesystem::directory_iterator()),
                1);
    }
  }
}

// Keys read only for points in the summary: missing, they fail at the first such point and
// not at all without one.
TEST(ExcelExport, keys_of_summary_rows_are_needed_only_when_a_point_gets_a_row) {
  struct Case {
    std::string engine;
    EngineCase base;
    std::string key;
  };
  // The chosen keys fill a summary column but take no part in deciding which points get a row.
  const std::vector<Case> cases = {{"Turbojet", turbojet_case(), "ma_total"},
                                   {"Turbojet with Afterburner", turbojet_ab_case(), "A_exit_calc"},
                                   {"Turbofan", turbofan_case(), "F_core"},
                                   {"Turboprop", turboprop_case(), "F_prop"}};
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    const std::string path = dir.filePath(QString::fromStdString(c.engine + ".xlsx")).toStdString();
    Record r = c.base.record;
    r.erase(c.key);
    // The point (0, 0) passes the filter for each engine, so the erased key is needed at the first
    // row.
    EXPECT_THROW(c.base.export_fn(path, r, {}, {}), KeyError);
    // Without a point that passes the filter, the key is never read.
    Array nan_grid({2, 3}, NAN);
    for (const char* key : {"F_total", "TSFC", "P_shaft", "PSFC"})
      if (r.contains(key)) r.set(key, nan_grid);
    c.base.export_fn(path, r, {}, {});
    const Json book = test::read_back(path);
    // Without rows the summary sheet is left out, so the workbook starts with the first station,
    // and the export succeeds although the key is still absent.
    EXPECT_EQ(test::sheet_names(book).front(), std::string(c.base.layout->stations[0].sheet));
  }
}

}  // namespace
}  // namespace orv
