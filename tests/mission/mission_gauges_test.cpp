// Tests of the cockpit gauge panel: its cells, the dial face and the six instruments.
#include "mission/mission_gauges.h"
#include "mission/panel_readings.h"

#include "core/error.h"
#include "figures/render.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace orv::mission_gauges;
using orv::figures::Axes2D;
using orv::figures::Line2D;
using orv::figures::Patch;
using orv::figures::Rgba;
using orv::figures::Text;
using orv::figures::to_rgba;

// The keys stand in the order of the cells from left to right. Tests use the position both as the
// column number and as the index of the matching redraw call, so a new or moved instrument has to
// change its place here too.
const std::vector<std::string> k_keys{"alt", "spd", "thr", "fuel", "rng", "ff"};

// A needle as drawn: direction [deg], distance of its tip from the centre, bar width, colour.
struct Needle {
  // Lengths are in the dial's own units, where the face has radius 1, and angles run
  // counter-clockwise from the positive x axis. The tables of expected needles fill these members
  // by position, so their order matters.
  double angle, tip, width;
  Rgba color;
};

// Measures each needle from its outline, so a wrongly built path shows up even if the call that
// drew it got the right numbers. The result keeps drawing order, which puts the altimeter's short
// hand before its long one.
std::vector<Needle> needles(const Axes2D& ax) {
  std::vector<Needle> out;
  for (const Patch* p : ax.artists_of<Patch>()) {
    if (p->kind != Patch::Kind::Arrow) continue;
    const QPainterPath& path = p->path;
    // An outline this short has no bar to measure. The NaN angle then fails every near-comparison,
    // so the needle is reported as wrong and no element past the end is read.
    if (path.elementCount() < 4) {
      out.push_back({NAN, 0, 0, p->facecolor});
      continue;
    }
    // The outline is taken to start at one root corner and run along the bar, so the first two
    // points give the direction. The last but one point is taken as the other root corner, and its
    // distance from the start is the width.
    const QPointF a = path.elementAt(0), b = path.elementAt(1),
                  last = path.elementAt(path.elementCount() - 2);
    const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
    double tip = 0;  // farthest reach along the needle
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPointF e = path.elementAt(i);
      // Projects each point on the needle's direction, so half the bar's width does not lengthen
      // the result: at angle 0 a corner at (0.9, 0.01) counts as 0.9. The centre of the dial is
      // the origin.
      tip = std::max(tip, e.x() * std::cos(angle) + e.y() * std::sin(angle));
    }
    out.push_back({angle * 180 / std::numbers::pi, tip,
                   std::hypot(last.x() - a.x(), last.y() - a.y()), p->facecolor});
  }
  return out;
}

// Difference of two directions [deg], in (-180, 180].
double angle_diff(double a, double b) { return std::remainder(a - b, 360.0); }

// Compares within a small tolerance because channels are floating-point numbers. Alpha counts as
// well, so a translucent colour differs from the same colour drawn opaque.
bool same_colour(const Rgba& a, const Rgba& b) {
  return std::abs(a.r - b.r) < 1e-6 && std::abs(a.g - b.g) < 1e-6 && std::abs(a.b - b.b) < 1e-6 &&
         std::abs(a.a - b.a) < 1e-6;
}

// The framed read-out text of a cell, or "" when there is none.
std::string readout_of(const Axes2D& ax) {
  // Only the read-out has a box around it, which tells it from scale labels of the same colour.
  // The first boxed text wins.
  for (const Text* t : ax.artists_of<Text>())
    if (t->has_box) return t->text;
  return "";
}

// Keeps drawing order, on which the expected lists rely: the kilometre figure comes before the
// nautical mile figure, and index 0 is the upper one.
std::vector<std::string> texts_of(const Axes2D& ax, const Rgba& color) {
  std::vector<std::string> out;
  for (const Text* t : ax.artists_of<Text>())
    if (same_colour(t->color, color)) out.push_back(t->text);
  return out;
}

// The pointers refer to artists held by the axes, and a redraw replaces those. Call this again
// after each drawing call instead of keeping an earlier result.
std::vector<const Patch*> wedges(const Axes2D& ax) {
  std::vector<const Patch*> out;
  for (const Patch* p : ax.artists_of<Patch>())
    if (p->kind == Patch::Kind::Wedge) out.push_back(p);
  return out;
}

using orv::mission_gauges::testing::draw_panel;

