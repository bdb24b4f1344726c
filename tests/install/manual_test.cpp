// The user manual in the program folder, and manual_builder on small fixtures.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>

#include "install/manual_checks.h"

namespace orv::test {
namespace {

// Tests the PDF manual in two ways. The user_manual tests open the finished PDF at kManual and
// hold it against the Markdown chapters in assets/manual: headings, page size, fonts and pictures.
// The manual_builder tests start the builder as a separate process through build(), feed it small
// sources and judge exit status, error text, PDF and depfile. Their output goes to a QTemporaryDir
// that is removed with the test, so no test depends on the output of another.
const std::string kManual = ORV_PROGRAM_DIR "/UserManual.pdf";

TEST(user_manual, lists_every_chapter_and_section_on_its_page) {
  const auto headings = manual_headings(ORV_SOURCE_DIR "/assets/manual");
  // A chapter added to or dropped from the sources needs this count changed too.
  ASSERT_EQ(chapter_titles(headings).size(), 13u);
  expect_contents_pages_right(kManual, headings);
  EXPECT_NE(pdf_text(kManual, 1, 1).find("Orvalis User Manual"), std::string::npos);
  EXPECT_NE(pdf_text(kManual, 1, 1).find("Version " ORV_PROJECT_VERSION), std::string::npos);
}

TEST(user_manual, is_a4_with_embedded_liberation_sans_and_titled) {
  const int pages = pdf_page_count(kManual);
  expect_all_pages_a4(kManual, pages);
  expect_fonts_embedded(kManual, {"LiberationSans", "LiberationSans-Bold"});
  // The title check below matches the column padding of pdfinfo's output, so the run of spaces
  // after the colon has to stay as it is.
  const orv::test::Run info = run_program("pdfinfo", {QString::fromStdString(kManual)});
  EXPECT_NE(info.out.find("Title:           Orvalis User Manual"), std::string::npos) << info.out;
  EXPECT_TRUE(qpdf_check(kManual));
  // The footer counts every page.
  const std::string last = pdf_text(kManual, pages, pages);
  EXPECT_NE(last.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)),
            std::string::npos);
}

TEST(user_manual, renders_every_page_with_its_pictures) {
  const int pages = pdf_page_count(kManual);
  const auto rendered = render_pages(kManual, 30);
  // Stops here on a mismatch, because the loop below indexes rendered by page number.
  ASSERT_EQ(static_cast<int>(rendered.size()), pages);
  for (int n = 1; n <= pages; ++n) {
    SCOPED_TRACE(n);
    EXPECT_GT(pixel_share(rendered[n - 1], ink), 0.001) << "blank page";
  }
  // Every picture the chapters name is in the PDF, and its page shows more than text.
  std::set<QString> pictures;
  // Captures the target of a Markdown image: ![Shot](images/x.png) gives images/x.png.
  const QRegularExpression ref(R"(!\[[^\]]*\]\(([^)]+)\))");
  const QDir dir(ORV_SOURCE_DIR "/assets/manual");
  for (const QString& name : dir.entryList({"[0-9][0-9]-*.md"}, QDir::Files)) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // A set counts a picture named in several places once. The PDF may hold more image entries
    // than that, hence the "at least" in the check below.
    for (auto it = ref.globalMatch(text); it.hasNext();) pictures.insert(it.next().captured(1));
  }
  const auto with_images = image_pages(kManual);
  EXPECT_GE(with_images.size(), pictures.size());
  for (int n : with_images) {
    SCOPED_TRACE(n);
    // Asks for twenty times the ink of the blank-page check. A page number outside the rendered
    // range makes at() throw, which fails the test instead of reading past the vector.
    EXPECT_GT(pixel_share(rendered.at(n - 1), ink), 0.02);
  }
}

// --- manual_builder ---

// In the sanitizer build the builder runs without leak detection, as it does at build time
// (see tools/manual/CMakeLists.txt).
Ran build(const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Appended, so options already set by the caller stay in force. With the variable unset the
  // value becomes ":detect_leaks=0", where the colon is only a separator.
  env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
  return run_capture(ORV_MANUAL_BUILDER, args, env);
}

// Creates missing parent folders first. ASSERT_TRUE leaves only this helper, so after a failed
// open the failure is recorded but the calling test goes on. The file is flushed and closed on
// return, before a builder run can read it.
void write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

