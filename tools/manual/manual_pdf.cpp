// The user manual's PDF: Markdown chapters laid out by QTextDocument, painted on a QPdfWriter.
#include "manual_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <set>

#include "core/error.h"

namespace orv::manual_pdf {
namespace {

// --- Page geometry [mm] and type ---
constexpr int kResolution = 600;  // PDF device units per inch
constexpr double kPageW = 210, kPageH = 297;
constexpr double kMarginL = 20, kMarginR = 20, kMarginTop = 25, kMarginBottom = 22;
constexpr double kHeaderBase = 15;  // baseline of the running header, from the top
// The footer's baseline lies in the bottom margin, which starts at 275 mm (297 - 22), and the
// header's baseline at 15 mm and its rule at 17 mm stay above the body's top at 25 mm. A change of
// margins has to keep both outside the body.
constexpr double kFooterBase = 284;
const QString kFamily = QStringLiteral("Liberation Sans");
const QString kMonoFamily = QStringLiteral("Liberation Mono");
constexpr double kBodyPt = 10.5;
const QColor kHeadingColour(0x1f, 0x3a, 0x5f);
const QColor kRuleColour(0x9a, 0xa5, 0xb1);
const QColor kTableHeaderFill(0xe6, 0xeb, 0xf1);
const QColor kCodeFill(0xf2, 0xf2, 0xf2);

// The body is 210 - 20 - 20 = 170 mm wide and 297 - 25 - 22 = 250 mm high. These two sizes set the
// page size of each chapter's layout, the limits for images and the clip when painting, so they
// must follow the margins.
constexpr double kBodyW = kPageW - kMarginL - kMarginR;
constexpr double kBodyH = kPageH - kMarginTop - kMarginBottom;

// Device units of the writer.
double dev(double mm) { return mm / 25.4 * kResolution; }
// The 96-dpi units of QTextDocument formats (margins, padding, image sizes), which the layout
// scales to the device.
double css(double mm) { return mm / 25.4 * 96; }

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

QFont font(double pt, bool bold = false, bool italic = false) {
  QFont f(kFamily);
  f.setPointSizeF(pt);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

// A chapter on its way from Markdown to the PDF. load_chapter fills the path, title and document;
// build_manual sets `pages` after the last layout change, and `first_page` once the length of the
// contents is known.
struct Chapter {
  std::string path;
  QString title;
  std::unique_ptr<QTextDocument> doc;
  int first_page = 0;  // 1-based page of the whole PDF
  int pages = 0;
};

// --- Reading a chapter ---

// The block's fragments, taken before any of them is changed.
std::vector<QTextFragment> fragments(const QTextBlock& b) {
  std::vector<QTextFragment> out;
  // A change of character format can split or join the fragments of a block, which would upset an
  // iterator still walking them, hence the copy into a list first.
  for (auto it = b.begin(); !it.atEnd(); ++it) out.push_back(it.fragment());
  return out;
}

// A cursor that selects exactly the fragment's characters. It goes by position and length, which
// stay right while only formats change, as those leave the text as it is.
QTextCursor select(QTextDocument& doc, const QTextFragment& f) {
  QTextCursor c(&doc);
  c.setPosition(f.position());
  c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
  return c;
}

QString read_chapter_text(const std::string& path) {
  QFile f(q(path));
  if (!f.open(QIODevice::ReadOnly))
    throw FileNotFoundError(path + ": cannot read chapter: " + s(f.errorString()));
  QString text = QString::fromUtf8(f.readAll());
  // A leading byte order mark would sit before the "#" and make the title check below refuse a
  // good chapter.
  if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
  const QString first = text.section('\n', 0, 0).trimmed();
  if (!first.startsWith(QStringLiteral("# ")) || first.mid(2).trimmed().isEmpty())
    throw ValueError(path + ": the first line must be the chapter title \"# Title\"");
  return text;
}

// Sets size, weight, colour and margins of the headings by level. Both tables are indexed by the
// level itself, 1 to 6, so entry 0 is only a filler: a level 2 heading gets 15 pt and 7 mm above
// it.
void style_headings(QTextDocument& doc) {
  static const double kPt[] = {0, 22, 15, 12.5, 11, 10.5, 10.5};
  static const double kTop[] = {0, 0, 7, 5, 4, 3, 3};
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const int level = b.blockFormat().headingLevel();
    if (level < 1 || level > 6) continue;
    QTextCursor c(b);
    QTextBlockFormat bf = b.blockFormat();
    bf.setTopMargin(css(kTop[level]));
    bf.setBottomMargin(css(level == 1 ? 6 : 2.5));
    c.setBlockFormat(bf);
    for (const QTextFragment& f : fragments(b)) {
      QTextCharFormat cf = f.charFormat();
      // The Markdown import gives headings a relative size step, which Qt applies on top of the
      // point size. It has to go for the size set next to be the real one.
      cf.clearProperty(QTextFormat::FontSizeAdjustment);
      cf.setFontPointSize(kPt[level]);
      cf.setFontWeight(QFont::Bold);
      cf.setForeground(kHeadingColour);
      // setCharFormat replaces the whole format, so `cf` starts as a copy of the fragment's own;
      // italics and links in a heading survive that way.
      select(doc, f).setCharFormat(cf);
    }
  }
}

// Gives paragraphs their spacing and code its background and font. Headings keep the margins from
// style_headings, and list items get no extra space below, so lists stay tight.
void style_text(QTextDocument& doc) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextCursor c(b);
    QTextBlockFormat bf = b.blockFormat();
    const bool code_block = bf.hasProperty(QTextFormat::BlockCodeFence) ||
                            bf.hasProperty(QTextFormat::BlockCodeLanguage);
    if (bf.headingLevel() == 0) {
      if (!b.textList()) bf.setBottomMargin(css(2.2));
      if (code_block) {
        bf.setBackground(kCodeFill);
        bf.setLeftMargin(css(3));
      }
      c.setBlockFormat(bf);
    }
    // Code spans and code blocks in Liberation Mono.
    for (const QTextFragment& f : fragments(b)) {
      if (!code_block && !f.charFormat().fontFixedPitch()) continue;
      QTextCharFormat cf;
      cf.setFontFamilies({kMonoFamily});
      cf.setFontPointSize(kBodyPt * 0.9);
      // Merged rather than set, so that only family and size change (10.5 * 0.9 = 9.45 pt) and a
      // bold or coloured fragment stays so.
      select(doc, f).mergeCharFormat(cf);
    }
  }
}

