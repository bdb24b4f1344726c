// Figure toolkit model: figures, panels, artists, limits and colour scaling.
#include "figures/figure.h"

#include "core/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

namespace orv::figures {

namespace {

// Holds the model of a figure: the panels it owns, the artists each panel owns, and the rules that
// turn data and options into limits, ticks and colours. Plotting calls check their input and build
// an artist before handing it to the panel, so a throw from those checks leaves the artist list as
// it was. Automatic limits are not stored: the limit getters derive them on request from the
// visible artists and the axis margin, then combine them with the ends that were set. Colour bars
// hold plain pointers to a mappable and a panel, so removal code drops the bars first.
constexpr double k_inf = std::numeric_limits<double>::infinity();
// About 1.0617. init_3d_steps gives it to the x and y axes of 3-D panels, and Axis::tick_values
// passes it on to the locator.
constexpr double k_step_factor_3d = 1.0 + 2.0 / 48.0 + 0.02;

// Guards style_slot, which may be touched only while this lock is held. Both are function-local
// statics, so they are constructed on first use and also serve callers that run during static
// initialisation.
std::mutex& style_mutex() {
  static std::mutex m;
  return m;
}
Style& style_slot() {
  static Style s;
  return s;
}

// A length written as a one-dimensional shape: 3 gives "(3,)".
std::string shape_text(std::size_t n) { return fmt::format("({},)", n); }

void check_same_length(std::size_t nx, std::size_t ny, const char* a = "x", const char* b = "y") {
  if (nx != ny) {
    throw ValueError(
        fmt::format("{} and {} must have same first dimension, but have shapes {} and {}", a, b,
                    shape_text(nx), shape_text(ny)));
  }
}

bool is_line_style(std::string_view s) {
  return s == "-" || s == "--" || s == ":" || s == "-." || s == "none" || s == "None" || s == "" ||
         s == " ";
}

// Folds the spellings of "no line" into one value, so later code has a single case to test. Other
// text passes through unchecked, so callers run is_line_style first.
std::string normal_line_style(std::string_view s) {
  if (s == "None" || s == "" || s == " ") return "none";
  return std::string(s);
}

bool is_marker(std::string_view m) {
  static const std::vector<std::string_view> ok = {"o", ".", ",", "s",    "^",    "v", "<",
                                                   ">", "x", "+", "D",    "d",    "*", "p",
                                                   "h", "|", "_", "none", "None", ""};
  return std::find(ok.begin(), ok.end(), m) != ok.end();
}

// Splits a format string like "ro--" into colour, marker and line style.
struct Format {
  std::optional<std::string> color, marker, linestyle;
};

// Reads the text from left to right and fills each part at most once; a second symbol of the same
// kind throws. "C1s:" gives colour "C1", marker "s" and line style ":". Parts that are not
// mentioned stay empty, which lets apply_line_options tell "not given" from a real choice.
Format parse_format(std::string_view fmt_str) {
  Format f;
  const std::string s(fmt_str);
  if (s.empty()) return f;
  // A whole-string colour ("red", "#ff0000", "C1") is a colour, not a format.
  if (s.size() > 1 && is_color_like(s) && s != "--" && s != "-.") {
    f.color = s;
    return f;
  }
  std::size_t i = 0;
  auto fail = [&](char c) {
    throw ValueError(
        fmt::format("'{}' is not a valid format string (unrecognized character '{}')", s, c));
  };
  while (i < s.size()) {
    // Two-character styles are tried before single characters; otherwise "--" would be read as two
    // "-" symbols and refused as a duplicate.
    if (s.compare(i, 2, "--") == 0 || s.compare(i, 2, "-.") == 0) {
      if (f.linestyle)
        throw ValueError(
            fmt::format("'{}' is not a valid format string (two linestyle symbols)", s));
      f.linestyle = s.substr(i, 2);
      i += 2;
      continue;
    }
    const char c = s[i];
    if (c == '-' || c == ':') {
      if (f.linestyle)
        throw ValueError(
            fmt::format("'{}' is not a valid format string (two linestyle symbols)", s));
      f.linestyle = std::string(1, c);
    } else if (c == 'C' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      if (f.color)
        throw ValueError(fmt::format("'{}' is not a valid format string (two color symbols)", s));
      f.color = s.substr(i, 2);
      // Steps over the digit; the shared increment at the end of the loop steps over the "C".
      ++i;
    } else if (std::string_view("bgrcmykw").find(c) != std::string_view::npos) {
      if (f.color)
        throw ValueError(fmt::format("'{}' is not a valid format string (two color symbols)", s));
      f.color = std::string(1, c);
    } else if (is_marker(std::string(1, c)) && c != ' ') {
      if (f.marker)
        throw ValueError(fmt::format("'{}' is not a valid format string (two marker symbols)", s));
      f.marker = std::string(1, c);
    } else {
      fail(c);
    }
    ++i;
  }
  // A marker on its own means points without a line: "o" draws no line, while "o-" draws both.
  // With neither symbol the style stays empty and later becomes "-".
  if (f.marker && !f.linestyle) f.linestyle = "none";
  return f;
}

void apply_line_options(Line2D& line, const Format& f, const LineOptions& o, Axes& ax,
                        const Style& st) {
  // Each property is settled in the same order: the explicit option, then the format string where
  // it has a say, then the style or a fixed default. Line style and marker are checked before a
  // colour is chosen, so refusing one of them does not use up a colour of the panel's cycle.
  line.linewidth = o.linewidth.value_or(st.line_width);
  const std::string ls = o.linestyle ? *o.linestyle : f.linestyle.value_or("-");
  if (!is_line_style(ls)) throw ValueError(fmt::format("'{}' is not a valid value for ls", ls));
  line.linestyle = normal_line_style(ls);
  std::string mk = o.marker ? *o.marker : f.marker.value_or("");
  if (!is_marker(mk)) throw ValueError(fmt::format("Unrecognized marker style '{}'", mk));
  if (mk == "none" || mk == "None") mk.clear();
  line.marker = mk;
  line.markersize = o.markersize.value_or(st.marker_size);
  line.markeredgewidth = o.markeredgewidth.value_or(1.0);
  if (o.color) {
    line.color = to_rgba(*o.color);
  } else if (f.color) {
    line.color = to_rgba(*f.color);
  } else {
    line.color = ax.next_line_color();
  }
  if (o.alpha) {
    line.alpha = *o.alpha;
  }
  // Has to follow the choice of line.color, which is the fallback for both marker colours.
  line.markerfacecolor = o.markerfacecolor ? to_rgba(*o.markerfacecolor) : line.color;
  line.markeredgecolor = o.markeredgecolor ? to_rgba(*o.markeredgecolor) : line.color;
  if (o.label) line.label = *o.label;
  line.zorder = o.zorder.value_or(2);
}

// Ticks of an axis: fixed ones, or those of its locator inside [lo, hi].
std::vector<double> visible(std::vector<double> ticks, double lo, double hi) {
  // Limits are passed in as they stand, so an inverted axis arrives with lo above hi.
  if (lo > hi) std::swap(lo, hi);
  // Keeps a tick that rounding has pushed just past an end; over 0..10 the tolerance is 1e-9. The
  // negated test in the next line also drops NaN ticks.
  const double tol = (hi - lo) * 1e-10;
  std::erase_if(ticks, [&](double t) { return !(t >= lo - tol && t <= hi + tol); });
  return ticks;
}

std::pair<double, double> finite_minmax(std::span<const double> v) {
  // Starting from the reversed infinities means that empty or all-NaN input returns {inf, -inf}.
  // Callers recognise that case by lo <= hi being false.
  double lo = k_inf, hi = -k_inf;
  for (double x : v) {
    if (std::isfinite(x)) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  return {lo, hi};
}

void init_axis(Axis& a, const Style& st) {
  a.label_color = st.text_color;
  a.tick_color = st.tick_color;
  a.tick_label_color = st.text_color;
  a.tick_labelsize = st.font_size;
}

void apply_tick_params(Axis& a, const TickParams& p) {
  if (p.labelsize) a.tick_labelsize = *p.labelsize;
  if (p.colors) {
    a.tick_color = to_rgba(*p.colors);
    a.tick_label_color = a.tick_color;
  }
  // Comes after `colors`, which sets ticks and labels together, so that labelcolor can override
  // the labels alone.
  if (p.labelcolor) a.tick_label_color = to_rgba(*p.labelcolor);
  if (p.ticks) a.ticks_visible = *p.ticks;
  if (p.labels) a.tick_labels_visible = *p.labels;
}

// Returns an axis to the style's defaults but keeps the visibility of ticks and labels and the
// limits object itself. That object is emptied in place instead of being replaced, because panels
// joined by sharex hold the same one and would otherwise come apart. Clearing one joined panel
// therefore also resets the x limits of the others.
void reset_axis(Axis& a, const Style& st) {
  const bool ticks_shown = a.ticks_visible;
  const bool labels_shown = a.tick_labels_visible;
  // An empty list of fixed ticks means that the axis shows none, and this survives the reset; a
  // list with positions in it is dropped.
  const bool emptied = a.fixed_ticks && a.fixed_ticks->empty();
  auto limits = a.limits;
  a = Axis();
  init_axis(a, st);
  a.ticks_visible = ticks_shown;
  a.tick_labels_visible = labels_shown;
  if (emptied) a.fixed_ticks = std::vector<double>{};
  *limits = AxisLimits{};
  a.limits = limits;
}

Text make_text(double x, double y, std::string s, const TextOptions& o, const Style& st) {
  Text t;
  t.text = std::move(s);
  t.x = x;
  t.y = y;
  t.coords = o.coords;
  if (o.ha != "left" && o.ha != "center" && o.ha != "right") {
    throw ValueError(fmt::format("'{}' is not a valid value for horizontalalignment", o.ha));
  }
  if (o.va != "top" && o.va != "center" && o.va != "bottom" && o.va != "baseline" &&
      o.va != "center_baseline") {
    throw ValueError(fmt::format("'{}' is not a valid value for verticalalignment", o.va));
  }
  t.ha = o.ha;
  t.va = o.va;
  t.fontsize = o.fontsize.value_or(st.font_size);
  t.color = o.color ? to_rgba(*o.color) : st.text_color;
  // Other weights, including unknown ones, are taken as not bold; unlike the alignments, they do
  // not throw.
  t.bold = o.weight == "bold" || o.weight == "heavy" || o.weight == "black";
  t.family = o.family;
  t.rotation = o.rotation;
  t.zorder = o.zorder;
  if (o.alpha) t.alpha = *o.alpha;
  t.clip_on = false;
  if (o.bbox) {
    t.has_box = true;
    // Just the start of the name is compared, so a style such as "round4" counts as rounded too.
    t.round_box = o.bbox->boxstyle.rfind("round", 0) == 0;
    // Going through the two-argument to_rgba keeps a "none" face or edge invisible whatever the
    // opacity of the box.
    t.box_facecolor = to_rgba(o.bbox->facecolor, o.bbox->alpha);
    t.box_edgecolor = to_rgba(o.bbox->edgecolor, o.bbox->alpha);
    t.box_pad = o.bbox->pad;
    t.box_linewidth = o.bbox->linewidth;
  }
  return t;
}

// Finite band edges of about `n` intervals over the data, trimmed to the data range.
std::vector<double> auto_levels(int n, double zmin, double zmax) {
  // The locator may return levels well outside the data, so the loops below look for the last
  // level under zmin and the first one over zmax. If it returned 0, 2, 4, 6, 8, 10 for data in
  // 2.5..7, i0 would be 1 and i1 would be 5, leaving 2, 4, 6, 8.
  MaxNLocator loc(n + 1, Prune::None, {}, 1);
  std::vector<double> lev = loc.tick_values(zmin, zmax);
  std::ptrdiff_t i0 = 0, i1 = std::ptrdiff_t(lev.size());
  for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(lev.size()); ++i) {
    if (lev[std::size_t(i)] < zmin) i0 = i;
  }
  for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(lev.size()); ++i) {
    if (lev[std::size_t(i)] > zmax) {
      i1 = i + 1;
      break;
    }
  }
  // Fewer than three edges would leave a single band or none, so the untrimmed list is used
  // instead.
  if (i1 - i0 < 3) {
    i0 = 0;
    i1 = std::ptrdiff_t(lev.size());
  }
  return {lev.begin() + i0, lev.begin() + i1};
}

// X and Y as 2-D grids of Z's shape: 2-D arrays as given, 1-D ones spread over a grid.
std::pair<Array, Array> grid_coords(const Array& X, const Array& Y, std::size_t rows,
                                    std::size_t cols, const char* what) {
  if (X.ndim() == 1 && Y.ndim() == 1) {
    // x runs along the columns and y along the rows: a Z of 3 rows and 4 columns takes an x of
    // length 4 and a y of length 3.
    if (X.size() != cols || Y.size() != rows) {
      throw ValueError(
          fmt::format("Length of x ({}) must match number of columns in z ({}) and length of y "
                      "({}) must match number of rows in z ({})",
                      X.size(), cols, Y.size(), rows));
    }
    return meshgrid(X.data(), Y.data());
  }
  // A 1-D array paired with a 2-D one also ends up here and throws, since their shapes differ.
  if (X.shape() != Y.shape() || X.ndim() != 2 || X.shape()[0] != rows || X.shape()[1] != cols) {
    throw ValueError(
        fmt::format("shape mismatch: X, Y and Z of {} must have the same 2-D shape", what));
  }
  return {X, Y};
}

}  // namespace

