// QPainter renderer of figure models: layout, 2-D and 3-D panels, colour bars, legends, export.
#include "figures/render.h"

#include "core/error.h"
#include "core/output_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPageSize>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <span>
#include <unordered_map>

namespace orv::figures {

namespace {

// Start value for running minima and, negated, for running maxima, so that the first finite value
// met replaces it. An extent that met no value stays at infinity, which later comparisons such as
// dmax > dmin then reject.
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Colour with an artist's overall opacity applied (NaN: keep).
Rgba with_artist_alpha(Rgba c, double alpha) {
  // The artist's opacity replaces the colour's own instead of multiplying it: 0.5 becomes 0.8
  // under an alpha of 0.8. A colour with zero alpha stays invisible, so a face or edge that is
  // switched off does not appear when the artist gets an opacity.
  if (!std::isnan(alpha)) c.a = c.a > 0 ? alpha : 0.0;
  return c;
}

// A null rectangle counts as "nothing yet", so a running extent can start from a default QRectF
// without pulling the origin (0, 0) into the union.
QRectF unite(const QRectF& a, const QRectF& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  return a.united(b);
}

// --- Painting context: device, dpi, fonts ---

struct FontInfo {
  QFont font;
  double ascent = 0, descent = 0;  // of "lp", as text layout uses them [px]
  // Held by pointer because QFontMetricsF has no default constructor, while a FontInfo is made
  // before its font is known.
  std::unique_ptr<QFontMetricsF> fm;
};

// State shared by the drawing functions of one pass. In a dry pass nothing is painted, yet texts
// are still laid out, marked in `drawn` and recorded, so measuring and painting run the same code.
// The painter is held by reference and must outlive the context.
class Ctx {
 public:
  Ctx(QPainter& p, double dpi) : p(p), dpi(dpi) {
    // Qt turns point sizes into pixels with the device's own dpi, so sizes are scaled by the ratio
    // of the wanted dpi to it. At dpi 200 on a 96-dpi device a 10 pt font is asked for as 20.83
    // pt, which gives 27.8 px, the same as px(10).
    const int ldpi = p.device() ? p.device()->logicalDpiY() : 96;
    font_scale = dpi / double(ldpi > 0 ? ldpi : 96);
    const QPaintEngine* engine = p.paintEngine();
    vector = engine && (engine->type() == QPaintEngine::Pdf || engine->type() == QPaintEngine::SVG);
  }
  QPainter& p;
  double dpi;
  double font_scale;
  bool vector = false;  // a PDF or SVG page: fewer, larger fills (each fill costs bytes there)
  bool dry = false;  // measure only
  std::vector<DrawnText>* record = nullptr;  // when set, every text drawn is added here
  const Axes* record_axes = nullptr;         // the panel whose texts are drawn now
  std::size_t surface_side = 0;  // screen drawing: most surface cells a side (0: every cell)
  QRectF drawn;      // union of what was drawn (tight bounding box)

  // There are 72 points to an inch: 10 pt at dpi 144 are 20 px.
  double px(double pt) const { return pt * dpi / 72.0; }
  void mark(const QRectF& r) { drawn = unite(drawn, r.normalized()); }

  const FontInfo& font(double size_pt, bool bold, const std::string& family) {
    // Fonts are cached by exact size, weight and family, since building metrics is repeated for
    // each text otherwise. The reference returned stays valid while the context lives, because the
    // nodes of a std::map do not move on insertion; TextLayout::font relies on this.
    const auto key = std::make_tuple(size_pt, bold, family);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    FontInfo fi;
    QString fam = "DejaVu Sans";
    if (family == "monospace") {
      fam = "DejaVu Sans Mono";
    } else if (family == "serif") {
      fam = "DejaVu Serif";
    } else if (!family.empty() && family != "sans-serif") {
      fam = QString::fromStdString(family);
    }
    fi.font = QFont(fam);
    // QFont refuses point sizes of zero or less and would keep its default size, so a tiny
    // positive size stands in for them.
    fi.font.setPointSizeF(std::max(0.1, size_pt * font_scale));
    fi.font.setBold(bold);
    // Hinting fits glyphs to the pixel grid, which changes their widths unevenly with size.
    // Without it a layout keeps its proportions from one dpi to another.
    fi.font.setHintingPreference(QFont::PreferNoHinting);
    fi.font.setStyleStrategy(QFont::PreferAntialias);
    fi.font.setKerning(true);
    fi.fm = std::make_unique<QFontMetricsF>(fi.font, p.device());
    // The rectangle is relative to the baseline with y down, so its top is negative and the ascent
    // is its negation. The letters l and p supply a tall stem and a descender.
    const QRectF lp = fi.fm->tightBoundingRect("lp");
    fi.ascent = -lp.top();
    fi.descent = lp.bottom();
    // Fonts that give no usable extent for those letters fall back to their general metrics. The
    // negated comparison also catches NaN.
    if (!(fi.ascent > 0)) fi.ascent = fi.fm->ascent();
    if (!(fi.descent > 0)) fi.descent = fi.fm->descent();
    return fonts_.emplace(key, std::move(fi)).first->second;
  }

