// Tests of figure windows: the registry, redraws, navigation and saving from the toolbar.
#include "figures/widgets/figure_window.h"

#include "figures/fixtures.h"
#include "support/box_text.h"
#include "support/expect_throw_msg.h"
#include "support/screens.h"
#include "support/user_folders.h"
#include "support/window_manager.h"

#include "core/error.h"
#include "figures/render.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace orv::figures;
using orv::Array;

namespace {

// Drives real figure windows through the registry, the canvas and the toolbar, and checks what
// they paint, how navigation changes the axes, and what a save writes. The registry and the table
// of dialogs are shared by the whole process, so this fixture empties the one and restores the
// other around each test. Tests replace entries of the dialog table to answer without a user, or
// answer the real modal dialogs from a timer. The later tests compare window, frame and toolbar
// geometry with the screen, and run again for different screen sizes.
class FigureWindows : public ::testing::Test {
 protected:
  void SetUp() override { FigureRegistry::instance().close_all(); }
  void TearDown() override {
    FigureRegistry::instance().close_all();
    FigureDialogs::instance() = saved_;
    // Widgets handed to deleteLater() wait for a DeferredDelete event. No event loop is running
    // here to deliver it, so it is sent by hand and closed windows do not linger into the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Copied when the fixture is constructed, before the test body can replace a dialog.
  FigureDialogs saved_ = FigureDialogs::instance();
};

// Delivers one mouse event synchronously, with pos in the widget's own coordinates. It follows
// Qt's conventions: a move names no button but lists the held one, and a release names its button
// but lists none as held.
void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Presses, moves in four equal steps and releases. A 60 px drag passes 15, 30, 45 and 60 px, so
// the last move already reaches the end point before the release.
void drag(QWidget* w, QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton) {
  send_mouse(w, QEvent::MouseButtonPress, from, button);
  for (int i = 1; i <= 4; ++i)
    send_mouse(w, QEvent::MouseMove, from + (to - from) * (i / 4.0), button);
  send_mouse(w, QEvent::MouseButtonRelease, to, button);
}

// Gives 0, 1, ... n-1 as doubles; range_of(3) is {0, 1, 2}.
std::vector<double> range_of(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = double(i);
  return v;
}

}  // namespace

TEST_F(FigureWindows, registry_finds_windows_by_title_and_closes_them) {
  FigureRegistry& reg = FigureRegistry::instance();
  FigureWindow& perf = reg.figure("Turbojet GUI - Engine Performance", {.width = 10, .height = 5});
  // Asking for a known title returns the window that exists instead of making a second one.
  EXPECT_EQ(&reg.figure("Turbojet GUI - Engine Performance"), &perf);
  EXPECT_EQ(perf.windowTitle(), "Turbojet GUI - Engine Performance");
  EXPECT_EQ(perf.figure().window_title, "Turbojet GUI - Engine Performance");
  EXPECT_DOUBLE_EQ(perf.figure().width_in, 10);
  // Figures use 100 px per inch here, so 10 x 5 in asks for 1000 x 500 px.
  EXPECT_EQ(perf.canvas()->sizeHint(), QSize(1000, 500));
  reg.figure("Turbojet GUI - Static Temperature", {.width = 12, .height = 7});
  auto fig = std::make_shared<Figure>(FigureOptions{.window_title = "Nozzle 2D Profile (Core)"});
  FigureWindow& added = reg.add(fig);
  // The window shares the caller's figure rather than copying it, so later changes through fig
  // reach the window.
  EXPECT_EQ(&added.figure(), fig.get());
  EXPECT_EQ(reg.size(), 3u);
  EXPECT_TRUE(reg.close("Turbojet GUI - Static Temperature"));
  // Closing a title that is no longer registered reports false and is not an error.
  EXPECT_FALSE(reg.close("Turbojet GUI - Static Temperature"));
  EXPECT_EQ(reg.find("Turbojet GUI - Static Temperature"), nullptr);
  EXPECT_EQ(reg.size(), 2u);
  // A window the user closes leaves the registry.
  perf.show();
  // From here on the window is looked up by title only, because the reference may not outlive the
  // close.
  perf.close();
  EXPECT_EQ(reg.find("Turbojet GUI - Engine Performance"), nullptr);
  reg.close_all();
  EXPECT_EQ(reg.size(), 0u);
}

TEST_F(FigureWindows, show_all_and_wait_returns_at_once_without_windows) {
  QElapsedTimer t;
  t.start();
  FigureRegistry::instance().show_all_and_wait();
  // With no window there is nothing whose closing could end a wait, so the call must come back
  // without waiting. The 200 ms are slack for a slow machine.
  EXPECT_LT(t.elapsed(), 200);
}

TEST_F(FigureWindows, show_all_and_wait_returns_when_every_window_is_closed) {
  FigureRegistry& reg = FigureRegistry::instance();
  FigureWindow& a = reg.figure("A");
  FigureWindow& b = reg.figure("B");
  a.figure().add_subplot(111).plot(range_of(3), range_of(3));
  // A QPointer turns null when its window is destroyed, so a timer that fires late finds nothing
  // to close instead of a dangling reference.
  QPointer<FigureWindow> pa(&a), pb(&b);
  // Timers fire only while events are processed, so both closes happen inside show_all_and_wait()
  // below.
  QTimer::singleShot(50, [pa] {
    if (pa) pa->close();
  });
  QTimer::singleShot(100, [pb] {
    if (pb) pb->close();
  });
  QElapsedTimer t;
  t.start();
  reg.show_all_and_wait();
  EXPECT_LT(t.elapsed(), 5000);  // returns with the last window, not after a wait of its own
  EXPECT_EQ(reg.size(), 0u);
}

// Records, for each paint of a canvas, whether it drew the figure and the cursor it showed.
class PaintLog : public QObject {
 public:
  // One paint event: the window title of the canvas, whether the figure was drawn or still held
  // back, and the cursor at that moment.
  struct Entry {
    std::string title;
    bool figure;
    Qt::CursorShape cursor;
  };
  std::vector<Entry> entries;
  // Titles in the order their figures were painted. Held paints are left out, and a figure painted
  // twice appears twice, so comparing with a list of single titles also rules out repeated
  // drawing.
  std::vector<std::string> drawn() const {
    std::vector<std::string> out;
    for (const auto& e : entries)
      if (e.figure) out.push_back(e.title);
    return out;
  }

