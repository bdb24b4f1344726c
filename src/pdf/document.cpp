// PDF document layer: pages written as Flate-compressed content streams when they are
// finished, text as glyph numbers of Type 0 fonts embedded as subsets at the end.
#include "pdf/document.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <tuple>
#include <utility>

#include "core/error.h"
#include "core/output_file.h"
#include "core/text.h"
#include "pdf/truetype.h"

namespace orv::pdf {
namespace {

// Writes a PDF in one forward pass. Drawing calls append operators to page_, which is compressed
// and put out when the page ends; put gathers bytes in memory_ and, after write_to, passes them on
// to a file. begin_object notes where each object starts, for the cross-reference table. Text is
// shaped into glyphs that are marked in their FontSlot, so fonts, and texts that wait for the page
// total, can be written only in finish. Objects 1 (page tree) and 2 (resources) are referred to by
// fixed number and written near the end.
constexpr double K = 72.0 / 25.4;  // points per millimetre
constexpr std::size_t kFileBuffer = 1 << 18;  // bytes held before a write to the file
constexpr int kCompression = 1;    // zlib level: table pages compress well even at the fastest

// One code point of UTF-8 `s` at `i`, advancing `i`; U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80             ? 0
          : (c & 0xE0) == 0xC0 ? 1
          : (c & 0xF0) == 0xE0 ? 2
          : (c & 0xF8) == 0xF0 ? 3
                               : -1;
  // The last continuation byte must lie inside the text: a three-byte lead at the second-last
  // position has i + 2 = size and is refused. The added 1 lets a plain ASCII byte at the very end
  // through.
  if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0)) {
    ++i;
    return n == 0 ? c : 0xFFFD;
  }
  // 0x3F >> n keeps the payload bits of the lead byte. E2 82 AC starts with 2, becomes 0x82 and
  // then 0x20AC.
  char32_t cp = n == 0 ? c : c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again as the
      // start of a character.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += n + 1;
  return cp;
}

std::string utf8_of(char32_t cp) {
  std::string out;
  text::append_utf8(out, cp);
  return out;
}

// `v` with two decimals and a blank after it, for page coordinates [pt] (a tie may round
// either way: a hundredth of a point is not seen).
void put_coord(std::string& out, double v) {
  // Works in whole hundredths with the sign taken off first: for -0.05, n is -5, and -5 / 100
  // alone would be 0 and lose the minus.
  long long n = std::llround(v * 100);
  if (n < 0) {
    out.push_back('-');
    n = -n;
  }
  // A long long divided by 100 has at most 17 digits; with point, decimals and blank that is 21
  // bytes.
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf, n / 100).ptr;
  *end++ = '.';
  *end++ = static_cast<char>('0' + n % 100 / 10);
  *end++ = static_cast<char>('0' + n % 10);
  *end++ = ' ';
  out.append(buf, end);
}

void hex4(std::string& out, unsigned v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out.push_back(digits[(v >> 12) & 0xF]);
  out.push_back(digits[(v >> 8) & 0xF]);
  out.push_back(digits[(v >> 4) & 0xF]);
  out.push_back(digits[v & 0xF]);
}

// Width and height [mm] of an A4 page in `o`; ValueError for another orientation.
std::pair<double, double> a4_size(Orientation o) {
  if (o != 'P' && o != 'L') throw ValueError(fmt::format("Incorrect orientation: '{}'", o));
  return o == 'L' ? std::pair(297.0, 210.0) : std::pair(210.0, 297.0);
}

std::string rgb(int r, int g, int b, bool stroke) {
  // Greys take the one-number operator. Equal colours give equal strings for the same `stroke`,
  // which add_page and text_cell rely on when they compare colours as text.
  if (r == g && g == b) return fmt::format("{:.3f} {}", r / 255.0, stroke ? "G" : "g");
  return fmt::format("{:.3f} {:.3f} {:.3f} {}", r / 255.0, g / 255.0, b / 255.0,
                     stroke ? "RG" : "rg");
}

// ToUnicode map of the glyphs drawn: glyph number to the text it stands for.
std::string to_unicode_cmap(const std::vector<std::pair<unsigned, char32_t>>& entries) {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A bfchar block may hold no more than 100 entries: 250 glyphs make blocks of 100, 100 and 50.
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
    fmt::format_to(std::back_inserter(s), "{} beginbfchar\n", n);
    for (std::size_t k = i; k < i + n; ++k) {
      const auto [gid, cp] = entries[k];
      s += "<";
      hex4(s, gid);
      s += "> <";
      if (cp < 0x10000) {
        hex4(s, cp);
      } else {
        const char32_t v = cp - 0x10000;
        // Code points above U+FFFF go out as a UTF-16 surrogate pair: U+1F600 leaves v = 0xF600,
        // written D83D DE00.
        hex4(s, 0xD800 + (v >> 10));
        hex4(s, 0xDC00 + (v & 0x3FF));
      }
      s += ">\n";
    }
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

}  // namespace

