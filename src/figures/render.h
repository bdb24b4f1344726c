// Renderer of the figure toolkit: draws a figure model with QPainter onto images, SVG, PDF
// pages and widgets. Safe on any thread (each call uses only its own painter and fonts).
#pragma once

#include "figures/figure.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <array>

#include <optional>
#include <string>
#include <vector>

namespace orv::figures {

struct SaveOptions {
  std::optional<double> dpi{};  // default: the figure's
  std::string format{};         // "png", "jpg", "jpeg", "svg", "pdf"; default: from the name
  bool tight_bbox = false;      // crop to what is drawn, plus pad_inches
  double pad_inches = 0.1;      // [in]
  int quality = 95;             // JPEG quality 0..100
  std::optional<std::string> facecolor{};  // default: the figure's
  // Pictures for the screen only: a surface is drawn through every k-th of its grid lines,
  // so that each side has at most this many cells (0: every cell, as files are written).
  std::size_t screen_surface_side = 0;
};

// The label and tick labels of one axis as laid out, in pixels from the figure's top-left.
struct AxisTextBoxes {
  QPolygonF label;            // the label's box as drawn (rotated); empty without a label
  std::vector<QRectF> ticks;  // one per drawn tick label
};

// Where panels and colour bars are drawn, in pixels from the figure's top-left corner.
struct FigureLayout {
  double width_px = 0, height_px = 0;
  struct Panel {
    const Axes* axes = nullptr;
    QRectF cell;  // the grid cell (with its colour bars)
    QRectF box;   // the drawn panel box
    std::array<AxisTextBoxes, 3> axis_texts;  // 3-D panels: x, y and z at the current view
  };
  struct Bar {
    const Colorbar* colorbar = nullptr;
    QRectF box;
  };
  std::vector<Panel> panels;
  std::vector<Bar> colorbars;
  const Panel* panel_of(const Axes* ax) const;
  const Panel* panel_at(QPointF px) const;
};
FigureLayout compute_layout(const Figure& fig, double dpi = 0);

// One text as the renderer lays it out, in pixels from the figure's top-left corner.
struct DrawnText {
  const Axes* axes = nullptr;  // its panel; null for colour bars, figure texts and the suptitle
  // Its artist, the panel's title or the suptitle; null for tick, axis and legend labels.
  const Text* text = nullptr;
  std::string string;
  QRectF bounds;       // around the text as drawn, its frame included
  QPointF anchor;      // where it is placed (a baseline-aligned text: on its baseline)
  double size_px = 0;  // the font size it is drawn at
};
// Every non-empty text of `fig` drawn at `dpi` (0: the figure's), in drawing order; nothing is
// painted.
std::vector<DrawnText> drawn_texts(const Figure& fig, double dpi = 0);

// Draws `fig` with its top-left corner at the painter's origin, one painter unit being one
// pixel at `dpi` (0: the figure's dpi); fonts follow the painter device's logical dpi.
void render(const Figure& fig, QPainter& p, double dpi = 0);

// The figure as an image of width x height inches at dpi pixels per inch.
QImage render_image(const Figure& fig, double dpi = 0);
// As above with the options of save_figure (dpi, tight bounding box, face colour).
QImage render_image(const Figure& fig, const SaveOptions& o);

// Writes the figure to `path` in the format of its extension (or o.format): PNG, JPEG, SVG or
// PDF (one page of the figure's size). Throws ValueError "Format 'xyz' is not supported
// (supported formats: jpeg, jpg, pdf, png, svg)" and OSError when the file cannot be written.
void save_figure(const Figure& fig, const std::string& path, const SaveOptions& o = {});
std::vector<std::string> supported_formats();

// The 3-D projection of a panel as drawn: screen position [px from the figure's top-left] and
// depth along the view (larger = farther from the viewer).
struct ProjectedPoint {
  QPointF pos;
  double depth = 0;
};
class View3D {
 public:
  ProjectedPoint project(double x, double y, double z) const;
  double elev = 30, azim = -60;
  // Internal state (filled by view_of).
  std::array<double, 6> lim{};  // x0, x1, y0, y1, z0, z1
  std::array<double, 3> pb{};   // box edge lengths
  std::array<double, 3> eye{}, u{}, v{}, w{};
  QPointF centre;
  double scale = 1;
};
// The view of `ax` as it is drawn in `fig` at `dpi`, at its current elevation and azimuth.
View3D view_of(const Figure& fig, const Axes3D& ax, double dpi = 0);

}  // namespace orv::figures