 protected:
  // Runs before the canvas handles the event, so it records the state the paint starts with.
  // Returning false lets the paint go on to the canvas.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      // The cast is unchecked: install this filter on a FigureCanvas only.
      auto* c = static_cast<FigureCanvas*>(obj);
      entries.push_back({c->figure().window_title, !c->drawing_held(), c->cursor().shape()});
    }
    return false;
  }
};

TEST_F(FigureWindows, show_all_and_wait_draws_the_window_shown_last_first_one_per_turn) {
  FigureRegistry& reg = FigureRegistry::instance();
  PaintLog log;
  std::vector<QPointer<FigureCanvas>> canvases;  // closing deletes them
  for (const char* title : {"A", "B", "C"}) {
    FigureWindow& w = reg.figure(title);
    w.figure().add_subplot(111).plot(range_of(3), range_of(3));
    w.canvas()->installEventFilter(&log);
    canvases.push_back(w.canvas());
  }
  // Counts the event-loop turns in which a figure was drawn; closes all once each is.
  std::vector<std::size_t> turns;
  QTimer tick;
  // A zero-interval timer fires again whenever the event loop comes round, which lets it sample
  // the progress between paints.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    std::size_t drawn = 0;
    // A canvas already deleted counts as not drawn; the null test comes before the call.
    for (const auto& c : canvases) drawn += c && c->figure_paint_count() > 0 ? 1 : 0;
    // Only a changed count is stored, so drawing one figure per turn leaves a list such as 0, 1,
    // 2, 3, however many idle turns lie between.
    if (turns.empty() || turns.back() != drawn) turns.push_back(drawn);
    if (drawn == canvases.size()) {
      tick.stop();
      reg.close_all();
    }
  });
  tick.start(0);
  // Ends the wait after 5 s if some figure is never drawn, so that the checks below fail instead
  // of the test hanging.
  QTimer::singleShot(5000, &tick, [&] { reg.close_all(); });  // dropped with the tick
  reg.show_all_and_wait();

  // C was created last and is drawn first; each figure is drawn exactly once.
  EXPECT_EQ(log.drawn(), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(turns.back(), 3u);
  // A jump of two would mean that two figures were drawn between two samples, without the event
  // loop getting a turn.
  for (std::size_t i = 1; i < turns.size(); ++i) EXPECT_EQ(turns[i], turns[i - 1] + 1);
  for (const auto& e : log.entries) {
    SCOPED_TRACE(e.title);
    if (!e.figure) {
      EXPECT_EQ(e.cursor, Qt::WaitCursor);  // waiting its turn
    }
  }
  const auto waited = std::count_if(log.entries.begin(), log.entries.end(),
                                    [](const PaintLog::Entry& e) { return !e.figure; });
  EXPECT_GE(waited, 1) << "the windows below waited while the top one was drawn";
}

