// TrueType font files for the PDF layer: glyph lookup, metrics and glyph subsets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::pdf::truetype {

// One font file with what the PDF font dictionaries, the text layout and subsetting use.
// Metrics are in thousandths of the em.
struct FontFile {
  std::string base_name;  // PostScript-style name, "LiberationSans-Bold"
  std::string data;       // the whole file
  double ascent = 0, descent = 0, cap_height = 0, italic_angle = 0;
  std::array<double, 4> bbox{};  // xMin, yMin, xMax, yMax

  // Glyph of code point `cp`, 0 when the font has none.
  unsigned glyph(char32_t cp) const {
    if (cp < bmp.size()) return bmp[cp];
    const auto it = astral.find(cp);
    return it == astral.end() ? 0 : it->second;
  }
  // Advance width of glyph `g`.
  double width(unsigned g) const {
    return advances.empty() ? 0 : advances[std::min<std::size_t>(g, advances.size() - 1)] * scale;
  }
  unsigned num_glyphs() const { return glyph_count; }

  // --- Internals of the reader ---
  std::vector<std::uint16_t> bmp;  // glyph of each code point below 0x10000
  std::unordered_map<char32_t, std::uint16_t> astral;
  std::vector<std::uint16_t> advances;  // font units, one per horizontal metric
  double scale = 1;                     // 1000 / unitsPerEm
  unsigned glyph_count = 0;
  int index_to_loc_format = 0;
  std::map<std::string, std::pair<std::size_t, std::size_t>> tables;  // tag: offset, length
};

// Reads and parses `path`; throws OSError when it cannot be read, ValueError when it is not a
// TrueType font with a Unicode character map.
FontFile load(const std::string& path);

// A TrueType file holding only the glyphs marked in `used` (indexed by glyph; glyph 0 and
// the components of composite glyphs are added), glyph numbers unchanged.
std::string subset(const FontFile& font, std::vector<bool> used);

// The Liberation Sans face for `style` ("", "B", "I", "BI"), loaded once per process.
// Throws FileNotFoundError when the font package is not installed.
std::shared_ptr<const FontFile> liberation_sans(const std::string& style);
// The DejaVu Sans face for `style`, or null when the package is not installed.
std::shared_ptr<const FontFile> dejavu_sans(const std::string& style);

}  // namespace orv::pdf::truetype