// Gives a table its rules, padding, full text width and a shaded bold header row. It starts from
// the table's present format and so keeps properties it doesn't name; split_table_before relies on
// this for the page break it has set.
void style_table(QTextTable* t) {
  QTextTableFormat tf = t->format();
  tf.setBorder(css(0.25));
  tf.setBorderBrush(kRuleColour);
  tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  tf.setBorderCollapse(false);
  tf.setCellSpacing(0);
  tf.setCellPadding(css(1.4));
  tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  tf.setHeaderRowCount(1);
  tf.setTopMargin(css(1.5));
  tf.setBottomMargin(css(3));
  t->setFormat(tf);
  for (int col = 0; col < t->columns(); ++col) {
    QTextTableCell cell = t->cellAt(0, col);
    QTextTableCellFormat cellf = cell.format().toTableCellFormat();
    cellf.setBackground(kTableHeaderFill);
    cell.setFormat(cellf);
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.mergeCharFormat(bold);
  }
  // style_text has put 2.2 mm below the paragraphs in the cells as well. Taking it away here
  // leaves the cell padding as the space under the text, which is why tables are styled after
  // text.
  for (int row = 0; row < t->rows(); ++row)
    for (int col = 0; col < t->columns(); ++col) {
      QTextCursor c = t->cellAt(row, col).firstCursorPosition();
      QTextBlockFormat bf = c.blockFormat();
      bf.setBottomMargin(0);
      c.setBlockFormat(bf);
    }
}