// A face in one style as the document uses it: which glyphs were drawn, for which text.
struct Document::FontSlot {
  // Number in the resource name /F1, /F2 and so on, given in the order in which faces are first
  // needed.
  int index = 0;
  std::shared_ptr<const truetype::FontFile> file;
  std::string style;
  // Indexed by glyph number; decides what the embedded subset, the width list and the ToUnicode
  // map contain.
  std::vector<bool> used;
  std::vector<char32_t> unicode;  // first code point drawn with each glyph
  // Filled once by slot for 0x20 to 0x7F so that shape can skip decoding and lookup; 0 means that
  // the face has no such glyph.
  std::array<std::uint16_t, 128> ascii_gid{};
  std::array<double, 128> ascii_width{};
};

Document::Document(Orientation orientation) : default_orientation_(orientation) {
  std::tie(w_, h_) = a4_size(orientation);
  page_break_trigger_ = h_ - b_margin_;
  put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

Document::~Document() = default;  // an uncommitted file is removed with its OutputFile

std::string& Document::content() {
  if (!page_open_) throw RuntimeError("No page open: call add_page() first");
  return page_;
}

void Document::set_margins(double left, double top, double right) {
  // The current position stays where it is: a new left margin shows at the next line start, a new
  // top margin on the next page.
  l_margin_ = left;
  t_margin_ = top;
  r_margin_ = right;
}

void Document::set_auto_page_break(bool on, double bottom) {
  auto_page_break_ = on;
  b_margin_ = bottom;
  // Depends on the page height, so begin_page works it out again.
  page_break_trigger_ = h_ - b_margin_;
}

// --- Output ---

void Document::put(std::string_view bytes) {
  memory_.append(bytes);
  if (file_ && memory_.size() >= kFileBuffer) flush();
  // Counts the bytes in memory_ and those already in the file, as object offsets are measured from
  // the start of the document.
  written_ += bytes.size();
}

void Document::flush() {
  file_->write(memory_);
  memory_.clear();
}

void Document::begin_object(std::uint32_t n) {
  // Objects are not written in the order of their numbers, so the table grows to fit n, at least
  // doubling to keep growth rare.
  if (offsets_.size() <= n) offsets_.resize(std::max<std::size_t>(n + 1, offsets_.size() * 2), 0);
  offsets_[n] = written_;
  put(fmt::format("{} 0 obj\n", n));
}

void Document::put_stream(std::string_view dict_extra, std::string_view data, bool compress) {
  if (compress) {
    const QByteArray z = qCompress(reinterpret_cast<const uchar*>(data.data()),
                                   static_cast<qsizetype>(data.size()), kCompression);
    // qCompress puts a four-byte length in front of the zlib data; a PDF reader expects the zlib
    // data alone.
    const std::string_view body(z.constData() + 4, static_cast<std::size_t>(z.size() - 4));
    put(fmt::format("<</Length {} /Filter /FlateDecode{}>>\nstream\n", body.size(), dict_extra));
    put(body);
  } else {
    put(fmt::format("<</Length {}{}>>\nstream\n", data.size(), dict_extra));
    put(data);
  }
  put("\nendstream\nendobj\n");
}

void Document::write_to(const std::string& path) {
  if (file_ || finished_) throw RuntimeError("The document already has its output");
  file_ = std::make_unique<output_file::OutputFile>(path, "Cannot write PDF file");
  file_path_ = path;
  // What was gathered before the path was known, at least the %PDF line, must come first in the
  // file, or the recorded offsets would be wrong.
  flush();
}

// --- Pages ---

void Document::add_page(std::optional<Orientation> orientation) {
  if (closed_) throw RuntimeError("The document is closed");
  const Orientation o = orientation.value_or(default_orientation_);
  const auto [w, h] = a4_size(o);  // checked before the footer runs
  // Copied before footer() runs, because footer() and header() may set a font and colours of their
  // own.
  const std::string style = font_style_;
  const double size = font_size_pt_;
  const bool had_font = font_ != nullptr;
  const std::string dc = draw_color_, fc = fill_color_, tc = text_color_;
  if (page_open_) {
    // Makes check_break return at once. Otherwise a footer below the trigger would start a page,
    // which would run the footer again, without end.
    in_footer_ = true;
    footer();
    in_footer_ = false;
    finish_page();
  }
  begin_page(w, h);
  in_header_ = true;
  header();
  in_header_ = false;
  // What was in force before the page change holds again after the header.
  if (had_font && (style != font_style_ || size != font_size_pt_)) set_font("Arial", style, size);
  // Restores the state and writes the operator in one go, and only after a change, as begin_page
  // has already written the colours then in force.
  if (draw_color_ != dc) content() += (draw_color_ = dc) + "\n";
  if (fill_color_ != fc) content() += (fill_color_ = fc) + "\n";
  // Needs no operator here: text_cell writes the text colour together with the text.
  text_color_ = tc;
}

void Document::begin_page(double w, double h) {
  pages_.push_back({w, h});
  page_.clear();
  // Must be set before emit_font, which writes through content() and would throw without an open
  // page.
  page_open_ = true;
  w_ = w;
  h_ = h;
  page_break_trigger_ = h_ - b_margin_;
  x_ = l_margin_;
  y_ = t_margin_;
  lasth_ = 0;
  // A content stream starts from the PDF defaults, so line width, font and colours are written
  // anew on each page.
  page_ += "0.200 w\n";
  if (font_) emit_font();
  page_ += draw_color_ + "\n" + fill_color_ + "\n";
}

void Document::finish_page() {
  const std::uint32_t obj = new_object();
  begin_object(obj);
  put_stream({}, page_, true);
  // From here on a page is just its size and object numbers; its content has left page_.
  pages_.back().content = obj;
  page_.clear();
  page_open_ = false;
}

void Document::close() {
  if (closed_) return;
  // A document without pages gets an empty one, so that footer() has a page to write on.
  if (pages_.empty()) add_page();
  in_footer_ = true;
  footer();
  in_footer_ = false;
  finish_page();
  closed_ = true;
}

// --- State ---

Document::FontSlot& Document::slot(const std::string& style, bool fallback) const {
  const std::string key = (fallback ? "D" : "L") + style;
  auto it = fonts_.find(key);
  if (it == fonts_.end()) {
    auto file = fallback ? truetype::dejavu_sans(style) : truetype::liberation_sans(style);
    if (!file)
      throw FileNotFoundError("Font file of DejaVu Sans not found (package fonts-dejavu-core)");
    // Held by pointer so that its address stays the same while fonts_ grows: font_, glyphs and
    // waiting texts all point to slots.
    auto s = std::make_unique<FontSlot>();
    s->index = static_cast<int>(fonts_.size()) + 1;
    s->file = std::move(file);
    s->style = style;
    s->used.assign(s->file->num_glyphs(), false);
    s->unicode.assign(s->file->num_glyphs(), 0);
    for (char32_t c = 0x20; c < 0x80; ++c) {
      s->ascii_gid[c] = static_cast<std::uint16_t>(s->file->glyph(c));
      s->ascii_width[c] = s->file->width(s->ascii_gid[c]);
    }
    it = fonts_.emplace(key, std::move(s)).first;
  }
  return *it->second;
}

void Document::set_font(const std::string& family, const std::string& style, double size) {
  std::string f;
  // The cast matters: tolower is undefined for the negative values that a plain char can have.
  for (char c : family) f.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (f != "arial" && f != "helvetica" && f != "liberation sans")
    throw ValueError("Undefined font: " + family);
  // Reduced to "", "B", "I" or "BI", so that "ib" and "BI" share one slot.
  std::string st;
  if (style.find('B') != std::string::npos || style.find('b') != std::string::npos) st += "B";
  if (style.find('I') != std::string::npos || style.find('i') != std::string::npos) st += "I";
  for (char c : style) {
    if (std::string_view("BbIi").find(c) == std::string_view::npos)
      throw ValueError("Undefined font style: " + style);
  }
  // Loading can throw, so it comes before any member changes; after an error the former font is
  // still in force.
  FontSlot* chosen = &slot(st, false);
  const bool same = font_ == chosen && font_size_pt_ == size;
  font_ = chosen;
  font_style_ = st;
  font_size_pt_ = size;
  // Without an open page nothing is written; begin_page emits the font later.
  if (page_open_ && !same) emit_font();
}

void Document::emit_font() {
  fmt::format_to(std::back_inserter(content()), "BT /F{} {:.2f} Tf ET\n", font_->index,
                 font_size_pt_);
}

void Document::set_draw_color(int r, int g, int b) {
  draw_color_ = rgb(r, g, b, true);
  if (page_open_) content() += draw_color_ + "\n";
}

void Document::set_fill_color(int r, int g, int b) {
  fill_color_ = rgb(r, g, b, false);
  if (page_open_) content() += fill_color_ + "\n";
}

void Document::set_text_color(int r, int g, int b) { text_color_ = rgb(r, g, b, false); }

// A negative x counts from the right edge: -10 on a 210 mm page is 200.
void Document::set_x(double x) { x_ = x >= 0 ? x : w_ + x; }

void Document::set_y(double y) {
  x_ = l_margin_;
  y_ = y >= 0 ? y : h_ + y;
}

void Document::set_xy(double x, double y) {
  // y goes first, because set_y also moves x_ to the left margin and would undo set_x.
  set_y(y);
  set_x(x);
}

// --- Text ---

void Document::shape(std::string_view utf8, FontSlot& font, std::vector<Glyph>& out) const {
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    // Byte offset of the character, by which multi_cell cuts lines; it differs from the glyph
    // index after the first multi-byte character.
    const auto pos = static_cast<std::uint32_t>(i);
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x80 && font.ascii_gid[c]) {
      out.push_back({&font, font.ascii_gid[c], c, pos, font.ascii_width[c]});
      ++i;
      continue;
    }
    char32_t cp = next_code_point(utf8, i);
    if (cp == '\n') {
      // A line feed becomes an entry without face or width: multi_cell breaks there and
      // draw_glyphs passes over it.
      out.push_back({nullptr, 0, cp, pos, 0});
      continue;
    }
    // Other control characters, such as a tab, are drawn as one blank.
    if (cp < 0x20) cp = ' ';
    FontSlot* face = &font;
    unsigned g = font.file->glyph(cp);
    if (!g) {
      // The fallback keeps the style, so a missing character in bold text is looked for in the
      // bold face.
      face = &slot(font.style, true);
      g = face->file->glyph(cp);
      if (!g)
        throw ValueError(fmt::format(
            "The character '{}' (U+{:04X}) is in none of the document's fonts (Liberation Sans, "
            "DejaVu Sans)",
            utf8_of(cp), static_cast<std::uint32_t>(cp)));
    }
    out.push_back({face, static_cast<std::uint16_t>(g), cp, pos, face->file->width(g)});
  }
}