TEST_F(FigureWindows, registry_refuses_other_threads) {
  std::string message;
  // The exception has to be caught inside the thread, since one that leaves a std::thread's
  // function ends the program. The message is read only after join(), so the two threads never use
  // the string at the same time.
  std::thread worker([&] {
    try {
      FigureRegistry::instance().figure("From a worker");
    } catch (const orv::RuntimeError& e) {
      message = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(message, "Figure windows are used only on the GUI thread");
  // The refused call must not leave a half-made window registered.
  EXPECT_EQ(FigureRegistry::instance().size(), 0u);
}

TEST_F(FigureWindows, canvas_redraws_now_or_when_idle_and_follows_its_size) {
  FigureWindow& w = FigureRegistry::instance().figure("Live", {.width = 6, .height = 4});
  Axes2D& ax = w.figure().add_subplot(111);
  Line2D& line = ax.plot(std::vector<double>{0}, std::vector<double>{0});
  w.show();
  // Lets the first paints happen before the count is taken, so that they are not mistaken for the
  // redraw below.
  QCoreApplication::processEvents();
  FigureCanvas* c = w.canvas();
  const std::size_t before = c->paint_count();
  line.set_data(range_of(5), range_of(5));
  // draw() paints before it returns, hence the exact count straight afterwards.
  w.draw();
  EXPECT_EQ(c->paint_count(), before + 1);
  // draw_idle() only asks for a paint: the count stays the same until events are processed. The
  // check after that is a lower bound, because the window system may add paints of its own.
  w.draw_idle();
  EXPECT_EQ(c->paint_count(), before + 1);
  QCoreApplication::processEvents();
  EXPECT_GE(c->paint_count(), before + 2);
  c->resize(800, 300);
  // Resizing the canvas resizes the figure at 100 px per inch: 800 x 300 px become 8 x 3 in.
  EXPECT_DOUBLE_EQ(w.figure().width_in, 8.0);
  EXPECT_DOUBLE_EQ(w.figure().height_in, 3.0);
  const QImage shot = w.grab().toImage();
  EXPECT_GT(shot.height(), 300);  // canvas and toolbar
  const QImage pic = c->grab_figure();
  EXPECT_EQ(pic.size(), QSize(800, 300));
}

TEST_F(FigureWindows, dragging_rotates_a_3d_panel_and_home_restores_it) {
  FigureWindow& w = FigureRegistry::instance().figure("Rotate", {.width = 5, .height = 5});
  Axes3D& ax = w.figure().add_subplot_3d(111);
  auto [X, Y] = meshgrid(range_of(4), range_of(3));
  ax.plot_surface(X, Y, X, {.cmap = "viridis"});
  ax.view_init(20, -120);
  w.show();
  FigureCanvas* c = w.canvas();
  const QPointF mid(c->width() / 2.0, c->height() / 2.0);
  // A drag to the right lowers the azimuth, here by more than 5 degrees from -120. The elevation
  // must stay exactly as it was, as the drag has no vertical part.
  drag(c, mid, mid + QPointF(60, 0));
  EXPECT_LT(ax.azim, -125.0);
  EXPECT_DOUBLE_EQ(ax.elev, 20.0);
  // Screen y grows downwards, so this drag goes down, and that raises the elevation.
  drag(c, mid, mid + QPointF(0, 40));
  EXPECT_GT(ax.elev, 20.0);
  // Home undoes both drags at once and returns to the view set before the window was shown.
  c->home();
  EXPECT_DOUBLE_EQ(ax.azim, -120.0);
  EXPECT_DOUBLE_EQ(ax.elev, 20.0);
}

TEST_F(FigureWindows, pan_and_zoom_change_2d_limits_and_home_restores_them) {
  FigureWindow& w = FigureRegistry::instance().figure("Pan", {.width = 6, .height = 4});
  Axes2D& ax = w.figure().add_subplot(111);
  ax.plot(range_of(11), range_of(11));
  w.show();
  FigureCanvas* c = w.canvas();
  const auto x0 = ax.get_xlim(), y0 = ax.get_ylim();
  // The panel's rectangle in canvas pixels. Measuring the drags as fractions of it keeps the
  // expected limits independent of the margins the layout chooses.
  const QRectF box = compute_layout(w.figure()).panels[0].box;
  w.toolbar()->pan_action()->trigger();
  EXPECT_EQ(c->mode(), FigureCanvas::Mode::Pan);
  // The data follow the mouse: moving a tenth of the panel to the left raises the x limits by a
  // tenth of their span. The y limits stay.
  drag(c, box.center(), box.center() + QPointF(-box.width() / 10, 0));
  EXPECT_NEAR(ax.get_xlim().first - x0.first, (x0.second - x0.first) / 10, 1e-9);
  EXPECT_NEAR(ax.get_ylim().first, y0.first, 1e-9);
  w.toolbar()->zoom_action()->trigger();
  EXPECT_EQ(c->mode(), FigureCanvas::Mode::Zoom);
  // Pan and zoom exclude each other, so choosing one releases the other's button.
  EXPECT_FALSE(w.toolbar()->pan_action()->isChecked());
  const auto before = ax.get_xlim();
  // The rectangle runs from a quarter of the panel to its middle, 1/2 - 1/4 = 1/4 of the width, so
  // the new x span is a quarter of the old one.
  drag(c, box.topLeft() + QPointF(box.width() / 4, box.height() / 4), box.center());
  const auto after = ax.get_xlim();
  EXPECT_NEAR(after.second - after.first, (before.second - before.first) / 4, 1e-6);
  // One press goes back past the zoom and the pan, to exactly the limits the window opened with.
  w.toolbar()->home_action()->trigger();
  EXPECT_EQ(ax.get_xlim(), x0);
  EXPECT_EQ(ax.get_ylim(), y0);
}

TEST_F(FigureWindows, the_save_dialog_opens_in_home_then_where_the_last_file_went) {
  const orv::test::StartedInProgramFolder folders("plots");
  const QString &home = folders.home, &plots = folders.sub;
  // Taken from the defaults so that the real file dialog opens, whatever the shared table holds.
  const auto save_path = FigureDialogs::defaults().save_path;
  struct Step {
    QString answer;        // file chosen, empty: cancelled
    QString expected_dir;  // where the proposed file lies
  };
  // The steps build on each other, so their order matters. A cancelled dialog changes no folder;
  // the file chosen in the second step still starts from home, and only the third step shows that
  // its folder was remembered.
  const std::vector<Step> steps = {
      {"", home},
      {plots + "/mach.pdf", home},
      {"", plots},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.expected_dir.toStdString());
    QString proposed;
    // The call to save_path blocks until the dialog is answered. The timer is set beforehand and
    // fires inside the dialog's own event loop, where it plays the user.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      const QStringList sel = dialog->selectedFiles();
      // The proposal is read before the answer replaces the selection.
      proposed = sel.isEmpty() ? QString() : QFileInfo(sel.front()).absoluteFilePath();
      if (st.answer.isEmpty()) return dialog->reject();
      dialog->selectFile(st.answer);
      static_cast<QDialog*>(dialog)->accept();  // its own accept() is protected
    });
    // A cancelled dialog gives an empty path; Qt treats null and empty strings as equal here.
    EXPECT_EQ(save_path(nullptr, "Mach.png"), st.answer);
    EXPECT_EQ(folders.canonical(QFileInfo(proposed).absolutePath()).toStdString(),
              folders.canonical(st.expected_dir).toStdString());
    EXPECT_EQ(QFileInfo(proposed).fileName(), "Mach.png");
  }
}