// --- Styles ---

Rgba Style::cycle_color(std::size_t i) const {
  // An empty cycle stands for the default colours; returning here also keeps the modulo below from
  // dividing by zero.
  if (cycle.empty()) return figures::cycle_color(i);
  return cycle[i % cycle.size()];
}

Style Style::named(std::string_view name) {
  Style s;
  // Both names give the default-constructed style, so its own name field is left as it is.
  if (name == "default" || name == "classic") return s;
  if (name == "dark_background") {
    s.name = "dark_background";
    s.figure_facecolor = {0, 0, 0, 1};
    s.axes_facecolor = {0, 0, 0, 1};
    s.axes_edgecolor = {1, 1, 1, 1};
    s.text_color = {1, 1, 1, 1};
    s.tick_color = {1, 1, 1, 1};
    s.grid_color = {1, 1, 1, 1};
    s.pane_color = {0.2, 0.2, 0.2, 0.5};
    s.legend_facecolor = {0, 0, 0, 1};
    s.legend_edgecolor = {0.8, 0.8, 0.8, 1};
    for (auto hex : {"#8dd3c7", "#feffb3", "#bfbbd9", "#fa8174", "#81b1d2", "#fdb462", "#b3de69",
                     "#bc82bd", "#ccebc4", "#ffed6f"}) {
      s.cycle.push_back(to_rgba(hex));
    }
    return s;
  }
  throw ValueError(
      fmt::format("'{}' is not a valid package style, path of style file, URL of style file, or "
                  "library style name (library styles are listed in `style.available`)",
                  name));
}

void use_style(std::string_view name) {
  // Built before the lock is taken, so an unknown name throws with the current style untouched,
  // and the lock is held just for the move.
  Style s = Style::named(name);
  std::lock_guard lock(style_mutex());
  style_slot() = std::move(s);
}

// Returns a copy made under the lock. A figure takes such a copy when it is built, so a later
// use_style does not alter figures that already exist.
Style current_style() {
  std::lock_guard lock(style_mutex());
  return style_slot();
}

ColormapPtr CmapRef::resolve(std::string_view fallback) const {
  // A map given as an object wins over a name, and the fallback counts only when neither was
  // given. An unknown name throws from get_cmap.
  if (ptr_) return ptr_;
  return get_cmap(name_.empty() ? fallback : std::string_view(name_));
}

// --- Artists ---

void Line2D::set_data(std::span<const double> xs, std::span<const double> ys) {
  // Checked before either vector changes, so a mismatch leaves the old data in place. data_limits
  // indexes y by the length of x and relies on the two being equal.
  check_same_length(xs.size(), ys.size());
  x.assign(xs.begin(), xs.end());
  y.assign(ys.begin(), ys.end());
}

// Marker colours follow the line here, so colours given to the markers on their own are replaced
// as well.
void Line2D::set_color(std::string_view spec) {
  color = to_rgba(spec);
  markerfacecolor = color;
  markeredgecolor = color;
}

void Line3D::set_data_3d(std::span<const double> xs, std::span<const double> ys,
                         std::span<const double> zs) {
  // Both checks compare against x, so passing them means that all three lengths agree.
  check_same_length(xs.size(), ys.size());
  check_same_length(xs.size(), zs.size(), "x", "z");
  x.assign(xs.begin(), xs.end());
  y.assign(ys.begin(), ys.end());
  z.assign(zs.begin(), zs.end());
}

void Text::set_color(std::string_view spec) { color = to_rgba(spec); }
void Text::set_box_facecolor(std::string_view spec) {
  // The opacity of the box survives a new colour: a box at 0.5 stays half transparent. A new
  // colour of "none" still makes it invisible.
  const double a = box_facecolor.a;
  box_facecolor = to_rgba(spec, a);
  has_box = true;
}

// Last step shared by the shape builders: they supply the finished path, and colours, line and
// label are settled here. `color` stands in for whichever of facecolor and edgecolor was not
// given. An unfilled patch loses its face colour even when one was passed.
Patch Patch::make(Kind k, QPainterPath path, const PatchOptions& o) {
  Patch p;
  p.kind = k;
  p.path = std::move(path);
  p.fill = o.fill.value_or(true);
  const std::optional<std::string> face = o.facecolor ? o.facecolor : o.color;
  const std::optional<std::string> edge = o.edgecolor ? o.edgecolor : o.color;
  p.facecolor = face ? to_rgba(*face) : Rgba{0.121569, 0.466667, 0.705882, 1};  // C0
  if (!p.fill) p.facecolor = {0, 0, 0, 0};
  if (edge) {
    p.edgecolor = to_rgba(*edge);
  } else {
    // With no edge colour given, a filled patch has an invisible outline and an unfilled one a
    // black outline; without that the unfilled one would show nothing.
    p.edgecolor = p.fill ? Rgba{0, 0, 0, 0} : Rgba{0, 0, 0, 1};
  }
  if (o.alpha) {
    p.alpha = *o.alpha;
  }
  p.linewidth = o.linewidth.value_or(1.0);
  if (!is_line_style(o.linestyle))
    throw ValueError(fmt::format("'{}' is not a valid value for ls", o.linestyle));
  p.linestyle = normal_line_style(o.linestyle);
  p.zorder = o.zorder.value_or(1);
  if (o.label) p.label = *o.label;
  return p;
}

namespace {
using Directions = std::vector<std::pair<double, double>>;

// Cosine and sine of the points of an arc counter-clockwise from t1 to t2 [deg], about one
// point per degree.
void arc_directions(double t1, double t2, Directions& out) {
  // Negative when t2 is below t1; the points then run clockwise, which wedge uses for its inner
  // rim.
  const double span = t2 - t1;
  // At least two points, so n - 1 is never zero as a divisor. A span of 90 degrees gives 91
  // points, both ends included.
  const int n = std::max(2, int(std::ceil(std::abs(span))) + 1);
  out.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const double a = (t1 + span * i / (n - 1)) * std::numbers::pi / 180.0;
    out[std::size_t(i)] = {std::cos(a), std::sin(a)};
  }
}

