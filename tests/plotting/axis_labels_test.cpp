// 3-D axis labels of real plot figures stay clear of their own tick labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "figures/render.h"
#include "plotting/plot_model.h"
#include "plotting/turbofan_plotting.h"
#include "plotting/turbojet_ab_plotting.h"
#include "plotting/turbojet_plotting.h"
#include "plotting/turboprop_plotting.h"

namespace {

using namespace orv;
using namespace orv::plotting_test;

// Both Mach number and altitude vary, 0.5 to 1.2 by 0.05 and 0 to 12000 m by 1000. Both turbojet
// types use this sweep; the other two have their own in figures_of.
constexpr Sweep kWideGrid{0.5, 1.2, 0.05, 0, 12000, 1000};

// Solves the engine's sweep and builds its figures anew on each call, discarding console text. A
// name that matches none of the three comparisons gets turboprop figures, so a misspelt engine in
// the case table would not be reported here.
Figures figures_of(const std::string& engine) {
  const ConsoleWriter quiet = [](const std::string&) {};
  if (engine == "turbojet")
    return turbojet_plotting::build_figures(turbojet_record(kWideGrid), quiet);
  if (engine == "turbojet_ab")
    return turbojet_ab_plotting::build_figures(turbojet_ab_record(kWideGrid), quiet);
  if (engine == "turbofan")
    return turbofan_plotting::build_figures(turbofan_record({0.3, 0.85, 0.05, 0, 12000, 500}),
                                            quiet);
  return turboprop_plotting::build_figures(turboprop_record({0.1, 0.7, 0.05, 0, 10000, 500}),
                                           quiet);
}

TEST(AxisLabels3D, each_label_lies_outside_its_own_tick_labels) {
  struct Case {
    std::string engine, title_part;
    double width_in;  // 0: the figure's own
  };
  const std::vector<Case> cases = {
      {"turbojet", "Performance", 0},
      {"turbojet", "Local Mach Number", 0},
      {"turbojet", "Static Temperature", 0},
      {"turbojet", "Local Mach Number", 7},  // narrow panels
      {"turbojet_ab", "Local Mach Number", 0},
      {"turbofan", "Performance", 0},
      {"turbofan", "Local Mach Number", 0},
      {"turbofan", "Static Temperature", 6},
      {"turboprop", "Local Mach Number", 0},
      {"turboprop", "Performance", 5},
  };
  for (const Case& c : cases) {
    const Figures figs = figures_of(c.engine);
    // Takes the first figure whose window title contains the part, so a title part must be
    // specific enough to reach the intended figure.
    const auto it = std::find_if(figs.begin(), figs.end(), [&](const auto& f) {
      return f->window_title.find(c.title_part) != std::string::npos;
    });
    ASSERT_NE(it, figs.end()) << c.engine << " " << c.title_part;
    figures::Figure& fig = **it;
    // The width has to be set before compute_layout, which works from the figure. The change stays
    // within this case because figures_of built the figure for it alone.
    if (c.width_in > 0) fig.width_in = c.width_in;
    SCOPED_TRACE(fig.window_title + " at " + std::to_string(fig.width_in) + " in");
    const figures::FigureLayout lay = figures::compute_layout(fig);
    int labels = 0;
    for (const auto& panel : lay.panels) {
      if (!panel.axes->is_3d()) continue;
      for (std::size_t k = 0; k < 3; ++k) {
        const auto& t = panel.axis_texts[k];
        // An axis without a label has nothing to collide and is not counted.
        if (t.label.isEmpty()) continue;
        ++labels;
        // The bounding rectangle serves only the failure message. The check uses the label's
        // polygon, because the upright box around a slanted label also covers empty corners and
        // could touch ticks that the label itself misses.
        const QRectF lb = t.label.boundingRect();
        for (const QRectF& tick : t.ticks) {
          EXPECT_FALSE(t.label.intersects(QPolygonF(tick)))
              << "axis " << k << " label around " << lb.x() << "," << lb.y() << " " << lb.width()
              << "x" << lb.height() << " tick " << tick.x() << "," << tick.y() << " "
              << tick.width() << "x" << tick.height();
        }
      }
    }
    // Keeps the test from passing with nothing compared: one 3-D panel with all three axes
    // labelled gives the minimum of 3.
    EXPECT_GE(labels, 3);
  }
}

}  // namespace
