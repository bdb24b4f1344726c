// PDF document layer: pages recorded as content streams, serialized once with embedded
// TrueType fonts (WinAnsi encoding) and Flate-compressed streams.
#include "pdf/document.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

#include "core/error.h"
#include "core/output_file.h"
#include "pdf/truetype.h"

namespace orv::pdf {
namespace {

constexpr double K = 72.0 / 25.4;  // points per millimetre

// UTF-8 to single-byte Latin-1 (WinAnsi agrees on 0x20-0x7E and 0xA0-0xFF); other
// characters become '?'.
std::string to_latin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned cp = c;
    std::size_t n = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if (c >= 0xE0) {
      cp = 0xFFFF;
      n = c >= 0xF0 ? 4 : 3;
    } else if (c >= 0x80) {
      cp = 0xFFFF;
    }
    out.push_back(cp < 0x80 || (cp >= 0xA0 && cp < 0x100) ? static_cast<char>(cp) : '?');
    i += n;
  }
  return out;
}

void escape_into(std::string& out, std::string_view latin1) {
  for (char c : latin1) {
    if (c == '\\' || c == '(' || c == ')') out.push_back('\\');
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out.push_back(c);
  }
}

std::string deflate(std::string_view data) {
  const QByteArray z = qCompress(reinterpret_cast<const uchar*>(data.data()),
                                 static_cast<qsizetype>(data.size()), 6);
  return std::string(z.constData() + 4, static_cast<std::size_t>(z.size() - 4));  // zlib stream
}

// Width and height [mm] of an A4 page in `o`; ValueError for another orientation.
std::pair<double, double> a4_size(Orientation o) {
  if (o != 'P' && o != 'L') throw ValueError(fmt::format("Incorrect orientation: '{}'", o));
  return o == 'L' ? std::pair(297.0, 210.0) : std::pair(210.0, 297.0);
}

std::string rgb(int r, int g, int b, bool stroke) {
  if (r == g && g == b) return fmt::format("{:.3f} {}", r / 255.0, stroke ? "G" : "g");
  return fmt::format("{:.3f} {:.3f} {:.3f} {}", r / 255.0, g / 255.0, b / 255.0,
                     stroke ? "RG" : "rg");
}

}  // namespace

Document::Document(Orientation orientation) : default_orientation_(orientation) {
  std::tie(w_, h_) = a4_size(orientation);
  page_break_trigger_ = h_ - b_margin_;
}

Document::~Document() = default;

std::string& Document::content() {
  if (pages_.empty()) throw RuntimeError("No page open: call add_page() first");
  return pages_.back().content;
}

void Document::set_margins(double left, double top, double right) {
  l_margin_ = left;
  t_margin_ = top;
  r_margin_ = right;
}

void Document::set_auto_page_break(bool on, double bottom) {
  auto_page_break_ = on;
  b_margin_ = bottom;
  page_break_trigger_ = h_ - b_margin_;
}

// --- Pages ---

void Document::add_page(std::optional<Orientation> orientation) {
  if (closed_) throw RuntimeError("The document is closed");
  const Orientation o = orientation.value_or(default_orientation_);
  const auto [w, h] = a4_size(o);  // checked before the footer runs
  const std::string style = font_style_;
  const double size = font_size_pt_;
  const bool had_font = font_ != nullptr;
  const std::string dc = draw_color_, fc = fill_color_, tc = text_color_;
  if (!pages_.empty()) {
    in_footer_ = true;
    footer();
    in_footer_ = false;
  }
  begin_page(o, w, h);
  in_header_ = true;
  header();
  in_header_ = false;
  // What was in force before the page change holds again after the header.
  if (had_font && (style != font_style_ || size != font_size_pt_)) set_font("Arial", style, size);
  if (draw_color_ != dc) content() += (draw_color_ = dc) + "\n";
  if (fill_color_ != fc) content() += (fill_color_ = fc) + "\n";
  text_color_ = tc;
}

void Document::begin_page(Orientation o, double w, double h) {
  pages_.push_back({o, w, h, {}});
  pages_.back().content.reserve(32 * 1024);
  w_ = w;
  h_ = h;
  page_break_trigger_ = h_ - b_margin_;
  x_ = l_margin_;
  y_ = t_margin_;
  lasth_ = 0;
  std::string& s = content();
  s += "0.200 w\n";
  if (font_) emit_font();
  s += draw_color_ + "\n" + fill_color_ + "\n";
}

