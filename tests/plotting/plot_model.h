// The four sweep shapes of the turbofan and turboprop tests, and what they read of a built
// figure model beyond figure_summary.h.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/record.h"
#include "figures/figure.h"
#include "plotting/figure_summary.h"
#include "plotting/records.h"

namespace orv::plotting_test {

using Figures = std::vector<std::shared_ptr<figures::Figure>>;

inline constexpr Sweep kSinglePoint{0.8, 0.8, 0.0, 5000, 5000, 0};
inline constexpr Sweep kSingleMach{0.8, 0.8, 0.0, 0, 4000, 2000};
inline constexpr Sweep kSingleAlt{0.4, 0.8, 0.2, 5000, 5000, 0};
inline constexpr Sweep kGrid{0.4, 0.8, 0.2, 0, 4000, 2000};

// The record that `Make` gives for one of the four sweeps above, solved once per process.
template <Record (*Make)(const Sweep&)>
const Record& solved(const Sweep& s) {
  static const Record records[] = {Make(kSinglePoint), Make(kSingleMach), Make(kSingleAlt),
                                   Make(kGrid)};
  if (&s == &kSinglePoint) return records[0];
  if (&s == &kSingleMach) return records[1];
  if (&s == &kSingleAlt) return records[2];
  return records[3];
}

inline const figures::Figure* find_figure(const Figures& figs, const std::string& title) {
  const auto it = std::find_if(figs.begin(), figs.end(),
                               [&](const auto& f) { return f->window_title == title; });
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

// The record with one value replaced.
inline Record with_array(Record r, const std::string& key, const Array& a) {
  r.set(key, a);
  return r;
}

// An array of the shape of `like` filled with `v`.
inline Array filled_like(const Array& like, double v) { return Array(like.shape(), v); }

}  // namespace orv::plotting_test
