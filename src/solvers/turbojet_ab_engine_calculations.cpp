// Afterburning turbojet cycle solver: dry design sizing, anti-choking duct search, thrust
// matching and the full altitude × Mach sweep.
#include "solvers/turbojet_ab_engine_calculations.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/text.h"
#include "solvers/engine_layout.h"
#include "solvers/solver_input_limits.h"
#include "thermo/cycle_kernel.h"
#include "thermo/turbojet_ab_helpers.h"

namespace orv::turbojet_ab_engine_calculations {

namespace {

namespace gas = orv::turbojet_ab_helpers;
namespace limits = solver_input_limits;
using text::fixed;
using text::sci;

// Stands for a value that could not be computed. The result grids start out filled with it, so a
// point that ends early leaves NaN in the cells it never reached.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used as the area ratio at a Mach number near zero and as the fuel consumption of a point that
// burns fuel without giving thrust.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Largest number of station slots a run accepts.
constexpr int kMaxStationSlots = 64;

// Gas table keys handed to the Mach solvers, which take std::string references. The text must stay
// equal to the literals in air() and hot(), because both routes end in the same property lookup.
const std::string kAir = "air";
const std::string kHot = "hot";
// Indexed by station number. The list ends at station 6, the last one with a duct Mach solve;
// station 7 is the nozzle exit and is computed without one.
const std::array<std::string, 7> kStationNames = {"St0", "St1", "St2", "St3", "St4", "St5", "St6"};

// An input that the run refuses; reported with its message alone.
class InvalidValue : public ValueError {
 public:
  using ValueError::ValueError;
};

// --- Arithmetic that fails where the cycle relies on it failing ---

using cycle_kernel::checked_div;
using cycle_kernel::checked_pow;
using cycle_kernel::checked_sqrt;

GasProperties air(double T) { return gas::get_cp_gamma(T, "air"); }
GasProperties hot(double T) { return gas::get_cp_gamma(T, "hot"); }
// Stations 2 and 3 carry air, while stations 4 to 6 carry burnt gas. A wrong flag would give
// plausible but different cp and gamma values.
GasProperties props(double T, bool is_air) { return is_air ? air(T) : hot(T); }

// --- Inputs ---

// Runs one of the shared input guards; what it refuses is reported as refused input.
template <class Guard>
auto refused_as_invalid(const Guard& guard) {
  // Turning the guard's ValueError into InvalidValue decides how execute() reports it:
  // InvalidValue yields the bare message, other exceptions get their kind put in front. Exceptions
  // that are not a ValueError pass through unchanged.
  try {
    return guard();
  } catch (const ValueError& e) {
    throw InvalidValue(e.what());
  }
}

// Iteration limit `v` of input `key`, truncated toward zero.
std::int64_t whole_number(double v, const char* key) {
  return refused_as_invalid([&] { return limits::iteration_limit(key, v); });
}

double finite_input(const Record& p, const char* key) {
  // The read stays outside the guard, so an error thrown by the lookup itself keeps its own type
  // and is not reported as a refused value.
  const double v = p.number(key);
  return refused_as_invalid([&] { return limits::finite_sweep_input(key, v); });
}

// Sweep vector start, start + step, ... up to end (within 1e-9); one value for a zero step.
// The step is read first, the end only for a non-zero step.
std::vector<double> build_sweep(const Record& p, const char* start_key, const char* step_key,
                                const char* end_key, const char* what) {
  const double step = finite_input(p, step_key);
  const double start = finite_input(p, start_key);
  // A step within 1e-8 of zero counts as zero and returns before the end key is read, so a
  // single-point run may leave that key out. With start 0.8 and step 0 the sweep is {0.8}.
  if (std::abs(step) <= 1e-8) return {start};
  const double end = finite_input(p, end_key);
  return refused_as_invalid([&] { return limits::sweep_values(start, end, step, what); });
}

// Inputs that a stage reads once per run.
struct Inputs {
  // R and LHV must be in J/(kg·K) and J/kg, since they are combined with cp·T in those units. OPR,
  // pi_comb and pi_ab multiply total pressures; the eta values are fractions, not percentages.
  double R, LHV, OPR, T4_set, eta_inlet, eta_diff, eta_comp_p, eta_comb, pi_comb, eta_turb_p,
      eta_ab, pi_ab, Tt_ab_max, eta_nozz, target_thrust, alt_des, mach_des, tolerance;
  std::int64_t max_iter, max_iter_turb;
};

// Reads in a fixed order, so with several keys missing the error names the first one in this list.
// Note that target_thrust comes from the key target_thrust_des.
Inputs read_inputs(const Record& p) {
  Inputs in{};
  in.R = p.number("R");
  in.LHV = p.number("LHV");
  in.OPR = p.number("OPR");
  in.T4_set = p.number("T4_set");
  in.eta_inlet = p.number("eta_inlet");
  in.eta_diff = p.number("eta_diff");
  in.eta_comp_p = p.number("eta_comp_p");
  in.eta_comb = p.number("eta_comb");
  in.pi_comb = p.number("pi_comb");
  in.eta_turb_p = p.number("eta_turb_p");
  in.eta_ab = p.number("eta_ab");
  in.pi_ab = p.number("pi_ab");
  in.Tt_ab_max = p.number("Tt_ab_max");
  in.eta_nozz = p.number("eta_nozz");
  in.target_thrust = p.number("target_thrust_des");
  in.alt_des = p.number("alt_des");
  in.mach_des = p.number("mach_des");
  in.tolerance = p.number("tolerance");
  // Both limits are read before either is converted. A missing max_iter_turb is therefore reported
  // ahead of a refused max_iter.
  const double max_iter = p.number("max_iter");
  const double max_iter_turb = p.number("max_iter_turb");
  in.max_iter = whole_number(max_iter, "max_iter");
  in.max_iter_turb = whole_number(max_iter_turb, "max_iter_turb");
  return in;
}

// A number of the inputs record that is read where it is used; a missing key fails there.
class LazyNumber {
 public:
  // Keeps a reference to the record and the bare key pointer, so both must outlive this object.
  // The callers here pass string literals as keys.
  LazyNumber(const Record& p, const char* key) : p_(p), key_(key) {}
  // The first successful read is cached and later calls return the copy. A failed read leaves the
  // cache empty, so the next call tries again and fails the same way.
  double get() const {
    if (!value_) value_ = p_.number(key_);
    return *value_;
  }

 private:
  const Record& p_;
  const char* key_;
  // Mutable so that the cache can be filled through the const references handed to the turbine
  // functions.
  mutable std::optional<double> value_;
};

// Station number → slot on the last axis of the station grids; a bad entry fails where it is used.
class SlotMap {
 public:
  // Resolves stations 0 to 7 once, so lookups during a march are plain array reads. An entry that
  // is missing, not an integer or outside [0, num_stations) is left empty and raises nothing yet.
  SlotMap(const Record& map, int num_stations) : map_(map), n_(num_stations) {
    for (int k = 0; k < 8; ++k) {
      const Value* v = map.find(Key{std::int64_t{k}});
      if (!v) continue;
      if (const auto* i = std::get_if<std::int64_t>(&v->base())) {
        if (*i >= 0 && *i < n_) slot_[k] = static_cast<std::size_t>(*i);
      }
    }
  }
  std::size_t operator()(int station) const {
    // An empty slot is looked up again purely to raise the fitting error. A missing or non-integer
    // entry fails in integer(); an integer out of range reaches the IndexError. With 8 slots and
    // station 7 mapped to 8, the stations before it still compute and the error appears at the
    // nozzle. The station argument must lie in 0 to 7.
    if (slot_[station]) return *slot_[station];
    const std::int64_t s = map_.integer(Key{std::int64_t{station}});  // KeyError, TypeError
    throw IndexError(
        fmt::format("slot {} of station {} is outside the {} station slots", s, station, n_));
  }

 private:
  // Kept after construction because the late error needs the original entry; the map must outlive
  // this object.
  const Record& map_;
  int n_;
  std::array<std::optional<std::size_t>, 8> slot_{};
};

// Capture area and duct areas [m²] of one geometry; a station without a ratio fails where used.
class AreaTable {
 public:
  // Element 0 of the array belongs to station 2, hence the offset. With A0 = 0.5 m² and a first
  // ratio of 1.2, duct(2) returns 0.6 m².
  AreaTable(double A0, const std::array<double, 5>& ratios) : A0_(A0) {
    for (int k = 2; k <= 6; ++k) area_[k] = ratios[k - 2] * A0;
  }
  AreaTable(double A0, const Record& ratios) : A0_(A0) {
    for (const auto& [key, value] : ratios) {
      const auto* k = std::get_if<std::int64_t>(&key);
      // The value is read before the key is judged, so an unreadable ratio fails even under a key
      // that is not a station. Keys other than the integers 0 to 7 are then ignored.
      const double r = ratios.number(key);
      if (k && *k >= 0 && *k < 8) area_[*k] = r * A0;
    }
  }
  double A0() const { return A0_; }
  double duct(int station) const {
    // Raised inside the march of a point, so the callers' per-point handlers log it and go on from
    // there.
    if (!area_[station]) throw KeyError(fmt::format("'A{}'", station));
    return *area_[station];
  }