// The directions of an arc; live displays build the same arcs at every step, so those of up
// to a turn are kept, for a few hundred arcs per thread.
const Directions& directions_of(double t1, double t2) {
  // One cache per thread, so no lock is needed. A returned reference holds until the next call on
  // the same thread, which may overwrite scratch or clear the map; add_arc finishes with it before
  // anything asks again.
  thread_local std::map<std::pair<double, double>, Directions> known;
  thread_local Directions scratch;
  // A NaN key would break the ordering the map depends on, so angles that are not finite stay out
  // of it, as do spans of more than one turn.
  if (!std::isfinite(t1) || !std::isfinite(t2) || std::abs(t2 - t1) > 360) {
    arc_directions(t1, t2, scratch);
    return scratch;
  }
  const auto it = known.find({t1, t2});
  if (it != known.end()) return it->second;
  // The whole map is dropped at 256 arcs. This bounds its memory without tracking which arcs are
  // still in use, at the price of computing the live ones again.
  if (known.size() >= 256) known.clear();
  Directions& d = known[{t1, t2}];
  arc_directions(t1, t2, d);
  return d;
}

// With move_first the arc starts a new subpath. Without it a straight line joins the path's
// current point to the start of the arc, which is how wedge gets its straight sides.
void add_arc(QPainterPath& path, QPointF c, double r, double t1, double t2, bool move_first) {
  const Directions& dirs = directions_of(t1, t2);
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const QPointF pt(c.x() + r * dirs[i].first, c.y() + r * dirs[i].second);
    if (i == 0 && move_first) {
      path.moveTo(pt);
    } else {
      path.lineTo(pt);
    }
  }
}
}  // namespace

Patch Patch::circle(QPointF center, double r, const PatchOptions& o) {
  QPainterPath path;
  add_arc(path, center, r, 0, 360, true);
  path.closeSubpath();
  Patch p = make(Kind::Circle, std::move(path), o);
  p.center = center;
  p.radius = r;
  return p;
}

Patch Patch::wedge(QPointF center, double r, double theta1, double theta2,
                   std::optional<double> width, const PatchOptions& o) {
  // Angles as a wedge reads them: theta2 is brought into (theta1, theta1 + 360].
  double t2 = theta2;
  // A full turn has to skip the folding below, because fmod would reduce 360 to 0 and the wedge
  // would vanish.
  if (!(std::abs(theta2 - theta1 - 360) < 1e-12 || theta2 - theta1 == 360)) {
    // The inner fmod may be negative, and adding 360 before the outer one brings it into 0..360.
    // From 350 to 10 the difference is -340, which becomes 20, so t2 is 370 and the arc passes
    // through 0.
    t2 = theta1 + std::fmod(std::fmod(theta2 - theta1, 360.0) + 360.0, 360.0);
    // Other multiples of a turn fold to 0 and are taken as a full turn: 0 to 720 ends with t2 =
    // 360.
    if (t2 == theta1 && theta2 != theta1) t2 = theta1 + 360;
  }
  QPainterPath path;
  // A width strictly between 0 and r gives a ring segment: along the outer rim, then back along
  // the inner one with the angles swapped, so that the outline does not cross itself. Any other
  // width gives a full slice from the centre.
  if (width && *width > 0 && *width < r) {
    add_arc(path, center, r, theta1, t2, true);
    add_arc(path, center, r - *width, t2, theta1, false);
  } else {
    path.moveTo(center);
    add_arc(path, center, r, theta1, t2, false);
  }
  path.closeSubpath();
  Patch p = make(Kind::Wedge, std::move(path), o);
  p.center = center;
  p.radius = r;
  p.theta1 = theta1;
  // Keeps the angle as the caller gave it; the folded t2 serves the path alone.
  p.theta2 = theta2;
  p.width = width.value_or(0);
  return p;
}

Patch Patch::rectangle(QPointF xy, double width, double height, const PatchOptions& o) {
  QPainterPath path;
  path.moveTo(xy);
  path.lineTo(xy.x() + width, xy.y());
  path.lineTo(xy.x() + width, xy.y() + height);
  path.lineTo(xy.x(), xy.y() + height);
  path.closeSubpath();
  Patch p = make(Kind::Rectangle, std::move(path), o);
  // Stores the middle of the rectangle, not the corner that was passed in; with a negative width
  // or height it is still the middle.
  p.center = QPointF(xy.x() + width / 2, xy.y() + height / 2);
  return p;
}

Patch Patch::polygon(std::vector<QPointF> points, bool closed, const PatchOptions& o) {
  QPainterPath path;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) {
      path.moveTo(points[i]);
    } else {
      path.lineTo(points[i]);
    }
  }
  if (closed && !points.empty()) path.closeSubpath();
  Patch p = make(Kind::Polygon, std::move(path), o);
  // make() fills unless told otherwise, so its choices are revised for an open outline: no fill
  // unless it was asked for, no face colour, and a black edge when no colour was given.
  if (!closed) {
    p.fill = o.fill.value_or(false);
    if (!p.fill) {
      p.facecolor = {0, 0, 0, 0};
      if (!o.edgecolor && !o.color) p.edgecolor = {0, 0, 0, 1};
    }
  }
  return p;
}

Patch Patch::arrow(double x, double y, double dx, double dy, double width, double head_width,
                   double head_length, const PatchOptions& o) {
  const double len = std::hypot(dx, dy);
  QPainterPath path;
  // An arrow of zero length has no direction to divide by, so its path stays empty, but a patch is
  // still returned.
  if (len > 0) {
    const double ux = dx / len, uy = dy / len;  // along
    const double nx = -uy, ny = ux;             // across
    // Turns distances along and across the shaft into data coordinates. For an arrow pointing
    // along +x, pt(3, 1) is (x + 3, y + 1).
    auto pt = [&](double along, double across) {
      return QPointF(x + ux * along + nx * across, y + uy * along + ny * across);
    };
    const double hw = width / 2;
    path.moveTo(pt(0, -hw));
    path.lineTo(pt(len, -hw));
    // The head is added beyond (dx, dy): a shaft of length 10 with a head_length of 2 reaches 12
    // in all. Without a head the outline is a plain bar.
    if (head_length > 0) {
      path.lineTo(pt(len, -head_width / 2));
      path.lineTo(pt(len + head_length, 0));
      path.lineTo(pt(len, head_width / 2));
    }
    path.lineTo(pt(len, hw));
    path.lineTo(pt(0, hw));
    path.closeSubpath();
  }
  return make(Kind::Arrow, std::move(path), o);
}

// --- Grids of panels ---

GridSpec::GridSpec(int nrows, int ncols, GridSpecOptions o) : nrows_(nrows), ncols_(ncols), o_(o) {
  if (nrows < 1 || ncols < 1) {
    throw ValueError(fmt::format(
        "Number of rows and columns must be positive integers, not {} and {}", nrows, ncols));
  }
}

SubplotSpec GridSpec::operator()(int row, int col) const {
  return span(row, row + 1, col, col + 1);
}

SubplotSpec GridSpec::span(int row0, int row1, int col0, int col1) const {
  // End indices are exclusive and empty spans are refused. In a 2 x 3 grid, span(0, 2, 1, 3)
  // covers both rows and the last two columns.
  if (row0 < 0 || row1 > nrows_ || row0 >= row1 || col0 < 0 || col1 > ncols_ || col0 >= col1) {
    throw IndexError(fmt::format("index out of range for a {} x {} grid", nrows_, ncols_));
  }
  return {nrows_, ncols_, row0, row1, col0, col1, o_.wspace, o_.hspace};
}

// --- Axis ---

Axis::Axis() : limits(std::make_shared<AxisLimits>()) {}

std::vector<double> Axis::tick_values(double lo, double hi, int auto_nbins) const {
  // Fixed ticks replace the locator but are still cut to the limits, so some of them may be
  // missing from the result.
  if (fixed_ticks) return visible(*fixed_ticks, lo, hi);
  const MaxNLocator loc = locator ? *locator : MaxNLocator::automatic();
  // The locator is given the limits in rising order, while visible() accepts them either way
  // round; an inverted axis thus gets the same ticks as an upright one.
  return visible(loc.tick_values(std::min(lo, hi), std::max(lo, hi), auto_nbins, step_factor), lo,
                 hi);
}

// --- Axes ---

Axes::Axes(Figure& fig, SubplotSpec s) : spec(s), fig_(&fig) {
  facecolor = fig.style.axes_facecolor;
  title = make_text(
      0.5, 1.0, "",
      {.coords = Coords::Axes, .ha = "center", .va = "baseline", .fontsize = fig.style.title_size},
      fig.style);
}

void Axes::set_title(std::string text, const TitleOptions& o) {
  const std::string ha = o.loc == "left" ? "left" : (o.loc == "right" ? "right" : "center");
  if (o.loc != "left" && o.loc != "right" && o.loc != "center") {
    throw ValueError(fmt::format(
        "'{}' is not a valid value for loc; supported values are 'left', 'center', 'right'",
        o.loc));
  }
  const double x = ha == "left" ? 0.0 : (ha == "right" ? 1.0 : 0.5);
  title = make_text(x, o.y, std::move(text),
                    {.coords = Coords::Axes,
                     .ha = ha,
                     .va = "baseline",
                     .fontsize = o.fontsize.value_or(fig_->style.title_size),
                     .color = o.color,
                     .weight = o.weight},
                    fig_->style);
  title_y = o.y;
  title_pad = o.pad;
}

void Axes::set_facecolor(std::string_view s) { facecolor = to_rgba(s); }

Text& Axes::text(double x, double y, std::string s, const TextOptions& o) {
  auto t = std::make_unique<Text>(make_text(x, y, std::move(s), o, fig_->style));
  // Marks a text anchored to data in a 3-D panel as having a depth; the Axes3D overload with a z
  // argument then fills it in.
  if (is_3d() && o.coords == Coords::Data) t->has_z = true;
  return adopt(std::move(t));
}