TEST(GaugePanel, six_undrawn_cells_in_one_row) {
  const auto [fig, axes] = create_gauge_figure();
  EXPECT_EQ(fig->width_in, 16);
  EXPECT_EQ(fig->height_in, 2.8);
  EXPECT_TRUE(same_colour(fig->facecolor, to_rgba("#333333")));
  ASSERT_EQ(axes.size(), 6u);
  ASSERT_EQ(fig->axes().size(), 6u);
  // An unknown key has to throw; looking one up must not add a seventh cell.
  EXPECT_THROW(axes.at("eng"), orv::KeyError);
  const auto layout = orv::figures::compute_layout(*fig);
  int col = 0;
  double last_right = -1;
  // Iterating the cells has to give them from left to right, since the column counter is compared
  // with the key list, with the figure's own axes and with the grid position.
  for (const auto& [key, ax] : axes) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, k_keys[std::size_t(col)]);
    EXPECT_EQ(fig->axes()[std::size_t(col)], ax);
    EXPECT_EQ(ax->spec.nrows, 1);
    EXPECT_EQ(ax->spec.ncols, 6);
    EXPECT_EQ(ax->spec.c0, col);
    EXPECT_EQ(ax->spec.wspace, 0.1);
    // The first four cells are round dials and already square and black. The last two, the digital
    // displays, keep the style's colour and the full cell until an instrument is drawn in them.
    const bool dial = col < 4;
    EXPECT_EQ(ax->equal_aspect, dial);
    EXPECT_TRUE(same_colour(ax->facecolor, dial ? to_rgba("black") : fig->style.axes_facecolor));
    // Tells an empty list of ticks from no list at all: both axes must have a fixed list, and it
    // must hold nothing.
    EXPECT_TRUE(ax->xaxis.fixed_ticks && ax->xaxis.fixed_ticks->empty());
    EXPECT_TRUE(ax->yaxis.fixed_ticks && ax->yaxis.fixed_ticks->empty());
    EXPECT_FALSE(ax->spines.left || ax->spines.right || ax->spines.top || ax->spines.bottom);
    EXPECT_TRUE(ax->artists.empty());
    EXPECT_EQ(ax->get_title(), "");
    const auto* panel = layout.panel_of(ax);
    ASSERT_NE(panel, nullptr);
    EXPECT_GT(panel->box.left(), last_right);  // left to right, apart
    last_right = panel->box.right();
    if (dial) {
      // The equal aspect shrinks the box inside its cell to a square; one pixel of difference is
      // allowed.
      EXPECT_NEAR(panel->box.width(), panel->box.height(), 1.0);  // square by its box
    } else {
      // Without an equal aspect nothing shrinks, so the box must match the cell almost exactly.
      EXPECT_NEAR(panel->box.width(), panel->cell.width(), 1e-9);
      EXPECT_NEAR(panel->box.height(), panel->cell.height(), 1e-9);
    }
    ++col;
  }
  // Gap between cells: a tenth of the mean cell width.
  const QRectF c0 = layout.panel_of(&axes.at("rng"))->cell,
               c1 = layout.panel_of(&axes.at("ff"))->cell;
  // All cells have the same width here, so the width of one stands for the mean.
  EXPECT_NEAR(c1.left() - c0.right(), 0.1 * c0.width(), 1e-6);
}

