// Whole records and consoles of the four cycle solvers, compared bit for bit with frozen files.
//
// Each case writes one digest: every key with its kind and shape, small arrays and every
// scalar as hex floats, larger arrays and long consoles as a 64-bit hash of their raw bytes
// with their NaN count. Set ORV_WRITE_GOLDEN=1 to rewrite tests/data/solvers/ from this build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"
#include "default_inputs.h"
#include "solvers/engine_layout.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"
#include "turbine_floor_inputs.h"

namespace {

using orv::Key;
using orv::Record;
using orv::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// FNV-1a over raw bytes.
struct Hash {
  // The running state starts from the offset basis, so each digest entry needs a fresh Hash;
  // reusing one would mix in the bytes of the entry before.
  std::uint64_t h = 14695981039346656037ull;
  void add(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    // Each byte is XORed in before the multiplication, which wraps modulo 2^64 because the type is
    // unsigned. The result depends on byte order as well as on byte values.
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
};

// Prints the bit pattern as 16 hex digits, so 1.0 becomes 3ff0000000000000. Unlike a decimal text
// this tells 0.0 from -0.0 and one NaN pattern from another, which a bit-for-bit comparison needs.
std::string hex(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return fmt::format("{:016x}", bits);
}

// Integer keys get a leading '#', so key 7 prints as "#7" and differs from the string key "7".
std::string key_text(const Key& k) {
  if (const auto* s = std::get_if<std::string>(&k)) return *s;
  return fmt::format("#{}", std::get<std::int64_t>(k));
}

// Joins the extents with 'x': {3, 2} gives "3x2". A shape without dimensions gives "-", so the
// field is never blank.
std::string shape_text(const orv::Shape& s) {
  std::string t;
  for (std::size_t n : s) t += fmt::format("{}{}", t.empty() ? "" : "x", n);
  return t.empty() ? "-" : t;
}

// Both limits shape the digest text, so changing either one makes the frozen files differ even
// when the solvers' results stay the same.
constexpr std::size_t kInlineArray = 4;   // arrays up to this many values are written out
constexpr std::size_t kInlineTexts = 12;  // consoles up to this many texts are written out

// Writes up to kInlineTexts texts one per line, and replaces a longer list by its count and one
// hash over all of it. An empty list writes nothing.
void dump_lines(std::ostream& out, const std::string& indent,
                const std::vector<std::string>& lines) {
  if (lines.size() <= kInlineTexts) {
    for (const auto& l : lines) {
      std::string e;
      // Line breaks inside a text are escaped so that it stays on one line of the digest, behind
      // its "  | " mark. Written raw, a text with a line starting "case " would be cut in two by
      // split_cases.
      for (char c : l) e += c == '\n' ? std::string("\\n") : std::string(1, c);
      out << indent << "  | " << e << "\n";
    }
    return;
  }
  Hash h;
  for (const auto& l : lines) {
    h.add(l.data(), l.size());
    // The zero byte marks where a text ends. Without it {"ab", "c"} and {"a", "bc"} would feed the
    // same bytes and share a hash.
    h.add("\0", 1);
  }
  out << indent << "  " << lines.size() << " texts hash " << fmt::format("{:016x}", h.h) << "\n";
}

// Writes one entry per key in the record's own order, so a reordered key changes the digest even
// if its value does not. The kind name comes first, which keeps an integer 1 apart from a double
// 1.0. Nested records recurse with two more spaces of indent.
void dump(std::ostream& out, const Record& r, const std::string& indent) {
  for (const auto& [key, value] : r) {
    out << indent << key_text(key) << " " << value.kind_name();
    const orv::ValueBase& v = value.base();
    if (const auto* d = std::get_if<double>(&v)) {
      out << " " << hex(*d) << "\n";
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
      out << " " << *i << "\n";
    } else if (const auto* b = std::get_if<bool>(&v)) {
      out << " " << (*b ? "true" : "false") << "\n";
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      out << "\n";
      // A single string goes through as a list of one, so it is written out in full however long
      // it is.
      dump_lines(out, indent, {*s});
    } else if (const auto* l = std::get_if<std::vector<std::string>>(&v)) {
      out << "\n";
      dump_lines(out, indent, *l);
    } else if (const auto* a = std::get_if<orv::Array>(&v)) {
      out << " " << shape_text(a->shape());
      if (a->size() <= kInlineArray) {
        for (double x : a->data()) out << " " << hex(x);
      } else {
        Hash h;
        std::size_t nans = 0;
        for (double x : a->data()) {
          // The raw bytes of each double are hashed, so a change in the last bit of one cell
          // shows. The NaN count beside the hash helps to tell a changed value from a cell that
          // turned into NaN.
          h.add(&x, sizeof x);
          nans += std::isnan(x);
        }
        out << fmt::format(" nan {} hash {:016x}", nans, h.h);
      }
      out << "\n";
    } else if (const auto* ba = std::get_if<orv::BoolArray>(&v)) {
      std::string bits;
      // Flags are turned into '0' and '1' characters first, and the hash runs over those
      // characters. Up to 64 flags are printed as they are; beyond that only the hash appears.
      for (bool x : ba->data()) bits += x ? '1' : '0';
      Hash h;
      h.add(bits.data(), bits.size());
      out << " " << shape_text(ba->shape())
          << (bits.size() <= 64 ? " " + bits : fmt::format(" hash {:016x}", h.h)) << "\n";
    } else if (const auto* sub = std::get_if<Record>(&v)) {
      out << "\n";
      dump(out, *sub, indent + "  ");
    } else {
      // Any kind not handled above leaves just its key and kind name in the digest.
      out << "\n";
    }
  }
}

using Change = std::function<void(Record&)>;

// One named variation of a solver's default inputs. The name opens the digest, so renaming a case
// also changes the frozen text.
struct Case {
  const char* name;
  Change change;
  std::vector<std::size_t> spots = {};  // cells of F_total and TSFC written out as well
};

Change set(std::vector<std::pair<const char*, double>> values) {
  // The list is captured by value because the returned function outlives this call. The keys are
  // still bare pointers, so they must point to text that lives as long, such as string literals.
  return [values](Record& p) {
    for (const auto& [k, v] : values) p.set(k, v);
  };
}

Change grid(double a0, double a1, double da, double m0, double m1, double dm,
            std::vector<std::pair<const char*, double>> more = {}) {
  // The arguments run start, end, step. The sweep entries go in behind `more`, so they are applied
  // last and win if `more` names the same key.
  more.insert(more.end(), {{"alt_start", a0},
                           {"alt_end", a1},
                           {"alt_step", da},
                           {"mach_start", m0},
                           {"mach_end", m1},
                           {"mach_step", dm}});
  return set(std::move(more));
}

// A 100 × 100 sweep: altitudes from 0 m by alt_step, Mach numbers from mach_start by mach_step.
Change sweep_100x100(double alt_step, double mach_start, double mach_step,
                     std::vector<std::pair<const char*, double>> more = {}) {
  // The end lies 99 steps from the start, which makes 100 points. With alt_step 200 the altitudes
  // run from 0 to 19800; with Mach 0.2 and step 0.01 they run to 1.19.
  return grid(0.0, 99.0 * alt_step, alt_step, mach_start, mach_start + 99.0 * mach_step, mach_step,
              std::move(more));
}

// Corners and middle of a 100 × 100 grid.
const std::vector<std::size_t> kSweepSpots = {0, 99, 5050, 9900, 9999};

// One run's digest: the record (or the error) and every console text.
using Runner = std::function<Record(const Record&, const orv::ConsoleWriter&)>;

std::string digest(const Record& base, const Case& c, const Runner& runner) {
  // Works on a copy, so the changes of one case do not leak into the next.
  Record p = base;
  c.change(p);
  // Declared outside the try block so that texts sent before an error still reach the digest.
  std::vector<std::string> console;
  std::ostringstream out;
  out << "case " << c.name << "\n";
  try {
    const Record r = runner(p, [&](const std::string& t) { console.push_back(t); });
    dump(out, r, "  ");
    // The spots are flat cell indexes: in a 100 × 100 grid 5050 is row 50, column 50. Larger
    // arrays appear only as a hash, so these cells show how far a result has moved.
    for (const char* key : {"F_total", "TSFC"}) {
      for (std::size_t k : c.spots)
        out << "  " << key << "[" << k << "] " << hex(r.array(key)(k)) << "\n";
    }
  } catch (const orv::Error& e) {
    // An orv::Error is an expected outcome and its kind and message are frozen too. An exception
    // of another type is not caught here and fails the test.
    out << "  raised " << e.kind() << ": " << e.what() << "\n";
  }
  out << "  console\n";
  dump_lines(out, "  ", console);
  return out.str();
}

std::string golden_path(const std::string& solver) {
  return std::string(ORV_TEST_DATA_DIR) + "/solvers/" + solver + ".golden";
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line ends as stored, matching the binary write in check_solver. A file that
  // cannot be opened reads as empty text, which then fails the case count there.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits a golden file into its cases, by their "case " lines.
std::vector<std::string> split_cases(const std::string& text) {
  std::vector<std::string> cases;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = text.find("\ncase ", pos);
    // The +1 leaves the line break with the case before it, so each piece equals the digest that
    // was written. For "case a\nx\ncase b\n" the match is at 8, so the first piece is the 9
    // characters "case a\nx\n" and the second starts at "case b".
    next = next == std::string::npos ? text.size() : next + 1;
    cases.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return cases;
}

void check_solver(const std::string& solver, const Record& base, const std::vector<Case>& cases,
                  const Runner& runner) {
  std::vector<std::string> got;
  // All digests are computed before the mode is chosen, so writing and comparing run the same
  // solver calls.
  for (const Case& c : cases) got.push_back(digest(base, c, runner));
  const std::string path = golden_path(solver);
  // Only the presence of the variable counts: ORV_WRITE_GOLDEN=0 rewrites the file as well. In
  // this mode nothing is compared.
  if (std::getenv("ORV_WRITE_GOLDEN")) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& g : got) out << g;
    ASSERT_TRUE(out.good()) << path;
    return;
  }
  const std::vector<std::string> want = split_cases(read_file(path));
  // Guards the indexing below. Cases are matched by position, so adding, removing or reordering
  // them calls for a rewritten file.
  ASSERT_EQ(want.size(), cases.size()) << path;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i], want[i]);
  }
}

