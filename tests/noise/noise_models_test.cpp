// Exit-flow properties, the jet, fan and NOx models, the envelope sweep and the design-point
// table, on small records with known values.
#include "noise/noise_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/log.h"
#include "noise_fixtures.h"
#include "solvers/engine_layout.h"

namespace orv {
namespace {

namespace nm = noise_models;
namespace el = engine_layout;
using test::kNaN;
// The tests climb from single formulas to the whole calculation. Plain numbers go into the jet,
// fan, NOx and total-level functions first, then fixture records go through ExitFlowReader, whose
// properties feed those functions. envelope_analysis is checked against the same reader and
// functions called by hand, and design_point_rows against grids filled with recognisable numbers.
// Throughout, the tests separate three outcomes: a NaN result, a point reported as invalid with a
// printed message, and an exception that reaches the caller.
constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN compares unequal to everything, itself included, so an expected NaN needs its own test. A
// NaN that arrives where a number is expected still fails, in EXPECT_NEAR.
void expect_value(double actual, double expected, double tol) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_NEAR(actual, expected, tol);
  }
}

TEST(NoiseModels, give_the_worked_levels_and_nan_where_they_cannot_evaluate) {
  struct Jet {
    double V, A, rho_j, rho_a, a, d, expected;
  };
  // The first row is the reference and the next rows mostly change one input of it. Distance
  // enters squared, so doubling it costs 20·log10(2) = 6.02 dB; velocity enters to the eighth
  // power, so doubling it adds 80·log10(2) = 24.08 dB. Zero, NaN or infinite inputs have to give
  // NaN, not minus infinity or an exception.
  const std::vector<Jet> jets = {
      {600, 0.5, 0.6, 1.225, 340.294, 150, 107.588038},
      {600, 0.5, 0.6, 1.225, 340.294, 300, 101.567438},   // -6.02 dB per doubled distance
      {1200, 0.5, 0.6, 1.225, 340.294, 150, 131.670438},  // +24.08 dB per doubled velocity
      {600, 0.5, 0.6, 1.225, 0.0, 150, kNaN},
      {0.0, 0.5, 0.6, 1.225, 340.294, 150, kNaN},
      {600, 0.0, 0.6, 1.225, 340.294, 150, kNaN},
      {600, 0.5, 0.0, 1.225, 340.294, 150, kNaN},
      {600, 0.5, 0.6, 0.0, 340.294, 150, kNaN},  // 0 × inf
      {kNaN, 0.5, 0.6, 1.225, 340.294, 150, kNaN},
      {600, 0.5, 0.6, 1.225, 340.294, kInf, kNaN},
      {600, 0.5, 0.6, 1.225, 340.294, kNaN, kNaN},
      {0, 0, 0, 0, 0, 150, kNaN},  // a point without jet entries
  };
  for (const Jet& c : jets) {
    SCOPED_TRACE(testing::Message() << "jet V=" << c.V << " a=" << c.a << " d=" << c.d);
    expect_value(nm::calculate_jet_noise(c.V, c.A, c.rho_j, c.rho_a, c.a, c.d), c.expected, 5e-6);
  }

  struct Fan {
    double V, mdot, fpr, d, expected;
  };
  // Doubling the velocity adds 20·log10(2) = 6.02 dB and doubling the mass flow 10·log10(2) = 3.01
  // dB. A pressure ratio of exactly 1 gives NaN; below 1 the function raises, as the next test
  // shows.
  const std::vector<Fan> fans = {
      {300, 100, 1.5, 150, 97.502751},  {600, 100, 1.5, 150, 103.523351},  // +6.02 dB
      {300, 200, 1.5, 150, 100.513051},                                    // +3.01 dB
      {300, 100, 1.5, 300, 91.482151},  {300, 0.0, 1.5, 150, kNaN},
      {300, 100, 1.0, 150, kNaN},       {0.0, 100, 1.5, 150, kNaN},
      {300, 100, kInf, 150, kNaN},      {0, 0, 1, 150, kNaN},  // a point without fan entries
  };
  for (const Fan& c : fans) {
    SCOPED_TRACE(testing::Message() << "fan V=" << c.V << " mdot=" << c.mdot << " fpr=" << c.fpr);
    expect_value(nm::calculate_fan_noise(c.V, c.mdot, c.fpr, c.d), c.expected, 5e-6);
  }

  struct Nox {
    double P, T, mdot, ei, flow;
  };
  // The first row is 0.025·exp(450/450) = 0.067957, and the flow is that index times the fuel
  // flow. In the second row exp(2) meets twice the pressure, which contributes a factor 2^0.4 =
  // 1.3195, giving 0.243748. Zero pressure or zero fuel is a legitimate zero, while negative
  // values give NaN.
  const std::vector<Nox> noxes = {
      {101325, 450, 2, 0.0679570457, 0.1359140914},
      {202650, 900, 2, 0.2437479494, 0.4874958988},
      {101325, 450, 0, 0.0679570457, 0.0},
      {101325, 0, 1, 0.025, 0.025},  // exp(0) = 1
      {0, 450, 2, 0.0, 0.0},
      {0, 0, 0, 0.0, 0.0},  // a point without combustor entries
      {-101325, 450, 2, kNaN, kNaN},
      {101325, 450, -0.1, kNaN, kNaN},
      {kNaN, 450, 2, kNaN, kNaN},
      {101325, 450, kInf, kNaN, kNaN},
  };
  for (const Nox& c : noxes) {
    SCOPED_TRACE(testing::Message() << "nox P=" << c.P << " T=" << c.T << " mdot=" << c.mdot);
    const nm::NoxResult r = nm::calculate_nox(c.P, c.T, c.mdot);
    expect_value(r.ei_nox, c.ei, 1e-9);
    expect_value(r.nox_flow, c.flow, 1e-9);
  }

  struct Total {
    double jet, fan, expected;
  };
  // Levels add as energies: 100 and 100 dB give 10·log10(2·10^10) = 103.01 dB, and 100 and 90 dB
  // give 10·log10(1.1·10^10) = 100.41 dB. A fan level that is NaN or infinite is left out of the
  // sum, but a NaN jet level makes the total NaN.
  const std::vector<Total> totals = {
      {100, 100, 103.0103}, {100, 90, 100.4139}, {100, kNaN, 100},
      {kNaN, 100, kNaN},    {100, kInf, 100},
  };
  for (const Total& c : totals) {
    SCOPED_TRACE(testing::Message() << "total " << c.jet << " + " << c.fan);
    expect_value(nm::total_level(c.jet, c.fan), c.expected, 5e-5);
  }
}

