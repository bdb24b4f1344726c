// TrueType table reading: head, hhea, hmtx, cmap (format 4), OS/2 and post.
#include "pdf/truetype.h"

#include <QFile>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/error.h"

namespace orv::pdf::truetype {
namespace {

struct Reader {
  const std::string& d;
  std::size_t need(std::size_t off, std::size_t n) const {
    if (off + n > d.size()) throw ValueError("Truncated TrueType font");
    return off;
  }
  unsigned u8(std::size_t o) const { return static_cast<unsigned char>(d[need(o, 1)]); }
  unsigned u16(std::size_t o) const { return (u8(o) << 8) | u8(o + 1); }
  int s16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
  std::uint32_t u32(std::size_t o) const { return (std::uint32_t{u16(o)} << 16) | u16(o + 2); }
};

std::map<std::string, std::size_t> tables(const Reader& r) {
  std::map<std::string, std::size_t> out;
  const unsigned n = r.u16(4);
  for (unsigned i = 0; i < n; ++i) {
    const std::size_t rec = 12 + 16 * i;
    out[r.d.substr(r.need(rec, 4), 4)] = r.u32(rec + 8);
  }
  return out;
}

// Glyph of each code point in 0..255 from the (3, 1) format-4 character map.
std::array<unsigned, 256> latin1_glyphs(const Reader& r, std::size_t cmap) {
  std::array<unsigned, 256> glyphs{};
  std::size_t sub = 0;
  for (unsigned i = 0, n = r.u16(cmap + 2); i < n; ++i) {
    const std::size_t rec = cmap + 4 + 8 * i;
    if (r.u16(rec) == 3 && r.u16(rec + 2) == 1) sub = cmap + r.u32(rec + 4);
  }
  if (!sub || r.u16(sub) != 4) throw ValueError("TrueType font without a Unicode character map");
  const unsigned segs = r.u16(sub + 6) / 2;
  const std::size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                    offsets = deltas + 2 * segs;
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned s = 0; s < segs; ++s) {
      if (c > r.u16(ends + 2 * s)) continue;
      const unsigned start = r.u16(starts + 2 * s);
      if (c < start) break;
      const unsigned ro = r.u16(offsets + 2 * s);
      unsigned g = 0;
      if (ro == 0) {
        g = (c + r.u16(deltas + 2 * s)) & 0xFFFF;
      } else {
        g = r.u16(offsets + 2 * s + ro + 2 * (c - start));
        if (g) g = (g + r.u16(deltas + 2 * s)) & 0xFFFF;
      }
      glyphs[c] = g;
      break;
    }
  }
  return glyphs;
}

}  // namespace

FontFile load(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw OSError("Cannot read font file '" + path + "'");
  FontFile f;
  f.data = file.readAll().toStdString();
  f.base_name = std::filesystem::path(path).stem().string();
  const Reader r{f.data};
  const auto t = tables(r);
  for (const char* name : {"head", "hhea", "hmtx", "cmap"}) {
    if (!t.count(name))
      throw ValueError("TrueType font without a '" + std::string(name) + "' table");
  }
  const std::size_t head = t.at("head"), hhea = t.at("hhea"), hmtx = t.at("hmtx");
  const double upem = r.u16(head + 18);
  const double k = 1000.0 / upem;
  f.bbox = {r.s16(head + 36) * k, r.s16(head + 38) * k, r.s16(head + 40) * k, r.s16(head + 42) * k};
  f.ascent = r.s16(hhea + 4) * k;
  f.descent = r.s16(hhea + 6) * k;
  f.cap_height = f.ascent;
  if (t.count("OS/2") && r.u16(t.at("OS/2")) >= 2) f.cap_height = r.s16(t.at("OS/2") + 88) * k;
  if (t.count("post"))
    f.italic_angle = static_cast<std::int32_t>(r.u32(t.at("post") + 4)) / 65536.0;
  const unsigned metrics = r.u16(hhea + 34);
  const auto glyphs = latin1_glyphs(r, t.at("cmap"));
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned g = std::min(glyphs[c], metrics - 1);
    f.widths[c] = r.u16(hmtx + 4 * g) * k;
  }
  return f;
}

std::shared_ptr<const FontFile> liberation_sans(const std::string& style) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const FontFile>> cache;
  const std::lock_guard lock(mutex);
  if (auto it = cache.find(style); it != cache.end()) return it->second;
  const std::map<std::string, std::string> files = {{"", "LiberationSans-Regular.ttf"},
                                                    {"B", "LiberationSans-Bold.ttf"},
                                                    {"I", "LiberationSans-Italic.ttf"},
                                                    {"BI", "LiberationSans-BoldItalic.ttf"}};
  const std::string& name = files.at(style);
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2",
                          "/usr/share/fonts/truetype/liberation", "/usr/local/share/fonts"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (std::filesystem::exists(path)) {
      auto font = std::make_shared<const FontFile>(load(path));
      cache[style] = font;
      return font;
    }
  }
  throw FileNotFoundError("Font file '" + name + "' not found (package fonts-liberation2)");
}

}  // namespace orv::pdf::truetype
