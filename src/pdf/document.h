// PDF document layer: A4 pages in millimetres, cells, multi-line cells and images, with
// page header and footer hooks and the total-pages alias; Unicode text in embedded subsets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QImage;

namespace orv::output_file {
class OutputFile;
}

namespace orv::pdf {

namespace truetype {
struct FontFile;
}

// 'P' (portrait, 210 × 297 mm) or 'L' (landscape, 297 × 210 mm).
using Orientation = char;

// Finished pages are kept in memory, or go to a temporary file beside the target after
// write_to(); the target itself is only replaced by output(). A document is used by one
// thread at a time, on any thread.
class Document {
 public:
  explicit Document(Orientation orientation = 'P');
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // --- Pages ---
  // Finishes the current page (its footer) and begins a new one (its header) in
  // `orientation`, by default the document's.
  void add_page(std::optional<Orientation> orientation = std::nullopt);
  // Page texts holding `alias` show the total page count.
  void alias_nb_pages(std::string alias = "{nb}") { nb_alias_ = std::move(alias); }
  int page_no() const { return static_cast<int>(pages_.size()); }
  // From now on finished pages go to a temporary file beside `path` as they are made, so a
  // long document holds only its current page; output(path) completes and places the file.
  // Throws OSError when the temporary file cannot be created.
  void write_to(const std::string& path);
  double page_width() const { return w_; }   // [mm]
  double page_height() const { return h_; }  // [mm]
  // Margins [mm]; the automatic page break lies `bottom` above the lower edge.
  void set_margins(double left, double top, double right);
  void set_auto_page_break(bool on, double bottom = 20);
  double left_margin() const { return l_margin_; }
  double right_margin() const { return r_margin_; }
  double page_break_trigger() const { return page_break_trigger_; }

  // --- State ---
  // "Arial", "Helvetica" and "Liberation Sans" (any case) are Liberation Sans; style "" , "B",
  // "I" or "BI"; size [pt]. Throws ValueError for another family or style.
  void set_font(const std::string& family, const std::string& style, double size);
  double font_size_pt() const { return font_size_pt_; }
  const std::string& font_style() const { return font_style_; }
  void set_draw_color(int r, int g, int b);
  void set_fill_color(int r, int g, int b);
  void set_text_color(int r, int g, int b);
  double get_x() const { return x_; }
  double get_y() const { return y_; }
  void set_x(double x);  // negative: from the right edge
  void set_y(double y);  // also moves x to the left margin; negative: from the lower edge
  void set_xy(double x, double y);
  // Width of `text` (UTF-8) in the current font [mm]. Text is drawn in Liberation Sans, a
  // character it lacks in DejaVu Sans; ValueError names a character neither has.
  double get_string_width(std::string_view text) const;

  // --- Content ---
  // A cell `w` × `h` mm at the current position (w 0: to the right margin) with `text`
  // aligned 'L', 'C' or 'R' (1 mm inside), an optional full border and fill. Afterwards
  // ln = 0: to the right of the cell; 1: start of the next line; 2: below the cell.
  void cell(double w, double h = 0, std::string_view text = {}, bool border = false, int ln = 0,
            char align = 'L', bool fill = false);
  // Text wrapped at spaces within width `w` (0: to the right margin), `h` mm per line,
  // aligned 'J' (justified), 'L', 'C' or 'R'; "\n" breaks a line. Ends below the last line.
  void multi_cell(double w, double h, std::string_view text, bool border = false, char align = 'J',
                  bool fill = false);
  // Line break: to the left margin, `h` mm lower (default: the height of the last cell).
  void ln(std::optional<double> h = std::nullopt);
  // The PNG at `path`, `w` mm wide (h 0: from its proportions), at (x, y); without y it flows
  // at the current position (breaking the page first when it would cross the break line) and
  // the position moves below it. The image is read here. Throws OSError when it cannot be read.
  void image(const std::string& path, std::optional<double> x = std::nullopt,
             std::optional<double> y = std::nullopt, double w = 0, double h = 0);
  // The same for an image in memory (96 px per inch when no size is given).
  void image(const QImage& image, std::optional<double> x = std::nullopt,
             std::optional<double> y = std::nullopt, double w = 0, double h = 0);