TEST(manual_builder, builds_the_fixture_with_contents_pictures_and_depfile) {
  QTemporaryDir out;
  const QString fixture = ORV_MANUAL_FIXTURE;
  const QString pdf = out.filePath("Manual.pdf"), dep = out.filePath("Manual.pdf.d");
  const Ran r = build({"--output", pdf, "--depfile", dep, "--version", "7.8.9",
                       fixture + "/01-first-steps.md", fixture + "/02-working-with-results.md"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = pdf.toStdString();
  const auto headings = manual_headings(fixture);
  ASSERT_EQ(headings.size(), 10u);
  expect_contents_pages_right(path, headings);
  // The fixture has italic and monospaced text as well, so it needs two fonts more than the check
  // on the real manual asks for.
  expect_fonts_embedded(
      path, {"LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic", "LiberationMono"});
  expect_all_pages_a4(path, pdf_page_count(path));
  const std::string text = pdf_text(path);
  for (const char* expected : {"Version 7.8.9", "Checking the inputs", "Compressor pressure ratio",
                               "The main window after start-up", "100_000"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;

  // The wide orange picture is drawn across the text width on the last page.
  const auto rendered = render_pages(path, 40);
  ASSERT_FALSE(rendered.empty());
  // Counts pixels that are bright in red and clearly less blue. White paper and grey or black text
  // have red equal to blue, a difference of 0, and do not count; a colour such as (230, 120, 30)
  // does, with 200.
  const double orange = pixel_share(
      rendered.back(), [](const QColor& c) { return c.red() - c.blue() > 60 && c.red() > 150; });
  EXPECT_GT(orange, 0.10);
  EXPECT_LT(orange, 0.30);  // scaled down to the text width, not beyond the page

  QFile d(dep);
  ASSERT_TRUE(d.open(QIODevice::ReadOnly));
  const std::string deps = d.readAll().toStdString();
  // rfind with position 0 can match only at the start, so this means "begins with": the rule's
  // target has to be the PDF path as it was passed to --output.
  EXPECT_EQ(deps.rfind(path + ":", 0), 0u) << deps;
  // The pictures are not on the command line; the builder has to find them in the chapters.
  // Without them in the depfile, a changed picture would not cause a rebuild.
  for (const char* input : {"/01-first-steps.md", "/02-working-with-results.md",
                            "/images/window.png", "/images/wide.png"})
    EXPECT_NE(deps.find(fixture.toStdString() + input), std::string::npos) << input;
}

TEST(manual_builder, refuses_bad_sources_naming_the_file_and_writing_nothing) {
  const QByteArray good = "# Good\n\nText.\n";
  struct Case {
    const char* name;
    QByteArray chapter;  // written as chapter.md
    QByteArray image;    // written as images/x.png when not empty
    // Relative to the case's temporary folder; the check looks for the full path in the error
    // text.
    const char* named;   // the file the message must name
  };
  const Case cases[] = {
      {"missing image", "# Title\n\n![Shot](images/none.png)\n", "", "images/none.png"},
      {"unreadable image", "# Title\n\n![Shot](images/x.png)\n", "not a png", "images/x.png"},
      {"missing chapter", "", "", "absent.md"},
      {"second-level first line", "## Title\n\nText.\n", "", "chapter.md"},
      {"setext title", "Title\n=====\n\nText.\n", "", "chapter.md"},
      {"blank first line", "\n# Title\n\nText.\n", "", "chapter.md"},
      {"hash without space", "#Title\n\nText.\n", "", "chapter.md"},
      {"empty title", "# \n\nText.\n", "", "chapter.md"},
      {"two titles", "# Title\n\nText.\n\n# Another\n\nMore.\n", "", "chapter.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    // A valid chapter comes first in each run, so the builder has to get past it and then name the
    // bad file, not just the first one.
    write(dir.filePath("00-good.md"), good);
    QString chapter = dir.filePath("absent.md");
    // An empty chapter text means that no file is written, and the builder gets the path of
    // absent.md, which does not exist.
    if (!c.chapter.isEmpty()) {
      chapter = dir.filePath("chapter.md");
      write(chapter, c.chapter);
    }
    if (!c.image.isEmpty()) write(dir.filePath("images/x.png"), c.image);
    const QString pdf = dir.filePath("out/Manual.pdf"), dep = dir.filePath("out/Manual.pdf.d");
    // The output folder exists beforehand, so a refusal cannot be put down to a missing folder.
    QDir().mkpath(dir.filePath("out"));
    const Ran r = build({"--output", pdf, "--depfile", dep, dir.filePath("00-good.md"), chapter});
    // Exactly 1, not just non-zero, so that a crash does not pass for an orderly refusal.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.filePath(c.named).toStdString()), std::string::npos) << r.err;
    // Hidden is included so that temporary files with a leading dot are found too.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "left behind";
  }
}

TEST(manual_builder, failure_keeps_an_earlier_manual_as_it_was) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath("Manual.pdf");
  // Plain text is enough here, since only the bytes are compared after the failed run.
  write(pdf, "earlier manual");
  write(dir.filePath("01-bad.md"), "Not a title\n");
  EXPECT_EQ(build({"--output", pdf, dir.filePath("01-bad.md")}).status, 1);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "earlier manual");
}

TEST(manual_builder, keeps_every_table_row_whole_on_one_page_and_in_order) {
  QTemporaryDir dir;
  // Rows of two and three lines, so that page ends fall inside rows at several offsets.
  // Long keys in a narrow column stay whole.
  QByteArray chapter =
      "# Tables\n\nA long input table.\n\n| Label | Unit | Default | Key | Meaning |\n"
      "|---|---|---|---|---|\n";
  for (int n = 0; n < 90; ++n) {
    // Every third row gets 40 words and the others 22, which varies the row height. The markers
    // around them, such as r7a and r7z, show where row 7 begins and ends.
    const QByteArray words = QByteArray("word ").repeated(n % 3 == 0 ? 40 : 22);
    chapter += "| Field " + QByteArray::number(n) +
               " with a rather long label text: | J/(kg·K) | 43e6 | `max_area_ratio_mod_factor_" +
               QByteArray::number(n) + "` | r" + QByteArray::number(n) + "a " + words + "r" +
               QByteArray::number(n) + "z |\n";
  }
  write(dir.filePath("01-tables.md"), chapter);
  const QString pdf = dir.filePath("Manual.pdf");
  const Ran r = build({"--output", pdf, dir.filePath("01-tables.md")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = pdf.toStdString();
  const int pages = pdf_page_count(path);
  // Fewer pages would mean too few page breaks for the checks below to prove anything.
  ASSERT_GE(pages, 5);
  std::vector<std::string> text;
  for (int p = 1; p <= pages; ++p) text.push_back(pdf_text(path, p, p));
  // Returns the 0-based page of each occurrence, so a marker found twice on one page gives that
  // page twice, and a marker broken across lines gives nothing.
  const auto page_of = [&](const std::string& marker) {
    std::vector<int> found;
    for (int p = 0; p < pages; ++p)
      for (std::size_t at = text[p].find(marker); at != std::string::npos;
           at = text[p].find(marker, at + 1)) {
        const char next = at + marker.size() < text[p].size() ? text[p][at + marker.size()] : ' ';
        // Skips matches that go on with another digit: the key ending in _1 is also the beginning
        // of those ending in _10 to _19. The cast is needed because isdigit is undefined for
        // negative char values, which UTF-8 text can contain.
        if (!std::isdigit(static_cast<unsigned char>(next))) found.push_back(p);
      }
    return found;
  };
  int last_page = 0;
  for (int n = 0; n < 90; ++n) {
    SCOPED_TRACE(n);
    const auto start = page_of("r" + std::to_string(n) + "a");
    const auto end = page_of("r" + std::to_string(n) + "z");
    ASSERT_EQ(start.size(), 1u) << "each row once";
    // Comparing whole vectors asks for exactly one unbroken key, on the page where its row starts.
    EXPECT_EQ(page_of("max_area_ratio_mod_factor_" + std::to_string(n)), start) << "key split";
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(start[0], end[0]) << "row cut by a page break";
    EXPECT_GE(start[0], last_page) << "rows in order";
    last_page = start[0];
    // Every page that holds rows shows the header.
    EXPECT_NE(text[start[0]].find("Meaning"), std::string::npos);
  }
}

}  // namespace
}  // namespace orv::test