void Axes::remove(const Artist& a) {
  if (const auto* m = dynamic_cast<const ScalarMappable*>(&a)) {
    // colorbars() returns a separate list of pointers, so removing a bar inside the loop does not
    // disturb the iteration.
    for (auto* cb : fig_->colorbars()) {
      if (cb->mappable == m) fig_->remove_colorbar(*cb);
    }
  }
  // Destroys the artist, so the reference passed in must not be used afterwards.
  std::erase_if(artists, [&](const std::unique_ptr<Artist>& p) { return p.get() == &a; });
}

void Axes::clear() {
  // Colour bars of this panel's mappables lose their source.
  for (auto* cb : fig_->colorbars()) {
    for (const auto& a : artists) {
      if (dynamic_cast<const ScalarMappable*>(a.get()) == cb->mappable) {
        fig_->remove_colorbar(*cb);
        // The bar has just been destroyed, so the inner loop must not read cb->mappable again.
        break;
      }
    }
  }
  artists.clear();
  legend_spec.reset();
  title = make_text(0.5, 1.0, "",
                    {.coords = Coords::Axes, .ha = "center", .fontsize = fig_->style.title_size},
                    fig_->style);
  title_y = 1.0;
  title_pad = 6.0;
  facecolor = fig_->style.axes_facecolor;
  // Colours start over, so a panel that is cleared and drawn again in the same order gets the same
  // automatic colours.
  line_cycle_ = patch_cycle_ = 0;
}

// Lines and scatters count separately through the same cycle, so the first line and the first
// scatter of a panel both get colour 0. The counter moves on with each call.
Rgba Axes::next_line_color() { return fig_->style.cycle_color(line_cycle_++); }
Rgba Axes::next_patch_color() { return fig_->style.cycle_color(patch_cycle_++); }

// --- 2-D axes ---

Axes2D::Axes2D(Figure& fig, SubplotSpec s)
    : Axes(fig, s), xshare_(std::make_shared<std::vector<Axes2D*>>(1, this)) {
  init_axis(xaxis, fig.style);
  init_axis(yaxis, fig.style);
  grid_color = fig.style.grid_color;
  grid_linewidth = fig.style.grid_linewidth;
}

// Leaves the share group, because auto_range of the remaining panels follows the raw pointers
// stored in it.
Axes2D::~Axes2D() { std::erase(*xshare_, this); }

Line2D& Axes2D::plot(std::span<const double> x, std::span<const double> y, std::string_view fmt_str,
                     const LineOptions& o) {
  check_same_length(x.size(), y.size());
  const Format f = parse_format(fmt_str);
  auto line = std::make_unique<Line2D>();
  line->x.assign(x.begin(), x.end());
  line->y.assign(y.begin(), y.end());
  apply_line_options(*line, f, o, *this, fig_->style);
  return adopt(std::move(line));
}

Line2D& Axes2D::plot(std::span<const double> x, std::span<const double> y, const LineOptions& o) {
  return plot(x, y, "", o);
}

Line2D& Axes2D::axhline(double y, const LineOptions& o) {
  // These x values are fractions of the panel's width, not data. spans_axes_x tells data_limits to
  // ignore them and take just the y value from this line.
  const double xs[2] = {0, 1};
  const double ys[2] = {y, y};
  Line2D& l = plot(xs, ys, "", o);
  l.spans_axes_x = true;
  return l;
}

Line2D& Axes2D::axvline(double x, const LineOptions& o) {
  const double xs[2] = {x, x};
  const double ys[2] = {0, 1};
  // Mirror image of axhline: here y holds the fractions and only x counts as data.
  Line2D& l = plot(xs, ys, "", o);
  l.spans_axes_y = true;
  return l;
}

namespace {
// Builds a scatter for 2-D and 3-D panels alike and leaves adopting it to the caller, which lets
// Axes3D fill in z first. The caller must have checked that x and y have equal lengths.
template <class Ax>
std::unique_ptr<Scatter> make_scatter(Ax& ax, std::span<const double> x, std::span<const double> y,
                                      const ScatterOptions& o) {
  auto sc = std::make_unique<Scatter>();
  sc->x.assign(x.begin(), x.end());
  sc->y.assign(y.begin(), y.end());
  if (!o.c.empty()) {
    if (o.c.size() != x.size()) {
      throw ValueError(fmt::format(
          "'c' argument has {} elements, which is inconsistent with 'x' and 'y' with size {}.",
          o.c.size(), x.size()));
    }
    sc->values = o.c;
    sc->cmap = o.cmap.resolve("viridis");
    auto [lo, hi] = finite_minmax(o.c);
    // True when `c` holds no finite value; the colour scale then falls back to 0..1 instead of the
    // infinities.
    if (!(lo <= hi)) {
      lo = 0;
      hi = 1;
    }
    sc->vmin = o.vmin.value_or(lo);
    sc->vmax = o.vmax.value_or(hi);
  } else {
    sc->cmap = get_cmap("viridis");
  }
  sc->color = o.color ? to_rgba(*o.color) : ax.next_patch_color();
  if (o.edgecolors) sc->edgecolor = to_rgba(*o.edgecolors);
  if (!is_marker(o.marker))
    throw ValueError(fmt::format("Unrecognized marker style '{}'", o.marker));
  sc->marker = o.marker;
  sc->s = o.s;
  sc->linewidths = o.linewidths;
  if (o.alpha) sc->alpha = *o.alpha;
  if (o.label) sc->label = *o.label;
  sc->depthshade = o.depthshade;
  sc->zorder = o.zorder;
  return sc;
}
}  // namespace

Scatter& Axes2D::scatter(std::span<const double> x, std::span<const double> y,
                         const ScatterOptions& o) {
  check_same_length(x.size(), y.size());
  return adopt(make_scatter(*this, x, y, o));
}

ContourSet& Axes2D::contourf(const Array& X, const Array& Y, const Array& Z, int levels,
                             const ContourOptions& o) {
  if (levels < 1)
    throw ValueError(fmt::format("Filled contours require at least 2 levels, got {}", levels + 1));
  auto [zmin, zmax] = finite_minmax(Z.data());
  // No finite height at all, as in an all-NaN Z: the levels are laid over 0..1 instead.
  if (!(zmin <= zmax)) {
    zmin = 0;
    zmax = 1;
  }
  return contourf(X, Y, Z, auto_levels(levels, zmin, zmax), o);
}

ContourSet& Axes2D::contourf(const Array& X, const Array& Y, const Array& Z,
                             std::vector<double> levels, const ContourOptions& o) {
  if (Z.ndim() != 2 || Z.shape()[0] < 2 || Z.shape()[1] < 2) {
    std::string shape = "(";
    for (std::size_t i = 0; i < Z.ndim(); ++i)
      shape += (i ? ", " : "") + fmt::format("{}", Z.shape()[i]);
    // The trailing comma marks a single dimension: "(5,)" against "(1, 4)".
    shape += Z.ndim() == 1 ? ",)" : ")";
    throw TypeError(
        fmt::format("Input z must be at least a (2, 2) shaped array, but has shape {}", shape));
  }
  if (levels.size() < 2) throw ValueError("Filled contours require at least 2 levels.");
  for (std::size_t i = 1; i < levels.size(); ++i) {
    // The negated test refuses equal neighbours and also NaN, which fails every comparison.
    if (!(levels[i] > levels[i - 1])) throw ValueError("Contour levels must be increasing");
  }
  const std::size_t rows = Z.shape()[0], cols = Z.shape()[1];
  auto [gx, gy] = grid_coords(X, Y, rows, cols, "contourf");
  auto cs = std::make_unique<ContourSet>();
  cs->X = std::move(gx);
  cs->Y = std::move(gy);
  cs->Z = Z;
  cs->levels = std::move(levels);
  for (std::size_t i = 0; i + 1 < cs->levels.size(); ++i) {
    // One value for each band, the middle of its two edges: levels 0, 1, 3 give 0.5 and 2. There
    // is one layer fewer than there are levels.
    cs->layers.push_back(0.5 * (cs->levels[i] + cs->levels[i + 1]));
  }
  cs->cmap = o.cmap.resolve("viridis");
  // Unless set, the colour range comes from the band edges, not from the heights, so given levels
  // fix the colours whatever the data.
  cs->vmin = o.vmin.value_or(cs->levels.front());
  cs->vmax = o.vmax.value_or(cs->levels.back());
  if (o.alpha) cs->alpha = *o.alpha;
  cs->zorder = o.zorder;
  return adopt(std::move(cs));
}

Patch& Axes2D::add_patch(Patch p) { return adopt(std::make_unique<Patch>(std::move(p))); }

void Axes2D::set_xlabel(std::string text, const LabelOptions& o) {
  xaxis.label = std::move(text);
  xaxis.label_fontsize = o.fontsize;
  if (o.color) xaxis.label_color = to_rgba(*o.color);
  xlabelpad = o.labelpad;
}

void Axes2D::set_ylabel(std::string text, const LabelOptions& o) {
  yaxis.label = std::move(text);
  yaxis.label_fontsize = o.fontsize;
  if (o.color) yaxis.label_color = to_rgba(*o.color);
  yaxis.label_wrap = o.wrap;
  ylabelpad = o.labelpad;
}

// Replaces both ends at once; an end left empty goes back to following the data. The write goes
// through the limits object, so it reaches each panel joined by sharex.
void Axes2D::set_xlim(std::optional<double> lo, std::optional<double> hi) {
  xaxis.limits->lo = lo;
  xaxis.limits->hi = hi;
}

void Axes2D::set_ylim(std::optional<double> lo, std::optional<double> hi) {
  yaxis.limits->lo = lo;
  yaxis.limits->hi = hi;
}