double Document::units(const std::vector<Glyph>& glyphs) {
  double u = 0;
  for (const Glyph& g : glyphs) u += g.width;
  return u;
}

void Document::draw_glyphs(std::string& s, const std::vector<Glyph>& glyphs, FontSlot& font,
                           double size, double ws_pt) {
  FontSlot* current = &font;
  // Numbers in a TJ array are thousandths of the font size and are subtracted from the position,
  // hence the minus: 1 pt more at size 10 is -100.
  const double adjust = -ws_pt * 1000.0 / size;
  for (std::size_t i = 0; i < glyphs.size();) {
    FontSlot* face = glyphs[i].font;
    if (!face) {
      ++i;
      continue;
    }
    if (face != current) {
      fmt::format_to(std::back_inserter(s), "/F{} {:.2f} Tf ", face->index, size);
      current = face;
    }
    s += ws_pt > 0 ? "[<" : "<";
    for (; i < glyphs.size() && glyphs[i].font == face; ++i) {
      const Glyph& g = glyphs[i];
      hex4(s, g.gid);
      face->used[g.gid] = true;
      // The first character wins where several share a glyph, as the ToUnicode map has one entry
      // per glyph.
      if (!face->unicode[g.gid]) face->unicode[g.gid] = g.cp;
      // The PDF word-spacing operator acts on single-byte codes only, so with these two-byte codes
      // blanks are widened one by one.
      if (ws_pt > 0 && g.cp == ' ') fmt::format_to(std::back_inserter(s), "> {:.3f} <", adjust);
    }
    s += ws_pt > 0 ? ">] TJ " : "> Tj ";
  }
  // Puts the base font back, since the next text on the page does not name its font.
  if (current != &font) fmt::format_to(std::back_inserter(s), "/F{} {:.2f} Tf ", font.index, size);
}

