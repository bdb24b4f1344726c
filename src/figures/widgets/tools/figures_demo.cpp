// Demo of the figure toolkit: writes sample figures of every kind as PNG files.
// Usage: figures_demo [OUTPUT_FOLDER]   (default: the current folder)
#include "core/log.h"
#include "figures/figure.h"
#include "figures/render.h"
#include "figures/widgets/figure_window.h"

#include <QApplication>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace orv::figures;
using orv::Array;

namespace {

// Both ends are included: 15 points from 0.5 to 1.2 are 0.05 apart. `n` must be 0 or at least 2,
// because a single point would divide zero by zero.
std::vector<double> linspace(double a, double b, std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = a + (b - a) * double(i) / double(n - 1);
  return v;
}

// A made-up station property over altitude [km] x Mach.
Array station_grid(const std::vector<double>& alt, const std::vector<double>& mach, double scale,
                   double offset) {
  // Rows are altitudes and columns are Mach numbers, the layout of the meshgrid(mach, alt) arrays
  // it is plotted against.
  Array z({alt.size(), mach.size()}, NAN);
  for (std::size_t i = 0; i < alt.size(); ++i) {
    for (std::size_t j = 0; j < mach.size(); ++j) {
      const double m = mach[j], h = alt[i];
      // At Mach 1.2 the bracket is 0.35 + 0.55 + 0.1 = 1, at Mach 0.5 it is 0.35, and 12 km take
      // off 4.8 %. With scale 0.6 and offset 0.2, sea level runs from 0.41 to 0.8.
      z(i, j) = offset + scale *
                             (0.35 + 0.55 * (m - 0.5) / 0.7 + 0.1 * std::pow((m - 0.5) / 0.7, 2)) *
                             (1 - 0.004 * h);
    }
  }
  return z;
}

// The dial is a circle of radius 1 around the origin. The limits of 1.5 leave room for the labels
// at radius 1.15 and the box at the bottom.
void gauge(Axes2D& ax, double value_percent) {
  ax.set_facecolor("black");
  ax.set_xlim(-1.5, 1.5);
  ax.set_ylim(-1.5, 1.5);
  // Keeps the dial round in a panel that is not square.
  ax.set_aspect("equal");
  ax.set_xticks({});
  ax.set_yticks({});
  ax.set_spines_visible(false);
  ax.add_patch(
      Patch::circle({0, 0}, 1.0, {.facecolor = "#222222", .edgecolor = "white", .linewidth = 2}));
  // Seven colours for sectors 0 to 6; the last two sectors are white and do not index this array.
  const char* colours[] = {"green", "green", "green", "green", "yellow", "yellow", "red"};
  for (int i = 0; i < 10; ++i) {
    // Ticks start at the lower left, 225 degrees, and run clockwise to 225 - 270 = -45, labelled 0
    // to 450.
    const double a = 225.0 - 30.0 * i;
    const double r = a * std::numbers::pi / 180.0;
    ax.plot(std::vector<double>{0.9 * std::cos(r), std::cos(r)},
            std::vector<double>{0.9 * std::sin(r), std::sin(r)},
            {.color = "white", .linewidth = 2});
    // Ten ticks enclose nine sectors, so the last tick has none.
    if (i < 9) {
      // The smaller angle goes first although the ticks run clockwise: sector 0 spans 195 to 225
      // degrees.
      ax.add_patch(Patch::wedge({0, 0}, 0.85, a - 30.0, a, 0.1,
                                {.facecolor = i < 7 ? colours[i] : "white", .alpha = 0.7}));
    }
    ax.text(1.15 * std::cos(r), 1.15 * std::sin(r), std::to_string(50 * i),
            {.ha = "center", .va = "center", .fontsize = 9, .color = "white"});
  }
  // The same sweep as the ticks, 9 x 30 = 270 degrees: 0 % points to 225 and 100 % to -45.
  const double na = (225.0 - value_percent / 100.0 * 270.0) * std::numbers::pi / 180.0;
  ax.add_patch(Patch::arrow(0, 0, 0.9 * std::cos(na), 0.9 * std::sin(na), 0.03, 0.08, 0.1,
                            {.color = "white"}));
  ax.add_patch(Patch::circle({0, 0}, 0.1, {.facecolor = "white"}));
  ax.text(0, -1.35, "250 kts",
          {.ha = "center",
           .fontsize = 10,
           .color = "white",
           .bbox = TextBox{.facecolor = "black", .edgecolor = "white"}});
  ax.set_title("AIRSPEED", {.fontsize = 12, .color = "white", .y = 1.05});
}

// Reports a failure and returns false instead of throwing, so the figures after it are still
// written.
bool save(const Figure& fig, const std::string& path) {
  try {
    save_figure(fig, path);
    orv::log::out("wrote " + path + "\n");
    return true;
  } catch (const std::exception& e) {
    orv::log::err(path + ": " + e.what() + "\n");
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin on construction. The
  // offscreen plugin needs no display; a value the user has set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The slash is added here so that file names can simply be appended. Without an argument the
  // prefix is empty, which means the current folder.
  const std::string out = argc > 1 ? std::string(argv[1]) + "/" : std::string();
  bool ok = true;

  const auto mach = linspace(0.5, 1.2, 15);
  const auto alt = linspace(0.0, 12.0, 13);
  // Shared by the surfaces below, whose z arrays must have this same shape.
  auto [M, A] = meshgrid(mach, alt);

  // 1. Overview: surfaces with a hole and fixed colour limits, lines, contour, gauge.
  {
    Figure fig({.width = 15, .height = 9, .window_title = "Figure toolkit demo"});
    fig.suptitle("Figure toolkit demo", 14);
    for (int k = 0; k < 2; ++k) {
      Axes3D& ax = fig.add_subplot_3d(2, 3, k + 1);
      Array z = station_grid(alt, mach, k ? 60.0 : 0.6, k ? 40.0 : 0.2);
      if (k == 0) {
        // Blanks 16 grid points, 4 to 7 km by Mach 0.80 to 0.95, in the left surface.
        for (std::size_t i = 4; i < 8; ++i)
          for (std::size_t j = 6; j < 10; ++j) z(i, j) = NAN;
      }
      SurfaceOptions so{.cmap = k ? "viridis" : "jet",
                        .rstride = 1,
                        .cstride = 1,
                        .linewidth = 0,
                        .antialiased = false};
      // The right surface's values run from about 60 to 100, so the fixed limits leave both ends
      // of the colour map unused; the left one has no limits set.
      if (k) {
        so.vmin = 20;
        so.vmax = 120;
      }
      Surface3D& s = ax.plot_surface(M, A, z, so);
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("Altitude (km)");
      ax.set_zlabel(k ? "Thrust (kN)" : "M");
      ax.set_title(k ? "Fixed colour limits 20..120" : "Hole of NaN cells\n(May Choke)");
      ax.view_init(20, -120);
      if (k) fig.colorbar(s, ax, {.shrink = 0.5, .aspect = 5, .label = "Thrust (kN)"});
    }
    {
      Axes2D& ax = fig.add_subplot(2, 3, 3);
      std::vector<double> y1, y2;
      for (double m : mach) {
        y1.push_back(39 + 40 * (m - 0.5));
        y2.push_back(m > 0.66 && m < 0.74 ? NAN : 0.137 + 0.02 * (m - 0.5));
      }
      ax.plot(mach, y1, "o-", {.label = "Thrust"});
      // The same values again, so the dashed line lies on the first one.
      ax.plot(mach, std::vector<double>(y1.begin(), y1.end()),
              {.color = "C2", .linestyle = "--", .label = "Dashed"});
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("Thrust (kN)");
      ax.set_title("Lines with markers and a legend");
      ax.grid(true);
      ax.legend({.loc = "upper left"});
      // Axes coordinates are fractions of the panel, so the box stays in its corner whatever the
      // data limits are.
      ax.text(0.98, 0.05, "Req: 12.0 kN\nAvail: 15.5 kN",
              {.coords = Coords::Axes,
               .ha = "right",
               .fontsize = 9,
               .bbox = TextBox{.boxstyle = "round", .facecolor = "wheat", .alpha = 0.8}});
    }
    {
      Axes2D& ax = fig.add_subplot(2, 3, 4);
      std::vector<double> y2;
      // With Mach steps of 0.05 only the point at 0.70 falls inside this range, so the line has a
      // single gap.
      for (double m : mach) y2.push_back(m > 0.66 && m < 0.74 ? NAN : 0.137 + 0.02 * (m - 0.5));
      ax.plot(mach, y2, "o-", {.color = "red"});
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("TSFC (kg/N·h)");
      ax.set_title("Gap at a NaN value");
      ax.grid(true);
    }
    {
      Axes2D& ax = fig.add_subplot(2, 3, 5);
      // A grid of 40 x 40, finer than the 13 x 15 one of the surfaces, with its own mesh.
      const auto cm = linspace(0.5, 1.2, 40);
      const auto ca = linspace(0.0, 12.0, 40);
      auto [CM, CA] = meshgrid(cm, ca);
      Array t({ca.size(), cm.size()}, 0.0);
      // Runs from 0 at Mach 0.5 and 12 km to 57 + 40 = 97 at Mach 1.2 and sea level.
      for (std::size_t i = 0; i < ca.size(); ++i)
        for (std::size_t j = 0; j < cm.size(); ++j)
          t(i, j) = 95.0 * (cm[j] - 0.5) / 0.7 * 0.6 + 40.0 * (1 - ca[i] / 12.0);
      ContourSet& cs = ax.contourf(CM, CA, t, 20, {.cmap = "viridis"});
      fig.colorbar(cs, ax, {.label = "Available Thrust (kN)"});
      const std::vector<double> tm = {0.55, 0.7, 0.85}, th = {0.0, 10.0, 10.0};
      // The same points twice, wide white and then narrow red, give the red line a white edge of
      // (3 - 1) / 2 = 1 on each side. The label sits on the white line alone.
      ax.plot(tm, th, {.color = "white", .linewidth = 3, .label = "Mission Trace"});
      ax.plot(tm, th, {.color = "red", .linewidth = 1});
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("Altitude (km)");
      ax.set_title("Filled contour, 20 levels");
      ax.grid(true, {.color = "white", .alpha = 0.3});
      ax.legend();
    }
    Axes2D& g = fig.add_subplot(2, 3, 6);
    // 250 of 450 is 55.6 %, which turns the needle to 75 degrees, the tick labelled 250.
    gauge(g, 250.0 / 450.0 * 100.0);
    // Replaces the title that gauge() has set, so it has to follow that call.
    g.set_title("Gauge of patches");
    // Keeps the top 5 % of the figure free for the suptitle.
    fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
    // save() stands before `ok`, so it runs even after an earlier failure; the other way round, &&
    // would skip the remaining files.
    ok = save(fig, out + "demo_overview.png") && ok;
  }

  // 2. Station figure: a 2 x 3 grid of surfaces with two-line titles and pruned ticks.
  {
    Figure fig({.width = 12, .height = 7, .window_title = "Demo - Local Mach Number"});
    fig.suptitle("Example - Local Mach Number", 14);
    for (int k = 0; k < 6; ++k) {
      Axes3D& ax = fig.add_subplot_3d(2, 3, k + 1);
      // The offset lifts the surface from panel to panel, from 0.2 in the first to 0.95 in the
      // sixth.
      Array z = station_grid(alt, mach, 0.6, 0.15 * k + 0.2);
      if (k == 2) {
        // A hole like the one in the first figure but one row lower: 3 to 6 km, Mach 0.80 to 0.95.
        for (std::size_t i = 3; i < 7; ++i)
          for (std::size_t j = 6; j < 10; ++j) z(i, j) = NAN;
      }
      ax.plot_surface(
          M, A, z,
          {.cmap = "jet", .rstride = 1, .cstride = 1, .linewidth = 0, .antialiased = false});
      ax.set_xlabel("M");
      ax.set_ylabel("Alt (km)");
      ax.set_zlabel("M");
      ax.view_init(20, -120);
      ax.set_title(k == 1 ? "St1 Example\n(May Choke)" : "St" + std::to_string(k) + " Example",
                   {.fontsize = 9});
      ax.tick_params({.axis = "both", .labelsize = 8});
      ax.tick_params({.axis = "z", .labelsize = 8});
      // Few ticks, with those at both ends dropped, keep the labels of neighbouring axes apart at
      // the corners of these small boxes.
      for (Axis* a : {&ax.xaxis, &ax.yaxis, &ax.zaxis})
        a->set_major_locator(MaxNLocator(3, Prune::Both));
    }
    fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
    ok = save(fig, out + "demo_surfaces.png") && ok;
  }

  // 3. Performance figure: two surfaces with colour bars, the right one with fixed limits.
  {
    Figure fig({.width = 10, .height = 5, .window_title = "Demo - Engine Performance"});
    fig.suptitle("Example - Engine Performance", 14);
    for (int k = 0; k < 2; ++k) {
      Axes3D& ax = fig.add_subplot_3d(1, 2, k + 1);
      Array z({alt.size(), mach.size()}, NAN);
      for (std::size_t i = 0; i < alt.size(); ++i)
        for (std::size_t j = 0; j < mach.size(); ++j) {
          const double m = mach[j], h = alt[i];
          // The left surface runs from 30 * 0.4 = 12 at Mach 0.5 and 12 km to 110 at Mach 1.2 and
          // sea level; the right one from 0.113 to 0.155 between the same corners.
          z(i, j) = k ? 0.125 + 0.03 * (m - 0.5) / 0.7 - 0.001 * h
                      : (30 + 80 * std::pow((m - 0.5) / 0.7, 2)) * (1 - 0.05 * h);
        }
      SurfaceOptions so{.cmap = k ? "magma" : "viridis",
                        .rstride = 1,
                        .cstride = 1,
                        .linewidth = 0,
                        .antialiased = false};
      // The right surface's lowest values, from 0.113, lie under vmin, and its highest, 0.155,
      // stays below vmax.
      if (k) {
        so.vmin = 0.119;
        so.vmax = 0.165;
      }
      Surface3D& s = ax.plot_surface(M, A, z, so);
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("Altitude (km)");
      if (k) ax.set_zlabel("Thrust (kN)");
      ax.set_title(k ? "TSFC" : "Total Thrust");
      ax.view_init(20, -120);
      fig.colorbar(s, ax, {.shrink = 0.5, .aspect = 5, .label = k ? "TSFC (kg/N.h)" : ""});
    }
    fig.tight_layout();
    ok = save(fig, out + "demo_performance.png") && ok;
  }

  // 4. Lines figure and 5. contour figure like the look targets.
  {
    Figure fig({.width = 10, .height = 5});
    fig.suptitle("Example - Single Altitude", 14);
    Axes2D& a1 = fig.add_subplot(1, 2, 1);
    Axes2D& a2 = fig.add_subplot(1, 2, 2);
    const auto m = linspace(0.5, 1.2, 15);
    std::vector<double> t, s;
    for (std::size_t i = 0; i < m.size(); ++i) {
      t.push_back(39 + 2.0 * double(i));
      // The gap is chosen by index, not by comparing Mach numbers: point 3 is Mach 0.65.
      s.push_back(i == 3 ? NAN : 0.137 + 0.001 * double(i));
    }
    a1.plot(m, t, "o-");
    a1.set_xlabel("Mach Number");
    a1.set_ylabel("Thrust (kN)");
    a1.set_title("Total Thrust");
    a1.grid(true);
    a2.plot(m, s, "o-", {.color = "red"});
    a2.set_xlabel("Mach Number");
    a2.set_ylabel("TSFC (kg/N.h)");
    a2.set_title("TSFC");
    a2.grid(true);
    fig.tight_layout();
    ok = save(fig, out + "demo_lines.png") && ok;
  }
  {
    Figure fig({.width = 8, .height = 6});
    Axes2D& ax = fig.add_subplot(1, 1, 1);
    const auto cm = linspace(0.5, 1.2, 30);
    const auto ca = linspace(0.0, 12.0, 30);
    auto [CM, CA] = meshgrid(cm, ca);
    Array t({ca.size(), cm.size()}, 0.0);
    // Runs from -10 at Mach 0.5 and 12 km to 66.5 + 55 - 10 = 111.5 at Mach 1.2 and sea level, so
    // some levels lie below zero.
    for (std::size_t i = 0; i < ca.size(); ++i)
      for (std::size_t j = 0; j < cm.size(); ++j)
        t(i, j) = 95.0 * ((cm[j] - 0.5) / 0.7) * 0.7 + 55 * (1 - ca[i] / 12.0) - 10;
    ContourSet& cs = ax.contourf(CM, CA, t, 20, {.cmap = "viridis"});
    fig.colorbar(cs, ax, {.label = "Available Thrust (kN)"});
    // A climb from sea level at Mach 0.55 to 10 km at Mach 0.695, then level flight to Mach 0.85.
    const std::vector<double> tm = {0.55, 0.695, 0.85}, th = {0.0, 10.0, 10.0};
    ax.plot(tm, th, {.color = "white", .linewidth = 3});
    ax.plot(tm, th, {.color = "red", .linewidth = 1});
    ax.set_xlabel("Mach Number");
    ax.set_ylabel("Altitude (km)");
    ax.set_title("Flight Envelope");
    fig.tight_layout();
    ok = save(fig, out + "demo_contour.png") && ok;
  }

  // 6. Gauge strip: six cells on a dark panel.
  {
    Figure fig({.width = 16, .height = 2.8, .facecolor = "#333333"});
    GridSpec gs = fig.add_gridspec(1, 6, {.wspace = 0.1});
    for (int k = 0; k < 6; ++k) {
      Axes2D& ax = fig.add_subplot(gs(0, k));
      // gauge() makes these settings itself; the two text cells on the right depend on them.
      ax.set_xticks({});
      ax.set_yticks({});
      ax.set_spines_visible(false);
      if (k < 4) {
        // The needles stand at 15, 35, 55 and 75 %; the first gives 225 - 40.5 = 184.5 degrees.
        gauge(ax, 20.0 * k + 15);
      } else {
        ax.set_facecolor("black");
        // The text cells use a plain 0 to 10 square: the box from (1, 2), 8 wide and 6 high, ends
        // at (9, 8) and has its centre at (5, 5).
        ax.set_xlim(0, 10);
        ax.set_ylim(0, 10);
        ax.add_patch(Patch::rectangle(
            {1, 2}, 8, 6, {.facecolor = "#222222", .edgecolor = "white", .linewidth = 2}));
        // Cell 4 holds two lines of text, so its first sits above the centre at 6; cell 5 has one
        // large value at the centre.
        ax.text(5, k == 4 ? 6 : 5, k == 4 ? "3,000.0" : "0.12",
                {.ha = "center",
                 .va = "center",
                 .fontsize = k == 4 ? 20.0 : 22.0,
                 .color = "cyan",
                 .weight = "bold",
                 .family = "monospace"});
        // The same distance in nautical miles: 3,000 / 1.852 = 1,619.9. Both are fixed texts.
        if (k == 4) {
          ax.text(5, 3.5, "1,619.9",
                  {.ha = "center",
                   .va = "center",
                   .fontsize = 20,
                   .color = "cyan",
                   .weight = "bold",
                   .family = "monospace"});
          ax.text(8.5, 6, "km", {.ha = "right", .va = "center", .fontsize = 10, .color = "white"});
          ax.text(8.5, 3.5, "NM",
                  {.ha = "right", .va = "center", .fontsize = 10, .color = "white"});
        } else {
          ax.text(5, 2.5, "kg/s \u2708 \u27aa",
                  {.ha = "center", .va = "bottom", .fontsize = 10, .color = "white"});
        }
        ax.set_title(k == 4 ? "DISTANCE" : "FUEL FLOW",
                     {.fontsize = 12, .color = "white", .y = 0.9});
      }
    }
    ok = save(fig, out + "demo_gauges.png") && ok;
  }

  // 7. Live mission plots: four panels sharing the time axis, legend and text boxes.
  {
    Figure fig({.width = 10, .height = 6});
    auto axs = fig.subplots(4, 1, {.sharex = true});
    const auto t = linspace(0, 2.5, 200);
    std::vector<double> alt_m, vel, req, avail, fuel;
    for (double h : t) {
      // Climb, level flight and descent meet without a step: 25000 * 0.4 = 10000 m, held until 2.0
      // h, then down to 10000 - 20000 * 0.5 = 0 at 2.5 h.
      alt_m.push_back(h < 0.4 ? 25000 * h : (h < 2.0 ? 10000 : 10000 - 20000 * (h - 2.0)));
      vel.push_back(h < 0.4 ? 100 + 300 * h : (h < 2.0 ? 230 : 230 - 200 * (h - 2.0)));
      req.push_back(h < 0.4 ? 90 : 40 + 5 * std::sin(6 * h));
      // Falls from 120 to 100 during the first hour and stays there.
      avail.push_back(120 - 20 * std::min(h, 1.0));
      // Ends at 22500 - 7000 * 2.5 = 5000, the amount named in the text box below.
      fuel.push_back(22500 - 7000 * h);
    }
    axs[0]->plot(t, alt_m, {.color = "blue"});
    axs[0]->set_title("Live Mission Profile");
    axs[0]->set_ylabel("Altitude (m)");
    axs[1]->plot(t, vel, {.color = "green"});
    axs[1]->set_ylabel("Velocity (m/s)");
    axs[2]->plot(t, req, {.color = "blue", .label = "Required"});
    axs[2]->plot(t, avail, {.color = "green", .linestyle = "--", .label = "Available"});
    // A line of one point with no line style, so just its marker shows, on the last value of the
    // required thrust.
    axs[2]->plot(std::vector<double>{t.back()}, std::vector<double>{req.back()},
                 {.color = "orange",
                  .linestyle = "none",
                  .marker = "o",
                  .markersize = 8,
                  .markeredgecolor = "black"});
    axs[2]->set_ylabel("Thrust (kN)");
    axs[2]->legend({.loc = "upper right"});
    axs[2]->text(0.02, 0.95, "Req: 40.3 kN\nAvail: 100.0 kN\nActual: 40.3 kN",
                 {.coords = Coords::Axes,
                  .va = "top",
                  .fontsize = 9,
                  .bbox = TextBox{.boxstyle = "round", .facecolor = "wheat", .alpha = 0.8}});
    axs[3]->plot(t, fuel, {.color = "red"});
    axs[3]->set_ylabel("Fuel Remaining (kg)");
    axs[3]->set_xlabel("Time (hours)");
    axs[3]->text(0.98, 0.95, "Remaining Fuel:\n5,000 kg",
                 {.coords = Coords::Axes,
                  .ha = "right",
                  .va = "top",
                  .fontsize = 9,
                  .bbox = TextBox{.boxstyle = "round", .facecolor = "wheat", .alpha = 0.8}});
    for (auto* a : axs) a->grid(true);
    fig.tight_layout();
    ok = save(fig, out + "demo_mission.png") && ok;

    // A window showing the same kind of figure, as the user sees it.
    auto shared = std::make_shared<Figure>(
        FigureOptions{.width = 10, .height = 5, .window_title = "Demo window"});
    Axes3D& a3 = shared->add_subplot_3d(1, 2, 1);
    auto [WM, WA] = meshgrid(mach, alt);
    Surface3D& ws =
        a3.plot_surface(WM, WA, station_grid(alt, mach, 60.0, 30.0),
                        {.cmap = "viridis", .rstride = 1, .cstride = 1, .antialiased = false});
    shared->colorbar(ws, a3, {.shrink = 0.5, .aspect = 5, .label = "Thrust (kN)"});
    a3.set_xlabel("Flight Mach");
    a3.set_ylabel("Altitude (km)");
    a3.set_zlabel("Total Thrust (kN)");
    a3.set_title("Total Thrust");
    a3.view_init(20, -120);
    Axes2D& a2 = shared->add_subplot(1, 2, 2);
    a2.plot(t, fuel, {.color = "red"});
    a2.set_xlabel("Time (hours)");
    a2.set_ylabel("Fuel Remaining (kg)");
    a2.grid(true);
    shared->tight_layout();
    // `shared` is copied into the call, so the figure is owned both here and by the window. The
    // registry needs the QApplication made at the start of main().
    FigureWindow& win = FigureRegistry::instance().add(shared);
    win.show();
    // Paints the window with its toolbar into an image straight away, which matters because main()
    // runs no event loop to deliver paints.
    const QImage shot = win.grab().toImage();
    ok = shot.save(QString::fromStdString(out + "demo_window.png")) && ok;
    orv::log::out("wrote " + out + "demo_window.png\n");
    FigureRegistry::instance().close_all();
  }

  // 8. Nozzle: a 2-D profile in the dark style and a 3-D surface of revolution with equal spans.
  {
    const std::size_t n = 200;
    std::vector<double> x(n), y(n), ym(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = 1.5 * double(i) / double(n - 1);
      const double f = x[i] / 1.5;
      // The wall narrows from radius 0.5 along a quarter sine to 0.3 at 30 % of the length, then
      // widens in a straight line back to 0.5. Both pieces give 0.3 where they meet.
      y[i] = f < 0.3 ? 0.5 - 0.2 * std::sin(f / 0.3 * std::numbers::pi / 2)
                     : 0.3 + 0.2 * (f - 0.3) / 0.7;
      // The lower wall mirrors the upper one about the axis.
      ym[i] = -y[i];
    }
    // The style is shared state and not an argument of the figure, so it is switched just around
    // the construction of fig2 and set back before fig3 is made.
    use_style("dark_background");
    Figure fig2({.width = 8, .height = 4, .window_title = "Nozzle 2D Profile (Core)"});
    use_style("default");
    Axes2D& ax = fig2.add_subplot(111);
    ax.plot(x, y, "c-");
    ax.plot(x, ym, "c-");
    ax.axhline(0, {.color = "gray", .linewidth = 0.5, .linestyle = "--"});
    // One metre is as long across as along, so the profile shows its true shape.
    ax.set_aspect("equal");
    ax.set_title("Core Nozzle 2D Profile");
    ax.set_xlabel("Axial Distance (m)");
    ax.set_ylabel("Radius (m)");
    ax.grid(true, {.color = "gray", .linestyle = ":", .linewidth = 0.5});
    fig2.tight_layout();
    ok = save(fig2, out + "demo_nozzle_2d.png") && ok;

    Figure fig3({.width = 8, .height = 6, .window_title = "Nozzle 3D Surface (Core)"});
    Axes3D& a3 = fig3.add_subplot_3d(111);
    const std::size_t m = 50;
    Array X({m, n}, 0.0), Y({m, n}, 0.0), Z({m, n}, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
      // Dividing by m - 1 makes the last row repeat the first angle, 0 and then 2 pi, which closes
      // the surface; dividing by m would leave one strip open.
      const double th = 2 * std::numbers::pi * double(k) / double(m - 1);
      for (std::size_t j = 0; j < n; ++j) {
        // Rows are angles and columns are axial stations; each column is a circle with the
        // profile's radius at that station.
        X(k, j) = x[j];
        Y(k, j) = std::cos(th) * y[j];
        Z(k, j) = std::sin(th) * y[j];
      }
    }
    a3.plot_surface(X, Y, Z, {.cmap = "viridis", .rstride = 1, .cstride = 1, .antialiased = true});
    a3.set_title("Core Nozzle 3D Surface");
    a3.set_xlabel("Axial (m)");
    a3.set_ylabel("Y (m)");
    a3.set_zlabel("Z (m)");
    // The nozzle is 1.5 long and 1.0 across; without equal spans the box would stretch its width.
    a3.set_equal_spans();
    fig3.tight_layout();
    ok = save(fig3, out + "demo_nozzle_3d.png") && ok;
  }

  // 9. 3-D scatter coloured by value, a 3-D trajectory, and "No Data" panels.
  {
    Figure fig({.width = 15, .height = 4.5});
    Axes3D& a1 = fig.add_subplot_3d(1, 3, 1);
    std::vector<double> sx, sy, sz;
    for (int i = 0; i < 300; ++i) {
      // Three turns of a widening spiral: the radius grows from 1 to just under 2 while z rises
      // from 0 to 9.97.
      const double u = i / 300.0 * 6 * std::numbers::pi;
      sx.push_back(std::cos(u) * (1 + i / 300.0));
      sy.push_back(std::sin(u) * (1 + i / 300.0));
      sz.push_back(i / 30.0);
    }
    // The heights also serve as colour values, so low points are blue and high ones red, and the
    // colour bar reads as z.
    Scatter& sc =
        a1.scatter(sx, sy, sz, {.c = sz, .cmap = two_colour_map("custom_cmap", "blue", "red")});
    fig.colorbar(sc, a1, {.shrink = 0.6, .aspect = 10, .label = "Value of Z"});
    a1.set_xlabel("X-Axis");
    a1.set_ylabel("Y-Axis");
    a1.set_zlabel("Z-Axis");
    a1.set_title("3D scatter");
    Axes3D& a2 = fig.add_subplot_3d(1, 3, 2);
    std::vector<double> dist, hours, height;
    // 101 points, so the last one is exactly 2.5 h, at 800 * 2.5 = 2000 km.
    for (int i = 0; i <= 100; ++i) {
      hours.push_back(2.5 * i / 100.0);
      dist.push_back(800.0 * hours.back());
      // Reaches 10000 m at 0.4 h without a step and stays level; unlike the mission plots, it has
      // no descent.
      height.push_back(hours.back() < 0.4 ? 25000 * hours.back() : 10000);
    }
    a2.plot(dist, hours, height, {.color = "blue", .linewidth = 2});
    a2.view_init(30, -60);
    a2.set_title("3D Mission Trajectory");
    a2.set_xlabel("Distance (km)");
    a2.set_ylabel("Time (hours)");
    a2.set_zlabel("Altitude (m)");
    Axes3D& a3 = fig.add_subplot_3d(1, 3, 3);
    a3.set_title("TSFC (No Valid Data)");
    // Placed by fractions of the panel, so the text is centred although the panel has no data to
    // set its limits.
    a3.text(0.5, 0.5, "No Data", {.coords = Coords::Axes, .ha = "center", .va = "center"});
    fig.tight_layout();
    ok = save(fig, out + "demo_scatter.png") && ok;
  }
  // One failed file makes the exit code 1, even when the others were written.
  return ok ? 0 : 1;
}
