// PDF document layer: A4 pages in millimetres, cells, multi-line cells and PNG images, with
// page header and footer hooks and the total-pages alias; written once, whole, at output().
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::pdf {

namespace truetype {
struct FontFile;
}

// 'P' (portrait, 210 × 297 mm) or 'L' (landscape, 297 × 210 mm).
using Orientation = char;

// Pages are recorded in memory; nothing touches the disk before output(). A document is used
// by one thread at a time, on any thread.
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
  // Width of `text` (UTF-8) in the current font [mm].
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

  // Finishes the last page and writes the whole document to `path` in one atomic replace;
  // on failure (FileNotFoundError, PermissionError for a read-only target, OSError) a file
  // already there is left as it was. A symbolic link is written through.
  void output(const std::string& path);
  // The document's bytes (also finishes the last page).
  std::string bytes();

 protected:
  // Page hooks, run when a page begins (header) and when it is finished (footer).
  virtual void header() {}
  virtual void footer() {}

 private:
  struct Page {
    Orientation orientation;
    double w, h;
    std::string content;
  };
  struct Image {
    int index;
    int width_px, height_px;
    std::string data;  // compressed RGB
  };
  struct FontSlot {
    int index;
    std::shared_ptr<const truetype::FontFile> file;
  };
  void begin_page(Orientation orientation, double w, double h);
  void close();
  void cell_latin1(double w, double h, std::string_view latin1, bool border, int ln, char align,
                   bool fill);
  void emit_font();
  std::string& content();
  double text_width(std::string_view latin1) const;
  void check_break(double h);

  Orientation default_orientation_;
  std::vector<Page> pages_;
  bool closed_ = false;
  bool in_header_ = false, in_footer_ = false;
  std::string nb_alias_;
  double w_ = 210, h_ = 297;
  double l_margin_ = 10, t_margin_ = 10, r_margin_ = 10, b_margin_ = 20, c_margin_ = 1;
  bool auto_page_break_ = true;
  double page_break_trigger_ = 277;
  double x_ = 10, y_ = 10, lasth_ = 0;
  double ws_ = 0;  // word spacing [mm] while a justified line is written
  std::string font_style_;
  double font_size_pt_ = 12;
  const FontSlot* font_ = nullptr;
  std::map<std::string, FontSlot> fonts_;  // by style
  std::string draw_color_ = "0 G", fill_color_ = "0 g", text_color_ = "0 g";
  std::map<std::string, Image> images_;
};

}  // namespace orv::pdf