 private:
  std::map<std::tuple<double, bool, std::string>, FontInfo> fonts_;
};

// --- Texts ---

struct TextStyle {
  double size = 10;  // [pt]
  bool bold = false;
  std::string family;
  QColor color = Qt::black;
  std::string ha = "left", va = "baseline";
  double rotation = 0;  // [deg] counter-clockwise
  bool box = false, round = false;
  QColor box_face, box_edge;
  double box_pad = 0.3, box_lw = 1.0;
};

// The style of `t`, its size times `scale` (the text scale of its panel).
TextStyle style_of(const Text& t, double scale = 1.0) {
  TextStyle s;
  s.size = t.fontsize * scale;
  s.bold = t.bold;
  s.family = t.family;
  s.color = with_artist_alpha(t.color, t.alpha).to_qcolor();
  s.ha = t.ha;
  s.va = t.va;
  s.rotation = t.rotation;
  s.box = t.has_box;
  s.round = t.round_box;
  s.box_face = with_artist_alpha(t.box_facecolor, t.alpha).to_qcolor();
  s.box_edge = with_artist_alpha(t.box_edgecolor, t.alpha).to_qcolor();
  s.box_pad = t.box_pad;
  s.box_lw = t.box_linewidth;
  return s;
}

// A multi-line text laid out in its own frame: origin at the anchor, y down, unrotated.
struct TextLayout {
  std::vector<QString> lines;
  std::vector<double> xs, ys;  // baseline start of each line
  QRectF box;                  // layout box (without the frame pad)
  const FontInfo* font = nullptr;
};

// Places the lines of a text relative to an anchor at (0, 0). `ha` and `va` choose which point of
// the whole block lies on the anchor; rotation is left to text_transform, so the measuring
// functions and draw_text share this one unrotated layout.
TextLayout layout_text(Ctx& ctx, const QString& text, const TextStyle& st) {
  TextLayout L;
  const FontInfo& fi = ctx.font(st.size, st.bold, st.family);
  L.font = &fi;
  for (const QString& line : text.split('\n')) L.lines.push_back(line);
  const double asc = fi.ascent, desc = fi.descent;
  // Distance from one baseline to the next. With ascent 10 and descent 3 it is 3 + 12 = 15, so two
  // lines are 10 + 3 + 15 = 28 high.
  const double step = desc + 1.2 * asc;
  // Splitting gives at least one line, even for an empty text, so n - 1 below cannot wrap around.
  const std::size_t n = L.lines.size();
  double width = 0;
  std::vector<double> ws;
  for (const auto& line : L.lines) {
    const double w = line.isEmpty() ? 0.0 : fi.fm->horizontalAdvance(line);
    ws.push_back(w);
    width = std::max(width, w);
  }
  const double height = asc + desc + step * double(n - 1);
  double left = 0;
  if (st.ha == "center") {
    left = -width / 2;
  } else if (st.ha == "right") {
    left = -width;
  }
  double top = 0;
  if (st.va == "top") {
    top = 0;
  } else if (st.va == "bottom") {
    top = -height;
  } else if (st.va == "center") {
    top = -height / 2;
  } else if (st.va == "baseline") {
    // Puts the baseline of the last line on the anchor. With ascent 10, descent 3 and two lines
    // the height is 28, top is -25, and the second baseline falls at -25 + 10 + 15 = 0.
    top = -(height - desc);
  } else {  // center_baseline: middle of the last line's ascent
    top = -(height - desc) + asc / 2;
  }
  L.box = QRectF(left, top, width, height);
  for (std::size_t i = 0; i < n; ++i) {
    double x = left;
    // Lines shorter than the widest one are aligned inside the block in the same way as the block
    // is aligned to the anchor.
    if (st.ha == "center") {
      x = left + (width - ws[i]) / 2;
    } else if (st.ha == "right") {
      x = left + width - ws[i];
    }
    L.xs.push_back(x);
    L.ys.push_back(top + asc + step * double(i));
  }
  return L;
}

QTransform text_transform(QPointF anchor, double rotation) {
  QTransform t;
  t.translate(anchor.x(), anchor.y());
  // Qt's positive angles turn clockwise on a y-down surface, hence the sign. The translation comes
  // first, so that the text turns about its anchor and not about the origin of the page.
  if (rotation != 0) t.rotate(-rotation);
  return t;
}

// The frame of a boxed text, in its own frame.
QRectF frame_rect(Ctx& ctx, const TextLayout& L, const TextStyle& st) {
  // The pad is a multiple of the font size, so a frame grows with its text: 0.3 at 20 px gives 6
  // px on each side.
  const double pad = st.box_pad * ctx.px(st.size);
  return L.box.adjusted(-pad, -pad, pad, pad);
}

// Bounds of a text drawn at `anchor` [px], as drawn (rotated box, frame included).
QRectF text_bounds(Ctx& ctx, const QString& text, const TextStyle& st, QPointF anchor) {
  if (text.isEmpty()) return {};
  const TextLayout L = layout_text(ctx, text, st);
  const QRectF r = st.box ? frame_rect(ctx, L, st) : L.box;
  return text_transform(anchor, st.rotation).mapRect(r);
}

// The outline of a text drawn at `anchor` [px]: its box, rotated as drawn (frame included).
QPolygonF text_outline(Ctx& ctx, const QString& text, const TextStyle& st, QPointF anchor) {
  if (text.isEmpty()) return {};
  const TextLayout L = layout_text(ctx, text, st);
  return text_transform(anchor, st.rotation)
      .map(QPolygonF(st.box ? frame_rect(ctx, L, st) : L.box));
}

QRectF draw_text(Ctx& ctx, const QString& text, const TextStyle& st, QPointF anchor,
                 const Text* source = nullptr) {
  if (text.isEmpty()) return {};
  const TextLayout L = layout_text(ctx, text, st);
  const QTransform tf = text_transform(anchor, st.rotation);
  const QRectF frame = st.box ? frame_rect(ctx, L, st) : L.box;
  const QRectF bounds = tf.mapRect(frame);
  // Marking and recording come before the dry-run exit, so a measuring pass reports the same
  // extents and texts as a painting pass.
  ctx.mark(bounds);
  if (ctx.record) {
    ctx.record->push_back(
        {ctx.record_axes, source, text.toStdString(), bounds, anchor, ctx.px(st.size)});
  }
  if (ctx.dry) return bounds;
  QPainter& p = ctx.p;
  p.save();
  // Combined with the painter's present transform, not put in its place: the translation that
  // moves a cropped page into view must stay in force.
  p.setTransform(tf, true);
  if (st.box) {
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(st.box_edge, ctx.px(st.box_lw));
    // A Qt pen of width zero still draws a one-pixel line, so an edge without width or without
    // opacity needs an explicit empty pen.
    if (st.box_edge.alpha() == 0 || !(st.box_lw > 0)) pen = Qt::NoPen;
    p.setPen(pen);
    p.setBrush(st.box_face.alpha() ? QBrush(st.box_face) : Qt::NoBrush);
    if (st.round) {
      const double r = st.box_pad * ctx.px(st.size);
      p.drawRoundedRect(frame, r, r);
    } else {
      p.drawRect(frame);
    }
  }
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setFont(L.font->font);
  p.setPen(st.color);
  for (std::size_t i = 0; i < L.lines.size(); ++i) {
    // An empty line draws nothing but has taken up its line step in the layout, so blank lines
    // keep their height.
    if (!L.lines[i].isEmpty()) p.drawText(QPointF(L.xs[i], L.ys[i]), L.lines[i]);
  }
  p.restore();
  return bounds;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// --- Pens, dashes, markers ---

QPen line_pen(Ctx& ctx, const QColor& color, double lw_pt, const std::string& ls,
              bool solid_cap_square = true) {
  // Builds the pen for a line style; a style that is none of the three dashed ones gives a solid
  // line. Callers must test for "none" themselves, since it would come out solid here.
  QPen pen(color, ctx.px(lw_pt));
  pen.setJoinStyle(Qt::RoundJoin);
  if (ls == "--") {
    // Dash lengths count in pen widths: at 2 px this is a 7.4 px dash and a 3.2 px gap. Flat caps
    // matter, as square caps add half a width at both ends of a dash and would cut the gap from
    // 1.6 widths to 0.6.
    pen.setDashPattern({3.7, 1.6});
    pen.setCapStyle(Qt::FlatCap);
  } else if (ls == ":") {
    pen.setDashPattern({1.0, 1.65});
    pen.setCapStyle(Qt::FlatCap);
  } else if (ls == "-.") {
    pen.setDashPattern({6.4, 1.6, 1.0, 1.6});
    pen.setCapStyle(Qt::FlatCap);
  } else {
    // A square cap carries the line half a width past its end points. Callers whose lines must
    // stop exactly at their ends, such as the grid and the legend handles, ask for flat caps.
    pen.setCapStyle(solid_cap_square ? Qt::SquareCap : Qt::FlatCap);
  }
  return pen;
}

// Draws one marker of diameter `size_px` centred at c.
void draw_marker(QPainter& p, const std::string& m, QPointF c, double size_px) {
  // Works with the pen and brush the caller has set. A marker name that matches no branch draws
  // nothing.
  const double r = size_px / 2;
  if (m == "o") {
    p.drawEllipse(c, r, r);
  } else if (m == ".") {
    p.drawEllipse(c, r * 0.5, r * 0.5);
  } else if (m == ",") {
    p.drawRect(QRectF(c.x() - 0.5, c.y() - 0.5, 1, 1));
  } else if (m == "s") {
    p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
  } else if (m == "^" || m == "v" || m == "<" || m == ">") {
    QPolygonF t;
    if (m == "^") t << QPointF(0, -r) << QPointF(-r, r) << QPointF(r, r);
    if (m == "v") t << QPointF(0, r) << QPointF(-r, -r) << QPointF(r, -r);
    if (m == "<") t << QPointF(-r, 0) << QPointF(r, -r) << QPointF(r, r);
    if (m == ">") t << QPointF(r, 0) << QPointF(-r, -r) << QPointF(-r, r);
    p.drawPolygon(t.translated(c));
  } else if (m == "D" || m == "d") {
    // Half diagonals of the diamond. With 0.71 r both ways the sides are about r long: a size of
    // 10 gives half diagonals of 3.55 and sides of about 5. The thin variant keeps the full height
    // and narrows the width.
    const double rx = m == "d" ? r * 0.6 : r * 0.71;
    const double ry = m == "d" ? r : r * 0.71;
    QPolygonF t;
    t << QPointF(0, -ry) << QPointF(rx, 0) << QPointF(0, ry) << QPointF(-rx, 0);
    p.drawPolygon(t.translated(c));
  } else if (m == "*" || m == "p" || m == "h") {
    QPolygonF t;
    const int n = m == "*" ? 5 : (m == "p" ? 5 : 6);
    // A star takes ten points that alternate between the outer radius and 0.38 of it, 36 degrees
    // apart; the pentagon and hexagon take one point per corner. The first angle is -90 degrees,
    // which points up because y grows downwards.
    for (int i = 0; i < (m == "*" ? 2 * n : n); ++i) {
      const double rr = (m == "*" && i % 2) ? r * 0.38 : r;
      const double a = -std::numbers::pi / 2 + i * std::numbers::pi * 2 / (m == "*" ? 2 * n : n);
      t << QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
    }
    p.drawPolygon(t);
  } else if (m == "x") {
    p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
    p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
  } else if (m == "+") {
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
  } else if (m == "|") {
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
  } else if (m == "_") {
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
  }
}

// These markers are bare strokes without an area, so a brush has no effect on them and the pen
// alone makes them visible. draw_line_2d and draw_scatter_markers therefore give them a pen of at
// least 1 pt.
bool marker_is_line_only(const std::string& m) {
  return m == "x" || m == "+" || m == "|" || m == "_";
}

// Clips the segment a-b to rectangle r (Liang-Barsky); false when nothing is left.
bool clip_segment(QPointF& a, QPointF& b, const QRectF& r) {
  // The part kept is a + t (b - a) for t in [t0, t1], narrowed by one side of the rectangle at a
  // time. For (-10, 5) to (10, 5) in a rectangle 0..20 by 0..10, the left side gives t = -10 / -20
  // = 0.5 and the right side 1.5, so what is left runs from (0, 5) to (10, 5).
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double pp[4] = {-dx, dx, -dy, dy};
  const double qq[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side, so no t solves for a crossing: it is either outside
    // for its whole length or not limited by this side.
    if (pp[i] == 0) {
      if (qq[i] < 0) return false;
    } else {
      const double t = qq[i] / pp[i];
      if (pp[i] < 0) {
        if (t > t1) return false;
        t0 = std::max(t0, t);
      } else {
        if (t < t0) return false;
        t1 = std::min(t1, t);
      }
    }
  }
  // Both new ends are computed from the old start, so it is saved before `a` is overwritten.
  const QPointF a0 = a;
  a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
  b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
  return true;
}

// Draws a polyline of pixel points with gaps at non-finite points, clipped to `clip`.
void draw_polyline_gaps(QPainter& p, const std::vector<QPointF>& pts, const std::vector<bool>& ok,
                        const QRectF& clip) {
  // Consecutive segments are collected into one polyline so that joins and dash patterns carry on
  // through the points; drawn one by one, each segment would start its dashes afresh. `ok` must be
  // as long as `pts`.
  QPolygonF run;
  auto flush = [&]() {
    if (run.size() >= 2) p.drawPolyline(run);
    run.clear();
  };
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    if (!ok[i] || !ok[i + 1]) {
      flush();
      continue;
    }
    QPointF a = pts[i], b = pts[i + 1];
    const bool inside = clip.contains(a) && clip.contains(b);
    if (!inside && !clip_segment(a, b, clip)) {
      flush();
      continue;
    }
    // A segment leaving the clip keeps its start unchanged, so it extends the run in hand and then
    // ends it. One that enters has its start moved to the border and begins a new run.
    if (run.isEmpty() || run.back() != a) {
      flush();
      run << a;
    }
    run << b;
    if (!inside) flush();
  }
  flush();
}

// Snaps a coordinate of an axis-parallel line to the pixel grid, as crisp lines need.
double snap(double v, double lw_px) {
  // A line of odd width is crisp when centred on a pixel, one of even width when centred on a
  // pixel boundary. At 10.3 a width of 1 gives 10.5, covering 10 to 11, and a width of 2 gives 10,
  // covering 9 to 11. Widths that round to zero are treated as one pixel.
  const long w = std::lround(lw_px);
  return (w % 2 == 1 || w == 0) ? std::floor(v) + 0.5 : std::round(v);
}

// A text whose style and anchor are settled while a frame is built and which is drawn later from
// the same values, so the bounds used for layout are those of the text as drawn.
struct PlacedText {
  QString text;
  TextStyle st;
  QPointF at;
  QRectF bounds;
  const Text* source = nullptr;  // the title's artist
};

PlacedText place(Ctx& ctx, const QString& text, const TextStyle& st, QPointF at,
                 const Text* source = nullptr) {
  return {text, st, at, text_bounds(ctx, text, st, at), source};
}

// `text` in style `st` broken at the blank that gives the more even two lines, when it is
// longer than `limit` [px] on one.
QString wrapped_to(Ctx& ctx, const QString& text, TextStyle st, double limit) {
  // Measured unrotated, since the limit applies along the line of writing and the bounds of a
  // turned text would give its height instead.
  st.rotation = 0;
  auto width = [&](const QString& line) { return text_bounds(ctx, line, st, {0, 0}).width(); };
  if (width(text) <= limit) return text;
  const QStringList words = text.split(' ', Qt::SkipEmptyParts);
  QString best = text;
  double best_width = k_inf;
  // Tries the blanks one after another and keeps the break whose wider line is the narrowest; on a
  // tie the earlier break stays. The result has at most two lines and may still exceed the limit.
  // A single long word comes back unbroken.
  for (qsizetype k = 1; k < words.size(); ++k) {
    const QString first = words.mid(0, k).join(' '), second = words.mid(k).join(' ');
    const double w = std::max(width(first), width(second));
    if (w < best_width) {
      best_width = w;
      best = first + '\n' + second;
    }
  }
  return best;
}

// Factor of a panel's text sizes: its box's smaller side over its text scale side.
double text_scale(const Ctx& ctx, const Axes& ax, const QRectF& box) {
  // Panels without a usable reference side keep their text sizes. Otherwise a box of 300 x 400 px
  // at dpi 100 with a reference side of 2 inches gives 3 / 2 = 1.5.
  if (!ax.text_scale_side || !(*ax.text_scale_side > 0)) return 1.0;
  return std::min(box.width(), box.height()) / ctx.dpi / *ax.text_scale_side;
}

// Labels for ticks of an axis: its fixed labels, or the formatter's.
std::vector<QString> tick_labels(const Axis& axis, const std::vector<double>& ticks, double lo,
                                 double hi, QString* offset) {
  std::vector<QString> out(ticks.size());
  // Fixed labels go by position, not by tick value. Ticks beyond the end of the list get empty
  // labels, surplus labels are ignored, and `offset` is left as the caller set it.
  if (axis.fixed_labels) {
    for (std::size_t i = 0; i < ticks.size() && i < axis.fixed_labels->size(); ++i) {
      out[i] = qs((*axis.fixed_labels)[i]);
    }
    return out;
  }
  // An inverted axis has lo > hi, so the limits are put in order first. The loop below needs one
  // label back for each tick.
  const TickLabels tl = format_ticks(ticks, std::min(lo, hi), std::max(lo, hi), axis.use_offset);
  for (std::size_t i = 0; i < ticks.size(); ++i) out[i] = qs(tl.labels[i]);
  if (offset) *offset = qs(tl.offset_text);
  return out;
}

// Counts how many labels fit along an axis when each takes `factor` font sizes. An axis of 432 px
// at dpi 144 is 216 pt; with 10 pt labels and a factor of 3, seven fit. Callers pass 3 for labels
// side by side and 2 for labels stacked above each other.
int tick_space(double length_px, double dpi, double label_pt, double factor) {
  const double length_pt = length_px * 72.0 / dpi;
  const double size = label_pt * factor;
  // Without a usable label size there is nothing to divide by, so a fixed count is returned.
  if (!(size > 0)) return 9;
  return int(std::floor(length_pt / size));
}

TextStyle axis_text(double size, const Rgba& color, std::string ha, std::string va,
                    double rotation = 0) {
  TextStyle s;
  s.size = size;
  s.color = color.to_qcolor();
  s.ha = std::move(ha);
  s.va = std::move(va);
  s.rotation = rotation;
  return s;
}

// --- 2-D panels ---

struct Frame2D {
  // The box is in pixels with y down, the limits are data values. sx puts x0 on the left edge and
  // x1 on the right, sy puts y0 on the bottom edge: in a box from 100 with width 400 and limits
  // 0..10, x = 2.5 falls at 200. Limits with x0 > x1 simply mirror the axis. Equal limits would
  // divide by zero.
  QRectF box;
  double text_scale = 1;  // of the panel's texts
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  std::vector<double> xt, yt;
  std::vector<PlacedText> texts;  // tick labels, offsets, axis labels, title
  QRectF decor;
  double sx(double x) const { return box.left() + (x - x0) / (x1 - x0) * box.width(); }
  double sy(double y) const { return box.bottom() - (y - y0) / (y1 - y0) * box.height(); }
  QPointF map(double x, double y) const { return {sx(x), sy(y)}; }
  // The same mapping as sx and sy written as a matrix, so that a whole painter path can be mapped
  // at once. The three must be changed together, or patches drift away from lines and ticks.
  QTransform data_transform() const {
    const double m11 = box.width() / (x1 - x0), m22 = -box.height() / (y1 - y0);
    return QTransform(m11, 0, 0, m22, box.left() - x0 * m11, box.bottom() - y0 * m22);
  }
};

// Anchor [px] of a text in a panel `box` of a W x H figure; `data_pos()` places a data text.
template <class DataPos>
QPointF text_anchor(const QRectF& box, const Text& t, double W, double H, DataPos data_pos) {
  // Axes and figure coordinates are fractions counted upwards from the bottom, hence the flips in
  // y. Data positions come through the callback, which runs only when needed, so 2-D panels can
  // use their limits and 3-D panels their projection.
  switch (t.coords) {
    case Coords::Axes: return {box.left() + t.x * box.width(), box.bottom() - t.y * box.height()};
    case Coords::Figure: return {t.x * W, (1 - t.y) * H};
    case Coords::Data: break;
  }
  return data_pos();
}

QPointF text_anchor_2d(const Frame2D& f, const Text& t, double W, double H) {
  return text_anchor(f.box, t, W, H, [&] { return f.map(t.x, t.y); });
}

// The frame of a 2-D panel; its decorations' extent takes in the panel's texts only when
// `texts_in_decor` (a layout needs them, drawing does not).
Frame2D build_frame_2d(Ctx& ctx, const Figure& fig, const Axes2D& ax, const QRectF& box,
                       bool texts_in_decor = true) {
  // Builds the decorations from the box outwards: tick labels first, then the offset text and the
  // axis label, which are placed against the measured extent of the tick labels. Nothing is
  // painted here; draw_frame_2d draws the texts collected in `f.texts`.
  Frame2D f;
  f.box = box;
  const double k = f.text_scale = text_scale(ctx, ax, box);
  std::tie(f.x0, f.x1) = ax.get_xlim();
  std::tie(f.y0, f.y1) = ax.get_ylim();
  const Style& st = fig.style;
  if (ax.axis_on) {
    f.xt = ax.xaxis.tick_values(f.x0, f.x1,
                                tick_space(box.width(), ctx.dpi, ax.xaxis.tick_labelsize * k, 3));
    f.yt = ax.yaxis.tick_values(f.y0, f.y1,
                                tick_space(box.height(), ctx.dpi, ax.yaxis.tick_labelsize * k, 2));
    // Hidden ticks take no room, so the labels move closer to the box by the length of a tick.
    const double tick_x = ax.xaxis.ticks_visible ? ctx.px(st.tick_length) : 0.0;
    const double tick_y = ax.yaxis.ticks_visible ? ctx.px(st.tick_length) : 0.0;
    const double pad = ctx.px(st.tick_pad);
    QRectF xlab_bounds, ylab_bounds;
    if (ax.xaxis.tick_labels_visible) {
      QString offset;
      const auto labels = tick_labels(ax.xaxis, f.xt, f.x0, f.x1, &offset);
      const TextStyle ts =
          axis_text(ax.xaxis.tick_labelsize * k, ax.xaxis.tick_label_color, "center", "top");
      for (std::size_t i = 0; i < f.xt.size(); ++i) {
        PlacedText pt = place(ctx, labels[i], ts, {f.sx(f.xt[i]), box.bottom() + tick_x + pad});
        xlab_bounds = unite(xlab_bounds, pt.bounds);
        f.texts.push_back(std::move(pt));
      }
      if (!offset.isEmpty()) {
        // The offset text goes below the tick labels at the right end. It is not added to
        // xlab_bounds, so it does not push the centred axis label further down.
        const double y = (xlab_bounds.isNull() ? box.bottom() : xlab_bounds.bottom()) + ctx.px(3);
        PlacedText pt =
            place(ctx, offset,
                  axis_text(ax.xaxis.tick_labelsize * k, ax.xaxis.tick_label_color, "right", "top"),
                  {box.right(), y});
        f.texts.push_back(std::move(pt));
      }
    }
    if (ax.yaxis.tick_labels_visible) {
      QString offset;
      const auto labels = tick_labels(ax.yaxis, f.yt, f.y0, f.y1, &offset);
      const TextStyle ts = axis_text(ax.yaxis.tick_labelsize * k, ax.yaxis.tick_label_color,
                                     "right", "center_baseline");
      for (std::size_t i = 0; i < f.yt.size(); ++i) {
        PlacedText pt = place(ctx, labels[i], ts, {box.left() - tick_y - pad, f.sy(f.yt[i])});
        ylab_bounds = unite(ylab_bounds, pt.bounds);
        f.texts.push_back(std::move(pt));
      }
      if (!offset.isEmpty()) {
        f.texts.push_back(place(
            ctx, offset,
            axis_text(ax.yaxis.tick_labelsize * k, ax.yaxis.tick_label_color, "left", "bottom"),
            {box.left(), box.top() - ctx.px(3)}));
      }
    }
    if (!ax.xaxis.label.empty()) {
      // Without tick labels the bounds are null, and the axis label then hangs from the box
      // itself.
      const double y =
          (xlab_bounds.isNull() ? box.bottom() : xlab_bounds.bottom()) + ctx.px(ax.xlabelpad);
      f.texts.push_back(place(ctx, qs(ax.xaxis.label),
                              axis_text(ax.xaxis.label_fontsize.value_or(st.font_size) * k,
                                        ax.xaxis.label_color, "center", "top"),
                              {box.center().x(), y}));
    }
    if (!ax.yaxis.label.empty()) {
      // The label is turned by 90 degrees, so its bottom side faces the panel; anchoring that side
      // keeps the pad the same however many lines the label has. It runs along the height of the
      // box, which is therefore the limit for wrapping it.
      const double x =
          (ylab_bounds.isNull() ? box.left() : ylab_bounds.left()) - ctx.px(ax.ylabelpad);
      const TextStyle ls = axis_text(ax.yaxis.label_fontsize.value_or(st.font_size) * k,
                                     ax.yaxis.label_color, "center", "bottom", 90);
      const QString label = qs(ax.yaxis.label);
      f.texts.push_back(
          place(ctx, ax.yaxis.label_wrap ? wrapped_to(ctx, label, ls, box.height()) : label, ls,
                {x, box.center().y()}));
    }
  }
  if (!ax.title.text.empty()) {
    const Text& t = ax.title;
    TextStyle ts = style_of(t, k);
    // title_y is a fraction of the box height counted from its bottom: 1 puts the anchor at the
    // top edge, and the pad lifts it further. The title is placed even when the axes are switched
    // off.
    const QPointF at(box.left() + t.x * box.width(),
                     box.bottom() - ax.title_y * box.height() - ctx.px(ax.title_pad * k));
    f.texts.push_back(place(ctx, qs(t.text), ts, at, &t));
  }
  // The extent starts from the box, so a panel without texts still occupies it.
  f.decor = box;
  for (const auto& t : f.texts) f.decor = unite(f.decor, t.bounds);
  if (!texts_in_decor) return f;
  const double W = fig.width_in * ctx.dpi, H = fig.height_in * ctx.dpi;
  for (const Text* t : ax.artists_of<Text>()) {
    if (!t->visible || t->text.empty()) continue;
    f.decor =
        unite(f.decor, text_bounds(ctx, qs(t->text), style_of(*t, k), text_anchor_2d(f, *t, W, H)));
  }
  return f;
}

// Outline of the union of polygons that meet edge to edge, as closed rings. Every polygon must
// run the same way round (positive area); an edge that two polygons share in opposite
// directions cancels, so a run of cells becomes one ring. The winding number of every point is
// that of the polygons together: a winding fill of the rings covers what they covered.
class Outline {
 public:
  // Two unit squares side by side show the principle. The left one runs along their common side
  // from (1, 0) to (1, 1), the right one from (1, 1) to (1, 0). Both are stored from (1, 0), with
  // directions +1 and -1, so they sum to nothing and only the outer border is left.
  void add(std::span<const QPointF> poly) {
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
      const QPointF& a = poly[i];
      const QPointF& b = poly[(i + 1) % n];
      // An edge without length has no direction and would add nothing to a ring.
      if (same(a, b)) continue;
      // Stored from its lesser end, with the direction it runs.
      if (less(a, b)) {
        edges_.push_back({key(a, b), a, b, 1});
      } else {
        edges_.push_back({key(b, a), b, a, -1});
      }
    }
  }

  // Appends the rings to `path`, dropping points where a ring runs straight on.
  void append_to(QPainterPath& path) {
    // By a key first (cheap to compare); equal edges have equal keys.
    std::sort(edges_.begin(), edges_.end(), [](const Edge& e, const Edge& f) {
      // The key decides most comparisons with one integer test. The coordinates settle ties, so
      // that different edges with the same key are still kept apart and equal edges end up next to
      // each other, which the grouping below needs.
      if (e.key != f.key) return e.key < f.key;
      return less(e.lo, f.lo) || (same(e.lo, f.lo) && less(e.hi, f.hi));
    });
    // What is left of each edge once opposite runs cancel, as directed edges by start point.
    std::vector<std::pair<QPointF, QPointF>> out;
    for (std::size_t i = 0; i < edges_.size();) {
      std::size_t j = i;
      // The sum of directions over equal edges. Zero means the edge lies inside the merged area
      // and vanishes; 2 means that two polygons ran along it the same way, and it is written out
      // twice to keep the winding number.
      int net = 0;
      for (; j < edges_.size() && same(edges_[j].lo, edges_[i].lo) &&
             same(edges_[j].hi, edges_[i].hi);
           ++j)
        net += edges_[j].dir;
      for (int c = 0; c < std::abs(net); ++c) {
        if (net > 0) {
          out.push_back({edges_[i].lo, edges_[i].hi});
        } else {
          out.push_back({edges_[i].hi, edges_[i].lo});
        }
      }
      i = j;
    }
    edges_.clear();
    // Ordered by start point, so that the edges leaving a point can be found by binary search.
    std::sort(out.begin(), out.end(),
              [](const auto& e, const auto& f) { return less(e.first, f.first); });
    std::vector<bool> used(out.size(), false);
    // Each point's unused edges are the ones from `next[first]` on with that start.
    std::vector<std::size_t> next(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) next[i] = i;
    // Hands out an unused edge that starts at `p` and marks it as used, or returns nothing when
    // none is left. A point where several rings touch has several such edges, and the first free
    // one is taken.
    const auto take_from = [&](const QPointF& p) -> std::optional<std::size_t> {
      auto it = std::lower_bound(out.begin(), out.end(), p,
                                 [](const auto& e, const QPointF& q) { return less(e.first, q); });
      for (std::size_t k = std::size_t(it - out.begin()); k < out.size() && same(out[k].first, p);
           ++k) {
        if (!used[k]) {
          used[k] = true;
          return k;
        }
      }
      return std::nullopt;
    };
    QPolygonF ring, kept;
    for (std::size_t s = 0; s < out.size(); ++s) {
      if (used[s]) continue;
      // In and out edges balance at every point, so each walk comes back to its start.
      used[s] = true;
      ring.clear();
      ring << out[s].first;
      QPointF at = out[s].second;
      // Follows edges from end to start until the ring closes. The comparison is exact, so this
      // works only when polygons that meet have corners equal to the last bit.
      while (!same(at, out[s].first)) {
        const auto k = take_from(at);
        if (!k) break;
        ring << at;
        at = out[*k].second;
      }
      kept.clear();
      for (qsizetype i = 0; i < ring.size(); ++i) {
        const QPointF& a = ring[(i + ring.size() - 1) % ring.size()];
        const QPointF& b = ring[i];
        const QPointF& c = ring[(i + 1) % ring.size()];
        // A corner is dropped when the direction does not change there: for (0, 0), (1, 0), (2, 0)
        // the cross product is 0 and the dot product is 1. A zero cross product with a dot product
        // of zero or less means that the ring turns back on itself, and that point stays.
        const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
        const double along = (b.x() - a.x()) * (c.x() - b.x()) + (b.y() - a.y()) * (c.y() - b.y());
        if (cross != 0 || along <= 0) kept << b;
      }
      // Fewer than three corners enclose no area.
      if (kept.size() >= 3) {
        path.addPolygon(kept);
        path.closeSubpath();
      }
    }
  }

