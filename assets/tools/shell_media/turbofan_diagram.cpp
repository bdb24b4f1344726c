// The turbofan diagram of the analysis window: a two-stream cross-section with the fan,
// bypass duct, core compressor, combustor, turbine and both nozzles, numbered at the stations
// of the window's station legend. The fan and rotors turn, the flames flicker, cold air runs
// through the bypass and hot gas leaves the core.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace turbofan_art {

constexpr double kPi = 3.14159265358979323846;
constexpr int W = 800, H = 440;
constexpr double CY = 210;  // engine centreline
constexpr int FRAMES = 16;

const QColor kBackground("#262626");  // matches the diagram box
const QColor kCasing("#5A6270"), kCasingEdge("#8A94A3"), kColdDuct("#1B2A3A");
const QColor kBypassDuct("#17303F"), kSpool("#6E7785"), kRotor("#A9C2D9");
const QColor kStator("#6F8AA3"), kFanBlade("#8FB3D6"), kFanBand("#D8E8F6");
const QColor kFlameCore("#FFD34D"), kFlame("#FF8C1A"), kFlameEdge("#D9401A");
const QColor kTurbineBlade("#E0A070"), kHotDuct("#3A221C"), kLiner("#9A8C7A");
const QColor kExhaustBright("#FFB347"), kExhaustDim("#B8652E"), kExhaustFaint("#703A22");
const QColor kAir("#7FC8FF"), kAirDim("#4F8DBA"), kText("#D0D6DE"), kStationLine("#50606E");
const QColor kAccent("#3B8ED0");

// A wall as (x, distance from the centreline) points, linear in between.
struct Wall {
  std::vector<QPointF> points;

  double at(double x) const {
    if (x <= points.front().x()) return points.front().y();
    for (std::size_t i = 1; i < points.size(); ++i) {
      const QPointF a = points[i - 1], b = points[i];
      if (x <= b.x()) return a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
    }
    return points.back().y();
  }
  // The wall above the centreline (sign -1) or below it (+1), `offset` further out.
  QPolygonF drawn(double sign, double offset = 0) const {
    QPolygonF out;
    for (const QPointF& p : points) out << QPointF(p.x(), CY + sign * (p.y() + offset));
    return out;
  }
};

const Wall kNacelle{{{60, 128}, {95, 140}, {150, 142}, {300, 122}, {410, 102}}};
const Wall kCowl{{{180, 70}, {300, 78}, {430, 76}, {650, 58}}};
const Wall kCore{{{180, 64}, {330, 54}, {345, 60}, {430, 60}, {445, 54}, {510, 58}, {650, 34}}};
const Wall kHub{{{70, 0},
                 {120, 26},
                 {180, 28},
                 {330, 36},
                 {345, 28},
                 {430, 28},
                 {445, 30},
                 {510, 30},
                 {610, 0}}};

constexpr double kFanX = 122, kSplitX = 180, kBypassExitX = 410, kCoreExitX = 650;

// Station numbers as the window's console legend counts them.
const std::vector<std::pair<const char*, double>> kStations = {
    {"0", 30},  {"1", 104}, {"2", 150}, {"3", kBypassExitX}, {"4", kSplitX + 10},
    {"5", 336}, {"6", 446}, {"7", 512}, {"8", kCoreExitX}};

struct Name {
  const char* text;
  double x;
  double top;
};
const std::vector<Name> kNames = {{"FAN", kFanX + 5, 12},  {"BYPASS DUCT", 305, 12},
                                  {"COMPRESSOR", 255, 34}, {"COMBUSTOR", 388, 34},
                                  {"TURBINE", 478, 12},    {"CORE NOZZLE", 585, 34}};

void fill(QPainter& p, double x0, double y0, double x1, double y1, const QColor& c) {
  p.fillRect(QRectF(x0, std::min(y0, y1), x1 - x0, std::abs(y1 - y0)), c);
}

// The region between two walls from x0 to x1 on one side of the centreline.
QPolygonF band(const Wall& inner, const Wall& outer, double x0, double x1, double sign) {
  QPolygonF out;
  for (double x = x0; x < x1; x += 4) out << QPointF(x, CY + sign * outer.at(x));
  out << QPointF(x1, CY + sign * outer.at(x1));
  for (double x = x1; x > x0; x -= 4) out << QPointF(x, CY + sign * inner.at(x));
  out << QPointF(x0, CY + sign * inner.at(x0));
  return out;
}

