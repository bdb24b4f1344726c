// The afterburning turbojet diagram of its analysis window: a cross-section with spinning
// blade rows, main and afterburner flames, a convergent-divergent nozzle and shock diamonds.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr double kTau = 6.28318530717958647692;
constexpr int W = 800, H = 400;
constexpr double CY = H / 2;  // engine centreline
constexpr int FRAMES = 16;

// The sibling turbojet diagram's palette, plus the afterburner's blue-white flame core.
const QColor kBackground("#262626"), kCasing("#5A6270"), kCasingEdge("#8A94A3");
const QColor kColdDuct("#1B2A3A"), kHotDuct("#3A221C"), kSpool("#6E7785");
const QColor kRotor("#A9C2D9"), kStator("#6F8AA3"), kLiner("#9A8C7A");
const QColor kFlameCore("#FFD34D"), kFlame("#FF8C1A"), kFlameEdge("#D9401A");
const QColor kAbCore("#FFF2C0"), kAbBlue("#7FA8FF");
const QColor kTurbineBlade("#E0A070"), kTurbineDim("#B8652E");
const QColor kExhaustBright("#FFB347"), kExhaustFaint("#703A22"), kDiamond("#FFE08A");
const QColor kIntakeAir("#7FC8FF"), kText("#D0D6DE"), kStationLine("#50606E");
const QColor kAccent("#3B8ED0"), kDuctShade("#2E3C4C");

// A wall as (x, distance from the centreline) corners, linear in between.
struct Wall {
  std::vector<QPointF> pts;

  double at(double x) const {
    if (x <= pts.front().x()) return pts.front().y();
    for (std::size_t i = 1; i < pts.size(); ++i) {
      if (x <= pts[i].x()) {
        const double t = (x - pts[i - 1].x()) / (pts[i].x() - pts[i - 1].x());
        return pts[i - 1].y() + t * (pts[i].y() - pts[i - 1].y());
      }
    }
    return pts.back().y();
  }
  // The wall above (sign -1) or below (+1) the centreline, moved out by `grow`.
  QPolygonF traced(double sign, double grow = 0) const {
    QPolygonF out;
    for (const QPointF& q : pts) out << QPointF(q.x(), CY + sign * (q.y() + grow));
    return out;
  }
};

// Casing: intake, compressor, main burner, turbine, afterburner duct, then the nozzle's
// throat at x = 680 and exit at x = 740.
const Wall kCase{{{60, 88},
                  {90, 96},
                  {150, 96},
                  {280, 78},
                  {290, 90},
                  {370, 90},
                  {378, 78},
                  {432, 82},
                  {446, 86},
                  {620, 86},
                  {680, 50},
                  {740, 64}}};
// Spinner, compressor drum, burner inner wall, turbine hub and tail cone.
const Wall kHub{{{90, 0},
                 {120, 18},
                 {150, 24},
                 {280, 44},
                 {290, 36},
                 {370, 36},
                 {378, 42},
                 {432, 40},
                 {480, 0}}};
constexpr double kNozzleExit = 740;

const std::vector<std::pair<const char*, double>> kStations = {
    {"0", 30}, {"2", 150}, {"3", 285}, {"4", 374}, {"5", 440}, {"6", 620}, {"7", 740}};
struct Part {
  const char* name;
  double centre, top;  // names alternate between two rows so that neighbours never touch
};
const std::vector<Part> kParts = {{"INLET", 105, 48},       {"COMPRESSOR", 215, 26},
                                  {"COMBUSTOR", 330, 48},   {"TURBINE", 404, 26},
                                  {"AFTERBURNER", 530, 48}, {"NOZZLE", 682, 26}};

const double kCompressorRows[] = {162, 192, 222, 252};
const double kTurbineRows[] = {392, 414};
const double kGutterRadii[] = {22, 54};  // flame holders of the afterburner
constexpr double kGutterX = 470;

void rect(QPainter& p, double x0, double y0, double x1, double y1, const QColor& c) {
  p.fillRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized(), c);
}

void text(QPainter& p, double centre, double top, const char* s, int px, const QColor& c,
          Qt::Alignment side = Qt::AlignHCenter) {
  QFont f("DejaVu Sans Mono");
  f.setPixelSize(px);
  f.setBold(true);
  f.setHintingPreference(QFont::PreferNoHinting);
  p.setFont(f);
  p.setPen(c);
  const double left = side & Qt::AlignLeft    ? centre
                      : side & Qt::AlignRight ? centre - 300
                                              : centre - 150;
  p.drawText(QRectF(left, top, 300, px * 1.4), int(side | Qt::AlignTop), s);
}