double Document::get_string_width(std::string_view text) const {
  if (!font_) throw RuntimeError("No font set: call set_font() first");
  shape(text, *font_, glyphs_);
  // Glyph widths are thousandths of the font size: 5000 units at 12 pt are 60 pt, or 21.17 mm.
  return units(glyphs_) * font_size_pt_ / 1000.0 / K;
}

// --- Content ---

void Document::check_break(double h) {
  if (y_ + h <= page_break_trigger_ || in_header_ || in_footer_ || !auto_page_break_) return;
  const double x = x_, ws = ws_;
  // Cleared so that footer and header are not stretched like the justified line that caused the
  // break.
  ws_ = 0;
  // The new page follows the orientation of the current one, which may not be the default.
  add_page(pages_.back().w > pages_.back().h ? 'L' : 'P');
  x_ = x;
  ws_ = ws;
}

void Document::cell(double w, double h, std::string_view text, bool border, int ln, char align,
                    bool fill) {
  text_cell(w, h, text, border, ln, align, fill);
}

void Document::text_cell(double w, double h, std::string_view text, bool border, int ln, char align,
                         bool fill) {
  // Width 0 reaches to the right margin: from x = 10 on a 210 mm page with a margin of 10 that is
  // 190 mm.
  if (w == 0) w = w_ - r_margin_ - x_;
  check_break(h);
  std::string& s = content();
  if (fill || border) {
    // PDF measures y upwards from the bottom edge, so the box starts at its top and has a negative
    // height.
    for (double v : {x_ * K, (h_ - y_) * K, w * K, -h * K}) put_coord(s, v);
    s += fill ? (border ? "re B\n" : "re f\n") : "re S\n";
  }
  if (!text.empty()) {
    if (!font_) throw RuntimeError("No font set: call set_font() first");
    // The baseline lies 0.3 font sizes below the middle: y 20, h 10 and 12 pt give 25 + 1.27 =
    // 26.27 mm.
    const double baseline = y_ + 0.5 * h + 0.3 * font_size_pt_ / K;
    if (!nb_alias_.empty() && text.find(nb_alias_) != std::string_view::npos) {
      // The page total, and with it the width of the text, is unknown until finish. Everything
      // needed to draw it then is kept, while box and cursor are handled now.
      late_.push_back({pages_.size() - 1, x_, w, baseline, align, font_, font_size_pt_, text_color_,
                       std::string(text)});
    } else {
      shape(text, *font_, glyphs_);
      double dx = c_margin_;
      if (align == 'R')
        dx = w - c_margin_ - units(glyphs_) * font_size_pt_ / 1000.0 / K;
      else if (align == 'C')
        dx = (w - units(glyphs_) * font_size_pt_ / 1000.0 / K) / 2;
      // Text is painted in the PDF fill colour. q and Q bring the former one back, so that boxes
      // drawn later keep fill_color_.
      const bool colour = text_color_ != fill_color_;
      if (colour) s += "q " + text_color_ + " ";
      s += "BT ";
      put_coord(s, (x_ + dx) * K);
      put_coord(s, (h_ - baseline) * K);
      s += "Td ";
      draw_glyphs(s, glyphs_, *font_, font_size_pt_, ws_ * K);
      s += "ET";
      if (colour) s += " Q";
      s += "\n";
    }
  }
  lasth_ = h;
  // 0 goes on to the right, 1 to the start of the next line, 2 straight below with x_ unchanged.
  if (ln > 0) {
    y_ += h;
    if (ln == 1) x_ = l_margin_;
  } else {
    x_ += w;
  }
}