// Checks both the kind and the exact message of each error, so rewording a message in the models
// breaks this test.
TEST(NoiseModels, raise_where_the_arithmetic_has_no_value) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string kind, message;
  };
  // The inputs are chosen to cross the limits of a double, about 1.8·10^308. Squaring 1e155 gives
  // 1e310, exp(4e5/450) is exp(889) where about exp(709) is the largest that fits, and a level of
  // 3100 dB needs 10^310. Squaring 1e-170 goes the other way and becomes zero.
  const std::vector<Case> cases = {
      {"fan pressure ratio below 1", [] { nm::calculate_fan_noise(300, 100, 0.9, 150); },
       "ValueError", "negative number cannot be raised to a fractional power"},
      {"jet distance squared overflows",
       [] { nm::calculate_jet_noise(600, 0.5, 0.6, 1.225, 340.294, 1e155); }, "OverflowError",
       "Numerical result out of range"},
      {"fan distance squared overflows", [] { nm::calculate_fan_noise(300, 100, 1.5, 1e155); },
       "OverflowError", "Numerical result out of range"},
      {"jet distance squared underflows",
       [] { nm::calculate_jet_noise(600, 0.5, 0.6, 1.225, 340.294, 1e-170); }, "ValueError",
       "math domain error"},
      {"NOx exponential overflows", [] { nm::calculate_nox(101325, 4e5, 1); }, "OverflowError",
       "math range error"},
      {"total of levels beyond the double range", [] { nm::total_level(3100, 10); },
       "OverflowError", "Numerical result out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // Reached when the call returned normally; the loop then carries on with the other cases.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The NaN tests come first: an unusable point never raises.
  EXPECT_TRUE(std::isnan(nm::calculate_fan_noise(300, 0.0, 0.9, 150)));
  // The distance that overflowed above does no harm here, because the zero velocity is noticed
  // before the distance is squared.
  EXPECT_TRUE(std::isnan(nm::calculate_jet_noise(0.0, 0.5, 0.6, 1.225, 340.294, 1e155)));
}

// The fixture gives each slot its own temperature and pressure, so the values returned tell which
// slot the reader used. A wrong slot for an engine type fails here even when the result would look
// plausible.
TEST(ExitProperties, read_each_engines_slots) {
  struct Case {
    const el::Layout* layout;
    std::size_t jet_slot, comb_slot;
    bool fan;
  };
  const std::vector<Case> cases = {
      {&el::kTurbojet, 5, 3, false},
      {&el::kTurbojetAb, 6, 3, false},
      {&el::kTurbofan, 8, 6, true},
      {&el::kTurboprop, 5, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout->type_tag));
    const Record r = test::marker_results(std::string(c.layout->type_tag), c.layout->num_slots);
    log::Capture capture;
    // Row 1 is the high-altitude row, whose ambient state is 216.65 K and 22632 Pa.
    const nm::ExitProperties p = nm::ExitFlowReader(r, r.text("analyzer_type")).at(1, 2);
    EXPECT_EQ(capture.out(), "");
    // Must stay ahead of the lines below, which dereference optional entries without asking
    // whether they are set.
    ASSERT_TRUE(p.valid);
    // The marker density is 10·(k + 1)/R, so multiplying by R, dividing by 10 and taking away 1
    // gives back the slot. For the turbofan, 90/R becomes 9 − 1 = 8.
    EXPECT_NEAR(*p.rho_jet * nm::R_GAS / 10.0 - 1.0, static_cast<double>(c.jet_slot), 1e-9);
    EXPECT_EQ(*p.T_combustor, 1000.0 + static_cast<double>(c.comb_slot));
    EXPECT_EQ(*p.P_combustor, 101325.0);
    EXPECT_EQ(*p.A_jet, 0.5);
    EXPECT_EQ(*p.mdot_fuel, 2.0);
    const double ts_jet = 100.0 * static_cast<double>(c.jet_slot + 1);
    // With Mach 1 the velocity is the local speed of sound times the square root of the nozzle
    // efficiency. The turbojet's slot 5 stands at 600 K.
    EXPECT_NEAR(*p.V_jet, std::sqrt(1.4 * nm::R_GAS * ts_jet) * std::sqrt(0.98), 1e-9);
    EXPECT_NEAR(*p.rho_amb, 0.363910, 5e-7);  // 216.65 K, 22632 Pa
    EXPECT_NEAR(*p.a_amb, 295.072, 5e-4);
    // The fan entries are absent for the other engine types, not zero, so callers have to test
    // them before use.
    EXPECT_EQ(p.fpr.has_value(), c.fan);
    if (c.fan) {
      EXPECT_EQ(*p.mdot_fan, 100.0);
      EXPECT_EQ(*p.fpr, 1.5);
      EXPECT_NEAR(*p.V_fan, std::sqrt(1.4 * nm::R_GAS * 400.0) * std::sqrt(0.98), 1e-9);  // slot 3
    }
  }
}