 private:
  // An undirected edge with its direction kept apart. Storing the lesser end as `lo` gives both
  // directions of an edge the same ends and key, so they meet in the sort.
  struct Edge {
    std::uint64_t key;
    QPointF lo, hi;
    int dir;  // +1: runs lo to hi
  };
  static std::uint64_t bits(double v) {
    // Copying the bytes is the well-defined way to read the bit pattern of a double as an integer.
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  static std::uint64_t key(const QPointF& a, const QPointF& b) {
    // Mixes the four coordinates into one number that serves only to speed up the sort. Unsigned
    // multiplication wraps by definition, and a collision costs no more than a comparison of
    // coordinates.
    std::uint64_t h = bits(a.x()) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 31) ^ bits(a.y())) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29) ^ bits(b.x())) * 0x94D049BB133111EBull;
    h = (h ^ (h >> 32) ^ bits(b.y())) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }
  // Exact, unlike QPointF's fuzzy ==: the ends of shared edges agree to the bit.
  static bool same(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }
  // Orders points by x, then by y. The sorts and the binary search in append_to use this same
  // order, so it cannot be changed for one of them alone.
  static bool less(const QPointF& a, const QPointF& b) {
    return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
  }
  std::vector<Edge> edges_;
};

// Cells of a filled contour: each grid cell in two triangles, clipped to each band.
void draw_contourf(Ctx& ctx, const Frame2D& f, const ContourSet& cs) {
  if (ctx.dry) return;
  const std::size_t rows = cs.Z.shape()[0], cols = cs.Z.shape()[1];
  const auto& lev = cs.levels;
  // Bands lie between neighbouring levels: four levels make three bands. The levels must be
  // non-empty, as the subtraction is unsigned, and ascending, as the first and last are taken as
  // the full range.
  const std::size_t nb = lev.size() - 1;
  std::vector<QPainterPath> paths(nb);
  for (auto& p : paths) p.setFillRule(Qt::WindingFill);
  // A page takes each band as the outline of its pieces; an image, the pieces themselves.
  std::vector<Outline> outlines(ctx.vector ? nb : 0);
  struct V {
    double x, y, z;
  };
  // A triangle clipped to a band: at most five corners.
  struct Poly {
    std::array<V, 8> v;
    std::size_t n = 0;
    void push_back(const V& p) { v[n++] = p; }
    std::span<const V> span() const { return {v.data(), n}; }
  };
  std::vector<QPointF> corners;  // of the polygon in hand, running the positive way round
  auto add_poly = [&](std::size_t band, std::span<const V> poly) {
    if (poly.size() < 3) return;
    // Twice the signed area by the shoelace formula. Its sign tells which way round the polygon
    // runs, and polygons with a negative area are added in reverse. With one common direction
    // neighbouring pieces add up under the winding fill, and their shared edges cancel in an
    // Outline.
    double area = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const V& a = poly[i];
      const V& b = poly[(i + 1) % poly.size()];
      area += a.x * b.y - b.x * a.y;
    }
    if (area == 0) return;
    if (ctx.vector) {
      corners.clear();
      if (area > 0) {
        for (const V& v : poly) corners.emplace_back(v.x, v.y);
      } else {
        for (auto it = poly.rbegin(); it != poly.rend(); ++it) corners.emplace_back(it->x, it->y);
      }
      outlines[band].add(corners);
      return;
    }
    QPolygonF q;
    if (area > 0) {
      for (const V& v : poly) q << QPointF(v.x, v.y);
    } else {
      for (auto it = poly.rbegin(); it != poly.rend(); ++it) q << QPointF(it->x, it->y);
    }
    // Repeats the first corner so that the subpath is closed.
    q << q.front();
    paths[band].addPolygon(q);
  };
  // Keeps the part of a polygon where z >= t (keep_above) or z <= t. For an outline the
  // crossing of an edge is found from the same end whichever way the edge runs, so that the
  // two triangles of an edge agree on it to the bit.
  const bool same_end = ctx.vector;
  // Walks round the polygon, keeps the corners on the wanted side and adds a point wherever an
  // edge crosses the level. Take (0, 0), (4, 0), (0, 4) with z of 0, 2, 2 and keep z >= 1: the
  // first corner goes, the crossings fall at (2, 0) and (0, 2), and four corners remain.
  auto clip = [same_end](const Poly& in, double t, bool keep_above) {
    Poly out;
    const std::size_t n = in.n;
    for (std::size_t i = 0; i < n; ++i) {
      const V& a = in.v[i];
      const V& b = in.v[(i + 1) % n];
      const bool ina = keep_above ? a.z >= t : a.z <= t;
      const bool inb = keep_above ? b.z >= t : b.z <= t;
      if (ina) out.push_back(a);
      // The ends lie on different sides of t, so their z values differ and the division is
      // defined. The new point gets exactly t as its z, free of rounding, so a later clip against
      // another level sees it on the level.
      if (ina != inb) {
        const bool flip = same_end && (b.x < a.x || (b.x == a.x && b.y < a.y));
        const V& p = flip ? b : a;
        const V& q = flip ? a : b;
        const double s = (t - p.z) / (q.z - p.z);
        out.push_back({p.x + s * (q.x - p.x), p.y + s * (q.y - p.y), t});
      }
    }
    return out;
  };
  auto tri = [&](const V& a, const V& b, const V& c) {
    const double zmin = std::min({a.z, b.z, c.z}), zmax = std::max({a.z, b.z, c.z});
    if (zmax < lev.front() || zmin > lev.back()) return;
    Poly base;
    base.push_back(a);
    base.push_back(b);
    base.push_back(c);
    for (std::size_t k = 0; k < nb; ++k) {
      const double lo = lev[k], hi = lev[k + 1];
      if (zmax < lo || zmin > hi) continue;
      // The triangle lies in one band as a whole, so the search can stop. The break also settles
      // flat triangles that sit exactly on a level: they go to the lower of the two bands and are
      // not added a second time to the upper one.
      if (zmin >= lo && zmax <= hi) {
        add_poly(k, base.span());
        break;
      }
      Poly poly = base;
      if (zmin < lo) poly = clip(poly, lo, true);
      if (zmax > hi) poly = clip(poly, hi, false);
      add_poly(k, poly.span());
    }
  };
  // For an outline, a run of whole cells of one band along a row goes in as one polygon: its
  // inner edges would only cancel.
  const auto grid_point = [&](std::size_t i, std::size_t j) {
    return V{f.sx(cs.X(i, j)), f.sy(cs.Y(i, j)), cs.Z(i, j)};
  };
  // Returns the first band that holds all four corners, so a flat cell on a level goes to the
  // lower band, just as in `tri`. The two must agree, or a cell's colour would depend on the
  // output device.
  const auto whole_band = [&](const V(&c)[4]) -> std::optional<std::size_t> {
    const double zmin = std::min({c[0].z, c[1].z, c[2].z, c[3].z});
    const double zmax = std::max({c[0].z, c[1].z, c[2].z, c[3].z});
    for (std::size_t k = 0; k < nb; ++k) {
      if (zmin >= lev[k] && zmax <= lev[k + 1]) return k;
    }
    return std::nullopt;
  };
  std::vector<V> run;
  for (std::size_t i = 0; i + 1 < rows; ++i) {
    std::size_t run_band = 0, run_from = 0, run_to = 0;  // cells [run_from, run_to)
    const auto end_run = [&] {
      if (run_to <= run_from) return;
      run.clear();
      for (std::size_t j = run_from; j <= run_to; ++j) run.push_back(grid_point(i, j));
      // Out along grid row i and back along row i + 1: cells [2, 5) give corners 2 to 5 and then 5
      // to 2. The points between are kept, because an edge of the next row cancels only against
      // one with the same two ends. The decrement inside the condition lets the count reach column
      // 0 without the unsigned index wrapping.
      for (std::size_t j = run_to + 1; j-- > run_from;) run.push_back(grid_point(i + 1, j));
      add_poly(run_band, run);
      run_from = run_to = 0;
    };
    for (std::size_t j = 0; j + 1 < cols; ++j) {
      V c[4];
      bool ok = true;
      const std::size_t idx[4][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}};
      for (int k = 0; k < 4 && ok; ++k) {
        const double x = cs.X(idx[k][0], idx[k][1]), y = cs.Y(idx[k][0], idx[k][1]),
                     z = cs.Z(idx[k][0], idx[k][1]);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) ok = false;
        c[k] = {f.sx(x), f.sy(y), z};
      }
      // A cell with a missing corner is left out and shows as a hole. It also ends the run, which
      // must not reach across it.
      if (!ok) {
        end_run();
        continue;
      }
      if (ctx.vector) {
        // A cell within one band extends the run when it directly follows it in the same band;
        // otherwise the run is closed and a new one starts here.
        if (const auto band = whole_band(c)) {
          if (run_to == j && run_to > run_from && run_band == *band) {
            run_to = j + 1;
          } else {
            end_run();
            run_band = *band;
            run_from = j;
            run_to = j + 1;
          }
          continue;
        }
        end_run();
      }
      // The corners go round the cell, so both triangles share the diagonal from corner 0 to
      // corner 2 and together cover the cell without overlap.
      tri(c[0], c[1], c[2]);
      tri(c[0], c[2], c[3]);
    }
    // The run refers to the current row, so it has to be written out before the next row begins.
    end_run();
  }
  // For an image `outlines` is empty and this does nothing, as the pieces are already in `paths`.
  for (std::size_t k = 0; k < outlines.size(); ++k) outlines[k].append_to(paths[k]);
  QPainter& p = ctx.p;
  p.save();
  // Antialiased borders would blend with the background on both sides and leave pale seams where
  // bands meet.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  for (std::size_t k = 0; k < nb; ++k) {
    if (paths[k].isEmpty()) continue;
    p.setBrush(with_artist_alpha(cs.band_color(k), cs.alpha).to_qcolor());
    p.drawPath(paths[k]);
  }
  p.restore();
}

void draw_line_2d(Ctx& ctx, const Frame2D& f, const Line2D& l) {
  const std::size_t n = l.x.size();
  std::vector<QPointF> pts(n);
  std::vector<bool> ok(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = l.x[i], y = l.y[i];
    ok[i] = std::isfinite(x) && std::isfinite(y);
    if (!ok[i]) continue;
    // A line that spans the axes gives this coordinate as a fraction of the box, 0 at the left and
    // 1 at the right, so it reaches across the panel whatever the limits are.
    const double px = l.spans_axes_x ? f.box.left() + x * f.box.width() : f.sx(x);
    const double py = l.spans_axes_y ? f.box.bottom() - y * f.box.height() : f.sy(y);
    pts[i] = QPointF(px, py);
  }
  if (ctx.dry) return;
  QPainter& p = ctx.p;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // Lines that are not clipped to the panel still go through the segment clipper, with a very
  // large rectangle, so that extreme coordinates do not reach the painter.
  const QRectF clip = l.clip_on ? f.box : QRectF(-1e6, -1e6, 2e6, 2e6);
  if (l.clip_on) p.setClipRect(f.box);
  if (l.linestyle != "none" && l.linewidth > 0) {
    p.setPen(
        line_pen(ctx, with_artist_alpha(l.color, l.alpha).to_qcolor(), l.linewidth, l.linestyle));
    p.setBrush(Qt::NoBrush);
    // Segments are cut 10 px outside the panel. The painter's clip then trims them at the border,
    // and the caps and joins of the cut ends stay out of sight.
    draw_polyline_gaps(p, pts, ok, clip.adjusted(-10, -10, 10, 10));
  }
  if (!l.marker.empty()) {
    const QColor face = with_artist_alpha(l.markerfacecolor, l.alpha).to_qcolor();
    const QColor edge = with_artist_alpha(l.markeredgecolor, l.alpha).to_qcolor();
    QPen pen(edge, ctx.px(l.markeredgewidth));
    if (!(l.markeredgewidth > 0) || edge.alpha() == 0) pen = Qt::NoPen;
    p.setPen(pen);
    p.setBrush(marker_is_line_only(l.marker) ? Qt::NoBrush : QBrush(face));
    // Stroke-only markers need a pen even when the edge was switched off above, so this has to
    // come after that choice. They take the face colour when the edge is transparent.
    if (marker_is_line_only(l.marker))
      p.setPen(QPen(edge.alpha() ? edge : face, ctx.px(std::max(l.markeredgewidth, 1.0))));
    const double size = ctx.px(l.markersize);
    // Markers centred just outside the panel can still reach into it. The clip cuts them to the
    // visible part, and those further away are skipped.
    const QRectF near = clip.adjusted(-size, -size, size, size);
    for (std::size_t i = 0; i < n; ++i) {
      if (ok[i] && near.contains(pts[i])) draw_marker(p, l.marker, pts[i], size);
    }
  }
  p.restore();
}

void draw_patch_2d(Ctx& ctx, const Frame2D& f, const Patch& pa) {
  if (ctx.dry) return;
  // The path is mapped first and drawn in pixels. Drawing through a scaled painter instead would
  // stretch the outline by different amounts in x and y.
  const QPainterPath path = f.data_transform().map(pa.path);
  QPainter& p = ctx.p;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (pa.clip_on) p.setClipRect(f.box);
  const QColor face = with_artist_alpha(pa.facecolor, pa.alpha).to_qcolor();
  const QColor edge = with_artist_alpha(pa.edgecolor, pa.alpha).to_qcolor();
  p.setBrush(pa.fill && face.alpha() ? QBrush(face) : Qt::NoBrush);
  if (edge.alpha() && pa.linewidth > 0 && pa.linestyle != "none") {
    QPen pen = line_pen(ctx, edge, pa.linewidth, pa.linestyle, false);
    // Replaces the round joins of line_pen, so that bars and boxes have sharp corners.
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
  } else {
    p.setPen(Qt::NoPen);
  }
  p.drawPath(path);
  p.restore();
}

void draw_scatter_markers(Ctx& ctx, const Scatter& s, const std::vector<QPointF>& pts,
                          const std::vector<bool>& ok, const std::vector<double>& alphas,
                          const QRectF& clip, const std::vector<std::size_t>& order) {
  if (ctx.dry) return;
  QPainter& p = ctx.p;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (s.clip_on) p.setClipRect(clip);
  // The marker size is an area in square points, so its root is the diameter: 36 gives 6 pt.
  // Negative sizes count as zero, which keeps the root defined.
  const double size = ctx.px(std::sqrt(std::max(s.s, 0.0)));
  // `order` holds indices into the points, flags, values and opacities alike. A 3-D panel passes
  // them from far to near, a 2-D panel as stored.
  for (std::size_t i : order) {
    if (!ok[i]) continue;
    Rgba c = s.colour_mapped() ? s.color_of(s.values[i]) : s.color;
    // A point whose value is not finite has no place on the colour map and is not drawn, even
    // though its position is known.
    if (s.colour_mapped() && !std::isfinite(s.values[i])) continue;
    c = with_artist_alpha(c, s.alpha);
    // The opacity for depth multiplies the artist's own, so a half-transparent artist still fades
    // with distance. An empty list means no fading.
    c.a *= alphas.empty() ? 1.0 : alphas[i];
    const QColor face = c.to_qcolor();
    QColor edge = face;
    if (s.edgecolor) {
      Rgba e = with_artist_alpha(*s.edgecolor, s.alpha);
      e.a *= alphas.empty() ? 1.0 : alphas[i];
      edge = e.to_qcolor();
    }
    if (marker_is_line_only(s.marker)) {
      p.setPen(QPen(face, ctx.px(std::max(s.linewidths, 1.0))));
      p.setBrush(Qt::NoBrush);
    } else {
      p.setPen(s.linewidths > 0 && edge.alpha() ? QPen(edge, ctx.px(s.linewidths))
                                                : QPen(Qt::NoPen));
      p.setBrush(face);
    }
    // The dot is drawn as a circle of half the size, which has the same radius as the dot of
    // draw_marker.
    draw_marker(p, s.marker == "." ? "o" : s.marker, pts[i], s.marker == "." ? size * 0.5 : size);
  }
  p.restore();
}

