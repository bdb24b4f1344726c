// Cockpit gauge panel of the mission simulator.
#include "mission/mission_gauges.h"

#include "core/error.h"
#include "core/text.h"
#include "figures/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orv::mission_gauges {

using figures::Axes2D;
using figures::Patch;
using figures::TextBox;

namespace {

constexpr double k_ft_per_m = 3.28084;
constexpr double k_kt_per_ms = 1.94384;
constexpr double k_nm_per_km = 0.539957;

// Side of a cell's square [in] at which its texts are drawn at their own sizes; they grow and
// shrink with the cell (the strip of a full-HD mission window has cells of about this side).
constexpr double k_text_side = 2.0;
// Radii of the scale labels, far enough out that the widest label clears the ring.
constexpr double k_dial_label_radius = 1.28;
constexpr double k_half_dial_label_radius = 1.22;

// n values evenly spaced from `start` to `stop`, both included.
std::vector<double> linspace(double start, double stop, int n) {
  std::vector<double> v(std::size_t(std::max(n, 0)));
  const double step = n > 1 ? (stop - start) / double(n - 1) : 0.0;
  for (int i = 0; i < n; ++i) v[std::size_t(i)] = start + double(i) * step;
  if (n > 1) v.back() = stop;
  return v;
}

std::vector<std::string> whole_number_labels(double start, double stop, int n) {
  std::vector<std::string> out;
  for (double x : linspace(start, stop, n)) out.push_back(text::fixed(x, 0));
  return out;
}

double radians(double deg) { return deg * std::numbers::pi / 180.0; }

// Remainder with the sign of the divisor, in [0, d) for d > 0.
double floored_mod(double x, double d) {
  double r = std::fmod(x, d);
  if (r != 0 && ((r < 0) != (d < 0))) r += d;
  return r;
}

// Limits a needle angle to the half dial; NaN stays NaN (and draws no needle).
double half_dial(double angle) { return std::isnan(angle) ? angle : std::clamp(angle, 0.0, 180.0); }

void tick_mark(Axes2D& ax, double angle_deg, double r0, double r1, double width) {
  const double c = std::cos(radians(angle_deg)), s = std::sin(radians(angle_deg));
  const std::array<double, 2> xs{r0 * c, r1 * c}, ys{r0 * s, r1 * s};
  ax.plot(xs, ys, {.color = "white", .linewidth = width});
}

void label_at(Axes2D& ax, double angle_deg, double r, std::string s, double size) {
  ax.text(r * std::cos(radians(angle_deg)), r * std::sin(radians(angle_deg)), std::move(s),
          {.ha = "center", .va = "center", .fontsize = size, .color = "white"});
}

// A bar from the centre along `angle_deg`, then an optional triangular head beyond `length`.
void needle(Axes2D& ax, double angle_deg, double length, double width, const char* color,
            double head_width = 0, double head_length = 0) {
  const double a = radians(angle_deg);
  ax.add_patch(Patch::arrow(0, 0, length * std::cos(a), length * std::sin(a), width, head_width,
                            head_length, {.color = color}));
}

void hub(Axes2D& ax) { ax.add_patch(Patch::circle({0, 0}, 0.1, {.facecolor = "white"})); }

void readout(Axes2D& ax, std::string s, double size) {
  ax.text(0, -1.35, std::move(s),
          {.ha = "center",
           .fontsize = size,
           .color = "white",
           .bbox = TextBox{.facecolor = "black", .edgecolor = "white"}});
}

void title(Axes2D& ax, std::string s, double height) {
  ax.set_title(std::move(s), {.fontsize = 12, .color = "white", .y = height});
}

// Cleared cell with a black background over the given square of data coordinates.
void wipe(Axes2D& ax, double lo, double hi) {
  ax.clear();
  ax.set_facecolor("black");
  ax.set_xlim(lo, hi);
  ax.set_ylim(lo, hi);
}

// The framed display box of the two digital read-outs.
void display_box(Axes2D& ax) {
  ax.add_patch(Patch::rectangle({1, 2}, 8, 6,
                                {.facecolor = "#222222", .edgecolor = "white", .linewidth = 2}));
}

// A digital display: a square cell over 0..10 both ways, black, its title on the dials' line.
void display_cell(Axes2D& ax, std::string title_text) {
  wipe(ax, 0, 10);
  ax.set_aspect("equal", "box");
  title(ax, std::move(title_text), 1.05);
}

// The font size [pt], `size` at most, at which `s` spans no more than `span` of the ten data
// units across a display cell. Texts scale with the cell, so this holds at any cell size.
double fitted_size(const std::string& s, double span, double size) {
  if (s.empty()) return size;
  constexpr double kAdvance = 0.65;  // width of a monospace character [em], with a margin
  const double pt_per_unit = k_text_side * 72.0 / 10.0;
  return std::min(size, span * pt_per_unit / (kAdvance * static_cast<double>(s.size())));
}

void display_figure(Axes2D& ax, double x, double y, std::string s, double size,
                    const char* ha = "center") {
  ax.text(x, y, std::move(s),
          {.ha = ha,
           .va = "center",
           .fontsize = size,
           .color = "cyan",
           .weight = "bold",
           .family = "monospace"});
}

}  // namespace