// The grids keep their axes apart by size where they can: "wide grid" has 3 altitudes and the 5
// Mach numbers 0, 0.6, 1.2, 1.8 and 2.4. "descending" walks both axes downwards with negative
// steps, giving 3 × 3 points.
TEST(golden_records, turbojet) {
  const std::vector<Case> cases = {
      {"defaults", set({})},
      {"wide grid", grid(0, 20000, 10000, 0.0, 2.4, 0.6)},
      {"choked compressor inlet", grid(0, 6000, 3000, 0.5, 1.2, 0.35, {{"area_ratio_A2A0", 0.3}})},
      {"no diffuser", grid(0, 4000, 4000, 0.5, 0.9, 0.4, {{"eta_diff", 0.0}})},
      {"weak turbine", grid(0, 0, 0, 0.8, 0.8, 0, {{"T4_set", 700}, {"OPR", 30}})},
      {"idle turbine iteration", grid(0, 6000, 6000, 0.6, 0.9, 0.3, {{"max_iter_turb", 0}})},
      {"negative mach", grid(0, 0, 0, -0.2, 0.2, 0.2)},
      {"single point", grid(5000, 5000, 0, 0.9, 0.9, 0)},
      {"descending", grid(10000, 0, -5000, 1.2, 0.4, -0.4)},
      {"mach vector", set({{"mach_step", -0.05}})},
      {"zero ratio", set({{"area_ratio_A4A0", 0.0}})},
      {"design compressor", set({{"eta_comp_p", 0.0}})},
      {"design nozzle", set({{"eta_nozz", -0.5}})},
      {"static design", grid(0, 0, 0, 0.0, 0.5, 0.5, {{"mach_des", 0.0}})},
      {"100 x 100 sweep", sweep_100x100(200.0, 0.2, 0.01), kSweepSpots},
  };
  check_solver("turbojet", orv::solver_defaults::turbojet(), cases,
               [](const Record& p, const orv::ConsoleWriter& w) {
                 // The lambda narrows the solver to the two arguments of Runner; its further
                 // stop-token parameter keeps its default.
                 return orv::turbojet_engine_calculations::run_analysis(p, w);
               });
}