// Runs the dial face alone over regular and odd lists of ticks and labels, always on the same
// cell, so that each case also shows whether the previous drawing was cleared.
TEST(GaugeDial, ticks_labels_and_ring_segments) {
  struct Case {
    const char* name;
    std::vector<double> ticks;
    std::vector<std::string> labels;
    DialColorMap color_map;
    // The shorter of the two lists decides: four angles with two labels give two marks, and two
    // angles with three labels also give two.
    std::size_t marks;                        // tick marks and labels
    // Segment i runs from tick i + 1 to tick i, so ticks 180, 90, 0 give {90, 180} and {0, 90}.
    // There is at most one segment per label and one fewer than there are ticks: four ticks with
    // two labels still give two.
    std::vector<std::array<double, 2>> arcs;  // segments: start, end angle [deg]
    // The colour map is keyed by segment index, and a segment without an entry is white. With {1,
    // "red"} the second segment alone turns red; keys 5 and -1 match no segment and change
    // nothing.
    std::vector<std::string> colours;         // segment fills
  };
  const std::vector<Case> cases{
      {"three decreasing",
       {180, 90, 0},
       {"a", "b", "c"},
       {},
       3,
       {{90, 180}, {0, 90}},
       {"white", "white"}},
      {"coloured, key out of range ignored",
       {180, 90, 0},
       {"a", "b", "c"},
       {{1, "red"}, {5, "green"}, {-1, "yellow"}},
       3,
       {{90, 180}, {0, 90}},
       {"white", "red"}},
      {"one angle", {45}, {"x"}, {}, 1, {}, {}},
      {"no angles", {}, {}, {}, 0, {}, {}},
      {"fewer labels than angles",
       {180, 90, 0, -90},
       {"a", "b"},
       {},
       2,
       {{90, 180}, {0, 90}},
       {"white", "white"}},
      {"more labels than angles", {180, 90}, {"a", "b", "c"}, {}, 2, {{90, 180}}, {"white"}},
      {"increasing angles", {0, 90}, {"a", "b"}, {{0, "green"}}, 2, {{90, 0}}, {"green"}},
  };
  auto [fig, axes] = create_gauge_figure();
  Axes2D& ax = axes.at("alt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a different dial in the cell first. Were it not cleared, its mark at 90 degrees and its
    // label would add to the counts below, most plainly in the case without angles, which expects
    // none.
    _draw_gauge_dial(ax, "OLD", std::vector<double>{90}, std::vector<std::string>{"z"}, {});
    _draw_gauge_dial(ax, "DIAL", c.ticks, c.labels, c.color_map);
    EXPECT_EQ(ax.get_title(), "DIAL");
    EXPECT_EQ(ax.title_y, 1.05);
    EXPECT_EQ(ax.title.fontsize, 12);
    EXPECT_TRUE(same_colour(ax.title.color, to_rgba("white")));
    EXPECT_EQ(ax.get_xlim(), std::make_pair(-1.5, 1.5));
    EXPECT_EQ(ax.get_ylim(), std::make_pair(-1.5, 1.5));
    EXPECT_TRUE(same_colour(ax.facecolor, to_rgba("black")));
    // Face and hub first.
    const auto patches = ax.artists_of<Patch>();
    // Stops the test before the face and the hub are read by index.
    ASSERT_GE(patches.size(), 2u);
    EXPECT_EQ(patches[0]->kind, Patch::Kind::Circle);
    EXPECT_EQ(patches[0]->radius, 1.0);
    EXPECT_TRUE(same_colour(patches[0]->facecolor, to_rgba("#222222")));
    EXPECT_TRUE(same_colour(patches[0]->edgecolor, to_rgba("white")));
    EXPECT_EQ(patches[0]->linewidth, 2);
    EXPECT_EQ(patches[1]->kind, Patch::Kind::Circle);
    EXPECT_EQ(patches[1]->radius, 0.1);
    EXPECT_TRUE(same_colour(patches[1]->facecolor, to_rgba("white")));

    const auto lines = ax.artists_of<Line2D>();
    const auto labels = ax.artists_of<Text>();
    // Marks and labels must pair up one to one with the ticks, and the loop below indexes both
    // lists by tick.
    ASSERT_EQ(lines.size(), c.marks);
    ASSERT_EQ(labels.size(), c.marks);
    for (std::size_t i = 0; i < c.marks; ++i) {
      const double a = c.ticks[i] * std::numbers::pi / 180;
      // Checks the inner end at radius 0.9 and the outer end at 1.0, one coordinate of each. For
      // the tick at 180 degrees the inner x is -0.9, and the outer y is about 1e-16 instead of 0,
      // hence the tolerance.
      EXPECT_NEAR(lines[i]->x[0], 0.9 * std::cos(a), 1e-12);
      EXPECT_NEAR(lines[i]->y[1], 1.0 * std::sin(a), 1e-12);
      EXPECT_EQ(lines[i]->linewidth, 2);
      EXPECT_TRUE(same_colour(lines[i]->color, to_rgba("white")));
      EXPECT_EQ(labels[i]->text, c.labels[i]);
      // Far enough out that a three-digit label clears the face's rim.
      EXPECT_NEAR(labels[i]->x, 1.28 * std::cos(a), 1e-12);
      EXPECT_NEAR(labels[i]->y, 1.28 * std::sin(a), 1e-12);
      EXPECT_EQ(labels[i]->ha, "center");
      EXPECT_EQ(labels[i]->va, "center");
      EXPECT_EQ(labels[i]->fontsize, 9);
    }
    const auto segs = wedges(ax);
    ASSERT_EQ(segs.size(), c.arcs.size());
    for (std::size_t i = 0; i < segs.size(); ++i) {
      // The angles must pass through unchanged, so exact equality holds, even for the increasing
      // case, where the start of 90 is larger than the end of 0.
      EXPECT_EQ(segs[i]->theta1, c.arcs[i][0]);
      EXPECT_EQ(segs[i]->theta2, c.arcs[i][1]);
      // With a width of 0.1 inside radius 0.85 the ring ends short of the tick marks, which start
      // at 0.9.
      EXPECT_EQ(segs[i]->radius, 0.85);
      EXPECT_EQ(segs[i]->width, 0.1);
      EXPECT_EQ(segs[i]->alpha, 0.7);
      EXPECT_TRUE(same_colour(segs[i]->facecolor, to_rgba(c.colours[i])));
    }
  }
  // The tick at 90 degrees runs straight up, its label above it.
  _draw_gauge_dial(ax, "T", std::vector<double>{90, 0}, std::vector<std::string>{"up", "right"},
                   {});
  // Lines follow the order of the ticks given, so index 0 is the one at 90 degrees and index 1 the
  // one at 0.
  const auto lines = ax.artists_of<Line2D>();
  EXPECT_NEAR(lines[0]->x[0], 0, 1e-12);
  EXPECT_NEAR(lines[0]->y[0], 0.9, 1e-12);
  EXPECT_NEAR(lines[1]->x[1], 1.0, 1e-12);
  EXPECT_NEAR(lines[1]->y[1], 0, 1e-12);
  // Increasing angles sweep the rest of the circle: 270 degrees counter-clockwise from 90.
  _draw_gauge_dial(ax, "T", std::vector<double>{0, 90}, std::vector<std::string>{"a", "b"}, {});
  // The path is in dial units with y up, so the rectangle's bottom() is its largest y. A sweep
  // from 90 degrees through 180 and 270 reaches -0.85 on the left and at the foot; the short way
  // from 0 to 90 would reach neither.
  const QRectF span = wedges(ax)[0]->path.boundingRect();
  EXPECT_NEAR(span.left(), -0.85, 1e-3);
  EXPECT_NEAR(span.bottom(), 0.85, 1e-3);  // reaches the top (y up) ...
  EXPECT_NEAR(span.top(), -0.85, 1e-3);    // ... and the bottom
}

