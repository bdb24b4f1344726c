// TrueType table reading (head, hhea, hmtx, maxp, cmap formats 4 and 12, OS/2, post, loca)
// and glyf/loca subsetting.
#include "pdf/truetype.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/error.h"

namespace orv::pdf::truetype {
namespace {

// Big-endian access to the font bytes. Each read goes through need(), so an offset taken from the
// file itself ends in a ValueError instead of a read past the data. It holds only a reference, so
// the string must outlive it and stay in place.
struct Reader {
  const std::string& d;
  std::size_t need(std::size_t off, std::size_t n) const {
    // The second test catches a sum that wrapped around and would otherwise look small enough.
    if (off + n > d.size() || off + n < off) throw ValueError("Truncated TrueType font");
    return off;
  }
  unsigned u8(std::size_t o) const { return static_cast<unsigned char>(d[need(o, 1)]); }
  unsigned u16(std::size_t o) const { return (u8(o) << 8) | u8(o + 1); }
  int s16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
  std::uint32_t u32(std::size_t o) const { return (std::uint32_t{u16(o)} << 16) | u16(o + 2); }
};

// Fills the table directory with offset and length by tag. The records are 16 bytes each after a
// 12-byte header. Each extent is checked here, so later code can cut out whole tables by these two
// numbers.
void read_tables(const Reader& r, FontFile& f) {
  const unsigned n = r.u16(4);
  for (unsigned i = 0; i < n; ++i) {
    const std::size_t rec = 12 + 16 * i;
    const std::size_t off = r.u32(rec + 8), len = r.u32(rec + 12);
    r.need(off, len);
    f.tables[r.d.substr(r.need(rec, 4), 4)] = {off, len};
  }
}

// Needs glyph_count to be set already: a glyph number beyond it becomes 0, the missing glyph. Code
// points above 0x10FFFF are dropped.
void set_glyph(FontFile& f, std::uint32_t cp, unsigned g) {
  if (g >= f.glyph_count) g = 0;
  if (cp < 0x10000)
    f.bmp[cp] = static_cast<std::uint16_t>(g);
  else if (cp <= 0x10FFFF)
    f.astral[cp] = static_cast<std::uint16_t>(g);
}

void read_format4(const Reader& r, std::size_t sub, FontFile& f) {
  const unsigned segs = r.u16(sub + 6) / 2;
  // Four parallel arrays of 16-bit values, with two padding bytes after the first. With 3 segments
  // they start at sub + 14, 22, 28 and 34.
  const std::size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                    offsets = deltas + 2 * segs;
  for (unsigned s = 0; s < segs; ++s) {
    const unsigned end = r.u16(ends + 2 * s), start = r.u16(starts + 2 * s);
    const unsigned delta = r.u16(deltas + 2 * s), ro = r.u16(offsets + 2 * s);
    // 0xFFFF is left out because it only marks the closing segment.
    for (unsigned c = start; c <= end && c < 0xFFFF; ++c) {
      unsigned g = 0;
      if (ro == 0) {
        // The delta works modulo 65536, which is how it expresses negative shifts: character 65
        // with delta 65508 gives 65573, and the mask leaves glyph 37.
        g = (c + delta) & 0xFFFF;
      } else {
        // The range offset counts from the position of its own entry in the file, not from the
        // start of the subtable. A 0 found there means no glyph and must not be shifted by the
        // delta.
        g = r.u16(offsets + 2 * s + ro + 2 * (c - start));
        if (g) g = (g + delta) & 0xFFFF;
      }
      if (g) set_glyph(f, c, g);
    }
  }
}

void read_format12(const Reader& r, std::size_t sub, FontFile& f) {
  const std::uint32_t groups = r.u32(sub + 12);
  for (std::uint32_t i = 0; i < groups; ++i) {
    const std::size_t rec = sub + 16 + 12 * std::size_t{i};
    // Clamping the end to the last Unicode code point also bounds the loop below, however large
    // the group claims to be.
    const std::uint32_t first = r.u32(rec),
                        last = std::min<std::uint32_t>(r.u32(rec + 4), 0x10FFFF);
    const std::uint32_t g0 = r.u32(rec + 8);
    for (std::uint32_t c = first; c <= last && c >= first; ++c) set_glyph(f, c, g0 + (c - first));
  }
}

void read_cmap(const Reader& r, std::size_t cmap, FontFile& f) {
  // Offset 0 stands for "not found"; a real subtable cannot start there, as the cmap header comes
  // first.
  std::size_t sub4 = 0, sub12 = 0;
  for (unsigned i = 0, n = r.u16(cmap + 2); i < n; ++i) {
    const std::size_t rec = cmap + 4 + 8 * i;
    const unsigned platform = r.u16(rec), encoding = r.u16(rec + 2);
    const std::size_t sub = cmap + r.u32(rec + 4);
    if (platform == 3 && encoding == 1 && r.u16(sub) == 4) sub4 = sub;
    if (platform == 3 && encoding == 10 && r.u16(sub) == 12) sub12 = sub;
  }
  if (!sub4 && !sub12) throw ValueError("TrueType font without a Unicode character map");
  // Must come before the readers, since set_glyph() writes into this table by index. Characters
  // without a mapping stay at glyph 0.
  f.bmp.assign(0x10000, 0);
  // Format 12 is preferred because it also reaches characters above 0xFFFF, which format 4 cannot
  // express.
  if (sub12)
    read_format12(r, sub12, f);
  else
    read_format4(r, sub4, f);
}

// Sum of big-endian 32-bit words modulo 2^32, a short last word being filled with zeros. The bytes
// 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
std::uint32_t checksum(std::string_view t) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < t.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

void put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}
void set32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
}