// --- The panel ---

Axes2D& GaugeAxes::at(std::string_view key) const {
  for (const auto& [k, ax] : cells_) {
    if (k == key) return *ax;
  }
  throw KeyError(fmt::format("'{}'", key));
}

void GaugeAxes::set(std::string key, Axes2D& ax) { cells_.emplace_back(std::move(key), &ax); }

GaugeFigure create_gauge_figure() {
  GaugeFigure out;
  out.figure = std::make_shared<figures::Figure>(
      figures::FigureOptions{.width = 16, .height = 2.8, .facecolor = "#333333"});
  // Narrow side margins leave the cells as much of the strip's width as it has.
  out.figure->subplots_adjust({.left = 0.03, .right = 0.97});
  const figures::GridSpec gs = out.figure->add_gridspec(1, 6, {.wspace = 0.1});
  const std::array<const char*, 6> keys{"alt", "spd", "thr", "fuel", "rng", "ff"};
  for (int col = 0; col < 6; ++col)
    out.axes.set(keys[std::size_t(col)], out.figure->add_subplot(gs(0, col)));
  for (const auto& [key, ax] : out.axes) {
    if (key != "rng" && key != "ff") {
      ax->set_facecolor("black");
      ax->set_aspect("equal", "box");
    }
    ax->set_xticks({});
    ax->set_yticks({});
    ax->set_spines_visible(false);
    ax->text_scale_side = k_text_side;
  }
  return out;
}

void _draw_gauge_dial(Axes2D& ax, const std::string& title_text, std::span<const double> ticks,
                      std::span<const std::string> labels, const DialColorMap& color_map) {
  ax.clear();
  ax.set_xlim(-1.5, 1.5);
  ax.set_ylim(-1.5, 1.5);
  ax.set_facecolor("black");
  ax.add_patch(
      Patch::circle({0, 0}, 1.0, {.facecolor = "#222222", .edgecolor = "white", .linewidth = 2}));
  hub(ax);
  title(ax, title_text, 1.05);
  const std::size_t pairs = std::min(ticks.size(), labels.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    tick_mark(ax, ticks[i], 0.9, 1.0, 2);
    if (i + 1 < ticks.size()) {
      const auto it = color_map.find(int(i));
      const std::string color = it != color_map.end() ? it->second : "white";
      ax.add_patch(Patch::wedge({0, 0}, 0.85, ticks[i + 1], ticks[i], 0.1,
                                {.facecolor = color, .alpha = 0.7}));
    }
    label_at(ax, ticks[i], k_dial_label_radius, labels[i], 9);
  }
}

// --- The instruments ---

void draw_altimeter(Axes2D& ax, double altitude_m) {
  const double alt_ft = altitude_m * k_ft_per_m;
  const std::vector<double> major_ticks_angle = linspace(225, -45, 11);
  const std::vector<std::string> major_ticks_labels = whole_number_labels(0, 50, 11);
  _draw_gauge_dial(ax, "ALTIMETER", major_ticks_angle, major_ticks_labels, {});
  const double angle_10k = 225 - (alt_ft / 50000) * 270;
  const double angle_1k = 225 - (floored_mod(alt_ft, 10000) / 10000) * 360 * 10;
  needle(ax, angle_10k, 0.6, 0.08, "cyan");
  needle(ax, angle_1k, 0.9, 0.02, "cyan");
  readout(ax, text::grouped(alt_ft, 0) + " ft", 10);
}

void draw_airspeed_indicator(Axes2D& ax, double speed_ms) {
  const double speed_kts = speed_ms * k_kt_per_ms;
  const std::vector<double> ticks = linspace(225, -45, 10);
  const std::vector<std::string> labels = whole_number_labels(0, 450, 10);
  const DialColorMap color_map{{0, "green"},  {1, "green"},  {2, "green"}, {3, "green"},
                               {4, "yellow"}, {5, "yellow"}, {6, "red"}};
  _draw_gauge_dial(ax, "AIRSPEED", ticks, labels, color_map);
  const double angle = 225 - (speed_kts / 450) * 270;
  needle(ax, angle, 0.9, 0.03, "white", 0.08, 0.1);
  readout(ax, text::fixed(speed_kts, 0) + " kts", 10);
}

