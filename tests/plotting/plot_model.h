// Records of the real turbofan and turboprop solvers on small sweeps, and what the tests read
// of a built figure model.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/record.h"
#include "figures/figure.h"
#include "solvers/default_inputs.h"
#include "solvers/engine_layout.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"

namespace orv::plot_model_test {

using Figures = std::vector<std::shared_ptr<figures::Figure>>;

// A sweep: Mach start, end, step and altitude start, end, step [m].
struct Sweep {
  double mach0, mach1, dmach, alt0, alt1, dalt;
};

// The four sweep shapes.
inline constexpr Sweep kSinglePoint{0.8, 0.8, 0.0, 5000, 5000, 0};
inline constexpr Sweep kSingleMach{0.8, 0.8, 0.0, 0, 4000, 2000};
inline constexpr Sweep kSingleAlt{0.4, 0.8, 0.2, 5000, 5000, 0};
inline constexpr Sweep kGrid{0.4, 0.8, 0.2, 0, 4000, 2000};

inline Record with_sweep(Record p, const Sweep& s) {
  p.set("mach_start", s.mach0);
  p.set("mach_end", s.mach1);
  p.set("mach_step", s.dmach);
  p.set("alt_start", s.alt0);
  p.set("alt_end", s.alt1);
  p.set("alt_step", s.dalt);
  return p;
}

inline Record turbofan_record(const Sweep& s) {
  Record r = turbofan_engine_calculations::run_analysis(with_sweep(solver_defaults::turbofan(), s), {});
  r.set("analyzer_type", std::string(engine_layout::kTurbofan.type_tag));
  return r;
}

inline Record turboprop_record(const Sweep& s) {
  Record r = turboprop_engine_calculations::run_analysis(with_sweep(solver_defaults::turboprop(), s), {});
  r.set("analyzer_type", std::string(engine_layout::kTurboprop.type_tag));
  return r;
}

struct Console {
  std::vector<std::string> lines;
  ConsoleWriter writer() {
    return [this](const std::string& s) { lines.push_back(s); };
  }
};

inline std::vector<std::string> window_titles(const Figures& figs) {
  std::vector<std::string> out;
  for (const auto& f : figs) out.push_back(f->window_title);
  return out;
}

// Each panel as "3d:<title>" or "2d:<title>", in the order they were added.
inline std::vector<std::string> panels(const figures::Figure& fig) {
  std::vector<std::string> out;
  for (const figures::Axes* ax : fig.axes()) out.push_back((ax->is_3d() ? "3d:" : "2d:") + ax->get_title());
  return out;
}

inline const figures::Figure* find_figure(const Figures& figs, const std::string& title) {
  const auto it = std::find_if(figs.begin(), figs.end(), [&](const auto& f) { return f->window_title == title; });
  return it == figs.end() ? nullptr : it->get();
}

template <class T>
const T* first_of(const figures::Axes& ax) {
  const auto all = ax.artists_of<T>();
  return all.empty() ? nullptr : all.front();
}

// Same keys in the same order with bit-identical arrays (NaN equal to NaN) and equal other
// values.
inline bool identical(const Record& a, const Record& b) {
  if (a.size() != b.size()) return false;
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    const auto* xa = std::get_if<Array>(&ia->second);
    const auto* xb = std::get_if<Array>(&ib->second);
    if (xa && xb) {
      if (xa->shape() != xb->shape() ||
          std::memcmp(xa->data().data(), xb->data().data(), xa->size() * sizeof(double)) != 0) {
        return false;
      }
    } else if (!(ia->second == ib->second)) {
      return false;
    }
  }
  return true;
}

// Replaces one array of a record.
inline Record with_array(Record r, const std::string& key, const Array& a) {
  r.set(key, a);
  return r;
}

// An array of the shape of `like` filled with `v`.
inline Array filled_like(const Array& like, double v) { return Array(like.shape(), v); }

}  // namespace orv::plot_model_test