// The glyphs that composite glyph data `g` is made of.
std::vector<unsigned> components(const Reader& r, std::size_t g, std::size_t len) {
  std::vector<unsigned> out;
  // A negative contour count marks a composite glyph. Simple glyphs, and data too short for the
  // 10-byte header, have no components.
  if (len < 10 || r.s16(g) >= 0) return out;
  std::size_t p = g + 10;
  // Bit 0x20 says that another component follows; starting with it set lets the first record be
  // read.
  for (unsigned flags = 0x20; flags & 0x20;) {
    flags = r.u16(p);
    out.push_back(r.u16(p + 2));
    // Records vary in length. Flags 0x0029 mean 4 bytes of flags and glyph number, 4 of arguments
    // and 2 of scale, so the next record is 10 bytes on.
    p += 4 + ((flags & 0x0001) ? 4 : 2);  // the two arguments
    p += (flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0;  // the scale
    if (p >= g + len) break;
  }
  return out;
}

}  // namespace

// Reads the whole file and keeps its bytes, because subset() later copies tables out of them.
// Tables are stored as offsets, not pointers, so the result can be moved or copied.
FontFile load(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw OSError("Cannot read font file '" + path + "'");
  FontFile f;
  f.data = file.readAll().toStdString();
  f.base_name = std::filesystem::path(path).stem().string();
  const Reader r{f.data};
  read_tables(r, f);
  for (const char* name : {"head", "hhea", "hmtx", "cmap", "maxp"}) {
    if (!f.tables.count(name))
      throw ValueError("TrueType font without a '" + std::string(name) + "' table");
  }
  const std::size_t head = f.tables.at("head").first, hhea = f.tables.at("hhea").first,
                    hmtx = f.tables.at("hmtx").first;
  const double upem = r.u16(head + 18);
  if (upem <= 0) throw ValueError("TrueType font without units per em");
  // Converts font units to 1/1000 em: with 2048 units per em, an ascent of 1854 becomes about
  // 905.3.
  const double k = 1000.0 / upem;
  f.scale = k;
  f.index_to_loc_format = r.s16(head + 50);
  f.glyph_count = r.u16(f.tables.at("maxp").first + 4);
  f.bbox = {r.s16(head + 36) * k, r.s16(head + 38) * k, r.s16(head + 40) * k, r.s16(head + 42) * k};
  f.ascent = r.s16(hhea + 4) * k;
  f.descent = r.s16(hhea + 6) * k;
  f.cap_height = f.ascent;
  // The cap height field exists only from version 2 of this table; older fonts keep the ascent as
  // a substitute.
  if (f.tables.count("OS/2") && r.u16(f.tables.at("OS/2").first) >= 2)
    f.cap_height = r.s16(f.tables.at("OS/2").first + 88) * k;
  if (f.tables.count("post"))
    f.italic_angle = static_cast<std::int32_t>(r.u32(f.tables.at("post").first + 4)) / 65536.0;
  // The advances stay in font units, unlike the values above; `scale` converts them. There may be
  // fewer than glyphs, in which case the last one applies to all remaining glyphs.
  const unsigned metrics = r.u16(hhea + 34);
  f.advances.resize(std::max(metrics, 1u));
  for (unsigned g = 0; g < metrics; ++g)
    f.advances[g] = static_cast<std::uint16_t>(r.u16(hmtx + 4 * g));
  read_cmap(r, f.tables.at("cmap").first, f);
  return f;
}