TEST_F(FigureWindows, toolbar_saves_the_figure_under_the_chosen_name) {
  QTemporaryDir dir;
  FigureWindow& w =
      FigureRegistry::instance().figure("3D Data Visualizer", {.width = 5, .height = 4});
  w.figure().add_subplot_3d(111).scatter(range_of(3), range_of(3), range_of(3), {.c = range_of(3)});
  QString suggested, error;
  // Stands in for the file dialog: it notes the name the toolbar proposes and answers with one
  // that has no extension. The save is then expected to add .png.
  FigureDialogs::instance().save_path = [&](QWidget*, const QString& s) {
    suggested = s;
    return dir.filePath("view");
  };
  FigureDialogs::instance().error = [&](QWidget*, const QString&, const QString& text) {
    error = text;
  };
  w.toolbar()->save_action()->trigger();
  EXPECT_EQ(suggested, "3D Data Visualizer.png");
  // 5 x 4 in at 100 px per inch make a picture of 500 x 400 px.
  EXPECT_EQ(QImage(dir.filePath("view.png")).size(), QSize(500, 400));
  EXPECT_TRUE(error.isEmpty());
  FigureDialogs::instance().save_path = [&](QWidget*, const QString&) {
    return dir.filePath("view.gif");
  };
  w.toolbar()->save_action()->trigger();
  // An unknown format reaches the user through the error dialog, and the message lists the formats
  // that do work.
  EXPECT_EQ(error, "Format 'gif' is not supported (supported formats: jpeg, jpg, pdf, png, svg)");
  error.clear();
  FigureDialogs::instance().save_path = [&](QWidget*, const QString&) { return QString(); };
  w.toolbar()->save_action()->trigger();  // cancelled: nothing happens
  EXPECT_TRUE(error.isEmpty());
}

