// Small helpers of the figure tests: pixel checks on rendered images.
#pragma once

#include "figures/colors.h"

#include <QColor>
#include <QImage>
#include <QPoint>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace orv::figures::testing {

// True when the pixel is within `tol` (0..255 per channel) of the colour.
inline bool near_colour(QRgb px, const Rgba& c, int tol = 6) {
  const QColor q = c.to_qcolor();
  return std::abs(qRed(px) - q.red()) <= tol && std::abs(qGreen(px) - q.green()) <= tol &&
         std::abs(qBlue(px) - q.blue()) <= tol;
}

inline bool is_white(QRgb px) { return qRed(px) > 250 && qGreen(px) > 250 && qBlue(px) > 250; }

// Number of pixels of `img` inside the rectangle [x0, x1) x [y0, y1) near colour c.
inline int count_near(const QImage& img, const Rgba& c, int x0, int y0, int x1, int y1,
                      int tol = 6) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x)
      n += near_colour(img.pixel(x, y), c, tol) ? 1 : 0;
  return n;
}

// Mean position of the pixels near colour c, if any.
inline std::optional<QPointF> centroid_of(const QImage& img, const Rgba& c, int tol = 6) {
  double sx = 0, sy = 0;
  long n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (near_colour(img.pixel(x, y), c, tol)) {
        sx += x;
        sy += y;
        ++n;
      }
  if (n == 0) return std::nullopt;
  return QPointF(sx / double(n), sy / double(n));
}

}  // namespace orv::figures::testing