void draw_scatter_2d(Ctx& ctx, const Frame2D& f, const Scatter& s) {
  const std::size_t n = s.x.size();
  std::vector<QPointF> pts(n);
  std::vector<bool> ok(n);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    ok[i] = std::isfinite(s.x[i]) && std::isfinite(s.y[i]);
    if (ok[i]) pts[i] = f.map(s.x[i], s.y[i]);
  }
  draw_scatter_markers(ctx, s, pts, ok, {}, f.box, order);
}

void draw_text_artist(Ctx& ctx, const Text& t, QPointF at, const QRectF* clip, double scale = 1.0) {
  if (!t.visible || t.text.empty()) return;
  // Clipping goes by the anchor alone: a text is drawn whole or not at all and is not cut at the
  // border. Without a clip rectangle the test is skipped.
  if (clip && t.clip_on && !clip->contains(at)) return;
  draw_text(ctx, qs(t.text), style_of(t, scale), at, &t);
}

// --- Legends ---

struct LegendEntry {
  const Artist* artist;
  QString label;
};

std::vector<LegendEntry> legend_entries(const Axes& ax) {
  std::vector<LegendEntry> out;
  for (const auto& a : ax.artists) {
    // A label that starts with an underscore keeps its artist out of the legend. The test for an
    // empty label has to come first, because the first character is read after it.
    if (!a->visible || a->label.empty() || a->label[0] == '_') continue;
    if (dynamic_cast<const Text*>(a.get())) continue;
    out.push_back({a.get(), qs(a->label)});
  }
  return out;
}

// Draws the sample of an artist into `r`, with lines and markers centred on its middle height. An
// artist that is none of the kinds tested here leaves the space blank, and its label is still
// shown.
void draw_legend_handle(Ctx& ctx, const Artist* a, QRectF r) {
  QPainter& p = ctx.p;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  const double ymid = r.center().y();
  if (const auto* l = dynamic_cast<const Line2D*>(a)) {
    if (l->linestyle != "none" && l->linewidth > 0) {
      p.setPen(line_pen(ctx, with_artist_alpha(l->color, l->alpha).to_qcolor(), l->linewidth,
                        l->linestyle, false));
      p.drawLine(QPointF(r.left(), ymid), QPointF(r.right(), ymid));
    }
    if (!l->marker.empty()) {
      const QColor face = with_artist_alpha(l->markerfacecolor, l->alpha).to_qcolor();
      const QColor edge = with_artist_alpha(l->markeredgecolor, l->alpha).to_qcolor();
      p.setPen(l->markeredgewidth > 0 ? QPen(edge, ctx.px(l->markeredgewidth)) : QPen(Qt::NoPen));
      p.setBrush(marker_is_line_only(l->marker) ? Qt::NoBrush : QBrush(face));
      draw_marker(p, l->marker, QPointF(r.center().x(), ymid), ctx.px(l->markersize));
    }
  } else if (const auto* s = dynamic_cast<const Scatter*>(a)) {
    // A colour-mapped artist has no single colour, so the middle of its range stands for it: for 0
    // to 10, the colour of 5.
    Rgba c = s->colour_mapped() ? s->color_of((s->vmin + s->vmax) / 2) : s->color;
    c = with_artist_alpha(c, s->alpha);
    p.setPen(Qt::NoPen);
    p.setBrush(c.to_qcolor());
    draw_marker(p, s->marker == "." ? "o" : s->marker, QPointF(r.center().x(), ymid),
                ctx.px(std::sqrt(s->s)));
  } else if (const auto* pa = dynamic_cast<const Patch*>(a)) {
    const QColor face = with_artist_alpha(pa->facecolor, pa->alpha).to_qcolor();
    const QColor edge = with_artist_alpha(pa->edgecolor, pa->alpha).to_qcolor();
    p.setBrush(pa->fill ? QBrush(face) : Qt::NoBrush);
    p.setPen(edge.alpha() && pa->linewidth > 0 ? QPen(edge, ctx.px(pa->linewidth))
                                               : QPen(Qt::NoPen));
    p.drawRect(r);
  } else if (const auto* sf = dynamic_cast<const Surface3D*>(a)) {
    p.setPen(Qt::NoPen);
    p.setBrush(sf->colour_mapped ? sf->color_of((sf->vmin + sf->vmax) / 2).to_qcolor()
                                 : sf->color.to_qcolor());
    p.drawRect(r);
  }
  p.restore();
}

// Draws the legend of `ax` inside `box`; `points` are data points [px] that "best" avoids.
QRectF draw_legend(Ctx& ctx, const Figure& fig, const Axes& ax, const QRectF& box,
                   const std::vector<QPointF>& points, double scale = 1.0) {
  if (!ax.legend_spec) return {};
  // No legend is drawn and nothing is marked when no artist has a label to show. The height
  // formula below relies on there being at least one entry.
  const auto entries = legend_entries(ax);
  if (entries.empty()) return {};
  const LegendOptions& o = ax.legend_spec->options;
  const double fs_pt = o.fontsize.value_or(fig.style.font_size) * scale;
  const double fs = ctx.px(fs_pt);
  TextStyle ts = axis_text(fs_pt, fig.style.text_color, "left", "baseline");
  const FontInfo& fi = ctx.font(fs_pt, false, "");
  // A row is at least as high as a handle, which takes 0.7 font sizes.
  const double row_h = std::max(fi.ascent + fi.descent, 0.7 * fs);
  const double handle_len = 2.0 * fs, handle_pad = 0.8 * fs, border = 0.4 * fs, spacing = 0.5 * fs;
  double text_w = 0;
  for (const auto& e : entries) text_w = std::max(text_w, fi.fm->horizontalAdvance(e.label));
  double title_h = 0;
  if (o.title) title_h = row_h + spacing;
  // The measures are multiples of the font size. With 20 px text and a widest label of 100 px this
  // is 2 x 8 + 40 + 16 + 100 = 172 px.
  const double w = 2 * border + handle_len + handle_pad + text_w;
  // Spacing lies only between the rows: three rows of 20 px without a title at 20 px text give 16
  // + 60 + 2 x 10 = 96 px.
  const double h =
      2 * border + title_h + double(entries.size()) * row_h + double(entries.size() - 1) * spacing;
  const double inset = 0.5 * fs;
  // Turns a place name into a rectangle by looking for the four side words. A direction without a
  // word is centred, so "lower center" is centred only in x, and a name with none of the words
  // lands in the middle of the box.
  auto at = [&](const std::string& loc) {
    double x = box.right() - inset - w, y = box.top() + inset;
    const bool left = loc.find("left") != std::string::npos;
    const bool right = loc.find("right") != std::string::npos;
    const bool lower = loc.find("lower") != std::string::npos;
    const bool upper = loc.find("upper") != std::string::npos;
    if (left) x = box.left() + inset;
    if (!left && !right) x = box.center().x() - w / 2;
    if (lower) y = box.bottom() - inset - h;
    if (!lower && !upper) y = box.center().y() - h / 2;
    return QRectF(x, y, w, h);
  };
  QRectF r;
  if (o.loc == "best") {
    static const char* const cands[] = {"upper right",  "upper left",   "lower left",
                                        "lower right",  "center right", "center left",
                                        "lower center", "upper center", "center"};
    // Counts the data points that each candidate covers and takes the lowest count. The strict
    // comparison lets the earlier candidate win a tie, so with no points, as in 3-D panels, the
    // legend goes to the upper right.
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const char* c : cands) {
      const QRectF cand = at(c);
      std::size_t bad = 0;
      for (const QPointF& pt : points) bad += cand.contains(pt) ? 1 : 0;
      if (bad < best) {
        best = bad;
        r = cand;
      }
    }
  } else {
    r = at(o.loc == "right" ? "center right" : o.loc);
  }
  ctx.mark(r);
  if (ctx.dry && !ctx.record) return r;  // a measuring pass that lists texts goes on
  QPainter& p = ctx.p;
  if (o.frameon && !ctx.dry) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor face = fig.style.legend_facecolor.to_qcolor();
    face.setAlphaF(float(o.framealpha));
    QColor edge = fig.style.legend_edgecolor.to_qcolor();
    edge.setAlphaF(float(o.framealpha));
    p.setBrush(face);
    p.setPen(QPen(edge, ctx.px(0.8)));
    p.drawRoundedRect(r, 0.2 * fs, 0.2 * fs);
    p.restore();
  }
  double y = r.top() + border;
  if (o.title) {
    TextStyle tt = ts;
    tt.ha = "center";
    tt.va = "top";
    draw_text(ctx, qs(*o.title), tt, QPointF(r.center().x(), y));
    y += title_h;
  }
  for (const auto& e : entries) {
    // The handle is 0.7 font sizes high and centred in its row, in line with the label, which is
    // centred on the same height.
    const QRectF handle(r.left() + border, y + (row_h - 0.7 * fs) / 2, handle_len, 0.7 * fs);
    if (!ctx.dry) draw_legend_handle(ctx, e.artist, handle);
    TextStyle tl = ts;
    tl.va = "center";
    draw_text(ctx, e.label, tl, QPointF(handle.right() + handle_pad, y + row_h / 2));
    y += row_h + spacing;
  }
  return r;
}

// --- Drawing 2-D panels ---

void draw_grid_2d(Ctx& ctx, const Axes2D& ax, const Frame2D& f) {
  if (ctx.dry || !ax.axis_on || (!ax.grid_x && !ax.grid_y)) return;
  QPainter& p = ctx.p;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setClipRect(f.box);
  const double lw = ctx.px(ax.grid_linewidth);
  QPen pen = line_pen(ctx, ax.grid_color.to_qcolor(), ax.grid_linewidth, ax.grid_linestyle, false);
  p.setPen(pen);
  if (ax.grid_x) {
    for (double t : f.xt) {
      // Without snapping, a thin line would be spread over two pixel columns and look blurred and
      // paler than its neighbours.
      const double x = snap(f.sx(t), lw);
      p.drawLine(QPointF(x, f.box.top()), QPointF(x, f.box.bottom()));
    }
  }
  if (ax.grid_y) {
    for (double t : f.yt) {
      const double y = snap(f.sy(t), lw);
      p.drawLine(QPointF(f.box.left(), y), QPointF(f.box.right(), y));
    }
  }
  p.restore();
}

void draw_frame_2d(Ctx& ctx, const Figure& fig, const Axes2D& ax, const Frame2D& f) {
  // With the axes off, build_frame_2d has placed at most the title, and that is still drawn.
  if (!ax.axis_on) {
    for (const auto& t : f.texts) draw_text(ctx, t.text, t.st, t.at, t.source);
    return;
  }
  const Style& st = fig.style;
  if (!ctx.dry) {
    QPainter& p = ctx.p;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const double lw = ctx.px(st.axes_linewidth);
    QPen pen(st.axes_edgecolor.to_qcolor(), lw);
    // Square caps carry each spine half a width past its end, which fills the corners where two of
    // them meet.
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const double l = snap(f.box.left(), lw), r = snap(f.box.right(), lw);
    const double t = snap(f.box.top(), lw), b = snap(f.box.bottom(), lw);
    if (ax.spines.left) p.drawLine(QPointF(l, t), QPointF(l, b));
    if (ax.spines.right) p.drawLine(QPointF(r, t), QPointF(r, b));
    if (ax.spines.top) p.drawLine(QPointF(l, t), QPointF(r, t));
    if (ax.spines.bottom) p.drawLine(QPointF(l, b), QPointF(r, b));
    const double tw = ctx.px(st.tick_width), tl = ctx.px(st.tick_length);
    if (ax.xaxis.ticks_visible) {
      QPen tp(ax.xaxis.tick_color.to_qcolor(), tw);
      tp.setCapStyle(Qt::FlatCap);
      p.setPen(tp);
      for (double v : f.xt) {
        const double x = snap(f.sx(v), tw);
        // Ticks start from the snapped spine position and not from the box edge, so that no gap
        // opens between them.
        p.drawLine(QPointF(x, b), QPointF(x, b + tl));
      }
    }
    if (ax.yaxis.ticks_visible) {
      QPen tp(ax.yaxis.tick_color.to_qcolor(), tw);
      tp.setCapStyle(Qt::FlatCap);
      p.setPen(tp);
      for (double v : f.yt) {
        const double y = snap(f.sy(v), tw);
        p.drawLine(QPointF(l, y), QPointF(l - tl, y));
      }
    }
    p.restore();
  }
  ctx.mark(f.box);
  // Outside the painting block on purpose: in a measuring pass draw_text still has to mark and
  // record the labels.
  for (const auto& t : f.texts) draw_text(ctx, t.text, t.st, t.at, t.source);
}

void draw_axes_2d(Ctx& ctx, const Figure& fig, const Axes2D& ax, const Frame2D& f) {
  const double W = fig.width_in * ctx.dpi, H = fig.height_in * ctx.dpi;
  if (ax.axis_on) {
    ctx.mark(f.box);
    if (!ctx.dry && ax.facecolor.a > 0) ctx.p.fillRect(f.box, ax.facecolor.to_qcolor());
  }
  std::vector<const Artist*> order;
  for (const auto& a : ax.artists) {
    if (a->visible) order.push_back(a.get());
  }
  // A stable sort, so that artists with equal zorder are drawn in the order in which they were
  // added.
  std::stable_sort(order.begin(), order.end(),
                   [](const Artist* a, const Artist* b) { return a->zorder < b->zorder; });
  bool grid_done = false, frame_done = false;
  std::vector<QPointF> points;  // for the legend placement
  for (const Artist* a : order) {
    // The grid and the frame are slotted in between the sorted artists. With a contour at zorder
    // 1, a line at 2 and a text at 3, the order is contour, grid, line, frame, text.
    if (!grid_done && a->zorder >= 1.5) {
      draw_grid_2d(ctx, ax, f);
      grid_done = true;
    }
    if (!frame_done && a->zorder > 2.5) {
      draw_frame_2d(ctx, fig, ax, f);
      frame_done = true;
    }
    if (const auto* l = dynamic_cast<const Line2D*>(a)) {
      draw_line_2d(ctx, f, *l);
      for (std::size_t i = 0; i < l->x.size(); ++i) {
        // Lines that span the axes hold box fractions in one direction, which would map to
        // meaningless places here, so they do not influence the legend's position.
        if (!l->spans_axes_x && !l->spans_axes_y) points.push_back(f.map(l->x[i], l->y[i]));
      }
    } else if (const auto* s = dynamic_cast<const Scatter*>(a)) {
      draw_scatter_2d(ctx, f, *s);
      for (std::size_t i = 0; i < s->x.size(); ++i) points.push_back(f.map(s->x[i], s->y[i]));
    } else if (const auto* c = dynamic_cast<const ContourSet*>(a)) {
      draw_contourf(ctx, f, *c);
    } else if (const auto* p = dynamic_cast<const Patch*>(a)) {
      draw_patch_2d(ctx, f, *p);
    } else if (const auto* t = dynamic_cast<const Text*>(a)) {
      draw_text_artist(ctx, *t, text_anchor_2d(f, *t, W, H), nullptr, f.text_scale);
    }
  }
  // When no artist reached the thresholds in the loop, the grid and the frame are still due, in
  // this order.
  if (!grid_done) draw_grid_2d(ctx, ax, f);
  if (!frame_done) draw_frame_2d(ctx, fig, ax, f);
  // Comes last, so the legend covers the data and all points are known for choosing its place.
  draw_legend(ctx, fig, ax, f.box, points, f.text_scale);
}

// --- 3-D panels ---

using V3 = std::array<double, 3>;

V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A null vector is returned unchanged, which avoids dividing by zero.
V3 normalized(const V3& a) {
  const double n = std::sqrt(dot(a, a));
  return n > 0 ? V3{a[0] / n, a[1] / n, a[2] / n} : a;
}

// Half-width of the projected view window in the panel box (a box of unit size fits).
constexpr double k_view_half = 0.095;
// Distance of the eye from the centre of the box. The scaled box has a diagonal of about 1.9, so
// this is a view from afar with mild perspective.
constexpr double k_view_dist = 10.0;
// Gap between a 3-D axis label and the nearest of its tick labels [pt].
constexpr double k_label_gap_pt = 4.0;

// Brings an angle into [-180, 180): 270 becomes fmod(450, 360) - 180 = -90. The remainder keeps
// the sign of its argument, so negative ones are lifted by a full turn: -190 gives -10, then 350,
// then 170.
double norm_angle(double a) {
  a = std::fmod(a + 180.0, 360.0);
  if (a < 0) a += 360.0;
  return a - 180.0;
}