void style_tables(QTextFrame* frame) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* t = qobject_cast<QTextTable*>(child)) style_table(t);
    style_tables(child);
  }
}

// Loads every image of the chapter as a resource of its document, sized to its pixels at 96 dpi
// but never wider than the text or taller than most of a page; a picture alone on its line is
// centred with its caption under it.
void resolve_images(Chapter& ch, std::vector<std::string>& inputs) {
  QTextDocument& doc = *ch.doc;
  // Image names in the Markdown are resolved against the chapter's own folder, not the working
  // directory.
  const QDir dir = QFileInfo(q(ch.path)).absoluteDir();
  struct Found {
    int pos;
    QTextImageFormat format;
    bool alone;
    QTextBlock block;
  };
  // All pictures are collected before anything changes. Equal neighbouring images can share one
  // fragment, so each character of an image fragment counts as a picture of its own.
  std::vector<Found> found;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        for (int i = 0; i < it.fragment().length(); ++i)
          found.push_back({it.fragment().position() + i, it.fragment().charFormat().toImageFormat(),
                           b.text().trimmed() == QString(QChar::ObjectReplacementCharacter), b});
  // Last first, so that inserted captions leave earlier positions as they were.
  for (auto f = found.rbegin(); f != found.rend(); ++f) {
    const QString name = f->format.name();
    const QString path = QDir::cleanPath(dir.filePath(name));
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
      throw FileNotFoundError(s(path) + ": cannot read image (in " + ch.path +
                              "): " + s(reader.errorString()));
    inputs.push_back(s(path));
    // The resource is filed under the name as written in the Markdown, since that is what the
    // layout asks the document for; the resolved path would not be found.
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    double w = image.width(), h = image.height();
    // The limits are 170 mm, or about 642.5 units, across and 200 mm, or about 755.9 units, down.
    // An image of 1285 x 900 pixels gives min(1, 0.5, 0.84) = 0.5 and is shown at about 642.5 x
    // 450; the 1.0 keeps small images from growing.
    const double scale = std::min({1.0, css(kBodyW) / w, css(kBodyH * 0.8) / h});
    QTextImageFormat sized = f->format;
    sized.setWidth(w * scale);
    sized.setHeight(h * scale);
    QTextCursor c(&doc);
    c.setPosition(f->pos);
    c.setPosition(f->pos + 1, QTextCursor::KeepAnchor);
    c.setCharFormat(sized);
    // Pictures within a line of text or in a list item are only sized; centring or a caption would
    // break up the text around them.
    if (!f->alone || f->block.textList()) continue;
    QTextBlockFormat bf = f->block.blockFormat();
    bf.setAlignment(Qt::AlignHCenter);
    bf.setTopMargin(css(2));
    bf.setBottomMargin(css(1));
    QTextCursor(f->block).setBlockFormat(bf);
    const QString caption = f->format.property(QTextFormat::ImageAltText).toString().trimmed();
    if (caption.isEmpty()) continue;
    // The caption comes from the image's alt text and becomes a new block right behind the
    // picture. Its centred alignment is also what keep_with_next looks for to hold the two
    // together.
    QTextCursor end(f->block);
    end.movePosition(QTextCursor::EndOfBlock);
    QTextBlockFormat capf;
    capf.setAlignment(Qt::AlignHCenter);
    capf.setBottomMargin(css(4));
    QTextCharFormat capc;
    capc.setFont(font(kBodyPt * 0.88, false, true));
    capc.setForeground(QColor(0x44, 0x44, 0x44));
    end.insertBlock(capf, capc);
    end.insertText(caption);
  }
  // The loop ran backwards and added the images last first. Turning round just the entries it
  // added puts them in document order, after the chapter's own path.
  std::reverse(inputs.end() - static_cast<std::ptrdiff_t>(found.size()), inputs.end());
}