// Runs `draw(sign, inner_y, outer_y)` for the blade row at `x` on both sides of the shaft.
template <typename Draw>
void across_gas_path(double x, Draw draw) {
  for (double sign : {-1.0, 1.0}) {
    const double a = CY + sign * kHub.at(x), b = CY + sign * kCase.at(x);
    draw(sign, std::min(a, b), std::max(a, b));
  }
}

// A bright band that travels from hub to casing as the blade turns; `t` in [0, 1).
void turning_blade(QPainter& p, double x, double width, double t, const QColor& blade,
                   const QColor& band, double band_half) {
  across_gas_path(x, [&](double sign, double top, double bottom) {
    rect(p, x, top + 2, x + width, bottom - 2, blade);
    const double r_in = kHub.at(x), r_out = kCase.at(x);
    const double yc = CY + sign * (r_in + 4 + t * (r_out - r_in - 8));
    rect(p, x, yc - band_half, x + width, yc + band_half, band);
  });
}

QImage still_parts() {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(kBackground);
  QPainter p(&img);
  for (const auto& [name, x] : kStations) {
    for (int y = 70; y < 340; y += 12) rect(p, x, y, x + 2, y + 6, kStationLine);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (double sign : {-1.0, 1.0}) {
    // Gas path: cold up to the main burner, hot behind it.
    QPolygonF gas = kCase.traced(sign);
    QPolygonF hub = kHub.traced(sign);
    std::reverse(hub.begin(), hub.end());
    gas << QPointF(kNozzleExit, CY) << hub << QPointF(60, CY);
    p.setClipRect(QRectF(0, 0, 290, H));
    p.setBrush(kColdDuct);
    p.drawPolygon(gas);
    p.setClipRect(QRectF(290, 0, W - 290, H));
    p.setBrush(kHotDuct);
    p.drawPolygon(gas);
    p.setClipping(false);
    // Casing wall with a light outer edge; the nozzle's petals are drawn a shade lighter.
    QPolygonF wall = kCase.traced(sign);
    QPolygonF outside = kCase.traced(sign, 14);
    std::reverse(outside.begin(), outside.end());
    p.setBrush(kCasing);
    p.drawPolygon(wall << outside);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kCasingEdge, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPolyline(kCase.traced(sign, 13));
    for (double x = 628; x < kNozzleExit; x += 18) {
      p.drawLine(QPointF(x, CY + sign * (kCase.at(x) + 1)),
                 QPointF(x + 6, CY + sign * (kCase.at(x + 6) + 12)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kCasingEdge);
    p.drawEllipse(QPointF(60, CY + sign * 95), 7, 7);  // intake lip
  }
  // Spinner, drum, shaft and tail cone.
  QPolygonF hub = kHub.traced(-1);
  QPolygonF lower = kHub.traced(1);
  std::reverse(lower.begin(), lower.end());
  p.setBrush(kSpool);
  p.drawPolygon(hub << lower);
  p.setRenderHint(QPainter::Antialiasing, false);
  rect(p, 150, CY - 6, 432, CY + 6, kDuctShade);
  for (double sign : {-1.0, 1.0}) {
    // Main burner liner with dilution holes, and its fuel injector.
    for (double r : {78.0, 48.0}) rect(p, 298, CY + sign * r - 2, 366, CY + sign * r + 2, kLiner);
    for (double hx : {314.0, 334.0, 354.0}) {
      rect(p, hx, CY + sign * 78 - 2, hx + 5, CY + sign * 78 + 2, kHotDuct);
    }
    rect(p, 290, CY + sign * 63 - 3, 304, CY + sign * 63 + 3, kCasingEdge);
    // Afterburner: screech liner along the duct, spray bar, V-gutter flame holders.
    for (double x = 452; x < 616; x += 10) {
      rect(p, x, CY + sign * 78 - 1, x + 6, CY + sign * 78 + 1, kLiner);
    }
    rect(p, 452, CY + sign * 70, 456, CY + sign * 26, kCasingEdge);  // spray bar
    for (double r : kGutterRadii) {
      const double y = CY + sign * r;
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(kCasingEdge, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      p.drawPolyline(QPolygonF{QPointF(kGutterX + 10, y - 8), QPointF(kGutterX, y),
                               QPointF(kGutterX + 10, y + 8)});
      p.setPen(Qt::NoPen);
      p.setRenderHint(QPainter::Antialiasing, false);
    }
  }
  // Compressor stators and turbine vanes, fixed, just behind each rotor row.
  for (double x : kCompressorRows) {
    across_gas_path(x + 14, [&](double, double top, double bottom) {
      rect(p, x + 14, top + 2, x + 18, bottom - 2, kStator);
    });
  }
  for (double x : kTurbineRows) {
    across_gas_path(x - 10, [&](double, double top, double bottom) {
      rect(p, x - 10, top + 2, x - 6, bottom - 2, kLiner);
    });
  }
  p.setRenderHint(QPainter::TextAntialiasing);
  for (const Part& part : kParts) text(p, part.centre, part.top, part.name, 16, kText);
  for (const auto& [name, x] : kStations) text(p, x + 1, 344, name, 16, kText);
  text(p, 24, 370, "STATION", 9, kStationLine, Qt::AlignLeft);
  text(p, W - 24, 368, "TURBOJET + AB", 16, kAccent, Qt::AlignRight);
  p.end();
  return img;
}

// A flame tongue of three nested ellipses from `x0`, `length` long, around `y`.
void flame(QPainter& p, double x0, double y, double length, double half_height, const QColor& edge,
           const QColor& body, const QColor& core) {
  p.setBrush(edge);
  p.drawEllipse(QPointF(x0 + length / 2, y), length / 2 + 5, half_height);
  p.setBrush(body);
  p.drawEllipse(QPointF(x0 + length * 0.42, y), length * 0.42 + 2, half_height * 0.65);
  p.setBrush(core);
  p.drawEllipse(QPointF(x0 + length * 0.25, y), length * 0.25, half_height * 0.3);
}

QImage animated(const QImage& still, int k, std::uint32_t& noise) {
  const auto jitter = [&noise](double spread) {
    noise = noise * 1664525u + 1013904223u;  // small deterministic generator
    return spread * ((noise >> 8) / double(1u << 24) * 2 - 1);
  };
  QImage img = still.copy();
  QPainter p(&img);
  const double phase = double(k) / FRAMES;
  for (int i = 0; i < 4; ++i) {
    turning_blade(p, kCompressorRows[i], 6, std::fmod(phase + i * 0.25, 1.0), kStator, kRotor, 5);
  }
  for (int i = 0; i < 2; ++i) {
    turning_blade(p, kTurbineRows[i], 8, std::fmod(phase * 2 + i * 0.5, 1.0), kTurbineDim,
                  kTurbineBlade, 4);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (double sign : {-1.0, 1.0}) {
    // Main burner flame.
    const double main_len = 44 + 8 * std::sin(kTau * phase) + jitter(3);
    flame(p, 306, CY + sign * 63, main_len, 11, kFlameEdge, kFlame, kFlameCore);
    // Afterburner flames behind each gutter, long and flickering, with a bluish root.
    for (std::size_t g = 0; g < 2; ++g) {
      const double len = 118 + 14 * std::sin(kTau * (phase + 0.3 * g)) + jitter(6);
      const double y = CY + sign * kGutterRadii[g];
      flame(p, kGutterX + 8, y, len, 13, kFlameEdge, kFlame, kAbCore);
      p.setBrush(kAbBlue);
      p.drawEllipse(QPointF(kGutterX + 14, y), 6, 3);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // Intake air streaks.
  for (double lane : {-66.0, -38.0, -12.0, 12.0, 38.0, 66.0}) {
    for (int j = 0; j < 4; ++j) {
      const double x = 4 + std::fmod(j * 40 + phase * 40, 160.0);
      const double r_case = x >= 60 ? kCase.at(x) : 88;
      if (std::abs(lane) + 4 >= r_case) continue;
      if (x >= 90 && std::abs(lane) <= kHub.at(x) + 4) continue;
      rect(p, x, CY + lane - 1, x + 14, CY + lane + 2, kIntakeAir);
    }
  }
  // Plume: shock diamonds that pulse, and streaks that spread and fade.
  p.setRenderHint(QPainter::Antialiasing);
  for (int d = 0; d < 3; ++d) {
    const double cx = kNozzleExit + 12 + d * 18;
    const double glow = 0.55 + 0.45 * std::sin(kTau * (phase - d * 0.2));
    QColor c = kDiamond;
    c.setAlphaF(float(glow * (1.0 - d * 0.25)));
    p.setBrush(c);
    const double half = 24 - d * 5;
    p.drawPolygon(QPolygonF{QPointF(cx - 9, CY), QPointF(cx, CY - half), QPointF(cx + 9, CY),
                            QPointF(cx, CY + half)});
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  for (double lane : {-44.0, -30.0, -16.0, 16.0, 30.0, 44.0}) {
    for (int j = 0; j < 3; ++j) {
      const double d = std::fmod(j * 16 + phase * 16, 48.0);
      const double y = CY + lane * (1.0 + d / 160.0);
      rect(p, kNozzleExit + d, y - 2, kNozzleExit + d + 10, y + 2,
           d < 24 ? kExhaustBright : kExhaustFaint);
    }
  }
  p.end();
  return img;
}

}  // namespace

// The frames of "turbojet_diagram2.gif".
std::vector<QImage> turbojet_ab_diagram() {
  const QImage still = still_parts();
  std::uint32_t noise = 11;
  std::vector<QImage> out;
  for (int k = 0; k < FRAMES; ++k) out.push_back(animated(still, k, noise));
  return out;
}