// --- Windows on small screens ---

namespace {

// Figure window sizes of the plotting [in], and the screens they fit whole, frame included.
struct PlotWindow {
  const char* title;
  double width, height;
  std::vector<std::string> fits;  // screens as "WxH"
};

// No window is wider than 12 in, or 1200 px, so on these screens the height decides. An 8 in
// canvas takes 800 px before toolbar and frame, too much for 768 rows but not for 1024. Keep the
// tallest window last, as the error box test takes the last entry.
const std::vector<PlotWindow>& plot_windows() {
  static const std::vector<PlotWindow> windows = {
      {"Turbojet GUI - Engine Performance", 10, 5, {"1920x1080", "1366x768", "1280x1024"}},
      {"Turbojet GUI - Static Temperature", 12, 7, {"1920x1080", "1366x768", "1280x1024"}},
      {"Turboprop GUI - Performance Overview", 11, 9, {"1920x1080", "1280x1024"}},
      {"GUI - Total Pressure", 12, 8, {"1920x1080", "1280x1024"}},
      {"Turbojet (AB) - Static Pressure", 12, 10, {"1920x1080"}},
  };
  return windows;
}

// Writes a size in the same form as the screens listed in PlotWindow::fits, which are looked up by
// comparing strings.
std::string size_text(QSize s) { return fmt::format("{}x{}", s.width(), s.height()); }
using orv::test::rect_text;
using orv::test::wait_until;

// A figure window as the plotting opens it, with a panel of lines.
FigureWindow& plot_window(const PlotWindow& p) {
  FigureWindow& w =
      FigureRegistry::instance().figure(p.title, {.width = p.width, .height = p.height});
  w.figure().add_subplot(111).plot(range_of(5), range_of(5));
  return w;
}

// The width and height a PNG file's header gives, read without Qt's image reader.
QSize png_size(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // 24 bytes reach just past the size: an 8-byte signature, the chunk's length and type of 4 bytes
  // each, then width and height of 4 bytes each. On failure the result is an invalid QSize, which
  // equals no picture's size.
  const QByteArray head = f.read(24);
  if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
    return {};
  // PNG stores numbers with the highest byte first: 00 00 01 F4 is 256 + 244 = 500. The cast to
  // quint8 keeps bytes above 7F from turning negative where char is signed.
  auto be32 = [&](int at) {
    return (quint32(quint8(head[at])) << 24) | (quint32(quint8(head[at + 1])) << 16) |
           (quint32(quint8(head[at + 2])) << 8) | quint32(quint8(head[at + 3]));
  };
  return QSize(int(be32(16)), int(be32(20)));
}

// The Save button of a window's toolbar, in the window's own coordinates.
QRect save_button(const FigureWindow& w) {
  const QWidget* button = w.toolbar()->widgetForAction(w.toolbar()->save_action());
  // A button that is missing or hidden gives a null rectangle. QRect::contains() is false for
  // that, so the callers' checks fail instead of passing on an empty area.
  if (!button || !button->isVisible()) return {};
  return QRect(button->mapTo(&w, QPoint(0, 0)), button->size());
}

// Saves the figure from the toolbar as a PNG in `dir`; the picture's size [px].
QSize save_from_toolbar(FigureWindow& w, const QTemporaryDir& dir, const QString& name) {
  QString error;
  FigureDialogs::instance().save_path = [&](QWidget*, const QString&) {
    return dir.filePath(name);
  };
  FigureDialogs::instance().error = [&](QWidget*, const QString&, const QString& text) {
    error = text;
  };
  // Both callbacks run before trigger() returns, so the error text and the file can be checked
  // right after it.
  w.toolbar()->save_action()->trigger();
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  return png_size(dir.filePath(name));
}

}  // namespace