// Draws many readings into the same few cells and measures the resulting needles. Since a cell is
// reused from case to case, the needle count also shows that each call replaces the instrument
// already there.
TEST(GaugeInstruments, needles_and_readouts) {
  struct Case {
    const char* name;
    const char* key;
    std::function<void(Axes2D&)> draw;
    std::vector<Needle> needles;  // angle [deg, modulo a turn], tip, width, colour
    std::string readout;
  };
  const Rgba cyan = to_rgba("cyan"), white = to_rgba("white");
  // Each of these factories returns a drawing call that captures its readings by value, because
  // the call is stored in the table and runs after the factory has returned.
  auto alt = [](double m) { return [m](Axes2D& ax) { draw_altimeter(ax, m); }; };
  auto spd = [](double ms) { return [ms](Axes2D& ax) { draw_airspeed_indicator(ax, ms); }; };
  auto thr = [](double req, double avail) {
    return [=](Axes2D& ax) { draw_thrust_gauge(ax, req, avail); };
  };
  auto fuel = [](double cur, double init) {
    return [=](Axes2D& ax) { draw_fuel_gauge(ax, cur, init); };
  };
  // The short hand covers 270 degrees for 50,000 ft, starting at 225; the long hand makes a full
  // turn per 1,000 ft from the same place. At 10 km, or 32,808.4 ft, the short hand stands at 225
  // - 177.17 = 47.83, and the long hand, with 808.4 ft, at 225 - 291.02 = -66.02, which is 293.98.
  auto hands = [&](double short_hand, double long_hand) {
    return std::vector<Needle>{{short_hand, 0.6, 0.08, cyan}, {long_hand, 0.9, 0.02, cyan}};
  };
  // The airspeed needle also starts at 225 and sweeps 270 degrees, here for 450 knots. 128.6 m/s
  // is 249.98 knots, which turns it by 149.99 degrees to 75.01.
  auto pointer = [&](double a) { return std::vector<Needle>{{a, 1.0, 0.03, white}}; };
  // Half dials run from 180 degrees when empty to 0 when full, so 87.5 % stands at 180 - 157.5 =
  // 22.5.
  auto half = [&](double a) { return std::vector<Needle>{{a, 0.95, 0.03, white}}; };
  // The altimeter's hands run on past the scale: 60,000 ft puts the short hand at -99. The half
  // dials' needles stop at their ends, while the read-out keeps the real value, as in 125 % with
  // the needle at 0. Nothing available, or no initial fuel, puts the needle at the empty end.
  const std::vector<Case> cases{
      {"altitude 0", "alt", alt(0), hands(225, 225), "0 ft"},
      {"altitude 1,000 ft", "alt", alt(304.8), hands(219.6, 225), "1,000 ft"},
      {"altitude 10 km", "alt", alt(10000), hands(47.83464, 293.976), "32,808 ft"},
      {"altitude 50,000 ft", "alt", alt(15240), hands(-45, 225), "50,000 ft"},
      {"altitude -100 ft", "alt", alt(-30.48), hands(225.54, 261), "-100 ft"},
      {"altitude above the scale", "alt", alt(18288), hands(-99, 225), "60,000 ft"},
      {"speed 0", "spd", spd(0), pointer(225), "0 kts"},
      {"speed 250 kt", "spd", spd(128.6), pointer(75.0133), "250 kts"},
      {"speed 450 kt", "spd", spd(450 / 1.94384), pointer(-45), "450 kts"},
      {"thrust of nothing", "thr", thr(0, 0), half(180), "0.0 %"},
      {"thrust 87.5 %", "thr", thr(87.5, 100), half(22.5), "87.5 %"},
      {"thrust half", "thr", thr(5000, 10000), half(90), "50.0 %"},
      {"thrust over available", "thr", thr(125, 100), half(0), "125.0 %"},
      {"thrust negative", "thr", thr(-10, 100), half(180), "-10.0 %"},
      {"fuel full", "fuel", fuel(22500, 22500), half(0), "22,500 kg"},
      {"fuel half", "fuel", fuel(11250, 22500), half(90), "11,250 kg"},
      {"fuel empty", "fuel", fuel(0, 22500), half(180), "0 kg"},
      {"fuel of no initial fuel", "fuel", fuel(500, 0), half(180), "500 kg"},
      {"fuel over initial", "fuel", fuel(30000, 22500), half(0), "30,000 kg"},
  };
  auto [fig, axes] = create_gauge_figure();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Axes2D& ax = axes.at(c.key);
    c.draw(ax);
    const auto got = needles(ax);
    ASSERT_EQ(got.size(), c.needles.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The measured angle comes from an arctangent and lies between -180 and 180, so an expected
      // 225 is measured as -135. Comparing modulo a full turn makes the two equal.
      EXPECT_NEAR(angle_diff(got[i].angle, c.needles[i].angle), 0, 1e-3) << got[i].angle;
      EXPECT_NEAR(got[i].tip, c.needles[i].tip, 1e-9);
      EXPECT_NEAR(got[i].width, c.needles[i].width, 1e-9);
      EXPECT_TRUE(same_colour(got[i].color, c.needles[i].color));
    }
    EXPECT_EQ(readout_of(ax), c.readout);
  }
}