// In the last case the Mach number 0.67492 is point 57: 0.2212 + 57 × 0.00796. Changing the start
// or the step would lose it. "descending" holds one altitude and steps Mach from 0.85 down to 0.3,
// 12 points.
TEST(golden_records, turbofan) {
  const std::vector<Case> cases = {
      {"defaults", set({})},
      {"wide grid", grid(0, 12000, 6000, 0.0, 1.2, 0.4)},
      {"static design", grid(0, 0, 0, 0.3, 0.6, 0.3, {{"mach_des", 0.0}})},
      {"no thrust target", grid(0, 0, 0, 0.8, 0.8, 0, {{"target_thrust_des", 0.0}})},
      {"no bypass", grid(0, 6000, 6000, 0.5, 0.8, 0.3, {{"BPR", 0.0}})},
      {"fan above OPR", grid(0, 0, 0, 0.8, 0.8, 0, {{"OPR", 1.2}, {"FPR", 1.5}})},
      {"low LHV", grid(0, 0, 0, 0.8, 0.8, 0, {{"LHV", 2.0e6}})},
      {"lean LHV", grid(0, 0, 0, 0.8, 0.8, 0, {{"LHV", 1.0e7}})},
      {"NaN T4", grid(0, 0, 0, 0.8, 0.8, 0, {{"T4_set", kNaN}})},
      {"negative BPR", grid(0, 0, 0, 0.5, 0.5, 0, {{"BPR", -1.0}})},
      {"no nozzle", grid(0, 0, 0, 0.8, 0.8, 0, {{"eta_nozz", 0.0}})},
      {"bad nozzle", grid(0, 0, 0, 0.8, 0.8, 0, {{"eta_nozz", -0.5}})},
      {"negative mach", grid(0, 0, 0, -0.1, 0.1, 0.1)},
      {"descending", grid(5000, 5000, 0, 0.85, 0.3, -0.05)},
      {"tight iteration",
       grid(0, 6000, 3000, 0.3, 0.8, 0.25, {{"max_iter", 2}, {"tolerance", 1e-12}})},
      {"mach vector", set({{"mach_step", -0.05}})},
      {"design compressor", set({{"eta_comp_p", 0.0}})},
      // One of these Mach numbers, 0.67492, squares differently by pow and by a product.
      {"100 x 100 sweep", sweep_100x100(120.0, 0.2212, 0.00796), kSweepSpots},
  };
  check_solver("turbofan", orv::solver_defaults::turbofan(), cases,
               [](const Record& p, const orv::ConsoleWriter& w) {
                 return orv::turbofan_engine_calculations::run_analysis(p, w);
               });
}

