// Colours of the figure toolkit: colour specifications, colour maps and value normalisation.
#pragma once

#include <QColor>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv::figures {

// A colour with red, green, blue and opacity in 0..1.
struct Rgba {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;

  QColor to_qcolor() const { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
  Rgba with_alpha(double alpha) const { return {r, g, b, alpha}; }
  bool transparent() const { return !(a > 0.0); }
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Parses a colour as plotting code writes it: CSS/SVG colour names ("red", "wheat",
// "darkorange"), the one-letter colours "b g r c m y k w", the cycle colours "C0".."C9",
// "tab:blue" and friends, "#rgb", "#rrggbb", "#rrggbbaa", a grey level "0.8", and "none"
// (fully transparent). Case-insensitive. Throws ValueError "Invalid RGBA argument: '<spec>'".
Rgba to_rgba(std::string_view spec);
// As above, with the opacity replaced by `alpha` unless the colour is "none".
Rgba to_rgba(std::string_view spec, double alpha);
bool is_color_like(std::string_view spec);

// The default colour cycle (#1f77b4, #ff7f0e, ...); index taken modulo 10.
Rgba cycle_color(std::size_t index);

// A colour map: a table of colours from the lowest (index 0) to the highest value.
class Colormap {
 public:
  Colormap(std::string name, std::vector<Rgba> table);

  const std::string& name() const { return name_; }
  std::size_t size() const { return table_.size(); }
  // Colour at t in 0..1: below 0 the first entry, above 1 the last, NaN transparent.
  Rgba operator()(double t) const;
  const Rgba& entry(std::size_t i) const { return table_[i]; }
  // The same map from high to low, named with "_r" appended.
  Colormap reversed() const;

  // A map that blends linearly from `low` to `high` in `n` entries.
  static Colormap from_list(std::string name, const Rgba& low, const Rgba& high,
                            std::size_t n = 256);

 private:
  std::string name_;
  std::vector<Rgba> table_;
};

using ColormapPtr = std::shared_ptr<const Colormap>;

// The named maps viridis, magma, plasma, inferno, cividis, jet, hot, coolwarm, and each of
// them reversed with "_r"; names are case-sensitive. Throws ValueError
// "'<name>' is not a valid value for cmap; supported values are ..." for any other name.
ColormapPtr get_cmap(std::string_view name);
std::vector<std::string> colormap_names();
// A two-colour map that blends from `low` to `high` (colour specifications as to_rgba);
// throws the ValueError of to_rgba for an invalid colour.
ColormapPtr two_colour_map(std::string name, std::string_view low, std::string_view high);

// Linear map of [vmin, vmax] onto [0, 1]; a zero-width range maps everything to 0.
struct Normalize {
  double vmin = 0.0;
  double vmax = 1.0;
  double operator()(double v) const {
    if (!(vmax != vmin)) return std::isnan(v) ? v : 0.0;
    return (v - vmin) / (vmax - vmin);
  }
};

}  // namespace orv::figures