void Document::close() {
  if (closed_) return;
  if (pages_.empty()) add_page();
  in_footer_ = true;
  footer();
  in_footer_ = false;
  closed_ = true;
}

// --- State ---

void Document::set_font(const std::string& family, const std::string& style, double size) {
  std::string f;
  for (char c : family) f.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (f != "arial" && f != "helvetica" && f != "liberation sans")
    throw ValueError("Undefined font: " + family);
  std::string st;
  if (style.find('B') != std::string::npos || style.find('b') != std::string::npos) st += "B";
  if (style.find('I') != std::string::npos || style.find('i') != std::string::npos) st += "I";
  for (char c : style) {
    if (std::string_view("BbIi").find(c) == std::string_view::npos)
      throw ValueError("Undefined font style: " + style);
  }
  auto it = fonts_.find(st);
  if (it == fonts_.end()) {
    it = fonts_
             .emplace(st,
                      FontSlot{static_cast<int>(fonts_.size()) + 1, truetype::liberation_sans(st)})
             .first;
  }
  const bool same = font_ == &it->second && font_size_pt_ == size;
  font_ = &it->second;
  font_style_ = st;
  font_size_pt_ = size;
  if (!pages_.empty() && !same) emit_font();
}

void Document::emit_font() {
  fmt::format_to(std::back_inserter(content()), "BT /F{} {:.2f} Tf ET\n", font_->index,
                 font_size_pt_);
}

void Document::set_draw_color(int r, int g, int b) {
  draw_color_ = rgb(r, g, b, true);
  if (!pages_.empty()) content() += draw_color_ + "\n";
}

void Document::set_fill_color(int r, int g, int b) {
  fill_color_ = rgb(r, g, b, false);
  if (!pages_.empty()) content() += fill_color_ + "\n";
}

void Document::set_text_color(int r, int g, int b) { text_color_ = rgb(r, g, b, false); }

void Document::set_x(double x) { x_ = x >= 0 ? x : w_ + x; }

void Document::set_y(double y) {
  x_ = l_margin_;
  y_ = y >= 0 ? y : h_ + y;
}

void Document::set_xy(double x, double y) {
  set_y(y);
  set_x(x);
}

double Document::text_width(std::string_view latin1) const {
  if (!font_) throw RuntimeError("No font set: call set_font() first");
  double units = 0;
  for (char c : latin1) units += font_->file->widths[static_cast<unsigned char>(c)];
  return units * font_size_pt_ / 1000.0 / K;
}

double Document::get_string_width(std::string_view text) const {
  return text_width(to_latin1(text));
}

// --- Content ---

void Document::check_break(double h) {
  if (y_ + h <= page_break_trigger_ || in_header_ || in_footer_ || !auto_page_break_) return;
  const double x = x_, ws = ws_;
  if (ws > 0) {
    ws_ = 0;
    content() += "0 Tw\n";
  }
  add_page(pages_.back().orientation);
  x_ = x;
  if (ws > 0) {
    ws_ = ws;
    fmt::format_to(std::back_inserter(content()), "{:.3f} Tw\n", ws * K);
  }
}

void Document::cell(double w, double h, std::string_view text, bool border, int ln, char align,
                    bool fill) {
  cell_latin1(w, h, to_latin1(text), border, ln, align, fill);
}