TEST(ExitProperties, give_the_worked_jet_and_ambient_values) {
  struct Case {
    const el::Layout* layout;
    int jet_station;
  };
  // These are station numbers, which the fixture turns into slots. The two do not differ by a
  // fixed amount: the turbojet pairs station 6 with slot 5, the turboprop station 5 with slot 5.
  const std::vector<Case> cases = {
      {&el::kTurbojet, 6}, {&el::kTurbojetAb, 7}, {&el::kTurbofan, 9}, {&el::kTurboprop, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout->type_tag));
    const Record r = test::jet_exit_results(*c.layout, c.jet_station);
    const nm::ExitProperties p = nm::ExitFlowReader(r, r.text("analyzer_type")).at(0, 0);
    ASSERT_TRUE(p.valid);
    EXPECT_NEAR(*p.rho_amb, 1.22498, 5e-6);
    EXPECT_NEAR(*p.a_amb, 340.297, 5e-4);
    // The speed of sound at 800 K and gamma 1.33 is 552.657 m/s, and the square root of 0.98
    // brings it down to 547.102 m/s.
    EXPECT_NEAR(*p.V_jet, 547.102, 5e-4);
    EXPECT_NEAR(*p.rho_jet, 0.441222, 5e-7);
  }
}

// Each case alters one thing in a good record or its engine tag, then checks which entries were
// filled and what was printed. Entries read before a failure are kept, so the list of keys shows
// how far the reader got, and its order is part of the check.
TEST(ExitProperties, follow_the_inputs_and_the_records_gaps) {
  const auto turbojet = [] { return test::jet_exit_results(el::kTurbojet, 6); };
  const auto with_params = [](Record r, const std::function<void(Record&)>& edit) {
    Record p = r.record("input_parameters");
    edit(p);
    r.set("input_parameters", p);
    return r;
  };
  // Changes column 3 of row 0, the same point that the loop at the end reads.
  const auto with_cell = [](Record r, const char* key, std::size_t slot, double v) {
    Array a = r.array(key);
    a(0, 3, slot) = v;
    r.set(key, a);
    return r;
  };
  // The ambient entries are filled first and do not depend on the engine type, so every case here
  // has them.
  const std::vector<std::string> ambient = {"valid", "T_amb", "P_amb", "rho_amb", "a_amb"};
  const std::vector<std::string> all_but_fan = {"valid",       "T_amb",       "P_amb",    "rho_amb",
                                                "a_amb",       "A_jet",       "V_jet",    "rho_jet",
                                                "T_combustor", "P_combustor", "mdot_fuel"};
  struct Case {
    const char* what;
    Record record;
    std::string tag;
    bool valid;
    std::vector<std::string> keys;
    std::string printed;
    // Left empty when the keys and the printed text say enough; the loop skips it then.
    std::function<void(const nm::ExitProperties&)> check = {};
  };
  Record turbofan_no_fpr = test::marker_results("Turbofan", 9);
  Record p = turbofan_no_fpr.record("input_parameters");
  p.erase("FPR");
  turbofan_no_fpr.set("input_parameters", p);
  // This record holds both fuel entries, 2.0 under mf and 1.25 under mdot_f_main, so the result
  // shows which one wins.
  Record both_fuels = turbojet();
  both_fuels.set("mdot_f_main", Array({2, 4}, 1.25));
  Record no_fuel = turbojet();
  no_fuel.erase("mf");

  std::vector<Case> cases;
  cases.push_back({"eta_nozzle in place of eta_nozz",
                   with_params(turbojet(),
                               [](Record& p) {
                                 p.erase("eta_nozz");
                                 // The square root of 0.81 is 0.9, an easy factor to recognise in
                                 // the velocity.
                                 p.set("eta_nozzle", 0.81);
                               }),
                   "Turbojet", true, all_but_fan, "", [](const nm::ExitProperties& e) {
                     EXPECT_NEAR(*e.V_jet, 0.9 * 552.656957, 5e-6);
                   }});
  // Without either name the ratio is 0.989949, the square root of 0.98, so 0.98 is the default
  // efficiency.
  cases.push_back(
      {"no nozzle efficiency", with_params(turbojet(), [](Record& p) { p.erase("eta_nozz"); }),
       "Turbojet", true, all_but_fan, "",
       [](const nm::ExitProperties& e) { EXPECT_NEAR(*e.V_jet / 552.656957, 0.989949, 5e-7); }});
  // An unusable ambient temperature does not invalidate the point. Density and speed of sound
  // become zero, and the jet model turns a zero speed of sound into NaN later.
  for (double t : {0.0, -5.0, kNaN}) {
    cases.push_back({"ambient temperature not positive", with_cell(turbojet(), "Ts", 0, t),
                     "Turbojet", true, all_but_fan, "", [](const nm::ExitProperties& e) {
                       EXPECT_EQ(*e.rho_amb, 0.0);
                       EXPECT_EQ(*e.a_amb, 0.0);
                     }});
  }
  // The jet temperature is treated differently from entry to entry: NaN passes through to the
  // velocity, but the density falls back to zero.
  cases.push_back({"jet temperature NaN", with_cell(turbojet(), "Ts", 5, kNaN), "Turbojet", true,
                   all_but_fan, "", [](const nm::ExitProperties& e) {
                     EXPECT_TRUE(std::isnan(*e.V_jet));
                     EXPECT_EQ(*e.rho_jet, 0.0);
                   }});
  // An unknown type is no error: the point stays valid and carries just its ambient entries.
  cases.push_back({"unknown engine type", turbojet(), "Unknown", true, ambient, ""});
  // FPR is looked up after the fan mass flow and before the combustor, so mdot_fan is the last
  // entry kept.
  cases.push_back(
      {"turbofan without FPR",
       turbofan_no_fpr,
       "Turbofan",
       false,
       {"valid", "T_amb", "P_amb", "rho_amb", "a_amb", "A_jet", "V_jet", "rho_jet", "mdot_fan"},
       "Could not extract properties for point (0, 3): 'FPR'\n"});
  Record turbojet_areas = turbojet();
  // Taking this key away makes the turbofan branch stop at its very first entry. With it in place
  // the read would get past the area and A_jet would be kept.
  turbojet_areas.erase("A_core_exit_calc");
  cases.push_back({"turbofan tag on a turbojet record", turbojet_areas, "Turbofan", false, ambient,
                   "Could not extract properties for point (0, 3): 'A_core_exit_calc'\n"});
  // The afterburning engine has its jet in slot 6, while this record's grids end at slot 5. The
  // area has no slot axis and is read before the failure.
  cases.push_back({"afterburner tag on a turbojet record",
                   turbojet(),
                   "Turbojet with Afterburner",
                   false,
                   {"valid", "T_amb", "P_amb", "rho_amb", "a_amb", "A_jet"},
                   "Could not extract properties for point (0, 3): index 6 is out of bounds for "
                   "axis 2 with size 6\n"});
  cases.push_back({"main-burner fuel before total fuel", both_fuels, "Turbojet", true, all_but_fan,
                   "", [](const nm::ExitProperties& e) { EXPECT_EQ(*e.mdot_fuel, 1.25); }});
  // Missing fuel flow is a warning, not a failure: the entry is present but NaN and the point
  // stays valid.
  cases.push_back({"no fuel flow", no_fuel, "Turbojet", true, all_but_fan,
                   "Warning: Could not find fuel flow key ('mf' or 'mdot_f_main') for NOx "
                   "calculation.\n",
                   [](const nm::ExitProperties& e) { EXPECT_TRUE(std::isnan(*e.mdot_fuel)); }});
  // The combustor temperature is read before its pressure, so it survives while the pressure and
  // the fuel flow are missing.
  Record text_grid = turbojet();
  text_grid.set("Pt", "not a grid");
  cases.push_back(
      {"a grid that is text",
       text_grid,
       "Turbojet",
       false,
       {"valid", "T_amb", "P_amb", "rho_amb", "a_amb", "A_jet", "V_jet", "rho_jet", "T_combustor"},
       ""});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log::Capture capture;
    const nm::ExitProperties e = nm::ExitFlowReader(c.record, c.tag).at(0, 3);
    EXPECT_EQ(e.valid, c.valid);
    EXPECT_EQ(e.keys(), c.keys);
    // An invalid case with no text given is held to the fixed start of the message, leaving the
    // wording of the cause open. Otherwise the output must match exactly, and for a valid case
    // without text that means silence.
    if (!c.printed.empty() || c.valid) {
      EXPECT_EQ(capture.out(), c.printed);
    } else {
      EXPECT_TRUE(capture.out().starts_with("Could not extract properties for point (0, 3): "))
          << capture.out();
    }
    if (c.check) c.check(e);
  }
}