// Builds one laid-out chapter: checks and parses the text, then styles it. It adds the chapter and
// its images to `inputs`, and throws when a file can't be read or the title rule is broken. The
// device must outlive the document, whose layout measures with it.
Chapter load_chapter(const std::string& path, QPaintDevice* device,
                     std::vector<std::string>& inputs) {
  Chapter ch;
  ch.path = path;
  const QString text = read_chapter_text(path);
  inputs.push_back(path);
  ch.doc = std::make_unique<QTextDocument>();
  QTextDocument& doc = *ch.doc;
  // The layout measures with the PDF writer's resolution, so its lengths are the same 600 dpi
  // units that dev() gives and painting needs no scaling.
  doc.documentLayout()->setPaintDevice(device);
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font(kBodyPt));
  // Lines break between words only, so that table columns are at least as wide as their
  // longest word (a key or a number is never split across lines).
  QTextOption wrap = doc.defaultTextOption();
  wrap.setWrapMode(QTextOption::WordWrap);
  doc.setDefaultTextOption(wrap);
  doc.setIndentWidth(css(6));
  // With no document margin, one page of the layout is exactly the body area of one PDF page.
  // page_of and paint_chapter_pages both count on that.
  doc.setPageSize(QSizeF(dev(kBodyW), dev(kBodyH)));
  doc.setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                        QTextDocument::MarkdownNoHTML));
  // read_chapter_text has seen only the raw first line. Counting parsed blocks also finds a title
  // underlined with "=", and isn't misled by a "# " line inside a code block.
  int titles = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (b.blockFormat().headingLevel() == 1) ++titles;
  if (titles != 1 || doc.begin().blockFormat().headingLevel() != 1)
    throw ValueError(path + ": a chapter holds one \"# Title\", on its first line");
  ch.title = doc.begin().text().trimmed();
  // One edit block: the layout runs once, at its end, rather than after every change.
  QTextCursor edit(&doc);
  edit.beginEditBlock();
  // The order matters: style_text sets the bottom margin of ordinary paragraphs, so the tables'
  // zero margins and the images' and captions' own margins have to come after it.
  style_headings(doc);
  style_text(doc);
  style_tables(doc.rootFrame());
  resolve_images(ch, inputs);
  edit.endEditBlock();
  return ch;
}

// --- Layout ---

// Page of the block's first line, 0-based within its document; blocks in table cells count
// from the top of the document too.
int page_of(const QTextBlock& b) {
  const QTextDocument* doc = b.document();
  // The first line can lie below the top of its block, so its offset is added before dividing by
  // the page height. The tiny addend keeps a line that starts exactly on a page boundary from
  // being rounded down to the page before.
  const double top = doc->documentLayout()->blockBoundingRect(b).top();
  const QTextLayout* l = b.layout();
  const double y = top + (l->lineCount() > 0 ? l->lineAt(0).y() : 0);
  return static_cast<int>(std::floor(y / doc->pageSize().height() + 1e-9));
}

QTextDocumentFragment cell_content(const QTextTableCell& cell) {
  QTextCursor c = cell.firstCursorPosition();
  c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return c.selection();
}

// Moves rows `row`.. of `t` into a table of their own that starts the next page under a copy
// of the header row (the layout would otherwise cut a tall row between its lines).
void split_table_before(QTextDocument& doc, QTextTable* t, int row) {
  const int rows = t->rows(), columns = t->columns();
  std::vector<QTextDocumentFragment> cells;
  for (int r = 0; r < rows; ++r) {
    // Copies the header and the rows that move. With 10 rows and `row` 6 these are row 0 and rows
    // 6 to 9, which fill a new table of 10 - 6 + 1 = 5 rows; the old one keeps rows 0 to 5.
    if (r != 0 && r < row) continue;
    for (int col = 0; col < columns; ++col) cells.push_back(cell_content(t->cellAt(r, col)));
  }
  QTextTableFormat tf = t->format();
  tf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  QTextCursor at(&doc);
  // The first position behind the table. The new table goes in there before the old rows are
  // removed, so this position is still right when it is used.
  at.setPosition(t->lastPosition() + 1);
  at.beginEditBlock();
  QTextTable* rest = at.insertTable(rows - row + 1, columns, tf);
  for (int r = 0; r < rest->rows(); ++r)
    for (int col = 0; col < columns; ++col)
      rest->cellAt(r, col).firstCursorPosition().insertFragment(
          cells[static_cast<std::size_t>(r * columns + col)]);
  // The fragments carry the cells' contents but not the cells' own formats, so the header fill and
  // zero margins are applied again.
  style_table(rest);
  t->removeRows(row, rows - row);
  at.endEditBlock();
}

