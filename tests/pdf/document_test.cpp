// The PDF document layer, read back with poppler and qpdf.
#include "pdf/document.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QDir>

#include <thread>

#include "core/allocation_meter.h"
#include "core/error.h"
#include "pdf/pdf_readers.h"
#include "support/writer_targets.h"

namespace orv::pdf {
namespace {

using orv::test::pdf_page_count;
using orv::test::pdf_page_size;
using orv::test::pdf_pages;

// A document whose header and footer show what the layer gives them.
class Framed : public Document {
 public:
  using Document::Document;
  // Raised once per call, so a test can compare them with the pages counted in the finished file.
  int headers = 0, footers = 0;

 protected:
  // The 10 mm cell and the 5 mm gap, below a 10 mm top margin, put the body at 25 mm on every
  // page, which the row arithmetic in the tests relies on. The font set here differs from the
  // body's on purpose, so a break that fails to restore it shows.
  void header() override {
    ++headers;
    set_font("Arial", "B", 12);
    set_fill_color(10, 200, 10);
    cell(0, 10, "Framed header", false, 1, 'C');
    ln(5);
  }
  void footer() override {
    ++footers;
    set_y(-15);
    set_font("Arial", "I", 8);
    // fmt turns the doubled braces into a literal "{nb}", the placeholder for the page total that
    // alias_nb_pages() has replaced.
    cell(0, 10, fmt::format("Page {}/{{nb}}", page_no()), false, 0, 'C');
  }
};

std::string read_all(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // A missing file reads as empty, so a comparison with the expected text fails instead of
  // stopping the test.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

void write_all(const std::string& path, const char* text) {
  QFile f(QString::fromStdString(path));
  // A fatal assertion needs a function returning void, and it leaves only this helper: the calling
  // test runs on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

class DocumentTest : public testing::Test {
 protected:
  // A name inside the test's own temporary folder, which goes away with the fixture.
  std::string path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }
  QTemporaryDir dir;
};

TEST_F(DocumentTest, a_long_table_breaks_pages_below_the_header_and_keeps_the_footer) {
  Framed doc;
  doc.alias_nb_pages();
  doc.add_page();
  doc.set_font("Arial", "", 8);
  doc.set_fill_color(240, 240, 240);
  std::vector<double> row_tops;
  std::vector<int> row_pages;
  for (int i = 0; i < 300; ++i) {
    doc.cell(40, 6, fmt::format("Row {}", i), true, 0, 'L', i % 2 == 1);
    // Read after the row's first cell, because it is that cell which triggers the page break:
    // before it, y and the page number would still be those of the old page.
    row_tops.push_back(doc.get_y());
    row_pages.push_back(doc.page_no());
    doc.cell(30, 6, fmt::format("{}.5", i), true, 0, 'R');
    doc.ln();
  }
  // 25 mm of top margin and header, 6 mm rows, break line 277 mm: 42 rows a page.
  EXPECT_EQ(row_pages[41], 1);
  // Row 41 ends at 25 + 42 × 6 = 277 mm and just fits; row 42 would end at 283 mm, so it opens
  // page 2.
  EXPECT_EQ(row_pages[42], 2);
  EXPECT_DOUBLE_EQ(row_tops[42], 25.0);
  EXPECT_EQ(doc.font_size_pt(), 8);  // the header's font is not left behind
  const std::string file = path("table.pdf");
  doc.output(file);
  // 300 rows at 42 a page fill seven pages (294 rows) and leave 6 rows for an eighth.
  EXPECT_EQ(doc.headers, 8);
  EXPECT_EQ(doc.footers, 8);
  ASSERT_EQ(pdf_page_count(file), 8);
  EXPECT_TRUE(orv::test::qpdf_check(file));
  const auto pages = pdf_pages(file);
  ASSERT_EQ(pages.size(), 8u);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const int first_row = static_cast<int>(p) * 42;
    // The last page is short: p = 7 starts at row 294 and is capped at row 299 instead of 335.
    const int last_row = std::min(first_row + 41, 299);
    EXPECT_NE(pages[p].find("Framed header"), std::string::npos);
    // The blank after the number matters: without it "Row 4" would also be found in "Row 42".
    EXPECT_NE(pages[p].find(fmt::format("Row {} ", first_row)), std::string::npos);
    EXPECT_NE(pages[p].find(fmt::format("Row {} ", last_row)), std::string::npos);
    EXPECT_EQ(pages[p].find(fmt::format("Row {} ", last_row + 1)), std::string::npos);
    EXPECT_NE(pages[p].find(fmt::format("Page {}/8", p + 1)), std::string::npos);
    EXPECT_EQ(pages[p].find("{nb}"), std::string::npos);
  }
  // The second column of the very last row, so the row's later cells are known to have reached the
  // page too.
  EXPECT_NE(pages[7].find("299.5"), std::string::npos);
}

TEST_F(DocumentTest, pages_of_both_orientations_mix_and_breaks_keep_the_orientation) {
  Framed doc('P');
  doc.add_page();
  doc.set_font("Arial", "", 10);
  doc.cell(0, 10, "Upright", false, 1);
  doc.add_page('L');
  EXPECT_DOUBLE_EQ(doc.page_width(), 297);
  // The landscape page is 210 mm high, less the 20 mm bottom margin that also gives 277 mm on an
  // upright page.
  EXPECT_DOUBLE_EQ(doc.page_break_trigger(), 190);
  for (int i = 0; i < 40; ++i) doc.cell(0, 6, fmt::format("Wide {}", i), true, 1);
  // Without an argument the page takes the document's own orientation, 'P', not that of the page
  // before; only automatic breaks carry the landscape on.
  doc.add_page();
  doc.cell(0, 10, "Upright again", false, 1);
  const std::string file = path("mixed.pdf");
  doc.output(file);
  // Landscape rows from 25 mm to the 190 mm break line: 27 rows, then a second landscape page.
  const std::vector<std::string> sizes = {"595.28 x 841.89", "841.89 x 595.28", "841.89 x 595.28",
                                          "595.28 x 841.89"};
  ASSERT_EQ(pdf_page_count(file), 4);
  // pdfinfo counts pages from 1, the vector from 0.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(pdf_page_size(file, n), sizes[n - 1]) << n;
  const auto pages = pdf_pages(file);
  // Rows 0 to 26 fill page 2, as 27 × 6 = 162 mm fit into the 165 mm available, so "Wide 27" is
  // the first row of page 3.
  EXPECT_NE(pages[2].find("Wide 27"), std::string::npos);
  EXPECT_EQ(pages[1].find("Wide 27"), std::string::npos);
  EXPECT_NE(pages[3].find("Upright again"), std::string::npos);
}

TEST_F(DocumentTest, texts_fonts_and_wrapping_read_back) {
  Document doc;
  doc.add_page();
  doc.set_font("Arial", "", 12);
  const std::string paragraph =
      "Thrust-specific fuel consumption in lb/lbf·h (a middle dot) and (parentheses) \\ slash. "
      "The paragraph is long enough to wrap at the right margin more than once, so that the "
      "justified lines are spread to the full width between the margins of the page.";
  doc.multi_cell(0, 5, paragraph);
  // A multi_cell ends back at the left margin, below its last line; y beyond 20 mm means that more
  // than two lines of 5 mm were set.
  EXPECT_DOUBLE_EQ(doc.get_x(), 10);
  EXPECT_GT(doc.get_y(), 10 + 5 * 2);
  doc.set_font("Arial", "B", 12);
  doc.cell(0, 10, "Bold line", false, 1, 'C');
  // The family name is matched without regard to case.
  doc.set_font("arial", "I", 8);
  doc.cell(0, 10, "Italic line", false, 1, 'R');
  // The refused font must not spoil the document, which goes on to be measured and written below.
  EXPECT_THROW(doc.set_font("Comic Sans", "", 10), ValueError);
  // Tells a proportional font from a fixed-width one: there both strings would be equally wide and
  // the left side three times the right.
  EXPECT_NEAR(doc.get_string_width("iiii") * 3, doc.get_string_width("MMMM"), 2.0);
  const std::string file = path("text.pdf");
  doc.output(file);
  std::string text = orv::test::pdf_text(file);
  // A wrapped line may split the phrases searched for, so line breaks become blanks first.
  std::string flat;
  for (char c : text) flat += (c == '\n' || c == ' ') ? ' ' : c;
  std::string words;  // collapse runs of blanks that layout and justification leave
  for (char c : flat)
    if (c != ' ' || words.empty() || words.back() != ' ') words += c;
  EXPECT_NE(words.find("lb/lbf·h (a middle dot) and (parentheses) \\ slash."), std::string::npos)
      << words;
  EXPECT_NE(words.find("between the margins of the page."), std::string::npos);
  const std::string fonts = orv::test::pdf_fonts(file);
  for (const char* face :
       {"LiberationSans-Regular ", "LiberationSans-Bold ", "LiberationSans-Italic "}) {
    // The blank that ends each face name keeps "LiberationSans-Bold " from matching a bold italic
    // face.
    const auto at = fonts.find(face);
    ASSERT_NE(at, std::string::npos) << fonts;
    // Only the face's own row, up to its line end, is searched for a "yes", so another font's row
    // cannot satisfy the check.
    EXPECT_NE(fonts.substr(at, fonts.find('\n', at) - at).find("yes"), std::string::npos) << fonts;
  }
  EXPECT_TRUE(orv::test::qpdf_check(file));
}

TEST_F(DocumentTest, a_failed_write_leaves_the_file_that_was_there) {
  const std::string file = path("kept.pdf");
  write_all(file, "old report");
  Document doc;
  doc.add_page();
  doc.set_font("Arial", "", 10);
  doc.cell(0, 10, "New", false, 1);
  // The target's folder does not exist. The same document is written successfully further down, so
  // neither this failure nor the missing image may leave it unusable.
  EXPECT_THROW(doc.output(path("missing/folder/x.pdf")), OSError);
  EXPECT_EQ(read_all(file), "old report");
  EXPECT_THROW(doc.image(path("missing.png"), std::nullopt, std::nullopt, 50), OSError);
  doc.output(file);
  // The opening bytes of a PDF show that the old text was replaced, not appended to.
  EXPECT_EQ(read_all(file).substr(0, 5), "%PDF-");
  EXPECT_EQ(pdf_page_count(file), 1);
}

TEST_F(DocumentTest, hostile_targets_fail_with_their_cause_and_links_are_written_through) {
  // Builds a new document for each target, since a document that has been written out cannot be
  // relied on for a second output.
  const test::Save save = [](const std::string& target) {
    Document doc;
    doc.add_page();
    doc.set_font("Arial", "", 10);
    doc.cell(0, 10, "New", false, 1);
    doc.output(target);
  };
  test::expect_refused_targets(save, "report.pdf", "Cannot write PDF file");
  test::expect_written_through_links(save, "report.pdf", [](const std::string& written) {
    EXPECT_EQ(pdf_page_count(written), 1);
    EXPECT_TRUE(orv::test::qpdf_check(written));
  });
}

TEST_F(DocumentTest, names_up_to_the_folders_limit_are_saved) {
  // Takes a way to save, the suffix the long names must end in, a check of the written file and
  // the start of the error message.
  test::expect_long_names_accepted(
      [](const std::string& target) {
        Document doc;
        doc.add_page();
        doc.set_font("Arial", "", 10);
        doc.cell(0, 10, "New", false, 1);
        doc.output(target);
      },
      ".pdf",
      [](const std::string& written) {
        EXPECT_EQ(pdf_page_count(written), 1);
        EXPECT_TRUE(orv::test::qpdf_check(written));
      },
      "Cannot write PDF file");
}

TEST_F(DocumentTest, images_flow_with_a_page_break_and_documents_build_on_workers) {
  // Twice as wide as high, so a width of 180 mm gives a height of 90 mm.
  QImage png(200, 100, QImage::Format_RGB32);
  png.fill(QColor(200, 30, 30));
  const std::string image = path("red.png");
  ASSERT_TRUE(png.save(QString::fromStdString(image)));
  // Two documents on two threads at once.
  std::vector<std::string> files = {path("w1.pdf"), path("w2.pdf")};
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes only its own element and the vector never moves,
  // so no lock is needed.
  std::vector<double> tops(2);
  for (std::size_t t = 0; t < 2; ++t) {
    // t is copied because the loop changes it while the thread runs; the rest is shared by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      Framed doc;
      doc.add_page();
      doc.set_y(200);
      doc.image(image, std::nullopt, std::nullopt, 180);  // 90 mm high: crosses 277, flows on
      tops[t] = doc.get_y();
      doc.output(files[t]);
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < 2; ++t) {
    // From y = 200 the image would end at 290 mm, past 277, so it moves whole to page 2, starts at
    // 25 mm below the header and leaves y at 115.
    EXPECT_DOUBLE_EQ(tops[t], 25 + 90);
    EXPECT_EQ(pdf_page_count(files[t]), 2);
    EXPECT_TRUE(orv::test::qpdf_check(files[t]));
    const auto r = orv::test::run_program("pdfimages", {"-list", QString::fromStdString(files[t])});
    // The row pdfimages prints for page 2: the picture is stored once there with its own 200 × 100
    // pixels, not resampled to the printed size. The blanks belong to the column layout.
    EXPECT_NE(r.out.find("   2     0 image     200   100  rgb"), std::string::npos) << r.out;
  }
}

// The blanks of `text` collapsed to single spaces.
std::string words_of(const std::string& text) {
  std::string out;
  for (char c : text) {
    // pdftotext ends each page with a form feed, which counts as a blank here.
    const char d = (c == '\n' || c == '\f') ? ' ' : c;
    // A blank is kept only after a non-blank character, so leading blanks vanish and a run shrinks
    // to one.
    if (d != ' ' || (!out.empty() && out.back() != ' ')) out += d;
  }
  return out;
}

TEST_F(DocumentTest, text_outside_latin1_reads_back_in_liberation_sans_or_dejavu_sans) {
  struct Case {
    const char* text;
    bool needs_dejavu;
  };
  // needs_dejavu is true when at least one character is lacking in Liberation Sans. The last text
  // holds a character above U+FFFF, which takes two UTF-16 units and would break code that handles
  // one unit at a time.
  const Case cases[] = {
      {"Ω = 3", false},
      {"Grüße: 5 µm · 2 × 3 ≤ 4 → ∑ Δp", false},
      {"Contour ∮ v·ds ⌘ ⟶ ☂", true},
      {"Trailing 😀 outside the plane", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc;
    doc.add_page();
    doc.set_font("Arial", "", 12);
    doc.cell(0, 10, c.text, false, 1);
    doc.set_font("Arial", "B", 12);
    // Takes the same text through the wrapping path and the bold face, as cell and multi_cell lay
    // text out separately.
    doc.multi_cell(0, 5, std::string("Bold: ") + c.text);
    const std::string file = path("unicode.pdf");
    doc.output(file);
    const std::string text = words_of(orv::test::pdf_text(file));
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Bold: ") + c.text), std::string::npos) << text;
    // None of the texts contains a question mark, so one in the output can only be a replaced
    // character.
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
    const std::string fonts = orv::test::pdf_fonts(file);
    // Checked both ways: the fallback font must be there when needed and absent when Liberation
    // Sans suffices.
    EXPECT_EQ(fonts.find("DejaVuSans") != std::string::npos, c.needs_dejavu) << fonts;
    EXPECT_NE(fonts.find("Identity-H"), std::string::npos) << fonts;
    EXPECT_TRUE(orv::test::qpdf_check(file));
  }
}

TEST_F(DocumentTest, a_character_no_font_has_is_named_and_nothing_is_written) {
  const std::string file = path("kept.pdf");
  write_all(file, "old report");
  {
    Document doc;
    // Naming the target early lets pages leave memory while the document is built, so the error
    // below strikes with output already under way.
    doc.write_to(file);
    doc.add_page();
    doc.set_font("Arial", "", 12);
    doc.cell(0, 10, "Fine so far", false, 1);
    try {
      doc.cell(0, 10, "Note: \u4e2d = 3", false, 1);
      // Reached only if the cell accepts the character; the test then fails instead of passing
      // silently.
      ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(),
                   "The character '\u4e2d' (U+4E2D) is in none of the document's fonts "
                   "(Liberation Sans, DejaVu Sans)");
    }
    // Measuring must refuse the character as drawing does, or a layout could be computed for text
    // that cannot be drawn.
    EXPECT_THROW((void)doc.get_string_width("\u4e2d"), ValueError);
  }
  EXPECT_EQ(read_all(file), "old report");
  // The document has been destroyed without output(), and the earlier file is the only one listed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(DocumentTest, fonts_are_embedded_as_subsets_that_render_composite_glyphs) {
  // Accented capitals are composite glyphs in Liberation Sans: their parts must come along.
  const auto ink = [&](const std::string& text) {
    Document doc;
    doc.add_page();
    doc.set_font("Arial", "", 60);
    doc.cell(0, 40, text, false, 1);
    const std::string file = path("ink.pdf");
    doc.output(file);
    std::string fonts = orv::test::pdf_fonts(file);
    // The plus sign ends the tag that a PDF puts before the name of a subset font.
    EXPECT_NE(fonts.find("+LiberationSans-Regular"), std::string::npos) << fonts;
    // Three adjacent columns of pdffonts: embedded, subset, and with a map back to Unicode.
    EXPECT_NE(fonts.find("yes yes yes"), std::string::npos) << fonts;
    // Too small for the complete font, so only the glyphs in use can be inside.
    EXPECT_LT(QFileInfo(QString::fromStdString(file)).size(), 30000);
    EXPECT_TRUE(orv::test::qpdf_check(file));
    // With -singlefile the picture is named ink.png, without a page number; 30 dpi keeps it small.
    const auto r = orv::test::run_program(
        "pdftoppm", {"-r", "30", "-png", "-singlefile", QString::fromStdString(file),
                     QString::fromStdString(path("ink"))});
    EXPECT_EQ(r.status, 0);
    const QImage page(QString::fromStdString(path("ink.png")));
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    return dark;
  };
  // Both strings have the same base letters, so the accents alone make the difference; a lost base
  // or accent lowers the second count.
  const int plain = ink("AEIOU"), accented = ink("ÅÉÎÖÙ");
  EXPECT_GT(plain, 200);
  EXPECT_GT(accented, plain + 20);
}

TEST_F(DocumentTest, the_page_total_is_centred_on_the_final_text) {
  Framed doc;
  doc.alias_nb_pages();
  doc.add_page();
  doc.set_font("Arial", "", 10);
  // Eleven more pages make twelve. An odd p adds a landscape page, and that page has the even
  // number p + 1.
  for (int p = 1; p < 12; ++p) doc.add_page(p % 2 ? 'L' : 'P');
  const std::string file = path("footer.pdf");
  doc.output(file);
  const auto words = orv::test::pdf_words(file);
  int seen = 0;
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    if (words[k].text != "Page") continue;
    // pdftotext splits at blanks, so the word after "Page" is the whole "3/12".
    const orv::test::Word& number = words[k + 1];
    SCOPED_TRACE(number.text);
    const int page = words[k].page;
    EXPECT_EQ(number.text, fmt::format("{}/12", page));
    const double width_pt = (page % 2 == 0 ? 297.0 : 210.0) * 72 / 25.4;
    // From the left edge of "Page" to the right edge of the number, the middle must be the middle
    // of the page. Centring on the width of "{nb}" instead of "12" would shift it.
    EXPECT_NEAR((words[k].x_min + number.x_max) / 2, width_pt / 2, 0.5);
    ++seen;
  }
  // Guards the loop: if no footer were found, none of its checks would have run.
  EXPECT_EQ(seen, 12);
}

TEST_F(DocumentTest, pages_go_to_a_file_beside_the_target_as_they_are_made) {
  const std::string file = path("long.pdf");
  write_all(file, "old report");
  // Nine cells of 20 mm stay within the 190 mm text width, so each pass makes one 6 mm row and 42
  // of them fill a page.
  const auto fill = [](Document& doc, int rows) {
    for (int i = 0; i < rows; ++i) {
      for (int c = 0; c < 9; ++c) doc.cell(20, 6, fmt::format("{}.{:03d}", i, c), true, 0, 'R');
      doc.ln();
    }
  };
  const auto entries = [&] { return QDir(dir.path()).entryList(QDir::Files).size(); };
  {
    // Given up part-way: the old file stays and nothing is left beside it.
    Framed doc;
    doc.write_to(file);
    doc.add_page();
    doc.set_font("Arial", "", 8);
    // About twelve pages, enough for output to have begun before the document is abandoned.
    fill(doc, 500);
  }
  EXPECT_EQ(entries(), 1);
  EXPECT_EQ(read_all(file), "old report");

  Framed doc;
  doc.alias_nb_pages();
  doc.write_to(file);
  doc.add_page();
  doc.set_font("Arial", "", 8);
  fill(doc, 2000);
  // Measured only after the first 2000 rows, so that fonts and buffers which are set up once do
  // not count as growth.
  orv::test::reset_peak_allocation();
  const std::size_t before = orv::test::allocated_bytes();
  fill(doc, 20000);  // about 480 pages
  // The peak, not the final level, so memory taken and released in between counts as well.
  const std::size_t held = orv::test::peak_allocated_bytes() - before;
  EXPECT_LT(held, 1'000'000u) << "memory grows with the pages written";
  // Hundreds of pages are already made, yet the target keeps its old content until output() puts
  // the new file in its place.
  EXPECT_EQ(read_all(file), "old report");
  doc.output(file);
  EXPECT_EQ(entries(), 1);
  const int pages = pdf_page_count(file);
  EXPECT_EQ(pages, doc.page_no());
  // 22000 rows at 42 a page come to 524 pages.
  EXPECT_GT(pages, 480);
  EXPECT_TRUE(orv::test::qpdf_check(file));
  // Pages were made long before the total was known, and the placeholder must still be resolved.
  EXPECT_NE(orv::test::pdf_text(file, pages, pages).find(fmt::format("Page {}/{}", pages, pages)),
            std::string::npos);
  // The document is finished by its first output and refuses another.
  EXPECT_THROW(doc.output(file), RuntimeError);
}

}  // namespace
}  // namespace orv::pdf