// "zero step a hair above" starts Mach 1e-7 beyond its end with a step of zero, which freezes how
// that mismatch is treated. "loose tolerance" and "design turbine iteration" do the same for the
// iteration's stopping rules.
TEST(golden_records, turboprop) {
  const std::vector<Case> cases = {
      {"defaults", set({})},
      {"wide grid", grid(0, 10000, 5000, 0.1, 0.9, 0.4)},
      {"no gearbox", grid(0, 5000, 5000, 0.3, 0.6, 0.3, {{"eta_gearbox", 0.0}})},
      {"idle turbine", grid(0, 5000, 5000, 0.3, 0.6, 0.3, {{"TPR", 1.0}})},
      {"loose tolerance", grid(0, 5000, 5000, 0.3, 0.6, 0.3, {{"tolerance", 10.0}})},
      {"descending", grid(10000, 0, -5000, 0.6, 0.2, -0.2)},
      {"design turbine iteration", grid(0, 0, 0, 0.5, 0.5, 0, {{"max_iter_turb", 0}})},
      {"no diffuser", grid(0, 5000, 5000, 0.2, 0.6, 0.2, {{"eta_diff", 0.0}})},
      {"cool burner", grid(0, 5000, 5000, 0.2, 0.6, 0.2, {{"T4_set", 720}})},
      {"choked duct", grid(0, 5000, 5000, 0.2, 0.6, 0.2, {{"area_ratio_A3A0", 0.005}})},
      {"zero step a hair above", grid(0, 5000, 5000, 0.5000001, 0.5, 0)},
      {"mach vector", set({{"mach_step", -0.05}})},
      {"compressor overflow", set({{"eta_comp_p", 1e-5}})},
      {"design compressor", set({{"eta_comp_p", 0.0}})},
      {"100 x 100 sweep", sweep_100x100(100.0, 0.0, 0.008), kSweepSpots},
  };
  check_solver("turboprop", orv::solver_defaults::turboprop(), cases,
               [](const Record& p, const orv::ConsoleWriter& w) {
                 return orv::turboprop_engine_calculations::run_analysis(p, w);
               });
}