// Row `row` of `t` is cut by a page break: moves it to the next page and returns the position
// from which the layout has changed. The first body row takes its header row (and the heading
// just above the table) along.
int keep_row_whole(QTextDocument& doc, QTextTable* t, int row) {
  // The character just before the table's first position belongs to the block in front of the
  // table, which is how a heading right above it is found. The break then goes on that heading,
  // and the table follows it.
  const int table_at = t->firstPosition();
  const QTextBlock before = doc.findBlock(table_at - 1);
  if (row == 1 && before.isValid() && before.blockFormat().headingLevel() > 1) {
    QTextBlockFormat bf = before.blockFormat();
    bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(before).setBlockFormat(bf);
    return before.position();
  }
  if (row == 1) {
    QTextTableFormat tf = t->format();
    tf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    t->setFormat(tf);
  } else {
    split_table_before(doc, t, row);
  }
  return table_at;
}

// Compares the page of the row's highest cell top with that of its lowest cell bottom. With pages
// 1000 high, a row from 900 to 1040 is cut; one from 900 to 1000 is not, because the small
// subtraction keeps an end exactly on the boundary on the first page.
bool cut_by_page_break(const QTextTable* t, int row, double page_h) {
  const QAbstractTextDocumentLayout* layout = t->document()->documentLayout();
  double top = std::numeric_limits<double>::max(), bottom = 0;
  for (int col = 0; col < t->columns(); ++col) {
    const QTextTableCell cell = t->cellAt(row, col);
    top = std::min(top, layout->blockBoundingRect(cell.firstCursorPosition().block()).top());
    bottom =
        std::max(bottom, layout->blockBoundingRect(cell.lastCursorPosition().block()).bottom());
  }
  return std::floor(top / page_h) != std::floor((bottom - 1e-6) / page_h);
}

// A heading, and a picture with its caption, start the next page rather than end this one
// alone; a table row is never cut by a page break. One walk through the document: after each
// move it goes on from where the layout changed.
void keep_with_next(QTextDocument& doc) {
  const double page_h = doc.pageSize().height();
  int from = 0;
  for (bool moved = true; moved;) {
    moved = false;
    // The last block is left out, having nothing after it to stay with. After a move the walk
    // starts again from a position, since blocks held from before the change can't be relied on.
    for (QTextBlock b = doc.findBlock(from); b.isValid() && b.next().isValid(); b = b.next()) {
      const QTextBlockFormat bf = b.blockFormat();
      // Blocks that already start a page are passed over, so a heading just moved is not moved
      // again when the walk resumes at it.
      if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) continue;
      auto* table = qobject_cast<QTextTable*>(QTextCursor(b).currentFrame());
      if (table) {
        const QTextTableCell cell = table->cellAt(b.position());
        // Each body row is examined once, at the first block of its first cell. The header row is
        // left out, as it moves with row 1.
        if (cell.row() < 1 || cell.column() != 0 || cell.firstCursorPosition().block() != b ||
            !cut_by_page_break(table, cell.row(), page_h))
          continue;
        from = keep_row_whole(doc, table, cell.row());
        moved = true;
        break;
      }
      // The chapter title is not included, because it already opens the chapter's first page.
      const bool heading = bf.headingLevel() > 1;
      const bool picture = b.text() == QString(QChar::ObjectReplacementCharacter) &&
                           b.next().blockFormat().alignment() == Qt::AlignHCenter;
      if ((!heading && !picture) || page_of(b.next()) <= page_of(b)) continue;
      QTextBlockFormat moved_bf = bf;
      moved_bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
      QTextCursor(b).setBlockFormat(moved_bf);
      from = b.position();
      moved = true;
      break;
    }
  }
}