// Builds a smaller font file that keeps the original glyph numbers: unused glyphs stay as empty
// entries, so numbers already written into text remain valid and hmtx and maxp can be copied
// unchanged.
std::string subset(const FontFile& font, std::vector<bool> used) {
  const Reader r{font.data};
  if (!font.tables.count("glyf") || !font.tables.count("loca"))
    throw ValueError("TrueType font without glyph outlines");
  const std::size_t n = font.glyph_count;
  // Also cuts off marks beyond the last glyph, so the loops below can index by glyph number.
  used.resize(n, false);
  if (n > 0) used[0] = true;
  const std::size_t loca = font.tables.at("loca").first, glyf = font.tables.at("glyf").first;
  const auto offset = [&](std::size_t g) -> std::size_t {
    // The short format stores half the offset: a stored 150 means byte 300.
    return font.index_to_loc_format == 0 ? 2 * std::size_t{r.u16(loca + 2 * g)}
                                         : std::size_t{r.u32(loca + 4 * g)};
  };
  std::vector<unsigned> work;
  for (std::size_t g = 0; g < n; ++g)
    if (used[g]) work.push_back(static_cast<unsigned>(g));
  // Adds the parts of composite glyphs, and the parts of those parts. A glyph is queued only when
  // first marked, so the loop ends even if composites refer to each other in a circle.
  while (!work.empty()) {
    const unsigned g = work.back();
    work.pop_back();
    const std::size_t start = offset(g), end = offset(g + 1);
    if (end <= start) continue;
    for (unsigned c : components(r, glyf + start, end - start)) {
      if (c < n && !used[c]) {
        used[c] = true;
        work.push_back(c);
      }
    }
  }
  std::string new_glyf, new_loca;
  for (std::size_t g = 0; g < n; ++g) {
    // Two equal neighbouring offsets mean an empty glyph. If glyph 0 has 50 bytes, padded to 52,
    // and glyph 1 is unused, the entries are 0, 52, 52.
    put32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    const std::size_t start = offset(g), end = offset(g + 1);
    if (!used[g] || end <= start) continue;
    new_glyf.append(font.data, r.need(glyf + start, end - start), end - start);
    while (new_glyf.size() % 4) new_glyf.push_back('\0');
  }
  // One entry more than there are glyphs, as the end of the last one is read from it.
  put32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));

  std::map<std::string, std::string> out;  // sorted by tag, as the directory must be
  const auto copy = [&](const char* tag) {
    if (const auto it = font.tables.find(tag); it != font.tables.end())
      out[tag] = font.data.substr(it->second.first, it->second.second);
  };
  for (const char* tag : {"head", "hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep", "OS/2"})
    copy(tag);
  out["glyf"] = std::move(new_glyf);
  out["loca"] = std::move(new_loca);
  std::string& head = out["head"];
  // The field must be zero while the checksums of this table and of the whole file are computed.
  set32(head, 8, 0);  // checkSumAdjustment, set below
  head[50] = 0;
  head[51] = 1;  // long loca offsets
  if (font.tables.count("post")) {
    std::string post = font.data.substr(font.tables.at("post").first, 32);
    set32(post, 0, 0x00030000);  // no glyph names
    out["post"] = post;
  }

  std::string file;
  const unsigned tables = static_cast<unsigned>(out.size());
  unsigned power = 1, selector = 0;
  // Finds the largest power of two not above the table count for the search fields. 10 tables give
  // power 8 and selector 3, so the header holds 128, 3 and 32.
  while (power * 2 <= tables) {
    power *= 2;
    ++selector;
  }
  put32(file, 0x00010000);
  put16(file, tables);
  put16(file, power * 16);
  put16(file, selector);
  put16(file, tables * 16 - power * 16);
  std::size_t data_at = 12 + 16 * std::size_t{tables};
  std::size_t head_at = 0;
  for (const auto& [tag, body] : out) {
    file += tag;
    put32(file, checksum(body));
    put32(file, static_cast<std::uint32_t>(data_at));
    put32(file, static_cast<std::uint32_t>(body.size()));
    if (tag == "head") head_at = data_at;
    // Rounds up exactly as the padding in the next loop does, while the record keeps the unpadded
    // length. Both loops must walk the map in the same order for the offsets to hold.
    data_at += (body.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, body] : out) {
    file += body;
    while (file.size() % 4) file.push_back('\0');
  }
  // Comes last, since it makes the finished file sum to the fixed value 0xB1B0AFBA.
  set32(file, head_at + 8, 0xB1B0AFBAu - checksum(file));
  return file;
}

