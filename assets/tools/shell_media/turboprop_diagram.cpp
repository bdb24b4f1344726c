// The turboprop diagram of the analysis window: a side cut through propeller, reduction
// gearbox and gas generator, drawn in the turbojet diagram's colours and scale.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 800, kH = 400;
constexpr double kAxis = kH / 2;  // engine centreline
constexpr int kFrames = 16;
constexpr int kBlades = 4;
constexpr double kPropX = 78;        // propeller disc
constexpr double kPropRadius = 128;  // blade tip

const QColor kBackground("#262626");  // matches the diagram box
const QColor kCasing("#5A6270"), kCasingEdge("#8A94A3"), kColdDuct("#1B2A3A");
const QColor kSpool("#6E7785"), kRotor("#A9C2D9"), kStator("#6F8AA3");
const QColor kFlameCore("#FFD34D"), kFlame("#FF8C1A"), kFlameEdge("#D9401A");
const QColor kTurbineBlade("#E0A070"), kHotDuct("#3A221C"), kLiner("#9A8C7A");
const QColor kExhaust("#FFB347"), kExhaustDim("#B8652E"), kExhaustFaint("#703A22");
const QColor kAir("#7FC8FF"), kSlipstream("#4F7FA6"), kText("#D0D6DE");
const QColor kStationLine("#50606E"), kAccent("#3B8ED0"), kGear("#8C96A5");
const QColor kBladeFront("#C9D3DE"), kBladeBack("#59636F");

// Radius [px] of a wall along the engine, as (x, distance from the centreline) corners.
using Wall = std::vector<std::pair<double, double>>;
const Wall kCasingWall = {{150, 70}, {180, 74}, {232, 74}, {380, 56}, {392, 72},
                          {482, 72}, {494, 60}, {590, 66}, {690, 44}};
const Wall kHubWall = {{48, 0},   {70, 24},  {110, 36}, {232, 36}, {380, 44},
                       {392, 34}, {482, 34}, {494, 40}, {590, 40}, {660, 0}};
const std::vector<std::pair<const char*, double>> kStations = {
    {"0", 22}, {"1", 232}, {"3", 386}, {"4", 488}, {"5", 592}};
struct Name {
  const char* text;
  double x, top;  // names alternate between two rows so that neighbours never touch
};
const std::vector<Name> kNames = {{"PROPELLER", kPropX, 22}, {"GEARBOX", 172, 50},
                                  {"COMPRESSOR", 306, 22},   {"COMBUSTOR", 437, 50},
                                  {"TURBINE", 542, 22},      {"NOZZLE", 640, 50}};

double radius(const Wall& wall, double x) {
  if (x <= wall.front().first) return wall.front().second;
  for (std::size_t i = 1; i < wall.size(); ++i) {
    const auto [x0, r0] = wall[i - 1];
    const auto [x1, r1] = wall[i];
    if (x <= x1) return r0 + (r1 - r0) * (x - x0) / (x1 - x0);
  }
  return wall.back().second;
}

// The wall above (sign -1) or below (+1) the centreline, `grow` px further out.
QPolygonF outline(const Wall& wall, double sign, double grow = 0) {
  QPolygonF out;
  for (const auto& [x, r] : wall) out << QPointF(x, kAxis + sign * (r + grow));
  return out;
}

