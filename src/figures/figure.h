// Figure toolkit model: figures, 2-D and 3-D axes and the artists they hold.
//
// Plotting code builds a model with matplotlib-like calls; one renderer (render.h) draws it
// onto a QImage (PNG, JPEG), an SVG generator, a PDF page or a widget, on any thread. Windows
// (figure_window.h) show a model on the GUI thread.
//
//   using namespace orv::figures;
//   Figure fig({.width = 10, .height = 5, .window_title = "Engine Performance"});
//   Axes2D& ax = fig.add_subplot(1, 2, 1);               // panel 1 of a 1 x 2 grid
//   ax.plot(mach, thrust_kn, "o-");                      // markers + line, NaN leaves a gap
//   ax.plot(mach, tsfc, "o-", {.color = "red", .label = "TSFC"});
//   ax.set_xlabel("Flight Mach"); ax.set_title("Total Thrust"); ax.grid(true); ax.legend();
//   Axes3D& ax3 = fig.add_subplot_3d(1, 2, 2);           // or fig.replace_with_3d(ax)
//   auto [X, Y] = meshgrid(mach, alt_km);
//   Surface3D& s = ax3.plot_surface(X, Y, Z, {.cmap = "magma", .vmin = 0.1, .vmax = 0.2});
//   fig.colorbar(s, ax3, {.shrink = 0.5, .aspect = 5, .label = "TSFC (kg/N·h)"});
//   ax3.view_init(20, -120);                             // viewer in the low-x, low-y quadrant
//   ax3.zaxis.set_major_locator(MaxNLocator(3, Prune::Both));
//   fig.suptitle("Performance", 14); fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
//   save_figure(fig, "perf.png");                        // render.h
//
// Filled contours: ax.contourf(X, Y, Z, 20, {.cmap = "viridis"}); patches:
// ax.add_patch(Patch::wedge({0, 0}, 0.85, 0, 45, 0.1, {.facecolor = "red"})); texts:
// ax.text(0.02, 0.95, "Req", {.coords = Coords::Axes, .va = "top", .bbox = TextBox{}}).
//
// Option structs (LineOptions, SurfaceOptions, ...) are aggregates: name the fields you set,
// in the order they are declared. Artists and panels are returned by reference and stay valid
// until they, their panel or the figure are removed or cleared.
//
// The model is plain data: it is not thread-safe, but separate figures may be built and
// rendered on separate threads. Non-finite values never enter axis ranges.
#pragma once

#include "core/array.h"
#include "figures/colors.h"
#include "figures/ticks.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orv::figures {

class Axes;
class Axes2D;
class Axes3D;
class Figure;

inline constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// --- Styles ---

// Colours and sizes that new figures take from the style in force when they are made.
struct Style {
  std::string name = "default";
  Rgba figure_facecolor{1, 1, 1, 1};
  Rgba axes_facecolor{1, 1, 1, 1};
  Rgba axes_edgecolor{0, 0, 0, 1};
  Rgba text_color{0, 0, 0, 1};
  Rgba tick_color{0, 0, 0, 1};
  Rgba grid_color{0.690196, 0.690196, 0.690196, 1};  // #b0b0b0
  Rgba pane_color{0.95, 0.95, 0.95, 0.5};
  Rgba legend_facecolor{1, 1, 1, 1};
  Rgba legend_edgecolor{0.8, 0.8, 0.8, 1};
  std::vector<Rgba> cycle;  // empty: the default colour cycle
  std::string font_family = "DejaVu Sans";
  double font_size = 10;        // [pt]
  double title_size = 12;       // [pt]
  double axes_linewidth = 0.8;  // [pt]
  double line_width = 1.5;      // [pt]
  double marker_size = 6;       // [pt]
  double grid_linewidth = 0.8;  // [pt]
  double tick_length = 3.5;     // [pt]
  double tick_width = 0.8;      // [pt]
  double tick_pad = 3.5;        // [pt]

  Rgba cycle_color(std::size_t i) const;
  // "default" or "dark_background"; throws ValueError for another name.
  static Style named(std::string_view name);
};

// The process-wide style that new figures take ("default" unless set). Thread-safe.
void use_style(std::string_view name);
Style current_style();

// --- Building blocks ---

// Coordinates of a text or patch position: data, the axes box (0..1 across and up) or the
// whole figure (0..1).
enum class Coords { Data, Axes, Figure };