void Document::multi_cell(double w, double h, std::string_view text, bool /*border*/, char align,
                          bool fill) {
  if (!font_) throw RuntimeError("No font set: call set_font() first");
  if (w == 0) w = w_ - r_margin_ - x_;
  const double wmax = w - 2 * c_margin_;
  std::string s(text);
  // Done before shaping, because glyph positions are byte offsets into this string.
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  // A vector of its own, as text_cell overwrites glyphs_ with every line it draws.
  std::vector<Glyph> g;
  shape(s, *font_, g);
  const auto pos = [&](std::size_t k) { return k < g.size() ? std::size_t{g[k].pos} : s.size(); };
  const auto line = [&](std::size_t from, std::size_t to) {
    return std::string_view(s).substr(pos(from), pos(to) - pos(from));
  };
  std::size_t nb = g.size();
  // One closing line feed is dropped, since the last text_cell moves down anyway.
  if (nb > 0 && g[nb - 1].cp == '\n') --nb;
  const double per_unit = font_size_pt_ / 1000.0 / K;
  std::ptrdiff_t sep = -1;
  std::size_t i = 0, j = 0, ns = 0;
  double l = 0, ls = 0;
  const char cell_align = align == 'J' ? 'L' : align;
  while (i < nb) {
    const char32_t c = g[i].cp;
    if (c == '\n') {
      ws_ = 0;
      text_cell(w, h, line(j, i), false, 2, cell_align, fill);
      ++i;
      sep = -1;
      j = i;
      l = 0;
      ns = 0;
      continue;
    }
    if (c == ' ') {
      sep = static_cast<std::ptrdiff_t>(i);
      // The width up to the blank, not including it; a line broken here ends before the blank.
      ls = l;
      ++ns;
    }
    l += g[i].width * per_unit;
    if (l > wmax) {
      if (sep == -1) {
        // A character wider than the line is drawn alone; without this step i would stay at j and
        // the loop would not end.
        if (i == j) ++i;
        ws_ = 0;
        text_cell(w, h, line(j, i), false, 2, cell_align, fill);
      } else {
        // ns also counts the blank at the break, which is not drawn. With wmax 100, ls 94 and ns
        // 4, three blanks get 2 mm each. Last lines of paragraphs keep 0 and are not stretched.
        if (align == 'J') ws_ = ns > 1 ? (wmax - ls) / static_cast<double>(ns - 1) : 0;
        text_cell(w, h, line(j, static_cast<std::size_t>(sep)), false, 2, cell_align, fill);
        // Goes back to the character after the blank, so what did not fit is measured again on the
        // new line.
        i = static_cast<std::size_t>(sep) + 1;
      }
      sep = -1;
      j = i;
      l = 0;
      ns = 0;
    } else {
      ++i;
    }
  }
  ws_ = 0;
  // Also runs for an empty text, which therefore takes up one line of height h.
  text_cell(w, h, line(j, i), false, 2, cell_align, fill);
  x_ = l_margin_;
}