QColor mix_colour(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

void fill(QPainter& p, double x0, double y0, double x1, double y1, const QColor& c) {
  p.fillRect(QRectF(x0, y0, x1 - x0, y1 - y0), c);
}

// Calls `draw(sign, inner_radius, outer_radius, top_y, bottom_y)` for the gas path at `x`.
template <typename Draw>
void across_gas_path(double x, Draw draw) {
  const double r_in = radius(kHubWall, x), r_out = radius(kCasingWall, x);
  for (double sign : {-1.0, 1.0}) {
    const double a = kAxis + sign * r_in, b = kAxis + sign * r_out;
    draw(sign, r_in, r_out, std::min(a, b), std::max(a, b));
  }
}

void caption(QPainter& p, double x, double top, const char* text, double px, const QColor& c,
             Qt::Alignment align = Qt::AlignHCenter) {
  QFont f("DejaVu Sans Mono");
  f.setPixelSize(int(px));
  f.setBold(true);
  f.setHintingPreference(QFont::PreferNoHinting);
  p.setFont(f);
  p.setPen(c);
  const double left = align & Qt::AlignLeft ? x : align & Qt::AlignRight ? x - 300 : x - 150;
  p.drawText(QRectF(left, top, 300, px * 1.4), int(align | Qt::AlignTop), text);
}

QImage still_parts() {
  QImage img(kW, kH, QImage::Format_RGB32);
  img.fill(kBackground);
  QPainter p(&img);
  for (const auto& [name, x] : kStations) {
    for (int y = 70; y < 340; y += 12) fill(p, x, y, x + 2, y + 6, kStationLine);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (double sign : {-1.0, 1.0}) {
    // Gas path, cold ahead of the combustor and hot behind it.
    QPolygonF path = outline(kCasingWall, sign);
    QPolygonF hub = outline(kHubWall, sign);
    std::reverse(hub.begin(), hub.end());
    path << QPointF(690, kAxis) << hub << QPointF(150, kAxis);
    p.setClipRect(QRectF(150, 0, 236, kH));
    p.setBrush(kColdDuct);
    p.drawPolygon(path);
    p.setClipRect(QRectF(386, 0, kW - 386, kH));
    p.setBrush(kHotDuct);
    p.drawPolygon(path);
    p.setClipping(false);
    // Nacelle: the casing wall, 14 px thick, with a light outer edge and a rounded lip.
    QPolygonF wall = outline(kCasingWall, sign);
    QPolygonF outer = outline(kCasingWall, sign, 14);
    std::reverse(outer.begin(), outer.end());
    p.setBrush(kCasing);
    p.drawPolygon(wall << outer);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kCasingEdge, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPolyline(outline(kCasingWall, sign, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kCasingEdge);
    p.drawEllipse(QPointF(150, kAxis + sign * 77), 7, 7);
  }
  // Spinner, gearbox housing, compressor drum, combustor inner wall, turbine hub, tail cone.
  QPolygonF hub = outline(kHubWall, -1);
  QPolygonF lower = outline(kHubWall, 1);
  std::reverse(lower.begin(), lower.end());
  p.setBrush(kSpool);
  p.drawPolygon(hub << lower);
  // Reduction gearbox: a large output gear on the propeller shaft, driven by a small pinion.
  p.setPen(QPen(kGear, 2));
  p.setBrush(kCasing);
  p.drawEllipse(QPointF(150, kAxis), 24, 24);
  p.drawEllipse(QPointF(196, kAxis), 11, 11);
  p.setBrush(kSpool);
  p.drawEllipse(QPointF(150, kAxis), 6, 6);
  p.setPen(Qt::NoPen);
  p.setRenderHint(QPainter::Antialiasing, false);
  fill(p, 196, kAxis - 4, 592, kAxis + 4, kCasingEdge.darker(160));  // shaft
  for (double sign : {-1.0, 1.0}) {
    for (double r : {64.0, 40.0}) {
      fill(p, 396, kAxis + sign * r - 2, 478, kAxis + sign * r + 2, kLiner);
    }
    for (double hx : {412.0, 436.0, 460.0}) {
      fill(p, hx, kAxis + sign * 64 - 2, hx + 5, kAxis + sign * 64 + 2, kHotDuct);
    }
    fill(p, 388, kAxis + sign * 52 - 3, 400, kAxis + sign * 52 + 3, kCasingEdge);  // injector
  }
  for (int i = 0; i < 5; ++i) {  // compressor stators
    const double x = 250 + i * 26 + 12;
    across_gas_path(x, [&](double, double, double, double a, double b) {
      fill(p, x, a + 2, x + 4, b - 2, kStator);
    });
  }
  for (int i = 0; i < 4; ++i) {  // turbine vanes
    const double x = 500 + i * 22;
    across_gas_path(x, [&](double, double, double, double a, double b) {
      fill(p, x, a + 2, x + 4, b - 2, kLiner);
    });
  }
  p.setRenderHint(QPainter::TextAntialiasing);
  for (const Name& n : kNames) caption(p, n.x, n.top, n.text, 16, kText);
  for (const auto& [name, x] : kStations) caption(p, x + 1, 344, name, 16, kText);
  caption(p, 40, 370, "STATION", 9, kStationLine, Qt::AlignLeft);
  caption(p, kW - 40, 368, "TURBOPROP", 16, kAccent, Qt::AlignRight);
  p.end();
  return img;
}

// Side view of the turning propeller: each blade shows its projected length, lit on the
// side that faces the viewer.
void draw_propeller(QPainter& p, double turn) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  std::vector<std::pair<double, double>> blades;  // (depth, angle), far blades first
  for (int k = 0; k < kBlades; ++k) {
    const double angle = turn + 2 * kPi * k / kBlades;
    blades.emplace_back(std::cos(angle), angle);
  }
  std::sort(blades.begin(), blades.end());
  for (const auto& [depth, angle] : blades) {
    const double reach = kPropRadius * std::sin(angle);
    const double lean = 5 * depth;  // the chord seen a little from the side
    QPolygonF front, back;
    for (double t : {0.18, 0.45, 0.8, 1.0}) {  // root, widest chord, outboard, tip
      const double half_chord = t == 0.18 ? 7 : t == 0.45 ? 13 : t == 0.8 ? 10 : 4;
      const double y = kAxis - reach * t;
      front << QPointF(kPropX - half_chord + lean * t, y);
      back.prepend(QPointF(kPropX + half_chord * 0.7 + lean * t, y));
    }
    p.setBrush(depth > 0 ? mix_colour(kBladeBack, kBladeFront, depth) : kBladeBack);
    p.drawPolygon(front << back);
  }
  // Spinner over the blade roots.
  QPolygonF spinner;
  for (double sign : {-1.0, 1.0}) {
    for (double step = 48; step <= 112; step += 4) {
      const double x = sign < 0 ? step : 160 - step;  // along the top, back along the bottom
      spinner << QPointF(x, kAxis + sign * radius(kHubWall, x));
    }
  }
  p.setBrush(kSpool);
  p.drawPolygon(spinner);
  p.setBrush(kCasingEdge);
  p.drawEllipse(QPointF(60, kAxis), 5, 5);
}

QImage moving_parts(const QImage& still, int k) {
  QImage img = still.copy();
  QPainter p(&img);
  const double phase = double(k) / kFrames;
  // Slipstream behind the propeller, over the nacelle, and air entering the intake.
  p.setRenderHint(QPainter::Antialiasing, false);
  for (double lane : {-118.0, -102.0, 102.0, 118.0}) {
    for (int j = 0; j < 6; ++j) {
      const double x = 100 + std::fmod(j * 60 + phase * 60, 360.0);
      const double clear = radius(kCasingWall, std::min(x, 690.0)) + 18;
      if (std::abs(lane) < clear) continue;
      fill(p, x, kAxis + lane - 1, x + 16, kAxis + lane + 2, kSlipstream);
    }
  }
  for (double lane : {-62.0, -50.0, 50.0, 62.0}) {
    for (int j = 0; j < 3; ++j) {
      const double x = 110 + std::fmod(j * 40 + phase * 40, 120.0);
      if (std::abs(lane) + 4 >= radius(kCasingWall, x) ||
          std::abs(lane) <= radius(kHubWall, x) + 4) {
        continue;
      }
      fill(p, x, kAxis + lane - 1, x + 12, kAxis + lane + 2, kAir);
    }
  }
  // Compressor rotors: a bright band runs along each blade as it turns.
  for (int i = 0; i < 5; ++i) {
    const double x = 250 + i * 26;
    across_gas_path(x, [&](double sign, double r_in, double r_out, double a, double b) {
      fill(p, x, a + 2, x + 6, b - 2, kStator);
      const double band = std::fmod(phase + i * 0.2, 1.0);
      const double yc = kAxis + sign * (r_in + 4 + band * (r_out - r_in - 8));
      fill(p, x, yc - 4, x + 6, yc + 4, kRotor);
    });
  }
  // Turbine rotors: two gas-generator stages, then two power-turbine stages.
  for (int i = 0; i < 4; ++i) {
    const double x = 508 + i * 22;
    across_gas_path(x, [&](double sign, double r_in, double r_out, double a, double b) {
      fill(p, x, a + 2, x + 8, b - 2, kExhaustDim);
      const double band = std::fmod(phase * (i < 2 ? 2 : 1) + i / 4.0, 1.0);
      const double yc = kAxis + sign * (r_in + 4 + band * (r_out - r_in - 8));
      fill(p, x, yc - 3, x + 8, yc + 3, kTurbineBlade);
    });
  }
  // Gearbox teeth turning: a notch on each gear.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kRotor);
  const double slow = -2 * kPi * phase / 2, fast = 2 * kPi * phase * 2;
  p.drawEllipse(QPointF(150 + 17 * std::cos(slow), kAxis + 17 * std::sin(slow)), 4, 4);
  p.drawEllipse(QPointF(196 + 7 * std::cos(fast), kAxis + 7 * std::sin(fast)), 2.5, 2.5);
  // Flames between the liner walls.
  for (double sign : {-1.0, 1.0}) {
    const double y = kAxis + sign * 52;
    const double length = 44 + 8 * std::sin(2 * kPi * phase) + 3 * std::sin(6 * kPi * phase + sign);
    p.setBrush(kFlameEdge);
    p.drawEllipse(QPointF(404 + length / 2, y), length / 2 + 5, 9);
    p.setBrush(kFlame);
    p.drawEllipse(QPointF(402 + length * 0.42, y), length * 0.42 + 3, 6);
    p.setBrush(kFlameCore);
    p.drawEllipse(QPointF(400 + length * 0.25, y), length * 0.25, 3);
  }
  // Exhaust: a short, slow plume; most of the energy went into the shaft.
  p.setRenderHint(QPainter::Antialiasing, false);
  for (double lane : {-28.0, -14.0, 14.0, 28.0}) {
    for (int j = 0; j < 5; ++j) {
      const double d = std::fmod(j * 14 + phase * 14, 70.0);
      const double x = 650 + d;
      const double beyond = std::max(0.0, x - 690);
      const double y = kAxis + lane * (1.0 + beyond / 160.0);
      if (x <= 690 && std::abs(lane) + 3 > radius(kCasingWall, x)) continue;
      fill(p, x, y - 2, x + 10, y + 2, d < 30 ? kExhaust : d < 52 ? kExhaustDim : kExhaustFaint);
    }
  }
  // The propeller turns through one blade spacing per loop.
  draw_propeller(p, 2 * kPi / kBlades * phase);
  p.end();
  return img;
}

}  // namespace

// The turboprop cross-section: turning propeller and gears, spinning blade rows, flames, air.
std::vector<QImage> turboprop_diagram() {
  const QImage still = still_parts();
  std::vector<QImage> out;
  for (int k = 0; k < kFrames; ++k) out.push_back(moving_parts(still, k));
  return out;
}