// Sets up the camera: the limits and scaled box that data is mapped into, the eye, the screen axes
// u (right), v (up) and w (towards the viewer), and the pixel scale. View3D::project reads these
// fields and nothing else, so one view serves the axes, the data and callers of view_of alike.
View3D make_view(const Axes3D& ax, const QRectF& box, double elev, double azim) {
  View3D v;
  v.elev = elev;
  v.azim = azim;
  const auto [x0, x1] = ax.get_xlim();
  const auto [y0, y1] = ax.get_ylim();
  const auto [z0, z1] = ax.get_zlim();
  v.lim = {x0, x1, y0, y1, z0, z1};
  const auto& ba = ax.box_aspect;
  // Only the ratios of the box aspect count; dividing by its length gives (1, 1, 1) and (2, 2, 2)
  // the same picture size.
  const double n = std::sqrt(ba[0] * ba[0] + ba[1] * ba[1] + ba[2] * ba[2]);
  for (int k = 0; k < 3; ++k)
    v.pb[std::size_t(k)] = ba[std::size_t(k)] * 1.8294640721620434 * 25.0 / 24.0 / (n > 0 ? n : 1);
  const double e = norm_angle(elev) * std::numbers::pi / 180.0;
  const double a = norm_angle(azim) * std::numbers::pi / 180.0;
  // Unit vector from the centre of the box towards the viewer. Elevation and azimuth of 0 give (1,
  // 0, 0), a view along the x axis.
  const V3 dir = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
  const V3 R = {0.5 * v.pb[0], 0.5 * v.pb[1], 0.5 * v.pb[2]};
  for (int k = 0; k < 3; ++k)
    v.eye[std::size_t(k)] = R[std::size_t(k)] + k_view_dist * dir[std::size_t(k)];
  // Beyond the pole the upward direction is reversed, so that the picture turns on smoothly
  // instead of flipping over.
  const V3 up = {0, 0, std::abs(e) > std::numbers::pi / 2 ? -1.0 : 1.0};
  // w points from the scene to the viewer, which is why project negates the component along it to
  // get a positive depth.
  v.w = normalized(dir);
  const V3 side = cross(up, v.w);
  // Looking straight down (or up) the screen's right follows the azimuth.
  v.u = dot(side, side) > 1e-20 ? normalized(side) : V3{-std::sin(a), std::cos(a), 0.0};
  v.v = cross(v.w, v.u);
  v.centre = box.center();
  // Pixels per unit of projected coordinate. For a 400 px box and a zoom of 1 this is 200 / 0.095,
  // about 2105, so an offset of 0.095 reaches the edge. The smaller side decides, which keeps the
  // picture undistorted.
  v.scale = std::min(box.width(), box.height()) / 2 / k_view_half * ax.zoom;
  return v;
}

}  // namespace

ProjectedPoint View3D::project(double x, double y, double z) const {
  // First scales the data into the view box, then expresses it relative to the eye along u, v and
  // w, and finally divides by the depth. The centre of the box lies 10 in front of the eye with no
  // sideways offset, so it lands on `centre` with depth 10. Greater depth means further away,
  // which the far-to-near sorts rely on. Each pair of limits must differ.
  const V3 P = {(x - lim[0]) / (lim[1] - lim[0]) * pb[0], (y - lim[2]) / (lim[3] - lim[2]) * pb[1],
                (z - lim[4]) / (lim[5] - lim[4]) * pb[2]};
  const V3 d = {P[0] - eye[0], P[1] - eye[1], P[2] - eye[2]};
  const double xc = dot(u, d), yc = dot(v, d), zc = dot(w, d);
  const double depth = -zc;
  const double xs = xc / depth, ys = yc / depth;
  return {QPointF(centre.x() + xs * scale, centre.y() - ys * scale), depth};
}

namespace {

// Everything around the data of a 3-D panel, already projected for one pair of angles.
// build_frame_3d fills it and draw_axes_3d paints it, while layout code reads only its texts and
// extents. `highs` tells for each axis whether the face at the upper limit is the far one.
struct Frame3D {
  QRectF box;
  View3D view;
  std::array<double, 3> mins{}, maxs{}, centers{}, deltas{};
  std::array<bool, 3> highs{};
  struct Pane {
    QPolygonF poly;
    QColor color;
  };
  std::vector<Pane> panes;
  std::vector<QPolygonF> grid;  // one polyline per tick and axis
  std::vector<std::pair<QPointF, QPointF>> axis_lines, ticks;
  std::array<QColor, 3> tick_colors;
  std::vector<PlacedText> texts;
  std::array<AxisTextBoxes, 3> axis_texts;
  QRectF decor;
};

// The shortest move of the convex polygon `r` along `dir` that leaves it at least `gap` clear
// of every box in `avoid` (no move when it is clear already or `dir` is null).
QPointF clear_of(const QPolygonF& r, QPointF dir, const std::vector<QRectF>& avoid, double gap) {
  const double n = std::hypot(dir.x(), dir.y());
  // Without a direction or an area there is nothing to move, and the division below would fail.
  if (!(n > 0) || r.size() < 3) return {};
  dir /= n;
  // Separating axes of a rectangle and a convex polygon: the rectangle's two and the
  // polygon's edge normals.
  std::vector<QPointF> normals = {{1, 0}, {0, 1}};
  // Takes edges between consecutive points without joining the last to the first, so the polygon
  // has to repeat its first point, as one made from a rectangle does.
  for (qsizetype i = 0; i + 1 < r.size(); ++i) {
    const QPointF e = r[i + 1] - r[i];
    // Edges parallel to a screen axis would only add normals that are in the list already.
    if (e.x() != 0 && e.y() != 0) normals.push_back({-e.y(), e.x()});
  }
  const auto extent = [](const auto& pts, QPointF axis) {
    double lo = k_inf, hi = -k_inf;
    for (const QPointF& p : pts) {
      const double v = p.x() * axis.x() + p.y() * axis.y();
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    return std::pair{lo, hi};
  };
  // Each box blocks the moves t in (lo, hi) along dir; find the first t >= 0 that none blocks.
  std::vector<std::pair<double, double>> blocked;
  for (const QRectF& b0 : avoid) {
    if (b0.isNull()) continue;
    // Growing the box by the gap turns "at least `gap` away" into plain "not overlapping".
    const QRectF b = b0.adjusted(-gap, -gap, gap, gap);
    const std::array<QPointF, 4> corners = {b.topLeft(), b.topRight(), b.bottomRight(),
                                            b.bottomLeft()};
    // The shapes overlap at a move t only if their extents overlap on each axis, so the blocked
    // moves are the intersection of one interval per axis. A single axis on which they stay apart
    // empties it.
    double lo = -k_inf, hi = k_inf;
    for (const QPointF& axis : normals) {
      const auto [r0, r1] = extent(r, axis);
      const auto [b1, b2] = extent(corners, axis);
      const double d = dir.x() * axis.x() + dir.y() * axis.y();
      if (std::abs(d) < 1e-12) {
        if (!(r0 < b2 && r1 > b1)) lo = k_inf;  // apart on this axis whatever the move
        continue;
      }
      // The moves between which the extents overlap on this axis. If the polygon covers 0 to 10,
      // the box 5 to 20, and a move counts fully (d = 1), overlap lasts from 5 - 10 = -5 to 20 - 0
      // = 20. A negative d swaps the two ends, hence the min and max.
      const double ta = (b1 - r1) / d, tb = (b2 - r0) / d;
      lo = std::max(lo, std::min(ta, tb));
      hi = std::min(hi, std::max(ta, tb));
    }
    // Empty intervals and those that end before the start of the move block nothing.
    if (lo < hi && hi > 0) blocked.push_back({lo, hi});
  }
  std::sort(blocked.begin(), blocked.end());
  // Runs through the intervals in order of their start and jumps to the end of each one that
  // covers t. With (-5, 20), (18, 30) and (40, 50), t goes from 0 to 20 to 30 and stops there, as
  // the last begins later.
  double t = 0;
  for (const auto& [lo, hi] : blocked) {
    if (lo > t) break;
    t = std::max(t, hi);
  }
  return dir * t;
}

// The angles are arguments because two pairs are in use: panel placement passes the initial
// angles, so the layout does not shift while a panel is turned, and drawing passes the current
// ones.
Frame3D build_frame_3d(Ctx& ctx, const Figure& fig, const Axes3D& ax, const QRectF& box,
                       double elev, double azim) {
  Frame3D f;
  f.box = box;
  f.view = make_view(ax, box, elev, azim);
  const View3D& v = f.view;
  for (int k = 0; k < 3; ++k) {
    const double lo = v.lim[std::size_t(2 * k)], hi = v.lim[std::size_t(2 * k + 1)];
    // A twelfth or so of the axis range, 0.08 exactly, is the unit in which ticks and labels are
    // moved off the box, so these offsets follow the data limits.
    f.deltas[std::size_t(k)] = (hi - lo) * 0.08;
    f.centers[std::size_t(k)] = (lo + hi) / 2.0;
    f.mins[std::size_t(k)] = lo;
    f.maxs[std::size_t(k)] = hi;
  }
  auto proj = [&](const V3& p) { return v.project(p[0], p[1], p[2]); };
  // Which of each pair of parallel box faces lies farther from the viewer.
  for (int k = 0; k < 3; ++k) {
    // Sums the depth of the four corners of the lower and of the upper face of each axis. The face
    // with the larger sum is further away; comparing a single corner could mislead under
    // perspective.
    double dmin = 0, dmax = 0;
    for (int c = 0; c < 4; ++c) {
      V3 pmin, pmax;
      const int o1 = (k + 1) % 3, o2 = (k + 2) % 3;
      const double a = (c & 1) ? f.maxs[std::size_t(o1)] : f.mins[std::size_t(o1)];
      const double b = (c & 2) ? f.maxs[std::size_t(o2)] : f.mins[std::size_t(o2)];
      pmin[std::size_t(k)] = f.mins[std::size_t(k)];
      pmax[std::size_t(k)] = f.maxs[std::size_t(k)];
      pmin[std::size_t(o1)] = pmax[std::size_t(o1)] = a;
      pmin[std::size_t(o2)] = pmax[std::size_t(o2)] = b;
      dmin += proj(pmin).depth;
      dmax += proj(pmax).depth;
    }
    f.highs[std::size_t(k)] = dmin < dmax;
  }
  V3 minmax, maxmin;  // far and near corner values
  for (int k = 0; k < 3; ++k) {
    minmax[std::size_t(k)] =
        f.highs[std::size_t(k)] ? f.maxs[std::size_t(k)] : f.mins[std::size_t(k)];
    maxmin[std::size_t(k)] =
        f.highs[std::size_t(k)] ? f.mins[std::size_t(k)] : f.maxs[std::size_t(k)];
  }
  const Style& st = fig.style;
  const bool default_style = st.name == "default";
  const std::array<Rgba, 3> pane_colors = {
      default_style ? Rgba{0.95, 0.95, 0.95, 0.5} : st.pane_color,
      default_style ? Rgba{0.90, 0.90, 0.90, 0.5} : st.pane_color,
      default_style ? Rgba{0.925, 0.925, 0.925, 0.5} : st.pane_color};
  const std::array<const Axis*, 3> axes = {&ax.xaxis, &ax.yaxis, &ax.zaxis};
  // The axis along which the tick marks of x, y and z run: y for the x axis, x for the other two.
  const int tickdirs[3] = {1, 0, 0};
  // Chooses the box edge that carries each axis line. Starting from the far corner, the axis in
  // the first column is moved to its near side, which gives one end; moving the axis in the second
  // column, the line's own, gives the other. For x the edge therefore lies at near y and far z.
  const int juggled[3][3] = {{1, 0, 2}, {0, 1, 2}, {0, 2, 1}};
  const double ax_points = 72.0 * (box.width() + box.height()) / ctx.dpi;
  // Converts points into multiples of `deltas`, so that label distances keep their printed size as
  // the panel grows. A panel of 300 x 300 px at dpi 100 measures 432 points for both sides
  // together, so one point is 48 / 432 = 0.11 deltas.
  const double deltas_per_point = 48.0 / ax_points;
  if (ax.axis_on) {
    for (int k = 0; k < 3; ++k) {
      // Pane: the far face of this axis.
      QPolygonF poly;
      const int o1 = (k + 1) % 3, o2 = (k + 2) % 3;
      // Goes round the face corner by corner; any crosswise order would give a polygon that
      // intersects itself.
      const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto& c : order) {
        V3 p;
        p[std::size_t(k)] = minmax[std::size_t(k)];
        p[std::size_t(o1)] = c[0] ? f.maxs[std::size_t(o1)] : f.mins[std::size_t(o1)];
        p[std::size_t(o2)] = c[1] ? f.maxs[std::size_t(o2)] : f.mins[std::size_t(o2)];
        poly << proj(p).pos;
      }
      f.panes.push_back({poly, pane_colors[std::size_t(k)].to_qcolor()});
    }
    const double tick_len_factor_out = 0.1, tick_len_factor_in = 0.2;
    for (int k = 0; k < 3; ++k) {
      const Axis& axis = *axes[std::size_t(k)];
      const double lo = v.lim[std::size_t(2 * k)], hi = v.lim[std::size_t(2 * k + 1)];
      // Axis line along the near edge below the data.
      V3 e1 = minmax, e2;
      e1[std::size_t(juggled[k][0])] = maxmin[std::size_t(juggled[k][0])];
      e2 = e1;
      e2[std::size_t(juggled[k][1])] = maxmin[std::size_t(juggled[k][1])];
      const QPointF p1 = proj(e1).pos, p2 = proj(e2).pos;
      f.axis_lines.push_back({p1, p2});
      // As many automatic ticks as the axis leaves room for: the box width for z, the drawn
      // (foreshortened) length for x and y, whose labels would crowd otherwise.
      const double along = std::hypot(p2.x() - p1.x(), p2.y() - p1.y());
      const int nbins =
          k == 2 ? tick_space(box.width(), ctx.dpi, axis.tick_labelsize, 3)
                 : std::max(2, std::min(tick_space(box.width(), ctx.dpi, axis.tick_labelsize, 3),
                                        tick_space(along * 1.25, ctx.dpi, axis.tick_labelsize, 3)));
      const std::vector<double> ticks = axis.tick_values(lo, hi, nbins);
      // Grid lines across the two far faces.
      if (ax.grid_on) {
        const int im2 = (k + 1) % 3, im1 = (k + 2) % 3;  // index - 2 and index - 1
        for (double t : ticks) {
          // Each grid line has three points. It starts at the near side of one far face, bends at
          // the edge where the two far faces meet, and ends at the near side of the other, so one
          // polyline covers both faces.
          V3 a = minmax, b = minmax, c = minmax;
          a[std::size_t(k)] = b[std::size_t(k)] = c[std::size_t(k)] = t;
          a[std::size_t(im2)] = maxmin[std::size_t(im2)];
          c[std::size_t(im1)] = maxmin[std::size_t(im1)];
          QPolygonF g;
          g << proj(a).pos << proj(b).pos << proj(c).pos;
          f.grid.push_back(g);
        }
      }
      const int td = tickdirs[k];
      // The sign points from the axis line into the box, since the line lies on the near side of
      // this axis. A tick thus starts 0.1 deltas inside the box and ends 0.2 deltas outside it.
      const double tickdelta =
          f.highs[std::size_t(td)] ? f.deltas[std::size_t(td)] : -f.deltas[std::size_t(td)];
      f.tick_colors[std::size_t(k)] = axis.tick_color.to_qcolor();
      QString offset;
      const std::vector<QString> labels = axis.tick_labels_visible
                                              ? tick_labels(axis, ticks, lo, hi, &offset)
                                              : std::vector<QString>(ticks.size());
      const TextStyle ts =
          axis_text(axis.tick_labelsize, axis.tick_label_color, "center", "center");
      // Labels are moved by this many deltas away from the centre of the box, on the two axes
      // other than their own, so they end up outside the box whichever edge carries the axis.
      const double label_offset = (st.tick_pad + 8.0) * deltas_per_point;
      AxisTextBoxes& boxes = f.axis_texts[std::size_t(k)];
      std::vector<QRectF>& tick_boxes = boxes.ticks;
      for (std::size_t i = 0; i < ticks.size(); ++i) {
        V3 pos = e1;
        pos[std::size_t(k)] = ticks[i];
        if (axis.ticks_visible) {
          V3 a = pos, b = pos;
          a[std::size_t(td)] = e1[std::size_t(td)] + tick_len_factor_out * tickdelta;
          b[std::size_t(td)] = e1[std::size_t(td)] - tick_len_factor_in * tickdelta;
          f.ticks.push_back({proj(a).pos, proj(b).pos});
        }
        // Hidden labels arrive as empty strings. They get no box either, so they do not push the
        // axis label outwards.
        if (!labels[i].isEmpty()) {
          V3 lp = pos;
          for (int d = 0; d < 3; ++d) {
            if (d == k) continue;
            const double sgn = lp[std::size_t(d)] - f.centers[std::size_t(d)] >= 0 ? 1.0 : -1.0;
            lp[std::size_t(d)] += sgn * label_offset * f.deltas[std::size_t(d)];
          }
          f.texts.push_back(place(ctx, labels[i], ts, proj(lp).pos));
          tick_boxes.push_back(f.texts.back().bounds);
        }
      }
      const double labeldelta = (4.0 + 21.0) * deltas_per_point;
      // The middle of the axis line moved outwards by `factor` deltas, as a screen point. A factor
      // of 0 gives the middle itself, so the difference of two calls is the outward direction on
      // the screen.
      auto moved_mid = [&](double factor) {
        V3 mid = {(e1[0] + e2[0]) / 2, (e1[1] + e2[1]) / 2, (e1[2] + e2[2]) / 2};
        for (int d = 0; d < 3; ++d) {
          if (d == k) continue;
          const double sgn = mid[std::size_t(d)] - f.centers[std::size_t(d)] >= 0 ? 1.0 : -1.0;
          mid[std::size_t(d)] += sgn * factor * f.deltas[std::size_t(d)];
        }
        return proj(mid).pos;
      };
      if (!axis.label.empty()) {
        const QString text = qs(axis.label);
        double angle = 0;
        // Labels of up to four characters stay horizontal; longer ones run along the axis line.
        if (text.size() > 4) {
          angle = std::atan2(-(p2.y() - p1.y()), p2.x() - p1.x()) * 180.0 / std::numbers::pi;
          // Folds the angle so that the label is not upside down. The result lies from -80 up to
          // just under 100 degrees: 170 becomes -10, while 95 first becomes -85 and then 95 again.
          angle = std::fmod(angle + 180.0, 180.0);
          if (angle < 0) angle += 180.0;
          if (angle > 90) angle -= 180.0;
          if (angle < -80) angle += 180.0;  // near-vertical labels read upwards
        }
        TextStyle ls = axis_text(axis.label_fontsize.value_or(st.font_size), axis.label_color,
                                 "center", "center", angle);
        // Outwards from the axis line, past the extent of the axis's own tick labels.
        const QPointF at = moved_mid(labeldelta);
        // The tick label boxes must be complete by now, because the label is pushed along this
        // direction until it is clear of them.
        const QPointF out = at - moved_mid(0);
        const QPointF shift =
            clear_of(text_outline(ctx, text, ls, at), out, tick_boxes, ctx.px(k_label_gap_pt));
        f.texts.push_back(place(ctx, text, ls, at + shift));
        // Kept as a turned outline, not as an upright rectangle, which would be much larger for a
        // slanted label. compute_layout passes it on to its callers.
        boxes.label = text_outline(ctx, text, ls, at + shift);
      }
      if (!offset.isEmpty()) {
        // The common offset or order of magnitude, beyond the far end of the axis.
        V3 endp = ticks.empty() ? e2 : e1;
        // Uses the end with the larger data value, even when the axis is inverted.
        if (!ticks.empty()) endp[std::size_t(k)] = std::max(lo, hi);
        for (int d = 0; d < 3; ++d) {
          if (d == k) continue;
          const double sgn = endp[std::size_t(d)] - f.centers[std::size_t(d)] >= 0 ? 1.0 : -1.0;
          endp[std::size_t(d)] += sgn * 2.0 * label_offset * f.deltas[std::size_t(d)];
        }
        f.texts.push_back(place(ctx, offset, ts, proj(endp).pos));
      }
    }
  }
  if (!ax.title.text.empty()) {
    const Text& t = ax.title;
    const QPointF at(box.left() + t.x * box.width(),
                     box.bottom() - ax.title_y * box.height() - ctx.px(ax.title_pad));
    f.texts.push_back(place(ctx, qs(t.text), style_of(t), at, &t));
  }
  f.decor = box;
  for (const auto& t : f.texts) f.decor = unite(f.decor, t.bounds);
  return f;
}

// A surface as projected for one frame: the corners of each cell and the depth sum of each.
struct ProjectedSurface {
  // The corners of cell i are at 4 i to 4 i + 3, and the order list refers to cells by i, so
  // sorting it leaves the other arrays untouched.
  std::vector<QPointF> pts;                             // four corners per cell
  std::vector<double> values;                           // colour value or shade per cell
  std::vector<std::pair<double, std::uint32_t>> order;  // depth sum and cell
  double mean_depth = 0;                                // over every corner
};

// The cells drawn are those of s.quads, or on screen a coarser set of at most `max_side` a side.
ProjectedSurface project_surface(const View3D& v, const Surface3D& s, std::size_t max_side) {
  ProjectedSurface ps;
  const SurfaceQuads cells = s.quads.coarse(max_side);
  const std::size_t n = cells.size();
  ps.pts.resize(4 * n);
  ps.values.resize(n);
  ps.order.resize(n);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const SurfaceQuad q = cells[i];
    ps.values[i] = q.value;
    double d = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& p = q.p[k];
      const ProjectedPoint pp = v.project(p[0], p[1], p[2]);
      ps.pts[4 * i + k] = pp.pos;
      // The sum serves for ordering the cells as well as the mean would, because each cell has
      // four corners.
      d += pp.depth;
      total += pp.depth;
    }
    ps.order[i] = {d, std::uint32_t(i)};
  }
  // Used to order whole surfaces and scatters against each other; a surface without cells counts
  // as depth 0.
  ps.mean_depth = n ? total / double(4 * n) : 0.0;
  return ps;
}