void Document::ln(std::optional<double> h) {
  x_ = l_margin_;
  y_ += h.value_or(lasth_);
}

// --- Images ---

Document::ImageInfo Document::embed(const QImage& source) {
  if (source.isNull() || source.width() == 0 || source.height() == 0)
    throw ValueError("Cannot place an empty image");
  std::string raw;
  raw.reserve(static_cast<std::size_t>(source.width()) * source.height() * 3);
  if (!source.hasAlphaChannel()) {
    // Copied row by row, because QImage pads its lines to multiples of four bytes: 3 pixels are 9
    // bytes in a line of 12.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    for (int row = 0; row < rgb.height(); ++row)
      raw.append(reinterpret_cast<const char*>(rgb.constScanLine(row)),
                 static_cast<std::size_t>(rgb.width()) * 3);
  } else {
    // This format holds colours not yet multiplied by alpha, as the blending below expects.
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < argb.height(); ++row) {
      const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(row));
      for (int col = 0; col < argb.width(); ++col) {
        const QRgb p = line[col];
        const int a = qAlpha(p);  // composed over white
        if (a == 255) {
          raw.push_back(static_cast<char>(qRed(p)));
          raw.push_back(static_cast<char>(qGreen(p)));
          raw.push_back(static_cast<char>(qBlue(p)));
          continue;
        }
        // Adding 127 rounds to nearest: black at alpha 128 gives 32512 / 255 = 127, and full
        // transparency gives 255.
        for (int v : {qRed(p), qGreen(p), qBlue(p)})
          raw.push_back(static_cast<char>((v * a + 255 * (255 - a) + 127) / 255));
      }
    }
  }
  const ImageInfo info{++image_count_, source.width(), source.height()};
  // Can be written in the middle of a page, because the content of the open page waits in page_.
  const std::uint32_t obj = new_object();
  begin_object(obj);
  put_stream(fmt::format(" /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace "
                         "/DeviceRGB /BitsPerComponent 8",
                         info.width_px, info.height_px),
             raw, true);
  fmt::format_to(std::back_inserter(image_refs_), "/I{} {} 0 R ", info.index, obj);
  return info;
}

void Document::image(const std::string& path, std::optional<double> x, std::optional<double> y,
                     double w, double h) {
  // Each path is read and embedded once; later calls refer to the same object, even if the file
  // has changed since.
  auto it = images_.find(path);
  if (it == images_.end()) {
    const QImage source(QString::fromStdString(path));
    if (source.isNull()) throw OSError("Cannot read image '" + path + "'");
    it = images_.emplace(path, embed(source)).first;
  }
  place(it->second, x, y, w, h);
}

void Document::image(const QImage& image, std::optional<double> x, std::optional<double> y,
                     double w, double h) {
  // Nothing is remembered here, so the same image passed twice is embedded twice.
  place(embed(image), x, y, w, h);
}

void Document::place(const ImageInfo& img, std::optional<double> x, std::optional<double> y,
                     double w, double h) {
  // Without a size the image is taken at 96 pixels per inch: 960 pixels are 254 mm. With one side
  // given, the other follows from the pixel ratio.
  if (w == 0 && h == 0) w = img.width_px * 25.4 / 96.0;
  if (w == 0) w = h * img.width_px / img.height_px;
  if (h == 0) h = w * img.height_px / img.width_px;
  double top;
  // A given y neither breaks the page nor moves the cursor; without it the image flows like a line
  // of text.
  if (y) {
    top = *y;
  } else {
    check_break(h);
    top = y_;
    y_ += h;
  }
  const double left = x.value_or(x_);
  // The image is a unit square with its origin at the lower left, so the matrix holds its size and
  // its bottom edge, top + h.
  fmt::format_to(std::back_inserter(content()), "q {:.2f} 0 0 {:.2f} {:.2f} {:.2f} cm /I{} Do Q\n",
                 w * K, h * K, left * K, (h_ - (top + h)) * K, img.index);
}