 private:
  double A0_;
  std::array<std::optional<double>, 8> area_{};
};

// --- Shared pieces of the station march ---

struct FreeStream {
  double T0, a0, P0, rho0;  // Ambient state [K, m/s, Pa, kg/m³].
  double V0;                // Flight speed [m/s].
  double cp0, g0;           // Air properties at T0.
  double M0s;               // Flight Mach number floored at 0.
  double Tt0, Pt0;          // Free-stream totals [K, Pa].
  double recovery;          // Inlet total-pressure recovery factor.
  double Pt0eff;            // Total pressure behind the inlet [Pa].
};

FreeStream free_stream(double alt, double mach, double eta_inlet) {
  FreeStream fs{};
  const IsaResult isa = gas::isa_atmosphere(alt);
  fs.T0 = isa.T;
  fs.a0 = isa.a;
  fs.P0 = isa.P;
  fs.rho0 = isa.rho;
  // The speed takes the Mach number as given, while the totals and the shock test below use the
  // floored M0s.
  fs.V0 = mach * fs.a0;
  const GasProperties g0 = air(fs.T0);
  fs.cp0 = g0.cp;
  fs.g0 = g0.gamma;
  fs.M0s = std::max(0.0, mach);
  // Isentropic total-to-static temperature ratio. For gamma 1.4 and Mach 2 it is 1 + 0.2·4 = 1.8,
  // so Tt0 = 1.8·T0 and Pt0 = P0·1.8^3.5, about 7.82·P0.
  const double X = 1.0 + (fs.g0 - 1.0) / 2.0 * (fs.M0s * fs.M0s);
  fs.Tt0 = fs.T0 * X;
  // The exponent divides by gamma − 1, so a gamma within 1e-9 of 1 takes the static pressure as
  // the total pressure instead.
  fs.Pt0 = std::abs(fs.g0 - 1.0) > 1e-9 ? fs.P0 * checked_pow(X, fs.g0 / (fs.g0 - 1.0)) : fs.P0;
  fs.recovery = eta_inlet;
  // Above Mach 1 the shock's pressure factor is multiplied onto eta_inlet. If the shock relation
  // gives no finite number, 0.9 takes its place so that the point can still be computed.
  if (fs.M0s > 1.0) {
    const double s = gas::normal_shock_relations(fs.M0s, fs.g0);
    fs.recovery = (std::isfinite(s) ? s : 0.9) * eta_inlet;
  }
  fs.Pt0eff = fs.Pt0 * fs.recovery;
  return fs;
}

// Captured air flow [kg/s]; a static engine is credited with inflow at a tenth of the sound speed.
double captured_air_flow(const FreeStream& fs, double A0) {
  // Flow entering the capture area at flight speed. The credit on the next line keeps a static
  // engine from having zero flow: with 1.225 kg/m³, 340 m/s and A0 = 0.5 m² it is 1.225·0.5·34,
  // about 20.8 kg/s.
  if (fs.V0 > 1e-9) return fs.rho0 * fs.V0 * A0;
  if (fs.M0s <= 1e-9) return fs.rho0 * A0 * 0.1 * fs.a0;
  // Left for a Mach number above 1e-9 whose speed is still at or below 1e-9 m/s.
  return 0.0;
}

double compressor_exit_temperature(double Tt2, double OPR, double eta_comp_p) {
  // Gamma is taken at the inlet temperature and held constant through the compression. With Tt2 =
  // 288 K, OPR = 10, efficiency 0.9 and gamma 1.4 the exponent is 0.4/1.26 = 0.317, giving about
  // 598 K. The floor on OPR applies to the temperature alone; callers multiply the pressure by OPR
  // as given.
  const double g2 = air(Tt2).gamma;
  return Tt2 * checked_pow(std::max(OPR, 1e-9), checked_div(g2 - 1.0, g2 * eta_comp_p));
}

// Fuel-air ratio of a burner from its enthalpy balance, NaN and negative → 0, capped at f_max.
double fuel_air_ratio(double h_out, double h_in, double eta, double LHV, double f_max) {
  // Fuel per kg of incoming gas. With h_out = 1.8e6, h_in = 0.8e6 and eta·LHV = 42e6 J/kg, f =
  // 1e6/40.2e6, about 0.0249. When the fuel's heat does not exceed h_out, the 0.001 floor makes
  // the quotient huge for a heated flow, and the cap then decides.
  double f = (h_out - h_in) / std::max(0.001, eta * LHV - h_out);
  // Written as a negated comparison because NaN fails every comparison; `f < 0.0` would let it
  // through to std::min.
  if (!(f >= 0.0)) f = 0.0;
  return std::min(f, f_max);
}

// Lowest turbine exit temperature taken as a solution [K]; below it the turbine cannot deliver
// the compressor work.
constexpr double kMinTurbineExitT = 1.0;

// Turbine exit total temperature from the compressor work; nullopt when the turbine cannot
// deliver that work: the first estimate or any pass falls below 1 K. A value under the floor
// is never lifted to it and used.
std::optional<double> turbine_exit_temperature(double Tt4, double dH_turb,
                                               std::int64_t max_iter_turb,
                                               const LazyNumber& turbine_tol) {
  // The first estimate uses cp at the inlet temperature alone. A zero cp is replaced by 1100
  // J/(kg·K) so that the division stays defined.
  const double c4 = hot(Tt4).cp;
  const double first = Tt4 - dH_turb / (c4 == 0.0 ? 1100.0 : c4);
  // The negated test also turns a NaN estimate into nullopt. It comes before the tolerance is
  // read, so a turbine that falls short here is reported even if turbine_tol is missing.
  if (!(first >= kMinTurbineExitT)) return std::nullopt;
  double Tt5 = first;
  // Places the previous value ten tolerances away so that, for a positive tolerance, the check at
  // the top of the loop cannot stop before one pass has run. With a tolerance of zero both values
  // are equal and the first estimate is returned.
  double Tt5_old = Tt5 + 10.0 * turbine_tol.get();
  for (std::int64_t count = 0; count < max_iter_turb; ++count) {
    if (std::abs(Tt5 - Tt5_old) <= turbine_tol.get()) break;
    Tt5_old = Tt5;
    // Refines the drop with the mean cp of both ends. For Tt4 = 1600 K, 4e5 J/kg and cp 1200, the
    // first estimate is 1266.7 K; if cp there is 1160, the mean of 1180 moves it to 1261.0 K.
    double cp_avg = (hot(Tt4).cp + hot(Tt5).cp) / 2.0;
    if (cp_avg == 0.0) cp_avg = hot(Tt4).cp;
    if (cp_avg == 0.0) cp_avg = 1100.0;
    const double Tt5_new = Tt4 - dH_turb / cp_avg;
    if (Tt5_new < kMinTurbineExitT) return std::nullopt;
    // An exit no cooler than the inlet, or a non-finite one, is not adopted, and the last accepted
    // estimate stands. NaN arrives here because it passes the floor test above.
    if (Tt5_new >= Tt4 || !std::isfinite(Tt5_new)) break;
    Tt5 = Tt5_new;
  }
  // Reached on convergence, on the break above and when the passes run out; the caller cannot tell
  // these apart.
  return Tt5;
}

// Polytropic turbine expansion; the free-stream pressure when there is none, floored at floor.
double turbine_exit_pressure(double Pt4, double Tt4, double Tt5, double eta_turb_p, double P0,
                             double floor) {
  // Inverts the polytropic relation with the mean gamma of both ends. For gamma 1.3, efficiency
  // 0.9 and Tt5/Tt4 = 0.8, the exponent is 1.3/0.27 = 4.81 and the pressure falls to about
  // 0.34·Pt4.
  const double g_avg = (hot(Tt4).gamma + hot(Tt5).gamma) / 2.0;
  const double e = (g_avg - 1.0) * eta_turb_p;
  double Pt5 = P0;
  if (e > 1e-9 && Tt4 > 0.0 && Tt5 > 0.0 && Tt5 < Tt4)
    Pt5 = Pt4 * checked_pow(std::max(1e-9, Tt5 / Tt4), g_avg / e);
  // The station marches pass a tenth of the ambient pressure as the floor, the throat sizing
  // passes the ambient pressure itself. Lifting the marches' floor would change thrust wherever
  // the turbine exhausts below ambient.
  return std::max(Pt5, floor);
}

// Afterburner lit above the turbine exit temperature plus 1 K: fuel-air ratio per kg of gas and
// the exit total temperature.
std::pair<double, double> afterburner(double Tt5, const Inputs& in) {
  double f_ab = 0.0;
  double Tt6 = Tt5;
  // The 1 K margin keeps the burner unlit when there is next to nothing to heat: Tt5 = 1200 K with
  // Tt_ab_max = 1200.5 K returns no fuel and an exit at 1200 K.
  if (in.Tt_ab_max > Tt5 + 1.0) {
    const double cpi = hot(Tt5).cp;
    const double cpo = hot(in.Tt_ab_max).cp;
    f_ab = fuel_air_ratio(cpo * in.Tt_ab_max, cpi * Tt5, in.eta_ab, in.LHV, 0.1);
    // A fuel-air ratio of 1e-6 or less does not raise the temperature, so the exit stays at Tt5.
    if (f_ab > 1e-6) Tt6 = in.Tt_ab_max;
  }
  return {f_ab, Tt6};
}

// Exit Mach number of ideal expansion from Pt to the ambient pressure.
double ideal_exit_mach(double gamma, double NPR) {
  // Inverts the isentropic pressure relation: gamma 1.4 and a pressure ratio of 7.824 give
  // sqrt(5·(1.8 − 1)) = 2. A ratio up to 1.0001 counts as no expansion and returns 0, which the
  // nozzle then treats as an infinite area ratio.
  if (gamma > 1.0 && std::abs(gamma - 1.0) > 1e-9 && NPR > 1.0001)
    return std::sqrt(
        std::max(0.0, 2.0 / (gamma - 1.0) * (checked_pow(NPR, (gamma - 1.0) / gamma) - 1.0)));
  return 0.0;
}

std::string ratios_text(const std::array<double, 5>& ratios) {
  std::string out = "{";
  for (int k = 0; k < 5; ++k) {
    // Works on a copy, so the rounding changes the console text and not the geometry. Non-finite
    // ratios skip it and are printed as they are.
    double r = ratios[k];
    if (std::isfinite(r)) {  // rounded to 4 decimals as a decimal text, then read back
      const std::string s = fixed(r, 4);
      std::from_chars(s.data(), s.data() + s.size(), r);
    }
    if (k) out += ", ";
    out += fmt::format("{}: {}", k + 2, text::repr(r));
  }
  return out + "}";
}

std::string station_list_text(const std::vector<int>& stations) {
  return fmt::format("[{}]", fmt::join(stations, ", "));
}

// Trace of an error limited to its innermost frame.
std::string short_trace(const std::exception& e) {
  std::string out = "Traceback (most recent call last):\n";
  // Frames exist on the project's own Error type; another exception gets the header and its kind
  // and message without a location.
  if (const auto* oe = dynamic_cast<const Error*>(&e); oe && !oe->frames().empty())
    out += "  " + oe->frames().back() + "\n";
  out += error_kind(e);
  const std::string message = e.what();
  if (!message.empty()) out += ": " + message;
  return out + "\n";
}

Record ratio_record(const std::array<double, 5>& ratios) {
  Record r;
  // Keys must be std::int64_t, because AreaTable and the results record identify stations by that
  // type. Element 0 goes under key 2.
  for (int k = 0; k < 5; ++k) r.set(Key{std::int64_t{k + 2}}, ratios[k]);
  return r;
}

// --- Final envelope sweep ---

// Result grids of the final sweep, filled point by point and moved into the record at the end.
struct FinalGrids {
  // Takes the number of altitude × Mach cells and the number of station slots. The grids copied
  // from Tt and F_total rely on declaration order: C++ initializes members as they are declared,
  // so Tt and F_total must stay first in their groups.
  FinalGrids(std::size_t n, std::size_t S)
      : Tt(n * S, kNaN),
        Pt(Tt),
        Ts(Tt),
        Ps(Tt),
        M(Tt),
        Cp(Tt),
        Gamma(Tt),
        F_total(n, kNaN),
        TSFC(F_total),
        mf(F_total),
        ma_total(F_total),
        A_exit(F_total),
        A_throat(F_total),
        AR_calc(F_total),
        noz_choked(n, 0),
        Pt_loss(n, 1.0) {
    for (auto& c : choked) c.assign(n, 0);
  }
  // Flat index = (altitude index · Mach count + Mach index) · S + slot. With 5 Mach values and 9
  // slots, altitude 2 and Mach 3 make cell 13 and base 117, so slot 4 is element 121.
  std::vector<double> Tt, Pt, Ts, Ps, M, Cp, Gamma;                            // [alt, mach, slot]
  std::vector<double> F_total, TSFC, mf, ma_total, A_exit, A_throat, AR_calc;  // [alt, mach]
  // Element 0 belongs to station 2, as in the ratio arrays.
  std::array<std::vector<std::uint8_t>, 5> choked;                             // Stations 2 to 6.
  std::vector<std::uint8_t> noz_choked;
  // Holds the inlet recovery factor, so 1.0 means no loss. It keeps this starting value for a
  // point that fails before the inlet writes it.
  std::vector<double> Pt_loss;
};

// The final sweep's point march, one member per engine component. A component returns the gas
// it hands on, or nullopt when the point is abandoned; cells already written stay.
class FinalSweep {
 public:
  // Keeps references throughout, so the inputs, areas, slots, log and grids must outlive the
  // sweep; stage 4 holds them as locals around it.
  FinalSweep(const Inputs& in, const AreaTable& areas, const SlotMap& slots,
             const LazyNumber& turbine_tol, const ConsoleWriter& log, std::size_t S, FinalGrids& g)
      : in_(in), areas_(areas), slots_(slots), turbine_tol_(turbine_tol), log_(log), S_(S), g_(g) {}