// A colour map given by name ("viridis") or as a map object (two_colour_map(...)).
class CmapRef {
 public:
  CmapRef() = default;
  CmapRef(const char* name) : name_(name) {}
  CmapRef(std::string name) : name_(std::move(name)) {}
  CmapRef(ColormapPtr cmap) : ptr_(std::move(cmap)) {}
  bool empty() const { return !ptr_ && name_.empty(); }
  // The map, or the named `fallback` when empty; throws ValueError for an unknown name.
  ColormapPtr resolve(std::string_view fallback = "viridis") const;

 private:
  std::string name_;
  ColormapPtr ptr_;
};

// Base of everything drawn inside axes.
class Artist {
 public:
  virtual ~Artist() = default;
  Axes* axes() const { return axes_; }

  std::string label;  // legend entry; empty or starting with '_' = none
  double zorder = 1;
  double alpha = k_nan;  // NaN: the colours' own opacity
  bool visible = true;
  bool clip_on = true;

 protected:
  friend class Axes;
  Axes* axes_ = nullptr;
};

// A value mapped onto a colour map: surfaces, filled contours, colour-mapped scatters.
class ScalarMappable {
 public:
  virtual ~ScalarMappable() = default;
  ColormapPtr cmap;
  double vmin = 0.0;  // colour limits, resolved at creation from the data when not given
  double vmax = 1.0;
  Normalize norm() const { return {vmin, vmax}; }
  void set_clim(double lo, double hi) {
    vmin = lo;
    vmax = hi;
  }
  Rgba color_of(double v) const { return (*cmap)(norm()(v)); }
  // Discrete colour bands of a filled contour (empty for a continuous map).
  virtual std::span<const double> boundaries() const { return {}; }
  virtual const Axes* owner() const = 0;
};

// --- Lines and markers ---

// Keyword settings of a line; unset fields keep the format string's or the default's value.
struct LineOptions {
  std::optional<std::string> color{};
  std::optional<double> linewidth{};       // [pt]
  std::optional<std::string> linestyle{};  // "-", "--", ":", "-.", "none"
  std::optional<std::string> marker{};     // "o", ".", "s", "^", "v", "x", "+", "D", "*", "none"
  std::optional<double> markersize{};      // [pt]
  std::optional<std::string> markerfacecolor{};
  std::optional<std::string> markeredgecolor{};
  std::optional<double> markeredgewidth{};  // [pt]
  std::optional<std::string> label{};
  std::optional<double> alpha{};
  std::optional<double> zorder{};
};

class Line2D : public Artist {
 public:
  std::vector<double> x, y;
  Rgba color;
  double linewidth = 1.5;       // [pt]
  std::string linestyle = "-";  // "-", "--", ":", "-.", "none"
  std::string marker;           // empty = none
  double markersize = 6;        // [pt]
  Rgba markerfacecolor;
  Rgba markeredgecolor;
  double markeredgewidth = 1.0;  // [pt]
  // A line across the whole axes: x (or y) holds axes fractions (axhline, axvline).
  bool spans_axes_x = false;
  bool spans_axes_y = false;

  // Replaces the points; throws ValueError when the lengths differ.
  void set_data(std::span<const double> xs, std::span<const double> ys);
  // Adds one point at the end (live plots).
  void append(double px, double py) {
    x.push_back(px);
    y.push_back(py);
  }
  void set_color(std::string_view spec);
};

// A 3-D polyline.
class Line3D : public Line2D {
 public:
  std::vector<double> z;
  void set_data_3d(std::span<const double> xs, std::span<const double> ys,
                   std::span<const double> zs);
};

struct ScatterOptions {
  std::vector<double> c{};             // values mapped through cmap (one per point), or empty
  std::optional<std::string> color{};  // one colour for every point
  CmapRef cmap{};                      // default "viridis"
  std::optional<double> vmin{}, vmax{};
  double s = 36;  // marker area [pt²]
  std::string marker = "o";
  std::optional<std::string> edgecolors{};  // default: face colour
  double linewidths = 1.0;                  // [pt]
  std::optional<double> alpha{};
  std::optional<std::string> label{};
  bool depthshade = true;  // 3-D: fade far points
  double zorder = 1;
};

// Markers at points, one colour or colour-mapped values.
class Scatter : public Artist, public ScalarMappable {
 public:
  std::vector<double> x, y, z;  // z empty in 2-D
  std::vector<double> values;   // colour values, or empty for `color`
  Rgba color;
  std::optional<Rgba> edgecolor;
  double s = 36;
  std::string marker = "o";
  double linewidths = 1.0;
  bool depthshade = true;
  bool colour_mapped() const { return !values.empty(); }
  const Axes* owner() const override { return axes(); }
};