void draw_surface(Ctx& ctx, const Frame3D& f, const Surface3D& s, ProjectedSurface& ps) {
  if (ctx.dry || ps.order.empty()) return;
  auto& order = ps.order;
  const auto& pts = ps.pts;
  // Far cells first, so that nearer ones cover them. The sort works in place, which is why the
  // projection is not const.
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  QPainter& p = ctx.p;
  p.save();
  p.setClipRect(f.box);
  p.setRenderHint(QPainter::Antialiasing, s.antialiased);
  // Decides more than the pen: surfaces without edges get their cells grown when antialiased, and
  // on a page only those are merged into larger fills.
  const bool edges = s.linewidth > 0 && s.edgecolor.a > 0;
  const QColor edge = with_artist_alpha(s.edgecolor, s.alpha).to_qcolor();
  const double lw = ctx.px(s.linewidth);
  // Without edges an antialiased surface grows each cell by half a pixel to hide the seams.
  const bool seam_fill = s.antialiased && !edges;
  const double grow = 0.5;
  const Normalize nrm = s.norm();
  const auto& cmap = *s.cmap;
  QPen pen(Qt::NoPen);
  if (edges) pen = QPen(edge, lw);
  p.setPen(pen);
  const auto colour_of = [&](std::uint32_t i) {
    Rgba c;
    if (s.colour_mapped) {
      c = cmap(nrm(ps.values[i]));
    } else {
      // Without a colour map the value is a shade that multiplies the surface colour, so 0.5
      // halves its brightness and leaves the opacity alone.
      const double sh = ps.values[i];
      c = {s.color.r * sh, s.color.g * sh, s.color.b * sh, s.color.a};
    }
    return with_artist_alpha(c, s.alpha).to_qcolor();
  };
  const auto corners_of = [&](std::uint32_t i, QPointF(&q)[4]) {
    const QPointF* src = &pts[4 * i];
    if (!seam_fill) {
      std::copy(src, src + 4, q);
      return;
    }
    // Each corner moves half a pixel straight away from the centre of the cell, so neighbours
    // overlap a little. A corner that coincides with the centre has no direction and stays in
    // place.
    const QPointF mid = (src[0] + src[1] + src[2] + src[3]) / 4.0;
    for (int k = 0; k < 4; ++k) {
      const QPointF d = src[k] - mid;
      const double len = std::hypot(d.x(), d.y());
      q[k] = len > 0 ? src[k] + d * (grow / len) : src[k];
    }
  };
  // A page takes the edgeless cells of one colour as few fills as the drawing order allows: a
  // cell joins the last fill of its colour when nothing drawn since overlaps it, which gives the
  // picture of drawing them one by one with a fraction of the fills.
  if (ctx.vector && !edges) {
    // One fill of one colour. Grown cells overlap and no longer share edges, so they collect in
    // `path`; cells left at their true size share exact edges and go through `outline`, which
    // removes the inner ones.
    struct Batch {
      QColor colour;
      QPainterPath path;
      Outline outline;
    };
    std::vector<Batch> batches;
    std::unordered_map<quint64, std::size_t> last_of_colour;
    // The last fill that touches each of G x G tiles of the panel box.
    constexpr int G = 128;
    // Holds the index of the latest batch drawn in each tile, or -1. Batches are painted in index
    // order, so a larger index means later and therefore on top.
    std::vector<int> last_in_tile(std::size_t(G * G), -1);
    const QRectF& box = f.box;
    const auto tile = [&](double v, double lo, double size) {
      // Scales a position to a tile number: 100 px into a 512 px box is tile 25. Positions outside
      // the box count to the border tiles, which can only suggest more overlap than there is.
      return std::clamp(int((v - lo) / size * G), 0, G - 1);
    };
    for (const auto& [d, i] : order) {
      QPointF q[4];
      corners_of(i, q);
      // The positive way round, so that overlapping cells add up instead of cancelling.
      double area = 0;
      for (int c = 0; c < 4; ++c)
        area += q[c].x() * q[(c + 1) % 4].y() - q[(c + 1) % 4].x() * q[c].y();
      // A cell seen edge-on covers nothing and would have no direction to put right.
      if (area == 0) continue;
      if (area < 0) std::reverse(q, q + 4);
      // The tiles of the bounding box may include some that the cell does not touch. That costs an
      // extra fill at times, but does not change the order in which overlapping cells appear.
      const QRectF bb = QPolygonF({q[0], q[1], q[2], q[3]}).boundingRect();
      const int tx0 = tile(bb.left(), box.left(), box.width()),
                tx1 = tile(bb.right(), box.left(), box.width()),
                ty0 = tile(bb.top(), box.top(), box.height()),
                ty1 = tile(bb.bottom(), box.top(), box.height());
      int latest = -1;
      for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx)
          latest = std::max(latest, last_in_tile[std::size_t(ty * G + tx)]);
      }
      const QColor colour = colour_of(i);
      const auto found = last_of_colour.find(quint64(colour.rgba64()));
      std::size_t b;
      // A cell may join the last batch of its colour only if no later batch touched its tiles.
      // With red as batch 0 and blue as batch 1, a red cell on tiles last touched by 1 starts
      // batch 2; on tiles last touched by 0 it joins batch 0. Translucent colours do not join,
      // since one fill paints an overlap once while separate fills would add up.
      if (colour.alpha() == 255 && found != last_of_colour.end() && int(found->second) >= latest) {
        b = found->second;
      } else {
        b = batches.size();
        batches.push_back({colour, {}, {}});
        batches.back().path.setFillRule(Qt::WindingFill);
        last_of_colour[quint64(colour.rgba64())] = b;
      }
      for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) last_in_tile[std::size_t(ty * G + tx)] = int(b);
      }
      if (seam_fill) {
        batches[b].path.addPolygon(QPolygonF({q[0], q[1], q[2], q[3], q[0]}));
      } else {
        batches[b].outline.add(q);
      }
    }
    for (Batch& batch : batches) {
      // The edges of a batch are merged only now, when its last cell is in. Painting the batches
      // by index keeps the far-to-near order.
      if (!seam_fill) batch.outline.append_to(batch.path);
      p.setBrush(batch.colour);
      p.drawPath(batch.path);
    }
    p.restore();
    return;
  }
  for (const auto& [d, i] : order) {
    p.setBrush(colour_of(i));
    QPointF q[4];
    corners_of(i, q);
    p.drawConvexPolygon(q, 4);
  }
  p.restore();
}

void draw_line_3d(Ctx& ctx, const Frame3D& f, const Line3D& l) {
  if (ctx.dry) return;
  const std::size_t n = l.x.size();
  std::vector<QPointF> pts(n);
  std::vector<bool> ok(n);
  for (std::size_t i = 0; i < n; ++i) {
    ok[i] = std::isfinite(l.x[i]) && std::isfinite(l.y[i]) && std::isfinite(l.z[i]);
    // Points that are not finite keep a default position; `ok` stops the polyline and the markers
    // from using it.
    if (ok[i]) pts[i] = f.view.project(l.x[i], l.y[i], l.z[i]).pos;
  }
  QPainter& p = ctx.p;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setClipRect(f.box);
  if (l.linestyle != "none" && l.linewidth > 0) {
    p.setPen(
        line_pen(ctx, with_artist_alpha(l.color, l.alpha).to_qcolor(), l.linewidth, l.linestyle));
    draw_polyline_gaps(p, pts, ok, f.box.adjusted(-10, -10, 10, 10));
  }
  if (!l.marker.empty()) {
    const QColor face = with_artist_alpha(l.markerfacecolor, l.alpha).to_qcolor();
    const QColor edge = with_artist_alpha(l.markeredgecolor, l.alpha).to_qcolor();
    p.setPen(l.markeredgewidth > 0 ? QPen(edge, ctx.px(l.markeredgewidth)) : QPen(Qt::NoPen));
    p.setBrush(marker_is_line_only(l.marker) ? Qt::NoBrush : QBrush(face));
    for (std::size_t i = 0; i < n; ++i) {
      if (ok[i]) draw_marker(p, l.marker, pts[i], ctx.px(l.markersize));
    }
  }
  p.restore();
}

// A 3-D scatter as projected for one frame.
struct ProjectedScatter {
  // The arrays run parallel to the points of the artist. The depth range and mean cover finite
  // points only.
  std::vector<QPointF> pts;
  std::vector<bool> ok;  // finite point
  std::vector<double> depth;
  double dmin = k_inf, dmax = -k_inf;
  double mean_depth = 0;  // over the finite points
};

ProjectedScatter project_scatter(const View3D& v, const Scatter& s) {
  ProjectedScatter ps;
  const std::size_t n = s.x.size();
  ps.pts.resize(n);
  ps.ok.resize(n);
  // Points that are not finite keep depth 0. A NaN in this list would break the ordering that the
  // sort in draw_scatter_3d depends on.
  ps.depth.assign(n, 0.0);
  double total = 0;
  std::size_t finite = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ps.ok[i] = std::isfinite(s.x[i]) && std::isfinite(s.y[i]) && std::isfinite(s.z[i]);
    if (!ps.ok[i]) continue;
    const ProjectedPoint pp = v.project(s.x[i], s.y[i], s.z[i]);
    ps.pts[i] = pp.pos;
    ps.depth[i] = pp.depth;
    ps.dmin = std::min(ps.dmin, pp.depth);
    ps.dmax = std::max(ps.dmax, pp.depth);
    total += pp.depth;
    ++finite;
  }
  ps.mean_depth = finite ? total / double(finite) : 0.0;
  return ps;
}

void draw_scatter_3d(Ctx& ctx, const Frame3D& f, const Scatter& s, const ProjectedScatter& ps) {
  const std::size_t n = s.x.size();
  const auto& depth = ps.depth;
  const double dmin = ps.dmin, dmax = ps.dmax;
  std::vector<double> alphas;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return depth[a] > depth[b]; });
  // Without finite points dmin stays above dmax, and with one common depth the two are equal. Both
  // cases skip the shading and with it a division by zero.
  if (s.depthshade && dmax > dmin) {
    alphas.resize(n, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
      // Fades from 1 at the nearest point to 0.3 at the farthest: with depths from 9 to 11, a
      // point at 10 gets 1 - 0.7 x 0.5 = 0.65.
      if (ps.ok[i]) alphas[i] = 1.0 - 0.7 * (depth[i] - dmin) / (dmax - dmin);
    }
  }
  draw_scatter_markers(ctx, s, ps.pts, ps.ok, alphas, f.box, order);
}

double mean_depth_of(const Frame3D& f, const Line3D& l) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < l.x.size(); ++i) {
    if (std::isfinite(l.x[i]) && std::isfinite(l.y[i]) && std::isfinite(l.z[i])) {
      sum += f.view.project(l.x[i], l.y[i], l.z[i]).depth;
      ++n;
    }
  }
  return n ? sum / double(n) : 0.0;
}

// A surface or scatter of a 3-D panel, drawn from far to near.
struct Item3D {
  // One of the two pointers is set and the other is null. The projection is named by its index,
  // because the vectors that hold them still grow while items are collected and pointers into them
  // could dangle.
  double depth;
  const Surface3D* surface;
  const Scatter* scatter;
  std::size_t slot;  // its projection
};

