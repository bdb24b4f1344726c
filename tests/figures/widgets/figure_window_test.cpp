// Tests of figure windows: the registry, redraws, navigation and saving from the toolbar.
#include "figures/widgets/figure_window.h"

#include "figures/fixtures.h"
#include "support/expect_throw_msg.h"
#include "support/user_folders.h"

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
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <thread>

using namespace orv::figures;
using orv::Array;

namespace {

class FigureWindows : public ::testing::Test {
 protected:
  void SetUp() override { FigureRegistry::instance().close_all(); }
  void TearDown() override {
    FigureRegistry::instance().close_all();
    FigureDialogs::instance() = saved_;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  FigureDialogs saved_ = FigureDialogs::instance();
};

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton) {
  send_mouse(w, QEvent::MouseButtonPress, from, button);
  for (int i = 1; i <= 4; ++i)
    send_mouse(w, QEvent::MouseMove, from + (to - from) * (i / 4.0), button);
  send_mouse(w, QEvent::MouseButtonRelease, to, button);
}

std::vector<double> range_of(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = double(i);
  return v;
}

}  // namespace

TEST_F(FigureWindows, registry_finds_windows_by_title_and_closes_them) {
  FigureRegistry& reg = FigureRegistry::instance();
  FigureWindow& perf = reg.figure("Turbojet GUI - Engine Performance", {.width = 10, .height = 5});
  EXPECT_EQ(&reg.figure("Turbojet GUI - Engine Performance"), &perf);
  EXPECT_EQ(perf.windowTitle(), "Turbojet GUI - Engine Performance");
  EXPECT_EQ(perf.figure().window_title, "Turbojet GUI - Engine Performance");
  EXPECT_DOUBLE_EQ(perf.figure().width_in, 10);
  EXPECT_EQ(perf.canvas()->sizeHint(), QSize(1000, 500));
  reg.figure("Turbojet GUI - Static Temperature", {.width = 12, .height = 7});
  auto fig = std::make_shared<Figure>(FigureOptions{.window_title = "Nozzle 2D Profile (Core)"});
  FigureWindow& added = reg.add(fig);
  EXPECT_EQ(&added.figure(), fig.get());
  EXPECT_EQ(reg.size(), 3u);
  EXPECT_TRUE(reg.close("Turbojet GUI - Static Temperature"));
  EXPECT_FALSE(reg.close("Turbojet GUI - Static Temperature"));
  EXPECT_EQ(reg.find("Turbojet GUI - Static Temperature"), nullptr);
  EXPECT_EQ(reg.size(), 2u);
  // A window the user closes leaves the registry.
  perf.show();
  perf.close();
  EXPECT_EQ(reg.find("Turbojet GUI - Engine Performance"), nullptr);
  reg.close_all();
  EXPECT_EQ(reg.size(), 0u);
}

TEST_F(FigureWindows, show_all_and_wait_returns_at_once_without_windows) {
  QElapsedTimer t;
  t.start();
  FigureRegistry::instance().show_all_and_wait();
  EXPECT_LT(t.elapsed(), 200);
}