// --- Filled contours and surfaces ---

struct ContourOptions {
  CmapRef cmap{};  // default "viridis"
  std::optional<double> vmin{}, vmax{};
  std::optional<double> alpha{};
  double zorder = 1;
};

// Filled bands between contour levels of a grid; cells with a non-finite corner stay empty.
class ContourSet : public Artist, public ScalarMappable {
 public:
  Array X, Y, Z;               // same 2-D shape
  std::vector<double> levels;  // band edges, increasing
  std::vector<double> layers;  // band mid-values (their colours)
  std::span<const double> boundaries() const override { return levels; }
  const Axes* owner() const override { return axes(); }
  Rgba band_color(std::size_t i) const { return color_of(layers[i]); }
};

struct SurfaceOptions {
  CmapRef cmap{};  // empty with `color` set: one shaded colour
  std::optional<std::string> color{};
  std::optional<double> vmin{}, vmax{};  // colour limits, independent of the z range
  int rstride = 0;                       // 0: at most 50 rows / columns of cells (rcount)
  int cstride = 0;
  std::string edgecolor = "none";
  double linewidth = 0;  // [pt]
  bool antialiased = true;
  std::optional<double> alpha{};
  bool shade = true;  // shading of a one-colour surface
  std::optional<std::string> label{};
};

// One cell of a surface: four corners and the value that colours it.
struct SurfaceQuad {
  std::array<std::array<double, 3>, 4> p;
  double value;
};

// The cells of a surface whose four corners are finite, in row order. Each cell is made from
// the surface's grids when asked for, so a surface holds no copy of its data.
class SurfaceQuads {
 public:
  SurfaceQuads() = default;
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Cell i: corners (r0, c0), (r0, c1), (r1, c1), (r1, c0); its value is the mean corner
  // height, or for a one-colour surface the shading factor 0.3..1.0 (1 when not shaded).
  SurfaceQuad operator[](std::size_t i) const;
  // The same surface through every k-th of the grid lines used here, k chosen so that each
  // side has at most `max_side` cells (0: this one); for drawing on screen.
  SurfaceQuads coarse(std::size_t max_side) const;
  // Cells along the rows and along the columns, holes included.
  std::size_t cell_rows() const { return ri_.empty() ? 0 : ri_.size() - 1; }
  std::size_t cell_cols() const { return ci_.empty() ? 0 : ci_.size() - 1; }

 private:
  friend class Axes3D;
  // The cells between grid lines ri and ci of X, Y, Z; `values` (lo, hi), when given, is
  // widened by the value of each finite cell.
  SurfaceQuads(GridView X, GridView Y, GridView Z, std::vector<std::size_t> ri,
               std::vector<std::size_t> ci, bool colour_mapped, bool shade,
               std::pair<double, double>* values = nullptr);
  bool corners(std::size_t cell, SurfaceQuad& q) const;
  void shade_of(SurfaceQuad& q) const;

  GridView X_, Y_, Z_;
  std::vector<std::size_t> ri_, ci_;   // grid rows and columns of the cell corners
  std::vector<std::uint32_t> cells_;   // the finite cells when some are holes, else empty
  std::size_t count_ = 0, holes_ = 0;
  bool colour_mapped_ = true, shade_ = true;
};

class Surface3D : public Artist, public ScalarMappable {
 public:
  std::size_t rows = 0, cols = 0;  // grid size
  int rstride = 1, cstride = 1;
  GridView X, Y, Z;                // the grids as given, shared with their owner
  SurfaceQuads quads;              // cells whose corners are all finite
  std::size_t holes = 0;           // cells left out for non-finite corners
  bool colour_mapped = true;
  Rgba color;
  bool shade = true;
  Rgba edgecolor{0, 0, 0, 0};
  double linewidth = 0;
  bool antialiased = true;
  std::array<double, 6> extent{};  // x0, x1, y0, y1, z0, z1 of the finite points
  const Axes* owner() const override { return axes(); }
};

// --- Texts ---

struct TextBox {
  std::string boxstyle = "square";  // "square" or "round"
  std::string facecolor = "white";
  std::string edgecolor = "black";
  double alpha = k_nan;    // applies to face and edge
  double pad = 0.3;        // [font sizes]
  double linewidth = 1.0;  // [pt]
};

