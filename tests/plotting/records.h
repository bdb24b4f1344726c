// Results records of the real solvers on small sweeps.
#pragma once

#include <string>

#include "core/record.h"
#include "solvers/default_inputs.h"
#include "solvers/engine_layout.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"

namespace orv::plotting_test {

// A sweep: Mach start, end, step and altitude start, end, step [m].
struct Sweep {
  // Sweeps are written as plain brace lists, so the field order is part of the interface: {0.4,
  // 0.8, 0.2, 0, 4000, 2000} means Mach 0.4 to 0.8 by 0.2 and altitude 0 to 4000 by 2000.
  // Reordering the fields would silently change those lists.
  double mach0, mach1, dmach, alt0, alt1, dalt;
};

// Works on its own copy of the inputs and replaces just the six sweep keys; other inputs keep the
// values passed in.
inline Record with_sweep(Record p, const Sweep& s) {
  p.set("mach_start", s.mach0);
  p.set("mach_end", s.mach1);
  p.set("mach_step", s.dmach);
  p.set("alt_start", s.alt0);
  p.set("alt_end", s.alt1);
  p.set("alt_step", s.dalt);
  return p;
}

inline Record turbojet_record(const Sweep& s) {
  // The solver runs on the default inputs with the sweep put over them, so two records of one
  // engine differ in input only by their sweep.
  Record r =
      turbojet_engine_calculations::run_analysis(with_sweep(solver_defaults::turbojet(), s), {});
  // The type tag is set on the finished record here, after the solver has returned.
  r.set("analyzer_type", std::string(engine_layout::kTurbojet.type_tag));
  return r;
}

inline Record turbojet_ab_record(const Sweep& s) {
  // The station index map and the slot count come from the same layout, which keeps the indices
  // and the array size in step.
  Record r = turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(
      with_sweep(solver_defaults::turbojet_ab(), s),
      engine_layout::station_index_map(engine_layout::kTurbojetAb),
      int(engine_layout::kTurbojetAb.num_slots));
  r.set("analyzer_type", std::string(engine_layout::kTurbojetAb.type_tag));
  return r;
}

inline Record turbofan_record(const Sweep& s) {
  Record r =
      turbofan_engine_calculations::run_analysis(with_sweep(solver_defaults::turbofan(), s), {});
  r.set("analyzer_type", std::string(engine_layout::kTurbofan.type_tag));
  return r;
}

inline Record turboprop_record(const Sweep& s) {
  Record r =
      turboprop_engine_calculations::run_analysis(with_sweep(solver_defaults::turboprop(), s), {});
  r.set("analyzer_type", std::string(engine_layout::kTurboprop.type_tag));
  return r;
}

}  // namespace orv::plotting_test