void draw_thrust_gauge(Axes2D& ax, double thrust_req, double thrust_avail) {
  const double percent = thrust_avail > 0 ? thrust_req / thrust_avail * 100 : 0.0;
  wipe(ax, -1.5, 1.5);
  title(ax, "THRUST", 1.05);
  const std::vector<double> ticks = linspace(180, 0, 11);
  const std::vector<double> values = linspace(0, 100, 11);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    tick_mark(ax, ticks[i], 0.9, 1.0, 1);
    if (std::fmod(values[i], 20.0) == 0)
      label_at(ax, ticks[i], k_half_dial_label_radius, text::fixed(values[i], 0), 8);
  }
  ax.add_patch(Patch::wedge({0, 0}, 1, 90, 180, 0.1, {.facecolor = "green", .alpha = 0.8}));
  ax.add_patch(Patch::wedge({0, 0}, 1, 45, 90, 0.1, {.facecolor = "yellow", .alpha = 0.8}));
  ax.add_patch(Patch::wedge({0, 0}, 1, 0, 45, 0.1, {.facecolor = "red", .alpha = 0.8}));
  needle(ax, half_dial(180 - percent * 1.8), 0.95, 0.03, "white");
  hub(ax);
  readout(ax, text::fixed(percent, 1) + " %", 12);
}

void draw_fuel_gauge(Axes2D& ax, double fuel_current, double fuel_initial) {
  const double percent = fuel_initial > 0 ? fuel_current / fuel_initial * 100 : 0.0;
  wipe(ax, -1.5, 1.5);
  title(ax, "FUEL QTY", 1.05);
  ax.add_patch(Patch::wedge({0, 0}, 1, 0, 180, 0.1, {.facecolor = "#555555"}));
  const figures::TextOptions mark{.ha = "center", .va = "center", .fontsize = 14, .weight = "bold"};
  figures::TextOptions empty = mark, full = mark, half = mark;
  empty.color = "red";
  full.color = "green";
  half.color = "white";
  half.fontsize = 10;
  half.weight = "normal";
  ax.text(-1.2, 0, "E", empty);
  ax.text(1.2, 0, "F", full);
  ax.text(0, 1.2, "1/2", half);
  needle(ax, half_dial(180 - percent * 1.8), 0.95, 0.03, "white");
  hub(ax);
  readout(ax, text::grouped(fuel_current, 0) + " kg", 11);
}

void draw_range_odometer(Axes2D& ax, double distance_km) {
  display_cell(ax, "DISTANCE");
  const double distance_nm = distance_km * k_nm_per_km;
  display_box(ax);
  // The figures end left of the units and shrink to the room between the box's edge and them.
  const std::string km = text::grouped(distance_km, 1), nm = text::grouped(distance_nm, 1);
  const double size = fitted_size(km.size() > nm.size() ? km : nm, 5.9, 20);
  display_figure(ax, 7.2, 6, km, size, "right");
  display_figure(ax, 7.2, 3.5, nm, size, "right");
  const figures::TextOptions unit{.ha = "left", .va = "center", .fontsize = 10, .color = "white"};
  ax.text(7.5, 6, "km", unit);
  ax.text(7.5, 3.5, "NM", unit);
}

void draw_fuel_flow_gauge(Axes2D& ax, double fuel_flow_kgs) {
  display_cell(ax, "FUEL FLOW");
  display_box(ax);
  const std::string flow = text::fixed(fuel_flow_kgs, 2);
  display_figure(ax, 5, 5, flow, fitted_size(flow, 7.4, 22));
  ax.text(5, 2.5, "kg/s \u2708 \u27aa",
          {.ha = "center", .va = "bottom", .fontsize = 10, .color = "white"});
}

void draw_overspeed_face(Axes2D& ax, double speed_kts) {
  ax.clear();
  ax.set_facecolor("black");
  ax.set_xlim(-1.5, 1.5);
  ax.set_ylim(-1.5, 1.5);
  ax.add_patch(
      Patch::circle({0, 0}, 1.0, {.facecolor = "#222222", .edgecolor = "red", .linewidth = 3}));
  ax.text(0, 0, fmt::format("{:.0f}", speed_kts),
          {.ha = "center", .va = "center", .fontsize = 20, .color = "cyan", .weight = "bold"});
  ax.text(0, -0.4, "KTS", {.ha = "center", .va = "center", .fontsize = 10, .color = "white"});
  title(ax, "AIRSPEED", 1.05);
}

}  // namespace orv::mission_gauges