void Axes2D::autoscale() {
  *xaxis.limits = AxisLimits{};
  *yaxis.limits = AxisLimits{};
}

Axes2D::DataLimits Axes2D::data_limits() const {
  // Text has no branch in the loop below, so it does not affect the limits; neither do hidden
  // artists. Contour sets also supply "sticky" edges, which auto_range uses to stop the margins.
  DataLimits d;
  bool any_non_sticky_x = false, any_non_sticky_y = false, any_sticky = false;
  auto add_x = [&](double v) {
    if (std::isfinite(v)) {
      d.x0 = std::min(d.x0, v);
      d.x1 = std::max(d.x1, v);
    }
  };
  auto add_y = [&](double v) {
    if (std::isfinite(v)) {
      d.y0 = std::min(d.y0, v);
      d.y1 = std::max(d.y1, v);
    }
  };
  for (const auto& a : artists) {
    if (!a->visible) continue;
    if (const auto* l = dynamic_cast<const Line2D*>(a.get())) {
      for (std::size_t i = 0; i < l->x.size(); ++i) {
        const double xv = l->x[i], yv = l->y[i];
        // One coordinate of a spanning line is a fraction of the panel, so just the other counts:
        // an axhline at 5 adds y = 5 and leaves the x range alone.
        if (l->spans_axes_x) {
          add_y(yv);
          any_non_sticky_y = true;
        } else if (l->spans_axes_y) {
          add_x(xv);
          any_non_sticky_x = true;
        } else if (std::isfinite(xv) && std::isfinite(yv)) {
          // A point counts only if both coordinates are finite, so (3, NaN) does not stretch the x
          // range.
          add_x(xv);
          add_y(yv);
          any_non_sticky_x = any_non_sticky_y = true;
        }
      }
    } else if (const auto* s = dynamic_cast<const Scatter*>(a.get())) {
      for (std::size_t i = 0; i < s->x.size(); ++i) {
        if (std::isfinite(s->x[i]) && std::isfinite(s->y[i])) {
          add_x(s->x[i]);
          add_y(s->y[i]);
          any_non_sticky_x = any_non_sticky_y = true;
        }
      }
    } else if (const auto* c = dynamic_cast<const ContourSet*>(a.get())) {
      for (double v : c->X.data()) add_x(v);
      for (double v : c->Y.data()) add_y(v);
      // The ends of the grid become sticky edges, so a filled contour on its own reaches the
      // panel's border without a margin. With no finite coordinate the pair is {inf, -inf} and the
      // test below leaves it out.
      const auto [cx0, cx1] = finite_minmax(c->X.data());
      const auto [cy0, cy1] = finite_minmax(c->Y.data());
      if (cx0 <= cx1) d.sticky_xs.insert(d.sticky_xs.end(), {cx0, cx1});
      if (cy0 <= cy1) d.sticky_ys.insert(d.sticky_ys.end(), {cy0, cy1});
      any_sticky = true;
    } else if (const auto* p = dynamic_cast<const Patch*>(a.get())) {
      const QRectF r = p->path.boundingRect();
      // The bounding rectangle of an empty path lies at the origin and would pull 0 into the
      // limits.
      if (!p->path.isEmpty()) {
        add_x(r.left());
        add_x(r.right());
        add_y(r.top());
        add_y(r.bottom());
        any_non_sticky_x = any_non_sticky_y = true;
      }
    }
  }
  // Holds when contour sets are the only thing giving this direction its range. An axhline drawn
  // over one clears the y flag but leaves the x flag set.
  d.sticky_x = any_sticky && !any_non_sticky_x;
  d.sticky_y = any_sticky && !any_non_sticky_y;
  std::sort(d.sticky_xs.begin(), d.sticky_xs.end());
  std::sort(d.sticky_ys.begin(), d.sticky_ys.end());
  return d;
}

std::pair<double, double> Axes2D::auto_range(bool x_axis) const {
  double lo = k_inf, hi = -k_inf;
  bool any = false;
  std::vector<double> stickies;
  if (x_axis) {
    // The x range covers the visible data of the whole share group, so joined panels agree on
    // their automatic limits. The y range belongs to this panel alone.
    for (const Axes2D* ax : *xshare_) {
      const DataLimits d = ax->data_limits();
      if (d.has_x()) {
        lo = std::min(lo, d.x0);
        hi = std::max(hi, d.x1);
        any = true;
      }
      stickies.insert(stickies.end(), d.sticky_xs.begin(), d.sticky_xs.end());
    }
  } else {
    const DataLimits d = data_limits();
    if (d.has_y()) {
      lo = d.y0;
      hi = d.y1;
      any = true;
    }
    stickies = d.sticky_ys;
  }
  if (!any) return {0.0, 1.0};
  // Has to run before the margins are added: they are a fraction of hi - lo, which is zero for a
  // single point.
  std::tie(lo, hi) = nonsingular(lo, hi, 0.05);
  // Margins, not crossing a sticky edge at or beyond the data's ends.
  const double tol = 1e-5 * std::max({std::abs(lo), std::abs(hi), std::abs(hi - lo)});
  std::optional<double> lo_bound, hi_bound;
  for (double s : stickies) {
    // Finds the nearest sticky edge at or outside each end of the data. With data and contour
    // edges both at 0..10 and a margin of 0.05, the widened -0.5..10.5 is cut back to 0..10. If a
    // line extends the data down to -5, the edge at 0 lies inside the range and does not hold the
    // margin back.
    if (s < lo + tol && (!lo_bound || s > *lo_bound)) lo_bound = s;
    if (s > hi - tol && (!hi_bound || s < *hi_bound)) hi_bound = s;
  }
  const double delta = (hi - lo) * (x_axis ? xaxis : yaxis).margin;
  lo -= delta;
  hi += delta;
  if (lo_bound) lo = std::max(lo, *lo_bound);
  if (hi_bound) hi = std::min(hi, *hi_bound);
  return {lo, hi};
}

namespace {
// The limits in effect; a set end that is not finite (NaN from empty data) follows the data.
std::pair<double, double> combine(const AxisLimits& limits, std::pair<double, double> automatic) {
  // Works on a copy, so dropping an end that is not finite does not change the limits the caller
  // stored.
  AxisLimits set = limits;
  if (set.lo && !std::isfinite(*set.lo)) set.lo.reset();
  if (set.hi && !std::isfinite(*set.hi)) set.hi.reset();
  // Two set ends are returned as they are, so lo above hi gives an inverted axis and none of the
  // repairs below apply.
  if (set.lo && set.hi) return {*set.lo, *set.hi};
  double lo = set.lo.value_or(automatic.first);
  double hi = set.hi.value_or(automatic.second);
  if (!(lo != hi)) {
    std::tie(lo, hi) = nonsingular(lo, hi, 0.05);
  } else if (set.lo && !(hi > lo)) {
    // The one set end lies at or beyond the far side of the data. It is kept, and the automatic
    // width is laid out from it: a low end of 20 with automatic limits 0..10 gives 20..30. The
    // branch below does the same downwards, so a high end of -5 gives -15..-5.
    hi = lo + std::abs(automatic.second - automatic.first);
  } else if (set.hi && !(hi > lo)) {
    lo = hi - std::abs(automatic.second - automatic.first);
  }
  return {lo, hi};
}
}  // namespace

std::pair<double, double> Axes2D::get_xlim() const {
  return combine(*xaxis.limits, auto_range(true));
}
std::pair<double, double> Axes2D::get_ylim() const {
  return combine(*yaxis.limits, auto_range(false));
}

void Axes2D::set_aspect(std::string_view aspect, std::string_view adjustable) {
  if (aspect == "equal") {
    equal_aspect = true;
  } else if (aspect == "auto") {
    equal_aspect = false;
  } else {
    throw ValueError(
        fmt::format("aspect must be finite and positive, 'equal' or 'auto', not '{}'", aspect));
  }
  if (adjustable != "box" && adjustable != "datalim") {
    throw ValueError(fmt::format(
        "'{}' is not a valid value for adjustable; supported values are 'box', 'datalim'",
        adjustable));
  }
}

void Axes2D::grid(bool on, const GridOptions& o) {
  if (o.axis == "x" || o.axis == "both") grid_x = on;
  if (o.axis == "y" || o.axis == "both") grid_y = on;
  if (o.color) grid_color = to_rgba(*o.color);
  // Has to follow the colour, because assigning grid_color also replaces its opacity.
  if (o.alpha) grid_color.a = *o.alpha;
  if (o.linestyle) {
    if (!is_line_style(*o.linestyle))
      throw ValueError(fmt::format("'{}' is not a valid value for ls", *o.linestyle));
    grid_linestyle = normal_line_style(*o.linestyle);
  }
  if (o.linewidth) grid_linewidth = *o.linewidth;
}

void Axes2D::set_xticks(std::vector<double> ticks, std::optional<std::vector<std::string>> labels) {
  xaxis.set_ticks(std::move(ticks));
  if (labels) xaxis.set_ticklabels(std::move(*labels));
}

void Axes2D::set_yticks(std::vector<double> ticks, std::optional<std::vector<std::string>> labels) {
  yaxis.set_ticks(std::move(ticks));
  if (labels) yaxis.set_ticklabels(std::move(*labels));
}

void Axes2D::tick_params(const TickParams& p) {
  if (p.axis == "x" || p.axis == "both") apply_tick_params(xaxis, p);
  if (p.axis == "y" || p.axis == "both") apply_tick_params(yaxis, p);
}

void Axes2D::sharex(Axes2D& other) {
  if (other.xshare_ == xshare_) return;
  // Leaves the old group while xshare_ still points to it; the panels that remain there keep
  // sharing among themselves.
  std::erase(*xshare_, this);
  xshare_ = other.xshare_;
  xshare_->push_back(this);
  // From here on both x axes read and write one limits object. Limits set earlier on this panel
  // give way to those of the other.
  xaxis.limits = other.xaxis.limits;
}