  void point(double alt, double mach, std::size_t cell) {
    // The free stream is computed before a grid cell is touched, so an exception from the
    // atmosphere model leaves the cell at its starting values.
    Point pt{cell, cell * S_, free_stream(alt, mach, in_.eta_inlet)};
    std::optional<Flow> s = inlet(pt);
    if (s) s = compressor(pt, *s);
    if (s) s = burner(pt, *s);
    if (s) s = turbine(pt, *s);
    if (s) s = afterburner(pt, *s);
    if (!s) return;
    // thrust() reads the fuel flow that afterburner() stored in the grid, so it depends on the
    // whole chain having run and not just on the jet it is given.
    if (const std::optional<Jet> jet = nozzle(pt, *s)) thrust(pt, *jet);
  }

  // Gathered over the whole march and read by stage 4 for its two summary warnings; they are not
  // reset between points.
  bool any_choking = false;
  std::size_t turbine_short = 0;

 private:
  struct Point {
    std::size_t cell;  // Cell in the [alt, mach] grids.
    std::size_t base;  // Flat index of the cell's first station slot.
    FreeStream fs;
    // Set by inlet(), which therefore takes the point by non-const reference, and read later by
    // afterburner() and thrust().
    double mdot_a = 0.0;  // Captured air flow [kg/s].
  };
  // Gas leaving a component.
  struct Flow {
    // The two trailing fields travel from the compressor and burner to the turbine and
    // afterburner; a component that no longer needs them leaves them at zero.
    double Tt, Pt;           // Totals [K, Pa].
    double mdot;             // Mass flow [kg/s].
    double f_main = 0.0;     // Main-burner fuel-air ratio.
    double work_comp = 0.0;  // Specific compressor work [J/kg].
  };
  struct Jet {
    double mdot, V;  // Mass flow [kg/s] and velocity [m/s].
  };

  // Duct Mach solve of station st at flat index c; false when the point is abandoned.
  bool duct(int st, std::size_t c, std::size_t cell, double mdot, const std::string& gas_type) {
    // Takes its totals from the grids, so the caller must have written Pt and Tt at c first.
    const detail::MachSolveResult r = detail::iterate_mach_at_station(
        areas_.duct(st), mdot, g_.Pt[c], g_.Tt[c], kStationNames[st], gas_type, in_.tolerance,
        in_.max_iter, log_);
    // A NaN Mach number means that the solver found no solution. Returning before the store leaves
    // the flag at 0 and the Mach cell at NaN.
    if (std::isnan(r.M)) return false;
    g_.M[c] = r.M;
    g_.choked[st - 2][cell] = r.choked;
    // Choking does not end the point: the march goes on with Mach 1 at that station and the flag
    // records it.
    if (r.choked) any_choking = true;
    return true;
  }

  // Statics of a duct station at flat index c from its totals and Mach number; false when not
  // finite.
  bool statics(std::size_t c, bool is_air) {
    // Needs the Mach number that duct() stores, so the two must run in this order. Cp is kept at
    // the total temperature, gamma at the static one.
    const double Tt = g_.Tt[c], Pt = g_.Pt[c], M = g_.M[c];
    const GasProperties t = props(Tt, is_air);
    g_.Cp[c] = t.cp;
    // Uses gamma at the total temperature, since the static temperature is what is being solved
    // for. For gamma 1.4 and Mach 0.5 the divisor is 1.05; the pressure below then comes to
    // Pt/1.05^3.5, about 0.843·Pt.
    const double Ts = Tt / std::max(1e-9, 1.0 + (t.gamma - 1.0) / 2.0 * (M * M));
    g_.Ts[c] = Ts;
    const double gs = props(Ts, is_air).gamma;
    g_.Gamma[c] = gs;
    const double Ps =
        std::abs(gs - 1.0) > 1e-9
            ? Pt / std::max(1e-9, checked_pow(1.0 + (gs - 1.0) / 2.0 * (M * M), gs / (gs - 1.0)))
            : Pt;
    g_.Ps[c] = Ps;
    // A false result abandons the point, although the values just written remain in the grids.
    return std::isfinite(g_.Ts[c]) && std::isfinite(g_.Ps[c]);
  }

  // Free stream, station 0, and the compressor inlet, station 2.
  std::optional<Flow> inlet(Point& pt) {
    const FreeStream& fs = pt.fs;
    // Station 0 takes its statics straight from the atmosphere rather than from statics(), because
    // there the totals are the derived values.
    const std::size_t c0 = pt.base + slots_(0);
    g_.Ts[c0] = fs.T0;
    g_.Ps[c0] = fs.P0;
    g_.M[c0] = fs.M0s;
    g_.Tt[c0] = fs.Tt0;
    g_.Pt[c0] = fs.Pt0;
    g_.Cp[c0] = fs.cp0;
    g_.Gamma[c0] = fs.g0;
    g_.Pt_loss[pt.cell] = fs.recovery;
    const double mdot_a = captured_air_flow(fs, areas_.A0());
    // Tested before the store, so a refused flow leaves ma_total at NaN.
    if (!std::isfinite(mdot_a) || mdot_a < 0.0) return std::nullopt;
    g_.ma_total[pt.cell] = mdot_a;
    pt.mdot_a = mdot_a;

    const std::size_t c2 = pt.base + slots_(2);
    // The inlet and diffuser are treated as adiabatic: the total temperature is unchanged and the
    // losses show in the pressure alone.
    g_.Tt[c2] = fs.Tt0;
    g_.Pt[c2] = fs.Pt0eff * in_.eta_diff;
    // The Mach solver would refuse such a pressure too, but would write a console message for it.
    // Stopping here ends the point quietly.
    if (g_.Pt[c2] <= 0.0) return std::nullopt;
    if (!duct(2, c2, pt.cell, mdot_a, kAir) || !statics(c2, true)) return std::nullopt;
    return Flow{g_.Tt[c2], g_.Pt[c2], mdot_a};
  }

  // Compressor exit, station 3.
  std::optional<Flow> compressor(const Point& pt, const Flow& s2) {
    const std::size_t c3 = pt.base + slots_(3);
    g_.Tt[c3] = compressor_exit_temperature(s2.Tt, in_.OPR, in_.eta_comp_p);
    g_.Pt[c3] = s2.Pt * in_.OPR;
    if (g_.Pt[c3] <= 0.0 || g_.Tt[c3] <= 0.0) return std::nullopt;
    if (!duct(3, c3, pt.cell, s2.mdot, kAir) || !statics(c3, true)) return std::nullopt;
    Flow s3{g_.Tt[c3], g_.Pt[c3], s2.mdot};
    // Difference of cp·T with cp taken at each end's own temperature. stage2_point() and the
    // throat sizing form the work the same way, and the stages would disagree if one of them
    // changed.
    s3.work_comp = air(s3.Tt).cp * s3.Tt - air(s2.Tt).cp * s2.Tt;
    return s3;
  }

  // Main burner exit and turbine inlet, station 4.
  std::optional<Flow> burner(const Point& pt, const Flow& s3) {
    const std::size_t c4 = pt.base + slots_(4);
    g_.Pt[c4] = s3.Pt * in_.pi_comb;
    // The exit temperature is the set value; the burner solves for the fuel that reaches it, not
    // the other way round.
    g_.Tt[c4] = in_.T4_set;
    if (g_.Pt[c4] <= 0.0 || g_.Tt[c4] <= 0.0) return std::nullopt;
    const double cpt4h = hot(g_.Tt[c4]).cp;
    const double cpt3a = air(s3.Tt).cp;
    const double f_main =
        fuel_air_ratio(cpt4h * g_.Tt[c4], cpt3a * s3.Tt, in_.eta_comb, in_.LHV, 0.08);
    // Fuel adds to the stream: 50 kg/s of air with f = 0.025 leaves as 51.25 kg/s of gas.
    const double mdot_g = s3.mdot * (1.0 + f_main);
    if (!duct(4, c4, pt.cell, mdot_g, kHot) || !statics(c4, false)) return std::nullopt;
    return Flow{g_.Tt[c4], g_.Pt[c4], mdot_g, f_main, s3.work_comp};
  }

  // Turbine exit, station 5; a turbine that cannot deliver the compressor work is counted.
  std::optional<Flow> turbine(const Point& pt, const Flow& s4) {
    // Compressor work is per kg of air, but the turbine expands air plus fuel, so each kg of gas
    // delivers less: 4.1e5 J/kg with f = 0.025 becomes 4.0e5 J/kg.
    const double dH = s4.work_comp / std::max(1e-9, 1.0 + s4.f_main);
    const std::optional<double> Tt5 =
        turbine_exit_temperature(s4.Tt, dH, in_.max_iter_turb, turbine_tol_);
    if (!Tt5) {
      // Counted before leaving, so the sweep can name the number of such points; stations 5 to 7,
      // thrust and TSFC stay NaN here.
      ++turbine_short;
      return std::nullopt;
    }
    const std::size_t c5 = pt.base + slots_(5);
    g_.Tt[c5] = *Tt5;
    g_.Pt[c5] = turbine_exit_pressure(s4.Pt, s4.Tt, *Tt5, in_.eta_turb_p, pt.fs.P0, 0.1 * pt.fs.P0);
    if (g_.Pt[c5] <= 0.0 || g_.Tt[c5] <= 0.0) return std::nullopt;
    if (!duct(5, c5, pt.cell, s4.mdot, kHot) || !statics(c5, false)) return std::nullopt;
    return Flow{g_.Tt[c5], g_.Pt[c5], s4.mdot, s4.f_main, s4.work_comp};
  }

  // Afterburner exit and nozzle inlet, station 6.
  std::optional<Flow> afterburner(const Point& pt, const Flow& s5) {
    // The full qualification is needed because the member of the same name hides the free function
    // inside this class.
    const auto [f_ab, Tt_s6] = ::orv::turbojet_ab_engine_calculations::afterburner(s5.Tt, in_);
    const std::size_t c6 = pt.base + slots_(6);
    g_.Tt[c6] = Tt_s6;
    g_.Pt[c6] = s5.Pt * in_.pi_ab;
    const double mdot_noz = s5.mdot * (1.0 + f_ab);
    // The two ratios have different bases, air for the main burner and gas for the afterburner.
    // With 50 kg/s of air, f = 0.025, 51.25 kg/s of gas and f_ab = 0.04 the total is 1.25 + 2.05 =
    // 3.3 kg/s. It is stored before the checks below, so a point abandoned at station 6 can show
    // fuel flow without thrust.
    g_.mf[pt.cell] = pt.mdot_a * s5.f_main + s5.mdot * f_ab;
    if (g_.Pt[c6] <= 0.0 || g_.Tt[c6] <= 0.0) return std::nullopt;
    if (!duct(6, c6, pt.cell, mdot_noz, kHot) || !statics(c6, false)) return std::nullopt;
    return Flow{g_.Tt[c6], g_.Pt[c6], mdot_noz};
  }