// Marks the limit of what the reader absorbs. A missing FPR gives an invalid point, but a missing
// input_parameters record or a negative jet temperature ends in an exception, with nothing
// printed.
TEST(ExitProperties, let_other_errors_through) {
  Record negative = test::jet_exit_results(el::kTurbojet, 6);
  Array Ts = negative.array("Ts");
  // Slot 5 is the turbojet's jet exit. A negative temperature there leads to the square root of a
  // negative number, unlike a negative ambient temperature, which is caught beforehand.
  Ts(0, 0, 5) = -800.0;
  negative.set("Ts", Ts);
  Record no_inputs = test::jet_exit_results(el::kTurbojet, 6);
  no_inputs.erase("input_parameters");
  log::Capture capture;
  EXPECT_THROW(nm::ExitFlowReader(negative, "Turbojet").at(0, 0), ValueError);
  EXPECT_THROW(nm::ExitFlowReader(no_inputs, "Turbojet").at(0, 0), KeyError);
  EXPECT_EQ(capture.out(), "");
}

// Recomputes each point from the reader and the models, so this checks how the sweep wires them
// together rather than the formulas themselves.
TEST(EnvelopeAnalysis, fills_the_five_grids_per_engine_type) {
  for (const el::Layout* l : {&el::kTurbojet, &el::kTurbojetAb, &el::kTurbofan, &el::kTurboprop}) {
    const std::string tag(l->type_tag);
    SCOPED_TRACE(tag);
    const Record r = test::marker_results(tag, l->num_slots);
    nm::NoiseGrids g(2, 4);
    nm::envelope_analysis(r, tag, 150.0, g);
    for (std::size_t i = 0; i < 2; ++i) {
      for (std::size_t j = 0; j < 4; ++j) {
        const nm::ExitProperties e = nm::ExitFlowReader(r, tag).at(i, j);
        const double jet = g.jet_noise_oaspl(i, j);
        EXPECT_TRUE(std::isfinite(jet));
        // Exact equality holds because the sweep is expected to make the same call with the same
        // inputs, including the distance of 150 m.
        EXPECT_EQ(jet, nm::calculate_jet_noise(*e.V_jet, *e.A_jet, *e.rho_jet, *e.rho_amb, *e.a_amb,
                                               150.0));
        if (tag == "Turbofan") {
          EXPECT_TRUE(std::isfinite(g.fan_noise_oaspl(i, j)));
          const double sum =
              10 * std::log10(std::pow(10, jet / 10) + std::pow(10, g.fan_noise_oaspl(i, j) / 10));
          EXPECT_NEAR(g.total_noise_oaspl(i, j), sum, 1e-9);
          EXPECT_GT(g.total_noise_oaspl(i, j), jet);
        } else {
          EXPECT_TRUE(std::isnan(g.fan_noise_oaspl(i, j)));
          // The fan level is NaN here and drops out, so the total has to be the jet level itself,
          // not a value sent through powers and logarithms.
          EXPECT_EQ(g.total_noise_oaspl(i, j), jet);
        }
        // Pt = 1 atm: ei = 0.025·exp(Tt/450); 2 kg/s of fuel.
        const double ei = 0.025 * std::exp(*e.T_combustor / 450.0);
        // For the turbojet the combustor stands at 1003 K, which gives about 0.232 g/kg and, with
        // 2 kg/s of fuel, 0.464 g/s.
        EXPECT_NEAR(g.ei_nox(i, j), ei, 1e-12);
        EXPECT_NEAR(g.nox_flow_rate(i, j), 2 * ei, 1e-12);
      }
    }
  }
}