void Axes2D::clear() {
  Axes::clear();
  reset_axis(xaxis, fig_->style);
  reset_axis(yaxis, fig_->style);
  grid_x = grid_y = false;
  grid_color = fig_->style.grid_color;
  grid_linestyle = "-";
  grid_linewidth = fig_->style.grid_linewidth;
}

// --- 3-D axes ---

Axes3D::Axes3D(Figure& fig, SubplotSpec s) : Axes(fig, s) {
  for (Axis* a : {&xaxis, &yaxis, &zaxis}) init_axis(*a, fig.style);
  init_3d_steps();
}

void Axes3D::init_3d_steps() {
  // x and y space their ticks a little wider than the drawn edge; z runs over its data alone.
  xaxis.step_factor = yaxis.step_factor = k_step_factor_3d;
  // A step factor of 1 and no margin, so automatic z limits end exactly at the data unless all
  // heights are equal.
  zaxis.step_factor = 1.0;
  zaxis.margin = 0.0;
}

// --- Surface cells ---

SurfaceQuads::SurfaceQuads(GridView X, GridView Y, GridView Z, std::vector<std::size_t> ri,
                           std::vector<std::size_t> ci, bool colour_mapped, bool shade,
                           std::pair<double, double>* values)
    : X_(std::move(X)),
      Y_(std::move(Y)),
      Z_(std::move(Z)),
      ri_(std::move(ri)),
      ci_(std::move(ci)),
      colour_mapped_(colour_mapped),
      shade_(shade) {
  const std::size_t total = cell_rows() * cell_cols();
  // Cell numbers are stored in cells_ as 32-bit values, so a larger count could not be
  // represented.
  if (total > std::numeric_limits<std::uint32_t>::max())
    throw ValueError("A surface of more than 4294967295 cells cannot be drawn");
  SurfaceQuad q;
  for (std::size_t cell = 0; cell < total; ++cell) {
    if (!corners(cell, q)) {
      // cells_ stays empty until the first incomplete cell turns up, so a surface without holes
      // needs no index list. At that point the cells passed so far are written in, and later
      // complete ones follow. With cell 2 of 5 incomplete, cells_ ends as 0, 1, 3, 4.
      if (holes_ == 0) {
        cells_.reserve(total - 1);
        for (std::size_t c = 0; c < cell; ++c) cells_.push_back(std::uint32_t(c));
      }
      ++holes_;
      continue;
    }
    if (holes_ > 0) cells_.push_back(std::uint32_t(cell));
    // Collects the range of mean heights for the automatic colour scale; without a colour map the
    // pair is left untouched.
    if (values && colour_mapped_) {
      values->first = std::min(values->first, q.value);
      values->second = std::max(values->second, q.value);
    }
  }
  cells_.shrink_to_fit();
  // operator[] reads an empty cells_ as "no holes". When each cell is a hole cells_ is empty too,
  // but the count is 0 and no index is valid.
  count_ = total - holes_;
}

// Corners of a cell (numbered row by row) and, when all are finite, the mean height.
bool SurfaceQuads::corners(std::size_t cell, SurfaceQuad& q) const {
  // ri_ and ci_ list the grid lines in use, so a cell reaches from one kept line to the next. With
  // ri_ = 0, 5, 9 the second row of cells lies between grid rows 5 and 9.
  const std::size_t a = cell / cell_cols(), b = cell % cell_cols();
  const std::size_t r0 = ri_[a], r1 = ri_[a + 1], c0 = ci_[b], c1 = ci_[b + 1];
  // The corners go round the cell, which makes 0-2 and 1-3 its diagonals; shade_of depends on this
  // order for the normal.
  const std::size_t idx[4][2] = {{r0, c0}, {r0, c1}, {r1, c1}, {r1, c0}};
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    const double px = X_(idx[k][0], idx[k][1]), py = Y_(idx[k][0], idx[k][1]),
                 pz = Z_(idx[k][0], idx[k][1]);
    // On a false return q may be filled in part, so callers must not use it.
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pz)) return false;
    q.p[std::size_t(k)] = {px, py, pz};
    sum += pz;
  }
  q.value = sum / 4.0;
  return true;
}

// Shading factor from the cell normal and a light from the north-west.
void SurfaceQuads::shade_of(SurfaceQuad& q) const {
  const double light_az = (90.0 - 225.0) * std::numbers::pi / 180.0;
  const double light_alt = 19.4712 * std::numbers::pi / 180.0;
  const double lx = std::cos(light_az) * std::cos(light_alt),
               ly = std::sin(light_az) * std::cos(light_alt), lz = std::sin(light_alt);
  const auto& p = q.p;
  // The normal is the cross product of the two diagonals, which gives one direction even when the
  // four corners do not lie in a plane.
  const double ax = p[2][0] - p[0][0], ay = p[2][1] - p[0][1], az = p[2][2] - p[0][2];
  const double bx = p[3][0] - p[1][0], by = p[3][1] - p[1][1], bz = p[3][2] - p[1][2];
  double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
  const double nn = std::sqrt(nx * nx + ny * ny + nz * nz);
  double shade = 1.0;
  // A cell without area has no normal; it keeps the full factor of 1, as do cells of a surface
  // drawn without shading.
  if (nn > 0 && shade_) {
    nx /= nn;
    ny /= nn;
    nz /= nn;
    const double d = nx * lx + ny * ly + nz * lz;  // -1..1
    // Maps -1..1 onto 0.3..1, so a cell facing away from the light still keeps 30 percent of its
    // colour; d = 0 gives 0.65.
    shade = 0.3 + 0.7 * (d + 1.0) / 2.0;
  }
  // Overwrites the mean height from corners(): without a colour map, value carries the shading
  // factor.
  q.value = shade;
}

SurfaceQuad SurfaceQuads::operator[](std::size_t i) const {
  SurfaceQuad q;
  // The result needs no test, because the constructor has left out the cells with a missing
  // corner. i must be below the count.
  corners(cells_.empty() ? i : cells_[i], q);
  if (!colour_mapped_) shade_of(q);
  return q;
}

SurfaceQuads SurfaceQuads::coarse(std::size_t max_side) const {
  auto thin = [max_side](const std::vector<std::size_t>& lines) {
    if (max_side == 0 || lines.size() <= max_side + 1) return lines;
    const std::size_t k = (lines.size() - 2) / max_side + 1;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i + 1 < lines.size(); i += k) out.push_back(lines[i]);
    // The last line is kept whatever the step, so the thinned surface still reaches the edge of
    // the grid.
    out.push_back(lines.back());
    return out;
  };
  if (max_side == 0 || (ri_.size() <= max_side + 1 && ci_.size() <= max_side + 1)) return *this;
  // Builds the cells anew, because larger cells have other corners and so other holes.
  return SurfaceQuads(X_, Y_, Z_, thin(ri_), thin(ci_), colour_mapped_, shade_);
}

Surface3D& Axes3D::plot_surface(const Array& X, const Array& Y, const Array& Z,
                                const SurfaceOptions& o) {
  if (Z.ndim() != 2) throw ValueError("Argument Z must be 2-dimensional.");
  if (X.shape() != Z.shape() || Y.shape() != Z.shape()) {
    throw ValueError("shape mismatch: X, Y and Z must have the same shape");
  }
  return plot_surface(GridView(X), GridView(Y), GridView(Z), o);
}

Surface3D& Axes3D::plot_surface(GridView X, GridView Y, GridView Z, const SurfaceOptions& o) {
  // Repeated from the Array overload, because callers can also pass views here directly.
  if (X.shape() != Z.shape() || Y.shape() != Z.shape()) {
    throw ValueError("shape mismatch: X, Y and Z must have the same shape");
  }
  const std::size_t rows = Z.rows(), cols = Z.cols();
  auto s = std::make_unique<Surface3D>();
  s->rows = rows;
  s->cols = cols;
  if (o.rstride < 0 || o.cstride < 0) throw ValueError("strides must be positive");
  // A stride of 0 means automatic and aims at no more than 50 cells a side: 120 rows give
  // ceil(2.4) = 3.
  s->rstride = o.rstride > 0 ? o.rstride : std::max(1, int(std::ceil(double(rows) / 50.0)));
  s->cstride = o.cstride > 0 ? o.cstride : std::max(1, int(std::ceil(double(cols) / 50.0)));
  s->colour_mapped = !o.cmap.empty();
  s->cmap = o.cmap.resolve("viridis");
  // A cycle colour is taken only when it is needed, so a colour-mapped surface does not move the
  // line colours on.
  if (!s->colour_mapped) s->color = o.color ? to_rgba(*o.color) : next_line_color();
  s->shade = o.shade;
  s->edgecolor = to_rgba(o.edgecolor);
  s->linewidth = o.linewidth;
  s->antialiased = o.antialiased;
  if (o.alpha) s->alpha = *o.alpha;
  if (o.label) s->label = *o.label;

  std::vector<std::size_t> ri, ci;
  if (rows >= 2) {
    // Stops short of the last row, which is then added by itself so that the surface reaches its
    // edge: 10 rows with a stride of 4 give 0, 4, 8, 9. Fewer than two rows form no cell and leave
    // the list empty.
    for (std::size_t r = 0; r + 1 < rows; r += std::size_t(s->rstride)) ri.push_back(r);
    ri.push_back(rows - 1);
  }
  if (cols >= 2) {
    for (std::size_t c = 0; c + 1 < cols; c += std::size_t(s->cstride)) ci.push_back(c);
    ci.push_back(cols - 1);
  }
  std::pair<double, double> values{k_inf, -k_inf};
  s->quads = SurfaceQuads(X, Y, Z, std::move(ri), std::move(ci), s->colour_mapped, s->shade,
                          &values);
  s->holes = s->quads.holes_;
  // Limits follow every finite grid point, also one that belongs to no complete cell.
  std::array<double, 6> ext{k_inf, -k_inf, k_inf, -k_inf, k_inf, -k_inf};
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      const double pt[3] = {X(i, j), Y(i, j), Z(i, j)};
      // A point with one coordinate that is not finite is skipped whole, so its other coordinates
      // do not widen the limits.
      if (!std::isfinite(pt[0]) || !std::isfinite(pt[1]) || !std::isfinite(pt[2])) continue;
      for (std::size_t k = 0; k < 3; ++k) {
        ext[2 * k] = std::min(ext[2 * k], pt[k]);
        ext[2 * k + 1] = std::max(ext[2 * k + 1], pt[k]);
      }
    }
  }
  s->extent = ext;
  double lo = values.first, hi = values.second;
  // Happens without a colour map, or when no cell is complete: values still holds its starting
  // infinities, and 0..1 takes their place.
  if (!(lo <= hi)) {
    lo = 0;
    hi = 1;
  }
  s->vmin = o.vmin.value_or(lo);
  s->vmax = o.vmax.value_or(hi);
  // The views are moved only now, because the cells and the extent above were still reading them.
  s->X = std::move(X);
  s->Y = std::move(Y);
  s->Z = std::move(Z);
  return adopt(std::move(s));
}