  // Nozzle exit after ideal expansion, station 7.
  std::optional<Jet> nozzle(const Point& pt, const Flow& s6) {
    const std::size_t cell = pt.cell, c7 = pt.base + slots_(7);
    const double Pt_ni = s6.Pt, Tt_ni = s6.Tt, mdot_ni = s6.mdot;
    // Written as the negation of what is required, so a NaN in any of the three values also
    // abandons the point.
    if (!(std::isfinite(Pt_ni) && Pt_ni > 0.0 && std::isfinite(Tt_ni) && Tt_ni > 0.0 &&
          std::isfinite(mdot_ni) && mdot_ni >= 0.0))
      return std::nullopt;
    const double g_ni = hot(Tt_ni).gamma;
    // The 0.001 Pa floor keeps the pressure ratio finite at a vanishing ambient pressure. The same
    // floored value is reported as the exit static pressure.
    const double P0ef = std::max(pt.fs.P0, 0.001);
    const double NPR = std::max(1.0, Pt_ni / P0ef);
    const double M_exit = ideal_exit_mach(g_ni, NPR);
    // The throat is sized for this point's own flow, so A_throat varies over the envelope.
    const double At = gas::calculate_throat_area(mdot_ni, Pt_ni, Tt_ni, g_ni, in_.R);
    g_.A_throat[cell] = At;
    double AR = kNaN;
    // Isentropic A/A* at the exit Mach number. For Mach 2 and gamma 1.4 it is 0.5·(1.8/1.2)³ =
    // 1.6875. Without expansion the ratio is infinite, and the case left over stays NaN.
    if (M_exit > 1e-9 && g_ni > 1.0 && std::abs(g_ni - 1.0) > 1e-9)
      AR = (1.0 / M_exit) *
           checked_pow((1.0 + (g_ni - 1.0) / 2.0 * (M_exit * M_exit)) / ((g_ni + 1.0) / 2.0),
                       (g_ni + 1.0) / (2.0 * (g_ni - 1.0)));
    else if (M_exit <= 1e-9)
      AR = kInf;
    g_.AR_calc[cell] = AR;
    // An infinite or NaN ratio leaves the exit area at NaN instead of storing a meaningless
    // product.
    if (std::isfinite(At) && At > 0.0 && std::isfinite(AR) && AR > 0.0) g_.A_exit[cell] = At * AR;
    const double Ts_exit = std::max(1.0, Tt_ni / (1.0 + (g_ni - 1.0) / 2.0 * (M_exit * M_exit)));
    const GasProperties s7 = hot(Ts_exit);
    const double V_id = M_exit * std::sqrt(std::max(0.0, s7.gamma * in_.R * Ts_exit));
    // The efficiency acts on kinetic energy, so the velocity takes its square root: 0.95 gives
    // 0.975 of the ideal speed. The exit Mach number and static temperature stored below remain
    // the ideal ones.
    const double V_act = V_id * checked_sqrt(in_.eta_nozz);
    g_.Ts[c7] = Ts_exit;
    g_.Ps[c7] = P0ef;
    g_.M[c7] = M_exit;
    g_.Tt[c7] = Tt_ni;
    g_.Pt[c7] = Pt_ni;
    g_.Cp[c7] = s7.cp;
    g_.Gamma[c7] = s7.gamma;
    return Jet{mdot_ni, V_act};
  }

  // Net thrust and fuel consumption.
  void thrust(const Point& pt, const Jet& jet) {
    const std::size_t cell = pt.cell;
    // There is no pressure term because the exit pressure is taken as ambient. With 53.3 kg/s at
    // 900 m/s leaving and 50 kg/s at 300 m/s entering, F = 47970 − 15000 = 32970 N.
    const double F = jet.mdot * jet.V - pt.mdot_a * pt.fs.V0;
    g_.F_total[cell] = F;
    const double fuel = g_.mf[cell];
    // The factor 3600 turns kg/s into kg/h: 3.3 kg/s at 32970 N gives 0.36 kg/(N·h). At a thrust
    // of 0.001 N or less the result is infinite if fuel burns and 0 if none does; a NaN thrust
    // matches neither branch and leaves NaN.
    if (std::isfinite(F) && F > 0.001 && std::isfinite(fuel) && fuel >= 0.0)
      g_.TSFC[cell] = fuel * 3600.0 / F;
    else if (F <= 0.001 && fuel >= 0.0)
      g_.TSFC[cell] = fuel > 1e-9 ? kInf : 0.0;
  }

  const Inputs& in_;
  const AreaTable& areas_;
  const SlotMap& slots_;
  const LazyNumber& turbine_tol_;
  const ConsoleWriter& log_;
  std::size_t S_;
  FinalGrids& g_;
};
// --- One run ---

class Run {
 public:
  // Holds the two records and the console writer by reference; the caller must keep them alive
  // until execute() returns.
  Run(const Record& p, const Record& st_map, int num_stations, const ConsoleWriter& log,
      std::stop_token stop)
      : p_(p),
        st_map_(st_map),
        S_(num_stations),
        log_(log),
        stop_(std::move(stop)),
        turbine_tol_(p, "turbine_tol") {}

  Record execute();

 private:
  void read_and_check_inputs();
  void stage1_initial_scale();
  void stage2_anti_choking_search();
  void stage3_thrust_matching();
  Record stage4_final_sweep();

  // Separating completed from abandoned lets stage 2 tell a grid without choking from one that
  // could not be checked. A short turbine has its own value because it is counted for a warning.
  enum class PointEnd { completed, abandoned, turbine_short };
  PointEnd stage2_point(const SlotMap& slots, const AreaTable& areas, double alt, double mach,
                        std::vector<double>& Tt, std::vector<double>& Pt);

  const Record& p_;
  const Record& st_map_;
  int S_;
  const ConsoleWriter& log_;
  std::stop_token stop_;
  LazyNumber turbine_tol_;

  Inputs in_{};
  // The user's ratios, left untouched after reading. Stage 2 measures its cap against them while
  // it changes the working copy in ratios_.
  std::array<double, 5> initial_ratios_{};
  std::array<double, 5> ratios_{};
  std::vector<double> mach_vec_, alt_vec_;
  // Stage 1 writes the base pair, and stage 3 starts from it and writes the final pair. The throat
  // area depends on A0, so the two values of a pair must be updated together.
  double A0_base_ = kNaN, At_base_ = kNaN;
  double A0_final_ = kNaN, At_final_ = kNaN;
  bool modified_flag_ = false;
  bool thrust_matched_flag_ = false;