// Checks the two cells that show numbers instead of a needle: their figures, fonts, box and units.
TEST(GaugeInstruments, digital_displays) {
  struct Case {
    const char* name;
    const char* key;
    std::function<void(Axes2D&)> draw;
    std::vector<std::string> figures;  // cyan texts, top to bottom
  };
  auto rng = [](double km) { return [km](Axes2D& ax) { draw_range_odometer(ax, km); }; };
  auto ff = [](double kgs) { return [kgs](Axes2D& ax) { draw_fuel_flow_gauge(ax, kgs); }; };
  // One nautical mile is 1.852 km, so 3000 km reads 1,619.9 below. Distances have one decimal and
  // a thousands separator; fuel flow has two decimals and no separator.
  const std::vector<Case> cases{
      {"3000 km", "rng", rng(3000), {"3,000.0", "1,619.9"}},
      {"100 km", "rng", rng(100), {"100.0", "54.0"}},
      {"0 km", "rng", rng(0), {"0.0", "0.0"}},
      {"no fuel flow", "ff", ff(0), {"0.00"}},
      {"fuel flow rounded", "ff", ff(0.123456), {"0.12"}},
      {"fuel flow not grouped", "ff", ff(1234.5), {"1234.50"}},
  };
  auto [fig, axes] = create_gauge_figure();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Axes2D& ax = axes.at(c.key);
    c.draw(ax);
    EXPECT_EQ(texts_of(ax, to_rgba("cyan")), c.figures);
    for (const Text* t : ax.artists_of<Text>()) {
      if (!same_colour(t->color, to_rgba("cyan"))) continue;
      EXPECT_TRUE(t->bold);
      EXPECT_EQ(t->family, "monospace");
      // The size may vary with the figure, within limits: a display with two figures starts from a
      // smaller maximum than one with a single figure.
      EXPECT_LE(t->fontsize, c.figures.size() == 2 ? 20 : 22);
      EXPECT_GE(t->fontsize, 16);
    }
    EXPECT_EQ(ax.get_xlim(), std::make_pair(0.0, 10.0));
    EXPECT_EQ(ax.get_ylim(), std::make_pair(0.0, 10.0));
    // Drawn, a display is a square like the dials, its title on their line.
    EXPECT_TRUE(ax.equal_aspect);
    EXPECT_EQ(ax.title_y, 1.05);
    const auto boxes = ax.artists_of<Patch>();
    // The box must be the cell's only patch, although the same cell is drawn several times by the
    // cases.
    ASSERT_EQ(boxes.size(), 1u);
    // The box spans x 1 to 9 and y 2 to 8 of an area that runs from 0 to 10 both ways.
    EXPECT_EQ(boxes[0]->path.boundingRect(), QRectF(1, 2, 8, 6));
    EXPECT_TRUE(same_colour(boxes[0]->facecolor, to_rgba("#222222")));
    EXPECT_TRUE(same_colour(boxes[0]->edgecolor, to_rgba("white")));
  }
  EXPECT_EQ(axes.at("rng").get_title(), "DISTANCE");
  // The units are the only white texts among the artists; the title is held by the axes apart from
  // them.
  EXPECT_EQ(texts_of(axes.at("rng"), to_rgba("white")), (std::vector<std::string>{"km", "NM"}));
  EXPECT_EQ(axes.at("ff").get_title(), "FUEL FLOW");
  EXPECT_EQ(texts_of(axes.at("ff"), to_rgba("white")),
            std::vector<std::string>{"kg/s \u2708 \u27aa"});
}