TEST_F(FigureWindows, a_window_opens_within_the_screen_and_saves_its_figure_at_its_own_size) {
  // A true result ends this run here; the checks below belong to the runs that each have a
  // requested screen.
  if (orv::test::rerun_on_each_screen()) return;
  const std::string screen = size_text(orv::test::requested_screen());
  QTemporaryDir dir;
  // The second pass first moves the window's top left corner to the middle of the screen. On
  // 1920x1080 a 1000 px wide window would then reach from 960 to about 1960, past the right edge,
  // so opening has to bring it back.
  for (const bool placed_off : {false, true}) {
    for (const PlotWindow& p : plot_windows()) {
      SCOPED_TRACE(fmt::format("{}{}", p.title, placed_off ? ", placed off the screen" : ""));
      FigureWindow& w = plot_window(p);
      const QSize own(int(p.width * 100), int(p.height * 100));
      // A window placed before it opens (by the program or the window manager) with its frame
      // running off the screen's bottom right.
      if (placed_off) w.move(w.screen()->availableGeometry().center());
      w.show();
      // The frame geometry is compared only once the window is really on the screen.
      ASSERT_TRUE(wait_until([&] { return w.windowHandle()->isExposed(); }));
      // Applies any layout still pending, so that the button and the canvas are measured where
      // they end up.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

      const QRect room = w.screen()->availableGeometry();
      EXPECT_TRUE(room.contains(w.frameGeometry())) << rect_text(w.frameGeometry());
      const QRect save = save_button(w);
      EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(save)) << rect_text(save);
      const QSize canvas = w.canvas()->size();
      EXPECT_EQ(w.figure().width_px(), canvas.width());  // the figure follows its canvas
      EXPECT_EQ(w.figure().height_px(), canvas.height());
      const bool fits = std::find(p.fits.begin(), p.fits.end(), screen) != p.fits.end();
      // The table decides which outcome is expected; a window that fits must keep its full size
      // rather than be shrunk needlessly.
      if (fits) {
        EXPECT_EQ(canvas, own);
        EXPECT_EQ(w.size(), QSize(own.width(), own.height() + w.toolbar()->height()));
      } else {
        // The canvas takes the room that is left, the window as tall as the screen allows.
        EXPECT_EQ(canvas.width(), own.width());
        EXPECT_LT(canvas.height(), own.height());
        EXPECT_EQ(w.frameGeometry().height(), room.height());
      }
      // The picture keeps the size the figure was made with even where the canvas had to shrink: a
      // 12 x 10 in figure saves as 1200 x 1000 px on each screen.
      EXPECT_EQ(save_from_toolbar(w, dir, "opened.png"), own);
      EXPECT_EQ(w.figure().height_px(), canvas.height());  // and on screen as before the save
      // Resized by the user, it saves what it shows, as before.
      w.resize(700, 450);
      // Without this the canvas could still have its old size when the save reads it.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      EXPECT_EQ(save_from_toolbar(w, dir, "resized.png"), w.canvas()->size());
      EXPECT_EQ(w.canvas()->width(), 700);
      // The second pass uses the same titles, and figure() would hand back this resized window
      // instead of opening a new one.
      FigureRegistry::instance().close(&w);
    }
  }
}