TEST(EnvelopeAnalysis, leaves_points_that_cannot_be_read_and_follows_the_distance) {
  Record r = test::marker_results("Turbojet", 6);
  Array Ts = r.array("Ts");
  Ts = Array({2, 3, 6}, 300.0);  // a row short: Mach column 3 is outside the station grids
  r.set("Ts", Ts);
  nm::NoiseGrids g(2, 4);
  // A marker placed in a point that cannot be read. It is still there after the sweep, which shows
  // that such a point is skipped and not reset.
  g.ei_nox(1, 3) = 42.0;
  log::Capture capture;
  nm::envelope_analysis(r, "Turbojet", 150.0, g);
  EXPECT_EQ(capture.out(),
            "Could not extract properties for point (0, 3): index 3 is out of bounds for axis 1 "
            "with size 3\n"
            "Could not extract properties for point (1, 3): index 3 is out of bounds for axis 1 "
            "with size 3\n");
  EXPECT_TRUE(std::isnan(g.jet_noise_oaspl(0, 3)));
  EXPECT_EQ(g.ei_nox(1, 3), 42.0);
  EXPECT_TRUE(std::isfinite(g.jet_noise_oaspl(0, 2)));

  // Unknown engine type: no jet or combustor entries, so the defaults apply.
  const Record known = test::marker_results("Turbojet", 6);
  nm::NoiseGrids unknown(2, 4);
  nm::envelope_analysis(known, "Unknown", 150.0, unknown);
  // The missing entries count as zero, and the models answer that with NaN for the jet level but a
  // true zero for NOx, just as in their tables above.
  for (double v : unknown.jet_noise_oaspl.data()) EXPECT_TRUE(std::isnan(v));
  for (double v : unknown.total_noise_oaspl.data()) EXPECT_TRUE(std::isnan(v));
  for (double v : unknown.ei_nox.data()) EXPECT_EQ(v, 0.0);
  for (double v : unknown.nox_flow_rate.data()) EXPECT_EQ(v, 0.0);

  // Distance: 1000 m is 16.478 dB below 150 m; NaN leaves the noise grids NaN, not NOx.
  nm::NoiseGrids near(2, 4), far(2, 4), nan(2, 4);
  nm::envelope_analysis(known, "Turbojet", 150.0, near);
  // The distance arrives as text; surrounding blanks and exponent notation are accepted, so this
  // is 1000 m. The text "nan" is accepted too and gives NaN.
  nm::envelope_analysis(known, "Turbojet", nm::parse_distance(" 1e3 "), far);
  nm::envelope_analysis(known, "Turbojet", nm::parse_distance("nan"), nan);
  EXPECT_NEAR(near.jet_noise_oaspl(0, 0) - far.jet_noise_oaspl(0, 0), 16.4781748, 1e-6);
  EXPECT_TRUE(std::isnan(nan.jet_noise_oaspl(0, 0)));
  // NOx does not depend on the observer's distance, so the two results must be identical.
  EXPECT_EQ(nan.ei_nox(0, 0), near.ei_nox(0, 0));
}