struct TextOptions {
  Coords coords = Coords::Data;
  std::string ha = "left";           // "left", "center", "right"
  std::string va = "baseline";       // "top", "center", "bottom", "baseline", "center_baseline"
  std::optional<double> fontsize{};  // [pt]
  std::optional<std::string> color{};
  std::string weight = "normal";  // "normal", "bold"
  std::string family{};           // "" (DejaVu Sans), "monospace", "serif" or a family name
  double rotation = 0;            // [deg], counter-clockwise
  std::optional<TextBox> bbox{};
  double zorder = 3;
  std::optional<double> alpha{};
};

class Text : public Artist {
 public:
  std::string text;
  double x = 0, y = 0, z = 0;  // z: 3-D data texts
  bool has_z = false;
  Coords coords = Coords::Data;
  std::string ha = "left", va = "baseline";
  double fontsize = 10;
  Rgba color;
  bool bold = false;
  std::string family;
  double rotation = 0;
  bool has_box = false;
  bool round_box = false;
  Rgba box_facecolor, box_edgecolor;
  double box_pad = 0.3;
  double box_linewidth = 1.0;

  void set_text(std::string s) { text = std::move(s); }
  void set_color(std::string_view spec);
  void set_box_facecolor(std::string_view spec);
  void set_position(double px, double py) {
    x = px;
    y = py;
  }
};

// --- Patches ---

struct PatchOptions {
  std::optional<std::string> facecolor{};
  std::optional<std::string> edgecolor{};
  std::optional<std::string> color{};  // face and edge
  std::optional<double> linewidth{};   // [pt], default 1
  std::optional<double> alpha{};
  std::optional<bool> fill{};
  std::string linestyle = "-";
  std::optional<double> zorder{};
  std::optional<std::string> label{};
};

// A filled and/or outlined shape in data coordinates.
class Patch : public Artist {
 public:
  enum class Kind { Circle, Wedge, Rectangle, Polygon, Arrow };

  // Circle at `center` with radius `r`.
  static Patch circle(QPointF center, double r, const PatchOptions& o = {});
  // Sector of a disc from theta1 to theta2 [deg, counter-clockwise from +x]; with `width`
  // an annulus sector whose ring runs from r - width to r.
  static Patch wedge(QPointF center, double r, double theta1, double theta2,
                     std::optional<double> width = std::nullopt, const PatchOptions& o = {});
  static Patch rectangle(QPointF xy, double width, double height, const PatchOptions& o = {});
  static Patch polygon(std::vector<QPointF> points, bool closed = true, const PatchOptions& o = {});
  // A bar from (x, y) along (dx, dy) of `width`, then a triangular head of `head_width` and
  // `head_length` beyond its end (head_length 0: the bar alone).
  static Patch arrow(double x, double y, double dx, double dy, double width, double head_width,
                     double head_length, const PatchOptions& o = {});

  Kind kind = Kind::Polygon;
  QPainterPath path;  // data coordinates
  Rgba facecolor;
  Rgba edgecolor;
  double linewidth = 1.0;
  std::string linestyle = "-";
  bool fill = true;
  // Geometry as given (circles and wedges).
  QPointF center;
  double radius = 0, theta1 = 0, theta2 = 360, width = 0;

 private:
  static Patch make(Kind k, QPainterPath path, const PatchOptions& o);
};

// --- Axes ---

// Placement in a grid of panels: rows r0..r1-1 and columns c0..c1-1 of an nrows x ncols grid.
struct SubplotSpec {
  int nrows = 1, ncols = 1;
  int r0 = 0, r1 = 1, c0 = 0, c1 = 1;
  std::optional<double> wspace{}, hspace{};  // the grid's own spacing, if given
};

// A grid of panel cells (fig.add_gridspec(1, 6, {.wspace = 0.1}), then gs(0, 2)).
struct GridSpecOptions {
  std::optional<double> wspace{}, hspace{};
};
class GridSpec {
 public:
  GridSpec(int nrows, int ncols, GridSpecOptions o = {});
  SubplotSpec operator()(int row, int col) const;
  SubplotSpec span(int row0, int row1, int col0, int col1) const;
  int nrows() const { return nrows_; }
  int ncols() const { return ncols_; }

 private:
  int nrows_, ncols_;
  GridSpecOptions o_;
};

// Shared limit state of one axis, or of axes that share it.
struct AxisLimits {
  std::optional<double> lo, hi;  // set by the user; unset ends follow the data
};