TEST_F(FigureWindows, under_a_window_manager_frames_and_toolbars_open_on_the_screen) {
  // Outside a window manager this test only starts itself again under one, once for each screen
  // size, or skips when a needed program is not installed. The checks below run in those inner
  // runs.
  if (!orv::test::under_window_manager()) {
    const QString missing = orv::test::window_manager_missing();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString();
    for (const QSize& size : orv::test::screen_sizes()) {
      SCOPED_TRACE(size_text(size));
      orv::test::rerun_under_window_manager(size);
    }
    return;
  }
  const QString screen = orv::test::window_manager_screen();
  // If the screen had another size, the lookups in fits would expect the wrong outcome, so the
  // test stops here.
  ASSERT_EQ(size_text(QGuiApplication::primaryScreen()->geometry().size()), screen.toStdString());
  // All at once, as the plot viewer shows them.
  std::vector<std::pair<const PlotWindow*, FigureWindow*>> windows;
  // The pointers to the table entries stay valid because the table is static.
  for (const PlotWindow& p : plot_windows()) windows.push_back({&p, &plot_window(p)});
  FigureRegistry::instance().show_all();
  for (const auto& [p, w] : windows) {
    SCOPED_TRACE(p->title);
    // A window manager adds the frame some time after the window is shown, and until then the
    // margins are null. Waiting for all windows first means that the geometry is checked with all
    // of them open.
    ASSERT_TRUE(wait_until([w = w] {
      return w->windowHandle()->isExposed() && !w->windowHandle()->frameMargins().isNull();
    })) << "never framed";
  }
  for (const auto& [p, w] : windows) {
    SCOPED_TRACE(p->title);
    const QRect room = w->screen()->availableGeometry();
    // The window and its frame as the X server and the window manager have them.
    const QString id = QString::number(w->winId());
    QRect client, frame;
    // Moves and resizes reach the X server asynchronously, so the geometry is polled until it
    // agrees with Qt's size and lies on the screen. The last readings stay in client and frame for
    // the messages and checks below.
    const bool on_screen = wait_until([&] {
      client = orv::test::x_window_geometry(id);
      frame = client.marginsAdded(orv::test::x_frame_extents(id));
      return client.size() == w->size() && room.contains(frame);
    });
    EXPECT_TRUE(on_screen) << "frame " << rect_text(frame) << " on " << rect_text(room);
    // With no frame extents, the check above would have tested the bare window only.
    EXPECT_FALSE(orv::test::x_frame_extents(id).isNull());
    const QRect save = save_button(*w);
    EXPECT_TRUE(QRect(QPoint(0, 0), client.size()).contains(save)) << rect_text(save);
    const bool fits =
        std::find(p->fits.begin(), p->fits.end(), screen.toStdString()) != p->fits.end();
    const QSize own(int(p->width * 100), int(p->height * 100));
    if (fits) {
      EXPECT_EQ(client.size(), QSize(own.width(), own.height() + w->toolbar()->height()));
    } else {
      EXPECT_EQ(frame.height(), room.height());
    }
  }
}