struct ContentsLine {
  int level;
  QString title;
  // Counted from 0 within the chapter at first; build_manual adds the chapter's first page to make
  // it the printed number.
  int page;
};

void paint_footer(QPainter& p, int page, int total) {
  p.setFont(font(8.5));
  p.setPen(QColor(0x55, 0x55, 0x55));
  const QString text = QStringLiteral("Page %1 of %2").arg(page).arg(total);
  const QFontMetricsF fm(p.font(), p.device());
  p.drawText(QPointF(dev(kPageW / 2) - fm.horizontalAdvance(text) / 2, dev(kFooterBase)), text);
}

void paint_header(QPainter& p, const QString& left) {
  p.setFont(font(8.5));
  p.setPen(QColor(0x55, 0x55, 0x55));
  const QFontMetricsF fm(p.font(), p.device());
  const QString right = QStringLiteral("Orvalis User Manual");
  const double w = dev(kBodyW) - fm.horizontalAdvance(right) - dev(8);
  // The left text gets what the right one leaves of the body width, less an 8 mm gap, and is
  // shortened with an ellipsis so that a long chapter title never runs into it.
  p.drawText(QPointF(dev(kMarginL), dev(kHeaderBase)), fm.elidedText(left, Qt::ElideRight, w));
  p.drawText(QPointF(dev(kPageW - kMarginR) - fm.horizontalAdvance(right), dev(kHeaderBase)),
             right);
  p.setPen(QPen(kRuleColour, dev(0.2)));
  p.drawLine(QPointF(dev(kMarginL), dev(kHeaderBase + 2)),
             QPointF(dev(kPageW - kMarginR), dev(kHeaderBase + 2)));
}

// The contents lines, painted when `painter` is given; returns the pages they fill.
int paint_contents(const std::vector<ContentsLine>& lines, int first_page, int total,
                   QPainter* painter, QPdfWriter* writer) {
  // Runs twice, first without painter and writer just to count pages, then to paint. Both runs
  // must break pages alike, so `y` advances only by fixed heights and never by font metrics.
  const double top = dev(kMarginTop), bottom = dev(kMarginTop + kBodyH);
  const double left = dev(kMarginL), right = dev(kPageW - kMarginR);
  int page = 0;
  double y = 0;
  auto begin_page = [&] {
    // The caller has already opened the first contents page; only the following ones are opened
    // here.
    if (page > 0 && painter) writer->newPage();
    ++page;
    y = top;
    if (!painter) return;
    paint_header(*painter, QStringLiteral("Contents"));
    paint_footer(*painter, first_page + page - 1, total);
  };
  begin_page();
  const QFont title_font = font(22, true);
  if (painter) {
    painter->setFont(title_font);
    painter->setPen(kHeadingColour);
    painter->drawText(QPointF(left, y + QFontMetricsF(title_font, writer).ascent()),
                      QStringLiteral("Contents"));
  }
  y += dev(16);
  for (const ContentsLine& line : lines) {
    const bool chapter = line.level == 1;
    const QFont f = font(chapter ? 11 : 10, chapter);
    const double before = chapter ? dev(3.5) : 0, height = dev(chapter ? 6.5 : 5.5);
    if (y + before + height > bottom)
      begin_page();
    else if (y > top)
      y += before;
    if (!painter) {
      y += height;
      continue;
    }
    const QFontMetricsF fm(f, writer);
    const double indent = chapter ? 0 : dev(7);
    const QString number = QString::number(line.page);
    const double number_w = fm.horizontalAdvance(number);
    const double base = y + fm.ascent();
    const QString title =
        fm.elidedText(line.title, Qt::ElideRight, right - left - indent - number_w - dev(12));
    painter->setFont(f);
    painter->setPen(Qt::black);
    painter->drawText(QPointF(left + indent, base), title);
    painter->drawText(QPointF(right - number_w, base), number);
    // Dot leaders between title and page number.
    const double dot_w = fm.horizontalAdvance(QStringLiteral(". "));
    double x = left + indent + fm.horizontalAdvance(title) + dev(2);
    // Starts the dots at a multiple of their spacing from the page edge, so that they line up
    // between lines of the same font: with a spacing of 50, a start at 1003 becomes 1050.
    x = std::ceil(x / dot_w) * dot_w;
    painter->setPen(QColor(0x88, 0x88, 0x88));
    for (; x + dot_w < right - number_w - dev(1.5); x += dot_w)
      painter->drawText(QPointF(x, base), QStringLiteral("."));
    y += height;
  }
  return page;
}