// One axis of a panel: label, limits, tick placement and tick labels.
class Axis {
 public:
  Axis();
  std::string label;
  std::optional<double> label_fontsize;
  Rgba label_color;
  bool label_wrap = false;  // see LabelOptions::wrap
  std::optional<MaxNLocator> locator;  // default: automatic
  std::optional<std::vector<double>> fixed_ticks;
  std::optional<std::vector<std::string>> fixed_labels;  // empty vector: no tick labels
  bool use_offset = true;      // false: plain tick labels, never a common offset
  double tick_labelsize = 10;  // [pt]
  Rgba tick_color, tick_label_color;
  bool ticks_visible = true;
  bool tick_labels_visible = true;
  double margin = 0.05;
  double step_factor = 1.0;  // of the automatic tick step (3-D axes space ticks a little wider)
  std::shared_ptr<AxisLimits> limits;

  void set_major_locator(MaxNLocator l) {
    locator = std::move(l);
    fixed_ticks.reset();
  }
  void set_ticks(std::vector<double> ticks) { fixed_ticks = std::move(ticks); }
  void set_ticklabels(std::vector<std::string> labels) { fixed_labels = std::move(labels); }
  void set_tick_labelsize(double pt) { tick_labelsize = pt; }
  // Tick values to show over [lo, hi]; `auto_nbins` for the automatic locator.
  std::vector<double> tick_values(double lo, double hi, int auto_nbins) const;
};

struct TitleOptions {
  std::optional<double> fontsize{};  // [pt], default 12
  std::optional<std::string> color{};
  std::string loc = "center";  // "center", "left", "right"
  double y = 1.0;              // [axes heights]
  double pad = 6.0;            // [pt] above y
  std::string weight = "normal";
};

struct LabelOptions {
  std::optional<double> fontsize{};  // [pt]
  std::optional<std::string> color{};
  double labelpad = 4.0;  // [pt]
  // A y label longer than its panel is high takes two lines, broken at a blank.
  bool wrap = false;
};

struct GridOptions {
  std::optional<std::string> color{};
  std::optional<std::string> linestyle{};
  std::optional<double> linewidth{};  // [pt]
  std::optional<double> alpha{};
  std::string axis = "both";  // "x", "y", "both"
};

struct TickParams {
  std::string axis = "both";  // "x", "y", "z", "both"
  std::optional<double> labelsize{};
  std::optional<std::string> colors{};  // ticks and tick labels
  std::optional<std::string> labelcolor{};
  std::optional<bool> ticks{};   // tick marks shown
  std::optional<bool> labels{};  // tick labels shown
};

struct LegendOptions {
  std::string loc = "best";  // "best", "upper right", "upper left", "lower left", "lower right",
                             // "right", "center left", "center right", "lower center",
                             // "upper center", "center"
  std::optional<double> fontsize{};
  bool frameon = true;
  double framealpha = 0.8;
  int ncol = 1;
  std::optional<std::string> title{};
};

struct LegendSpec {
  LegendOptions options{};
};

// Base of 2-D and 3-D panels.
class Axes {
 public:
  explicit Axes(Figure& fig, SubplotSpec spec);
  virtual ~Axes() = default;
  Axes(const Axes&) = delete;
  Axes& operator=(const Axes&) = delete;

  virtual bool is_3d() const = 0;
  Figure& figure() const { return *fig_; }

  // --- Placement ---
  SubplotSpec spec;
  std::optional<QRectF> rect;  // explicit [left, bottom, width, height] figure fractions

  // --- Decorations ---
  void set_title(std::string text, const TitleOptions& o = {});
  const std::string& get_title() const { return title.text; }
  Text title;
  double title_y = 1.0, title_pad = 6.0;
  // A 2-D panel whose texts grow and shrink with it: its title (with its gap), texts, tick and
  // axis labels and legend are drawn at their sizes times the smaller side of the panel box
  // over this length [in]. Unset: at their own sizes. Kept by clear().
  std::optional<double> text_scale_side;
  void set_facecolor(std::string_view spec);
  Rgba facecolor;
  // Hides (shows) the axis lines, ticks, labels, grid and background of the panel.
  void set_axis_off() { axis_on = false; }
  void set_axis_on() { axis_on = true; }
  bool axis_on = true;
  virtual void tick_params(const TickParams& p) = 0;

  // A text; Coords::Axes places it in the panel box (0..1), Coords::Figure in the figure.
  Text& text(double x, double y, std::string s, const TextOptions& o = {});