// --- Writing ---

void Document::write_fonts(std::string& font_refs) {
  std::vector<FontSlot*> faces;
  for (auto& [key, s] : fonts_) faces.push_back(s.get());
  std::sort(faces.begin(), faces.end(), [](auto* a, auto* b) { return a->index < b->index; });
  for (FontSlot* face : faces) {
    const truetype::FontFile& f = *face->file;
    std::vector<std::pair<unsigned, char32_t>> drawn;
    // The six letters before the font name come from a hash over name and glyph numbers: the same
    // subset gets the same name again.
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : f.base_name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    for (unsigned g = 0; g < face->used.size(); ++g) {
      if (!face->used[g]) continue;
      drawn.emplace_back(g, face->unicode[g]);
      hash = (hash ^ g) * 1099511628211ull;
    }
    std::string name;
    for (int k = 0; k < 6; ++k, hash /= 26) name.push_back(static_cast<char>('A' + hash % 26));
    name += "+" + f.base_name;
    // Numbers are taken together, because the first dictionaries refer to objects that follow
    // them.
    const std::uint32_t type0 = new_object(), cid = new_object(), descriptor = new_object(),
                        font_file = new_object(), cmap = new_object();
    std::string widths;
    for (std::size_t k = 0; k < drawn.size();) {
      // Neighbouring glyphs share one list: 36, 37 and 40 become "36 [w w ] 40 [w ]".
      fmt::format_to(std::back_inserter(widths), "{} [", drawn[k].first);
      std::size_t e = k;
      do {
        fmt::format_to(std::back_inserter(widths), "{:.0f} ", f.width(drawn[e].first));
        ++e;
      } while (e < drawn.size() && drawn[e].first == drawn[e - 1].first + 1);
      widths += "] ";
      k = e;
    }
    begin_object(type0);
    put(
        fmt::format("<</Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                    "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R>>\nendobj\n",
                    name, cid, cmap));
    begin_object(cid);
    put(
        fmt::format("<</Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo "
                    "<</Registry (Adobe) /Ordering (Identity) /Supplement 0>> /FontDescriptor {} "
                    "0 R /CIDToGIDMap /Identity /W [{}]>>\nendobj\n",
                    name, descriptor, widths));
    begin_object(descriptor);
    put(fmt::format(
        "<</Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [{:.0f} {:.0f} {:.0f} "
        "{:.0f}] /ItalicAngle {:.1f} /Ascent {:.0f} /Descent {:.0f} /CapHeight {:.0f} "
        "/StemV {} /FontFile2 {} 0 R>>\nendobj\n",
        name, f.italic_angle != 0 ? 96 : 32, f.bbox[0], f.bbox[1], f.bbox[2], f.bbox[3],
        f.italic_angle, f.ascent, f.descent, f.cap_height,
        face->style.find('B') != std::string::npos ? 120 : 70, font_file));
    // With /CIDToGIDMap /Identity the codes in the text are glyph numbers, so glyphs must keep
    // their numbers in the subset.
    const std::string data = truetype::subset(f, face->used);
    begin_object(font_file);
    put_stream(fmt::format(" /Length1 {}", data.size()), data, true);
    begin_object(cmap);
    put_stream({}, to_unicode_cmap(drawn), true);
    fmt::format_to(std::back_inserter(font_refs), "/F{} {} 0 R ", face->index, type0);
  }
}