void text(QPainter& p, double x, double top, const char* s, double px, const QColor& c,
          Qt::Alignment align = Qt::AlignHCenter) {
  QFont f("DejaVu Sans Mono");
  f.setPixelSize(int(px));
  f.setBold(true);
  p.setFont(f);
  p.setPen(c);
  const double left = align & Qt::AlignLeft ? x : align & Qt::AlignRight ? x - 300 : x - 150;
  p.drawText(QRectF(left, top, 300, px * 1.4), int(align | Qt::AlignTop), s);
}

// A rotating blade row at `x` between `inner` and `outer`: the blade, and a bright band that
// travels along it as it turns (`turn` in [0, 1)).
void rotor(QPainter& p, double x, double width, const Wall& inner, const Wall& outer, double turn,
           const QColor& blade, const QColor& glint) {
  const double r_in = inner.at(x), r_out = outer.at(x);
  for (double sign : {-1.0, 1.0}) {
    fill(p, x, CY + sign * (r_in + 2), x + width, CY + sign * (r_out - 2), blade);
    const double r = r_in + 4 + turn * (r_out - r_in - 8);
    fill(p, x, CY + sign * r - 5, x + width, CY + sign * r + 5, glint);
  }
}

void vane(QPainter& p, double x, const Wall& inner, const Wall& outer, const QColor& c) {
  for (double sign : {-1.0, 1.0}) {
    fill(p, x, CY + sign * (inner.at(x) + 2), x + 4, CY + sign * (outer.at(x) - 2), c);
  }
}

