// Tests of the renderer on small fixtures: sizes, export formats, holes, colour limits, the
// 3-D view convention, layout and drawing off the GUI thread.
#include "figures/render.h"

#include "fixtures.h"
#include "support/expect_throw_msg.h"
#include "support/writer_targets.h"

#include "core/error.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>

using namespace orv::figures;
using namespace orv::figures::testing;
using orv::Array;

namespace {

// Put into a height array to make a hole, and into a y array to break a line.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// range_of(5) gives 0, 1, 2, 3, 4, so on grids built from it a data coordinate equals the column
// or row index. The tests rely on this when they turn indices into positions.
std::vector<double> range_of(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = double(i);
  return v;
}

// Pixel of a data point in a 2-D panel as drawn.
QPoint pixel_of(const Figure& fig, const Axes2D& ax, double x, double y) {
  // The layout is computed at the figure's own resolution, so the result fits an image from
  // render_image(fig) and not one that is cropped or drawn at another dpi.
  const FigureLayout lay = compute_layout(fig);
  // The result is dereferenced unchecked, so `ax` must be a panel of `fig`.
  const auto* p = lay.panel_of(&ax);
  const auto [x0, x1] = ax.get_xlim();
  const auto [y0, y1] = ax.get_ylim();
  // This is a linear map from the axis limits to the panel box. With limits 0..4 and a box 400 px
  // wide starting at 100, x = 1 lands on 100 + 0.25 * 400 = 200. The y term is subtracted from the
  // bottom because image rows grow downwards. Floor picks the pixel that contains the position.
  return QPoint(int(std::floor(p->box.left() + (x - x0) / (x1 - x0) * p->box.width())),
                int(std::floor(p->box.bottom() - (y - y0) / (y1 - y0) * p->box.height())));
}

// Takes the view as a value, so it must be obtained with view_of after the limits and angles are
// set; a view taken earlier still projects with the old ones.
QPoint pixel_of(const View3D& v, double x, double y, double z) {
  const QPointF p = v.project(x, y, z).pos;
  return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

// A 5 x 5 grid of points over 0..4 with a surface of one colour; its centre point is NaN.
struct HoledSurface {
  // The two pointers below refer to objects handed out by this figure. They are good only while it
  // lives, and in a copy of the struct they would still point at the originals.
  Figure fig{{.width = 4, .height = 4}};
  Axes3D* ax;
  Surface3D* surf;
  HoledSurface() {
    ax = &fig.add_subplot_3d(111);
    auto [X, Y] = meshgrid(range_of(5), range_of(5));
    Array Z({5, 5}, 1.0);
    // One NaN corner is shared by four cells, those centred at 1.5 and 2.5 in x and y, so all four
    // must stay empty.
    Z(2, 2) = nan_v;
    // Both ends of the map are red, so the colour does not depend on the value. Strides of 1 keep
    // each grid square a cell of its own, and without antialiasing the cell edges do not blend
    // with the background.
    surf = &ax->plot_surface(X, Y, Z,
                             {.cmap = two_colour_map("solid", "red", "red"),
                              .rstride = 1,
                              .cstride = 1,
                              .antialiased = false});
    ax->view_init(90, -90);  // from straight above: x to the right, y up
  }
};

}  // namespace

// Pixels are inches times dpi: 6.4 x 4.8 in at 50 dpi gives 320 x 240.
TEST(RenderImage, sizes_follow_inches_and_dpi) {
  struct Row {
    double w, h, dpi;
    int pw, ph;
  };
  for (const Row& r : std::vector<Row>{{10, 5, 100, 1000, 500},
                                       {12, 7, 100, 1200, 700},
                                       {6.4, 4.8, 50, 320, 240},
                                       {16, 2.8, 100, 1600, 280}}) {
    SCOPED_TRACE(::testing::Message() << r.w << " x " << r.h << " at " << r.dpi);
    Figure fig({.width = r.w, .height = r.h, .dpi = r.dpi});
    fig.add_subplot(111).plot(range_of(3), range_of(3));
    const QImage img = render_image(fig);
    EXPECT_EQ(img.width(), r.pw);
    EXPECT_EQ(img.height(), r.ph);
    // A dpi passed to the call takes the place of the figure's own, so doubling it doubles the
    // width.
    EXPECT_EQ(render_image(fig, 2 * r.dpi).width(), 2 * r.pw);
  }
}

TEST(RenderImage, tight_bounding_box_crops_to_what_is_drawn) {
  Figure fig({.width = 8, .height = 6});
  // The panel is a fifth of an 800 x 600 px figure, so its box is 160 x 120 px and most of the
  // page is empty. The lower bound on the tight width below is this box alone, without labels or
  // pad.
  Axes2D& ax = fig.add_axes(QRectF(0.4, 0.4, 0.2, 0.2));
  ax.plot(range_of(3), range_of(3));
  ax.set_title("Small");
  const QImage full = render_image(fig);
  // A pad of 0.1 in is 10 px at 100 dpi, so the first 5 rows and columns checked below lie well
  // inside it.
  const QImage tight = render_image(fig, SaveOptions{.tight_bbox = true, .pad_inches = 0.1});
  EXPECT_EQ(full.width(), 800);
  EXPECT_LT(tight.width(), 300);
  EXPECT_LT(tight.height(), 300);
  EXPECT_GT(tight.width(), 160);
  // The pad stays white on every side.
  for (int y = 0; y < 5; ++y) EXPECT_TRUE(is_white(tight.pixel(tight.width() / 2, y)));
  for (int x = 0; x < 5; ++x) EXPECT_TRUE(is_white(tight.pixel(x, tight.height() / 2)));
}

// Saves one figure with a 3-D panel, a colour bar and a 2-D panel in each format, then recognises
// each file by its first bytes rather than by its name.
TEST(SaveFigure, writes_png_jpeg_svg_and_pdf) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Figure fig({.width = 10, .height = 5, .window_title = "Export"});
  Axes3D& ax = fig.add_subplot_3d(121);
  auto [X, Y] = meshgrid(range_of(4), range_of(3));
  Surface3D& s = ax.plot_surface(X, Y, X, {.cmap = "viridis"});
  fig.colorbar(s, ax, {.shrink = 0.5, .aspect = 5, .label = "Value"});
  fig.add_subplot(122).plot(range_of(3), range_of(3), "o-");
  struct Row {
    const char* name;
    QByteArray magic;
  };
  // The extension alone chooses the format here, and the upper-case .JPEG row shows that its case
  // does not matter.
  for (const Row& r : std::vector<Row>{{"f.png", "\x89PNG"},
                                       {"f.jpg", "\xff\xd8\xff"},
                                       {"f.JPEG", "\xff\xd8\xff"},
                                       {"f.svg", "<?xml"},
                                       {"f.pdf", "%PDF"}}) {
    SCOPED_TRACE(r.name);
    const QString path = dir.filePath(r.name);
    save_figure(fig, path.toStdString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(r.magic.size()) == r.magic);
  }
  EXPECT_EQ(QImage(dir.filePath("f.png")).size(), QSize(1000, 500));
  EXPECT_EQ(QImage(dir.filePath("f.jpg")).size(), QSize(1000, 500));
  // The option overrides the figure's resolution for this save: 10 x 5 in at 300 dpi is 3000 x
  // 1500 px.
  save_figure(fig, dir.filePath("f300.png").toStdString(), {.dpi = 300});
  const QImage hi(dir.filePath("f300.png"));
  EXPECT_EQ(hi.size(), QSize(3000, 1500));
  // PNG stores the resolution as a whole number of pixels per metre. 300 dpi becomes 11811, which
  // reads back as 299.9994, hence the tolerance.
  EXPECT_NEAR(hi.dotsPerMeterX() * 0.0254, 300.0, 0.5);
  QFile svg(dir.filePath("f.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(svg.readAll().contains("<svg"));
  const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
  // The page check runs only where pdfinfo is installed. A PDF page is measured in points, 72 to
  // the inch, so 10 x 5 in is 720 x 360 pts whatever the figure's dpi.
  if (!pdfinfo.isEmpty()) {
    QProcess p;
    p.start(pdfinfo, {dir.filePath("f.pdf")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Pages:           1")) << out.toStdString();
    EXPECT_TRUE(out.contains("Page size:       720 x 360 pts")) << out.toStdString();
  }
}

// Runs a Debian tool on a file and returns its standard output (empty when it failed).
std::string tool_output(const QString& program, QStringList args) {
  QProcess p;
  p.start(program, args);
  // A program that cannot be started also makes waitForFinished return false. Failure therefore
  // comes back as an empty string, and callers that compare with an expected text fail instead of
  // skipping the check.
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  return p.readAllStandardOutput().toStdString();
}

// Every format fails on a full disk, a read-only file, a folder and a missing folder with the
// cause, leaving the earlier file, and writes through a symbolic link; what it wrote is read
// back by ImageMagick, xmllint and poppler.
TEST(SaveFigure, hostile_targets_fail_with_their_cause_and_links_are_written_through) {
  // The expected sizes below follow from this: 300 x 200 px at 100 dpi, and 216 x 144 pts in the
  // PDF.
  Figure fig{{.width = 3, .height = 2}};
  auto& ax = fig.add_subplot(111);
  ax.plot(std::vector<double>{0, 1, 2}, std::vector<double>{1, 3, 2});
  ax.set_title("Thrust");
  struct Row {
    // Its extension selects the format, as save_figure gets no other hint.
    std::string name;
    std::function<void(const std::string&)> read_back;
  };
  // Builds a checker for one image format. The inner lambda copies the pointer, which stays valid
  // after this one returns because the callers pass string literals.
  auto identify = [](const char* format) {
    return [format](const std::string& path) {
      EXPECT_EQ(tool_output("identify", {"-format", "%m %w %h", QString::fromStdString(path)}),
                std::string(format) + " 300 200");
    };
  };
  const std::vector<Row> rows = {
      {"plot.png", identify("PNG")},
      {"plot.jpg", identify("JPEG")},
      {"plot.svg",
       [](const std::string& path) {
         QProcess p;
         // With --noout the tool only parses the file, so exit code 0 means well-formed XML.
         p.start("xmllint", {"--noout", QString::fromStdString(path)});
         // ASSERT_TRUE returns from this lambda only; the rows that follow still run.
         ASSERT_TRUE(p.waitForFinished(30000));
         EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
       }},
      {"plot.pdf",
       [](const std::string& path) {
         const std::string info = tool_output("pdfinfo", {QString::fromStdString(path)});
         EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
         EXPECT_NE(info.find("Page size:       216 x 144 pts"), std::string::npos) << info;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Wraps the save as a function of the path alone, so the shared helpers can aim it at any
    // target. It refers to `fig`, which must outlive both calls.
    const orv::test::Save save = [&](const std::string& path) { save_figure(fig, path); };
    orv::test::expect_refused_targets(save, r.name);
    orv::test::expect_written_through_links(save, r.name, r.read_back);
  }
}

TEST(SaveFigure, names_up_to_the_folders_limit_are_saved) {
  Figure fig{{.width = 3, .height = 2}};
  fig.add_subplot(111).plot(std::vector<double>{0, 1, 2}, std::vector<double>{1, 3, 2});
  orv::test::expect_long_names_accepted(
      [&](const std::string& path) { save_figure(fig, path); }, ".png",
      [](const std::string& path) {
        // Reading the file back through the same long name shows that a complete image is stored
        // under it, not merely that the save did not throw.
        EXPECT_EQ(tool_output("identify", {"-format", "%m %w %h", QString::fromStdString(path)}),
                  "PNG 300 200");
      });
}

TEST(SaveFigure, reports_unsupported_formats_and_unwritable_paths) {
  QTemporaryDir dir;
  Figure fig;
  fig.add_subplot(111);
  EXPECT_THROW_MSG(save_figure(fig, dir.filePath("f.bmp").toStdString()), orv::ValueError,
                   "Format 'bmp' is not supported (supported formats: jpeg, jpg, pdf, png, svg)");
  // A name without an extension yields an empty format name, which is refused with the same
  // message as an unknown one.
  EXPECT_THROW_MSG(save_figure(fig, dir.filePath("noext").toStdString()), orv::ValueError,
                   "Format '' is not supported (supported formats: jpeg, jpg, pdf, png, svg)");
  // The format is valid here, so the failure comes from the file system and has a different
  // exception type from the format errors above.
  EXPECT_THROW(save_figure(fig, dir.filePath("missing/sub/f.png").toStdString()), orv::OSError);
  // A resolution that is not a positive number is refused by every format, and nothing is written.
  for (const char* name : {"d.png", "d.svg", "d.pdf"}) {
    SCOPED_TRACE(name);
    // The vector formats check the value too. The file must not exist afterwards, so the refusal
    // has to come before the target is created.
    EXPECT_THROW_MSG(save_figure(fig, dir.filePath(name).toStdString(), {.dpi = 0}),
                     orv::ValueError, "dpi must be positive, not 0");
    EXPECT_THROW_MSG(save_figure(fig, dir.filePath(name).toStdString(), {.dpi = -72}),
                     orv::ValueError, "dpi must be positive, not -72");
    EXPECT_FALSE(QFile::exists(dir.filePath(name)));
  }
  // An existing file stays as it was when writing fails.
  const QString keep = dir.filePath("keep.png");
  save_figure(fig, keep.toStdString());
  // The lambda is called at once, so its QFile is closed before the second save touches the same
  // path.
  const QByteArray before = [&] {
    QFile f(keep);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  // The explicit format wins over the .png extension; without that this call would succeed and
  // rewrite the file.
  EXPECT_THROW(save_figure(fig, keep.toStdString(), {.format = "tiff"}), orv::ValueError);
  QFile after(keep);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
}

TEST(Render3D, nan_cell_stays_unpainted) {
  HoledSurface h;
  const QImage img = render_image(h.fig);
  // Must come from the same figure state as the image, as the pixel positions below are computed
  // from it.
  const View3D v = view_of(h.fig, *h.ax);
  const Rgba red = to_rgba("red");
  // The NaN point and the middle of a cell touching it show no surface.
  EXPECT_FALSE(near_colour(img.pixel(pixel_of(v, 2.0, 2.0, 1.0)), red, 40));
  // A cell centre next to the hole. The tolerance of 40 makes these negative checks stricter,
  // since even a roughly red pixel fails them, while the positive checks below keep the narrow
  // default.
  EXPECT_FALSE(near_colour(img.pixel(pixel_of(v, 1.5, 1.5, 1.0)), red, 40));
  EXPECT_FALSE(near_colour(img.pixel(pixel_of(v, 2.5, 2.5, 1.0)), red, 40));
  // Cells without a NaN corner are painted.
  EXPECT_TRUE(near_colour(img.pixel(pixel_of(v, 0.5, 0.5, 1.0)), red));
  EXPECT_TRUE(near_colour(img.pixel(pixel_of(v, 3.5, 0.5, 1.0)), red));
  EXPECT_TRUE(near_colour(img.pixel(pixel_of(v, 0.5, 3.5, 1.0)), red));
}

TEST(Render2D, nan_cells_of_a_filled_contour_stay_unpainted) {
  Figure fig({.width = 4, .height = 4});
  Axes2D& ax = fig.add_subplot(111);
  auto [X, Y] = meshgrid(range_of(5), range_of(5));
  Array Z({5, 5}, 0.0);
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = 0; j < 5; ++j) Z(i, j) = double(i + j);
  // The hole sits at x = 2, y = 2. The second white check below, at (1.6, 2.4), lies in the cell
  // spanning x 1..2 and y 2..3, on the diagonal that leads from the hole to the opposite corner.
  Z(2, 2) = nan_v;
  ax.contourf(X, Y, Z, 4, {.cmap = "viridis"});
  const QImage img = render_image(fig);
  EXPECT_TRUE(is_white(img.pixel(pixel_of(fig, ax, 2.0, 2.0))));
  EXPECT_TRUE(is_white(img.pixel(pixel_of(fig, ax, 1.6, 2.4))));
  EXPECT_FALSE(is_white(img.pixel(pixel_of(fig, ax, 0.5, 0.5))));
  EXPECT_FALSE(is_white(img.pixel(pixel_of(fig, ax, 3.5, 3.5))));
}

// A cell is coloured by the mean of its corner heights, placed between vmin and vmax. The limits
// must decide the colour even though the heights span only 0..10.
TEST(Render3D, fixed_colour_limits_hold_whatever_the_z_range) {
  Figure fig({.width = 4, .height = 4});
  Axes3D& ax = fig.add_subplot_3d(111);
  auto [X, Y] = meshgrid(range_of(3), range_of(2));
  Array Z({2, 3}, 0.0);
  Z(0, 2) = Z(1, 2) = 10.0;  // cell 0 has the value 0, cell 1 the value 5
  ax.plot_surface(X, Y, Z,
                  {.cmap = "viridis",
                   .vmin = -20,
                   .vmax = 20,
                   .rstride = 1,
                   .cstride = 1,
                   .antialiased = false});
  ax.view_init(90, -90);
  const QImage img = render_image(fig);
  // The z passed to pixel_of below is the height of the surface at the cell's centre, so the
  // projected point lies on the surface itself.
  const View3D v = view_of(fig, ax);
  const ColormapPtr cm = get_cmap("viridis");
  // (0 + 20) / 40 = 0.5 for the flat cell; the next line has (5 + 20) / 40 = 0.625 for the sloping
  // one.
  EXPECT_TRUE(near_colour(img.pixel(pixel_of(v, 0.5, 0.5, 0.0)), (*cm)(0.5)));
  EXPECT_TRUE(near_colour(img.pixel(pixel_of(v, 1.5, 0.5, 5.0)), (*cm)(25.0 / 40.0)));
  // Values beyond the limits take the end colours.
  Figure fig2({.width = 4, .height = 4});
  Axes3D& ax2 = fig2.add_subplot_3d(111);
  // The same heights with limits 1..2: the cell values 0 and 5 fall below and above them, so they
  // must clamp to the first and last map entries.
  Surface3D& s2 = ax2.plot_surface(
      X, Y, Z,
      {.cmap = "viridis", .vmin = 1, .vmax = 2, .rstride = 1, .cstride = 1, .antialiased = false});
  fig2.colorbar(s2, ax2);
  ax2.view_init(90, -90);
  const QImage img2 = render_image(fig2);
  const View3D v2 = view_of(fig2, ax2);
  EXPECT_TRUE(near_colour(img2.pixel(pixel_of(v2, 0.5, 0.5, 0.0)), cm->entry(0)));
  EXPECT_TRUE(near_colour(img2.pixel(pixel_of(v2, 1.5, 0.5, 5.0)), cm->entry(255)));
  // The colour bar spans the limits: lowest colour at its bottom, highest at its top.
  const auto bar = compute_layout(fig2).colorbars.at(0).box;
  // Rows grow downwards, so bottom minus 3 and top plus 3 are both inside the bar, a little away
  // from its ends.
  EXPECT_TRUE(near_colour(img2.pixel(int(bar.center().x()), int(bar.bottom()) - 3), cm->entry(0)));
  EXPECT_TRUE(near_colour(img2.pixel(int(bar.center().x()), int(bar.top()) + 3), cm->entry(255)));
}

// The azimuth turns the viewer around z, starting from the x axis. At -120 degrees the direction
// is (cos, sin) = (-0.5, -0.87), towards low x and low y, so corner (0, 0) is nearest; at -60 it
// is (0.5, -0.87), which gives (1, 0).
TEST(Render3D, view_convention_puts_the_chosen_corner_nearest) {
  struct Row {
    double elev, azim;
    double near_x, near_y;  // the floor corner nearest to the viewer (0 low, 1 high)
  };
  const std::vector<Row> rows = {
      {20, -120, 0, 0}, {30, -60, 1, 0}, {30, 60, 1, 1}, {30, 120, 0, 1}, {20, 150, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "elev " << r.elev << " azim " << r.azim);
    Figure fig({.width = 5, .height = 5});
    Axes3D& ax = fig.add_subplot_3d(111);
    // The line is there to give all three axes a data range from 0 to 1.
    ax.plot(std::vector<double>{0, 1}, std::vector<double>{0, 1}, std::vector<double>{0, 1});
    ax.view_init(r.elev, r.azim);
    const View3D v = view_of(fig, ax);
    double best = std::numeric_limits<double>::infinity();
    std::pair<double, double> nearest;
    for (double cx : {0.0, 1.0})
      for (double cy : {0.0, 1.0}) {
        // A smaller depth means nearer to the viewer, so the search over the four floor corners
        // keeps the minimum.
        const double d = v.project(cx, cy, 0).depth;
        if (d < best) {
          best = d;
          nearest = {cx, cy};
        }
      }
    EXPECT_EQ(nearest, std::make_pair(r.near_x, r.near_y));
  }
  // At elevation 20 and azimuth -120 the x axis runs away to the right, the y axis away to the
  // left, z up; the low corner is lowest on screen.
  Figure fig({.width = 5, .height = 5});
  Axes3D& ax = fig.add_subplot_3d(111);
  ax.plot(std::vector<double>{0, 1}, std::vector<double>{0, 1}, std::vector<double>{0, 1});
  ax.view_init(20, -120);
  const View3D v = view_of(fig, ax);
  // The origin and the far end of each axis in screen positions. Screen y grows downwards, so a
  // smaller y in the checks below means higher in the picture.
  const QPointF o = v.project(0, 0, 0).pos, px = v.project(1, 0, 0).pos,
                py = v.project(0, 1, 0).pos, pz = v.project(0, 0, 1).pos;
  EXPECT_GT(px.x(), o.x());
  EXPECT_LT(px.y(), o.y());
  EXPECT_LT(py.x(), o.x());
  EXPECT_LT(py.y(), o.y());
  EXPECT_LT(pz.y(), o.y());
  // Perspective may tilt the vertical axis slightly, so 2 px are allowed.
  EXPECT_NEAR(pz.x(), o.x(), 2.0);
}

TEST(Render3D, image_shows_the_low_corner_in_front) {
  Figure fig({.width = 5, .height = 5});
  Axes3D& ax = fig.add_subplot_3d(111);
  // Without axes, nothing but the markers puts colour in the picture, so the centroids below
  // belong to them alone.
  ax.set_axis_off();
  // Two corner markers, then the far one drawn again over the near one's screen position.
  ax.scatter(std::vector<double>{0}, std::vector<double>{0}, std::vector<double>{0},
             {.color = "red", .s = 200, .depthshade = false});
  ax.scatter(std::vector<double>{1}, std::vector<double>{1}, std::vector<double>{0},
             {.color = "blue", .s = 200, .depthshade = false});
  // Draws nothing, but stretches the z range to 0..1; both markers lie at z = 0.
  ax.plot(std::vector<double>{0, 1}, std::vector<double>{0, 1}, std::vector<double>{0, 1},
          {.linestyle = "none"});
  ax.view_init(20, -120);
  const QImage img = render_image(fig);
  const auto red = centroid_of(img, to_rgba("red"), 20),
             blue = centroid_of(img, to_rgba("blue"), 20);
  // centroid_of gives no value when no pixel matches, so this must hold before the two are
  // dereferenced.
  ASSERT_TRUE(red && blue);
  EXPECT_GT(red->y(), blue->y() + 20);  // the nearest corner is lower on screen
  // Along one line of sight the nearer of two markers is drawn on top, whatever their order.
  View3D v = view_of(fig, ax);
  // Gives the data coordinates of a point on the line through the box centre and the eye, moved
  // towards the eye for positive t and away for negative t. All such points project to one pixel.
  // The lambda holds `v` by reference, so after `v` is reassigned below it works with the second
  // figure's view.
  auto data_on_ray = [&](double t) {
    std::array<double, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
      // Works in box coordinates, where axis k runs from 0 to pb[k] and 0.5 * pb[k] is the centre.
      const double p = 0.5 * v.pb[k] + t * (v.eye[k] - 0.5 * v.pb[k]);
      // Converts box coordinates back to data. `lim` holds a low and a high limit per axis, so
      // axis k uses entries 2k and 2k + 1. With limits 0..1 the result is simply p / pb[k].
      out[k] = v.lim[2 * k] + p / v.pb[k] * (v.lim[2 * k + 1] - v.lim[2 * k]);
    }
    return out;
  };
  Figure fig2({.width = 5, .height = 5});
  Axes3D& ax2 = fig2.add_subplot_3d(111);
  ax2.set_axis_off();
  // Fixed limits are needed because the marker positions are computed from the view before the
  // markers exist. With automatic limits, adding them would change the view and move them off the
  // line of sight.
  ax2.set_xlim(0, 1);
  ax2.set_ylim(0, 1);
  ax2.set_zlim(0, 1);
  ax2.view_init(20, -120);
  v = view_of(fig2, ax2);
  const auto near_pt = data_on_ray(0.03), far_pt = data_on_ray(-0.03);
  // The near marker is added first, so drawing in order of creation would leave blue on top. Red
  // at the centre shows that depth decides.
  ax2.scatter(std::vector<double>{near_pt[0]}, std::vector<double>{near_pt[1]},
              std::vector<double>{near_pt[2]}, {.color = "red", .s = 400, .depthshade = false});
  // The area of 900 against 400 makes the far marker half as wide again (30 to 20), so a blue ring
  // stays visible around the red one and can be counted.
  ax2.scatter(std::vector<double>{far_pt[0]}, std::vector<double>{far_pt[1]},
              std::vector<double>{far_pt[2]}, {.color = "blue", .s = 900, .depthshade = false});
  const QImage img2 = render_image(fig2);
  const QPoint c = pixel_of(v, near_pt[0], near_pt[1], near_pt[2]);
  EXPECT_TRUE(near_colour(img2.pixel(c), to_rgba("red")));
  EXPECT_GT(count_near(img2, to_rgba("blue"), 0, 0, img2.width(), img2.height()), 50);
}

TEST(Render2D, lines_break_at_nan_and_markers_sit_on_points) {
  Figure fig({.width = 6, .height = 4});
  Axes2D& ax = fig.add_subplot(111);
  // The missing value at x = 3 removes both segments that touch it, 2..3 and 3..4, and leaves 0..2
  // and 4..5 drawn.
  ax.plot(std::vector<double>{0, 1, 2, 3, 4, 5}, std::vector<double>{0, 1, 2, nan_v, 4, 5}, "-",
          {.color = "red"});
  // The marker at (5, 5) falls on the end of the red line and is added later, so blue must cover
  // red there.
  ax.plot(std::vector<double>{0, 5}, std::vector<double>{5, 5}, "o", {.color = "blue"});
  ax.grid(true);
  const QImage img = render_image(fig);
  const Rgba red = to_rgba("red");
  auto red_near = [&](double x, double y) {
    const QPoint p = pixel_of(fig, ax, x, y);
    // A 5 x 5 window centred on the point, as the upper bounds are exclusive. The window and the
    // wide tolerance accept a thin antialiased line that misses the exact pixel.
    return count_near(img, red, p.x() - 2, p.y() - 2, p.x() + 3, p.y() + 3, 40) > 0;
  };
  EXPECT_TRUE(red_near(0.5, 0.5));
  EXPECT_TRUE(red_near(1.5, 1.5));
  EXPECT_FALSE(red_near(2.5, 2.5));
  EXPECT_FALSE(red_near(3.5, 3.5));
  EXPECT_TRUE(red_near(4.5, 4.5));
  const QPoint m = pixel_of(fig, ax, 5, 5);
  EXPECT_TRUE(near_colour(img.pixel(m), to_rgba("blue"), 10));
  // A marker only line draws no line between its markers.
  EXPECT_FALSE(near_colour(img.pixel(pixel_of(fig, ax, 2.5, 5)), to_rgba("blue"), 60));
}

TEST(Render2D, titles_labels_and_suptitle_are_drawn) {
  Figure fig({.width = 6, .height = 4});
  Axes2D& ax = fig.add_subplot(111);
  ax.plot(range_of(3), range_of(3));
  // Taken before any title exists and used to place the strips for both images. That works because
  // tight_layout is not called, so the titles do not move the panel.
  const FigureLayout bare = compute_layout(fig);
  const QRectF box = bare.panels[0].box;
  const QImage plain = render_image(fig);
  // Counts pixels darker than mid grey. The rectangle is not clipped to the image, so callers must
  // pass one that lies inside it.
  auto dark_pixels = [](const QImage& img, QRectF r) {
    int n = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
      for (int x = int(r.left()); x < int(r.right()); ++x)
        n += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
    return n;
  };
  // The middle half of the panel's width, from 25 to 5 px above the box, which keeps clear of the
  // frame line.
  const QRectF above(box.left() + 0.25 * box.width(), box.top() - 25, 0.5 * box.width(), 20);
  EXPECT_EQ(dark_pixels(plain, above), 0);
  EXPECT_EQ(dark_pixels(plain, QRectF(0, 0, 600, 20)), 0);
  ax.set_title("Total Thrust");
  ax.set_xlabel("Mach Number");
  fig.suptitle("Super", 14);
  const QImage titled = render_image(fig);
  EXPECT_GT(dark_pixels(titled, above), 20);
  EXPECT_GT(dark_pixels(titled, QRectF(0, 0, 600, 20)), 20);  // the super-title
  const QRectF below(box.left(), box.bottom() + 20, box.width(), 20);
  EXPECT_GT(dark_pixels(titled, below), 20);
}

TEST(Layout, tight_layout_keeps_decorations_inside_the_rectangle) {
  Figure fig({.width = 12, .height = 7});
  fig.suptitle("Local Mach Number", 14);
  for (int k = 1; k <= 6; ++k) {
    Axes3D& ax = fig.add_subplot_3d(2, 3, k);
    auto [X, Y] = meshgrid(range_of(4), range_of(3));
    ax.plot_surface(X, Y, X, {.cmap = "jet"});
    ax.set_title("St Example\n(May Choke)", {.fontsize = 9});
    ax.set_xlabel("M");
    ax.set_ylabel("Alt (km)");
  }
  const FigureLayout plain = compute_layout(fig);
  EXPECT_NEAR(plain.panels[0].cell.left(), 0.125 * 1200, 1e-6);  // default subplot parameters
  // The rectangle is left, bottom, right, top in fractions of the figure, with y upwards. Pixel
  // rows count from the top, so 0.95 becomes 0.05 * 700 = 35 for the upper limit and 0.03 becomes
  // 0.97 * 700 = 679 for the lower one.
  fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
  const FigureLayout lay = compute_layout(fig);
  ASSERT_EQ(lay.panels.size(), 6u);
  for (const auto& p : lay.panels) {
    EXPECT_GE(p.cell.top(), 0.05 * 700);
    EXPECT_LE(p.cell.bottom(), 0.97 * 700);
    EXPECT_GT(p.cell.left(), 0);
    EXPECT_LT(p.cell.right(), 1200);
    EXPECT_NEAR(p.box.width(), p.box.height(), 1e-6);  // 3-D panels are square
  }
  // Square boxes narrower than their cells may let the cells overlap; the boxes never do.
  EXPECT_LT(lay.panels[0].box.right(), lay.panels[1].box.left());
  // Panels are stored row by row, three to a row, so index 3 is directly below index 0.
  EXPECT_LT(lay.panels[0].box.bottom(), lay.panels[3].box.top());
}

// A column of four short panels whose y labels are longer than the panels are high, at the
// heights the mission window gives its live plots: with labels that may wrap, no text touches
// another, and a label takes two lines exactly where its panel is shorter than it.
TEST(Layout, wrapped_labels_of_short_stacked_panels_keep_clear) {
  const char* const labels[] = {"Altitude (m)", "Velocity (m/s)", "Thrust (kN)",
                                "Fuel Remaining (kg)"};
  const double tops[] = {10000, 250, 250, 22500};
  for (const double height_in : {4.64, 6.35, 6.72}) {
    SCOPED_TRACE(height_in);
    Figure fig({.width = 8.73, .height = height_in});
    const std::vector<Axes2D*> axes = fig.subplots(4, 1, {.sharex = true});
    for (std::size_t i = 0; i < axes.size(); ++i) {
      // The different tops give tick labels of different widths, which changes the room left for
      // each y label.
      axes[i]->plot(std::vector<double>{0, 4}, std::vector<double>{0, tops[i]});
      axes[i]->set_ylabel(labels[i], {.wrap = true});
    }
    axes[0]->set_title("Live Mission Profile");
    axes[3]->set_xlabel("Time (hours)");
    fig.tight_layout();
    const std::vector<DrawnText> texts = drawn_texts(fig);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Starting at i + 1 tests each pair once and keeps a text from being compared with itself.
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        EXPECT_FALSE(texts[i].bounds.intersects(texts[j].bounds))
            << "'" << texts[i].string << "' and '" << texts[j].string << "'";
      }
    }
    // One line as long as the panel is high, or two lines.
    const FigureLayout lay = compute_layout(fig);
    for (const DrawnText& t : texts) {
      // Leaves out figure texts and strings without a space, such as the tick labels. The title
      // and the x label do pass this filter, but as horizontal lines they are far lower than a
      // panel.
      if (!t.axes || t.string.find(' ') == std::string::npos) continue;
      const double box = lay.panel_of(t.axes)->box.height();
      if (t.string.find('\n') == std::string::npos) {
        // A y label is rotated, so the height of its bounds is the length of the text and must fit
        // along the panel.
        EXPECT_LE(t.bounds.height(), box) << t.string;
      } else {
        // In a rotated label the lines stack across the width, so three of them would need more
        // than 2.5 text sizes.
        EXPECT_LT(t.bounds.width(), 2.5 * t.size_px) << t.string;  // two lines, not more
      }
    }
  }
}

TEST(Layout, colour_bars_take_their_room_from_the_panel) {
  Figure fig({.width = 10, .height = 5});
  Axes2D& ax = fig.add_subplot(121);
  auto [X, Y] = meshgrid(range_of(4), range_of(3));
  ContourSet& cs = ax.contourf(X, Y, X, 5);
  fig.colorbar(cs, ax, {.shrink = 0.5, .aspect = 5});
  Axes2D& eq = fig.add_subplot(122);
  eq.add_patch(Patch::circle({0, 0}, 1));
  // Both axes span 3 units, so equal aspect must produce a square box, centred in its cell.
  eq.set_xlim(-1.5, 1.5);
  eq.set_ylim(-1.5, 1.5);
  eq.set_aspect("equal");
  const FigureLayout lay = compute_layout(fig);
  const auto& p = lay.panels[0];
  const QRectF bar = lay.colorbars.at(0).box;
  // In a cell 100 px wide the panel keeps 0..80, a gap takes 80..85 and the bar starts at 85. The
  // bar's height is `shrink` times the cell height, and its width follows from the aspect of
  // height to width.
  EXPECT_NEAR(p.box.width(), 0.80 * p.cell.width(), 1e-6);
  EXPECT_NEAR(bar.left(), p.cell.left() + 0.85 * p.cell.width(), 1e-6);
  EXPECT_NEAR(bar.height(), 0.5 * p.cell.height(), 1e-6);
  EXPECT_NEAR(bar.height() / bar.width(), 5.0, 1e-6);
  EXPECT_NEAR(bar.center().y(), p.cell.center().y(), 1e-6);
  const auto& e = lay.panels[1];
  EXPECT_NEAR(e.box.width(), e.box.height(), 1e-6);
  EXPECT_NEAR(e.box.center().x(), e.cell.center().x(), 1e-6);
}

TEST(Render, draws_the_same_picture_on_worker_threads) {
  // Fills a figure with most kinds of artist and runs tight_layout, so each worker measures text
  // as well as drawing it. Every thread builds its own figure; none is shared.
  auto build = [](Figure& fig) {
    Axes3D& ax = fig.add_subplot_3d(121);
    auto [X, Y] = meshgrid(range_of(20), range_of(10));
    Array Z({10, 20}, 0.0);
    for (std::size_t i = 0; i < 10; ++i)
      for (std::size_t j = 0; j < 20; ++j) Z(i, j) = std::sin(double(j) / 3.0) * double(i);
    Z(4, 4) = nan_v;
    Surface3D& s = ax.plot_surface(X, Y, Z, {.cmap = "coolwarm", .rstride = 1, .cstride = 1});
    fig.colorbar(s, ax, {.shrink = 0.6, .aspect = 10, .label = "Z"});
    ax.set_title("Surface");
    Axes2D& a2 = fig.add_subplot(122);
    a2.plot(range_of(5), range_of(5), "o-", {.label = "line"});
    a2.legend();
    a2.set_title("Lines");
    fig.suptitle("Threads", 14);
    fig.tight_layout();
  };
  Figure ref({.width = 8, .height = 4});
  build(ref);
  const QImage want = render_image(ref);
  // Sized before the threads start, so each worker writes its own element and the vector never
  // reallocates under them.
  std::vector<QImage> got(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop variable changes while the threads run. The
    // other captures are references to locals that live past the join.
    threads.emplace_back([&, i] {
      Figure fig({.width = 8, .height = 4});
      build(fig);
      got[i] = render_image(fig);
    });
  }
  // All workers must be joined before `got` is read; the comparison that follows is exact, pixel
  // by pixel.
  for (auto& t : threads) t.join();
  for (const QImage& img : got) EXPECT_TRUE(img == want);
}

namespace {

// Output of a Debian tool run on `args`, or nothing when the tool is not installed.
std::optional<QString> run_tool(const char* tool, const QStringList& args) {
  const QString exe = QStandardPaths::findExecutable(tool);
  if (exe.isEmpty()) return std::nullopt;
  QProcess p;
  p.start(exe, args);
  if (!p.waitForFinished(20000)) return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(ColourBars, are_one_image_in_svg_and_pdf) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Row {
    const char* name;
    bool contour;
    int rows;  // of the bar's image in the PDF: one per colour-map entry, or fine rows for bands
  };
  // The two rows take different paths: a surface gives a continuous bar, a filled contour gives
  // one with bands.
  for (const Row& r : {Row{"continuous", false, 256}, Row{"bands", true, 2048}}) {
    SCOPED_TRACE(r.name);
    Figure fig({.width = 6, .height = 4});
    auto [X, Y] = meshgrid(range_of(4), range_of(3));
    if (r.contour) {
      Axes2D& ax = fig.add_subplot(111);
      fig.colorbar(ax.contourf(X, Y, X, 5), ax);
    } else {
      Axes3D& ax = fig.add_subplot_3d(111);
      fig.colorbar(ax.plot_surface(X, Y, X, {.cmap = "viridis"}), ax);
    }
    const QString svg = dir.filePath(QString(r.name) + ".svg"),
                  pdf = dir.filePath(QString(r.name) + ".pdf");
    save_figure(fig, svg.toStdString());
    save_figure(fig, pdf.toStdString());
    // local-name() matches the element whatever its XML namespace. Without the tool this check is
    // skipped.
    if (auto n = run_tool("xmllint", {"--xpath", "count(//*[local-name()='image'])", svg})) {
      EXPECT_EQ(n->trimmed(), "1");
    }
    if (auto list = run_tool("pdfimages", {"-list", pdf})) {
      // Dropping empty parts removes the piece after the last newline. In the split of the image
      // line below it removes the column padding, so the field index equals the column number.
      const QStringList lines = list->split('\n', Qt::SkipEmptyParts);
      ASSERT_EQ(lines.size(), 3) << list->toStdString();  // two heading lines, one image
      // page num type width height color comp bpc enc: one pixel wide, stored without loss.
      const QStringList f = lines[2].split(' ', Qt::SkipEmptyParts);
      ASSERT_GE(f.size(), 9);
      EXPECT_EQ(f[3], "1");
      EXPECT_EQ(f[4].toInt(), r.rows);
      EXPECT_NE(f[8], "jpeg");
    }
  }
}

TEST(ColourBars, filled_contour_ticks_fall_on_band_edges) {
  struct Row {
    double step, top;
    std::vector<double> want;
  };
  // The argument 9 to tick_values leaves room for ten ticks. Every second one of 21 edges would
  // give eleven, so the step becomes three and seven remain; every second one of 20 gives exactly
  // ten.
  const std::vector<Row> rows = {
      {6, 120, {0, 18, 36, 54, 72, 90, 108}},            // 21 edges: every third
      {5, 95, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},  // 20 edges: every second
      {10, 50, {0, 10, 20, 30, 40, 50}},                 // few edges: all of them
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    Figure fig;
    Axes2D& ax = fig.add_subplot(111);
    auto [X, Y] = meshgrid(range_of(4), range_of(3));
    std::vector<double> levels;
    // The margin keeps the last level when repeated addition overshoots the top by a rounding
    // error.
    for (double v = 0; v <= r.top + 1e-9; v += r.step) levels.push_back(v);
    Array Z = X;
    // X runs from 0 to 3, so this stretches the data over 0..top and every band is in use.
    for (double& v : Z.data()) v *= r.top / 3.0;
    Colorbar& cb = fig.colorbar(ax.contourf(X, Y, Z, levels), ax);
    const std::vector<double> got = cb.tick_values(9);
    ASSERT_EQ(got.size(), r.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.want[i], 1e-9);
    // Ticks the caller sets still win.
    cb.axis.set_ticks({r.top / 2});
    EXPECT_EQ(cb.tick_values(9), std::vector<double>{r.top / 2});
  }
}

namespace {

// The page content of a one-page PDF, uncompressed by qpdf.
QString pdf_content(const QString& pdf, const QString& work) {
  // The name is fixed, so each call replaces the previous result in `work`.
  const QString plain = work + "/plain.pdf";
  // A missing qpdf fails the test here, whereas the other tool checks are skipped. The
  // uncompressed form puts drawing operators at line ends, which count_lines_ending depends on.
  EXPECT_TRUE(run_tool("qpdf", {"--qdf", "--object-streams=disable", pdf, plain}))
      << "qpdf (scripts/install-deps)";
  QFile f(plain);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Latin-1 maps each byte to one character, so binary parts of the file cannot upset the
  // decoding.
  return QString::fromLatin1(f.readAll());
}

int count_lines_ending(const QString& text, const QString& op) {
  int n = 0;
  // Callers pass the operator with its leading space: " m" counts a move but not a line ending in
  // "cm".
  for (const QString& line : text.split('\n')) n += line.endsWith(op);
  return n;
}

// Mean difference [0..255] of two images of one size, over their colour channels.
double mean_difference(const QImage& a0, const QImage& b0) {
  // Brings both images to one pixel format, as a PNG read from disk may use another one than the
  // renderer.
  const QImage a = a0.convertToFormat(QImage::Format_RGB32),
               b = b0.convertToFormat(QImage::Format_RGB32);
  // Different sizes give the largest possible difference. An image that failed to load has size
  // zero, so it ends here too and fails the caller's limit.
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

}  // namespace

TEST(SaveFigure, pdf_fills_contour_bands_and_surface_cells_in_few_large_paths) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    std::function<void(Figure&)> build;
    int cells;      // drawn one by one before: a subpath and a fill colour each
    int max_paths;  // subpaths (m) on the page now
    int max_fills;  // fill colours set (scn) on the page now
  };
  const std::size_t n = 60;
  // The first case has 2 * 59 * 59 = 6962 pieces and may use 80 subpaths; the second has 900 cells
  // and may use 120. Both limits hold only if neighbours of one colour are merged into shared
  // paths.
  const std::vector<Case> cases = {
      {"filled contour, 10 bands",
       [&](Figure& fig) {
         Axes2D& ax = fig.add_subplot(111);
         Array X({n, n}, 0.0), Y({n, n}, 0.0), Z({n, n}, 0.0);
         for (std::size_t i = 0; i < n; ++i) {
           for (std::size_t j = 0; j < n; ++j) {
             X(i, j) = double(j);
             Y(i, j) = double(i);
             Z(i, j) = std::sin(0.1 * double(j)) * std::cos(0.07 * double(i)) + 0.01 * double(j);
           }
         }
         ax.contourf(X, Y, Z, 10, {.cmap = "viridis"});
       },
       int(2 * (n - 1) * (n - 1)), 80, 30},
      {"tilted plane, a colour per column",
       [&](Figure& fig) {
         Axes3D& ax = fig.add_subplot_3d(111);
         auto [X, Y] = meshgrid(range_of(31), range_of(31));
         // The height equals X, so a cell's colour depends on its column alone, and the 30 cells
         // of a column can share one fill.
         ax.plot_surface(X, Y, X,
                         {.cmap = "viridis", .rstride = 1, .cstride = 1, .antialiased = false});
       },
       30 * 30, 120, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Figure fig({.width = 6, .height = 4.5});
    c.build(fig);
    // pdftoppm appends the page number to the prefix "page" given below, which makes page-1.png
    // for the only page.
    const QString pdf = dir.filePath("f.pdf"), png = dir.filePath("page-1.png");
    save_figure(fig, pdf.toStdString());
    const QString content = pdf_content(pdf, dir.path());
    ASSERT_FALSE(content.isEmpty());
    const int paths = count_lines_ending(content, " m"),
              fills = count_lines_ending(content, " scn");
    EXPECT_LE(paths, c.max_paths) << "of " << c.cells << " cells";
    EXPECT_LE(fills, c.max_fills) << "of " << c.cells << " cells";
    // Still the picture the image renderer draws (poppler smooths edges its own way).
    ASSERT_TRUE(run_tool("pdftoppm", {"-r", "100", "-png", pdf, dir.filePath("page")}));
    // Both pictures are 600 x 450 px, as the page was rasterised at 100 dpi, the figure's own
    // resolution. mean_difference needs equal sizes to be meaningful.
    EXPECT_LT(mean_difference(QImage(png), render_image(fig)), 2.0);
  }
}

TEST(Layout, labels_of_a_3d_trajectory_stand_clear_of_their_tick_labels) {
  // A mission-like climb, cruise and descent: long altitude ticks on the z axis.
  struct Case {
    double width_in, height_in, elev, azim;
  };
  // Wide, tall and very narrow figures, and one other view direction, since the room between tick
  // labels and axis label depends on how each axis runs on screen.
  for (const Case& c : {Case{8, 10, 30, -60}, Case{6, 4.5, 30, -60}, Case{3, 4.5, 30, -60},
                        Case{2.5, 6, 30, -60}, Case{6, 4.5, 20, -120}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.width_in << " x " << c.height_in << " in, " << c.elev << "/" << c.azim);
    Figure fig({.width = c.width_in, .height = c.height_in});
    Axes3D& ax = fig.add_subplot_3d(111);
    std::vector<double> d, t, h;
    for (int i = 0; i <= 50; ++i) {
      d.push_back(20.0 * i);
      t.push_back(0.05 * i);
      // Climbs by 1000 per step up to i = 10, stays at 10000 to i = 40 and comes down again: i = 5
      // and i = 45 both give 5000.
      h.push_back(i < 10 ? 1000.0 * i : i > 40 ? 1000.0 * (50 - i) : 10000.0);
    }
    ax.plot(d, t, h, {.color = "blue", .linewidth = 2});
    ax.view_init(c.elev, c.azim);
    ax.set_title("3D Mission Trajectory");
    ax.set_xlabel("Distance (km)");
    ax.set_ylabel("Time (hours)");
    ax.set_zlabel("Altitude (m)");
    fig.tight_layout();
    const FigureLayout lay = compute_layout(fig);
    const auto& panel = lay.panels.at(0);
    for (std::size_t k = 0; k < 3; ++k) {
      const AxisTextBoxes& a = panel.axis_texts[k];
      // An empty label or tick list would let the overlap check below pass without testing
      // anything.
      ASSERT_FALSE(a.label.isEmpty()) << k;
      ASSERT_FALSE(a.ticks.empty()) << k;
      // The label is a polygon because it may be slanted along its axis, so the upright tick box
      // is turned into a polygon for the test.
      for (const QRectF& tick : a.ticks) EXPECT_FALSE(a.label.intersects(QPolygonF(tick))) << k;
    }
  }
}

namespace {

// Pixels of `img` close to `colour` (antialiased edges included).
std::vector<QPoint> pixels_like(const QImage& img, const QColor& colour) {
  std::vector<QPoint> out;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
          std::abs(c.blue() - colour.blue()) < 60)
        out.push_back({x, y});
    }
  }
  return out;
}

}  // namespace

TEST(Layout, drawn_texts_name_their_panel_and_artist_and_hold_their_pixels) {
  Figure fig({.width = 4, .height = 3, .facecolor = "white"});
  Axes2D& ax = fig.add_subplot(111);
  // The line is black, so red, blue and green in the picture can come only from the texts being
  // checked.
  ax.plot(range_of(3), range_of(3), {.color = "black"});
  ax.set_title("Thrust", {.color = "blue"});
  ax.set_xlabel("Mach");
  Text& note = ax.text(0.5, 1.5, "Req 12.5 kN",
                       {.fontsize = 14, .color = "red", .bbox = TextBox{.edgecolor = "none"}});
  Text& corner = fig.text(0.02, 0.02, "v1", {.color = "green"});
  fig.suptitle("Performance");
  const QImage img = render_image(fig);
  const std::vector<DrawnText> texts = drawn_texts(fig);
  // These point into `texts`, which must stay unchanged while they are used.
  const DrawnText *title = nullptr, *boxed = nullptr, *figure_text = nullptr, *sup = nullptr;
  int ticks = 0;
  for (const DrawnText& t : texts) {
    EXPECT_FALSE(t.string.empty());
    // Texts are matched by the address of their artist, not by their string, so equal strings
    // could not be confused.
    if (t.text == &ax.title) title = &t;
    if (t.text == &note) boxed = &t;
    if (t.text == &corner) figure_text = &t;
    if (fig.suptitle_text && t.text == &*fig.suptitle_text) sup = &t;
    // Tick labels and axis labels carry no artist; excluding the x label's string leaves the tick
    // labels.
    if (!t.text && t.axes == &ax && t.string != "Mach") ++ticks;
  }
  ASSERT_TRUE(title && boxed && figure_text && sup);
  EXPECT_EQ(title->axes, &ax);
  EXPECT_EQ(title->string, "Thrust");
  EXPECT_EQ(boxed->axes, &ax);
  EXPECT_EQ(figure_text->axes, nullptr);
  EXPECT_EQ(sup->axes, nullptr);
  EXPECT_GE(ticks, 4);  // tick labels of both axes
  // 14 points at 100 dpi are 14 * 100 / 72 = 19.44 px.
  EXPECT_NEAR(boxed->size_px, 14 * 100 / 72.0, 1e-9);
  // A baseline-aligned text stands on its anchor; the boxed one is framed around its anchor.
  EXPECT_LT(title->bounds.top(), title->anchor.y());
  EXPECT_GT(title->bounds.bottom(), title->anchor.y());
  // The frame stands 0.3 text sizes outside the text, here about 5.8 px, so the anchor is that far
  // inside the bounds.
  EXPECT_NEAR(boxed->anchor.x(), boxed->bounds.left() + 0.3 * boxed->size_px, 1e-6);
  // What the picture shows of each colour lies inside the rectangle given for it.
  for (const auto& [t, colour] :
       {std::pair{title, QColor("blue")}, {boxed, QColor("red")}, {figure_text, QColor("green")}}) {
    SCOPED_TRACE(t->string);
    const std::vector<QPoint> ink = pixels_like(img, colour);
    ASSERT_GT(ink.size(), 10u);
    // One pixel of slack on each side admits antialiased edges. The offset of 0.5 below tests the
    // centre of a pixel rather than its corner.
    const QRectF r = t->bounds.adjusted(-1, -1, 1, 1);
    for (const QPoint& p : ink)
      EXPECT_TRUE(r.contains(QPointF(p) + QPointF(0.5, 0.5))) << p.x() << "," << p.y();
  }
  // Measuring paints nothing and changes nothing: the picture is the same before and after.
  EXPECT_EQ(render_image(fig), img);
}

TEST(Layout, texts_of_a_panel_with_a_text_scale_side_grow_with_its_box) {
  struct Case {
    double side_px;  // the panel box's smaller side at 100 dpi
    double dpi;
    std::optional<double> scale_side;  // [in]
    double factor;                     // of the texts' sizes
  };
  // The factor is the box's smaller side in inches divided by the scale side: 50 px at 100 dpi is
  // 0.5 in, so a side of 1.0 halves the texts. The 200 dpi row has the same box in inches, so its
  // factor stays 1. Without a scale side the sizes are fixed.
  const Case cases[] = {{100, 100, 1.0, 1.0},         {50, 100, 1.0, 0.5},
                        {200, 100, 1.0, 2.0},         {100, 200, 1.0, 1.0},
                        {100, 100, 2.0, 0.5},         {50, 100, std::nullopt, 1.0},
                        {200, 100, std::nullopt, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.side_px << " px at " << c.dpi << " dpi, side " << c.scale_side.value_or(0));
    // A box twice as wide as high, its height the smaller side.
    Figure fig({.width = 8, .height = 6});
    // Fractions of the 800 x 600 px page at 100 dpi: a side of 100 gives a box of 200 x 100 px.
    Axes2D& ax = fig.add_axes(QRectF(0.2, 0.2, 2 * c.side_px / 800, c.side_px / 600));
    ax.set_title("T", {.fontsize = 12});
    ax.set_xlabel("x");
    ax.text(0.5, 0.5, "A", {.coords = Coords::Axes, .fontsize = 10});
    ax.plot(range_of(3), range_of(3), {.label = "line"});
    ax.legend({.fontsize = 8});
    ax.text_scale_side = c.scale_side;
    // Removes the artists added so far, which is why they are all added again below before
    // anything is measured.
    ax.clear();  // keeps the setting
    EXPECT_EQ(ax.text_scale_side, c.scale_side);
    ax.set_title("T", {.fontsize = 12});
    ax.set_xlabel("x", {.fontsize = 11});
    ax.text(0.5, 0.5, "A", {.coords = Coords::Axes, .fontsize = 10});
    ax.plot(range_of(3), range_of(3), {.label = "line"});
    ax.legend({.fontsize = 8});
    // Pixels per point, with the panel's scale included. At 100 dpi and a factor of 0.5 this is
    // 0.694, so the 12-point title measures 8.33 px.
    const double px_per_pt = c.dpi / 72.0 * c.factor;
    std::map<std::string, double> sizes;
    std::size_t ticks = 0;
    for (const DrawnText& t : drawn_texts(fig, c.dpi)) {
      sizes[t.string] = t.size_px;
      // The axis label and the legend entry can come without an artist just as tick labels do, so
      // they are told apart by their strings. What remains are tick labels, with a size of 10
      // points.
      if (t.text || t.string == "x" || t.string == "line") continue;
      ++ticks;
      EXPECT_NEAR(t.size_px, 10 * px_per_pt, 1e-9) << "tick label " << t.string;
    }
    EXPECT_GE(ticks, 2u);
    EXPECT_NEAR(sizes.at("T"), 12 * px_per_pt, 1e-9);
    EXPECT_NEAR(sizes.at("x"), 11 * px_per_pt, 1e-9);
    EXPECT_NEAR(sizes.at("A"), 10 * px_per_pt, 1e-9);
    EXPECT_NEAR(sizes.at("line"), 8 * px_per_pt, 1e-9);
  }
}

TEST(Layout, a_text_scale_of_one_draws_the_same_picture_as_none) {
  auto draw = [](std::optional<double> side) {
    Figure fig({.width = 4, .height = 3});
    Axes2D& ax = fig.add_axes(QRectF(0.2, 0.2, 0.5, 0.5));  // 200 x 150 px: 1.5 in high
    ax.plot(range_of(3), range_of(3), {.label = "line"});
    ax.set_title("Thrust");
    ax.set_ylabel("kN");
    ax.text(1, 1, "Req", {.bbox = TextBox{}});
    ax.legend();
    // Set after the artists were added, so the scale has to be applied when the figure is drawn.
    ax.text_scale_side = side;
    return render_image(fig);
  };
  const QImage plain = draw(std::nullopt);
  // The box's smaller side is its height of 1.5 in, so a scale side of 1.5 gives a factor of
  // exactly 1 and must match pixel for pixel. A side of 1.0 enlarges the texts by 1.5 and must
  // differ.
  EXPECT_EQ(draw(1.5), plain);
  EXPECT_NE(draw(1.0), plain);
}