Line3D& Axes3D::plot(std::span<const double> x, std::span<const double> y,
                     std::span<const double> z, std::string_view fmt_str, const LineOptions& o) {
  check_same_length(x.size(), y.size());
  check_same_length(x.size(), z.size(), "x", "z");
  const Format f = parse_format(fmt_str);
  auto line = std::make_unique<Line3D>();
  line->x.assign(x.begin(), x.end());
  line->y.assign(y.begin(), y.end());
  line->z.assign(z.begin(), z.end());
  apply_line_options(*line, f, o, *this, fig_->style);
  return adopt(std::move(line));
}

Line3D& Axes3D::plot(std::span<const double> x, std::span<const double> y,
                     std::span<const double> z, const LineOptions& o) {
  return plot(x, y, z, "", o);
}

Scatter& Axes3D::scatter(std::span<const double> x, std::span<const double> y,
                         std::span<const double> z, const ScatterOptions& o) {
  check_same_length(x.size(), y.size());
  check_same_length(x.size(), z.size(), "x", "z");
  auto sc = make_scatter(*this, x, y, o);
  sc->z.assign(z.begin(), z.end());
  return adopt(std::move(sc));
}

Text& Axes3D::text(double x, double y, double z, std::string s, const TextOptions& o) {
  Text& t = Axes::text(x, y, std::move(s), o);
  t.z = z;
  // Settles the flag again for this overload: z counts just for text placed in data coordinates.
  t.has_z = o.coords == Coords::Data;
  return t;
}

void Axes3D::view_init(double e, double a) {
  elev = initial_elev = e;
  azim = initial_azim = a;
}

void Axes3D::set_xlabel(std::string text, const LabelOptions& o) {
  xaxis.label = std::move(text);
  xaxis.label_fontsize = o.fontsize;
  if (o.color) xaxis.label_color = to_rgba(*o.color);
}
void Axes3D::set_ylabel(std::string text, const LabelOptions& o) {
  yaxis.label = std::move(text);
  yaxis.label_fontsize = o.fontsize;
  if (o.color) yaxis.label_color = to_rgba(*o.color);
}
void Axes3D::set_zlabel(std::string text, const LabelOptions& o) {
  zaxis.label = std::move(text);
  zaxis.label_fontsize = o.fontsize;
  if (o.color) zaxis.label_color = to_rgba(*o.color);
}

void Axes3D::set_xlim(std::optional<double> lo, std::optional<double> hi) {
  *xaxis.limits = {lo, hi};
}
void Axes3D::set_ylim(std::optional<double> lo, std::optional<double> hi) {
  *yaxis.limits = {lo, hi};
}
void Axes3D::set_zlim(std::optional<double> lo, std::optional<double> hi) {
  *zaxis.limits = {lo, hi};
}

std::array<double, 6> Axes3D::data_limits() const {
  std::array<double, 6> d{k_inf, -k_inf, k_inf, -k_inf, k_inf, -k_inf};
  auto add = [&](int k, double v) {
    if (std::isfinite(v)) {
      d[std::size_t(2 * k)] = std::min(d[std::size_t(2 * k)], v);
      d[std::size_t(2 * k + 1)] = std::max(d[std::size_t(2 * k + 1)], v);
    }
  };
  for (const auto& a : artists) {
    if (!a->visible) continue;
    if (const auto* s = dynamic_cast<const Surface3D*>(a.get())) {
      for (int k = 0; k < 3; ++k) {
        // The extent was worked out when the surface was made, so the grid is not walked again. A
        // surface without a finite point has infinities here, which add() drops.
        add(k, s->extent[std::size_t(2 * k)]);
        add(k, s->extent[std::size_t(2 * k + 1)]);
      }
    } else if (const auto* l = dynamic_cast<const Line3D*>(a.get())) {
      for (std::size_t i = 0; i < l->x.size(); ++i) {
        // All three coordinates must be finite, so a point with a gap in z does not widen x or y
        // either.
        if (std::isfinite(l->x[i]) && std::isfinite(l->y[i]) && std::isfinite(l->z[i])) {
          add(0, l->x[i]);
          add(1, l->y[i]);
          add(2, l->z[i]);
        }
      }
    } else if (const auto* sc = dynamic_cast<const Scatter*>(a.get())) {
      for (std::size_t i = 0; i < sc->x.size(); ++i) {
        if (std::isfinite(sc->x[i]) && std::isfinite(sc->y[i]) && std::isfinite(sc->z[i])) {
          add(0, sc->x[i]);
          add(1, sc->y[i]);
          add(2, sc->z[i]);
        }
      }
    }
  }
  return d;
}

std::pair<double, double> Axes3D::auto_range(int axis) const {
  const auto d = data_limits();
  double lo = d[std::size_t(2 * axis)], hi = d[std::size_t(2 * axis + 1)];
  // No finite data along this axis; the starting infinities would otherwise end up as limits.
  if (!(lo <= hi)) return {0.0, 1.0};
  std::tie(lo, hi) = nonsingular(lo, hi, 0.05);
  const double delta = (hi - lo) * axis_of(axis).margin;
  return {lo - delta, hi + delta};
}

std::pair<double, double> Axes3D::get_xlim() const { return combine(*xaxis.limits, auto_range(0)); }
std::pair<double, double> Axes3D::get_ylim() const { return combine(*yaxis.limits, auto_range(1)); }
std::pair<double, double> Axes3D::get_zlim() const { return combine(*zaxis.limits, auto_range(2)); }

void Axes3D::autoscale() {
  for (Axis* a : {&xaxis, &yaxis, &zaxis}) *a->limits = AxisLimits{};
}

void Axes3D::set_equal_spans() {
  // All three ranges are read before any is written, so the widest span is the one in effect
  // beforehand.
  const std::array<std::pair<double, double>, 3> ext = {get_xlim(), get_ylim(), get_zlim()};
  double maxsize = 0;
  for (const auto& [lo, hi] : ext) maxsize = std::max(maxsize, std::abs(hi - lo));
  const double r = maxsize / 2;
  for (int k = 0; k < 3; ++k) {
    // Each axis keeps its centre and takes on the widest span. With spans of 10, 4 and 2, an axis
    // at 0..4 becomes -3..7. The results are stored as set limits, so later data does not move
    // them until autoscale is called.
    const double c = (ext[std::size_t(k)].first + ext[std::size_t(k)].second) / 2;
    *axis_of(k).limits = {c - r, c + r};
  }
}

void Axes3D::tick_params(const TickParams& p) {
  if (p.axis == "x" || p.axis == "both") apply_tick_params(xaxis, p);
  if (p.axis == "y" || p.axis == "both") apply_tick_params(yaxis, p);
  if (p.axis == "z" || p.axis == "both") apply_tick_params(zaxis, p);
}

void Axes3D::clear() {
  Axes::clear();
  for (Axis* a : {&xaxis, &yaxis, &zaxis}) reset_axis(*a, fig_->style);
  // reset_axis has rebuilt each axis from its defaults, which loses the step factors and the zero
  // z margin.
  init_3d_steps();
  grid_on = true;
}

// --- Colour bars ---

Colorbar::Colorbar(const ScalarMappable& m, Axes& p, ColorbarOptions o)
    : mappable(&m), parent(&p), options(std::move(o)) {
  init_axis(axis, p.figure().style);
  axis.label = options.label;
  axis.label_fontsize = options.label_fontsize;
  axis.margin = 0.0;
  // The negated comparisons refuse NaN as well as zero and negative values.
  if (!(options.shrink > 0) || !(options.aspect > 0) ||
      !(options.fraction > 0 && options.fraction < 1)) {
    throw ValueError("colorbar: shrink, aspect and fraction must be positive (fraction below 1)");
  }
}

std::pair<double, double> Colorbar::range() const {
  const auto b = mappable->boundaries();
  // A mappable with bands spans its boundaries, whatever vmin and vmax say; they decide the range
  // only when there are none.
  if (!b.empty()) return {b.front(), b.back()};
  double lo = mappable->vmin, hi = mappable->vmax;
  if (!(lo != hi)) std::tie(lo, hi) = nonsingular(lo, hi, 0.1);
  return {lo, hi};
}

