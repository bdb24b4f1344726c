// Tests of the live view as drawn at the sizes the mission window gives it: the texts of the
// instruments keep clear of each other, of their scales and rings and of their panels' edges,
// the six titles share one line, and no text of the live plots touches another.
#include "mission/mission_analysis.h"
#include "mission/mission_gauges.h"
#include "mission/panel_readings.h"

#include <QPushButton>
#include <QRectF>
#include <QWidget>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/record.h"
#include "figures/render.h"
#include "figures/widgets/figure_window.h"
#include "windows/window_test_support.h"

namespace orv::mission_gauges {
namespace {

using figures::Axes2D;
using figures::DrawnText;
using mission_analysis::MissionLog;
using testing::Readings;

// A screen and the gauge strip that a maximised mission window gives on it.
struct Screen {
  int width, height;
  QSizeF strip;  // [px]
};

// The client area of a maximised window under a window manager whose title bar is 19 px high.
constexpr int kTitleBar = 19;

// An engine table the window flies on: thrust falls with altitude and grows with Mach.
RecordPtr engine_results() {
  const std::vector<double> alt{0, 5000, 10000, 15000}, mach{0, 0.4, 0.8, 1.2};
  Array thrust({alt.size(), mach.size()}, 0.0), tsfc({alt.size(), mach.size()}, 0.0);
  for (std::size_t i = 0; i < alt.size(); ++i) {
    for (std::size_t j = 0; j < mach.size(); ++j) {
      thrust(i, j) = 120000 * (1 - alt[i] / 30000) * (1 + 0.2 * mach[j]);
      tsfc(i, j) = 0.06 + 0.01 * mach[j];
    }
  }
  auto r = std::make_shared<Record>();
  r->set("Alt_vec", Array::vector(alt));
  r->set("Mach_vec", Array::vector(mach));
  r->set("F_total", std::move(thrust));
  r->set("TSFC", std::move(tsfc));
  r->set("analyzer_type", std::string("Turbofan"));
  return r;
}

// Pixel geometry of one cell as drawn: its box, cell and data-to-pixel mapping.
struct Cell {
  QRectF box, cell;
  double x0, x1, y0, y1;
  QPointF px(double x, double y) const {
    return {box.left() + (x - x0) / (x1 - x0) * box.width(),
            box.bottom() - (y - y0) / (y1 - y0) * box.height()};
  }
  double length(double units) const { return units / (x1 - x0) * box.width(); }
};

Cell cell_of(const figures::FigureLayout& layout, const Axes2D& ax) {
  const auto* panel = layout.panel_of(&ax);
  const auto [x0, x1] = ax.get_xlim();
  const auto [y0, y1] = ax.get_ylim();
  return {panel->box, panel->cell, x0, x1, y0, y1};
}

// Distance [px] from `p` to the nearest point of `r`, and to its farthest corner.
double nearest(const QRectF& r, QPointF p) {
  const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
  const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
  return std::hypot(dx, dy);
}
double farthest(const QRectF& r, QPointF p) {
  return std::hypot(std::max(std::abs(r.left() - p.x()), std::abs(r.right() - p.x())),
                    std::max(std::abs(r.top() - p.y()), std::abs(r.bottom() - p.y())));
}

std::string describe(const DrawnText& t) {
  return fmt::format("'{}' at ({:.1f}, {:.1f}) {:.1f} x {:.1f}", t.string, t.bounds.left(),
                     t.bounds.top(), t.bounds.width(), t.bounds.height());
}

double pt_px(double pt, double dpi) { return pt * dpi / 72.0; }

// The texts of the strip as drawn: none overlaps another or leaves its cell, the dials' numbers
// keep clear of their rings, scales and read-outs, and the six titles share one line.
void expect_clear_strip(const figures::Figure& fig, const GaugeAxes& axes, bool overspeed,
                        bool titles_only) {
  const double dpi = fig.dpi, gap = 1.0;  // [px] kept between a text and what it must clear
  const auto layout = figures::compute_layout(fig);
  std::vector<DrawnText> texts = figures::drawn_texts(fig);
  ASSERT_FALSE(texts.empty());
  std::vector<DrawnText> titles;
  for (const DrawnText& t : texts) {
    if (t.axes && t.text == &t.axes->title) titles.push_back(t);
  }
  ASSERT_EQ(titles.size(), 6u);
  for (const DrawnText& t : titles) {
    SCOPED_TRACE(describe(t));
    EXPECT_NEAR(t.anchor.y(), titles.front().anchor.y(), 0.5) << "titles on one line";
    EXPECT_DOUBLE_EQ(t.size_px, titles.front().size_px);
    const auto* panel = layout.panel_of(t.axes);
    EXPECT_GE(t.bounds.left(), panel->cell.left());
    EXPECT_LE(t.bounds.right(), panel->cell.right());
    EXPECT_GE(t.bounds.top(), 0.0);
    EXPECT_LE(t.bounds.bottom(), panel->box.top());
  }
  if (titles_only) texts = titles;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_FALSE(texts[i].bounds.intersects(texts[j].bounds))
          << describe(texts[i]) << " overlaps " << describe(texts[j]);
    }
  }
  if (titles_only) return;
  for (const auto& [key, ax] : axes) {
    SCOPED_TRACE(key);
    const Cell c = cell_of(layout, *ax);
    const QPointF centre = c.px(0, 0);
    for (const DrawnText& t : texts) {
      if (t.axes != ax || t.text == &ax->title) continue;
      SCOPED_TRACE(describe(t));
      EXPECT_TRUE(c.box.contains(t.bounds)) << "inside its cell";
      const bool readout = t.text && t.text->has_box;
      if (key == "spd" && overspeed) {
        // The figures stay inside the red ring (radius 1, 3 pt wide).
        EXPECT_LE(farthest(t.bounds, centre), c.length(1.0) - pt_px(1.5, dpi) - gap);
      } else if (key == "alt" || key == "spd") {
        // Numbers outside the face's white rim (radius 1, 2 pt wide), read-outs below it.
        const double rim = c.length(1.0) + pt_px(1, dpi) + gap;
        if (readout) {
          EXPECT_GE(t.bounds.top(), centre.y() + rim);
        } else {
          EXPECT_GE(nearest(t.bounds, centre), rim);
        }
      } else if (key == "thr" || key == "fuel") {
        // Numbers and marks outside the scale's arcs and ticks (out to radius 1), read-outs
        // below the hub.
        if (readout) {
          EXPECT_GE(t.bounds.top(), centre.y() + c.length(0.1) + gap);
        } else {
          EXPECT_GE(nearest(t.bounds, centre), c.length(1.0) + pt_px(0.5, dpi) + gap);
        }
      } else {
        // Figures and units inside the display box (x 1 to 9, y 2 to 8, 2 pt edge).
        const double edge = pt_px(1, dpi) + gap;
        const QRectF inner = QRectF(c.px(1, 8), c.px(9, 2)).adjusted(edge, edge, -edge, -edge);
        EXPECT_TRUE(inner.contains(t.bounds)) << "box " << inner.left() << ".." << inner.right()
                                              << ", " << inner.top() << ".." << inner.bottom();
      }
    }
  }
}