TEST(GaugeInstruments, distance_figures_fit_the_box_left_of_their_units) {
  // The figures end at x 7.2 and the units begin at 7.5; as drawn, the figures must start
  // inside the box (x 1) and end left of the units at any panel width.
  struct Case {
    double width_in, km;
    const char* shown;
  };
  const Case cases[] = {
      {16, 0, "0.0"},           {16, 3259.2, "3,259.2"},    {14, 3259.2, "3,259.2"},
      {7.2, 3259.2, "3,259.2"}, {7.2, 12345.6, "12,345.6"}, {5.3, 12345.6, "12,345.6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} in, {} km", c.width_in, c.km));
    auto [fig, axes] = create_gauge_figure();
    // The figure gets its width before the odometer is drawn, so the drawing call already meets
    // the cell at the size under test.
    fig->set_size_inches(c.width_in, 2.8);
    Axes2D& ax = axes.at("rng");
    draw_range_odometer(ax, c.km);
    const QRectF box = orv::figures::compute_layout(*fig).panel_of(&ax)->box;
    // The display is 10 units wide, so a tenth of its box converts the x positions of the texts to
    // pixels.
    const double px_per_unit = box.width() / 10.0;
    const std::vector<orv::figures::DrawnText> drawn = orv::figures::drawn_texts(*fig);
    // Finds a text's drawn bounds by its address, because two texts can read the same: at 0 km
    // both figures are "0.0". A text that was not drawn gives a null rectangle, which the
    // assertion below rejects.
    auto drawn_of = [&](const Text* t) {
      const auto it =
          std::find_if(drawn.begin(), drawn.end(), [t](const auto& d) { return d.text == t; });
      return it == drawn.end() ? QRectF() : it->bounds;
    };
    std::size_t checked = 0;
    for (const Text* t : ax.artists_of<Text>()) {
      if (same_colour(t->color, to_rgba("white"))) {
        EXPECT_EQ(t->x, 7.5);  // a unit, left-aligned
        EXPECT_EQ(t->ha, "left");
        continue;
      }
      // For any distance but 0 this leaves out the nautical mile figure, which reads differently:
      // 3259.2 km is 1,759.8 NM.
      if (t->text != c.shown) continue;
      ++checked;
      const QRectF r = drawn_of(t);
      ASSERT_FALSE(r.isNull());
      EXPECT_EQ(t->ha, "right");
      EXPECT_EQ(t->x, 7.2);
      EXPECT_GE(r.left(), box.left() + 1.0 * px_per_unit) << t->fontsize;
      EXPECT_LE(r.right(), box.left() + 7.5 * px_per_unit);
      EXPECT_LE(t->fontsize, 20);
      if (c.km == 0) {
        EXPECT_EQ(t->fontsize, 20);  // short figures keep the full size
      }
    }
    // Makes sure the checks above ran at all: at 0 km they apply to both figures, otherwise to the
    // kilometre figure alone.
    EXPECT_EQ(checked, c.km == 0 ? 2u : 1u);
  }
}

// Checks the fixed parts of the four dials: title, scale labels, tick marks and coloured bands.
TEST(GaugeInstruments, scales_and_bands) {
  struct Band {
    double theta1, theta2, outer, width;
    const char* colour;
    double alpha;  // NaN: opaque
  };
  struct Case {
    const char* key;
    std::string title;
    std::vector<std::string> labels;  // white texts other than the read-out
    std::size_t marks;
    std::vector<Band> bands;
  };
  std::vector<Band> air;
  // One colour per band of 50 knots: green up to 200, yellow up to 300, red up to 350 and white
  // for the rest.
  const char* air_colours[] = {"green",  "green", "green", "green", "yellow",
                               "yellow", "red",   "white", "white"};
  // Nine bands of 30 degrees fill the 270-degree sweep. Band 4, the first yellow one, lies between
  // 75 and 105 degrees, which is 250 down to 200 knots.
  for (int i = 0; i < 9; ++i)
    air.push_back({195.0 - 30 * i, 225.0 - 30 * i, 0.85, 0.1, air_colours[i], 0.7});
  std::vector<Band> alt;
  // Ten bands of 27 degrees, each 5,000 ft wide, need eleven labels, from 0 to 50 in thousands of
  // feet.
  for (int i = 0; i < 10; ++i)
    alt.push_back({198.0 - 27 * i, 225.0 - 27 * i, 0.85, 0.1, "white", 0.7});
  // Marks are counted apart from labels, since the thrust dial has eleven marks for six labels and
  // the fuel dial has a label but no marks. On the thrust dial green reaches from 0 to 50 %,
  // yellow to 75 % and red to 100 %.
  const std::vector<Case> cases{
      {"alt",
       "ALTIMETER",
       {"0", "5", "10", "15", "20", "25", "30", "35", "40", "45", "50"},
       11,
       alt},
      {"spd",
       "AIRSPEED",
       {"0", "50", "100", "150", "200", "250", "300", "350", "400", "450"},
       10,
       air},
      {"thr",
       "THRUST",
       {"0", "20", "40", "60", "80", "100"},
       11,
       {{90, 180, 1, 0.1, "green", 0.8},
        {45, 90, 1, 0.1, "yellow", 0.8},
        {0, 45, 1, 0.1, "red", 0.8}}},
      {"fuel", "FUEL QTY", {"1/2"}, 0, {{0, 180, 1, 0.1, "#555555", NAN}}},
  };
  auto [fig, axes] = create_gauge_figure();
  draw_panel(axes, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Axes2D& ax = axes.at(c.key);
    EXPECT_EQ(ax.get_title(), c.title);
    EXPECT_EQ(ax.title_y, 1.05);
    std::vector<std::string> labels;
    for (const Text* t : ax.artists_of<Text>())
      if (!t->has_box && same_colour(t->color, to_rgba("white"))) labels.push_back(t->text);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(ax.artists_of<Line2D>().size(), c.marks);
    const auto got = wedges(ax);
    ASSERT_EQ(got.size(), c.bands.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i]->theta1, c.bands[i].theta1, 1e-9);
      EXPECT_NEAR(got[i]->theta2, c.bands[i].theta2, 1e-9);
      EXPECT_EQ(got[i]->radius, c.bands[i].outer);
      EXPECT_EQ(got[i]->width, c.bands[i].width);
      EXPECT_TRUE(same_colour(got[i]->facecolor, to_rgba(c.bands[i].colour)));
      // NaN is unequal even to itself, so an opaque band needs its own test instead of a
      // comparison.
      if (std::isnan(c.bands[i].alpha)) {
        EXPECT_TRUE(std::isnan(got[i]->alpha));
      } else {
        EXPECT_EQ(got[i]->alpha, c.bands[i].alpha);
      }
    }
  }
  // The half dials' hubs cover the needle's root.
  for (const char* key : {"thr", "fuel"}) {
    const auto patches = axes.at(key).artists_of<Patch>();
    EXPECT_EQ(patches.back()->kind, Patch::Kind::Circle) << key;
    EXPECT_EQ(patches[patches.size() - 2]->kind, Patch::Kind::Arrow) << key;
  }
  // The fuel dial's end letters are coloured, so the list of white labels above does not hold
  // them.
  const auto fuel_marks = texts_of(axes.at("fuel"), to_rgba("red"));
  EXPECT_EQ(fuel_marks, std::vector<std::string>{"E"});
  EXPECT_EQ(texts_of(axes.at("fuel"), to_rgba("green")), std::vector<std::string>{"F"});
}