TEST(golden_records, turbojet_ab) {
  // Built once for all cases; the runner below captures it by reference, which holds because
  // check_solver finishes before this test returns.
  const Record map = orv::engine_layout::station_index_map(orv::engine_layout::kTurbojetAb);
  const std::vector<Case> cases = {
      {"defaults", set({})},
      {"design on the grid", set({{"alt_des", 4000.0}})},
      {"wide grid", grid(0, 16000, 8000, 0.0, 2.4, 0.8)},
      {"no diffuser", set({{"eta_diff", 0.0}})},
      {"no thrust matching", set({{"max_thrust_matching_iter", 0.0}})},
      {"no afterburner pressure", set({{"pi_ab", 1e-4}})},
      {"weak turbine", set({{"T4_set", 400.0}, {"OPR", 20.0}, {"max_anti_choke_iters", 1.0}})},
      {"turbine exit fault", grid(0, 0, 0, 2.0, 2.0, 0, {{"OPR", 40}, {"T4_set", 1250}})},
      {"narrow duct", set({{"area_ratio_A2A0", 0.05},
                           {"max_area_ratio_mod_factor", 1.05},
                           {"max_anti_choke_iters", 3.0}})},
      {"static point", grid(0, 0, 0, 0.0, 0.0, 0, {{"max_anti_choke_iters", 0.0}})},
      {"descending", grid(10000, 0, -5000, 1.5, 0.5, -0.5)},
      {"step away from end", set({{"alt_step", -1000.0}})},
      {"zero compressor efficiency", set({{"eta_comp_p", 0.0}})},
      {"negative nozzle efficiency", set({{"eta_nozz", -0.5}})},
      {"turbine exit below 1 K", set(orv::turbine_floor_inputs::supersonic_12km().inputs)},
      {"turbine exit below 1 K at Mach 2.47",
       set(orv::turbine_floor_inputs::mach_2_47_12km().inputs)},
      {"100 x 100 sweep", sweep_100x100(150.0, 0.0, 0.02), kSweepSpots},
  };
  check_solver("turbojet_ab", orv::solver_defaults::turbojet_ab(), cases,
               [&](const Record& p, const orv::ConsoleWriter& w) {
                 // This solver hands back refused inputs as a record with an "error" key, so such
                 // a case is frozen through dump and not through the catch branch of digest. The
                 // slot count sets the last axis of the station arrays and is thereby part of the
                 // frozen shapes.
                 return orv::turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(p, map,
                                                                                           7, w);
               });
}

}  // namespace