struct Flight {
  const char* name;
  Readings readings;
  double overspeed_kts = 0;  // above 450: the window's over-speed face in the airspeed cell
};

// Readings that give the instruments their longest texts and their extreme needles.
const std::vector<Flight> k_flights{
    {"at rest", {0, 0, 0, 0, 22500, 22500, 0, 0}},
    {"cruise", {10000, 128.6, 87.5, 100, 11250, 22500, 3000, 0.123456}},
    {"fast and over thrust", {1500, 231.5, 125, 100, 900, 22500, 1234.5, 2.5}},
    {"below zero, no fuel", {-30.48, 60, -10, 100, 0, 0, 0.05, 0}},
    {"high, long and thirsty", {15240, 200, 100, 100, 22500, 22500, 12345.6, 12.34}},
    {"over-speed", {10000, 245.4, 100, 100, 10000, 22500, 2000, 1.5}, 477.0},
};

TEST(GaugeStrip, texts_keep_clear_at_the_window_sizes) {
  struct Screen {
    int width, height;
    bool titles_only;  // too narrow for the instruments' texts: only the titles are checked
  };
  const Screen screens[] = {
      {1280, 1024, false}, {1366, 768, false}, {1920, 1080, false}, {1024, 768, true}};
  QWidget master;
  auto* w = new mission_analysis::MissionAnalysisApp(&master, engine_results());
  w->showNormal();
  const GaugeAxes& axes = w->axes_gauges();
  for (const Screen& s : screens) {
    SCOPED_TRACE(fmt::format("{} x {}", s.width, s.height));
    w->resize(s.width, s.height - kTitleBar);
    test::pump(50);
    const figures::Figure& fig = *w->fig_gauges();
    ASSERT_LT(fig.width_px(), s.width);  // the strip shares the window with the controls
    for (const Flight& f : k_flights) {
      SCOPED_TRACE(f.name);
      testing::draw_panel(axes, f.readings);
      if (f.overspeed_kts > 450) draw_overspeed_face(axes.at("spd"), f.overspeed_kts);
      expect_clear_strip(fig, axes, f.overspeed_kts > 450, s.titles_only);
    }
  }
  w->close();
  test::pump(10);
}