  // --- Content ---
  std::vector<std::unique_ptr<Artist>> artists;  // in the order they were added
  template <class T>
  std::vector<T*> artists_of() const {
    std::vector<T*> out;
    for (const auto& a : artists)
      if (auto* t = dynamic_cast<T*>(a.get())) out.push_back(t);
    return out;
  }
  // Removes one artist (a line, text, patch, ...) with the colour bars that show it; no effect
  // for an artist of another panel.
  void remove(const Artist& a);
  // Removes all content, title, labels, limits, legend and ticks settings (keeps the
  // placement, aspect, spines and the hidden state of tick marks).
  virtual void clear();

  // Legend of the labelled artists, drawn when the panel is drawn.
  void legend(const LegendOptions& o = {}) { legend_spec = LegendSpec{o}; }
  std::optional<LegendSpec> legend_spec;

  Rgba next_line_color();
  Rgba next_patch_color();

 protected:
  template <class T>
  T& adopt(std::unique_ptr<T> a) {
    a->axes_ = this;
    T& ref = *a;
    artists.push_back(std::move(a));
    return ref;
  }
  Figure* fig_;
  std::size_t line_cycle_ = 0, patch_cycle_ = 0;
};

// --- 2-D axes ---

class Axes2D : public Axes {
 public:
  Axes2D(Figure& fig, SubplotSpec spec);
  ~Axes2D() override;
  bool is_3d() const override { return false; }

  // --- Plotting ---
  // A line through (x, y); `fmt` as "o-", "r--", "c-", ".", "k:"; NaN leaves a gap.
  // Throws ValueError when the lengths differ or the format is not understood.
  Line2D& plot(std::span<const double> x, std::span<const double> y, std::string_view fmt = "",
               const LineOptions& o = {});
  Line2D& plot(std::span<const double> x, std::span<const double> y, const LineOptions& o);
  // Horizontal (vertical) line across the whole panel at data value y (x).
  Line2D& axhline(double y = 0, const LineOptions& o = {});
  Line2D& axvline(double x = 0, const LineOptions& o = {});
  Scatter& scatter(std::span<const double> x, std::span<const double> y,
                   const ScatterOptions& o = {});
  // Filled contours of Z over X, Y (2-D grids of Z's shape, or 1-D: X along the columns,
  // Y along the rows) with about `levels` bands at nice values.
  ContourSet& contourf(const Array& X, const Array& Y, const Array& Z, int levels = 7,
                       const ContourOptions& o = {});
  ContourSet& contourf(const Array& X, const Array& Y, const Array& Z, std::vector<double> levels,
                       const ContourOptions& o = {});
  Patch& add_patch(Patch p);

  // --- Axes ---
  Axis xaxis, yaxis;
  void set_xlabel(std::string text, const LabelOptions& o = {});
  void set_ylabel(std::string text, const LabelOptions& o = {});
  double xlabelpad = 4.0, ylabelpad = 4.0;
  // Limits; an unset end follows the data (set_ylim(0, {}) starts the y axis at zero).
  void set_xlim(std::optional<double> lo, std::optional<double> hi);
  void set_ylim(std::optional<double> lo, std::optional<double> hi);
  // The limits in effect: the set ends, the others from the finite data plus margins.
  std::pair<double, double> get_xlim() const;
  std::pair<double, double> get_ylim() const;
  // Forgets set limits, so both axes follow the data again.
  void autoscale();
  // "equal": one data unit as long across as up, by shrinking the panel box.
  void set_aspect(std::string_view aspect, std::string_view adjustable = "box");
  bool equal_aspect = false;
  void grid(bool on = true, const GridOptions& o = {});
  bool grid_x = false, grid_y = false;
  Rgba grid_color;
  std::string grid_linestyle = "-";
  double grid_linewidth = 0.8;
  void set_xticks(std::vector<double> ticks, std::optional<std::vector<std::string>> labels = {});
  void set_yticks(std::vector<double> ticks, std::optional<std::vector<std::string>> labels = {});
  void tick_params(const TickParams& p) override;
  struct Spines {
    bool left = true, right = true, top = true, bottom = true;
  } spines;
  void set_spines_visible(bool on) { spines = {on, on, on, on}; }
  // Makes this panel share its x axis (limits) with `other`.
  void sharex(Axes2D& other);
  const std::vector<Axes2D*>& xshared() const { return *xshare_; }
  void clear() override;

