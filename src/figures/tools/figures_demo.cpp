// Demo of the figure toolkit: writes sample figures of every kind as PNG files.
// Usage: figures_demo [OUTPUT_FOLDER]   (default: the current folder)
#include "figures/figure.h"
#include "figures/render.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using namespace orv::figures;
using orv::Array;

namespace {

// Both ends are included, so n must be at least 2 or the division is 0 / 0. From 0.5 to 1.2 with
// 15 values the spacing is 0.05.
std::vector<double> linspace(double a, double b, std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = a + (b - a) * double(i) / double(n - 1);
  return v;
}

// A made-up station property over altitude [km] x Mach.
Array station_grid(const std::vector<double>& alt, const std::vector<double>& mach, double scale, double offset) {
  // Rows are altitudes and columns Mach numbers. With scale 0.6 and offset 0.2 the ground row runs
  // from 0.41 at Mach 0.5 to 0.8 at Mach 1.2; at 12 km the scaled part shrinks by 4.8 percent.
  Array z({alt.size(), mach.size()}, NAN);
  for (std::size_t i = 0; i < alt.size(); ++i) {
    for (std::size_t j = 0; j < mach.size(); ++j) {
      const double m = mach[j], h = alt[i];
      z(i, j) = offset + scale * (0.35 + 0.55 * (m - 0.5) / 0.7 + 0.1 * std::pow((m - 0.5) / 0.7, 2)) * (1 - 0.004 * h);
    }
  }
  return z;
}

void gauge(Axes2D& ax, double value_percent) {
  ax.set_facecolor("black");
  // The dial has radius 1; the rest of the range holds the numbers at radius 1.15 and the caption
  // at y = -1.35.
  ax.set_xlim(-1.5, 1.5);
  ax.set_ylim(-1.5, 1.5);
  ax.set_aspect("equal");
  ax.set_xticks({});
  ax.set_yticks({});
  ax.set_spines_visible(false);
  ax.add_patch(Patch::circle({0, 0}, 1.0, {.facecolor = "#222222", .edgecolor = "white", .linewidth = 2}));
  const char* colours[] = {"green", "green", "green", "green", "yellow", "yellow", "red"};
  // Ten marks run clockwise from 225 to -45 degrees, 30 apart, labelled 0 to 450. They enclose
  // nine segments, hence i < 9 below; colours has seven entries, so the last two segments are
  // white.
  for (int i = 0; i < 10; ++i) {
    const double a = 225.0 - 30.0 * i;
    const double r = a * std::numbers::pi / 180.0;
    ax.plot(std::vector<double>{0.9 * std::cos(r), std::cos(r)}, std::vector<double>{0.9 * std::sin(r), std::sin(r)},
            {.color = "white", .linewidth = 2});
    if (i < 9) {
      ax.add_patch(Patch::wedge({0, 0}, 0.85, a - 30.0, a, 0.1,
                                {.facecolor = i < 7 ? colours[i] : "white", .alpha = 0.7}));
    }
    ax.text(1.15 * std::cos(r), 1.15 * std::sin(r), std::to_string(50 * i),
            {.ha = "center", .va = "center", .fontsize = 9, .color = "white"});
  }
  // Maps 0 to 100 percent onto the 270 degrees of the scale, without clamping. 250 of 450 is 55.6
  // percent, which turns the needle to 75 degrees, the angle of the mark labelled 250.
  const double na = (225.0 - value_percent / 100.0 * 270.0) * std::numbers::pi / 180.0;
  ax.add_patch(Patch::arrow(0, 0, 0.9 * std::cos(na), 0.9 * std::sin(na), 0.03, 0.08, 0.1, {.color = "white"}));
  ax.add_patch(Patch::circle({0, 0}, 0.1, {.facecolor = "white"}));
  ax.text(0, -1.35, "250 kts", {.ha = "center", .fontsize = 10, .color = "white",
                                .bbox = TextBox{.facecolor = "black", .edgecolor = "white"}});
  ax.set_title("AIRSPEED", {.fontsize = 12, .color = "white", .y = 1.05});
}

// Reports a failure and returns false instead of letting the exception out, so main can go on with
// the remaining figures.
bool save(const Figure& fig, const std::string& path) {
  try {
    save_figure(fig, path);
    std::printf("wrote %s\n", path.c_str());
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to precede QGuiApplication, which picks its platform plugin while it is constructed. The
  // offscreen platform needs no display; a value already set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Read after the application exists, because Qt removes the options it recognises from argc and
  // argv.
  const std::string out = argc > 1 ? std::string(argv[1]) + "/" : std::string();
  bool ok = true;

  // The spacing is 0.05 in Mach and 1 km in altitude. The index ranges of the holes below rely on
  // these counts.
  const auto mach = linspace(0.5, 1.2, 15);
  const auto alt = linspace(0.0, 12.0, 13);
  auto [M, A] = meshgrid(mach, alt);

  // 1. Overview: surfaces with a hole and fixed colour limits, lines, contour, gauge.
  {
    Figure fig({.width = 15, .height = 9, .window_title = "Figure toolkit demo"});
    fig.suptitle("Figure toolkit demo", 14);
    for (int k = 0; k < 2; ++k) {
      Axes3D& ax = fig.add_subplot_3d(2, 3, k + 1);
      Array z = station_grid(alt, mach, k ? 60.0 : 0.6, k ? 40.0 : 0.2);
      if (k == 0) {
        // Blanks the points at 4 to 7 km and Mach 0.80 to 0.95.
        for (std::size_t i = 4; i < 8; ++i)
          for (std::size_t j = 6; j < 10; ++j) z(i, j) = NAN;
      }
      SurfaceOptions so{.cmap = k ? "viridis" : "jet", .rstride = 1, .cstride = 1, .linewidth = 0, .antialiased = false};
      // The values run from about 60 to 100, so these limits leave them only the middle of the
      // colour map, from about 0.4 to 0.8 of its length.
      if (k) {
        so.vmin = 20;
        so.vmax = 120;
      }
      // Held by reference because the colour bar must describe this very surface.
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
      ax.plot(mach, std::vector<double>(y1.begin(), y1.end()), {.color = "C2", .linestyle = "--", .label = "Dashed"});
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("Thrust (kN)");
      ax.set_title("Lines with markers and a legend");
      ax.grid(true);
      ax.legend({.loc = "upper left"});
      ax.text(0.98, 0.05, "Req: 12.0 kN\nAvail: 15.5 kN", {.coords = Coords::Axes, .ha = "right", .fontsize = 9,
                                                         .bbox = TextBox{.boxstyle = "round", .facecolor = "wheat", .alpha = 0.8}});
    }
    {
      Axes2D& ax = fig.add_subplot(2, 3, 4);
      std::vector<double> y2;
      // Only Mach 0.70 falls in the window. A window is used since the computed value need not
      // equal 0.7 exactly.
      for (double m : mach) y2.push_back(m > 0.66 && m < 0.74 ? NAN : 0.137 + 0.02 * (m - 0.5));
      ax.plot(mach, y2, "o-", {.color = "red"});
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("TSFC (kg/N·h)");
      ax.set_title("Gap at a NaN value");
      ax.grid(true);
    }
    {
      Axes2D& ax = fig.add_subplot(2, 3, 5);
      const auto cm = linspace(0.5, 1.2, 40);
      const auto ca = linspace(0.0, 12.0, 40);
      auto [CM, CA] = meshgrid(cm, ca);
      // The field runs from 0 at Mach 0.5 and 12 km to 97 at Mach 1.2 on the ground.
      Array t({ca.size(), cm.size()}, 0.0);
      for (std::size_t i = 0; i < ca.size(); ++i)
        for (std::size_t j = 0; j < cm.size(); ++j) t(i, j) = 95.0 * (cm[j] - 0.5) / 0.7 * 0.6 + 40.0 * (1 - ca[i] / 12.0);
      ContourSet& cs = ax.contourf(CM, CA, t, 20, {.cmap = "viridis"});
      fig.colorbar(cs, ax, {.label = "Available Thrust (kN)"});
      const std::vector<double> tm = {0.55, 0.7, 0.85}, th = {0.0, 10.0, 10.0};
      // The same path is added twice, wide white and then thin red, which gives the red line a
      // white edge. Only the first has a label, so the legend names the path once.
      ax.plot(tm, th, {.color = "white", .linewidth = 3, .label = "Mission Trace"});
      ax.plot(tm, th, {.color = "red", .linewidth = 1});
      ax.set_xlabel("Mach Number");
      ax.set_ylabel("Altitude (km)");
      ax.set_title("Filled contour, 20 levels");
      ax.grid(true, {.color = "white", .alpha = 0.3});
      ax.legend();
    }
    gauge(fig.add_subplot(2, 3, 6), 250.0 / 450.0 * 100.0);
    // Keeps the panels out of the top 5 percent, where the figure title stands, and the bottom 3
    // percent.
    fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
    // save stands left of && so that it runs even after an earlier figure failed, while ok stays
    // false once it is false.
    ok = save(fig, out + "demo_overview.png") && ok;
  }

  // 2. Station figure: a 2 x 3 grid of surfaces with two-line titles and pruned ticks.
  {
    Figure fig({.width = 12, .height = 7, .window_title = "Demo - Local Mach Number"});
    fig.suptitle("Example - Local Mach Number", 14);
    for (int k = 0; k < 6; ++k) {
      Axes3D& ax = fig.add_subplot_3d(2, 3, k + 1);
      // The offset rises by 0.15 per panel, from 0.2 to 0.95, so the surfaces share a shape but
      // differ in level.
      Array z = station_grid(alt, mach, 0.6, 0.15 * k + 0.2);
      if (k == 2) {
        for (std::size_t i = 3; i < 7; ++i)
          for (std::size_t j = 6; j < 10; ++j) z(i, j) = NAN;
      }
      ax.plot_surface(M, A, z, {.cmap = "jet", .rstride = 1, .cstride = 1, .linewidth = 0, .antialiased = false});
      ax.set_xlabel("M");
      ax.set_ylabel("Alt (km)");
      ax.set_zlabel("M");
      ax.view_init(20, -120);
      ax.set_title(k == 1 ? "St1 Example\n(May Choke)" : "St" + std::to_string(k) + " Example", {.fontsize = 9});
      ax.tick_params({.axis = "both", .labelsize = 8});
      ax.tick_params({.axis = "z", .labelsize = 8});
      // With three intervals over exactly 0.5 to 1.2 and no widened step, the raw ticks are 0.5,
      // 0.75, 1 and 1.25; pruning both ends leaves 0.75 and 1. This keeps labels sparse in the
      // small panels.
      for (Axis* a : {&ax.xaxis, &ax.yaxis, &ax.zaxis}) a->set_major_locator(MaxNLocator(3, Prune::Both));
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
      // The left surface spans 30 to 110 on the ground and 12 to 44 at 12 km; the right one lies
      // between 0.113 and 0.155.
      for (std::size_t i = 0; i < alt.size(); ++i)
        for (std::size_t j = 0; j < mach.size(); ++j) {
          const double m = mach[j], h = alt[i];
          z(i, j) = k ? 0.125 + 0.03 * (m - 0.5) / 0.7 - 0.001 * h : (30 + 80 * std::pow((m - 0.5) / 0.7, 2)) * (1 - 0.05 * h);
        }
      SurfaceOptions so{.cmap = k ? "magma" : "viridis", .rstride = 1, .cstride = 1, .linewidth = 0, .antialiased = false};
      // The lower limit is above the smallest value, 0.113, so the corner of low Mach and high
      // altitude falls outside the colour range.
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
    // Index 3 is Mach 0.65; its NaN tests the gap in the right-hand line, while the left one rises
    // evenly from 39 to 67.
    for (std::size_t i = 0; i < m.size(); ++i) {
      t.push_back(39 + 2.0 * double(i));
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
    // The values run from -10 at Mach 0.5 and 12 km to 111.5 at Mach 1.2 on the ground, so the
    // contour levels have to span zero.
    Array t({ca.size(), cm.size()}, 0.0);
    for (std::size_t i = 0; i < ca.size(); ++i)
      for (std::size_t j = 0; j < cm.size(); ++j) t(i, j) = 95.0 * ((cm[j] - 0.5) / 0.7) * 0.7 + 55 * (1 - ca[i] / 12.0) - 10;
    ContourSet& cs = ax.contourf(CM, CA, t, 20, {.cmap = "viridis"});
    fig.colorbar(cs, ax, {.label = "Available Thrust (kN)"});
    const std::vector<double> tm = {0.55, 0.695, 0.85}, th = {0.0, 10.0, 10.0};
    ax.plot(tm, th, {.color = "white", .linewidth = 3});
    ax.plot(tm, th, {.color = "red", .linewidth = 1});
    ax.set_xlabel("Mach Number");
    ax.set_ylabel("Altitude (km)");
    ax.set_title("Flight Envelope");
    fig.tight_layout();
    ok = save(fig, out + "demo_contour.png") && ok;
  }
  // One failed file is enough for exit status 1, although the others have still been attempted.
  return ok ? 0 : 1;
}