// The log of a flight of `hours` up to `alt_m` and `v_ms`, burning its fuel from `fuel_kg[0]`
// down to `fuel_kg[1]`, with up to `thrust_n` available.
struct FlightSpan {
  const char* name;
  double hours, alt_m, v_ms, thrust_n;
  std::array<double, 2> fuel_kg;
};
MissionLog flight_log(const FlightSpan& f) {
  MissionLog log;
  const int n = 49;
  for (int k = 0; k < n; ++k) {
    const double x = double(k) / (n - 1);
    const double climb = std::min(1.0, 4 * x), descent = std::min(1.0, 4 * (1 - x));
    log.time.push_back(x * f.hours * 3600);
    log.distance.push_back(x * f.hours * 3600 * f.v_ms / 1000);
    log.altitude.push_back(f.alt_m * std::min(climb, descent));
    log.fuel_remaining.push_back(f.fuel_kg[0] + x * (f.fuel_kg[1] - f.fuel_kg[0]));
    log.weight.push_back(50000 + log.fuel_remaining.back());
    log.velocity.push_back(f.v_ms * std::min(1.0, 8 * x) * std::max(0.3, descent));
    log.thrust_req.push_back(k == 0 ? 0 : f.thrust_n * (0.25 + 0.35 * (1 - climb)));
    log.thrust_avail.push_back(f.thrust_n * (1 - 0.6 * std::min(climb, descent)));
    log.fuel_rate.push_back(k == 0 ? 0 : 1.5);
    log.segment.push_back(k == 0 ? "Start" : "Cruise");
  }
  return log;
}

// Every text of the live plots (titles, axis and tick labels, legend entries, read-out boxes)
// keeps clear of every other one and of the figure's edges, at the size the window gives the
// plots on each screen, for flights whose tick labels are of different widths.
TEST(LivePlots, texts_keep_clear_at_the_window_sizes) {
  const QSize screens[] = {{1366, 768}, {1920, 1080}, {1280, 1024}};
  const FlightSpan flights[] = {
      {"a long flight", 4, 10000, 250, 250000, {22500, 700}},
      {"a short hop", 1, 3000, 150, 120000, {8000, 3000}},
      {"a dry tank", 3, 11000, 240, 1500000, {22500, 0}},
  };
  test::RecordingDialogs dialogs;
  QWidget master;
  auto* w = new mission_analysis::MissionAnalysisApp(&master, engine_results());
  w->showNormal();
  // One report step on the window's own run; the plots then draw the flights' logs.
  w->set_step_interval(60 * 60 * 1000);
  w->run_button()->click();
  ASSERT_TRUE(w->simulation_running) << (dialogs.shown.empty() ? "" : dialogs.shown[0].text);
  w->_toggle_pause_simulation();
  for (const QSize& s : screens) {
    w->resize(s.width(), s.height() - kTitleBar);
    test::pump(50);
    for (const FlightSpan& f : flights) {
      SCOPED_TRACE(fmt::format("{} at {} x {}", f.name, s.width(), s.height()));
      const MissionLog log = flight_log(f);
      w->_update_live_displays(log, log.thrust_req.back(), log.thrust_avail.back(),
                               log.thrust_req.back());
      const figures::Figure& fig = *w->fig_live();
      EXPECT_NEAR(fig.width_px(), w->canvas_live()->width(), 1e-6);
      EXPECT_NEAR(fig.height_px(), w->canvas_live()->height(), 1e-6);
      const std::vector<DrawnText> texts = figures::drawn_texts(fig);
      std::vector<std::string> strings;
      for (const DrawnText& t : texts) {
        // A label may take two lines where its panel is short.
        std::string one_line = t.string;
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        strings.push_back(one_line);
      }
      for (const char* expected : {"Live Mission Profile", "Altitude (m)", "Velocity (m/s)",
                                   "Thrust (kN)", "Fuel Remaining (kg)", "Time (hours)",
                                   "Required", "Available"}) {
        EXPECT_NE(std::find(strings.begin(), strings.end(), expected), strings.end()) << expected;
      }
      const QRectF figure_rect(0, 0, fig.width_px(), fig.height_px());
      for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(figure_rect.contains(texts[i].bounds)) << describe(texts[i]);
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
          EXPECT_FALSE(texts[i].bounds.intersects(texts[j].bounds))
              << describe(texts[i]) << " overlaps " << describe(texts[j]);
        }
      }
    }
  }
  w->close();
  test::pump(10);
}

}  // namespace
}  // namespace orv::mission_gauges