  // Extents of the finite data [x0, x1, y0, y1]; `sticky` when only contours set them.
  struct DataLimits {
    double x0 = std::numeric_limits<double>::infinity(),
           x1 = -std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity(),
           y1 = -std::numeric_limits<double>::infinity();
    bool sticky_x = false, sticky_y = false;
    std::vector<double> sticky_xs, sticky_ys;  // edges that margins do not cross (contours)
    bool has_x() const { return x0 <= x1; }
    bool has_y() const { return y0 <= y1; }
  };
  DataLimits data_limits() const;

 private:
  std::pair<double, double> auto_range(bool x_axis) const;
  std::shared_ptr<std::vector<Axes2D*>> xshare_;
};

// --- 3-D axes ---

class Axes3D : public Axes {
 public:
  Axes3D(Figure& fig, SubplotSpec spec);
  bool is_3d() const override { return true; }

  // A surface over the grid (X, Y, Z of one 2-D shape), coloured by the cell values through
  // `cmap` within vmin..vmax (the data's range where not given); cells with a non-finite
  // corner are holes. Throws ValueError for shapes that do not match.
  Surface3D& plot_surface(const Array& X, const Array& Y, const Array& Z,
                          const SurfaceOptions& o = {});
  // The same over grids shared with their owner (no copy is made).
  Surface3D& plot_surface(GridView X, GridView Y, GridView Z, const SurfaceOptions& o = {});
  Line3D& plot(std::span<const double> x, std::span<const double> y, std::span<const double> z,
               std::string_view fmt = "", const LineOptions& o = {});
  Line3D& plot(std::span<const double> x, std::span<const double> y, std::span<const double> z,
               const LineOptions& o);
  Scatter& scatter(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                   const ScatterOptions& o = {});
  using Axes::text;
  // A text at a 3-D data point.
  Text& text(double x, double y, double z, std::string s, const TextOptions& o = {});

  // View from elevation `elev` above the x-y plane and azimuth `azim` about z [deg]:
  // (20, -120) puts the viewer in the low-x, low-y quadrant; default (30, -60).
  void view_init(double elev, double azim);
  double elev = 30, azim = -60;                  // current view
  double initial_elev = 30, initial_azim = -60;  // view set by view_init (home, layout)
  double zoom = 1.0;

  Axis xaxis, yaxis, zaxis;
  void set_xlabel(std::string text, const LabelOptions& o = {});
  void set_ylabel(std::string text, const LabelOptions& o = {});
  void set_zlabel(std::string text, const LabelOptions& o = {});
  void set_xlim(std::optional<double> lo, std::optional<double> hi);
  void set_ylim(std::optional<double> lo, std::optional<double> hi);
  void set_zlim(std::optional<double> lo, std::optional<double> hi);
  std::pair<double, double> get_xlim() const;
  std::pair<double, double> get_ylim() const;
  std::pair<double, double> get_zlim() const;
  void autoscale();
  // Gives all three axes the span of the widest one, each keeping the centre of its range.
  void set_equal_spans();
  // Relative lengths of the drawn box edges along x, y, z.
  std::array<double, 3> box_aspect{4, 4, 3};
  void grid(bool on = true) { grid_on = on; }
  bool grid_on = true;
  void tick_params(const TickParams& p) override;
  void clear() override;

  // Finite data extents per axis (x0, x1, y0, y1, z0, z1; inverted when empty).
  std::array<double, 6> data_limits() const;

 private:
  void init_3d_steps();
  std::pair<double, double> auto_range(int axis) const;
  Axis& axis_of(int i) { return i == 0 ? xaxis : (i == 1 ? yaxis : zaxis); }
  const Axis& axis_of(int i) const { return i == 0 ? xaxis : (i == 1 ? yaxis : zaxis); }
};

// --- Colour bars ---

struct ColorbarOptions {
  double shrink = 1.0;          // length as a fraction of the panel height
  double aspect = 20;           // length to width
  double fraction = 0.15;       // share of the panel's cell taken by the bar
  std::optional<double> pad{};  // gap to the panel [cell fraction], default 0.05
  std::string label{};
  std::optional<double> label_fontsize{};
};

class Colorbar {
 public:
  Colorbar(const ScalarMappable& m, Axes& parent, ColorbarOptions o);
  const ScalarMappable* mappable;
  Axes* parent;
  ColorbarOptions options;
  Axis axis;  // the long axis: ticks, label
  void set_label(std::string text) { axis.label = std::move(text); }
  // Value range shown: the colour limits (or the band edges of a filled contour).
  std::pair<double, double> range() const;
  // Ticks over range(): the axis's own when set; for a filled contour every k-th band edge
  // (at most about ten, the series through the edge nearest zero); else the automatic ticks.
  std::vector<double> tick_values(int auto_nbins) const;
};

