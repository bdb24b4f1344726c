// Standard atmosphere of the four gas-property modules.
#include "thermo/gas_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/expect_throw_msg.h"
#include "thermo/turbofan_helpers.h"
#include "thermo/turbojet_ab_helpers.h"
#include "thermo/turbojet_helpers.h"
#include "thermo/turboprop_helpers.h"

#include "core/error.h"

namespace orv {
namespace {

struct Variant {
  std::string name;
  IsaResult (*isa)(double);
  double R;
  bool nan_is_sea_level;
};

const std::vector<Variant> kVariants = {
    {"turbojet", turbojet_helpers::isa_atmosphere, 287.0, true},
    {"turbojet_ab", turbojet_ab_helpers::isa_atmosphere, 287.0, true},
    {"turbofan", turbofan_helpers::isa_atmosphere, 287.058, true},
    {"turboprop", turboprop_helpers::isa_atmosphere, 287.0, false},
};

constexpr double kG0 = 9.80665;
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_same(const IsaResult& a, const IsaResult& b) {
  EXPECT_EQ(a.T, b.T);
  EXPECT_EQ(a.a, b.a);
  EXPECT_EQ(a.P, b.P);
  EXPECT_EQ(a.rho, b.rho);
}

TEST(isa_atmosphere, module_constants) {
  EXPECT_EQ(turbojet_helpers::R_GAS, 287.0);
  EXPECT_EQ(turbojet_ab_helpers::R_GAS_CONST, 287.0);
  EXPECT_EQ(turbofan_helpers::R_GAS, 287.058);
  EXPECT_EQ(turbofan_helpers::GAMMA_AIR_STD, 1.4);
  EXPECT_EQ(turboprop_helpers::R_GAS, 287.0);
}

// Reference states from an independent layer-by-layer evaluation.
TEST(isa_atmosphere, matches_reference_states) {
  struct Row {
    double R, alt, T, a, P, rho;
  };
  const std::vector<Row> rows = {
      {287.0, 5000, 255.65, 320.4998752, 54013.62935, 0.7361658484},
      {287.0, 11000, 216.65, 295.042319, 22625.79149, 0.363884193},
      {287.0, 15000, 216.65, 295.042319, 12039.82831, 0.193633147},
      {287.0, 25000, 221.65, 298.4274954, 2509.306982, 0.03944610829},
      {287.0, 32000, 228.65, 303.1032332, 867.2549941, 0.01321580759},
      {287.0, 50000, 270.65, 329.7683581, 75.84377512, 0.0009764050427},
      {287.0, 60000, 245.45, 314.041096, 20.2823004, 0.0002879202942},
      {287.0, 80000, 196.65, 281.0942369, 0.8843727526, 1.566965758e-05},
      {287.0, 84852, 186.946, 274.0709813, 0.3725207363, 1e-05},
      {287.058, 5000, 255.65, 320.5322586, 54020.4954, 0.7361106665},
      {287.058, 11000, 216.65, 295.0721301, 22632.64637, 0.3639208931},
      {287.058, 25000, 221.65, 298.4576486, 2511.182753, 0.03946761922},
      {287.058, 60000, 245.45, 314.0728268, 20.31723069, 0.0002883578778},
      {287.058, 84852, 186.946, 274.0986735, 0.3734637945, 1e-05},
  };
  for (const Variant& v : kVariants) {
    for (const Row& r : rows) {
      if (r.R != v.R) continue;
      SCOPED_TRACE(v.name + " at " + std::to_string(r.alt));
      const IsaResult s = v.isa(r.alt);
      EXPECT_NEAR(s.T, r.T, 1e-9 * r.T);
      EXPECT_NEAR(s.a, r.a, 1e-9 * r.a);
      EXPECT_NEAR(s.P, r.P, 1e-9 * r.P);
      EXPECT_NEAR(s.rho, r.rho, 1e-9 * r.rho);
    }
  }
}

TEST(isa_atmosphere, sea_level_is_exact) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const IsaResult s = v.isa(0.0);
    EXPECT_EQ(s.T, 288.15);
    EXPECT_EQ(s.P, 101325.0);
    EXPECT_DOUBLE_EQ(s.rho, 101325.0 / (v.R * 288.15));
    EXPECT_DOUBLE_EQ(s.a, std::sqrt(1.4 * v.R * 288.15));
  }
  // The turbofan gas constant is larger: lower density, higher speed of sound, and a
  // different pressure aloft.
  const IsaResult jet = turbojet_helpers::isa_atmosphere(0.0);
  const IsaResult fan = turbofan_helpers::isa_atmosphere(0.0);
  EXPECT_LT(fan.rho, jet.rho);
  EXPECT_GT(fan.a, jet.a);
  EXPECT_NEAR(jet.rho / fan.rho - 1.0, 0.058 / 287.0, 1e-12);
  EXPECT_NE(turbofan_helpers::isa_atmosphere(11000.0).P,
            turbojet_helpers::isa_atmosphere(11000.0).P);
}