  // Finishes the last page and writes the whole document to `path` in one atomic replace
  // (after write_to(), `path` must be the same); on failure (FileNotFoundError,
  // PermissionError for a read-only target, OSError) a file already there is left as it was.
  // A symbolic link is written through.
  void output(const std::string& path);
  // The document's bytes (also finishes the last page); not after write_to().
  std::string bytes();

 protected:
  // Page hooks, run when a page begins (header) and when it is finished (footer).
  virtual void header() {}
  virtual void footer() {}

 private:
  struct FontSlot;
  struct Glyph {
    FontSlot* font;
    std::uint16_t gid;
    char32_t cp;
    std::uint32_t pos;  // of the character in the text [bytes]
    double width;       // [1/1000 em]
  };
  struct PageInfo {
    double w, h;                // [mm]
    std::uint32_t content = 0;  // object of the content stream
    std::uint32_t late = 0;     // object of the texts drawn at the end (the total-pages alias)
  };
  struct LateText {  // a cell text holding the total-pages alias, drawn once the total is known
    std::size_t page;
    double x, w, baseline;  // [mm], baseline from the top
    char align;
    FontSlot* font;
    double size;
    std::string colour, text;
  };
  struct ImageInfo {
    int index;
    int width_px, height_px;
  };
  void begin_page(double w, double h);
  void finish_page();
  void close();
  void finish();
  void text_cell(double w, double h, std::string_view text, bool border, int ln, char align,
                 bool fill);
  void emit_font();
  std::string& content();
  FontSlot& slot(const std::string& style, bool fallback) const;
  // Glyphs of `utf8` in the current font (`font_` or its fallback), into `out`.
  void shape(std::string_view utf8, FontSlot& font, std::vector<Glyph>& out) const;
  static double units(const std::vector<Glyph>& glyphs);
  void draw_glyphs(std::string& s, const std::vector<Glyph>& glyphs, FontSlot& font, double size,
                   double ws_pt);
  void check_break(double h);
  ImageInfo embed(const QImage& image);
  void place(const ImageInfo& img, std::optional<double> x, std::optional<double> y, double w,
             double h);
  std::uint32_t new_object() { return next_object_++; }
  void begin_object(std::uint32_t n);
  void put(std::string_view bytes);
  void flush();  // hands the buffered bytes to the file
  void put_stream(std::string_view dict_extra, std::string_view data, bool compress);
  void write_fonts(std::string& font_refs);

  Orientation default_orientation_;
  std::vector<PageInfo> pages_;
  std::string page_;  // content of the current page
  bool page_open_ = false;
  bool closed_ = false, finished_ = false;
  bool in_header_ = false, in_footer_ = false;
  std::string nb_alias_;
  std::vector<LateText> late_;
  double w_ = 210, h_ = 297;
  double l_margin_ = 10, t_margin_ = 10, r_margin_ = 10, b_margin_ = 20, c_margin_ = 1;
  bool auto_page_break_ = true;
  double page_break_trigger_ = 277;
  double x_ = 10, y_ = 10, lasth_ = 0;
  double ws_ = 0;  // word spacing [mm] while a justified line is written
  std::string font_style_;
  double font_size_pt_ = 12;
  FontSlot* font_ = nullptr;
  mutable std::map<std::string, std::unique_ptr<FontSlot>> fonts_;  // "L"/"D" + style
  std::string draw_color_ = "0 G", fill_color_ = "0 g", text_color_ = "0 g";
  std::map<std::string, ImageInfo> images_;  // by path
  std::string image_refs_;
  int image_count_ = 0;
  mutable std::vector<Glyph> glyphs_;  // scratch
  // --- Output ---
  std::unique_ptr<output_file::OutputFile> file_;
  std::string file_path_;
  std::string memory_;  // the document so far, or after write_to() the bytes not yet written
  std::uint64_t written_ = 0;
  std::uint32_t next_object_ = 3;       // 1: page tree, 2: resources
  std::vector<std::uint64_t> offsets_;  // by object number
};

}  // namespace orv::pdf
