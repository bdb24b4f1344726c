// Results records of any engine for the workbook tests: every key of the engine's layout
// filled with values that are exact in any notation.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/record.h"
#include "solvers/engine_layout.h"

namespace orv::test {

// Plain grid value of the `k`-th key of the layout at point (i, j), exact in any notation.
inline double fill(std::size_t k, std::size_t i, std::size_t j) {
  return 100.0 * k + 10.0 * i + j + 0.25;
}
// Station value of quantity key `k` at (i, j, slot).
inline double station_fill(std::size_t k, std::size_t i, std::size_t j, std::size_t slot) {
  return 1000.0 * k + 100.0 * slot + 10.0 * i + j + 0.5;
}

// A record of `na` altitudes × `nm` Mach numbers holding every key of `layout`: altitudes
// 0, 1000, ... m and Mach numbers 0.5, 0.75, ..., grids and station grids from fill(), flag
// grids true where i + j is even. By default 2 × 3: {0, 1000} and {0.5, 0.75, 1}.
inline Record sample_record(const engine_layout::Layout& layout, std::size_t na = 2,
                            std::size_t nm = 3) {
  namespace el = engine_layout;
  Record r;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const auto& key = layout.keys[k];
    const std::string name(key.name);
    switch (key.form) {
      case el::Form::axis: {
        const bool alt = name == "Alt_vec";
        Array v({alt ? na : nm}, NAN);
        for (std::size_t n = 0; n < v.size(); ++n)
          v(n) = alt ? 1000.0 * double(n) : 0.5 + 0.25 * double(n);
        r.set(name, v);
        break;
      }
      case el::Form::grid: {
        Array g({na, nm}, NAN);
        for (std::size_t i = 0; i < na; ++i)
          for (std::size_t j = 0; j < nm; ++j) g(i, j) = fill(k, i, j);
        r.set(name, g);
        break;
      }
      case el::Form::station_grid: {
        Array g({na, nm, layout.num_slots}, NAN);
        for (std::size_t i = 0; i < na; ++i)
          for (std::size_t j = 0; j < nm; ++j)
            for (std::size_t s = 0; s < layout.num_slots; ++s)
              g(i, j, s) = station_fill(k, i, j, s);
        r.set(name, g);
        break;
      }
      case el::Form::flag_grid: {
        BoolArray g({na, nm}, false);
        for (std::size_t i = 0; i < na; ++i)
          for (std::size_t j = 0; j < nm; ++j) g(i, j) = (i + j) % 2 == 0;
        r.set(name, g);
        break;
      }
      case el::Form::station_flags: {
        Record flags;
        for (int st : {6, 2, 3, 4, 5}) {  // out of order: the columns are sorted
          BoolArray g({na, nm}, st == 3);
          flags.set(std::int64_t{st}, g);
        }
        r.set(name, flags);
        break;
      }
      default: break;
    }
  }
  r.set("analyzer_type", std::string(layout.type_tag));
  return r;
}

}  // namespace orv::test