  // Stage-2 detection results of one pass.
  std::size_t chokes_ = 0;
  int st_to_enlarge_ = -1;
  double max_Astar_div_Aduct_ = 0.0;
};

void Run::read_and_check_inputs() {
  in_ = read_inputs(p_);
  // Builds the keys area_ratio_A2A0 to area_ratio_A6A0. All five are read before one is judged, so
  // a missing key is reported ahead of a non-positive ratio.
  for (int k = 2; k <= 6; ++k)
    initial_ratios_[k - 2] = p_.number(fmt::format("area_ratio_A{}A0", k));
  for (double r : initial_ratios_)
    if (!(r > 0.0)) throw InvalidValue("Initial Ax/A0 must be positive.");
  mach_vec_ = build_sweep(p_, "mach_start", "mach_step", "mach_end", "Mach");
  alt_vec_ = build_sweep(p_, "alt_start", "alt_step", "alt_end", "Altitude");
  if (mach_vec_.empty() || alt_vec_.empty())
    throw InvalidValue("Mach/Altitude vector construction failed.");
  // Runs before stage 4 allocates its grids, whose size grows with the product of both sweep
  // lengths; the station limit below bounds the third factor.
  refused_as_invalid([&] { limits::check_grid_size(alt_vec_.size(), mach_vec_.size()); });
  if (S_ < 1 || S_ > kMaxStationSlots)
    throw InvalidValue(fmt::format("Station count must be between 1 and {}.", kMaxStationSlots));
}

void Run::stage1_initial_scale() {
  ContextFrame frame("in stage 1 (initial engine scale)");
  log_("--- Stage 1: Calculating Initial Engine Scale ---\n");
  // Solves the cycle once at the design point, per kg of air and with the afterburner off, then
  // scales the capture area so that this dry engine meets the target thrust. Stage 3 corrects the
  // scale with the full station march.
  const double M = in_.mach_des;
  const IsaResult isa = gas::isa_atmosphere(in_.alt_des);
  const double T0 = isa.T, a0 = isa.a, P0 = isa.P, rho0 = isa.rho;
  const double g0 = air(T0).gamma;
  const double X = 1.0 + (g0 - 1.0) / 2.0 * (M * M);
  const double Tt0 = T0 * X;
  const double Pt0 = std::abs(g0 - 1.0) > 1e-9 ? P0 * checked_pow(X, g0 / (g0 - 1.0)) : P0;
  double r = in_.eta_inlet;
  if (M > 1.0) {
    const double s = gas::normal_shock_relations(M, g0);
    r = std::isfinite(s) ? s * in_.eta_inlet : 0.9 * in_.eta_inlet;
  }
  const double Pt0e = Pt0 * r;
  const double Tt2 = Tt0;
  const double Pt2 = Pt0e * in_.eta_diff;
  const GasProperties p2 = air(Tt2);
  const double cp2 = p2.cp, g2 = p2.gamma;
  const double Tt3 =
      Tt2 * checked_pow(std::max(in_.OPR, 1e-9), checked_div(g2 - 1.0, g2 * in_.eta_comp_p));
  const double Pt3 = Pt2 * in_.OPR;
  const double cp3 = air(Tt3).cp;
  const double Pt4 = Pt3 * in_.pi_comb;
  const double Tt4 = in_.T4_set;
  const double cp4 = hot(Tt4).cp;
  const double f = fuel_air_ratio(cp4 * Tt4, cp3 * Tt3, in_.eta_comb, in_.LHV, 0.08);
  const double Wc = cp3 * Tt3 - cp2 * Tt2;
  const double dH = Wc / std::max(1e-9, 1.0 + f);

  // Starts from no temperature drop and iterates on the mean cp, unlike
  // turbine_exit_temperature(), which starts from an estimate and can report failure.
  double Tt5 = Tt4;
  bool converged = false;
  for (std::int64_t count = 0; count < in_.max_iter_turb; ++count) {
    const double previous = Tt5;
    const double c4 = hot(Tt4).cp;
    const double c5 = hot(previous).cp;
    double mean = (c4 + c5) / 2.0;
    if (mean == 0.0) mean = c4;
    if (mean == 0.0) mean = 1100.0;
    const double next = Tt4 - dH / mean;
    // On convergence Tt5 keeps the previous value, which lies within the tolerance of the new one.
    if (std::abs(next - previous) <= p_.number("turbine_tol")) {
      converged = true;
      break;
    }
    // An impossible temperature is not adopted; the last usable one stays and the warning below
    // names it. If this happens on the first pass, Tt5 still equals Tt4 and Pt5 falls back to
    // ambient pressure.
    if (next <= 0.0 || next >= Tt4 || !std::isfinite(next)) break;
    Tt5 = next;
  }
  if (!converged)
    log_(fmt::format("Warn (Design Tt5_dry): Not converged. Use {}K.\n", fixed(Tt5, 2)));

  const double gn = hot(Tt5).gamma;
  const double gt = (hot(Tt4).gamma + gn) / 2.0;
  const double e = (gt - 1.0) * in_.eta_turb_p;
  double Pt5 = P0;
  if (e > 1e-9 && Tt4 > 0.0 && Tt5 > 0.0 && Tt5 < Tt4)
    Pt5 = Pt4 * checked_pow(std::max(1e-9, Tt5 / Tt4), gt / e);
  // With the pressure at least ambient, the expansion below starts from a ratio of 1 or more.
  Pt5 = std::max(Pt5, P0);

  double Me = 0.0;
  if (std::abs(gn - 1.0) > 1e-9) {
    const double npr = std::max(1.0, Pt5 / std::max(P0, 0.001));
    Me = std::sqrt(std::max(0.0, 2.0 / (gn - 1.0) * (checked_pow(npr, (gn - 1.0) / gn) - 1.0)));
  }
  const double Te = std::max(1.0, Tt5 / (1.0 + (gn - 1.0) / 2.0 * (Me * Me)));
  const double ge = hot(Te).gamma;
  const double Vi = Me * std::sqrt(std::max(0.0, ge * in_.R * Te));
  const double Ve = Vi * checked_sqrt(in_.eta_nozz);
  // Thrust per kg/s of air. With f = 0.025, Ve = 900 m/s and a flight speed of 300 m/s it is 922.5
  // − 300 = 622.5 N·s/kg, so a target of 50000 N needs about 80.3 kg/s.
  const double Fs = (1.0 + f) * Ve - M * a0;

  const double ma = (in_.target_thrust > 0.0 && Fs > 1e-9) ? in_.target_thrust / Fs : kNaN;
  // Area that captures this flow at flight speed: 80.3 kg/s at 0.4 kg/m³ and 300 m/s needs about
  // 0.669 m². The 1 m² default remains for a static design point, where no speed exists to divide
  // by, and where no positive specific thrust or target is available.
  double A0 = 1.0;
  if (std::isfinite(ma) && ma > 0.0 && rho0 > 0.0 && M * a0 > 1e-9) A0 = ma / (rho0 * M * a0);
  A0 = std::max(A0, 1e-6);
  A0_base_ = A0;
  At_base_ = detail::recalculate_fixed_throat_for_scaling(A0, p_, in_.alt_des, in_.mach_des, log_);
  log_(fmt::format(" Base A0_scaled: {} m^2, Base At_fixed_scaled: {} m^2\n", fixed(A0_base_, 4),
                   fixed(At_base_, 4)));
  // The search starts from the user's ratios; without this copy stage 2 would begin with zero duct
  // areas.
  ratios_ = initial_ratios_;
}

// Detection march of one point of a Stage-2 pass: stations 0 to 6, collecting choked ducts.
Run::PointEnd Run::stage2_point(const SlotMap& slots, const AreaTable& areas, double alt,
                                double mach, std::vector<double>& Tt, std::vector<double>& Pt) {
  // The two vectors are shared by all points of a pass, so they are cleared to keep one point's
  // values out of the next.
  std::fill(Tt.begin(), Tt.end(), kNaN);
  std::fill(Pt.begin(), Pt.end(), kNaN);
  // Runs one duct Mach solve; false when the point must be abandoned.
  auto duct = [&](int st, double mdot, double Pt_st, double Tt_st, const std::string& gas_type) {
    const double A_duct = areas.duct(st);
    // With choking_only the solver may skip the Mach number and return NaN for it. The test below
    // therefore looks at A* and the flag, not at r.M.
    const detail::MachSolveResult r = detail::solve_station_mach(
        A_duct, mdot, Pt_st, Tt_st, kStationNames[st], gas_type, in_.tolerance, in_.max_iter, log_,
        detail::MachUse::choking_only);
    if (std::isnan(r.A_star) && !r.choked) return false;
    if (r.choked) {
      ++chokes_;
      // A duct counts as choked within the tolerance of sonic, even when A* is slightly smaller
      // than the duct. At a tolerance of 1e-4, a duct of 0.50000 m² with A* = 0.49999 m² adds to
      // the count but names no station to enlarge.
      if (A_duct > 1e-9 && r.A_star > A_duct) {
        const double ratio = r.A_star / A_duct;
        // Keeps the worst ratio over the whole grid; the strict comparison leaves the earlier
        // station in place on a tie.
        if (ratio > max_Astar_div_Aduct_) {
          max_Astar_div_Aduct_ = ratio;
          st_to_enlarge_ = st;
        }
      }
    }
    return true;
  };

  // Repeats the cycle of FinalSweep and perform_single_point_analysis() without statics or nozzle.
  // A change to the cycle must be made in all three, or the ducts are checked against other flows
  // than the final sweep uses.
  const FreeStream fs = free_stream(alt, mach, in_.eta_inlet);
  const std::size_t s0 = slots(0);
  Tt[s0] = fs.Tt0;
  Pt[s0] = fs.Pt0;
  const double mdot_a = captured_air_flow(fs, areas.A0());
  if (!std::isfinite(mdot_a) || mdot_a < 0.0) return PointEnd::abandoned;

  const std::size_t s2 = slots(2);
  Tt[s2] = fs.Tt0;
  Pt[s2] = fs.Pt0eff * in_.eta_diff;
  if (Pt[s2] <= 0.0) return PointEnd::abandoned;
  if (!duct(2, mdot_a, Pt[s2], Tt[s2], kAir)) return PointEnd::abandoned;

  const std::size_t s3 = slots(3);
  Tt[s3] = compressor_exit_temperature(Tt[s2], in_.OPR, in_.eta_comp_p);
  Pt[s3] = Pt[s2] * in_.OPR;
  if (Pt[s3] <= 0.0 || Tt[s3] <= 0.0) return PointEnd::abandoned;
  if (!duct(3, mdot_a, Pt[s3], Tt[s3], kAir)) return PointEnd::abandoned;

  const std::size_t s4 = slots(4);
  Pt[s4] = Pt[s3] * in_.pi_comb;
  Tt[s4] = in_.T4_set;
  const double cp4 = hot(Tt[s4]).cp;
  const double cp3 = air(Tt[s3]).cp;
  const double f_main = fuel_air_ratio(cp4 * Tt[s4], cp3 * Tt[s3], in_.eta_comb, in_.LHV, 0.08);
  const double mdot_g = mdot_a * (1.0 + f_main);
  if (Pt[s4] <= 0.0 || Tt[s4] <= 0.0) return PointEnd::abandoned;
  if (!duct(4, mdot_g, Pt[s4], Tt[s4], kHot)) return PointEnd::abandoned;

  const double Wc = cp3 * Tt[s3] - air(Tt[s2]).cp * Tt[s2];
  const double dH = Wc / std::max(1e-9, 1.0 + f_main);
  const std::optional<double> Tt5 =
      turbine_exit_temperature(Tt[s4], dH, in_.max_iter_turb, turbine_tol_);
  if (!Tt5) return PointEnd::turbine_short;
  const std::size_t s5 = slots(5);
  Tt[s5] = *Tt5;
  Pt[s5] = turbine_exit_pressure(Pt[s4], Tt[s4], *Tt5, in_.eta_turb_p, fs.P0, 0.1 * fs.P0);
  if (Pt[s5] <= 0.0 || Tt[s5] <= 0.0) return PointEnd::abandoned;
  if (!duct(5, mdot_g, Pt[s5], Tt[s5], kHot)) return PointEnd::abandoned;

  const auto [f_ab, Tt6] = afterburner(Tt[s5], in_);
  const std::size_t s6 = slots(6);
  Tt[s6] = Tt6;
  Pt[s6] = Pt[s5] * in_.pi_ab;
  const double mdot_6 = mdot_g * (1.0 + f_ab);
  if (Pt[s6] <= 0.0 || Tt[s6] <= 0.0) return PointEnd::abandoned;
  if (!duct(6, mdot_6, Pt[s6], Tt[s6], kHot)) return PointEnd::abandoned;
  // Means that the march reached station 6, not that its ducts are free of choking; that is told
  // by chokes_.
  return PointEnd::completed;
}

void Run::stage2_anti_choking_search() {
  ContextFrame frame("in stage 2 (global anti-choking geometry search)");
  log_("--- Stage 2: Starting Global Anti-Choking Geometry Search ---\n");
  // The window's field is max_anti_choke_iters; older records name the limit
  // max_global_geometry_iter.
  double max_iter_value = 10.0;
  // Remembers which key supplied the value, so that a refused limit is reported under the name the
  // record uses.
  const char* max_iter_key = "max_anti_choke_iters";
  if (p_.contains("max_anti_choke_iters")) {
    max_iter_value = p_.number("max_anti_choke_iters");
  } else if (p_.contains("max_global_geometry_iter")) {
    max_iter_key = "max_global_geometry_iter";
    max_iter_value = p_.number("max_global_geometry_iter");
  }
  const std::int64_t max_iters = whole_number(max_iter_value, max_iter_key);
  const double inc_factor =
      p_.contains("global_AxA0_increase_factor") ? p_.number("global_AxA0_increase_factor") : 1.05;
  const double cap_factor =
      p_.contains("max_area_ratio_mod_factor") ? p_.number("max_area_ratio_mod_factor") : 2.0;

  const SlotMap slots(st_map_, S_);
  std::vector<double> Tt(static_cast<std::size_t>(S_)), Pt(static_cast<std::size_t>(S_));
  for (std::int64_t it = 0; it < max_iters; ++it) {
    const std::int64_t n = it + 1;
    log_(fmt::format(" Global Geometry Iteration {}/{}. Current Ax/A0: {}\n", n, max_iters,
                     ratios_text(ratios_)));
    // Rebuilt on each pass because the ratios change at the end of the previous one; A0 stays at
    // the stage 1 value throughout.
    const AreaTable areas(A0_base_, ratios_);
    chokes_ = 0;
    st_to_enlarge_ = -1;
    max_Astar_div_Aduct_ = 0.0;
    std::size_t completed = 0, turbine_short = 0;
    // An exception is caught per point, so one failing point does not end the pass. It counts
    // neither as completed nor as short of turbine work, though ducts found choked before it stay
    // counted.
    cycle_kernel::march_grid(
        alt_vec_.size(), mach_vec_.size(), stop_, [&](std::size_t i, std::size_t j) {
          const double alt = alt_vec_[i], mach = mach_vec_[j];
          try {
            const PointEnd end = stage2_point(slots, areas, alt, mach, Tt, Pt);
            if (end == PointEnd::completed) ++completed;
            if (end == PointEnd::turbine_short) ++turbine_short;
          } catch (const std::exception& e) {
            log_(fmt::format("Alt={},M0={}(GlobIt {} ChkDet) ERR Stage2 ChkDet: {}\n{}\n",
                             fixed(alt, 0), fixed(mach, 2), n, e.what(), short_trace(e)));
          }
        });
    if (turbine_short > 0)
      log_(fmt::format(
          "Global Geom (Iter {}): WARNING: turbine cannot deliver the compressor work at {} "
          "point(s); those points were skipped.\n",
          n, turbine_short));
    if (chokes_ == 0) {
      // Without a completed point, zero chokes says nothing about the geometry, so no success is
      // reported.
      if (completed == 0) {
        log_(fmt::format(
            "Global Geom Search: WARNING! Every point of iter {} was abandoned; choking "
            "could not be checked.\n",
            n));
        break;
      }
      log_(fmt::format("Global Geom Search: SUCCESS! Non-choking in iter {}.\n", n));
      // Ending in the first pass means that the user's ratios were kept; a later pass exists only
      // after an earlier one went through the update below.
      modified_flag_ = it > 0;
      break;
    }
    // Leaves before the update, so the ratios handed on are those that this pass has just marched.
    if (it == max_iters - 1) {
      log_("Global Geom Search: Max iters. Choking may persist.\n");
      modified_flag_ = true;
      break;
    }
    // Happens when the choked ducts were within the tolerance of sonic but none was smaller than
    // its A*, so there is no station to pick.
    if (st_to_enlarge_ == -1) {
      log_(fmt::format("Global Geom (Iter {}): Choking reported but no st_to_enlarge. Breaking.\n",
                       n));
      modified_flag_ = it > 0;
      break;
    }
    const int st = st_to_enlarge_;
    const double current = ratios_[st - 2];
    // One station grows per pass, limited relative to the user's value. With an initial 0.8, a
    // factor of 1.05 and a cap of 2.0 it goes 0.84, 0.882 and so on up to 1.6.
    const double updated = std::min(current * inc_factor, initial_ratios_[st - 2] * cap_factor);
    if (std::abs(updated - current) < 0.0001)
      log_(fmt::format("Global Geom (Iter {}): A{}/A0 no change.\n", n, st));
    else
      log_(fmt::format("Global Geom (Iter {}): Mod A{}/A0 from {} to {}.\n", n, st,
                       fixed(current, 4), fixed(updated, 4)));
    ratios_[st - 2] = updated;
    modified_flag_ = true;
  }
  log_(fmt::format("--- Stage 2 Complete. Final relative Ax/A0: {} ---\n", ratios_text(ratios_)));
}

void Run::stage3_thrust_matching() {
  ContextFrame frame("in stage 3 (thrust matching)");
  log_("--- Stage 3: Starting Thrust Matching by Adjusting Engine Scale (A0) ---\n");
  // Varies the engine scale alone; the duct ratios found in stage 2 stay fixed, so the ducts grow
  // and shrink with A0.
  double A0 = A0_base_;
  double At = At_base_;
  const std::int64_t max_iters = whole_number(
      p_.contains("max_thrust_matching_iter") ? p_.number("max_thrust_matching_iter") : 10.0,
      "max_thrust_matching_iter");
  // A fraction of the target, so the default of 0.1 accepts a thrust within 10 %.
  const double tol =
      p_.contains("thrust_matching_tolerance") ? p_.number("thrust_matching_tolerance") : 0.1;
  constexpr double kDamp = 0.5;
  const double T = in_.target_thrust;
  // Replaces a zero target as the divisor of the relative error, which would otherwise be
  // undefined.
  const double D = T == 0.0 ? 1000000.0 : T;
  double F_final = kNaN;
  const Record ratios = ratio_record(ratios_);

  bool left_early = false;
  for (std::int64_t k = 1; k <= max_iters; ++k) {
    log_(fmt::format(" Thrust Matching Iter {}/{}. A0_scaled={}\n", k, max_iters, fixed(A0, 4)));
    const detail::SinglePointResult sp = detail::perform_single_point_analysis(
        in_.alt_des, in_.mach_des, p_, st_map_, S_, A0, At, ratios, log_);
    const double F = sp.thrust;
    F_final = F;
    if (std::isnan(F)) {
      log_(" Thrust Match: Fail to calc thrust at design pt. Abort.\n");
      left_early = true;
      break;
    }
    if (!sp.choked_stations.empty())
      log_(fmt::format(" Thrust Match WARNING: Choking at st(s) {} at DESIGN POINT with A0={}.\n",
                       station_list_text(sp.choked_stations), fixed(A0, 4)));
    const double error_frac = (F - T) / D;
    log_(fmt::format("  F_calc={} N, Target={} N, Err={}%\n", fixed(F, 0), fixed(T, 0),
                     fixed(error_frac * 100.0, 2)));
    // Tested before the near-zero check, so a thrust close to zero can still count as matched when
    // the target itself is close to zero.
    if (std::abs(error_frac) <= tol) {
      log_(fmt::format("  Thrust matched. A0_scaled={}\n", fixed(A0, 4)));
      thrust_matched_flag_ = true;
      left_early = true;
      break;
    }
    // Guards the division T / F below and keeps a tiny or negative thrust from driving A0 to an
    // absurd size.
    if (F < 0.001) {
      log_(" Thrust Match: Calc thrust near zero. Abort.\n");
      left_early = true;
      break;
    }
    // Thrust is taken as proportional to A0 and half the correction is applied. With A0 = 0.5 m²,
    // a target of 50000 N and 40000 N found, the proportional value is 0.625 m² and the next A0 is
    // 0.5625 m².
    const double adj = T / F;
    const double A0_prop = A0 * adj;
    const double A0_next = A0 * (1.0 - kDamp) + A0_prop * kDamp;
    // With half damping this needs T/F within 2e-5 of 1, so it matters for tolerances of about
    // that size or smaller.
    if (std::abs(A0_next - A0) < 1e-05 * A0) {
      log_(fmt::format(" Thrust Match: A0 stagnated. Err {}%. Stop.\n",
                       fixed(error_frac * 100.0, 2)));
      left_early = true;
      break;
    }
    A0 = A0_next;
    // The throat belongs to one A0, so it is recomputed with every change of scale.
    At = detail::recalculate_fixed_throat_for_scaling(A0, p_, in_.alt_des, in_.mach_des, log_);
  }
  // The passes ran out after a last change of A0, so the thrust error in this message belongs to
  // the scale before that change.
  if (!left_early)
    log_(fmt::format("Max thrust matching iters. Final A0_scaled={}, Err={}%\n", fixed(A0, 4),
                     fixed(100.0 * (F_final - T) / D, 2)));
  // Also reached after an abort: stage 4 then runs with the last scale tried, and the matched flag
  // stays false.
  A0_final_ = A0;
  At_final_ = At;
  log_(fmt::format("--- Stage 3 Complete. Final A0_scaled={}, At_fixed_scaled={} ---\n",
                   fixed(A0, 4), fixed(At, 4)));
}

Record Run::stage4_final_sweep() {
  ContextFrame frame("in stage 4 (final envelope sweep)");
  log_("--- Stage 4: Performing Final Full Envelope Analysis ---\n");
  const AreaTable areas(A0_final_, ratios_);
  const std::size_t nA = alt_vec_.size(), nM = mach_vec_.size(), S = static_cast<std::size_t>(S_);
  FinalGrids g(nA * nM, S);
  const SlotMap slots(st_map_, S_);
  FinalSweep sweep(in_, areas, slots, turbine_tol_, log_, S, g);
  cycle_kernel::march_grid(nA, nM, stop_, [&](std::size_t i, std::size_t j) {
    const double alt = alt_vec_[i], mach = mach_vec_[j];
    // Altitude is the slow index. This order must agree with the {nA, nM} shapes given to the
    // arrays below, or the results would be assigned to the wrong flight points.
    const std::size_t cell = i * nM + j;
    try {
      sweep.point(alt, mach, cell);
    } catch (const std::exception& e) {
      log_(fmt::format("FINAL (Alt={},M0={}) ERR FINAL SWEEP: {}\n{}\n", fixed(alt, 0),
                       fixed(mach, 2), e.what(), short_trace(e)));
      // The exception may come after some cells were filled. Station values already written stay,
      // while thrust and TSFC are cleared so that a failed point cannot pass for a result.
      g.F_total[cell] = kNaN;
      g.TSFC[cell] = kNaN;
    }
  });
  if (sweep.any_choking)
    log_("WARNING: Off-design choking occurred with the final scaled geometry.\n");
  if (sweep.turbine_short > 0)
    log_(fmt::format(
        "WARNING: Turbine cannot deliver the compressor work at {} point(s); their thrust and "
        "TSFC are NaN.\n",
        sweep.turbine_short));

  const Shape grid{nA, nM}, stations{nA, nM, S};
  engine_layout::RecordBuilder r(engine_layout::kTurbojetAb);
  r.set("Mach_vec", Array::vector(mach_vec_));
  r.set("Alt_vec", Array::vector(alt_vec_));
  // From here on the grids are moved out one by one and g no longer holds usable data; work on
  // them has to come before this block.
  r.set("F_total", Array::from_data(grid, std::move(g.F_total)));
  r.set("TSFC", Array::from_data(grid, std::move(g.TSFC)));
  r.set("mf", Array::from_data(grid, std::move(g.mf)));
  r.set("ma_total", Array::from_data(grid, std::move(g.ma_total)));
  r.set("M", Array::from_data(stations, std::move(g.M)));
  r.set("Ts", Array::from_data(stations, std::move(g.Ts)));
  r.set("Ps", Array::from_data(stations, std::move(g.Ps)));
  r.set("Tt", Array::from_data(stations, std::move(g.Tt)));
  r.set("Pt", Array::from_data(stations, std::move(g.Pt)));
  r.set("Cp", Array::from_data(stations, std::move(g.Cp)));
  r.set("Gamma", Array::from_data(stations, std::move(g.Gamma)));
  r.set("AR_calc", Array::from_data(grid, std::move(g.AR_calc)));
  r.set("A_exit_calc", Array::from_data(grid, std::move(g.A_exit)));
  r.set("A_throat_calc", Array::from_data(grid, std::move(g.A_throat)));
  // A nested record keyed by station number, with one altitude × Mach flag grid for each of
  // stations 2 to 6.
  Record flags;
  for (int k = 2; k <= 6; ++k)
    flags.set(Key{std::int64_t{k}}, BoolArray::from_data(grid, std::move(g.choked[k - 2])));
  r.set("Station_Choked_Flags", std::move(flags));
  r.set("Nozzle_Choked_At_Throat", BoolArray::from_data(grid, std::move(g.noz_choked)));
  r.set("Pt_loss_inlet_actual", Array::from_data(grid, std::move(g.Pt_loss)));
  r.set("Initial_User_AxA0_Ratios", ratio_record(initial_ratios_));
  r.set("Design_AxA0_Ratios_Used", ratio_record(ratios_));
  r.set("Final_A0_Engine_Scaled", A0_final_);
  r.set("Final_Fixed_A_Throat_Engine_Scaled", At_final_);
  r.set("Overall_Design_AxA0_Modified_Flag", modified_flag_);
  r.set("Thrust_Matched_To_Target_Flag", thrust_matched_flag_);
  return r.take();
}

// Runs the input check and the four stages in a fixed order, because each leaves in the members
// what the next one reads: the inputs and sweep vectors, the base A0, the duct ratios, then the
// final A0. Exceptions derived from std::exception end the run and come back as an "error" entry.
Record Run::execute() {
  log_("--- Engine Module: Starting Turbojet (AB) Analysis ---\n");
  Record results;
  try {
    ContextFrame frame("in perform_turbojet_ab_analysis");
    read_and_check_inputs();
    stage1_initial_scale();
    stage2_anti_choking_search();
    stage3_thrust_matching();
    // Assigned as a whole, so a failure in an earlier stage or during the sweep leaves the record
    // empty except for the error entry.
    results = stage4_final_sweep();
    log_("--- Stage 4: Final Full Envelope Analysis Complete ---\n");
  } catch (const InvalidValue& e) {
    // InvalidValue derives from the exception type caught below, so its handler must stay first;
    // otherwise refused inputs would be reported as engine core errors.
    log_(fmt::format("Engine Value Err: {}\n{}\n", e.what(), short_trace(e)));
    results.set("error", std::string(e.what()));
  } catch (const std::exception& e) {
    const std::string kind = error_kind(e);
    log_(fmt::format("\n--- ENGINE CORE ERROR ---\n{}: {}\n{}\n----------\n", kind, e.what(),
                     trace(e)));
    results.set("error", fmt::format("{}: {}", kind, e.what()));
  }
  return results;
}

}  // namespace

Record perform_turbojet_ab_analysis(const Record& params_from_gui,
                                    const Record& st_idx_map_definition,
                                    int num_stations_definition,
                                    const ConsoleWriter& logger_callback, std::stop_token stop) {
  std::vector<std::string> log_messages;
  // Collects each message for the result and passes it on if a console writer was given. It refers
  // to the local vector, so the run must be over before the vector is moved into the record.
  const ConsoleWriter log = [&](const std::string& message) {
    log_messages.push_back(message);
    if (logger_callback) logger_callback(message);
  };
  Run run(params_from_gui, st_idx_map_definition, num_stations_definition, log, std::move(stop));
  Record results = run.execute();
  // Set after execute() on success and failure alike, so the messages accompany an error as well.
  results.set("log_messages", std::move(log_messages));
  return results;
}

namespace detail {

MachSolveResult iterate_mach_at_station(double target_A_val, double mdot_val, double Pt_in_val,
                                        double Tt_in_val, const std::string& st_name_str,
                                        const std::string& gas_type_str, double iter_tolerance,
                                        std::int64_t max_iters_mach, const ConsoleWriter& log) {
  // Requests the Mach number itself, for callers that store it or test it for NaN.
  return solve_station_mach(target_A_val, mdot_val, Pt_in_val, Tt_in_val, st_name_str, gas_type_str,
                            iter_tolerance, max_iters_mach, log, MachUse::solve);
}

}  // namespace detail

namespace {

// Bisection passes that surely end converged: the bracket [1e-6, 1 - 1.01 tol] shrinks to a
// relative width below tol at M >= 1e-6 well before doubles run out of digits; 0 when no
// such bound holds (a tolerance outside [1e-8, 0.1]).
std::int64_t sure_bisection_passes(double tol) {
  // The negated form also sends a NaN tolerance to 0, which disables the shortcut in
  // solve_station_mach().
  if (!(tol >= 1e-8 && tol <= 0.1)) return 0;
  // Number of halvings that bring a bracket of width 1 below tol·1e-6, plus three spare. For a
  // tolerance of 1e-4, log2(1e10) is 33.2, so 34 + 3 = 37 passes.
  return static_cast<std::int64_t>(std::ceil(std::log2(1.0 / (tol * 1e-6)))) + 3;
}

}  // namespace

namespace detail {

MachSolveResult solve_station_mach(double target_A_val, double mdot_val, double Pt_in_val,
                                   double Tt_in_val, const std::string& st_name_str,
                                   const std::string& gas_type_str, double iter_tolerance,
                                   std::int64_t max_iters_mach, const ConsoleWriter& log,
                                   MachUse use) {
  if (!std::isfinite(target_A_val) || !std::isfinite(mdot_val) || !std::isfinite(Pt_in_val) ||
      !std::isfinite(Tt_in_val) || target_A_val <= 1e-9 || Pt_in_val <= 0.0 || Tt_in_val <= 0.0) {
    write_console(
        log, fmt::format("Debug ({}): Invalid inputs _iterate_mach. A:{},m:{},Pt:{},Tt:{}\n",
                         st_name_str, sci(target_A_val, 2), sci(mdot_val, 2), sci(Pt_in_val, 2),
                         sci(Tt_in_val, 2)));
    return {kNaN, false, kNaN};
  }
  const double gamma = gas::get_cp_gamma(Tt_in_val, gas_type_str).gamma;
  // The area relation needs gamma above 1; below that the solver gives up without a message.
  if (gamma <= 1.0) return {kNaN, false, kNaN};
  const double A_star =
      gas::calculate_throat_area(mdot_val, Pt_in_val, Tt_in_val, gamma, gas::R_GAS_CONST);
  // No flow means Mach 0 and no choking. This must precede the test for a tiny A*, which would
  // otherwise report a duct without flow as choked.
  if (std::abs(mdot_val) < 1e-9) return {0.0, false, A_star};
  if (!std::isfinite(A_star) || A_star < 0.0) return {kNaN, false, A_star};
  if (A_star < 1e-12) {
    write_console(log, fmt::format("Debug ({}): A*~0 ({}) mdot!=0. A_target:{}. Choked M=1.\n",
                                   st_name_str, sci(A_star, 2), sci(target_A_val, 2)));
    return {1.0, true, A_star};
  }
  const double target_AR = target_A_val / A_star;
  // The duct is too small for the flow, or sonic within the tolerance. At a tolerance of 1e-4, a
  // duct of 0.45 m² with A* = 0.5 m² gives 0.9 and is choked, as is 1.00005, while 1.5 goes on to
  // the bisection.
  if (target_AR < 1.0 - 0.1 * iter_tolerance || std::abs(target_AR - 1.0) < iter_tolerance)
    return {1.0, true, A_star};

  const double gp1 = gamma + 1.0;
  const double gm1 = gamma - 1.0;
  if (std::abs(gm1) < 1e-9) {
    write_console(log, fmt::format("Warn ({}): Gamma~1 ({})\n", st_name_str, fixed(gamma, 4)));
    return {kNaN, false, A_star};
  }
  // For gamma 1.4 the exponent is 2.4/0.8 = 3 and the factor 2/2.4 = 0.833. The division is why a
  // gamma near 1 was turned away above.
  const double exp_val = gp1 / (2.0 * gm1);
  const double const_t = 2.0 / gp1;
  // Isentropic A/A* at Mach m; NaN where the power fails.
  auto area_ratio = [&](double m) {
    // A/A* grows without limit as the Mach number goes to zero, and this avoids dividing by it.
    if (std::abs(m) < 1e-12) return kInf;
    const double base_p = const_t * (1.0 + (gm1 / 2.0) * (m * m));
    if (base_p <= 1e-9) return kNaN;
    const double pw = std::pow(base_p, exp_val);
    if (!std::isfinite(pw)) return kNaN;
    return (1.0 / m) * pw;
  };

  // The bracket covers the subsonic branch, where A/A* falls steadily: for gamma 1.4 from about
  // 5.8e5 at Mach 1e-6 to nearly 1 at the upper end. The upper end stays just below 1 so that the
  // supersonic branch, which has the same area ratios, is never entered.
  double M_l = 1e-6;
  double M_h = 1.0 - iter_tolerance * 1.01;
  const double val_Ml = area_ratio(M_l);
  const double val_Mh = area_ratio(M_h);
  if (!std::isfinite(val_Ml) || !std::isfinite(val_Mh)) {
    write_console(log, fmt::format("Warn ({}): Bisect bounds non-finite A/A*. Low:{},High:{}\n",
                                   st_name_str, sci(val_Ml, 2), sci(val_Mh, 2)));
    return {kNaN, false, A_star};
  }
  double f_l = val_Ml - target_AR;
  const double f_h = val_Mh - target_AR;
  double M_final = M_l;
  bool conv = false;
  double f_mid = 1e9;
  // Equal signs mean that the wanted ratio lies outside the bracket. An end that already fits
  // within the tolerance is accepted silently; otherwise a warning is written and the nearer end
  // is used, without a choked flag.
  if (f_l * f_h >= 0.0) {
    if (std::abs(f_l) < iter_tolerance) return {M_l, false, A_star};
    if (std::abs(f_h) < iter_tolerance) return {M_h, false, A_star};
    write_console(
        log, fmt::format("WARN ({}): Bisect NO BRACKET. target_AR={}. M_l={}(f={}),M_h={}(f={})\n",
                         st_name_str, sci(target_AR, 3), sci(M_l, 2), sci(f_l, 2), sci(M_h, 2),
                         sci(f_h, 2)));
    double M = kNaN;
    if (target_AR > val_Ml)
      M = M_l;
    else if (target_AR < val_Mh)
      M = M_h;
    return {M, false, A_star};
  }
  // A bracketed bisection that surely converges writes nothing: the choking check needs
  // only A* and the flag.
  const std::int64_t sure = sure_bisection_passes(iter_tolerance);
  // Placed after the steps that can write a message or report choking, so skipping the bisection
  // changes neither the console output nor the flag. The Mach number is NaN here although the
  // solve did not fail; such callers must judge by A*.
  if (use == MachUse::choking_only && sure > 0 && max_iters_mach >= sure)
    return {kNaN, false, A_star};
  auto sign = [](double x) { return (x > 0.0) - (x < 0.0); };
  for (std::int64_t it = 0; it < max_iters_mach; ++it) {
    const double M_mid = (M_l + M_h) / 2.0;
    // The midpoint falls on an end once the doubles between them run out. Leaving without conv set
    // makes the warning below appear.
    if (M_mid <= M_l || M_mid >= M_h) {
      M_final = M_mid;
      break;
    }
    const double A_A_mid = area_ratio(M_mid);
    if (!std::isfinite(A_A_mid)) {
      // A ratio that cannot be evaluated is treated as lying on the upper side, so the search
      // moves to lower Mach numbers.
      M_h = M_mid;
      M_final = (M_l + M_h) / 2.0;
      continue;
    }
    f_mid = A_A_mid - target_AR;
    // The width test is needed at low Mach numbers, where the curve is very steep: at Mach 0.001
    // and gamma 1.4 its slope is about 5.8e5, so a residual below 1e-4 would require the Mach
    // number to about 2e-10.
    if (std::abs(f_mid) < iter_tolerance || (M_h - M_l) / std::max(M_mid, 1e-9) < iter_tolerance) {
      M_final = M_mid;
      conv = true;
      break;
    }
    // Moves the end whose residual has the midpoint's sign. For a target of 1.5 and gamma 1.4, the
    // first midpoint near 0.5 gives 1.34, so the upper end drops to 0.5; next 0.25 gives 2.40 and
    // becomes the lower end, closing in on about 0.43.
    if (sign(f_mid) == sign(f_l)) {
      M_l = M_mid;
      f_l = f_mid;
    } else {
      M_h = M_mid;
    }
    M_final = (M_l + M_h) / 2.0;
  }
  if (!conv)
    write_console(
        log,
        fmt::format("Warn ({}): Bisect Mach NO CONVERGE. Target A/A*={}. Final M={}, f_mid={}\n",
                    st_name_str, fixed(target_AR, 3), fixed(M_final, 4), sci(f_mid, 3)));
  // The upper limit keeps an unchoked result below 1.0, the value returned together with the
  // choked flag.
  return {std::min(std::max(M_final, 1e-6), 1.0 - iter_tolerance * 1.1), false, A_star};
}

SinglePointResult perform_single_point_analysis(double alt_sp, double mach_sp,
                                                const Record& p_const, const Record& st_idx_map_sp,
                                                int num_st_sp, double current_A0_scaled_sp,
                                                double current_At_fixed_scaled_sp,
                                                const Record& design_AxA0_ratios_sp,
                                                const ConsoleWriter& log) {
  (void)current_At_fixed_scaled_sp;  // carried only: the nozzle is sized by ideal expansion
  ContextFrame frame("in perform_single_point_analysis");
  // Read before the try block, so a missing or refused input here reaches the caller as an
  // exception instead of becoming a NaN thrust. The design thrust, altitude and Mach number are
  // not read and stay 0, as this function does not use them.
  const Inputs in = [&] {
    Inputs v{};
    v.R = p_const.number("R");
    v.LHV = p_const.number("LHV");
    v.OPR = p_const.number("OPR");
    v.T4_set = p_const.number("T4_set");
    v.eta_inlet = p_const.number("eta_inlet");
    v.eta_diff = p_const.number("eta_diff");
    v.eta_comp_p = p_const.number("eta_comp_p");
    v.eta_comb = p_const.number("eta_comb");
    v.pi_comb = p_const.number("pi_comb");
    v.eta_turb_p = p_const.number("eta_turb_p");
    v.eta_ab = p_const.number("eta_ab");
    v.pi_ab = p_const.number("pi_ab");
    v.Tt_ab_max = p_const.number("Tt_ab_max");
    v.eta_nozz = p_const.number("eta_nozz");
    v.tolerance = p_const.number("tolerance");
    v.max_iter = whole_number(p_const.number("max_iter"), "max_iter");
    v.max_iter_turb = whole_number(p_const.number("max_iter_turb"), "max_iter_turb");
    return v;
  }();
  const AreaTable areas(current_A0_scaled_sp, design_AxA0_ratios_sp);
  // Checked before the cast, because a negative count converted to size_t would become an enormous
  // vector size.
  if (num_st_sp < 0) throw ValueError("negative dimensions are not allowed");
  std::vector<double> Tt(static_cast<std::size_t>(num_st_sp), kNaN),
      Pt(static_cast<std::size_t>(num_st_sp), kNaN);
  const SlotMap slots(st_idx_map_sp, num_st_sp);
  const LazyNumber turbine_tol(p_const, "turbine_tol");
  SinglePointResult result{kNaN, {}};
  auto prefix = [&] {
    return fmt::format("SP_Analysis (Alt={},M0={},A0={})", fixed(alt_sp, 0), fixed(mach_sp, 2),
                       fixed(current_A0_scaled_sp, 3));
  };
  try {
    // Duct Mach solve of station st; false when the point ends.
    auto duct = [&](int st, double mdot, std::size_t s, const std::string& gas_type) {
      const MachSolveResult r =
          iterate_mach_at_station(areas.duct(st), mdot, Pt[s], Tt[s], kStationNames[st], gas_type,
                                  in.tolerance, in.max_iter, log);
      if (std::isnan(r.M)) return false;
      // Choking is recorded and the march continues with Mach 1, so the thrust is still computed
      // and the caller decides what to report.
      if (r.choked) result.choked_stations.push_back(st);
      return true;
    };
    const FreeStream fs = free_stream(alt_sp, mach_sp, in.eta_inlet);
    const std::size_t s0 = slots(0);
    Tt[s0] = fs.Tt0;
    Pt[s0] = fs.Pt0;
    const double mdot_a = captured_air_flow(fs, areas.A0());
    if (!std::isfinite(mdot_a) || mdot_a < 0.0) {
      write_console(log, prefix() + ": Mdot_air fail.\n");
      return {kNaN, {}};
    }
    const std::size_t s2 = slots(2);
    Tt[s2] = fs.Tt0;
    Pt[s2] = fs.Pt0eff * in.eta_diff;
    // From here on an early end returns NaN together with the stations found choked so far.
    if (Pt[s2] <= 0.0) return {kNaN, result.choked_stations};
    if (!duct(2, mdot_a, s2, kAir)) return {kNaN, result.choked_stations};

    const std::size_t s3 = slots(3);
    Tt[s3] = compressor_exit_temperature(Tt[s2], in.OPR, in.eta_comp_p);
    Pt[s3] = Pt[s2] * in.OPR;
    // Unlike the two grid marches, stations 3 to 6 have no pressure or temperature check of their
    // own here; duct() returns false for non-positive totals because the solver refuses them.
    if (!duct(3, mdot_a, s3, kAir)) return {kNaN, result.choked_stations};

    const std::size_t s4 = slots(4);
    Pt[s4] = Pt[s3] * in.pi_comb;
    Tt[s4] = in.T4_set;
    const double cp4 = hot(Tt[s4]).cp;
    const double cp3 = air(Tt[s3]).cp;
    const double f_main = fuel_air_ratio(cp4 * Tt[s4], cp3 * Tt[s3], in.eta_comb, in.LHV, 0.08);
    const double mdot_g = mdot_a * (1.0 + f_main);
    if (!duct(4, mdot_g, s4, kHot)) return {kNaN, result.choked_stations};

    const double Wc = cp3 * Tt[s3] - air(Tt[s2]).cp * Tt[s2];
    const double dH = Wc / std::max(1e-9, 1.0 + f_main);
    const std::optional<double> Tt5 =
        turbine_exit_temperature(Tt[s4], dH, in.max_iter_turb, turbine_tol);
    if (!Tt5) {
      write_console(log, prefix() + ": Turbine cannot deliver the compressor work.\n");
      return {kNaN, result.choked_stations};
    }
    const std::size_t s5 = slots(5);
    Tt[s5] = *Tt5;
    Pt[s5] = turbine_exit_pressure(Pt[s4], Tt[s4], *Tt5, in.eta_turb_p, fs.P0, 0.1 * fs.P0);
    if (!duct(5, mdot_g, s5, kHot)) return {kNaN, result.choked_stations};

    const auto [f_ab, Tt6] = afterburner(Tt[s5], in);
    const std::size_t s6 = slots(6);
    Tt[s6] = Tt6;
    Pt[s6] = Pt[s5] * in.pi_ab;
    const double mdot_6 = mdot_g * (1.0 + f_ab);
    if (!duct(6, mdot_6, s6, kHot)) return {kNaN, result.choked_stations};

    (void)slots(7);
    // The station 7 lookup before this stores nothing; it makes a bad map entry fail the design
    // point just as it would fail in the final sweep.
    const double g6 = hot(Tt[s6]).gamma;
    const double Pamb = std::max(fs.P0, 0.001);
    const double NPR = std::max(1.0, Pt[s6] / Pamb);
    const double M7 = ideal_exit_mach(g6, NPR);
    const double Ts7 = std::max(1.0, Tt[s6] / (1.0 + (g6 - 1.0) / 2.0 * (M7 * M7)));
    const double g7 = hot(Ts7).gamma;
    const double V7i = M7 * std::sqrt(std::max(0.0, g7 * in.R * Ts7));
    const double V7 = V7i * checked_sqrt(in.eta_nozz);
    // Same balance as FinalSweep::thrust(), so the scale matched here carries over to the final
    // sweep at the design point.
    result.thrust = mdot_6 * V7 - mdot_a * fs.V0;
    return result;
  } catch (const std::exception& e) {
    // Errors inside the march, including a missing turbine_tol read on first use, become a NaN
    // thrust, which stage 3 takes as the signal to stop matching.
    write_console(log, fmt::format("{}: EXCEPTION SP: {}\n", prefix(), e.what()));
    return {kNaN, result.choked_stations};
  }
}

double recalculate_fixed_throat_for_scaling(double current_A0_val, const Record& p_const,
                                            double alt_des_val, double mach_des_val,
                                            const ConsoleWriter& log) {
  try {
    const double M = mach_des_val;
    const IsaResult isa = gas::isa_atmosphere(alt_des_val);
    const double V0 = M * isa.a;
    // Uses flight speed without the static credit of captured_air_flow(), so a static design point
    // has no flow here and ends at the fallback area below.
    const double m_air = isa.rho * V0 * current_A0_val;
    const double g0 = air(isa.T).gamma;
    const double X = 1.0 + (g0 - 1.0) / 2.0 * (M * M);
    const double Tt0 = isa.T * X;
    const double Pt0 = std::abs(g0 - 1.0) > 1e-9 ? isa.P * checked_pow(X, g0 / (g0 - 1.0)) : isa.P;
    const double eta_inlet = p_const.number("eta_inlet");
    double r = eta_inlet;
    if (M > 1.0) {
      const double s = gas::normal_shock_relations(M, g0);
      r = std::isfinite(s) ? s * eta_inlet : 0.9 * eta_inlet;
    }
    const double Pt0e = Pt0 * r;
    const double Tt2 = Tt0;
    const double Pt2 = Pt0e * p_const.number("eta_diff");
    const GasProperties p2 = air(Tt2);
    const double OPR = p_const.number("OPR");
    const double eta_comp_p = p_const.number("eta_comp_p");
    const double Tt3 =
        Tt2 * checked_pow(std::max(OPR, 1e-9), checked_div(p2.gamma - 1.0, p2.gamma * eta_comp_p));
    const double Pt3 = Pt2 * OPR;
    const double cp3 = air(Tt3).cp;
    const double Pt4 = Pt3 * p_const.number("pi_comb");
    const double Tt4 = p_const.number("T4_set");
    const double cp4 = hot(Tt4).cp;
    const double f = fuel_air_ratio(cp4 * Tt4, cp3 * Tt3, p_const.number("eta_comb"),
                                    p_const.number("LHV"), 0.08);
    const double Wc = cp3 * Tt3 - p2.cp * Tt2;
    const double dH = Wc / std::max(1e-9, 1.0 + f);

    const std::int64_t max_iter_turb =
        whole_number(p_const.number("max_iter_turb"), "max_iter_turb");
    double Tt5 = Tt4;
    for (std::int64_t count = 0; count < max_iter_turb; ++count) {
      double cp_avg = (hot(Tt4).cp + hot(Tt5).cp) / 2.0;
      if (cp_avg == 0.0) cp_avg = hot(Tt4).cp;
      if (cp_avg == 0.0) cp_avg = 1100.0;
      const double Tt5_new = Tt4 - dH / cp_avg;
      // The agreement test comes before the plausibility test, so a turbine with almost no work
      // stops here with Tt5 = Tt4.
      if (std::abs(Tt5_new - Tt5) <= p_const.number("turbine_tol")) break;
      if (Tt5_new <= 0.0 || Tt5_new >= Tt4 || !std::isfinite(Tt5_new)) break;
      Tt5 = Tt5_new;
    }
    const double Pt5 =
        turbine_exit_pressure(Pt4, Tt4, Tt5, p_const.number("eta_turb_p"), isa.P, isa.P);

    const double Tt_ab_max = p_const.number("Tt_ab_max");
    // A non-finite air flow is carried on as NaN rather than stopping, so that the area test at
    // the end selects the fallback.
    const double m_g = std::isfinite(m_air) ? m_air * (1.0 + f) : kNaN;
    double f_ab = 0.0;
    if (Tt_ab_max > Tt5) {
      const double h_out = hot(Tt_ab_max).cp * Tt_ab_max;
      f_ab = fuel_air_ratio(h_out, hot(Tt5).cp * Tt5, p_const.number("eta_ab"),
                            p_const.number("LHV"), 0.1);
    }
    const double m_n = std::isfinite(m_g) ? m_g * (1.0 + f_ab) : kNaN;
    const double Pt_n = Pt5 * p_const.number("pi_ab");
    const double A_star =
        gas::calculate_throat_area(m_n, Pt_n, Tt_ab_max, hot(Tt_ab_max).gamma, gas::R_GAS_CONST);
    // Accepts a positive finite area, held to at least 1e-6 m². Otherwise the throat becomes a
    // tenth of the capture area, for example 0.0669 m² for A0 = 0.669 m², and the caller gets no
    // sign of it beyond the value.
    if (std::isfinite(A_star) && A_star > 0.0) return std::max(A_star, 1e-6);
    return 0.1 * current_A0_val;
  } catch (const std::exception& e) {
    // An error ends in the same fallback and a console message, so a missing input here does not
    // stop stage 1 or stage 3.
    write_console(log, fmt::format("ERROR in _recalculate_fixed_throat: {}\n", e.what()));
    return 0.1 * current_A0_val;
  }
}

}  // namespace detail

}  // namespace orv::turbojet_ab_engine_calculations