// What a cell reads: its title, read-out and display figures.
std::string shown(const Axes2D& ax) {
  // Joins what changes with a reading into one string, so that two states of a cell can be
  // compared at once. The read-out serves the dials and the cyan figures serve the displays.
  std::string s = ax.get_title() + "|" + readout_of(ax);
  for (const std::string& t : texts_of(ax, to_rgba("cyan"))) s += "|" + t;
  return s;
}

// Draws the whole panel once and then redraws one cell after the other with new readings,
// comparing all six cells before and after each step.
TEST(GaugeInstruments, each_redraws_its_own_cell_alone_with_fills_under_strokes_under_texts) {
  auto [fig, axes] = create_gauge_figure();
  draw_panel(axes, {.alt_m = 3000,
                    .speed_ms = 120,
                    .thrust_req = 40,
                    .thrust_avail = 50,
                    .fuel = 900,
                    .fuel_initial = 1000,
                    .distance_km = 12,
                    .fuel_flow = 0.8});
  // The number of artists in each cell after the first drawing. It must stay the same, because a
  // redraw that added to the cell instead of replacing its content would raise it.
  std::vector<std::size_t> counts;
  for (const auto& [key, ax] : axes) counts.push_back(ax->artists.size());
  // Other readings, drawn one cell at a time: each call changes its own cell only.
  const std::vector<std::function<void()>> redraw{
      [&] { draw_altimeter(axes.at("alt"), 9000); },
      [&] { draw_airspeed_indicator(axes.at("spd"), 200); },
      [&] { draw_thrust_gauge(axes.at("thr"), 60, 50); },
      [&] { draw_fuel_gauge(axes.at("fuel"), 100, 1000); },
      [&] { draw_range_odometer(axes.at("rng"), 800); },
      [&] { draw_fuel_flow_gauge(axes.at("ff"), 1.5); },
  };
  for (std::size_t i = 0; i < redraw.size(); ++i) {
    SCOPED_TRACE(k_keys[i]);
    // Taken anew in each round, since earlier rounds have already changed some cells.
    std::vector<std::string> before;
    for (const auto& [key, ax] : axes) before.push_back(shown(*ax));
    redraw[i]();
    std::size_t j = 0;
    for (const auto& [key, ax] : axes) {
      EXPECT_EQ(ax->artists.size(), counts[j]) << key;  // one instrument, not two
      if (j == i) {
        // The new readings must differ from the first ones for this to hold: thrust goes from 40
        // of 50, or 80 %, to 60 of 50, or 120 %.
        EXPECT_NE(shown(*ax), before[j]) << key;
      } else {
        EXPECT_EQ(shown(*ax), before[j]) << key;
      }
      ++j;
    }
    // Filled shapes lie under strokes, strokes under texts.
    double max_fill = -1e9, min_line = 1e9, max_line = -1e9, min_text = 1e9;
    // Collects the drawing order by kind of artist. The starting values lie far outside real
    // z-orders, so a kind that does not occur leaves its limit untouched.
    for (const auto& a : axes.at(k_keys[i]).artists) {
      if (dynamic_cast<const Patch*>(a.get())) max_fill = std::max(max_fill, a->zorder);
      if (dynamic_cast<const Line2D*>(a.get())) {
        min_line = std::min(min_line, a->zorder);
        max_line = std::max(max_line, a->zorder);
      }
      if (dynamic_cast<const Text*>(a.get())) min_text = std::min(min_text, a->zorder);
    }
    EXPECT_LT(max_fill, min_text);
    // A cell without lines, such as the fuel dial, still has the starting value here; only its
    // fills and texts are compared then.
    if (min_line < 1e9) {
      EXPECT_LT(max_fill, min_line);
      EXPECT_LT(max_line, min_text);
    }
  }
  EXPECT_EQ(texts_of(axes.at("rng"), to_rgba("cyan"))[0], "800.0");
  EXPECT_EQ(texts_of(axes.at("ff"), to_rgba("cyan"))[0], "1.50");
}