void Document::cell_latin1(double w, double h, std::string_view latin1, bool border, int ln,
                           char align, bool fill) {
  if (w == 0) w = w_ - r_margin_ - x_;
  check_break(h);
  std::string& s = content();
  auto out = std::back_inserter(s);
  if (fill || border) {
    fmt::format_to(out, "{:.2f} {:.2f} {:.2f} {:.2f} re {}\n", x_ * K, (h_ - y_) * K, w * K, -h * K,
                   fill ? (border ? "B" : "f") : "S");
  }
  if (!latin1.empty()) {
    double dx = c_margin_;
    if (align == 'R')
      dx = w - c_margin_ - text_width(latin1);
    else if (align == 'C')
      dx = (w - text_width(latin1)) / 2;
    const bool colour = text_color_ != fill_color_;
    if (colour) s += "q " + text_color_ + " ";
    fmt::format_to(out, "BT {:.2f} {:.2f} Td (", (x_ + dx) * K,
                   (h_ - (y_ + 0.5 * h + 0.3 * font_size_pt_ / K)) * K);
    escape_into(s, latin1);
    s += ") Tj ET";
    if (colour) s += " Q";
    s += "\n";
  }
  lasth_ = h;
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
  std::string s = to_latin1(text);
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  std::size_t nb = s.size();
  if (nb > 0 && s[nb - 1] == '\n') --nb;
  const auto reset_ws = [this] {
    if (ws_ > 0) {
      ws_ = 0;
      content() += "0 Tw\n";
    }
  };
  const double per_unit = font_size_pt_ / 1000.0 / K;
  std::ptrdiff_t sep = -1;
  std::size_t i = 0, j = 0, ns = 0;
  double l = 0, ls = 0;
  const char cell_align = align == 'J' ? 'L' : align;
  while (i < nb) {
    const char c = s[i];
    if (c == '\n') {
      reset_ws();
      cell_latin1(w, h, std::string_view(s).substr(j, i - j), false, 2, cell_align, fill);
      ++i;
      sep = -1;
      j = i;
      l = 0;
      ns = 0;
      continue;
    }
    if (c == ' ') {
      sep = static_cast<std::ptrdiff_t>(i);
      ls = l;
      ++ns;
    }
    l += font_->file->widths[static_cast<unsigned char>(c)] * per_unit;
    if (l > wmax) {
      if (sep == -1) {
        if (i == j) ++i;
        reset_ws();
        cell_latin1(w, h, std::string_view(s).substr(j, i - j), false, 2, cell_align, fill);
      } else {
        if (align == 'J') {
          ws_ = ns > 1 ? (wmax - ls) / static_cast<double>(ns - 1) : 0;
          fmt::format_to(std::back_inserter(content()), "{:.3f} Tw\n", ws_ * K);
        }
        cell_latin1(w, h, std::string_view(s).substr(j, static_cast<std::size_t>(sep) - j), false,
                    2, cell_align, fill);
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
  reset_ws();
  cell_latin1(w, h, std::string_view(s).substr(j, i - j), false, 2, cell_align, fill);
  x_ = l_margin_;
}

void Document::ln(std::optional<double> h) {
  x_ = l_margin_;
  y_ += h.value_or(lasth_);
}

void Document::image(const std::string& path, std::optional<double> x, std::optional<double> y,
                     double w, double h) {
  auto it = images_.find(path);
  if (it == images_.end()) {
    const QImage source(QString::fromStdString(path));
    if (source.isNull()) throw OSError("Cannot read image '" + path + "'");
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    std::string raw;
    raw.reserve(static_cast<std::size_t>(argb.width()) * argb.height() * 3);
    for (int row = 0; row < argb.height(); ++row) {
      const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(row));
      for (int col = 0; col < argb.width(); ++col) {
        const QRgb p = line[col];
        const int a = qAlpha(p);  // composed over white
        for (int v : {qRed(p), qGreen(p), qBlue(p)})
          raw.push_back(static_cast<char>((v * a + 255 * (255 - a) + 127) / 255));
      }
    }
    it = images_
             .emplace(path, Image{static_cast<int>(images_.size()) + 1, argb.width(), argb.height(),
                                  deflate(raw)})
             .first;
  }
  const Image& img = it->second;
  if (w == 0 && h == 0) w = img.width_px * 25.4 / 96.0;
  if (w == 0) w = h * img.width_px / img.height_px;
  if (h == 0) h = w * img.height_px / img.width_px;
  double top;
  if (y) {
    top = *y;
  } else {
    check_break(h);
    top = y_;
    y_ += h;
  }
  const double left = x.value_or(x_);
  fmt::format_to(std::back_inserter(content()), "q {:.2f} 0 0 {:.2f} {:.2f} {:.2f} cm /I{} Do Q\n",
                 w * K, h * K, left * K, (h_ - (top + h)) * K, img.index);
}

// --- Writing ---

std::string Document::bytes() {
  close();
  std::string pdf;
  std::vector<std::size_t> offsets(3, 0);  // 1: page tree, 2: resources
  const auto begin_obj = [&](std::size_t n) {
    if (offsets.size() <= n) offsets.resize(n + 1, 0);
    offsets[n] = pdf.size();
    fmt::format_to(std::back_inserter(pdf), "{} 0 obj\n", n);
  };
  const auto next = [&] { return offsets.size(); };
  const auto stream = [&](std::string_view dict_extra, std::string_view data) {
    fmt::format_to(std::back_inserter(pdf), "<</Length {}{}>>\nstream\n", data.size(), dict_extra);
    pdf.append(data);
    pdf += "\nendstream\nendobj\n";
  };
  pdf += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  const std::string nb = std::to_string(pages_.size());
  std::vector<std::size_t> page_objs;
  for (Page& page : pages_) {
    if (!nb_alias_.empty()) {
      for (std::size_t p = page.content.find(nb_alias_); p != std::string::npos;
           p = page.content.find(nb_alias_, p + nb.size()))
        page.content.replace(p, nb_alias_.size(), nb);
    }
    const std::size_t page_obj = next();
    page_objs.push_back(page_obj);
    begin_obj(page_obj);
    fmt::format_to(std::back_inserter(pdf),
                   "<</Type /Page /Parent 1 0 R /MediaBox [0 0 {:.2f} {:.2f}] /Resources 2 0 R "
                   "/Contents {} 0 R>>\nendobj\n",
                   page.w * K, page.h * K, page_obj + 1);
    begin_obj(page_obj + 1);
    stream(" /Filter /FlateDecode", deflate(page.content));
  }
  std::string font_refs, image_refs;
  for (const auto& [style, slot] : fonts_) {
    const truetype::FontFile& f = *slot.file;
    const std::size_t font_obj = next();
    begin_obj(font_obj);
    std::string widths;
    for (int c = 32; c < 256; ++c)
      fmt::format_to(std::back_inserter(widths), "{:.0f} ", f.widths[c]);
    fmt::format_to(std::back_inserter(pdf),
                   "<</Type /Font /Subtype /TrueType /BaseFont /{} /FirstChar 32 /LastChar 255 "
                   "/Widths [{}] /Encoding /WinAnsiEncoding /FontDescriptor {} 0 R>>\nendobj\n",
                   f.base_name, widths, font_obj + 1);
    begin_obj(font_obj + 1);
    fmt::format_to(
        std::back_inserter(pdf),
        "<</Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [{:.0f} {:.0f} {:.0f} "
        "{:.0f}] /ItalicAngle {:.1f} /Ascent {:.0f} /Descent {:.0f} /CapHeight {:.0f} "
        "/StemV {} /FontFile2 {} 0 R>>\nendobj\n",
        f.base_name, f.italic_angle != 0 ? 96 : 32, f.bbox[0], f.bbox[1], f.bbox[2], f.bbox[3],
        f.italic_angle, f.ascent, f.descent, f.cap_height,
        style.find('B') != std::string::npos ? 120 : 70, font_obj + 2);
    begin_obj(font_obj + 2);
    stream(fmt::format(" /Filter /FlateDecode /Length1 {}", f.data.size()), deflate(f.data));
    fmt::format_to(std::back_inserter(font_refs), "/F{} {} 0 R ", slot.index, font_obj);
  }
  for (const auto& [path, img] : images_) {
    const std::size_t obj = next();
    begin_obj(obj);
    stream(
        fmt::format(" /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Filter /FlateDecode",
                    img.width_px, img.height_px),
        img.data);
    fmt::format_to(std::back_inserter(image_refs), "/I{} {} 0 R ", img.index, obj);
  }
  begin_obj(2);
  fmt::format_to(std::back_inserter(pdf),
                 "<</ProcSet [/PDF /Text /ImageB /ImageC /ImageI] /Font <<{}>> /XObject <<{}>>>>\n"
                 "endobj\n",
                 font_refs, image_refs);
  begin_obj(1);
  pdf += "<</Type /Pages /Kids [";
  for (std::size_t n : page_objs) fmt::format_to(std::back_inserter(pdf), "{} 0 R ", n);
  fmt::format_to(std::back_inserter(pdf), "] /Count {}>>\nendobj\n", pages_.size());
  const std::size_t info = next();
  begin_obj(info);
  fmt::format_to(std::back_inserter(pdf), "<</Producer (Orvalis) /CreationDate (D:{})>>\nendobj\n",
                 QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString());
  const std::size_t catalog = next();
  begin_obj(catalog);
  pdf += "<</Type /Catalog /Pages 1 0 R>>\nendobj\n";
  const std::size_t xref = pdf.size();
  fmt::format_to(std::back_inserter(pdf), "xref\n0 {}\n0000000000 65535 f \n", offsets.size());
  for (std::size_t n = 1; n < offsets.size(); ++n)
    fmt::format_to(std::back_inserter(pdf), "{:010d} 00000 n \n", offsets[n]);
  fmt::format_to(std::back_inserter(pdf),
                 "trailer\n<</Size {} /Root {} 0 R /Info {} 0 R>>\nstartxref\n{}\n%%EOF\n",
                 offsets.size(), catalog, info, xref);
  return pdf;
}

void Document::output(const std::string& path) {
  const std::string data = bytes();
  output_file::write_file(path, data, "Cannot write PDF file");
}

}  // namespace orv::pdf