TEST_F(FigureWindows, the_error_box_of_a_failed_save_shows_the_whole_path) {
  if (orv::test::rerun_on_each_screen()) return;
  const QRect screen(QPoint(0, 0), orv::test::requested_screen());
  QTemporaryDir dir;
  // 251 bytes, in a folder that is not there.
  const std::string folder = dir.filePath("no such folder").toStdString() + "/";
  // The name fills whatever the folder leaves of the 251 bytes: after a folder part of 40 bytes it
  // is 211 bytes long. The path therefore has the same length wherever the temporary folder lies.
  const std::string path = folder + orv::test::name_of_bytes("turbofan_station_total_pressure_",
                                                             251 - folder.size(), ".png");
  ASSERT_EQ(path.size(), 251u);
  FigureWindow& w = plot_window(plot_windows().back());
  // Puts the real error box in place. This has to come before save_path is replaced, as it
  // overwrites the whole table.
  FigureDialogs::instance() = FigureDialogs::defaults();
  FigureDialogs::instance().save_path = [&](QWidget*, const QString&) {
    return QString::fromStdString(path);
  };
  bool seen = false;
  QTimer answer;  // answers the box, and never fires after the test
  answer.setSingleShot(true);
  // Runs inside the box's own event loop, while the trigger() below is still waiting for an
  // answer.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // With no message box open, seen stays false and the check after the save reports it.
    if (!box) return;
    seen = true;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(box->windowTitle(), "Error saving figure");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    const QString text = box->text();
    EXPECT_TRUE(text.contains(QString::fromStdString(path))) << text.toStdString();
    EXPECT_TRUE(screen.contains(box->frameGeometry())) << rect_text(box->frameGeometry());
    // Every character shows, on lines no wider than the widget that shows them, none below.
    const std::optional<orv::test::Shown> shown = orv::test::shown_text(*box, text);
    if (!shown) {
      ADD_FAILURE() << "no widget shows the text";
    } else {
      QString joined;
      // Wrapping adds no characters, so the displayed lines put together must equal the text
      // without its line breaks. A character lost at a line's end would show up here.
      for (const QString& line : shown->lines) joined += line;
      EXPECT_EQ(joined, QString(text).remove('\n'));
      EXPECT_LE(shown->widest, shown->room) << "a line is cut at the box's edge";
      EXPECT_FALSE(shown->below_the_end);
      EXPECT_GE(shown->lines.size(), 2u);
    }
    // Closes the box, which lets trigger() return.
    box->done(QMessageBox::Ok);
  });
  // Has to start before the save, which blocks as long as the box is open.
  answer.start(0);
  w.toolbar()->save_action()->trigger();
  EXPECT_TRUE(seen) << "no box was shown";
  // The failed save must not leave a file, nor create the folder to hold one.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}
