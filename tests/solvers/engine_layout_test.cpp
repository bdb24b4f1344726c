// The public record layout against the records the four solvers really return.
#include "solvers/engine_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "solvers/default_inputs.h"
#include "solvers/turbofan_engine_calculations.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "solvers/turbojet_engine_calculations.h"
#include "solvers/turboprop_engine_calculations.h"

namespace orv {
namespace {

namespace layout = engine_layout;

// Three altitudes × two Mach numbers, so no axis can be mistaken for another.
Record small_grid(Record p) {
  // The altitudes become 0, 3000 and 6000 and the Mach numbers 0.5 and 0.7, so grids come out as
  // {3, 2}. The expected shapes below spell out these counts and must change along with these
  // values.
  p.set("alt_start", 0.0);
  p.set("alt_step", 3000.0);
  p.set("alt_end", 6000.0);
  p.set("mach_start", 0.5);
  p.set("mach_step", 0.2);
  p.set("mach_end", 0.7);
  return p;
}

// The solver starts only when a test calls run, and every call computes a fresh record.
struct Case {
  layout::Engine engine;
  std::function<Record()> run;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {layout::Engine::turbojet,
       [] {
         return turbojet_engine_calculations::run_analysis(small_grid(solver_defaults::turbojet()),
                                                           {});
       }},
      {layout::Engine::turbojet_ab,
       [] {
         // Slot map and slot count come from the same layout, so the length of the station axis in
         // the result can be held against num_slots.
         return turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(
             small_grid(solver_defaults::turbojet_ab()),
             layout::station_index_map(layout::kTurbojetAb),
             static_cast<int>(layout::kTurbojetAb.num_slots));
       }},
      {layout::Engine::turbofan,
       [] {
         return turbofan_engine_calculations::run_analysis(small_grid(solver_defaults::turbofan()),
                                                           {});
       }},
      {layout::Engine::turboprop,
       [] {
         return turboprop_engine_calculations::run_analysis(
             small_grid(solver_defaults::turboprop()), {});
       }},
  };
  return c;
}

TEST(engine_layout, every_key_of_a_real_record_is_listed_in_order_with_its_shape) {
  for (const Case& c : cases()) {
    const layout::Layout& l = layout::layout(c.engine);
    SCOPED_TRACE(std::string(l.type_tag));
    const Record r = c.run();
    ASSERT_FALSE(r.contains("error"));
    // Asserted before the loop because l.keys is indexed by position there; a longer record would
    // read past its end.
    ASSERT_EQ(r.size(), l.keys.size());
    std::size_t k = 0;
    for (const auto& [key, value] : r) {
      const layout::ResultKey& want = l.keys[k++];
      ASSERT_EQ(std::get<std::string>(key), want.name);
      EXPECT_TRUE(layout::has_form(value, want.form)) << want.name;
      const ValueBase& v = value.base();
      const Shape grid{3, 2};
      // Stays empty for a value of neither array kind, so a scalar under a grid or axis key fails
      // the shape comparison too.
      Shape shape;
      if (const auto* a = std::get_if<Array>(&v)) shape = a->shape();
      if (const auto* b = std::get_if<BoolArray>(&v)) shape = b->shape();
      if (want.form == layout::Form::grid || want.form == layout::Form::flag_grid) {
        EXPECT_EQ(shape, grid) << want.name;
      } else if (want.form == layout::Form::station_grid) {
        EXPECT_EQ(shape, (Shape{3, 2, l.num_slots})) << want.name;
      } else if (want.form == layout::Form::axis) {
        // Mach_vec has the two Mach numbers of small_grid; an axis of any other name must have the
        // three altitudes.
        EXPECT_EQ(shape, (Shape{want.name == "Mach_vec" ? 2u : 3u})) << want.name;
      }
    }
  }
}

TEST(engine_layout, station_slots_hold_the_stations_the_solvers_write) {
  for (const Case& c : cases()) {
    const layout::Layout& l = layout::layout(c.engine);
    SCOPED_TRACE(std::string(l.type_tag));
    const Record r = c.run();
    const Array& Tt = r.array("Tt");
    std::set<std::size_t> slots;
    for (const layout::Station& s : l.stations) {
      SCOPED_TRACE(std::string(s.label));
      // insert reports false for a slot already seen, so two stations sharing a slot fail here.
      EXPECT_TRUE(slots.insert(s.slot).second);
      ASSERT_LT(s.slot, l.num_slots);
      EXPECT_EQ(layout::slot(l, s.number), s.slot);
      // This compares addresses, so s has to stay a reference into l.stations; a copy would never
      // match.
      EXPECT_EQ(layout::station_at_slot(l, s.slot), &s);
      EXPECT_TRUE(std::string(s.label).starts_with(std::to_string(s.number) + ": "));
      EXPECT_TRUE(std::string(s.sheet).starts_with("St" + std::to_string(s.number) + "_"));
      EXPECT_TRUE(std::isfinite(Tt(0, 0, s.slot)));  // every listed station is written
    }
    // Slots no station uses are never written.
    for (std::size_t slot = 0; slot < l.num_slots; ++slot) {
      // An unclaimed slot must still hold NaN. A number there would mean that the solver writes a
      // station the layout does not list.
      if (layout::station_at_slot(l, slot) == nullptr) {
        EXPECT_TRUE(std::isnan(Tt(0, 0, slot))) << slot;
      }
    }
    // Free stream first: its Mach number is the flight Mach number.
    EXPECT_EQ(l.stations.front().number, 0);
    EXPECT_EQ(r.array("M")(0, 0, l.stations.front().slot), r.array("Mach_vec")(0));
  }
  EXPECT_THROW(layout::slot(layout::kTurbofan, 2), std::out_of_range);
  // find_key gives a pointer, null for an unlisted key as the next check shows, so PSFC has to be
  // listed for this dereference.
  EXPECT_EQ(layout::find_key(layout::kTurboprop, "PSFC")->form, layout::Form::grid);
  EXPECT_EQ(layout::find_key(layout::kTurboprop, "Station2_Choked"), nullptr);
}

TEST(engine_layout, builder_refuses_keys_out_of_order_or_of_another_form) {
  layout::RecordBuilder ok(layout::kTurbojet);
  EXPECT_NO_THROW(ok.set("Mach_vec", Array::vector({0.5})));
  // A refused set leaves the record as it was: take() below yields Mach_vec alone.
  EXPECT_THROW(ok.set("F_total", Array::vector({0.5})), std::logic_error);  // Alt_vec comes next
  layout::RecordBuilder wrong_form(layout::kTurbojet);
  // A second builder is used because Mach_vec must be the key due next; then only the form is
  // wrong, a scalar in place of an axis.
  EXPECT_THROW(wrong_form.set("Mach_vec", 0.5), std::logic_error);
  EXPECT_EQ(ok.take().keys(), std::vector<Key>{Key{std::string("Mach_vec")}});
}

}  // namespace
}  // namespace orv