QImage background() {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(kBackground);
  QPainter p(&img);
  for (const auto& [name, x] : kStations) {
    for (int y = 50; y < 370; y += 12) fill(p, x, y, x + 2, y + 6, kStationLine);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (double sign : {-1.0, 1.0}) {
    // Gas paths: intake and fan face, bypass duct, core cold and hot.
    p.setBrush(kColdDuct);
    p.drawPolygon(band(kHub, kNacelle, 60, kSplitX, sign));
    p.setBrush(kBypassDuct);
    p.drawPolygon(band(kCowl, kNacelle, kSplitX, kBypassExitX, sign));
    p.setBrush(kColdDuct);
    p.drawPolygon(band(kHub, kCore, kSplitX, 345, sign));
    p.setBrush(kHotDuct);
    p.drawPolygon(band(kHub, kCore, 345, kCoreExitX, sign));
    // Core cowl between the core and the bypass stream, with its splitter lip.
    p.setBrush(kCasing);
    p.drawPolygon(band(kCore, kCowl, kSplitX, kCoreExitX, sign));
    p.setBrush(kCasingEdge);
    p.drawEllipse(QPointF(kSplitX, CY + sign * 67), 4, 4);
    // Nacelle, 12 px thick, with its intake lip and a light outer edge.
    QPolygonF wall = kNacelle.drawn(sign);
    QPolygonF outer = kNacelle.drawn(sign, 12);
    std::reverse(outer.begin(), outer.end());
    p.setBrush(kCasing);
    p.drawPolygon(wall << outer);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kCasingEdge, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPolyline(kNacelle.drawn(sign, 11));
    p.drawPolyline(kCowl.drawn(sign));
    p.setPen(Qt::NoPen);
    p.setBrush(kCasingEdge);
    p.drawEllipse(QPointF(60, CY + sign * 134), 6, 6);
  }
  // Spinner, shafts and tail cone.
  QPolygonF hub = kHub.drawn(-1);
  QPolygonF lower = kHub.drawn(1);
  std::reverse(lower.begin(), lower.end());
  p.setBrush(kSpool);
  p.drawPolygon(hub << lower);
  p.setRenderHint(QPainter::Antialiasing, false);
  fill(p, kFanX, CY - 5, 520, CY + 5, QColor("#2E3C4C"));
  for (double sign : {-1.0, 1.0}) {
    // Combustor liner with dilution holes, and the fuel injector.
    for (double r : {54.0, 34.0}) fill(p, 352, CY + sign * r - 2, 428, CY + sign * r + 2, kLiner);
    for (double hx : {370.0, 392.0, 414.0}) {
      fill(p, hx, CY + sign * 54 - 2, hx + 5, CY + sign * 54 + 2, kHotDuct);
    }
    fill(p, 344, CY + sign * 44 - 3, 356, CY + sign * 44 + 3, kCasingEdge);
  }
  // Fixed rows: fan exit guide vanes, compressor stators and turbine vanes.
  for (double x : {214.0, 222.0}) vane(p, x, kCowl, kNacelle, kStator);
  for (int i = 0; i < 5; ++i) vane(p, 214 + i * 24, kHub, kCore, kStator);
  for (int i = 0; i < 3; ++i) vane(p, 448 + i * 20, kHub, kCore, kLiner);
  p.setRenderHint(QPainter::TextAntialiasing);
  for (const Name& n : kNames) text(p, n.x, n.top, n.text, 15, kText);
  for (const auto& [name, x] : kStations) text(p, x + 1, 374, name, 16, kText);
  text(p, 30, 402, "STATION", 9, kStationLine, Qt::AlignLeft);
  text(p, W - 30, 400, "TURBOFAN", 16, kAccent, Qt::AlignRight);
  p.end();
  return img;
}

// Streaks in lanes, moving downstream by `phase`, kept where `keep(x, r)` holds.
template <typename Keep>
void streaks(QPainter& p, const std::vector<double>& lanes, double x0, double span, int count,
             double length, double phase, const QColor& c, Keep keep) {
  for (double lane : lanes) {
    for (int j = 0; j < count; ++j) {
      const double x = x0 + std::fmod(j * span / count + phase * span / count, span);
      if (!keep(x, lane)) continue;
      for (double sign : {-1.0, 1.0}) {
        fill(p, x, CY + sign * lane - 1, x + length, CY + sign * lane + 2, c);
      }
    }
  }
}

QImage frame(const QImage& bg, int k) {
  QImage img = bg.copy();
  QPainter p(&img);
  const double phase = double(k) / FRAMES;
  rotor(p, kFanX, 10, kHub, kNacelle, std::fmod(phase * 2, 1.0), kFanBlade, kFanBand);
  for (int i = 0; i < 5; ++i) {
    rotor(p, 202 + i * 24, 6, kHub, kCore, std::fmod(phase + i * 0.2, 1.0), kStator, kRotor);
  }
  for (int i = 0; i < 3; ++i) {
    rotor(p, 456 + i * 20, 8, kHub, kCore, std::fmod(phase * 2 + i / 3.0, 1.0), kExhaustDim,
          kTurbineBlade);
  }
  // Flames between the liner walls.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (double sign : {-1.0, 1.0}) {
    const double base = CY + sign * 44;
    const double length = 46 + 8 * std::sin(2 * kPi * phase) + 3 * std::sin(6 * kPi * phase + sign);
    p.setBrush(kFlameEdge);
    p.drawEllipse(QPointF(360 + length / 2, base), length / 2 + 5, 9);
    p.setBrush(kFlame);
    p.drawEllipse(QPointF(358 + length * 0.42, base), length * 0.42 + 3, 6);
    p.setBrush(kFlameCore);
    p.drawEllipse(QPointF(356 + length * 0.25, base), length * 0.25, 3);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // Intake air towards the fan face.
  streaks(p, {16, 46, 76, 106}, 0, 100, 2, 14, phase, kAir, [](double x, double r) {
    return x + 14 < kFanX - 4 && (x < 60 || r + 4 < kNacelle.at(x)) && r > kHub.at(x + 14) + 4;
  });
  // Cold bypass stream, and its jet leaving the bypass nozzle along the cowl.
  streaks(p, {88, 104, 118}, 236, 270, 6, 14, phase, kAir, [](double x, double r) {
    if (x <= kBypassExitX - 14) return r - 4 > kCowl.at(x + 14) && r + 4 < kNacelle.at(x + 14);
    return r < 102 - (x - kBypassExitX) * 0.12 && r - 3 > kCowl.at(x + 14);
  });
  streaks(p, {84}, kBypassExitX + 10, 190, 4, 10, phase, kAirDim,
          [](double x, double r) { return r - 3 > kCowl.at(x + 10); });
  // Hot core exhaust, spreading and fading beyond the core nozzle.
  for (double lane : {10.0, 22.0}) {
    for (int j = 0; j < 6; ++j) {
      const double d = std::fmod(j * 20 + phase * 20, 120.0);
      const double x = 620 + d;
      const double beyond = std::max(0.0, x - kCoreExitX);
      const double r = lane * (1.0 + beyond / 160.0);
      if (x < kCoreExitX && (r + 3 > kCore.at(x + 12) || r - 3 < kHub.at(x))) continue;
      const QColor& c = d < 50 ? kExhaustBright : d < 90 ? kExhaustDim : kExhaustFaint;
      for (double sign : {-1.0, 1.0}) fill(p, x, CY + sign * r - 2, x + 12, CY + sign * r + 2, c);
    }
  }
  p.end();
  return img;
}

}  // namespace turbofan_art

std::vector<QImage> turbofan_diagram() {
  const QImage bg = turbofan_art::background();
  std::vector<QImage> out;
  for (int k = 0; k < turbofan_art::FRAMES; ++k) out.push_back(turbofan_art::frame(bg, k));
  return out;
}