void draw_axes_3d(Ctx& ctx, const Figure& fig, const Axes3D& ax, const Frame3D& f) {
  ctx.mark(f.box);
  if (!ctx.dry) {
    QPainter& p = ctx.p;
    if (ax.facecolor.a > 0) p.fillRect(f.box, ax.facecolor.to_qcolor());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Panes, grid, axis lines and ticks go in this order, each over the one before, and all of
    // them under the data.
    for (const auto& pane : f.panes) {
      p.setPen(Qt::NoPen);
      p.setBrush(pane.color);
      p.drawPolygon(pane.poly);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(line_pen(ctx, fig.style.grid_color.to_qcolor(), fig.style.grid_linewidth, "-", false));
    for (const auto& g : f.grid) p.drawPolyline(g);
    QPen axis_pen(fig.style.axes_edgecolor.to_qcolor(), ctx.px(fig.style.axes_linewidth));
    axis_pen.setCapStyle(Qt::FlatCap);
    p.setPen(axis_pen);
    for (const auto& [a, b] : f.axis_lines) p.drawLine(a, b);
    QPen tick_pen(fig.style.tick_color.to_qcolor(), ctx.px(fig.style.tick_width));
    tick_pen.setCapStyle(Qt::FlatCap);
    p.setPen(tick_pen);
    for (const auto& [a, b] : f.ticks) p.drawLine(a, b);
    p.restore();
  }
  for (const auto& t : f.texts) draw_text(ctx, t.text, t.st, t.at, t.source);
  // Data: surfaces and scatters far to near, then lines far to near, then texts. Each is
  // projected once per frame; a measuring pass draws none of them.
  std::vector<const Text*> texts;
  std::vector<ProjectedSurface> surfaces;
  std::vector<ProjectedScatter> scatters;
  std::vector<Item3D> items;
  std::vector<std::pair<double, const Line3D*>> lines;
  for (const auto& a : ax.artists) {
    if (!a->visible) continue;
    if (const auto* t = dynamic_cast<const Text*>(a.get())) {
      texts.push_back(t);
    } else if (ctx.dry) {
      continue;
    } else if (const auto* l = dynamic_cast<const Line3D*>(a.get())) {
      lines.push_back({mean_depth_of(f, *l), l});
    } else if (const auto* s = dynamic_cast<const Surface3D*>(a.get())) {
      surfaces.push_back(project_surface(f.view, *s, ctx.surface_side));
      items.push_back({surfaces.back().mean_depth, s, nullptr, surfaces.size() - 1});
    } else if (const auto* sc = dynamic_cast<const Scatter*>(a.get())) {
      scatters.push_back(project_scatter(f.view, *sc));
      items.push_back({scatters.back().mean_depth, nullptr, sc, scatters.size() - 1});
    }
  }
  // Artists are ordered as wholes by mean depth, so two surfaces that cross are not resolved cell
  // by cell. Equal depths keep the order in which they were added.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item3D& a, const Item3D& b) { return a.depth > b.depth; });
  for (const auto& it : items) {
    if (it.surface) {
      draw_surface(ctx, f, *it.surface, surfaces[it.slot]);
    } else {
      draw_scatter_3d(ctx, f, *it.scatter, scatters[it.slot]);
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, l] : lines) draw_line_3d(ctx, f, *l);
  const double W = fig.width_in * ctx.dpi, H = fig.height_in * ctx.dpi;
  for (const auto* t : texts) {
    draw_text_artist(
        ctx, *t, text_anchor(f.box, *t, W, H, [&] { return f.view.project(t->x, t->y, t->z).pos; }),
        nullptr);
  }
  draw_legend(ctx, fig, ax, f.box, {});
}

// --- Colour bars ---

struct FrameBar {
  QRectF box;
  double lo = 0, hi = 1;
  std::vector<double> ticks;
  std::vector<PlacedText> texts;
  QRectF decor;
  // Linear from `lo` at the bottom to `hi` at the top; the limits must differ.
  double sy(double v) const { return box.bottom() - (v - lo) / (hi - lo) * box.height(); }
};

FrameBar build_frame_bar(Ctx& ctx, const Figure& fig, const Colorbar& cb, const QRectF& box) {
  FrameBar f;
  f.box = box;
  std::tie(f.lo, f.hi) = cb.range();
  const Style& st = fig.style;
  const Axis& axis = cb.axis;
  f.ticks = cb.tick_values(tick_space(box.height(), ctx.dpi, axis.tick_labelsize, 2));
  const double tick = ctx.px(st.tick_length), pad = ctx.px(st.tick_pad);
  QString offset;
  const auto labels = tick_labels(axis, f.ticks, f.lo, f.hi, &offset);
  QRectF lab;
  const TextStyle ts =
      axis_text(axis.tick_labelsize, axis.tick_label_color, "left", "center_baseline");
  for (std::size_t i = 0; i < f.ticks.size(); ++i) {
    PlacedText pt = place(ctx, labels[i], ts, {box.right() + tick + pad, f.sy(f.ticks[i])});
    lab = unite(lab, pt.bounds);
    f.texts.push_back(std::move(pt));
  }
  if (!offset.isEmpty()) {
    f.texts.push_back(place(ctx, offset,
                            axis_text(axis.tick_labelsize, axis.tick_label_color, "left", "bottom"),
                            {box.left(), box.top() - ctx.px(3)}));
  }
  if (!axis.label.empty()) {
    // Starts to the right of the widest tick label. Turned by 90 degrees, the label has its top
    // side towards the bar, so anchoring the top lets it extend away from the bar.
    const double x = (lab.isNull() ? box.right() : lab.right()) + ctx.px(4.0);
    f.texts.push_back(place(ctx, qs(axis.label),
                            axis_text(axis.label_fontsize.value_or(st.font_size), axis.label_color,
                                      "center", "top", 90),
                            {x, box.center().y()}));
  }
  f.decor = box;
  for (const auto& t : f.texts) f.decor = unite(f.decor, t.bounds);
  return f;
}

// The bar's colours as one image, one pixel wide and drawn stretched over the bar: a single
// picture element in every output, so viewers show no seams between the colours.
QImage colorbar_strip(const ScalarMappable& m, const FrameBar& f) {
  const auto bounds = m.boundaries();
  const bool bands = bounds.size() >= 2;
  // A continuous map keeps one row per table entry; bands get rows finer than any bar's pixels.
  const int rows = bands ? 2048 : int(m.cmap->size());
  QImage img(1, rows, QImage::Format_ARGB32);
  for (int r = 0; r < rows; ++r) {
    const double frac = (double(rows - 1 - r) + 0.5) / double(rows);  // row 0 is the top
    Rgba c;
    if (!bands) {
      // Row 0 is the top of the image, while entry 0 of the map belongs at the bottom, so the
      // index runs backwards.
      c = m.cmap->entry(std::size_t(rows - 1 - r));
    } else {
      const double v = f.lo + frac * (f.hi - f.lo);
      // Finds the band that contains v: with boundaries 0, 1, 5, the value 0.5 is in band 0 and 3
      // is in band 1. The search stops at the last band, which also takes values beyond it. The
      // colour is read at the middle of the band, clear of the boundaries.
      std::size_t band = 0;
      while (band + 2 < bounds.size() && v >= bounds[band + 1]) ++band;
      c = m.color_of(0.5 * (bounds[band] + bounds[band + 1]));
    }
    img.setPixelColor(0, r, c.to_qcolor());
  }
  return img;
}

void draw_colorbar(Ctx& ctx, const Figure& fig, const Colorbar& cb, const FrameBar& f) {
  ctx.mark(f.box);
  if (!ctx.dry) {
    QPainter& p = ctx.p;
    p.save();
    // Smoothing would blend neighbouring rows of the stretched image and blur the borders between
    // bands.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::LosslessImageRendering, true);  // PDF: no JPEG
    p.drawImage(f.box, colorbar_strip(*cb.mappable, f));
    p.setRenderHint(QPainter::Antialiasing, true);
    const double lw = ctx.px(fig.style.axes_linewidth);
    p.setPen(QPen(fig.style.axes_edgecolor.to_qcolor(), lw));
    p.setBrush(Qt::NoBrush);
    // The outline and the ticks use the same snapped edge, so the ticks touch the outline.
    const QRectF r(QPointF(snap(f.box.left(), lw), snap(f.box.top(), lw)),
                   QPointF(snap(f.box.right(), lw), snap(f.box.bottom(), lw)));
    p.drawRect(r);
    const double tw = ctx.px(fig.style.tick_width), tl = ctx.px(fig.style.tick_length);
    QPen tp(cb.axis.tick_color.to_qcolor(), tw);
    tp.setCapStyle(Qt::FlatCap);
    p.setPen(tp);
    for (double t : f.ticks) {
      const double y = snap(f.sy(t), tw);
      p.drawLine(QPointF(r.right(), y), QPointF(r.right() + tl, y));
    }
    p.restore();
  }
  for (const auto& t : f.texts) draw_text(ctx, t.text, t.st, t.at, t.source);
}

// --- Layout ---

// [left, bottom, right, top] figure fractions of a grid cell.
std::array<double, 4> cell_fractions(const SubplotSpec& s, const SubplotParams& sp) {
  // Spacing set on the panel's own grid takes precedence over that of the figure.
  const double wspace = s.wspace.value_or(sp.wspace), hspace = s.hspace.value_or(sp.hspace);
  const double tot_w = sp.right - sp.left, tot_h = sp.top - sp.bottom;
  // The total height holds nrows cells and nrows - 1 gaps, each gap being hspace cells high. For a
  // height of 0.8, two rows and a spacing of 0.5 a cell is 0.8 / 2.5 = 0.32 and the gap 0.16.
  const double cell_h = tot_h / (s.nrows + hspace * (s.nrows - 1));
  const double cell_w = tot_w / (s.ncols + wspace * (s.ncols - 1));
  const double sep_h = hspace * cell_h, sep_w = wspace * cell_w;
  auto top_of = [&](int r) { return sp.top - r * (cell_h + sep_h); };
  auto left_of = [&](int c) { return sp.left + c * (cell_w + sep_w); };
  // Rows count from the top, and r1 and c1 are exclusive. A panel that spans several cells
  // therefore runs from the top of r0 to the bottom of r1 - 1, the gaps between included.
  const double top = top_of(s.r0);
  const double bottom = top_of(s.r1 - 1) - cell_h;
  const double left = left_of(s.c0);
  const double right = left_of(s.c1 - 1) + cell_w;
  return {left, bottom, right, top};
}

QRectF to_px(const std::array<double, 4>& fr, double W, double H) {
  // Fractions count upwards from the bottom and pixels downwards from the top, so the upper edge
  // is 1 - top.
  return QRectF(QPointF(fr[0] * W, (1 - fr[3]) * H), QPointF(fr[2] * W, (1 - fr[1]) * H));
}

struct Placement {
  // `cell` is the share of the figure that the grid or the panel's rectangle gives, `box` the part
  // in which data is drawn once colour bars and aspect have taken effect. Bars are kept with their
  // own boxes.
  const Axes* ax = nullptr;
  QRectF cell, box;
  std::vector<std::pair<const Colorbar*, QRectF>> bars;
  std::optional<QRectF> decor_3d;  // a 3-D panel's decorations, when placing measured them
};

// Shrinks `r` to height/width `aspect`, anchored at (ax, ay) in 0..1 (0, 0 = left, bottom).
QRectF shrink_to_aspect(const QRectF& r, double aspect, double axn, double ayn) {
  // Keeps one side and reduces the other. A rectangle of 200 x 100 with aspect 1 is too wide, so
  // it becomes 100 x 100, and an x anchor of 0.5 moves it 50 to the right.
  double w = r.width(), h = r.height();
  if (h / w > aspect) {
    h = w * aspect;
  } else {
    w = h / aspect;
  }
  const double x = r.left() + (r.width() - w) * axn;
  const double y = r.top() + (r.height() - h) * (1 - ayn);
  return QRectF(x, y, w, h);
}

Placement place_panel(Ctx& ctx, const Figure& fig, const Axes& ax, const QRectF& cell) {
  Placement pl;
  pl.ax = &ax;
  pl.cell = cell;
  QRectF main = cell;
  bool has_bar = false;
  for (const Colorbar* cb : fig.colorbars()) {
    if (cb->parent != &ax) continue;
    has_bar = true;
    // The bar takes its share from the right end of the width still free. With 500 px, a fraction
    // of 0.15 and a pad of 0.05, the slot is the last 75 px and the panel keeps 400 px, which
    // leaves a gap of 25. A further bar of the same panel is cut from those 400.
    const double f = cb->options.fraction, pad = cb->options.pad.value_or(0.05);
    const double W = main.width();
    const QRectF slot(main.left() + (1 - f) * W, main.top(), f * W, main.height());
    main.setWidth((1 - f - pad) * W);
    const double sh = cb->options.shrink;
    // `shrink` shortens the slot about its middle height; the aspect then narrows or shortens the
    // bar further, keeping it at the left of the slot, next to the panel.
    const QRectF slot2(slot.left(), slot.top() + slot.height() * (1 - sh) / 2, slot.width(),
                       slot.height() * sh);
    pl.bars.push_back({cb, shrink_to_aspect(slot2, cb->options.aspect, 0.0, 0.5)});
  }
  // A panel that has a bar and becomes narrower than its space stays at the right of it, beside
  // the bar, instead of in the middle.
  const double anchor_x = has_bar ? 1.0 : 0.5;
  if (ax.is_3d()) {
    pl.box = shrink_to_aspect(main, 1.0, anchor_x, 0.5);
    if (has_bar) {
      // Tick labels and the axis label of a 3-D panel may reach beyond its box: bars move clear.
      const auto& a3 = static_cast<const Axes3D&>(ax);
      // Measured at the initial angles, so that the bar stays put while the user turns the panel.
      const Frame3D f = build_frame_3d(ctx, fig, a3, pl.box, a3.initial_elev, a3.initial_azim);
      pl.decor_3d = f.decor;
      double reach = pl.box.right();
      for (const auto& t : f.texts) reach = std::max(reach, t.bounds.right());
      const double gap = ctx.px(fig.style.font_size) * 0.5;
      // Bars move only to the right, and together, so their distances from each other do not
      // change.
      const double shift = std::max(0.0, reach + gap - pl.bars.front().second.left());
      for (auto& [cb, box] : pl.bars) box.translate(shift, 0);
    }
  } else {
    const auto& a2 = static_cast<const Axes2D&>(ax);
    if (a2.equal_aspect) {
      const auto [x0, x1] = a2.get_xlim();
      const auto [y0, y1] = a2.get_ylim();
      // The absolute value allows inverted axes. Equal limits give a ratio of zero, infinity or
      // NaN, and the panel then takes the whole space.
      const double ratio = std::abs((y1 - y0) / (x1 - x0));
      pl.box =
          std::isfinite(ratio) && ratio > 0 ? shrink_to_aspect(main, ratio, anchor_x, 0.5) : main;
    } else {
      pl.box = main;
    }
  }
  return pl;
}

// Union of a panel's box and decorations, with its colour bars.
QRectF panel_decor(Ctx& ctx, const Figure& fig, const Placement& pl) {
  QRectF r;
  // Reuses the extent that place_panel measured and so avoids building the same 3-D frame a second
  // time.
  if (pl.decor_3d) {
    r = *pl.decor_3d;
  } else if (pl.ax->is_3d()) {
    const auto& a3 = static_cast<const Axes3D&>(*pl.ax);
    r = build_frame_3d(ctx, fig, a3, pl.box, a3.initial_elev, a3.initial_azim).decor;
  } else {
    r = build_frame_2d(ctx, fig, static_cast<const Axes2D&>(*pl.ax), pl.box).decor;
  }
  for (const auto& [cb, box] : pl.bars) r = unite(r, build_frame_bar(ctx, fig, *cb, box).decor);
  return r;
}

struct GridSlot {
  // Rows [r0, r1) and columns [c0, c1) of the common grid onto which the panels of all grids are
  // mapped.
  int r0, r1, c0, c1;
};

// Subplot parameters that make the panels' decorations fit (or nothing when they cannot).
std::optional<SubplotParams> adjust_subplot_params(
    Ctx& ctx, const Figure& fig, const SubplotParams& base, const TightLayoutOptions& o,
    const std::optional<std::array<double, 4>>& rect) {
  // Measures how far the decorations of each panel reach beyond its cell under the `base`
  // parameters, then sizes the margins and gaps to hold the largest overhang. Panels with their
  // own rectangle take no part.
  const double W = fig.width_in * ctx.dpi, H = fig.height_in * ctx.dpi;
  int rows = 0, cols = 0;
  std::vector<const Axes*> panels;
  for (const Axes* ax : fig.axes()) {
    if (ax->rect) continue;
    panels.push_back(ax);
    rows = std::max(rows, ax->spec.nrows);
    cols = std::max(cols, ax->spec.ncols);
  }
  if (panels.empty()) return std::nullopt;
  // Overhangs beside the column boundaries, as fractions of the figure width. With two columns,
  // index 0 is the left margin, 2 the right margin, and 1 the gap, which adds up what the left
  // panel sends right and the right panel sends left. The other table does the same for row
  // boundaries.
  std::vector<std::vector<double>> hsp(std::size_t(rows),
                                       std::vector<double>(std::size_t(cols + 1), 0.0));
  std::vector<std::vector<double>> vsp(std::size_t(rows + 1),
                                       std::vector<double>(std::size_t(cols), 0.0));
  for (const Axes* ax : panels) {
    const SubplotSpec& s = ax->spec;
    if (rows % s.nrows != 0 || cols % s.ncols != 0) return std::nullopt;  // grids that do not nest
    // Scales positions to the common grid. A panel in column 1 of a 2-column grid, in a figure
    // whose finest grid has 4 columns, takes columns 2 and 3. Grids of 2 and 3 columns have no
    // such factor and end the attempt above.
    const int dr = rows / s.nrows, dc = cols / s.ncols;
    const GridSlot g{s.r0 * dr, s.r1 * dr, s.c0 * dc, s.c1 * dc};
    const auto fr = cell_fractions(s, base);
    const QRectF cell = to_px(fr, W, H);
    const QRectF decor = panel_decor(ctx, fig, place_panel(ctx, fig, *ax, cell));
    // Can be negative when the panel has been shrunk inside its cell and its decorations do not
    // reach the edge.
    const double l = (cell.left() - decor.left()) / W, r = (decor.right() - cell.right()) / W;
    const double t = (cell.top() - decor.top()) / H, b = (decor.bottom() - cell.bottom()) / H;
    for (int i = g.r0; i < g.r1; ++i) {
      hsp[std::size_t(i)][std::size_t(g.c0)] += l;
      hsp[std::size_t(i)][std::size_t(g.c1)] += r;
    }
    for (int j = g.c0; j < g.c1; ++j) {
      vsp[std::size_t(g.r0)][std::size_t(j)] += t;
      vsp[std::size_t(g.r1)][std::size_t(j)] += b;
    }
  }
  const double font_pt = fig.style.font_size;
  // Pads are multiples of the font size: 1 at 10 pt is 10 / 72 = 0.14 inches.
  const double pad_in = o.pad * font_pt / 72.0;
  const double hpad_in = o.w_pad.value_or(o.pad) * font_pt / 72.0;
  const double vpad_in = o.h_pad.value_or(o.pad) * font_pt / 72.0;
  auto col_max = [&](int c) {
    double m = -k_inf;
    for (int i = 0; i < rows; ++i) m = std::max(m, hsp[std::size_t(i)][std::size_t(c)]);
    return m;
  };
  auto row_max = [&](int r) {
    double m = -k_inf;
    for (int j = 0; j < cols; ++j) m = std::max(m, vsp[std::size_t(r)][std::size_t(j)]);
    return m;
  };
  std::optional<double> ml, mb, mr, mt;
  if (rect) {
    // A value of 0 counts as "not given", so that margin is computed from the overhangs; other
    // values fix the margin directly.
    if ((*rect)[0] != 0) ml = (*rect)[0];
    if ((*rect)[1] != 0) mb = (*rect)[1];
    if ((*rect)[2] != 0) mr = 1 - (*rect)[2];
    if ((*rect)[3] != 0) mt = 1 - (*rect)[3];
  }
  const double margin_left = ml ? *ml : std::max(col_max(0), 0.0) + pad_in / fig.width_in;
  const double margin_right = mr ? *mr : std::max(col_max(cols), 0.0) + pad_in / fig.width_in;
  double margin_top = 0;
  if (mt) {
    margin_top = *mt;
  } else {
    margin_top = std::max(row_max(0), 0.0) + pad_in / fig.height_in;
    if (fig.suptitle_text && !fig.suptitle_text->text.empty()) {
      // The title of the figure sits above the panels and belongs to no cell, so its height and
      // one more pad are added to the top margin.
      const QRectF sb =
          text_bounds(ctx, qs(fig.suptitle_text->text), style_of(*fig.suptitle_text), {W / 2, 0});
      margin_top += sb.height() / H + pad_in / fig.height_in;
    }
  }
  const double margin_bottom = mb ? *mb : std::max(row_max(rows), 0.0) + pad_in / fig.height_in;
  // The margins alone would use up the figure. Returning nothing lets the caller keep the
  // parameters it had.
  if (margin_left + margin_right >= 1 || margin_bottom + margin_top >= 1) return std::nullopt;
  SubplotParams out = base;
  out.left = margin_left;
  out.right = 1 - margin_right;
  out.bottom = margin_bottom;
  out.top = 1 - margin_top;
  if (cols > 1) {
    double hs = -k_inf;
    for (int i = 0; i < rows; ++i) {
      for (int j = 1; j < cols; ++j) hs = std::max(hs, hsp[std::size_t(i)][std::size_t(j)]);
    }
    hs += hpad_in / fig.width_in;
    // What the margins and gaps leave is shared among the columns. With margins of 0.1 on both
    // sides, two columns and a gap of 0.2, each gets (0.8 - 0.2) / 2 = 0.3. The spacing is stored
    // relative to that, 0.2 / 0.3 = 0.67, the form from which cell_fractions gets the 0.2 back.
    const double h_axes = (1 - margin_right - margin_left - hs * (cols - 1)) / cols;
    if (h_axes < 0) return std::nullopt;
    out.wspace = hs / h_axes;
  }
  if (rows > 1) {
    double vs = -k_inf;
    for (int i = 1; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) vs = std::max(vs, vsp[std::size_t(i)][std::size_t(j)]);
    }
    vs += vpad_in / fig.height_in;
    const double v_axes = (1 - margin_top - margin_bottom - vs * (rows - 1)) / rows;
    if (v_axes < 0) return std::nullopt;
    out.hspace = vs / v_axes;
  }
  return out;
}