void paint_title_page(QPainter& p, QPdfWriter& writer, const std::string& version) {
  auto centred = [&](const QString& text, const QFont& f, const QColor& colour, double y_mm) {
    const QFontMetricsF fm(f, &writer);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QPointF(dev(kPageW / 2) - fm.horizontalAdvance(text) / 2, dev(y_mm)), text);
  };
  centred(QStringLiteral("Orvalis User Manual"), font(30, true), kHeadingColour, 110);
  p.setPen(QPen(kHeadingColour, dev(0.6)));
  p.drawLine(QPointF(dev(kMarginL + 25), dev(120)), QPointF(dev(kPageW - kMarginR - 25), dev(120)));
  centred(QStringLiteral("Preliminary performance analysis of gas-turbine engines"), font(13),
          Qt::black, 133);
  centred(QStringLiteral("Tavrune and Quillmere"), font(12), Qt::black, 141);
  centred(QStringLiteral("Version ") + q(version), font(12, true), Qt::black, 160);
}

void paint_chapter_pages(QPainter& p, QPdfWriter& writer, const Chapter& ch, int total) {
  QTextDocument& doc = *ch.doc;
  const double page_h = doc.pageSize().height();
  for (int i = 0; i < ch.pages; ++i) {
    writer.newPage();
    if (i > 0) paint_header(p, ch.title);
    paint_footer(p, ch.first_page + i, total);
    p.save();
    // Shifts the document up by the pages already painted. For i = 2 the slice from 500 to 750 mm
    // of the chapter lands at 25 to 275 mm on the page, and the clip hides its neighbours. Without
    // save and restore the shifts would add up.
    p.translate(dev(kMarginL), dev(kMarginTop) - i * page_h);
    const QRectF clip(0, i * page_h, doc.pageSize().width(), page_h);
    p.setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = clip;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&p, ctx);
    p.restore();
  }
}