// Sets a design altitude and Mach number, lets the code find the nearest grid point and compares
// the formatted rows. The digits of n reveal the point chosen.
TEST(DesignPointTable, formats_the_nearest_point) {
  nm::NoiseGrids g(2, 4);
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      // The tens digit is the altitude index and the units digit the Mach index, so 11 means [1,
      // 1].
      const double n = 10.0 * static_cast<double>(i) + static_cast<double>(j);
      // The extra 0.005 puts the total on the edge between two printed values; 111.005 is expected
      // as 111.00.
      g.total_noise_oaspl(i, j) = 100.0 + n + 0.005;
      g.jet_noise_oaspl(i, j) = 90.0 + n;
      g.fan_noise_oaspl(i, j) = 80.0 + n;
      g.ei_nox(i, j) = 1.0 + n / 1000.0;
      g.nox_flow_rate(i, j) = 0.1359140914;
    }
  // The odd values sit in the points the first two cases pick. The fan row turns both NaN and
  // infinity into N/A, while the other rows print them as nan and -inf.
  g.fan_noise_oaspl(0, 0) = kNaN;
  g.total_noise_oaspl(0, 0) = kNaN;
  g.ei_nox(0, 0) = -kInf;
  g.fan_noise_oaspl(1, 1) = kInf;
  struct Case {
    double alt_des, mach_des;
    std::vector<std::pair<std::string, std::string>> rows;
  };
  // In the second case 12000 m lies past the last altitude and takes index 1, and Mach 0.6 is
  // nearer to 0.5 than to 0.8, so n = 11. In the third, −300 m takes index 0 and Mach 1.5 index 3,
  // so n = 3.
  const std::vector<Case> cases = {
      {5500.0,
       0.2,  // halfway between 0 and 11000 m: the lower index
       {{"Total Noise (dB)", "nan"},
        {"Jet Noise (dB)", "90.00"},
        {"Fan Noise (dB)", "N/A"},
        {"EI_NOx (g/kg fuel)", "-inf"},
        {"NOx Flow (g/s)", "0.136"}}},
      {12000.0,
       0.6,
       {{"Total Noise (dB)", "111.00"},
        {"Jet Noise (dB)", "101.00"},
        {"Fan Noise (dB)", "N/A"},
        {"EI_NOx (g/kg fuel)", "1.011"},
        {"NOx Flow (g/s)", "0.136"}}},
      {-300.0,
       1.5,  // beyond the last Mach number: the last index
       {{"Total Noise (dB)", "103.00"},
        {"Jet Noise (dB)", "93.00"},
        {"Fan Noise (dB)", "83.00"},
        {"EI_NOx (g/kg fuel)", "1.003"},
        {"NOx Flow (g/s)", "0.136"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alt_des << " m, Mach " << c.mach_des);
    Record r = test::marker_results("Turbofan", 9);
    Record p = r.record("input_parameters");
    p.set("alt_des", c.alt_des);
    p.set("mach_des", c.mach_des);
    r.set("input_parameters", p);
    EXPECT_EQ(nm::design_point_rows(r, g), c.rows);
  }
  Record r = test::marker_results("Turbofan", 9);
  Record p = r.record("input_parameters");
  // A design point needs both coordinates: without mach_des there is no default, and the call
  // raises.
  p.erase("mach_des");
  r.set("input_parameters", p);
  EXPECT_THROW(nm::design_point_rows(r, g), KeyError);
  // An empty axis has no nearest entry, so this is an error rather than index 0.
  EXPECT_THROW(nm::nearest_index(Array({0}, 0.0), 1.0), ValueError);
}

}  // namespace
}  // namespace orv