SubplotParams effective_params(Ctx& ctx, const Figure& fig) {
  // Figures without a tight layout use their parameters as they are. When the first fit fails,
  // they do so too.
  if (!fig.tight) return fig.params;
  const TightLayoutOptions& o = *fig.tight;
  auto first = adjust_subplot_params(ctx, fig, fig.params, o, std::nullopt);
  if (!first) return fig.params;
  const auto& r = o.rect;
  if (r == std::array<double, 4>{0, 0, 1, 1}) return *first;
  // Moves the wanted rectangle inwards by the margins just found: with an upper edge of 0.9 and a
  // fitted top of 0.95, the panels end at 0.9 - 0.05 = 0.85. The second fit takes these as fixed
  // margins and works out the gaps again; if it fails, the first result stands.
  const std::array<double, 4> rect = {r[0] + first->left, r[1] + first->bottom,
                                      r[2] - (1 - first->right), r[3] - (1 - first->top)};
  auto second = adjust_subplot_params(ctx, fig, *first, o, rect);
  return second ? *second : *first;
}

std::vector<Placement> layout(Ctx& ctx, const Figure& fig) {
  const double W = fig.width_in * ctx.dpi, H = fig.height_in * ctx.dpi;
  const SubplotParams sp = effective_params(ctx, fig);
  std::vector<Placement> out;
  for (const Axes* ax : fig.axes()) {
    QRectF cell;
    if (ax->rect) {
      const QRectF& r = *ax->rect;
      // The panel's rectangle is in figure fractions with its origin at the lower left, so its
      // upper edge in pixels is found from top plus height.
      cell = QRectF(r.left() * W, (1 - r.top() - r.height()) * H, r.width() * W, r.height() * H);
    } else {
      cell = to_px(cell_fractions(ax->spec, sp), W, H);
    }
    out.push_back(place_panel(ctx, fig, *ax, cell));
  }
  return out;
}

void render_figure(Ctx& ctx, const Figure& fig, bool fill_background, const Rgba& face) {
  // Both passes, measuring and painting, come through here. The layout is settled first for all
  // panels, which are then drawn in figure order, followed by the colour bars, the free texts and
  // last the figure title, so later ones lie on top.
  const double W = fig.width_in * ctx.dpi, H = fig.height_in * ctx.dpi;
  if (!ctx.dry && fill_background && face.a > 0)
    ctx.p.fillRect(QRectF(0, 0, W, H), face.to_qcolor());
  const std::vector<Placement> placements = layout(ctx, fig);
  for (const Placement& pl : placements) {
    // Tells draw_text which panel a recorded text belongs to. It is reset after the panels, so the
    // texts of colour bars and of the figure itself are recorded without one.
    ctx.record_axes = pl.ax;
    if (pl.ax->is_3d()) {
      const auto& a3 = static_cast<const Axes3D&>(*pl.ax);
      // Drawn at the current angles, whereas the box was placed using the initial ones.
      const Frame3D f = build_frame_3d(ctx, fig, a3, pl.box, a3.elev, a3.azim);
      draw_axes_3d(ctx, fig, a3, f);
    } else {
      const auto& a2 = static_cast<const Axes2D&>(*pl.ax);
      const Frame2D f = build_frame_2d(ctx, fig, a2, pl.box, false);
      draw_axes_2d(ctx, fig, a2, f);
    }
  }
  ctx.record_axes = nullptr;
  for (const Placement& pl : placements) {
    for (const auto& [cb, box] : pl.bars)
      draw_colorbar(ctx, fig, *cb, build_frame_bar(ctx, fig, *cb, box));
  }
  for (const auto& t : fig.texts)
    draw_text_artist(ctx, *t, QPointF(t->x * W, (1 - t->y) * H), nullptr);
  if (fig.suptitle_text && !fig.suptitle_text->text.empty()) {
    const Text& t = *fig.suptitle_text;
    draw_text(ctx, qs(t.text), style_of(t), QPointF(t.x * W, (1 - t.y) * H), &t);
  }
}

// A small image whose painter measures text at `dpi`.
QImage scratch_image(double dpi) {
  QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
  // Images state their resolution in dots per metre, and an inch is 0.0254 m: dpi 100 becomes
  // 3937. Fonts then get the same metrics as on a real image of that dpi, though nothing is
  // painted on these few pixels.
  const int dpm = int(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  return img;
}

// Takes the figure's dpi when the argument is not positive. Output functions go through output_dpi
// instead, which reports a bad value as an error.
double resolve_dpi(const Figure& fig, double dpi) { return dpi > 0 ? dpi : fig.dpi; }

// What is drawn, in pixels at `dpi`.
QRectF drawn_bounds(const Figure& fig, double dpi) {
  QImage img = scratch_image(dpi);
  // Declared after the image, so it is destroyed first; a painter must not outlive the device it
  // is active on.
  QPainter p(&img);
  Ctx ctx(p, dpi);
  ctx.dry = true;
  render_figure(ctx, fig, false, fig.facecolor);
  return ctx.drawn;
}

// The part of the figure an output shows, in pixels at `dpi`: all of it, or with a tight
// bounding box what is drawn plus the pad.
QRectF output_rect(const Figure& fig, const SaveOptions& o, double dpi) {
  QRectF crop(0, 0, fig.width_in * dpi, fig.height_in * dpi);
  if (o.tight_bbox) {
    const QRectF b = drawn_bounds(fig, dpi);
    // When nothing was drawn there is no box to crop to, and the whole figure is kept.
    if (!b.isNull()) {
      const double pad = o.pad_inches * dpi;
      crop = b.adjusted(-pad, -pad, pad, pad);
    }
  }
  return crop;
}

double output_dpi(const Figure& fig, const SaveOptions& o) {
  const double dpi = o.dpi.value_or(fig.dpi);
  // The negated comparison rejects NaN along with zero and negative values.
  if (!(dpi > 0) || !std::isfinite(dpi))
    throw ValueError(fmt::format("dpi must be positive, not {}", dpi));
  return dpi;
}

Rgba output_face(const Figure& fig, const SaveOptions& o) {
  return o.facecolor ? to_rgba(*o.facecolor) : fig.facecolor;
}

// Draws the `crop` part of the figure on a fresh page of a vector device.
// Draws the page and ends the painter; false when the device failed.
bool render_page(QPainter& p, const Figure& fig, const QRectF& crop, const Rgba& face, double dpi) {
  // Painted before the translation and in the size of the crop, so the background also covers the
  // pad, which can lie outside the figure. That is why render_figure is told not to fill.
  if (face.a > 0) p.fillRect(QRectF(0, 0, crop.width(), crop.height()), face.to_qcolor());
  p.translate(-crop.left(), -crop.top());
  Ctx ctx(p, dpi);
  render_figure(ctx, fig, false, face);
  return p.end();
}

std::string lower_ext(const std::string& path) {
  // Takes what follows the last dot, in lower case: "plot.v2.PNG" gives "png". A path without a
  // dot gives an empty string, which save_figure rejects.
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  return suffix.toStdString();
}

}  // namespace

// --- Public interface ---

const FigureLayout::Panel* FigureLayout::panel_of(const Axes* ax) const {
  // The pointer returned refers into `panels`, so it is valid only while this layout exists and
  // its list is unchanged.
  for (const auto& p : panels) {
    if (p.axes == ax) return &p;
  }
  return nullptr;
}

const FigureLayout::Panel* FigureLayout::panel_at(QPointF px) const {
  // Searches backwards because later panels are drawn over earlier ones: where boxes overlap, the
  // one on top is found.
  for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
    if (it->box.contains(px)) return &*it;
  }
  return nullptr;
}

FigureLayout compute_layout(const Figure& fig, double dpi) {
  // Runs the same layout as render_figure on a dry context, so the boxes agree with those of a
  // drawing at this dpi.
  dpi = resolve_dpi(fig, dpi);
  QImage img = scratch_image(dpi);
  QPainter p(&img);
  Ctx ctx(p, dpi);
  ctx.dry = true;
  FigureLayout out;
  out.width_px = fig.width_in * dpi;
  out.height_px = fig.height_in * dpi;
  for (const Placement& pl : layout(ctx, fig)) {
    out.panels.push_back({pl.ax, pl.cell, pl.box, {}});
    if (pl.ax->is_3d()) {
      const auto& a3 = static_cast<const Axes3D&>(*pl.ax);
      out.panels.back().axis_texts =
          build_frame_3d(ctx, fig, a3, pl.box, a3.elev, a3.azim).axis_texts;
    }
    for (const auto& [cb, box] : pl.bars) out.colorbars.push_back({cb, box});
  }
  return out;
}

std::vector<DrawnText> drawn_texts(const Figure& fig, double dpi) {
  dpi = resolve_dpi(fig, dpi);
  QImage img = scratch_image(dpi);
  QPainter p(&img);
  Ctx ctx(p, dpi);
  ctx.dry = true;
  std::vector<DrawnText> out;
  // Together with the dry flag this makes a full pass that paints nothing and collects each text
  // with its bounds.
  ctx.record = &out;
  render_figure(ctx, fig, false, fig.facecolor);
  return out;
}

View3D view_of(const Figure& fig, const Axes3D& ax, double dpi) {
  // Lays out the whole figure to learn the panel's box, then builds the view from it just as the
  // drawing does, so points projected by the caller match the picture at the same dpi.
  const FigureLayout lay = compute_layout(fig, dpi);
  const auto* panel = lay.panel_of(&ax);
  if (!panel) throw ValueError("view_of: the panel is not part of this figure");
  return make_view(ax, panel->box, ax.elev, ax.azim);
}

void render(const Figure& fig, QPainter& p, double dpi) {
  Ctx ctx(p, resolve_dpi(fig, dpi));
  // The caller owns the painter, so its state is put back after drawing.
  p.save();
  render_figure(ctx, fig, true, fig.facecolor);
  p.restore();
}

QImage render_image(const Figure& fig, double dpi) {
  SaveOptions o;
  // A dpi that is not positive leaves the option unset, and the figure's own dpi applies.
  if (dpi > 0) o.dpi = dpi;
  return render_image(fig, o);
}

QImage render_image(const Figure& fig, const SaveOptions& o) {
  const double dpi = output_dpi(fig, o);
  const Rgba face = output_face(fig, o);
  const QRectF crop = output_rect(fig, o, dpi);
  // At least one pixel each way, since an image without an area cannot be painted on.
  const int w = std::max(1, int(std::lround(crop.width())));
  const int h = std::max(1, int(std::lround(crop.height())));
  // Multiplied as doubles, because the product of two large ints could overflow before the test.
  // At four bytes a pixel the limit corresponds to 1 GB.
  if (double(w) * double(h) > 2.5e8)
    throw ValueError(fmt::format("Image size of {}x{} pixels is too large.", w, h));
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  const int dpm = int(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  // A new QImage has undefined contents, so it is filled even when the background is transparent.
  img.fill(face.a > 0 ? face.to_qcolor() : QColor(0, 0, 0, 0));
  QPainter p(&img);
  p.translate(-crop.left(), -crop.top());
  Ctx ctx(p, dpi);
  ctx.surface_side = o.screen_surface_side;
  render_figure(ctx, fig, false, face);
  // Painting has to be finished before the image is handed out.
  p.end();
  return img;
}

std::vector<std::string> supported_formats() { return {"jpeg", "jpg", "pdf", "png", "svg"}; }

void save_figure(const Figure& fig, const std::string& path, const SaveOptions& o) {
  std::string format = o.format.empty() ? lower_ext(path) : o.format;
  // The cast matters: passing a negative char to tolower is undefined.
  for (char& c : format) c = char(std::tolower(static_cast<unsigned char>(c)));
  const auto formats = supported_formats();
  if (format.empty() || std::find(formats.begin(), formats.end(), format) == formats.end()) {
    throw ValueError(fmt::format("Format '{}' is not supported (supported formats: {})", format,
                                 fmt::join(formats, ", ")));
  }
  // Checked before the output file object is made, so a bad dpi raises its error first.
  const double dpi = output_dpi(fig, o);
  // The drawing is made in memory and saved only when complete, so that no error of the
  // painter or the disk can leave a cut-off file at `path`.
  output_file::OutputFile out(path);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (format == "png" || format == "jpg" || format == "jpeg") {
    QImage img = render_image(fig, o);
    const bool jpeg = format != "png";
    // JPEG has no alpha channel, so the image is brought to an opaque format first.
    if (jpeg) img = img.convertToFormat(QImage::Format_RGB32);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg) writer.setQuality(std::clamp(o.quality, 0, 100));
    if (!writer.write(img)) {
      throw OSError(fmt::format("Cannot write '{}': {}", path, writer.errorString().toStdString()));
    }
  } else {
    const Rgba face = output_face(fig, o);
    const QRectF crop = output_rect(fig, o, dpi);
    if (format == "svg") {
      QSvgGenerator gen;
      gen.setOutputDevice(&buffer);
      // With the resolution equal to the dpi, one unit of the painter is one figure pixel, and the
      // context needs no extra scale.
      gen.setResolution(int(std::lround(dpi)));
      gen.setSize(QSize(int(std::lround(crop.width())), int(std::lround(crop.height()))));
      // The size holds whole numbers only, so the view box carries the exact extent of the crop.
      gen.setViewBox(QRectF(0, 0, crop.width(), crop.height()));
      gen.setTitle(QString::fromStdString(fig.window_title));
      QPainter p(&gen);
      if (!render_page(p, fig, crop, face, dpi))
        throw OSError(fmt::format("Cannot write '{}': the SVG could not be drawn", path));
    } else {
      QPdfWriter pdf(&buffer);
      pdf.setResolution(int(std::lround(dpi)));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      // The page is measured in points: 800 px at dpi 100 are 576 pt. Size, margins and resolution
      // have to be set before the painter starts, because that opens the first page.
      pdf.setPageSize(QPageSize(QSizeF(crop.width() / dpi * 72.0, crop.height() / dpi * 72.0),
                                QPageSize::Point));
      pdf.setTitle(QString::fromStdString(fig.window_title));
      QPainter p(&pdf);
      // The painter could not start on the device, so there is no page to draw on.
      if (!p.isActive()) throw OSError(fmt::format("Cannot write '{}'", path));
      if (!render_page(p, fig, crop, face, dpi))
        throw OSError(fmt::format("Cannot write '{}': the PDF could not be drawn", path));
    }
  }
  buffer.close();
  out.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // Reached only when drawing and writing raised no error; an exception on the way leaves the file
  // uncommitted.
  out.commit();
}

}  // namespace orv::figures