namespace {

// Loads each font once per process and shares it. The lock is held while loading, so threads
// asking at the same time wait instead of reading the file twice. The first directory with the
// file wins. A missing font is not remembered, so the next call searches again.
std::shared_ptr<const FontFile> cached(const std::string& key, const std::string& name,
                                       std::initializer_list<const char*> dirs) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const FontFile>> cache;
  const std::lock_guard lock(mutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  for (const char* dir : dirs) {
    const std::string path = std::string(dir) + "/" + name;
    if (std::filesystem::exists(path)) {
      auto font = std::make_shared<const FontFile>(load(path));
      cache[key] = font;
      return font;
    }
  }
  return nullptr;
}

}  // namespace

// A style other than the four listed makes at() throw std::out_of_range.
std::shared_ptr<const FontFile> liberation_sans(const std::string& style) {
  static const std::map<std::string, std::string> files = {{"", "LiberationSans-Regular.ttf"},
                                                           {"B", "LiberationSans-Bold.ttf"},
                                                           {"I", "LiberationSans-Italic.ttf"},
                                                           {"BI", "LiberationSans-BoldItalic.ttf"}};
  const std::string& name = files.at(style);
  auto font = cached("liberation" + style, name,
                     {"/usr/share/fonts/truetype/liberation2",
                      "/usr/share/fonts/truetype/liberation", "/usr/local/share/fonts"});
  if (!font)
    throw FileNotFoundError("Font file '" + name + "' not found (package fonts-liberation2)");
  return font;
}

// Unlike liberation_sans(), returns null when the file is not found, so callers must check the
// result.
std::shared_ptr<const FontFile> dejavu_sans(const std::string& style) {
  static const std::map<std::string, std::string> files = {{"", "DejaVuSans.ttf"},
                                                           {"B", "DejaVuSans-Bold.ttf"},
                                                           {"I", "DejaVuSans-Oblique.ttf"},
                                                           {"BI", "DejaVuSans-BoldOblique.ttf"}};
  return cached("dejavu" + style, files.at(style),
                {"/usr/share/fonts/truetype/dejavu", "/usr/local/share/fonts"});
}

}  // namespace orv::pdf::truetype