std::vector<double> Colorbar::tick_values(int auto_nbins) const {
  const auto [lo, hi] = range();
  const auto b = mappable->boundaries();
  // Ticks sit on band boundaries only if there are some and neither fixed ticks nor a locator were
  // set on the bar's axis.
  if (b.empty() || axis.fixed_ticks || axis.locator) return axis.tick_values(lo, hi, auto_nbins);
  // Rounded up so that at most ten boundaries get a tick: ten or fewer give a step of 1, 11 give 2
  // and 25 give 3.
  const std::size_t step = std::max<std::size_t>((b.size() + 9) / 10, 1);
  std::size_t best = 0;
  double best_abs = k_inf;
  // Tries each starting offset and keeps the one with a tick closest to zero; on a tie the earlier
  // one stays. For the twelve boundaries -3..8 the step is 2: offset 0 gives -3, -1, 1, ... and
  // offset 1 gives -2, 0, 2, ..., so offset 1 wins and zero is labelled.
  for (std::size_t phase = 0; phase < step && phase < b.size(); ++phase) {
    double m = k_inf;
    for (std::size_t i = phase; i < b.size(); i += step) m = std::min(m, std::abs(b[i]));
    if (m < best_abs) {
      best_abs = m;
      best = phase;
    }
  }
  std::vector<double> out;
  for (std::size_t i = best; i < b.size(); i += step) out.push_back(b[i]);
  return visible(out, lo, hi);
}

// --- Figures ---

Figure::Figure(const FigureOptions& o)
    : window_title(o.window_title),
      width_in(o.width),
      height_in(o.height),
      dpi(o.dpi),
      style(o.style ? Style::named(*o.style) : current_style()) {
  // The negated comparisons refuse NaN, and the product catches an infinite value.
  if (!(o.width > 0) || !(o.height > 0) || !(o.dpi > 0) ||
      !std::isfinite(o.width * o.height * o.dpi)) {
    throw ValueError(fmt::format("figure size must be positive finite not ({}, {}) at dpi {}",
                                 o.width, o.height, o.dpi));
  }
  facecolor = o.facecolor ? to_rgba(*o.facecolor) : style.figure_facecolor;
}

Figure::~Figure() {
  // Bars point into the artists of the panels, so they go first. Spelling it out keeps this order
  // independent of how the members are declared.
  colorbars_.clear();
  axes_.clear();
}

template <class A>
A& Figure::add(std::unique_ptr<A> ax) {
  // The panel lives on the heap and just its owning pointer moves, so this reference stays valid
  // when axes_ grows.
  A& ref = *ax;
  axes_.push_back(std::move(ax));
  return ref;
}

namespace {
SubplotSpec cell(int nrows, int ncols, int index) {
  if (nrows < 1 || ncols < 1) {
    throw ValueError(fmt::format(
        "Number of rows and columns must be positive integers, not {} and {}", nrows, ncols));
  }
  if (index < 1 || index > nrows * ncols) {
    throw ValueError(
        fmt::format("num must be an integer with 1 <= num <= {}, not {}", nrows * ncols, index));
  }
  // Panels count from 1 along the rows: index 5 in a 2 x 3 grid is row 1, column 1, both counted
  // from 0.
  const int r = (index - 1) / ncols, c = (index - 1) % ncols;
  return {nrows, ncols, r, r + 1, c, c + 1, {}, {}};
}
SubplotSpec code_cell(int code) {
  if (code < 111 || code > 999) {
    throw ValueError(
        fmt::format("Integer subplot code must be a three-digit number, not {}", code));
  }
  // The digits are rows, columns and panel: 234 is panel 4 of a 2 x 3 grid. A zero digit, as in
  // 203 or 210, passes the range test above but makes cell() throw.
  return cell(code / 100, (code / 10) % 10, code % 10);
}
}  // namespace

Axes2D& Figure::add_subplot(int nrows, int ncols, int index) {
  return add(std::make_unique<Axes2D>(*this, cell(nrows, ncols, index)));
}
Axes2D& Figure::add_subplot(int code) {
  return add(std::make_unique<Axes2D>(*this, code_cell(code)));
}
Axes2D& Figure::add_subplot(const SubplotSpec& spec) {
  return add(std::make_unique<Axes2D>(*this, spec));
}
Axes3D& Figure::add_subplot_3d(int nrows, int ncols, int index) {
  return add(std::make_unique<Axes3D>(*this, cell(nrows, ncols, index)));
}
Axes3D& Figure::add_subplot_3d(int code) {
  return add(std::make_unique<Axes3D>(*this, code_cell(code)));
}
Axes3D& Figure::add_subplot_3d(const SubplotSpec& spec) {
  return add(std::make_unique<Axes3D>(*this, spec));
}

Axes2D& Figure::add_axes(QRectF r) {
  // This panel belongs to no grid: its spec stays at the defaults and the rectangle gives its
  // place.
  auto ax = std::make_unique<Axes2D>(*this, SubplotSpec{});
  ax->rect = r;
  return add(std::move(ax));
}

std::vector<Axes2D*> Figure::subplots(int nrows, int ncols, const SubplotsOptions& o) {
  std::vector<Axes2D*> out;
  for (int i = 1; i <= nrows * ncols; ++i) {
    Axes2D& ax = add_subplot(nrows, ncols, i);
    // Each later panel joins the group of the first, so the whole grid ends up with one set of x
    // limits.
    if (o.sharex && !out.empty()) ax.sharex(*out.front());
    out.push_back(&ax);
  }
  if (o.sharex) {
    // Hides the x labels on all rows but the bottom one: with 3 rows and 2 columns these are
    // panels 0 to 3.
    for (int i = 0; i < nrows * ncols - ncols; ++i)
      out[std::size_t(i)]->xaxis.tick_labels_visible = false;
  }
  return out;
}

void Figure::remove(Axes& ax) {
  // A bar goes if it is attached to this panel or if it shows a mappable that lives here. Testing
  // the parent alone would leave a bar beside another panel with a pointer to a destroyed artist.
  std::erase_if(colorbars_, [&](const std::unique_ptr<Colorbar>& cb) {
    return cb->parent == &ax || cb->mappable->owner() == &ax;
  });
  std::erase_if(axes_, [&](const std::unique_ptr<Axes>& p) { return p.get() == &ax; });
}

Axes3D& Figure::replace_with_3d(Axes& ax) {
  auto it = std::find_if(axes_.begin(), axes_.end(),
                         [&](const std::unique_ptr<Axes>& p) { return p.get() == &ax; });
  if (it == axes_.end()) throw ValueError("replace_with_3d: the panel is not part of this figure");
  // The new panel takes over the position, be it grid cell or rectangle, and the same slot in
  // axes_. Artists, limits and labels are not carried over.
  auto a3 = std::make_unique<Axes3D>(*this, ax.spec);
  a3->rect = ax.rect;
  Axes3D& ref = *a3;
  // Must happen while the old panel still exists, because the test reads the owner of each
  // mappable. The assignment that follows destroys that panel, and with it the object `ax` refers
  // to.
  std::erase_if(colorbars_, [&](const std::unique_ptr<Colorbar>& cb) {
    return cb->parent == &ax || cb->mappable->owner() == &ax;
  });
  *it = std::move(a3);
  return ref;
}

std::vector<Axes*> Figure::axes() const {
  std::vector<Axes*> out;
  for (const auto& a : axes_) out.push_back(a.get());
  return out;
}

Colorbar& Figure::colorbar(const ScalarMappable& m, Axes& ax, const ColorbarOptions& o) {
  colorbars_.push_back(std::make_unique<Colorbar>(m, ax, o));
  return *colorbars_.back();
}

Colorbar& Figure::colorbar(const ScalarMappable& m, const ColorbarOptions& o) {
  // Finds the owner among this figure's panels by address, which also yields a pointer that is not
  // const. A mappable from another figure, or one not yet in a panel, ends in the throw.
  const Axes* owner = m.owner();
  for (const auto& a : axes_) {
    if (a.get() == owner) return colorbar(m, *a, o);
  }
  throw ValueError("Unable to determine Axes to steal space for Colorbar.");
}

void Figure::remove_colorbar(const Colorbar& cb) {
  std::erase_if(colorbars_, [&](const std::unique_ptr<Colorbar>& p) { return p.get() == &cb; });
}

std::vector<Colorbar*> Figure::colorbars() const {
  std::vector<Colorbar*> out;
  for (const auto& c : colorbars_) out.push_back(c.get());
  return out;
}

void Figure::suptitle(std::string text, std::optional<double> fontsize) {
  suptitle_text = make_text(0.5, 0.98, std::move(text),
                            {.coords = Coords::Figure,
                             .ha = "center",
                             .va = "top",
                             .fontsize = fontsize.value_or(style.title_size)},
                            style);
}

Text& Figure::text(double x, double y, std::string s, const TextOptions& o) {
  TextOptions fo = o;
  // Overrides whatever coordinates the caller asked for, since a figure has no data space of its
  // own.
  fo.coords = Coords::Figure;
  texts.push_back(std::make_unique<Text>(make_text(x, y, std::move(s), fo, style)));
  return *texts.back();
}

void Figure::clear() {
  colorbars_.clear();
  axes_.clear();
  texts.clear();
  suptitle_text.reset();
  tight.reset();
  // Content and layout go back to their defaults; size, resolution, style and face colour of the
  // figure stay.
  params = SubplotParams{};
}

std::pair<Array, Array> meshgrid(std::span<const double> x, std::span<const double> y) {
  // One row for each y and one column for each x. For x = 1, 2, 3 and y = 10, 20, X has two rows
  // of 1, 2, 3, while Y has a row of 10s and a row of 20s.
  Array X({y.size(), x.size()}, 0.0), Y({y.size(), x.size()}, 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) {
    for (std::size_t j = 0; j < x.size(); ++j) {
      X(i, j) = x[j];
      Y(i, j) = y[i];
    }
  }
  return {std::move(X), std::move(Y)};
}

}  // namespace orv::figures
