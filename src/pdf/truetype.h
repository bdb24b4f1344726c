// TrueType font files for the PDF layer: the metrics a simple WinAnsi font needs.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace orv::pdf::truetype {

// One font file with what the PDF font dictionary and text layout use. Glyph metrics are in
// thousandths of the em.
struct FontFile {
  std::string base_name;             // PostScript-style name, "LiberationSans-Bold"
  std::string data;                  // the whole file, embedded as it is
  std::array<double, 256> widths{};  // advance of each WinAnsi code (Latin-1 range)
  double ascent = 0, descent = 0, cap_height = 0, italic_angle = 0;
  std::array<double, 4> bbox{};  // xMin, yMin, xMax, yMax
};

// Reads and parses `path`; throws OSError when it cannot be read, ValueError when it is not a
// TrueType font with a Unicode character map.
FontFile load(const std::string& path);

// The Liberation Sans face for `style` ("", "B", "I", "BI"), loaded once per process.
// Throws FileNotFoundError when the font package is not installed.
std::shared_ptr<const FontFile> liberation_sans(const std::string& style);

}  // namespace orv::pdf::truetype