void Document::finish() {
  if (finished_) return;
  // Comes first: the last footer can still add a waiting text, and no page may follow once the
  // total is used.
  close();
  // Texts with the total-pages alias, now that the total is known.
  const std::string nb = std::to_string(pages_.size());
  std::vector<Glyph> glyphs;
  for (std::size_t k = 0; k < late_.size();) {
    const std::size_t page = late_[k].page;
    std::string s;
    // Texts were stored in page order, so one run covers a page and makes a single extra stream
    // for it.
    for (; k < late_.size() && late_[k].page == page; ++k) {
      LateText& t = late_[k];
      // The search goes on behind the inserted number, so that the number itself is not searched
      // for the alias.
      for (std::size_t p = t.text.find(nb_alias_); p != std::string::npos;
           p = t.text.find(nb_alias_, p + nb.size()))
        t.text.replace(p, nb_alias_.size(), nb);
      shape(t.text, *t.font, glyphs);
      // Measured after the replacement, so right-aligned and centred texts fit the real number.
      const double tw = units(glyphs) * t.size / 1000.0 / K;
      const double dx = t.align == 'R'   ? t.w - c_margin_ - tw
                        : t.align == 'C' ? (t.w - tw) / 2
                                         : c_margin_;
      fmt::format_to(std::back_inserter(s), "q {} BT /F{} {:.2f} Tf {:.2f} {:.2f} Td ", t.colour,
                     t.font->index, t.size, (t.x + dx) * K, (pages_[page].h - t.baseline) * K);
      draw_glyphs(s, glyphs, *t.font, t.size, 0);
      s += "ET Q\n";
    }
    const std::uint32_t obj = new_object();
    begin_object(obj);
    put_stream({}, s, true);
    pages_[page].late = obj;
  }
  late_.clear();
  late_.shrink_to_fit();

  // Pages get consecutive numbers, so the list of kids can be worked out from first_page.
  const std::uint32_t first_page = next_object_;
  next_object_ += static_cast<std::uint32_t>(pages_.size());
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    const PageInfo& page = pages_[p];
    begin_object(first_page + static_cast<std::uint32_t>(p));
    // A reader joins the streams of the array in order, so late texts lie on top of the page.
    const std::string contents = page.late ? fmt::format("[{} 0 R {} 0 R]", page.content, page.late)
                                           : fmt::format("{} 0 R", page.content);
    put(
        fmt::format("<</Type /Page /Parent 1 0 R /MediaBox [0 0 {:.2f} {:.2f}] /Resources 2 0 R "
                    "/Contents {}>>\nendobj\n",
                    page.w * K, page.h * K, contents));
  }
  begin_object(1);
  put("<</Type /Pages /Kids [");
  std::string kids;
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    fmt::format_to(std::back_inserter(kids), "{} 0 R ", first_page + p);
    // Put out in pieces to keep the string small; exchange leaves it empty for the next ones.
    if (kids.size() > 60000) put(std::exchange(kids, {}));
  }
  put(kids);
  put(fmt::format("] /Count {}>>\nendobj\n", pages_.size()));
  std::string font_refs;
  // Must follow the late texts, which can mark new glyphs or bring in a fallback face; the
  // resources in object 2 then need the names gathered here.
  write_fonts(font_refs);
  begin_object(2);
  put(fmt::format(
      "<</ProcSet [/PDF /Text /ImageB /ImageC /ImageI] /Font <<{}>> /XObject <<{}>>>>\nendobj\n",
      font_refs, image_refs_));
  const std::uint32_t info = new_object();
  begin_object(info);
  put(fmt::format("<</Producer (Orvalis) /CreationDate (D:{})>>\nendobj\n",
                  QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString()));
  const std::uint32_t catalog = new_object();
  begin_object(catalog);
  put("<</Type /Catalog /Pages 1 0 R>>\nendobj\n");
  const std::uint64_t xref = written_;
  // Entries are exactly 20 bytes long, blank before the line feed included, as readers find them
  // by position.
  std::string table = fmt::format("xref\n0 {}\n0000000000 65535 f \n", next_object_);
  // Every number taken must have been written by now, because each gets an entry that claims it is
  // in use.
  for (std::uint32_t n = 1; n < next_object_; ++n) {
    fmt::format_to(std::back_inserter(table), "{:010d} 00000 n \n", offsets_[n]);
    if (table.size() > 60000) put(std::exchange(table, {}));
  }
  put(table);
  put(fmt::format("trailer\n<</Size {} /Root {} 0 R /Info {} 0 R>>\nstartxref\n{}\n%%EOF\n",
                  next_object_, catalog, info, xref));
  finished_ = true;
}

std::string Document::bytes() {
  // file_path_ outlives the commit, so the document still knows that its bytes went to a file and
  // left memory_.
  if (file_ || !file_path_.empty()) throw RuntimeError("The document is written to a file");
  finish();
  return memory_;
}

void Document::output(const std::string& path) {
  if (!file_path_.empty()) {
    if (!file_) throw RuntimeError("The document has been written to '" + file_path_ + "'");
    if (path != file_path_)
      throw ValueError("The document is being written to '" + file_path_ + "', not '" + path + "'");
    finish();
    // Up to a full buffer may still be waiting in memory_ and has to reach the file before the
    // commit.
    flush();
    file_->commit();
    file_.reset();
    return;
  }
  // Without write_to the whole document stays in memory_, so output and bytes can be called
  // repeatedly and give the same content.
  finish();
  output_file::write_file(path, memory_, "Cannot write PDF file");
}

}  // namespace orv::pdf