TEST_F(FigureWindows, show_all_and_wait_returns_when_every_window_is_closed) {
  FigureRegistry& reg = FigureRegistry::instance();
  FigureWindow& a = reg.figure("A");
  FigureWindow& b = reg.figure("B");
  a.figure().add_subplot(111).plot(range_of(3), range_of(3));
  QPointer<FigureWindow> pa(&a), pb(&b);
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
  struct Entry {
    std::string title;
    bool figure;
    Qt::CursorShape cursor;
  };
  std::vector<Entry> entries;
  std::vector<std::string> drawn() const {
    std::vector<std::string> out;
    for (const auto& e : entries)
      if (e.figure) out.push_back(e.title);
    return out;
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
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
  QObject::connect(&tick, &QTimer::timeout, [&] {
    std::size_t drawn = 0;
    for (const auto& c : canvases) drawn += c && c->figure_paint_count() > 0 ? 1 : 0;
    if (turns.empty() || turns.back() != drawn) turns.push_back(drawn);
    if (drawn == canvases.size()) {
      tick.stop();
      reg.close_all();
    }
  });
  tick.start(0);
  QTimer::singleShot(5000, &tick, [&] { reg.close_all(); });  // dropped with the tick
  reg.show_all_and_wait();

  EXPECT_EQ(log.drawn(), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(turns.back(), 3u);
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
  std::thread worker([&] {
    try {
      FigureRegistry::instance().figure("From a worker");
    } catch (const orv::RuntimeError& e) {
      message = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(message, "Figure windows are used only on the GUI thread");
  EXPECT_EQ(FigureRegistry::instance().size(), 0u);
}

TEST_F(FigureWindows, canvas_redraws_now_or_when_idle_and_follows_its_size) {
  FigureWindow& w = FigureRegistry::instance().figure("Live", {.width = 6, .height = 4});
  Axes2D& ax = w.figure().add_subplot(111);
  Line2D& line = ax.plot(std::vector<double>{0}, std::vector<double>{0});
  w.show();
  QCoreApplication::processEvents();
  FigureCanvas* c = w.canvas();
  const std::size_t before = c->paint_count();
  line.set_data(range_of(5), range_of(5));
  w.draw();
  EXPECT_EQ(c->paint_count(), before + 1);
  w.draw_idle();
  EXPECT_EQ(c->paint_count(), before + 1);
  QCoreApplication::processEvents();
  EXPECT_GE(c->paint_count(), before + 2);
  c->resize(800, 300);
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
  drag(c, mid, mid + QPointF(60, 0));
  EXPECT_LT(ax.azim, -125.0);
  EXPECT_DOUBLE_EQ(ax.elev, 20.0);
  drag(c, mid, mid + QPointF(0, 40));
  EXPECT_GT(ax.elev, 20.0);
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
  const QRectF box = compute_layout(w.figure()).panels[0].box;
  w.toolbar()->pan_action()->trigger();
  EXPECT_EQ(c->mode(), FigureCanvas::Mode::Pan);
  drag(c, box.center(), box.center() + QPointF(-box.width() / 10, 0));
  EXPECT_NEAR(ax.get_xlim().first - x0.first, (x0.second - x0.first) / 10, 1e-9);
  EXPECT_NEAR(ax.get_ylim().first, y0.first, 1e-9);
  w.toolbar()->zoom_action()->trigger();
  EXPECT_EQ(c->mode(), FigureCanvas::Mode::Zoom);
  EXPECT_FALSE(w.toolbar()->pan_action()->isChecked());
  const auto before = ax.get_xlim();
  drag(c, box.topLeft() + QPointF(box.width() / 4, box.height() / 4), box.center());
  const auto after = ax.get_xlim();
  EXPECT_NEAR(after.second - after.first, (before.second - before.first) / 4, 1e-6);
  w.toolbar()->home_action()->trigger();
  EXPECT_EQ(ax.get_xlim(), x0);
  EXPECT_EQ(ax.get_ylim(), y0);
}

TEST_F(FigureWindows, the_save_dialog_opens_in_home_then_where_the_last_file_went) {
  const orv::test::StartedInProgramFolder folders("plots");
  const QString &home = folders.home, &plots = folders.sub;
  const auto save_path = FigureDialogs::defaults().save_path;
  struct Step {
    QString answer;        // file chosen, empty: cancelled
    QString expected_dir;  // where the proposed file lies
  };
  const std::vector<Step> steps = {
      {"", home},
      {plots + "/mach.pdf", home},
      {"", plots},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.expected_dir.toStdString());
    QString proposed;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      const QStringList sel = dialog->selectedFiles();
      proposed = sel.isEmpty() ? QString() : QFileInfo(sel.front()).absoluteFilePath();
      if (st.answer.isEmpty()) return dialog->reject();
      dialog->selectFile(st.answer);
      static_cast<QDialog*>(dialog)->accept();  // its own accept() is protected
    });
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
  FigureDialogs::instance().save_path = [&](QWidget*, const QString& s) {
    suggested = s;
    return dir.filePath("view");
  };
  FigureDialogs::instance().error = [&](QWidget*, const QString&, const QString& text) {
    error = text;
  };
  w.toolbar()->save_action()->trigger();
  EXPECT_EQ(suggested, "3D Data Visualizer.png");
  EXPECT_EQ(QImage(dir.filePath("view.png")).size(), QSize(500, 400));
  EXPECT_TRUE(error.isEmpty());
  FigureDialogs::instance().save_path = [&](QWidget*, const QString&) {
    return dir.filePath("view.gif");
  };
  w.toolbar()->save_action()->trigger();
  EXPECT_EQ(error, "Format 'gif' is not supported (supported formats: jpeg, jpg, pdf, png, svg)");
  error.clear();
  FigureDialogs::instance().save_path = [&](QWidget*, const QString&) { return QString(); };
  w.toolbar()->save_action()->trigger();  // cancelled: nothing happens
  EXPECT_TRUE(error.isEmpty());
}