// --- Figures ---

struct FigureOptions {
  double width = 6.4;   // [in]
  double height = 4.8;  // [in]
  double dpi = 100;
  std::string window_title{};
  std::optional<std::string> facecolor{};
  std::optional<std::string> style{};  // default: the style in force (use_style)
};

struct TightLayoutOptions {
  double pad = 1.08;                       // [font sizes] around the figure edge
  std::optional<double> h_pad{}, w_pad{};  // between panels, default pad
  std::array<double, 4> rect{0, 0, 1, 1};  // left, bottom, right, top [figure fractions]
};

struct SubplotParams {
  double left = 0.125, right = 0.9, bottom = 0.11, top = 0.88, wspace = 0.2, hspace = 0.2;
};

struct SubplotsOptions {
  bool sharex = false;  // one x range; only the bottom row shows x tick labels
};

class Figure {
 public:
  explicit Figure(const FigureOptions& o = {});
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;
  ~Figure();

  std::string window_title;
  double width_in, height_in, dpi;
  Rgba facecolor;
  Style style;
  void set_facecolor(std::string_view spec) { facecolor = to_rgba(spec); }
  double width_px() const { return width_in * dpi; }
  double height_px() const { return height_in * dpi; }
  void set_size_inches(double w, double h) {
    width_in = w;
    height_in = h;
  }

  // --- Panels ---
  // Panel `index` (1-based, row by row) of an nrows x ncols grid; `code` as 121.
  // Throws ValueError for a position outside the grid.
  Axes2D& add_subplot(int nrows, int ncols, int index);
  Axes2D& add_subplot(int code);
  Axes2D& add_subplot(const SubplotSpec& spec);
  Axes3D& add_subplot_3d(int nrows, int ncols, int index);
  Axes3D& add_subplot_3d(int code);
  Axes3D& add_subplot_3d(const SubplotSpec& spec);
  // A panel at an explicit rectangle [left, bottom, width, height] in figure fractions.
  Axes2D& add_axes(QRectF rect);
  GridSpec add_gridspec(int nrows, int ncols, GridSpecOptions o = {}) {
    return GridSpec(nrows, ncols, o);
  }
  // All panels of an nrows x ncols grid, row by row.
  std::vector<Axes2D*> subplots(int nrows, int ncols, const SubplotsOptions& o = {});
  // Removes a panel with its colour bars; references to it become invalid.
  void remove(Axes& ax);
  // Replaces a panel by an empty 3-D panel at the same place and in the same order.
  Axes3D& replace_with_3d(Axes& ax);
  std::vector<Axes*> axes() const;
  Axes* axes_at(std::size_t i) const { return i < axes_.size() ? axes_[i].get() : nullptr; }

  // --- Colour bars ---
  // A colour bar for `m` beside `ax`, taking its room from that panel's cell.
  Colorbar& colorbar(const ScalarMappable& m, Axes& ax, const ColorbarOptions& o = {});
  Colorbar& colorbar(const ScalarMappable& m, const ColorbarOptions& o = {});
  void remove_colorbar(const Colorbar& cb);
  std::vector<Colorbar*> colorbars() const;

  // --- Texts and layout ---
  void suptitle(std::string text, std::optional<double> fontsize = std::nullopt);
  std::optional<Text> suptitle_text;
  Text& text(double x, double y, std::string s, const TextOptions& o = {});  // figure fractions
  std::vector<std::unique_ptr<Text>> texts;
  // Lays panels out at drawing time so that their titles, labels and tick labels fit, within
  // `rect` of the figure.
  void tight_layout(const TightLayoutOptions& o = {}) { tight = o; }
  std::optional<TightLayoutOptions> tight;
  void subplots_adjust(const SubplotParams& p) {
    params = p;
    tight.reset();
  }
  SubplotParams params;
  // Removes every panel, colour bar and text.
  void clear();

 private:
  template <class A>
  A& add(std::unique_ptr<A> ax);
  std::vector<std::unique_ptr<Axes>> axes_;
  std::vector<std::unique_ptr<Colorbar>> colorbars_;
};

// Coordinate grids of x (along the columns) and y (along the rows): X(i, j) = x[j],
// Y(i, j) = y[i], both of shape {y.size(), x.size()}.
std::pair<Array, Array> meshgrid(std::span<const double> x, std::span<const double> y);

}  // namespace orv::figures