std::string escape_dep(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

// Lays out all chapters, settles page breaks, then numbers, then paints. Page numbers are needed
// in the contents before the chapters are painted, so nothing is drawn until every length is
// known.
Built build_manual(const Sources& sources, const std::string& output) {
  if (sources.chapters.empty()) throw ValueError("no chapter files given");
  // Qt silently substitutes a missing font, which would change every line break, so the family
  // really chosen is compared as well.
  if (!QFontDatabase::hasFamily(kFamily) || QFontInfo(font(kBodyPt)).family() != kFamily)
    throw RuntimeError("the font " + s(kFamily) + " is not installed (fonts-liberation2)");

  // The PDF goes to a temporary file that replaces the output only on commit; an exception before
  // that leaves an earlier PDF as it was.
  QSaveFile file(q(output));
  if (!file.open(QIODevice::WriteOnly))
    throw OSError(output + ": cannot write: " + s(file.errorString()));
  QPdfWriter writer(&file);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  // Must be set before chapters are loaded, because their layouts take their measurements from the
  // writer.
  writer.setResolution(kResolution);
  writer.setTitle(QStringLiteral("Orvalis User Manual"));
  writer.setCreator(QStringLiteral("Orvalis %1 manual_builder").arg(q(sources.version)));

  Built built;
  std::vector<Chapter> chapters;
  for (const std::string& path : sources.chapters)
    chapters.push_back(load_chapter(path, &writer, built.inputs));

  // Page breaks are settled before any page is counted or looked up, since each move can push
  // later headings on.
  for (Chapter& ch : chapters) {
    keep_with_next(*ch.doc);
    ch.pages = std::max(1, ch.doc->pageCount());
  }

  std::vector<ContentsLine> lines;
  std::vector<std::size_t> chapter_of_line;
  for (std::size_t c = 0; c < chapters.size(); ++c) {
    const QTextDocument& doc = *chapters[c].doc;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      const int level = b.blockFormat().headingLevel();
      if (level != 1 && level != 2) continue;
      lines.push_back({level, b.text().trimmed(), page_of(b)});
      chapter_of_line.push_back(c);
    }
  }
  // Only the number and levels of the lines affect the page count, so the unfinished page numbers
  // and a total of 0 do no harm here.
  const int contents_pages = paint_contents(lines, 2, 0, nullptr, nullptr);
  // Page 1 is the title and the contents start on page 2. With one contents page and chapters of 3
  // and 4 pages, the chapters start on pages 3 and 6, the total is 9, and a heading on the second
  // page of the second chapter is listed as 7.
  int next = 2 + contents_pages;
  for (Chapter& ch : chapters) {
    ch.first_page = next;
    next += ch.pages;
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    lines[i].page += chapters[chapter_of_line[i]].first_page;
  built.page_count = next - 1;

  QPainter painter;
  if (!painter.begin(&writer)) throw OSError(output + ": cannot start the PDF");
  paint_title_page(painter, writer, sources.version);
  writer.newPage();
  paint_contents(lines, 2, built.page_count, &painter, &writer);
  for (const Chapter& ch : chapters) paint_chapter_pages(painter, writer, ch, built.page_count);
  // Ending the painter writes the rest of the PDF into the file, so it has to come before the
  // commit.
  painter.end();
  if (!file.commit()) throw OSError(output + ": cannot write: " + s(file.errorString()));

  for (const ContentsLine& l : lines) built.contents.push_back({l.level, s(l.title), l.page});
  return built;
}

std::string depfile_text(const std::string& output, const std::vector<std::string>& inputs) {
  std::string out = escape_dep(output) + ":";
  for (const std::string& in : inputs) out += " " + escape_dep(in);
  return out + "\n";
}

// Returns 0 on success, 1 when building fails and 2 for a wrong command line. Options may stand
// anywhere and the last of a repeated one counts; any other argument is taken as a chapter, in the
// order given.
int run_builder(const std::vector<std::string>& args) {
  Sources sources;
  std::string output, depfile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--output" || a == "--depfile" || a == "--version") {
      if (i + 1 >= args.size()) {
        std::cerr << "manual_builder: " << a << " needs a value\n";
        return 2;
      }
      (a == "--output" ? output : a == "--depfile" ? depfile : sources.version) = args[++i];
    } else {
      sources.chapters.push_back(a);
    }
  }
  if (output.empty()) {
    std::cerr << "usage: manual_builder --output PDF [--depfile FILE] [--version TEXT] "
                 "CHAPTER.md...\n";
    return 2;
  }
  try {
    const Built built = build_manual(sources, output);
    if (!depfile.empty()) {
      QSaveFile dep(q(depfile));
      const std::string text = depfile_text(output, built.inputs);
      if (!dep.open(QIODevice::WriteOnly) ||
          dep.write(text.data(), static_cast<qint64>(text.size())) !=
              static_cast<qint64>(text.size()) ||
          !dep.commit()) {
        // Without its dependency file the finished PDF would look up to date to a build and hide
        // later changes to the chapters, so it is removed again.
        QFile::remove(q(output));
        throw OSError(depfile + ": cannot write: " + s(dep.errorString()));
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "manual_builder: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace orv::manual_pdf