// rho = P/(R T) above the density floor, a = sqrt(1.4 R T), P falling with altitude,
// T piecewise linear in the layers.
TEST(isa_atmosphere, state_is_consistent_over_the_range) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    double previous_P = INFINITY;
    for (double alt = 0.0; alt <= 84852.0; alt += 250.0) {
      SCOPED_TRACE(alt);
      const IsaResult s = v.isa(alt);
      EXPECT_DOUBLE_EQ(s.rho, std::max(s.P / (v.R * s.T), 1e-5));
      EXPECT_DOUBLE_EQ(s.a, std::sqrt(1.4 * v.R * s.T));
      EXPECT_LT(s.P, previous_P);
      EXPECT_GT(s.P, 0.001);
      EXPECT_GE(s.T, 186.946 - 1e-9);
      previous_P = s.P;
    }
  }
}

TEST(isa_atmosphere, layer_bases_take_the_upper_layer) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const double R = v.R;
    // Top of the first layer by the closed form; 11000 m is the isothermal base.
    const double P11 = 101325.0 * std::pow(216.65 / 288.15, -kG0 / (R * -0.0065));
    const IsaResult base = v.isa(11000.0);
    EXPECT_EQ(base.T, 216.65);
    EXPECT_NEAR(base.P, P11, 1e-9 * P11);
    // Isothermal layer: T constant, P exponential from its base.
    const IsaResult mid = v.isa(16000.0);
    EXPECT_EQ(mid.T, 216.65);
    EXPECT_NEAR(mid.P, base.P * std::exp(-kG0 * 5000.0 / (R * 216.65)), 1e-9 * mid.P);
    // Pressure is continuous through every base altitude; the temperature has the base value.
    for (const gas_tables::Layer& layer : gas_tables::kLayers) {
      if (layer.h_b == 0.0) continue;
      SCOPED_TRACE(layer.h_b);
      const IsaResult at = v.isa(layer.h_b);
      const IsaResult below = v.isa(layer.h_b - 1e-6);
      EXPECT_EQ(at.T, layer.T_b);
      EXPECT_NEAR(at.P, below.P, 1e-9 * at.P);
    }
    // 6.5 K per 1000 m in the lowest layer.
    EXPECT_NEAR(v.isa(1000.0).T, 288.15 - 6.5, 1e-12);
    EXPECT_NEAR(v.isa(47500.0).T, 270.65, 1e-12);
  }
}

TEST(isa_atmosphere, top_of_model_has_density_floor) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const IsaResult top = v.isa(84852.0);
    EXPECT_EQ(top.T, 186.946);
    EXPECT_EQ(top.rho, 1e-5);
    EXPECT_GT(top.P / (v.R * top.T), 0.0);
    EXPECT_LT(top.P / (v.R * top.T), 1e-5);
    EXPECT_GT(v.isa(82000.0).rho, 1e-5);
    EXPECT_EQ(v.isa(83500.0).rho, 1e-5);
    EXPECT_LT(v.isa(84000.0).P, v.isa(83500.0).P);
  }
}

TEST(isa_atmosphere, clamps_outside_the_model) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const IsaResult ground = v.isa(0.0);
    const IsaResult top = v.isa(84852.0);
    for (double alt : {-1.0, -5000.0, -kInf}) expect_same(v.isa(alt), ground);
    for (double alt : {84852.0 + 1e-6, 90000.0, 1e12, kInf}) expect_same(v.isa(alt), top);
  }
}

TEST(isa_atmosphere, nan_altitude) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    if (v.nan_is_sea_level) {
      expect_same(v.isa(NAN), v.isa(0.0));
    } else {
      EXPECT_THROW_MSG(v.isa(NAN), ValueError, "ISA altitude is not a number: nan");
    }
  }
}

TEST(isa_atmosphere, same_gas_constant_gives_identical_states) {
  for (double alt : {0.0, 1234.5, 11000.0, 30000.0, 65000.0, 84852.0}) {
    SCOPED_TRACE(alt);
    const IsaResult jet = turbojet_helpers::isa_atmosphere(alt);
    expect_same(turbojet_ab_helpers::isa_atmosphere(alt), jet);
    expect_same(turboprop_helpers::isa_atmosphere(alt), jet);
  }
}

TEST(isa_atmosphere, base_pressures_carried_layer_by_layer) {
  const gas_tables::StandardAtmosphere model(287.0, 1.4, gas_tables::NanAltitude::sea_level);
  EXPECT_EQ(model.base_pressure(0), 101325.0);
  for (std::size_t k = 1; k < gas_tables::kLayers.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(model(gas_tables::kLayers[k].h_b).P, model.base_pressure(k));
    EXPECT_LT(model.base_pressure(k), model.base_pressure(k - 1));
  }
}

}  // namespace
}  // namespace orv