// Pixels of the image inside `r` that `is` accepts.
int count_if(const QImage& img, const QRectF& r, const std::function<bool(QColor)>& is) {
  int n = 0;
  // Rounds outwards to whole pixels and then cuts to the image, so that no pixel outside it is
  // read. Without overlap the loops do not run and the count is 0.
  const QRect box = r.toAlignedRect().intersected(img.rect());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) n += is(QColor(img.pixel(x, y))) ? 1 : 0;
  return n;
}

// A colour as drawn opaque, or (for the translucent bands) its hue over a dark face.
std::function<bool(QColor)> looks(const std::string& name) {
  // The bands have alpha 0.7. Green of 128 over the face's 34 comes to 0.7 x 128 + 0.3 x 34, about
  // 100, with red and blue near 10, so a test for the plain colour would miss it.
  if (name == "green")
    return [](QColor c) { return c.green() > 80 && c.red() < 50 && c.blue() < 50; };
  if (name == "yellow")
    return [](QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() < 60; };
  if (name == "red")
    return [](QColor c) { return c.red() > 150 && c.green() < 50 && c.blue() < 50; };
  // Other names have to match within 20 per channel, which allows for smoothed edges. The face
  // colour, 34 in each channel, still stays apart from black.
  const QColor want(QString::fromStdString(name));
  return [want](QColor c) {
    return std::abs(c.red() - want.red()) <= 20 && std::abs(c.green() - want.green()) <= 20 &&
           std::abs(c.blue() - want.blue()) <= 20;
  };
}

TEST(GaugePanel, renders_like_a_cockpit) {
  // The symbols of the fuel flow caption are in the panel's font.
  const QFont font("DejaVu Sans");
  // Asks for the family really in use, so a substitute font fails here and not as a missing symbol
  // in the caption.
  EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans");
  EXPECT_TRUE(QFontMetricsF(font).inFontUcs4(0x2708));
  EXPECT_TRUE(QFontMetricsF(font).inFontUcs4(0x27aa));

  auto [fig, axes] = create_gauge_figure();
  draw_panel(axes, {.alt_m = 10000,
                    .speed_ms = 128.6,
                    .thrust_req = 87.5,
                    .thrust_avail = 100,
                    .fuel = 11250,
                    .fuel_initial = 22500,
                    .distance_km = 3000,
                    .fuel_flow = 0.123456});
  const QImage img = orv::figures::render_image(*fig);
  // 16 by 2.8 inches at 100 pixels per inch. The layout below is used in the same pixel
  // coordinates, so a different size would move every region that is counted.
  ASSERT_EQ(img.size(), QSize(1600, 280));
  EXPECT_EQ(QColor(img.pixel(2, 2)), QColor("#333333"));
  const auto layout = orv::figures::compute_layout(*fig);
  struct Case {
    const char* key;
    const char* colour;
    // A lower limit and not an exact count, since smoothing and fonts shift single pixels.
    int at_least;  // pixels of that colour inside the cell
  };
  const std::vector<Case> cases{
      {"alt", "cyan", 100},    {"alt", "#222222", 5000}, {"spd", "green", 300},
      {"spd", "yellow", 100},  {"spd", "red", 50},       {"thr", "red", 100},
      {"thr", "green", 200},   {"fuel", "#555555", 500}, {"fuel", "red", 20},
      {"rng", "cyan", 200},    {"rng", "black", 2000},   {"ff", "cyan", 100},
      {"ff", "#222222", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.colour);
    const QRectF box = layout.panel_of(&axes.at(c.key))->box;
    EXPECT_GE(count_if(img, box, looks(c.colour)), c.at_least);
  }
  // Cells outside the instruments stay the panel's colour; the dials' corners are black.
  const QRectF alt = layout.panel_of(&axes.at("alt"))->box;
  // The square box is 3 units wide and the face has radius 1, so the corners lie outside the face.
  // Two pixels inwards avoids the blended edge.
  EXPECT_EQ(QColor(img.pixel(int(alt.left()) + 2, int(alt.bottom()) - 2)), QColor("black"));
  // The hands point up-right at 10 km (short hand at 48 degrees): cyan in the upper right
  // quarter of the dial, none in the lower left one.
  const QPointF centre = alt.center();
  const double r = alt.width() / 3;  // the dial face's radius in pixels
  // Image rows grow downwards, so the upper quarter starts at centre y minus the radius. The small
  // insets keep the edges next to the centre out. The long hand, at 294 degrees, lies in the lower
  // right quarter, which neither count covers.
  EXPECT_GT(count_if(img, QRectF(centre.x() + 2, centre.y() - r, r, r - 2), looks("cyan")), 20);
  EXPECT_EQ(count_if(img, QRectF(centre.x() - r, centre.y() + 3, r - 3, r - 3), looks("cyan")), 0);
}

}  // namespace
