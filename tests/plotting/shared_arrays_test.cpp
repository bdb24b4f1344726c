// Every engine's plot run shows the record's arrays without copying them, for any grid size.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../core/allocation_meter.h"
#include "plotting/figure_summary.h"
#include "plotting/records.h"
#include "plotting/turbofan_plotting.h"
#include "plotting/turbojet_ab_plotting.h"
#include "plotting/turbojet_plotting.h"
#include "plotting/turboprop_plotting.h"

namespace {

using namespace orv::plotting_test;
using orv::Array;
using orv::Record;
using orv::RecordPtr;
using orv::figures::Figure;
using orv::figures::Surface3D;
using Figures = std::vector<std::shared_ptr<Figure>>;

struct Engine {
  const char* name;
  Record (*make)(const Sweep&);
  Figures (*build)(const Record&, const orv::ConsoleWriter&);
  const char* mach_figure;  // window title of the local Mach number figure
};

const Engine kEngines[] = {
    {"turbojet", turbojet_record, orv::turbojet_plotting::build_figures,
     "Turbojet GUI - Local Mach Number"},
    {"turbojet with afterburner", turbojet_ab_record, orv::turbojet_ab_plotting::build_figures,
     "Turbojet (AB) - Local Mach Number"},
    {"turbofan", turbofan_record, orv::turbofan_plotting::build_figures,
     "GUI - Local Mach Number"},
    {"turboprop", turboprop_record, orv::turboprop_plotting::build_figures,
     "Turboprop GUI - Local Mach Number"},
};

// 60 Mach numbers by 50 altitudes.
constexpr Sweep kSweep{0.3, 0.89, 0.01, 0, 4900, 100};

std::vector<const Surface3D*> surfaces(const Figures& figs) {
  std::vector<const Surface3D*> out;
  for (const auto& f : figs)
    for (const auto* ax : f->axes())
      for (const auto* s : ax->artists_of<Surface3D>()) out.push_back(s);
  return out;
}

std::size_t array_bytes(const Record& r) {
  std::size_t n = 0;
  for (const auto& [key, value] : r)
    if (const auto* a = std::get_if<Array>(&value)) n += a->size() * sizeof(double);
  return n;
}

TEST(PlotRunSharing, figures_look_at_the_records_arrays_and_one_envelope_grid) {
  for (const Engine& e : kEngines) {
    SCOPED_TRACE(e.name);
    const RecordPtr record = std::make_shared<const Record>(e.make(kSweep));
    const Array& M = record->array("M");
    const std::size_t record_bytes = array_bytes(*record);

    orv::test::reset_peak_allocation();
    const std::size_t before = orv::test::allocated_bytes();
    const Figures figs = e.build(*record, {});
    const std::size_t built = orv::test::peak_allocated_bytes() - before;

    const auto all = surfaces(figs);
    ASSERT_GT(all.size(), 20u);
    std::set<const double*> xs, ys;
    for (const auto* s : all) {
      xs.insert(s->X.origin());
      ys.insert(s->Y.origin());
    }
    EXPECT_EQ(xs.size(), 1u) << "one Mach grid for the whole run";
    EXPECT_EQ(ys.size(), 1u) << "one altitude grid for the whole run";

    // Each station panel of the Mach number figure shows its slot of M where M lies.
    const Figure* mach = nullptr;
    for (const auto& f : figs)
      if (f->window_title == e.mach_figure) mach = f.get();
    ASSERT_NE(mach, nullptr);
    std::set<const double*> shown;
    for (const auto* ax : mach->axes()) {
      const auto* s = surface_of(*ax);
      if (!s) continue;
      const double* z = s->Z.origin();
      EXPECT_GE(z, M.data().data());
      EXPECT_LT(z, M.data().data() + M.shape()[2]);
      shown.insert(z);
    }
    EXPECT_GE(shown.size(), 5u);

    // What the figures hold beyond the record: the display conversions (pressures in kPa,
    // filtered performance and nozzle grids) and one envelope grid, less than the record
    // (a copy per panel would be several times the record).
    EXPECT_LE(built, record_bytes * 3 / 4) << built << " bytes built for " << record_bytes;
  }
}

TEST(PlotRunSharing, figures_of_a_record_not_held_by_a_shared_pointer_keep_their_own_copy) {
  Figures figs;
  std::vector<double> want;
  {
    const Record r = turbojet_record(kSweep);
    const Array& M = r.array("M");
    for (std::size_t j = 0; j < M.shape()[1]; ++j) want.push_back(M(1, j, 0));
    figs = orv::turbojet_plotting::build_figures(r, {});
  }  // the record is gone; the figures still show its values
  const auto* s = surface_of(*figs.at(1)->axes().at(0));
  ASSERT_NE(s, nullptr);
  for (std::size_t j = 0; j < want.size(); ++j) EXPECT_EQ(s->Z(1, j), want[j]);
}

}  // namespace
